/*
 * Checks how Mermaid text becomes a picture, from the cache and the reading of a renderer's answer
 * up to the open document. The first two tests call the cache and diagram_result directly, with
 * clock times passed in so that nothing has to sleep. The last one swaps the renderer for a
 * coroutine that records its calls, so their count shows when a picture came from the cache. That
 * cache and the remembered view modes live outside the fixture, hence the clearing at both ends.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "documents/previews/mermaid_preview.h"
#include "documents/previews/text_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "preview/view_mode.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

using Clock = std::chrono::steady_clock;

QByteArray red_png(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(DiagramCacheTest, keeps_64_entries_and_the_memory_budget_but_never_what_was_just_used) {
    DiagramCache cache;
    const Clock::time_point start = Clock::now();
    const auto picture = [](double side) {
        return DiagramResult{std::make_shared<const std::string>("<svg/>"), QSizeF(side, side), {}};
    };
    for (int i = 0; i < 70; ++i) cache.store("graph " + std::to_string(i), false, picture(10), start);
    // All were used within the last two seconds.
    EXPECT_EQ(cache.size(), 70u);
    // Three seconds on, the first 70 are no longer recent, so this 71st store trims the cache to
    // 64: seven go, graph 0 among them, while graph 69 stays.
    cache.store("one more", false, picture(10), start + std::chrono::seconds(3));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_FALSE(cache.find("graph 0", false, start + std::chrono::seconds(3)));
    EXPECT_TRUE(cache.find("graph 69", false, start + std::chrono::seconds(3)));
    // The dark flag is part of the key, so the same source asked for in the other theme is a miss.
    EXPECT_FALSE(cache.find("graph 69", true, start + std::chrono::seconds(3)));

    // Two pictures of 2048 × 2048 (64 MiB each) fit; a third pushes out the oldest.
    cache.clear();
    // Ten seconds between stores keep the two-second grace from sparing the oldest picture.
    for (int i = 0; i < 3; ++i)
        cache.store(std::to_string(i), false, picture(2048), start + std::chrono::seconds(10 * i));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("0", false, start + std::chrono::seconds(30)));
}

TEST(DiagramResultTest, the_renderers_answer_as_a_picture_or_a_one_line_failure) {
    EXPECT_EQ(diagram_result(base::fail("Parse error on line 2:\n...x\n---^")).failure, "Parse error on line 2:");
    EXPECT_EQ(diagram_result(DrawnDiagram{""}).failure, diagram_empty);
    // A link to another file is refused even though a bitmap came along with the SVG.
    EXPECT_EQ(diagram_result(DrawnDiagram{R"(<svg><image href="secret.png"/></svg>)", "png"}).failure,
              "This drawing links to other files, so it is not drawn here.");
    // With no width or height attribute, the size comes from the viewBox: 300 by 150.
    const std::string svg = R"(<svg viewBox="0 0 300 150"></svg>)";
    const DiagramResult drawn = diagram_result(DrawnDiagram{svg});
    ASSERT_TRUE(drawn.svg);
    EXPECT_EQ(drawn.size, QSizeF(300, 150));
    EXPECT_EQ(drawn.picture->kind, ui::PictureKind::Svg);
    // The bitmap is what is shown; the size still comes from the SVG.
    const DiagramResult bitmap = diagram_result(DrawnDiagram{svg, "\x89PNG bytes"});
    EXPECT_EQ(bitmap.size, QSizeF(300, 150));
    EXPECT_EQ(bitmap.picture->kind, ui::PictureKind::Png);
    EXPECT_EQ(bitmap.picture->bytes, "\x89PNG bytes");
}

TEST(MermaidPreviewTest, a_mmd_file_is_drawn_keeps_its_last_picture_under_a_failure_and_draws_a_text_once) {
    DiagramCache::process().clear();
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    preview::forget_view_modes();
    ASSERT_TRUE(preview::remember_view_mode(preview::Kind::Mermaid, preview::ViewMode::Preview));
    auto drawn = std::make_shared<std::vector<std::pair<std::string, bool>>>();
    f.app.set_global(DiagramDrawing{[drawn](std::string source, bool dark,
                                            runtime::App&) -> runtime::Task<base::Result<DrawnDiagram>> {
        drawn->emplace_back(source, dark);
        if (source.find("oops") != std::string::npos) co_return base::fail("Parse error on line 1:\nmore");
        // The bitmap is 400 by 200 for an SVG of 200 by 100, so the facts line checked below shows
        // which of the two sizes is used.
        co_return DrawnDiagram{
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#ff0000"/></svg>)",
            red_png(400, 200)};
    }});
    f.open(f.dir.write("flow.mmd", "graph TD\n  a --> b\n"));
    gui::testing::TestWindow window(f.app, f.doc, {500, 400});
    const auto settle = [&] {
        // A draw can queue more work and finished work needs another draw to show, so the two
        // alternate a few times.
        for (int i = 0; i < 4; ++i) {
            f.app.run_until_idle();
            window.draw();
        }
    };
    settle();
    ASSERT_EQ(drawn->size(), 1u);
    EXPECT_TRUE(drawn->front().second);
    EXPECT_EQ(window.text("picture-facts"), "200 × 100 · Mermaid diagram");
    EXPECT_FALSE(window.exists("mermaid-message"));

    const auto edit_to = [&](const std::string& t) {
        f.update([&](FileView& v, FileView::Cx& cx) {
            v.set_text(t, cx);
            return 0;
        });
        f.wait(std::chrono::milliseconds(200));
        settle();
    };
    edit_to("graph TD\n  a --> oops\n");
    EXPECT_EQ(window.text("mermaid-message"), "Parse error on line 1:");
    EXPECT_TRUE(window.exists("picture-frame"));
    edit_to("graph TD\n  a --> b\n");
    EXPECT_FALSE(window.exists("mermaid-message"));
    // Three texts were shown but two were drawn: the first one comes from the cache on its return.
    EXPECT_EQ(drawn->size(), 2u);
    preview::forget_view_modes();
    DiagramCache::process().clear();
}

}  // namespace
}  // namespace documents
