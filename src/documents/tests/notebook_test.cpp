/*
 * Checks notebooks at two levels: read_notebook turning JSON into cells, outputs and a language,
 * and the preview that shows them in a window. The helpers build notebook JSON in memory, so a
 * case states just the fields it is about. The preview tests write that text to a file, open it
 * through the fixture and alternate running queued work with drawing until elements can be looked
 * up by id. Output ids carry the cell's index and then the output's, as in notebook-output-1-2 for
 * the third output of the second cell.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/previews/notebook.h"
#include "documents/previews/notebook_preview.h"
#include "documents/previews/text_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "preview/view_mode.h"
#include "syntax/bundled.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/markdown/checked_view.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Base64 of a picture, broken into lines as notebooks store it.
std::string picture_base64(int w, int h, const char* format = "PNG") {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    std::string text = bytes.toBase64().toStdString();
    // Each inserted newline shifts the rest by one, so the step is 77 for lines of 76 characters:
    // the breaks land at 76, 153 and 230.
    for (std::size_t at = 76; at < text.size(); at += 77) text.insert(at, "\n");
    return text;
}

// The default count of nullptr becomes JSON null. The count is taken as json rather than a number
// so that a test can also pass malformed ones, such as -1 or 1.5.
json code_cell(json outputs, json count = nullptr, std::string source = "x = 1") {
    return {{"cell_type", "code"}, {"execution_count", count}, {"source", source}, {"outputs", outputs}};
}

std::string notebook_of(json cells, json metadata = json::object()) {
    return json{{"cells", cells}, {"metadata", metadata}, {"nbformat", 4}, {"nbformat_minor", 5}}.dump();
}

// Flattens an output to one string so that a whole list can be compared in one expectation. A
// picture of any kind other than Png is called jpeg, and std::get throws if the output is none of
// the three types.
std::string describe(const CellOutput& output) {
    if (const auto* t = std::get_if<notebook_output::Text>(&output)) return "text " + *t->text;
    if (const auto* e = std::get_if<notebook_output::Error>(&output)) return "error " + *e->text;
    const auto& p = std::get<notebook_output::Picture>(output);
    return fmt::format("picture {}x{} {}", p.size.width(), p.size.height(),
                       p.picture->kind == ui::PictureKind::Png ? "png" : "jpeg");
}

TEST(NotebookReading, cells_outputs_and_the_language_as_the_file_holds_them) {
    const std::string jpeg = picture_base64(4, 3, "JPEG");
    // Thirteen entries, of which nine are to show. Dropped are the picture with bad base64, in
    // spite of the plain text beside it, the empty result text, the update_display_data entry and
    // the bare string. An empty picture, by contrast, falls back to its text, and an empty stream
    // is kept.
    const json outputs = json::array({
        {{"output_type", "stream"}, {"name", "stdout"}, {"text", {"a\n", "b"}}},
        {{"output_type", "stream"}, {"text", ""}},
        {{"output_type", "error"}, {"traceback", {"\x1B[0;31mValueError\x1B[0m: bad\r\nline two", 5}}},
        {{"output_type", "error"}, {"ename", "KeyError"}, {"evalue", "k"}, {"traceback", json::array()}},
        {{"output_type", "error"}},
        {{"output_type", "display_data"}, {"data", {{"image/png", picture_base64(6, 2)}, {"text/plain", "fig"}}}},
        {{"output_type", "display_data"}, {"data", {{"image/png", ""}, {"text/plain", "just text"}}}},
        {{"output_type", "display_data"}, {"data", {{"image/png", "not base64!"}, {"text/plain", "dropped"}}}},
        {{"output_type", "execute_result"}, {"data", {{"image/png", jpeg}}}},
        {{"output_type", "execute_result"}, {"data", {{"image/png", picture_base64(20000, 1)}}}},
        {{"output_type", "execute_result"}, {"data", {{"text/plain", ""}}}},
        {{"output_type", "update_display_data"}, {"data", {{"text/plain", "x"}}}},
        "not an output",
    });
    // Cells are not dropped as outputs are: all seven come back, and what is malformed ends as a
    // Raw kind, an empty source or no count.
    const auto read =
        read_notebook(notebook_of(json::array({code_cell(outputs, 12),
                                               {{"cell_type", "markdown"}, {"source", {"# Title\n", 1, "text"}}},
                                               {{"cell_type", "Code"}, {"source", 3}},
                                               code_cell(json::array(), -1),
                                               code_cell(json::array(), 1.5),
                                               code_cell(json::array(), 0),
                                               "not a cell"}),
                                  {{"language_info", {{"name", "c++ (gcc)"}}}}));
    ASSERT_TRUE(read) << read.error().message();
    // The name is cut at its first space, so "c++ (gcc)" gives "c++".
    EXPECT_EQ(read->language, "c++");
    ASSERT_EQ(read->cells.size(), 7u);
    std::vector<std::string> shown;
    for (const auto& output : read->cells[0].outputs) shown.push_back(describe(output));
    // The traceback loses its colour escapes, its carriage return and the number 5 among its
    // lines. When the traceback is empty the text is built from ename and evalue, and without
    // those it is "Error: ". The JPEG bytes stored under image/png are reported as png.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"text a\nb", "text ", "error ValueError: bad\nline two", "error KeyError: k",
                                        "error Error: ", "picture 6x2 png", "text just text", "picture 4x3 png",
                                        "text (an image too large to show)"}));
    EXPECT_EQ(read->cells[0].execution_count, 12u);
    EXPECT_EQ(read->cells[1].kind, CellKind::Markdown);
    EXPECT_EQ(*read->cells[1].source, "# Title\ntext");
    // Kinds match by exact case, so "Code" is not a code cell.
    EXPECT_EQ(read->cells[2].kind, CellKind::Raw);
    EXPECT_EQ(*read->cells[2].source, "");
    EXPECT_EQ(read->cells[3].execution_count, std::nullopt);
    EXPECT_EQ(read->cells[4].execution_count, std::nullopt);
    // Zero is a valid count, while -1 and 1.5 read as none.
    EXPECT_EQ(read->cells[5].execution_count, 0u);
    EXPECT_EQ(read->cells[6].kind, CellKind::Raw);

    struct Case {
        std::string text;
        std::string error;  // the start of it
    };
    const std::vector<Case> failures = {
        {"", "syntax error"},
        {"{\"cells\": []} x", "syntax error"},
        {"[]", "This notebook has no cells."},
        {"{\"cells\": {}}", "This notebook has no cells."},
    };
    for (const Case& c : failures) {
        const auto failed = read_notebook(c.text);
        ASSERT_FALSE(failed) << c.text;
        // Just the start is compared, since the JSON parser's message goes on with details of the
        // failure.
        EXPECT_TRUE(failed.error().message().starts_with(c.error)) << failed.error().message();
    }
    // An empty list of cells is a notebook, unlike a cells value that is an object.
    EXPECT_TRUE(read_notebook("{\"cells\": []}")->cells.empty());
    // A language_info name that is null gives python and does not fall through to the kernelspec's
    // r.
    EXPECT_EQ(read_notebook(notebook_of(json::array(),
                                        {{"language_info", {{"name", nullptr}}}, {"kernelspec", {{"language", "r"}}}}))
                  ->language,
              "python");
    // Cut at its first space, a name with a leading space is left empty, which gives text.
    EXPECT_EQ(read_notebook(notebook_of(json::array(), {{"kernelspec", {{"language", " r"}}}}))->language, "text");
    // The fence is one backtick longer than the run inside, six for five, so the text cannot close
    // it early.
    EXPECT_EQ(fenced_code("a ````` b", "python"), "``````python\na ````` b\n``````");
}

TEST(NotebookPreviewTest, an_ipynb_file_shows_its_cells_with_their_outputs_and_keeps_the_last_good_one) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    syntax::install_bundled_grammars(f.app);
    preview::forget_view_modes();
    const json outputs = json::array({
        {{"output_type", "stream"}, {"name", "stdout"}, {"text", "hello\n"}},
        {{"output_type", "display_data"}, {"data", {{"image/png", picture_base64(1640, 400)}}}},
        {{"output_type", "error"}, {"traceback", {"\x1B[31mZeroDivisionError\x1B[0m: division by zero"}}},
    });
    const std::string text =
        notebook_of(json::array({{{"cell_type", "markdown"}, {"source", "# Results\n\nSee below."}},
                                 code_cell(outputs, 3, "print(1 / 0)"),
                                 code_cell(json::array(), nullptr, "pass")}));
    f.open(f.dir.write("analysis.ipynb", text));
    gui::testing::TestWindow window(f.app, f.doc, {900, 700});
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            f.app.run_until_idle();
            window.draw();
        }
    };
    settle();
    ASSERT_TRUE(window.exists("notebook-cells")) << int(f.v().view_mode());
    EXPECT_TRUE(window.exists("notebook-md-0"));
    EXPECT_TRUE(window.exists("notebook-code-1"));
    EXPECT_EQ(window.text("notebook-output-1-0"), "hello\n");
    EXPECT_EQ(window.text("notebook-output-1-2"), "ZeroDivisionError: division by zero");
    // The picture of 1640 by 400 is shown at half that size, its proportions kept.
    EXPECT_NEAR(window.bounds("notebook-output-1-1").width(), 820, 0.5);
    EXPECT_NEAR(window.bounds("notebook-output-1-1").height(), 200, 0.5);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "notebook_preview.png").string()));

    // The code takes the colours of the theme shown, and those of the next
    // one once it changes.
    const auto code_colours = [&] {
        std::vector<QColor> colours;
        // Highlighting may arrive after the first draws, so this polls up to 300 times, 5 ms
        // apart, and stops at the first frame with coloured runs. If none comes the list stays
        // empty.
        for (int i = 0; i < 300 && colours.empty(); ++i) {
            f.app.run_until_idle();
            window.draw();
            for (const gui::FrameNode& node : window.frame().nodes)
                if (node.global_id.find("notebook-code-1") != std::string::npos && node.global_id.ends_with("/code"))
                    for (const auto& run : window.frame().nodes[std::size_t(node.children.at(0))].element->runs)
                        if (run.style.color) colours.push_back(*run.style.color);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return colours;
    };
    const auto theme_colours = [&] {
        std::vector<QColor> colours;
        for (const auto& style : kit::active_theme(f.app).highlight->syntax.styles)
            if (style && style->color) colours.push_back(kit::qcolor(*style->color));
        return colours;
    };
    // Dark is already applied, so the second pass is the real switch. As code_colours stops at the
    // first coloured frame, runs still in the dark theme's colours can be caught there.
    for (const bool dark : {true, false}) {
        theme::apply_appearance(f.app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), dark);
        // As the program does when the theme changes.
        window.window().redraw();
        const std::vector<QColor> shown = code_colours();
        // An empty list would pass the loop below without a single check.
        ASSERT_FALSE(shown.empty()) << "the code is highlighted";
        const std::vector<QColor> own = theme_colours();
        // The comparison goes one way: the theme may hold colours that this snippet does not use.
        for (const QColor& colour : shown)
            EXPECT_NE(std::find(own.begin(), own.end(), colour), own.end())
                << colour.name().toStdString() << (dark ? " in the dark theme" : " in the light theme");
    }

    const auto& notebook = *f.v().text_preview()->read(f.app).notebook();
    const auto edit_to = [&](const std::string& t) {
        f.update([&](FileView& v, FileView::Cx& cx) {
            v.set_text(t, cx);
            return 0;
        });
        f.wait(std::chrono::milliseconds(200));
        settle();
    };
    // JSON cut off in the middle, as while someone is typing: the reading stays Loaded, the cells
    // stay up and no message takes their place.
    edit_to("{\"cells\": [");
    EXPECT_TRUE(std::holds_alternative<NotebookPreview::Loaded>(notebook.read(f.app).state()));
    EXPECT_TRUE(window.exists("notebook-cells"));
    EXPECT_FALSE(window.exists("notebook-message"));
}

// A Markdown cell longer than a parse step is checked by its view as it
// parses it, a step a frame, never whole as the cells are made.
TEST(NotebookPreviewTest, a_long_markdown_cell_is_checked_as_its_view_parses_it_and_one_too_deep_shows_why) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    preview::forget_view_modes();
    std::string paragraph;
    while (paragraph.size() < 2 * ui::whole_check_bytes) paragraph += "a *word* ";
    // The 33 nested quotes come after the long paragraph, so the excess depth is met only once
    // much valid text has been parsed.
    const std::string deep = paragraph + "\n\n" + std::string(33, '>') + " deep\n";
    f.open(f.dir.write("long.ipynb", notebook_of(json::array({{{"cell_type", "markdown"}, {"source", paragraph}},
                                                              {{"cell_type", "markdown"}, {"source", deep}}}))));
    gui::testing::TestWindow window(f.app, f.doc, {900, 700});
    for (int i = 0; i < 4; ++i) {
        f.app.run_until_idle();
        window.draw();
    }
    // Each advance is one frame, which gives the stepped parse 20 frames to reach the end.
    for (int frame = 0; frame < 20; ++frame) window.advance(gui::Window::frame_interval);
    // What shows of the long paragraph (its head and its end) is formatted to its end.
    const std::string readable = window.text("notebook-md-0");
    EXPECT_TRUE(readable.starts_with("a word a word")) << readable.substr(0, 40);
    EXPECT_TRUE(readable.ends_with("a word a word"))
        << readable.substr(readable.size() - std::min<std::size_t>(40, readable.size()));
    EXPECT_EQ(readable.find('*'), std::string::npos) << "without its marks";
    const std::string refused = window.text("notebook-md-1");
    EXPECT_TRUE(refused.starts_with("This text nests too deeply to be shown formatted.")) << refused.substr(0, 60);
    // The refused cell still shows its source under the notice, asterisks included.
    EXPECT_NE(refused.find("a *word* a *word*"), std::string::npos) << "the text as written";
}

TEST(NotebookPreviewTest, a_broken_notebook_says_so_until_it_reads) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    preview::forget_view_modes();
    f.open(f.dir.write("broken.ipynb", "[1, 2]"));
    gui::testing::TestWindow window(f.app, f.doc, {600, 400});
    f.app.run_until_idle();
    window.draw();
    f.app.run_until_idle();
    window.draw();
    // The text is valid JSON but not an object, and there is no earlier good reading to keep on
    // screen, so the message shows. The view puts "Not a notebook: " in front of read_notebook's
    // own error.
    EXPECT_EQ(window.text("notebook-message"), "Not a notebook: This notebook has no cells.");
}

}  // namespace
}  // namespace documents
