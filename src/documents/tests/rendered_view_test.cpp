#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/actions.h"
#include "documents/tests/document_fixture.h"
#include "documents/text_preview.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/markdown/rich_copy.h"

namespace documents {
namespace {

using preview::Kind;
using preview::ViewMode;
using testing::DocumentFixture;
namespace fs = std::filesystem;

struct RenderedView : ::testing::Test {
    DocumentFixture f;
    std::vector<std::pair<fs::path, std::uint32_t>> navigated;

    RenderedView() { preview::forget_view_modes(); }
    ~RenderedView() override { preview::forget_view_modes(); }

    void open(const std::string& name, const std::string& text) {
        const fs::path file = f.dir.write(name, text);
        auto navigate = std::make_shared<const Navigate>(
            [this](const fs::path& path, std::uint32_t line, runtime::App&) { navigated.emplace_back(path, line); });
        f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
            return FileView(cx,
                            DocumentOptions{.path = file, .root = f.dir.path(), .navigate = navigate, .kept = f.kept});
        });
        f.app.run_until_idle();
    }
    std::string rendered() const {
        const auto& shown = f.v().text_preview();
        if (!shown || !shown->read(f.app).text()) return "<none>";
        return *shown->read(f.app).text();
    }
    void from_rendering(TextPreviewEvent event) {
        f.v().text_preview()->update(f.app, [&](TextPreview&, TextPreview::Cx& cx) { cx.emit(std::move(event)); });
        f.app.run_until_idle();
    }
};

TEST_F(RenderedView, the_rendering_is_made_only_when_shown_and_follows_edits_after_a_pause) {
    ASSERT_TRUE(preview::remember_view_mode(Kind::Markdown, ViewMode::Source));
    open("notes.md", "# Notes\n");
    EXPECT_EQ(f.v().view_mode(), ViewMode::Source);
    EXPECT_FALSE(f.v().text_preview());
    // Typing while only the source shows touches no rendering.
    f.type_at(8, "a");
    f.wait(FileView::rendering_pause);
    EXPECT_FALSE(f.v().text_preview());

    EXPECT_TRUE(f.update([](FileView& v, FileView::Cx& cx) { return v.set_view_mode(ViewMode::Split, cx); }));
    EXPECT_EQ(rendered(), "# Notes\na");
    // Two changes 100 ms apart: one refresh, 150 ms after the second.
    f.type_at(9, "b");
    f.wait(std::chrono::milliseconds(100));
    f.type_at(10, "c");
    f.wait(std::chrono::milliseconds(100));
    EXPECT_EQ(rendered(), "# Notes\na");
    f.wait(std::chrono::milliseconds(50));
    EXPECT_EQ(rendered(), "# Notes\nabc");
    // The next Markdown file opens in the mode chosen last.
    EXPECT_EQ(preview::remembered_view_mode(Kind::Markdown), ViewMode::Split);
}

TEST_F(RenderedView, a_long_markdown_file_is_drawn_block_by_block) {
    ASSERT_TRUE(preview::remember_view_mode(Kind::Markdown, ViewMode::Preview));
    std::string text;
    std::size_t paragraphs = 0;
    while (text.size() <= MarkdownPreview::whole_text_limit)
        text += "Paragraph " + std::to_string(paragraphs++) + ".\n\n";
    open("long.md", text);
    f.app.run_until_idle();
    ASSERT_TRUE(f.v().text_preview());
    const auto& document = f.v().text_preview()->read(f.app).document();
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->read(f.app).blocks());
    EXPECT_EQ(document->read(f.app).blocks()->size(), paragraphs);
}

TEST_F(RenderedView, a_kind_without_a_rendering_never_gets_one) {
    open("notes.txt", "plain\n");
    EXPECT_FALSE(f.update([](FileView& v, FileView::Cx& cx) { return v.set_view_mode(ViewMode::Preview, cx); }));
    EXPECT_EQ(f.v().view_mode(), ViewMode::Source);
    f.update([](FileView& v, FileView::Cx& cx) { v.update_rendered_view(cx); });
    EXPECT_FALSE(f.v().text_preview());
}

TEST_F(RenderedView, text_from_the_rendering_is_taken_as_typed_and_keeps_the_cursor_on_its_line) {
    open("table.csv", "a,b\n1,2\n3,4\n");
    ASSERT_EQ(f.v().view_mode(), ViewMode::Preview);
    ASSERT_TRUE(f.v().text_preview());
    f.update([](FileView& v, FileView::Cx& cx) { v.set_view_mode(ViewMode::Split, cx); });
    f.select(10, 10);  // line 2

    from_rendering(preview_event::TextEdited{"a,b\n1,2\n30,40\n"});
    EXPECT_EQ(f.text(), "a,b\n1,2\n30,40\n");
    EXPECT_TRUE(f.v().unsaved());
    EXPECT_EQ(f.selection(), (editor::Range{8, 8}));
    EXPECT_EQ(rendered(), "a,b\n1,2\n30,40\n");

    // The same text again changes nothing.
    ASSERT_TRUE(f.save(true));
    from_rendering(preview_event::TextEdited{"a,b\n1,2\n30,40\n"});
    EXPECT_FALSE(f.v().unsaved());
}

TEST_F(RenderedView, a_read_only_document_ignores_new_text) {
    open("latin1.md", std::string("caf\xe9\n"));
    ASSERT_TRUE(f.v().read_only());
    const std::string before = f.text();
    f.update([](FileView& v, FileView::Cx& cx) { v.set_text("replaced\n", cx); });
    f.app.run_until_idle();
    EXPECT_EQ(f.text(), before);
    EXPECT_FALSE(f.v().unsaved());
}

TEST_F(RenderedView, links_of_the_rendering_open_files_beside_it_at_their_line) {
    f.dir.write("docs/guide.md", "# Guide\n");
    open("docs/README.md", "[guide](guide.md#L12) [up](../src/a%20b.rs)\n");
    from_rendering(preview_event::OpenRequest{.target = "guide.md#L12", .line = link_line("guide.md#L12")});
    from_rendering(preview_event::OpenRequest{.target = "../src/a%20b.rs", .line = std::nullopt});
    // Anchors within the text, and web links, are not files.
    from_rendering(preview_event::OpenRequest{.target = "#usage", .line = std::nullopt});
    from_rendering(preview_event::OpenRequest{.target = "https://example.org/x.md", .line = std::nullopt});
    ASSERT_EQ(navigated.size(), 2u);
    EXPECT_EQ(navigated[0], std::make_pair(f.dir.path() / "docs/guide.md", std::uint32_t{11}));
    EXPECT_EQ(navigated[1], std::make_pair(f.dir.path() / "src/a b.rs", std::uint32_t{0}));
}

TEST_F(RenderedView, the_find_bar_switches_a_rendering_alone_to_the_source) {
    open("notes.md", "# Notes\n");
    ASSERT_EQ(f.v().view_mode(), ViewMode::Preview);
    f.update([](FileView& v, FileView::Cx& cx) { v.open_find_bar(false, nullptr, cx); });
    EXPECT_EQ(f.v().view_mode(), ViewMode::Source);
    EXPECT_TRUE(f.v().find_bar().visible());
    // The next Markdown file still opens rendered.
    EXPECT_EQ(preview::remembered_view_mode(Kind::Markdown), ViewMode::Preview);
}

TEST_F(RenderedView, draws_the_source_and_the_rendering_side_by_side) {
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    open("notes.md", "# Notes\n\nSome *text* and a [link](other.md).\n\n- one\n- two\n");
    gui::testing::TestWindow window(f.app, f.doc, {760, 300});
    window.draw();
    EXPECT_TRUE(window.exists("document-rendering"));
    EXPECT_FALSE(window.exists("document-source"));
    window.click("view-split");
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(f.v().view_mode(), ViewMode::Split);
    EXPECT_TRUE(window.exists("document-source"));
    EXPECT_TRUE(window.exists("document-rendering"));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_split.png").string()));
    window.click("view-source");
    f.app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("document-rendering"));
}

TEST_F(RenderedView, copy_takes_the_selected_rendered_text_and_lets_an_empty_selection_go_on) {
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(documents::key_bindings());
    f.app.set_global(std::move(keymap));
    ui::set_rich_copy_started();
    open("notes.md", "Some *text* here\n");
    gui::testing::TestWindow window(f.app, f.doc, {500, 200});
    window.draw();
    f.v().text_preview()->read(f.app).focus_handle().focus(window.window());
    window.draw();
    f.services.clipboard->text = gui::ClipboardText{"before", ""};
    window.press("ctrl-c");
    EXPECT_EQ(f.services.clipboard->read_text(), "before");

    // The text sits in the column's padding (2 rem at the sides, 1.5 at the top).
    const QPointF text = window.bounds("text-preview-markdown").topLeft() + QPointF(33, 25);
    window.drag(text, text + QPointF(400, 12));
    window.draw();
    window.press("ctrl-c");
    ASSERT_TRUE(f.services.clipboard->text);
    EXPECT_EQ(f.services.clipboard->text->plain, "Some text here");
    EXPECT_NE(f.services.clipboard->text->html.find("<p>"), std::string::npos) << f.services.clipboard->text->html;
}

TEST(RenderedMarkdown, each_kind_becomes_markdown_the_view_can_draw) {
    struct Case {
        preview::PreviewKind kind;
        std::string text;
        std::string markdown;
    };
    const Case cases[] = {
        {Kind::Markdown, "# Title\n", "# Title\n"},
        {Kind::Json, "{\"a\": 1}", "```json\n{\"a\": 1}\n```\n"},
        // A fence longer than any backtick run in the text.
        {Kind::Diff, "+ ```x```\n", "````diff\n+ ```x```\n````\n"},
        {Kind::Log, "", "```\n```\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(rendered_markdown(c.kind, c.text), c.markdown) << c.text;
}

TEST(RenderedMarkdown, a_link_names_a_line_only_in_an_l_fragment) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"a.md#L12", 12},
        {"a.md#L3-L9", 3},
        {"a.md#L0", std::nullopt},
        {"a.md#usage", std::nullopt},
        {"a.md#L12x", std::nullopt},
        {"a.md", std::nullopt},
        {"#L7", 7},
    };
    for (const auto& [target, line] : cases) EXPECT_EQ(link_line(target), line) << target;
}

}  // namespace
}  // namespace documents
