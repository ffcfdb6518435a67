/*
 * Runs MarkdownPreview in test windows with a renderer of the tests' own, and checks how mermaid
 * code blocks turn into drawings or failure notes. A test gives the preview a text, lets settle
 * move the clock and redraw, then looks elements up by the id that diagram_element_id derives from
 * the diagram's source. The renderer notes each source it is asked for in drawn, so the tests can
 * tell a reused result from a second request. Results are kept in a cache that belongs to the
 * process, so the fixture clears it before and after each test.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/previews/diagram_block.h"
#include "documents/previews/markdown_preview.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/markdown/hooks.h"

namespace documents {
namespace {

// Also the expected entry in drawn and the input of diagram_element_id, so it must equal the
// fence's content exactly, without the newline before the closing fence.
constexpr std::string_view flow = "graph TD\n  a --> b";

struct MarkdownDiagrams : ::testing::Test {
    runtime::TestApp app;
    runtime::Entity<MarkdownPreview> preview;
    // Shared with the renderer's lambda, which holds its own pointer to the same vector.
    std::shared_ptr<std::vector<std::string>> drawn = std::make_shared<std::vector<std::string>>();

    MarkdownDiagrams() {
        // Two tests draw flow; a result kept from one would spare the other its request and upset
        // what drawn records.
        DiagramCache::process().clear();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
        // The renderer answers a little later, as the real one does.
        app.set_global(DiagramDrawing{[drawn = drawn](std::string source, bool,
                                                      runtime::App& app) -> runtime::Task<base::Result<DrawnDiagram>> {
            // Noted before the wait, so failed and unanswered requests count too. The source is a
            // by-value parameter, kept in the coroutine's frame and still readable after the wait.
            drawn->push_back(source);
            auto later = app.timer(std::chrono::milliseconds(10));
            co_await std::move(later);
            if (source.find("oops") != std::string::npos) co_return base::fail("Parse error on line 2:\n---^");
            co_return DrawnDiagram{
                R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="240"><rect width="300" height="240" fill="#00f"/></svg>)"};
        }});
        preview = app.new_entity<MarkdownPreview>([](MarkdownPreview::Cx& cx) {
            kit::markdown::Hooks hooks = ui::markdown_hooks();
            hooks.custom_block = &mermaid_block;
            return MarkdownPreview(cx, hooks);
        });
    }
    ~MarkdownDiagrams() override { DiagramCache::process().clear(); }
    const MarkdownPreview& p() { return preview.read(app); }
    void give(std::string text) {
        preview.update(app, [&](MarkdownPreview& v, MarkdownPreview::Cx& cx) {
            v.set_text(std::make_shared<const std::string>(std::move(text)), cx);
        });
    }
    // A diagram asked for while drawing needs a later round to be answered and another draw to
    // show. Each round moves the clock 20 ms, past the renderer's 10 ms, and three rounds leave
    // room for both steps.
    void settle(std::initializer_list<gui::testing::TestWindow*> windows) {
        for (int i = 0; i < 3; ++i) {
            app.advance_clock(std::chrono::milliseconds(20));
            app.run_until_idle();
            for (auto* w : windows) w->draw();
        }
    }
};

TEST_F(MarkdownDiagrams, a_mermaid_block_is_drawn_once_for_two_windows_and_the_text_below_moves_down) {
    give(fmt::format("Before\n\n```mermaid\n{}\n```\n\n```Mermaid\ngraph TD\n  c --> d\n```\n\nAfter\n", flow));
    gui::testing::TestWindow one(app, preview, {700, 700});
    gui::testing::TestWindow two(app, preview, {700, 700});
    const std::string id = diagram_element_id(flow);
    // The clock has not moved yet, so the renderer is still waiting and both windows show the
    // note.
    EXPECT_EQ(one.text(id + "-drawing"), "Drawing the diagram…");
    EXPECT_TRUE(two.exists(id + "-drawing"));

    settle({&one, &two});
    // One entry proves two things: the windows shared a single request, and the capitalised fence
    // made none.
    EXPECT_EQ(*drawn, std::vector<std::string>{std::string(flow)});
    for (auto* w : {&one, &two}) {
        ASSERT_TRUE(w->exists(id));
        EXPECT_FALSE(w->exists(id + "-drawing"));
        // The capitalised language stays an ordinary code block, below the card.
        ASSERT_TRUE(w->exists("code-block-1"));
        EXPECT_GE(w->bounds("code-block-1").top(), w->bounds(id).bottom());
    }
}

TEST_F(MarkdownDiagrams, a_failed_diagram_shows_its_first_line_and_its_code_and_is_not_drawn_again) {
    give("```mermaid\ngraph TD\n  oops\n```\n");
    gui::testing::TestWindow window(app, preview, {600, 400});
    settle({&window});
    const std::string id = diagram_element_id("graph TD\n  oops");
    ASSERT_TRUE(window.exists(id + "-failed"));
    EXPECT_NE(window.text(id + "-failed").find("Mermaid: Parse error on line 2:"), std::string::npos);
    EXPECT_NE(window.text(id + "-failed").find("oops"), std::string::npos);
    // The text changes but the diagram's source does not, so the remembered failure must serve and
    // drawn stays at one entry.
    give("```mermaid\ngraph TD\n  oops\n```\n\nmore\n");
    settle({&window});
    EXPECT_EQ(drawn->size(), 1u);

    // Without a renderer the block says so once, rather than asking again at every frame.
    app.set_global(DiagramDrawing{});
    // A source not seen before, since a remembered result would never reach the empty renderer.
    give("```mermaid\ngraph TD\n  z\n```\n");
    settle({&window});
    const std::string lone = diagram_element_id("graph TD\n  z");
    ASSERT_TRUE(window.exists(lone + "-failed"));
    EXPECT_NE(window.text(lone + "-failed").find(diagram_not_drawn), std::string::npos);
    // If the block kept asking, it would cause new frames; three more rounds of settling must
    // leave the number as it is.
    const auto frame = window.window().frame_number();
    settle({&window});
    EXPECT_EQ(window.window().frame_number(), frame);
}

TEST_F(MarkdownDiagrams, a_long_document_measures_a_diagram_block_again_once_drawn) {
    std::string text = fmt::format("Intro\n\n```mermaid\n{}\n```\n\n", flow);
    for (int i = 0; text.size() <= MarkdownPreview::whole_text_limit; ++i)
        text += fmt::format("Paragraph {} of a document long enough to be read block by block.\n\n", i);
    give(text);
    gui::testing::TestWindow window(app, preview, {700, 700});
    settle({&window});
    ASSERT_TRUE(p().blocks());
    ASSERT_TRUE(window.exists(diagram_element_id(flow)));
    // Block 0 is the intro, 1 the diagram and 2 the first paragraph. Had the list kept the height
    // measured for the waiting note, the paragraph would overlap the finished drawing.
    EXPECT_GE(window.bounds("markdown-block-2").top(), window.bounds(diagram_element_id(flow)).bottom());
}

TEST_F(MarkdownDiagrams, text_sits_in_a_centred_column_and_both_views_scroll_by_their_bars) {
    // The code block marks the top of the text: its bounds give the column, and its absence later
    // shows that the view has scrolled.
    std::string text = "```\ncode at the top\n```\n\n";
    for (int i = 0; i < 200; ++i) text += fmt::format("Paragraph {} of the document.\n\n", i);
    give(text);
    gui::testing::TestWindow window(app, preview, {1400, 500});
    settle({&window});
    // 51.25 rem less 2 rem of padding at each side, centred.
    const QRectF code = window.bounds("code-block-0");
    // At 16 pixels to the rem the column is 820 wide, leaving 756 inside the padding. Its left
    // edge is at 290, so the code starts at 322.
    EXPECT_NEAR(code.width(), 820 - 64, 1);
    EXPECT_NEAR(code.left(), (1400 - 820) / 2 + 32, 1);

    const QRectF bar = window.bounds("text-preview-markdown-scroll-scrollbar");
    EXPECT_NEAR(bar.right(), 1400, 1);
    // A click just above the bar's lower end jumps close to the end of the text.
    window.click_at(QPointF(bar.center().x(), bar.bottom() - 2));
    settle({&window});
    EXPECT_FALSE(window.exists("code-block-0"));

    std::string long_text;
    for (int i = 0; long_text.size() <= MarkdownPreview::whole_text_limit; ++i)
        long_text += fmt::format("Paragraph {} of a document long enough to be read block by block.\n\n", i);
    give(long_text);
    settle({&window});
    ASSERT_TRUE(p().block_list());
    // The view was near its end before the switch, yet the list of blocks starts at its top.
    EXPECT_TRUE(window.exists("markdown-block-0"));
    const QRectF blocks_bar = window.bounds("markdown-blocks-area-scrollbar");
    window.click_at(QPointF(blocks_bar.center().x(), blocks_bar.bottom() - 2));
    settle({&window});
    EXPECT_GT(p().block_list()->scroll_top(), 0);
    EXPECT_FALSE(window.exists("markdown-block-0"));
}

}  // namespace
}  // namespace documents
