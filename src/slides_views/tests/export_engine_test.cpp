// The page-drawn exports in the engine the program ships, offscreen: a deck
// served by the real artifact server, drawn by a deck view's render page
// in a window of the test's own, and exported as a PDF, a picture of one
// slide and a PowerPoint file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "drawn_deck.h"
#include "slides/deck_record.h"
#include "slides/import/import_pptx.h"
#include "slides/live_deck.h"
#include "test_support/command_line.h"
#include "test_support/environment.h"
#include "webview/webview.h"

namespace slides_views {
namespace {
namespace fs = std::filesystem;
using testing::write_bytes;

// Two shown slides and a skipped one, with a list, a table, a chart and notes.
const std::vector<std::pair<std::string, std::string>> plan_files = {
    {"deck.json", R"({"title": "Plan", "slides": [{"file": "slides/one.html", "notes": "Open warmly"},)"
                  R"({"file": "slides/skipped.html", "skip": true}, {"file": "slides/three.html"}]})"},
    {"slides/one.html",
     "<section class=\"slide\"><h1>Opening words</h1><ul><li>First point</li><li>Second point</li></ul></section>\n"},
    {"slides/skipped.html", "<section class=\"slide\"><h1>Never shown</h1></section>\n"},
    {"slides/three.html",
     "<section class=\"slide\"><h2>Numbers</h2><table><tr><th>Region</th><th>Sales</th></tr><tr><td>North</td>"
     "<td>12</td></tr></table><figure data-chart='{\"type\":\"bar\",\"labels\":[\"Q1\",\"Q2\"],\"series\":[{"
     "\"name\":\"Sales\",\"values\":[3,5]}]}' style=\"position:absolute;left:1000px;top:300px;width:700px;"
     "height:500px;margin:0\"></figure></section>\n"},
};

class ExportEngine : public ::testing::Test {
protected:
    base::Result<fs::path> exported(slides::ExportFormat format, std::optional<std::string> slide = std::nullopt) {
        return drawn.exported(format, std::move(slide));
    }
    testing::DrawnDeck drawn{plan_files};
    qm_test::TempDir& work = drawn.work;
};

TEST_F(ExportEngine, a_pdf_has_a_page_for_each_shown_slide) {
    auto path = exported(slides::ExportFormat::Pdf);
    ASSERT_TRUE(path) << path.error().with_causes();
    EXPECT_EQ(path->filename(), "Plan.pdf");
    if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdfinfo is not installed (poppler-utils)";
    const std::string info = qm_test::shell_output("pdfinfo '" + path->string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +1440 x 810 pts"))) << info;
    const std::string text = qm_test::shell_output("pdftotext '" + path->string() + "' -");
    EXPECT_NE(text.find("Opening words"), std::string::npos) << text;
    EXPECT_NE(text.find("Numbers"), std::string::npos) << text;
    EXPECT_EQ(text.find("Never shown"), std::string::npos);
    // The slides hold no picture, and a page carries none of the window's
    // blurred shadow around its slide (grey images the size of the page):
    // the list is its two lines of heading alone.
    const std::string images = qm_test::shell_output("pdfimages -list '" + path->string() + "'");
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
}

TEST_F(ExportEngine, a_picture_is_named_after_its_slide_number) {
    auto path = exported(slides::ExportFormat::Png, "slides/three.html");
    ASSERT_TRUE(path) << path.error().with_causes();
    EXPECT_EQ(path->filename(), "Plan - slide 3.png");
    std::ifstream in(*path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");

    // As an agent asks: the slide by its number; one past the end is the first.
    const auto answer = [&](base::Json slide) {
        auto call = control::call_method(
            "deck.export", {{"project_id", testing::DrawnDeck::workspace}, {"format", "png"}, {"slide", slide}},
            drawn.app);
        auto reply = drawn.finished(call.reply);
        return reply ? fs::path((*reply)["path"].get<std::string>()).filename().string() : reply.error().message();
    };
    EXPECT_EQ(answer("3"), "Plan - slide 3 2.png");
    EXPECT_EQ(answer(9), "Plan - slide 1.png");
}

// What the page shows that the file cannot hold is said in the answer, so
// a file written in part is not taken for a whole one.
TEST(ExportAnswer, names_a_drawing_written_without_a_picture_it_names) {
    testing::DrawnDeck drawn({
        {"deck.json", R"({"title": "Lost", "slides": [{"file": "slides/one.html"}]})"},
        {"slides/one.html",
         "<section class=\"slide\"><h1>Lost</h1><svg viewBox=\"0 0 10 10\" style=\"width:200px;height:200px\">"
         "<image href=\"media/gone.png\" width=\"10\" height=\"10\"/><circle cx=\"5\" cy=\"5\" r=\"2\"/></svg>"
         "</section>\n"},
    });
    auto call = control::call_method("deck.export", {{"project_id", testing::DrawnDeck::workspace}, {"format", "pptx"}},
                                     drawn.app);
    auto reply = drawn.finished(call.reply);
    ASSERT_TRUE(reply) << reply.error().with_causes();
    EXPECT_EQ((*reply)["text"], fmt::format("Written: {}\nThe file does not hold all the page shows:\n- on slide 1, "
                                            "the drawing <svg> is drawn without media/gone.png, which could not be "
                                            "read.",
                                            (*reply)["path"].get<std::string>()));
}

TEST_F(ExportEngine, a_powerpoint_file_reads_back_with_its_slides_and_words) {
    auto path = exported(slides::ExportFormat::Pptx);
    ASSERT_TRUE(path) << path.error().with_causes();
    EXPECT_EQ(path->filename(), "Plan.pptx");
    auto basic = exported(slides::ExportFormat::PptxBasic);
    ASSERT_TRUE(basic) << basic.error().with_causes();
    EXPECT_EQ(basic->filename(), "Plan (basic fonts).pptx");
    auto again = exported(slides::ExportFormat::Pptx);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename(), "Plan 2.pptx");
    std::ifstream a(*path, std::ios::binary), b(*again, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}))
        << "two exports of one deck give the same bytes";

    const fs::path other = work.path() / "again/site";
    write_bytes(other / "deck.json", R"({"slides": []})");
    auto read_back = slides::LiveDeck::load("again", other);
    auto report = slides::import_pptx(*path, *read_back, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    slides::refresh_deck_files(*read_back);
    const slides::Deck record = slides::read_deck_json(*read_back);
    ASSERT_EQ(record.slides.size(), 2u);
    std::string html;
    for (const slides::SlideRef& s : record.slides) html += *read_back->file(s.file);
    for (const char* words : {"Opening words", "First point", "Numbers", "North", "12", "data-chart"})
        EXPECT_NE(html.find(words), std::string::npos) << words << "\n" << html;
    EXPECT_EQ(record.slides[0].notes, "Open warmly");
}

}  // namespace
}  // namespace slides_views

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qm_test::change_environment(webview::web_engine_environment());
    QApplication application(argc, argv);
    QTemporaryDir data;
    webview::set_data_folder(data.path().toStdString());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
