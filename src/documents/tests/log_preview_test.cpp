#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/previews/log_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

TEST(LogRows, styles_become_text_attributes) {
    const LogRowLook dark{.dark = true, .mono_family = "Mono", .foreground = QColor(200, 200, 200)};
    const LogRowLook light{.dark = false, .mono_family = "Mono", .foreground = QColor(20, 20, 20)};
    preview::AnsiStyle style;
    const auto one = [](std::string_view text, const LogRowLook& look) {
        const preview::AnsiText lines = preview::ansi_text(text);
        return log_text_runs(lines.text(0), lines.runs(0), look);
    };

    // A plain line is one run with nothing of its own.
    auto runs = one("plain", dark);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "plain");
    EXPECT_EQ(runs[0].style, gui::TextStyle{});
    EXPECT_FALSE(runs[0].background);

    // Red takes each theme's shade; bright red is the same in both.
    runs = one("\x1b[31mred\x1b[0m rest", dark);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].style.color, QColor(0xF8, 0x71, 0x71));
    EXPECT_EQ(runs[1].text, " rest");
    EXPECT_EQ(one("\x1b[31mred", light)[0].style.color, QColor(0xC0, 0x26, 0x2D));
    EXPECT_EQ(one("\x1b[91mred", light)[0].style.color, one("\x1b[91mred", dark)[0].style.color);

    // A background alone is drawn at 35% and leaves the text's colour alone.
    runs = one("\x1b[44mblue", dark);
    ASSERT_TRUE(runs[0].background);
    EXPECT_NEAR(runs[0].background->alphaF(), 0.35, 0.01);
    EXPECT_FALSE(runs[0].style.color);

    // Bold and dim: weight 700 and the colour at 60%, the row's own colour
    // when the run sets none.
    runs = one("\x1b[1;2mfaint", dark);
    EXPECT_EQ(runs[0].style.weight, 700);
    ASSERT_TRUE(runs[0].style.color);
    EXPECT_NEAR(runs[0].style.color->alphaF(), 0.6, 0.01);
    EXPECT_EQ(runs[0].style.color->red(), 200);
    runs = one("\x1b[3;4mx", dark);
    EXPECT_EQ(runs[0].style.italic, true);
    EXPECT_EQ(runs[0].style.underline, true);
    EXPECT_EQ(runs[0].style.strikethrough, std::nullopt);

    EXPECT_EQ(ansi_display_color(preview::AnsiRgb{1, 2, 3}, true), QColor(1, 2, 3));
    EXPECT_EQ(ansi_display_color(preview::AnsiDefault{}, true), std::nullopt);
}

struct LogView : ::testing::Test {
    testing::DocumentFixture f;
    fs::path file;

    LogView() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    }
    static std::string lines(int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i) out += "\x1b[31mred " + std::to_string(i) + "\x1b[0m\n";
        return out;
    }
    // The file grows on disk and the document notices, as the folder's
    // watcher makes it.
    void grow(const std::string& text) {
        f.dir.write("x.log", text);
        f.update([](FileView& v, FileView::Cx& cx) { v.check_disk(cx); });
        f.app.run_until_idle();
        f.wait(FileView::rendering_pause);
    }
    // Laid out inside the list's viewport (a row may be laid out beyond it).
    static bool in_view(gui::testing::TestWindow& window, const std::string& id) {
        return window.exists(id) && window.bounds(id).intersects(window.bounds("log-lines"));
    }
    const LogPreview& log() const { return f.v().text_preview()->read(f.app).log()->read(f.app); }
};

TEST_F(LogView, a_growing_log_keeps_its_newest_line_in_view_while_followed) {
    file = f.dir.write("x.log", lines(1, 3));
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {640, 300});
    f.wait(FileView::rendering_pause);
    window.draw();
    ASSERT_TRUE(window.exists("log-preview"));
    EXPECT_EQ(window.text("log-count"), "3 lines");
    EXPECT_EQ(window.text("log-line-0"), "red 1");
    EXPECT_TRUE(log().follows());

    std::string text = lines(1, 60);
    grow(text);
    window.draw();
    EXPECT_EQ(window.text("log-count"), "60 lines");
    EXPECT_TRUE(in_view(window, "log-line-59"));
    EXPECT_FALSE(in_view(window, "log-line-0"));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "log_preview.png").string()));

    // Off: the view keeps its place while lines arrive below.
    window.click("log-follow");
    window.draw();
    EXPECT_FALSE(log().follows());
    text += lines(61, 90);
    grow(text);
    window.draw();
    EXPECT_EQ(window.text("log-count"), "90 lines");
    EXPECT_TRUE(in_view(window, "log-line-59"));
    EXPECT_FALSE(in_view(window, "log-line-89"));

    // On again: at once at the end.
    window.click("log-follow");
    window.draw();
    EXPECT_TRUE(log().follows());
    EXPECT_TRUE(in_view(window, "log-line-89"));
}

TEST_F(LogView, an_empty_log_has_no_lines_and_follows_to_the_first) {
    file = f.dir.write("x.log", "");
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {640, 300});
    f.wait(FileView::rendering_pause);
    window.draw();
    EXPECT_EQ(window.text("log-count"), "0 lines");
    window.click("log-follow");
    window.click("log-follow");
    window.draw();
    EXPECT_TRUE(log().follows());
    EXPECT_EQ(log().scroll().scroll_top(), 0.0f);
}

}  // namespace
}  // namespace documents
