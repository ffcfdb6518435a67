/*
 * Exercises a document that can show its text as source, as a rendering, or as both. The fixture
 * writes a file into a temporary folder, opens a FileView on it, and then calls the view, emits
 * events as the rendering would, or clicks and types in a test window. Edits flow from source to
 * rendering after a pause and from rendering to source as events, and links end in either a
 * navigate callback or the desktop. Work is queued, so steps run the app until idle before they
 * check. The closing tests call the plain text helpers without a document.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "documents/actions.h"
#include "documents/previews/markdown_pictures.h"
#include "documents/previews/text_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/markdown/rich_copy.h"
#include "ui/tests/picture_server.h"

namespace documents {
namespace {

using preview::Kind;
using preview::ViewMode;
using testing::DocumentFixture;
namespace fs = std::filesystem;

struct RenderedView : ::testing::Test {
    DocumentFixture f;
    // Filled by the navigate callback that open() installs. Lines are counted from zero here, so a
    // link to #L12 arrives as 11.
    std::vector<std::pair<fs::path, std::uint32_t>> navigated;

    // The remembered view mode outlives a document. Without forgetting it on both sides, a test
    // that ends in Split would decide how the next test's Markdown file opens.
    RenderedView() { preview::forget_view_modes(); }
    ~RenderedView() override { preview::forget_view_modes(); }

    // The temporary folder itself is the workspace, so a name such as docs/README.md gives a
    // document one level below the root. Running until idle lets the load finish, so callers can
    // look at the view at once.
    void open(const std::string& name, const std::string& text) {
        const fs::path file = f.dir.write(name, text);
        auto navigate = std::make_shared<const Navigate>(
            [this](const fs::path& path, std::uint32_t line, runtime::App&) { navigated.emplace_back(path, line); });
        f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
            return FileView(
                cx,
                DocumentOptions{
                    .path = file, .home = documents::InWorkspace{f.dir.path()}, .navigate = navigate, .kept = f.kept});
        });
        f.app.run_until_idle();
    }
    // Gives a marker instead of dereferencing when there is no preview or it has no text yet, so a
    // comparison fails with a readable value.
    std::string rendered() const {
        const auto& shown = f.v().text_preview();
        if (!shown || !shown->read(f.app).text()) return "<none>";
        return *shown->read(f.app).text();
    }
    // Emits the event on the preview entity, so the document receives it the same way as one from
    // a real click or cell edit. A preview must already exist, because it is dereferenced
    // unchecked.
    void from_rendering(TextPreviewEvent event) {
        f.v().text_preview()->update(f.app, [&](TextPreview&, TextPreview::Cx& cx) { cx.emit(std::move(event)); });
        f.app.run_until_idle();
    }
};

TEST_F(RenderedView, the_rendering_is_made_only_when_shown_and_follows_edits_after_a_pause) {
    // Markdown opens in Preview when nothing is remembered, so Source has to be chosen before the
    // file is opened.
    ASSERT_TRUE(preview::remember_view_mode(Kind::Markdown, ViewMode::Source));
    open("notes.md", "# Notes\n");
    EXPECT_EQ(f.v().view_mode(), ViewMode::Source);
    EXPECT_FALSE(f.v().text_preview());
    // Typing while only the source shows touches no rendering.
    f.type_at(8, "a");
    // Waits out the whole pause, so a refresh scheduled by the typing would have happened by the
    // next check.
    f.wait(FileView::rendering_pause);
    EXPECT_FALSE(f.v().text_preview());

    // The switch makes the rendering from the current text straight away, including the letter
    // typed while only the source was shown.
    EXPECT_TRUE(f.update([](FileView& v, FileView::Cx& cx) { return v.set_view_mode(ViewMode::Split, cx); }));
    EXPECT_EQ(rendered(), "# Notes\na");
    // Two changes 100 ms apart: one refresh, 150 ms after the second.
    f.type_at(9, "b");
    f.wait(std::chrono::milliseconds(100));
    f.type_at(10, "c");
    f.wait(std::chrono::milliseconds(100));
    // Now 200 ms after the b but only 100 ms after the c. A pause that the second change did not
    // restart would have ended at 150 ms, and the c would already count towards the next one.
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
    // Stops at the first whole paragraph that takes the size past the limit, since a text exactly
    // at the limit still continues the loop. The blank line after each paragraph makes it a block
    // of its own, so the count must equal the number of blocks.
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
    // Asks for the refresh directly as well, because refusing the mode alone would not show that
    // this path also makes nothing.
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
    // Offset 10 stood before the 4, on the line that starts at 8 after two lines of four bytes.
    // The line is kept but not the column, so the cursor lands at 8.
    EXPECT_EQ(f.selection(), (editor::Range{8, 8}));
    EXPECT_EQ(rendered(), "a,b\n1,2\n30,40\n");

    // The same text again changes nothing.
    ASSERT_TRUE(f.save(true));
    // The save has just cleared the unsaved mark, so an edit made for identical text would set it
    // again and be noticed.
    from_rendering(preview_event::TextEdited{"a,b\n1,2\n30,40\n"});
    EXPECT_FALSE(f.v().unsaved());
}

TEST_F(RenderedView, a_read_only_document_ignores_new_text) {
    // A lone 0xE9 byte followed by a newline is not valid UTF-8, which is what makes this document
    // read-only.
    open("latin1.md", std::string("caf\xe9\n"));
    ASSERT_TRUE(f.v().read_only());
    // Compared with the text as it was opened, not with the literal, so the test does not depend
    // on how the odd byte is shown.
    const std::string before = f.text();
    f.update([](FileView& v, FileView::Cx& cx) { v.set_text("replaced\n", cx); });
    f.app.run_until_idle();
    EXPECT_EQ(f.text(), before);
    EXPECT_FALSE(f.v().unsaved());
}

TEST_F(RenderedView, links_of_the_rendering_open_files_beside_it_and_refuse_the_rest) {
    f.dir.write("docs/guide.md", "# Guide\n");
    f.dir.write("src/a b.rs", "fn main() {}\n");
    open("docs/README.md", "[guide](guide.md#L12)\n");
    // A case with a path expects one navigation, one with a url expects one address handed to the
    // desktop, and one with neither expects silence from both.
    struct Case {
        const char* target;
        std::optional<fs::path> opened;
        const char* url;
    };
    // Targets resolve from the document's folder, docs, not from the workspace root. For
    // ../src/a%20b.rs?plain=1 the query is dropped and %20 becomes a space, which gives src/a
    // b.rs. The scheme is matched without regard to case and handed on in lower case.
    const Case cases[] = {
        {"guide.md#L12", f.dir.path() / "docs/guide.md", nullptr},
        {"../src/a%20b.rs?plain=1", f.dir.path() / "src/a b.rs", nullptr},
        {"https://example.org/x.md", std::nullopt, "https://example.org/x.md"},
        {"MAILTO:someone@example.org", std::nullopt, "mailto:someone@example.org"},
        // Anchors, other schemes, network paths and missing files do nothing.
        {"#usage", std::nullopt, nullptr},
        {"ftp://example.org/guide.md", std::nullopt, nullptr},
        {"vscode://file/etc/hosts", std::nullopt, nullptr},
        {"javascript:alert(1)", std::nullopt, nullptr},
        {"//server/share/guide.md", std::nullopt, nullptr},
        {"\\\\server\\share\\guide.md", std::nullopt, nullptr},
        {"missing.md", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        // Both records pile up over the loop, so they are emptied before each case; otherwise an
        // earlier success would hide or fake a later one.
        navigated.clear();
        f.services.desktop->opened.clear();
        from_rendering(preview_event::OpenRequest{.target = c.target, .line = link_line(c.target)});
        if (c.opened) {
            ASSERT_EQ(navigated.size(), 1u) << c.target;
            EXPECT_EQ(navigated[0].first, *c.opened) << c.target;
        } else {
            EXPECT_TRUE(navigated.empty()) << c.target;
        }
        if (c.url) {
            ASSERT_EQ(f.services.desktop->opened.size(), 1u) << c.target;
            EXPECT_EQ(f.services.desktop->opened[0].toString().toStdString(), c.url);
        } else {
            EXPECT_TRUE(f.services.desktop->opened.empty()) << c.target;
        }
    }
    // link_line reads 12, counted from one as in the link, while the callback gets 11, counted
    // from zero.
    from_rendering(preview_event::OpenRequest{.target = "guide.md#L12", .line = link_line("guide.md#L12")});
    EXPECT_EQ(navigated.back().second, 11u);
}

TEST_F(RenderedView, the_find_bar_switches_a_rendering_alone_to_the_source) {
    open("notes.md", "# Notes\n");
    // Nothing is remembered at this point, so this is the default for Markdown.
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
    // The window is questioned about a drawn frame, so each later click is followed by running the
    // app and drawing again before the checks.
    window.draw();
    EXPECT_TRUE(window.exists("document-rendering"));
    EXPECT_FALSE(window.exists("document-source"));
    window.click("view-split");
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(f.v().view_mode(), ViewMode::Split);
    EXPECT_TRUE(window.exists("document-source"));
    EXPECT_TRUE(window.exists("document-rendering"));
    // The keyboard goes with the switch to the text, not to the switch.
    EXPECT_TRUE(f.v().editor().read(f.app).focus_handle().is_focused(window.window()));
    // Writes a picture only when the variable names a folder; an ordinary run leaves no file
    // behind.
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
    // The keymap must be a global of the app before any key is pressed, or ctrl-c would have no
    // binding to find.
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(documents::key_bindings());
    f.app.set_global(std::move(keymap));
    ui::set_rich_copy_started();
    open("notes.md", "Some *text* here\n");
    gui::testing::TestWindow window(f.app, f.doc, {500, 200});
    window.draw();
    // Puts the keyboard on the rendering, so the key press starts there and not in the source
    // editor.
    f.v().text_preview()->read(f.app).focus_handle().focus(window.window());
    window.draw();
    // A known value is placed first, so a copy of the empty selection would show by replacing it.
    f.services.clipboard->text = gui::ClipboardText{"before", ""};
    window.press("ctrl-c");
    EXPECT_EQ(f.services.clipboard->read_text(), "before");

    // The text sits in the column's padding (2 rem at the sides, 1.5 at the top).
    const QPointF text = window.bounds("text-preview-markdown").topLeft() + QPointF(33, 25);
    // Starts one pixel inside the padding (2 x 16 + 1 and 1.5 x 16 + 1) and runs 400 to the right,
    // past the end of the short line, so all of it is selected.
    window.drag(text, text + QPointF(400, 12));
    window.draw();
    window.press("ctrl-c");
    ASSERT_TRUE(f.services.clipboard->text);
    // The plain text loses the asterisks of the source, while the HTML beside it keeps the
    // structure.
    EXPECT_EQ(f.services.clipboard->text->plain, "Some text here");
    EXPECT_NE(f.services.clipboard->text->html.find("<p>"), std::string::npos) << f.services.clipboard->text->html;
}

// Encodes a picture of one colour in memory. The buffer writes into bytes through a pointer, so
// bytes is declared first and outlives it. Callers choose different sizes to tell pictures apart.
std::string png_of(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// What a picture source answers once its load has ended.
std::string answer_of(runtime::TestApp& app, gui::testing::TestWindow& window, const ui::PictureSource& source) {
    // Asks again until the source gives an error or a picture, running the app and sleeping in
    // between so background work can finish. After 400 rounds of at least 5 ms, about two seconds,
    // it gives up, so a stuck load fails the comparison instead of hanging the test.
    for (int i = 0; i < 400; ++i) {
        const ui::PictureState state = source(window.window(), app);
        if (const auto* error = std::get_if<base::Error>(&state)) return error->message();
        if (std::holds_alternative<ui::SharedPicture>(state)) return "picture";
        app.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "pending";
}

// A document's pictures: on the web never fetched (the loopback server
// counts every connection, TLS ones too), data links decoded in place,
// relative paths read from the document's folder.
TEST_F(RenderedView, pictures_of_a_document_come_from_its_folder_and_never_from_the_web) {
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    ui::testing::PictureServer server;
    server.set("/chart.png", {.status = 200, .reason = "OK", .headers = {}, .body = png_of(3, 2)});
    const std::string web = server.url("/chart.png");
    const std::string secure = "HTTPS" + web.substr(4);
    const std::string host = web.substr(std::string_view("http:").size(), web.find("/chart.png") - 5);
    f.dir.write("docs/img/a.png", png_of(40, 60));
    f.dir.write("up.png", png_of(3, 2));
    ASSERT_TRUE(preview::remember_view_mode(Kind::Markdown, ViewMode::Preview));
    open("docs/README.md",
         fmt::format("# Read me\n\n![chart]({}) ![]({})\n\n![local](img/a.png)\n\nbelow\n", secure, web));
    gui::testing::TestWindow window(f.app, f.doc, {760, 400});

    const std::string data =
        "DATA:image/png;BASE64," + QByteArray::fromStdString(png_of(3, 2)).toBase64().toStdString();
    const std::string not_loaded = "not loaded from a document";
    // The missing file answers with the system's own error, which shows that its path was really
    // tried, whereas the refused addresses share one message. An address starting with two slashes
    // counts as the web and not as a path on disk.
    const std::pair<std::string, std::string> cases[] = {
        {"img/a.png", "picture"},
        {"./img/../img/a.png?raw=1", "picture"},
        {"../up.png", "picture"},
        {data, "picture"},
        {"img/missing.png", "No such file or directory"},
        {web, not_loaded},
        {secure, not_loaded},
        {"  " + secure, not_loaded},
        {"ftp:" + host + "/chart.png", not_loaded},
        {"mailto:someone@example.org", not_loaded},
        {host + "/chart.png", not_loaded},
        {"#chart", not_loaded},
    };
    const fs::path folder = f.dir.path() / "docs";
    for (const auto& [address, answer] : cases)
        EXPECT_EQ(answer_of(f.app, window, picture_source(folder, address)), answer) << address;

    // One frame is not enough: the local picture loads in the background and the layout changes
    // once its size is known, so the window is drawn repeatedly while that settles.
    for (int i = 0; i < 20; ++i) {
        f.app.run_until_idle();
        window.draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The web pictures are labels in the link colour; the local one is drawn.
    EXPECT_EQ(window.text("web-picture-1-0"), "chart");
    // The second picture has no alternative text, so its address becomes the label.
    EXPECT_EQ(window.text("web-picture-1-1"), web);
    std::vector<QRectF> drawn;
    std::optional<QRectF> below;
    for (const gui::FrameNode& node : window.frame().nodes) {
        // Only nodes under the preview count, so an icon elsewhere in the window is not taken for
        // a picture of the document.
        if (!node.element || node.path.find("text-preview") == std::string::npos) continue;
        if (!node.element->image.isNull()) drawn.push_back(node.bounds);
        if (node.element->kind == gui::ElementKind::Text && node.element->text == "below") below = node.bounds;
    }
    // Three pictures stand in the text, but only the local one may be drawn as an image.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].size(), QSizeF(40, 60)) << "at its own size";
    // Measured once its size was known: the next paragraph stands below it.
    ASSERT_TRUE(below);
    EXPECT_GE(below->top(), drawn[0].bottom());
    if (const char* shots = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(shots) / "markdown_pictures.png").string()));
    window.click("web-picture-1-0");
    ASSERT_EQ(f.services.desktop->opened.size(), 1u);
    EXPECT_EQ(f.services.desktop->opened[0].toString().toStdString(), "https" + web.substr(4));
    // Checked last, so it covers the direct questions to the sources, the drawn frames and the
    // click on the label.
    EXPECT_EQ(server.requests(), 0);
}

TEST(RenderedMarkdown, a_web_picture_is_labelled_by_its_text_or_its_address) {
    // Gives the label and address as a pair, or nothing when the picture is not taken as a web
    // picture.
    const auto label = [](std::string url, std::string alt) -> std::optional<std::pair<std::string, std::string>> {
        auto web =
            web_picture(kit::markdown::Picture{.url = url, .title = {}, .alt = std::move(alt), .block = 0, .index = 0});
        if (!web) return std::nullopt;
        return std::pair{web->label, web->address};
    };
    using Shown = std::pair<std::string, std::string>;
    // Spaces around the text and the address are trimmed, but the address keeps its capitals. An
    // http address without a host, such as http:/, is no web picture.
    EXPECT_EQ(label("HTTPS://x.org/c.png", " chart "), Shown("chart", "HTTPS://x.org/c.png"));
    EXPECT_EQ(label("  http://x.org/c.png ", ""), Shown("http://x.org/c.png", "http://x.org/c.png"));
    EXPECT_EQ(label("ftp://x.org/c.png", "chart"), std::nullopt);
    EXPECT_EQ(label("mailto:a@x.org", "chart"), std::nullopt);
    EXPECT_EQ(label("http:/", "chart"), std::nullopt);
    EXPECT_EQ(label("img/a.png", "chart"), std::nullopt);
}

TEST(RenderedMarkdown, each_kind_becomes_markdown_the_view_can_draw) {
    struct Case {
        preview::PreviewKind kind;
        std::string text;
        std::string markdown;
    };
    // Markdown passes through unchanged and other kinds are wrapped in a fence, with a newline
    // added where the text lacks one. The diff holds a run of three backticks, so its fence has
    // four. An empty log gives just the two fence lines.
    const Case cases[] = {
        {Kind::Markdown, "# Title\n", "# Title\n"},
        {Kind::Json, "{\"a\": 1}", "```json\n{\"a\": 1}\n```\n"},
        // A fence longer than any backtick run in the text.
        {Kind::Diff, "+ ```x```\n", "````diff\n+ ```x```\n````\n"},
        {Kind::Log, "", "```\n```\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(rendered_markdown(c.kind, c.text).text, c.markdown) << c.text;
}

TEST(RenderedMarkdown, a_link_names_a_line_only_in_an_l_fragment) {
    // A range gives its first line, so #L3-L9 is 3. Lines count from one, which rules out L0, and
    // trailing characters as in L12x void the whole fragment.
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
