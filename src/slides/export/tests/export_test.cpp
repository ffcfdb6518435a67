// The single web page and the saving of exported files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

#include "base/json.h"
#include "slides/export/export_file.h"
#include "slides/export/web_page.h"
#include "slides/live_deck.h"
#include "test_support/command_line.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

// Makes the missing parent folders first, so a test can name a file in a folder that is not there
// yet. A file already at the path is replaced, not added to; a test uses this to put its own
// deck.json in place of the one from SetUp.
void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, with no failure of its own, so a test
// compares the result with the bytes it expects.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text between the element's opening tag and its end tag.
std::string element_text(const std::string& page, const std::string& opening) {
    // The opening tag must be given exactly as the template writes it, attributes included. An
    // element that is not in the page gives an empty string.
    const std::size_t start = page.find(opening);
    if (start == std::string::npos) return {};
    const std::size_t from = start + opening.size();
    // Cuts at the first end tag after the opening, where a browser would normally end the element
    // too, so a value that let an end tag through would come back short. With no end tag the count
    // is huge and substr stops at the page's end.
    return page.substr(from, page.find("</script>", from) - from);
}

// A deck on disk whose files each set up one case of the export: a skipped slide, a slide without
// a file, a picture too few texts name, a clip over the size limit, and text that looks like
// markup or a placeholder. Tests change these files before they load the deck.
class WebPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Four slides are listed. One is skipped and one has no file, so the page shows three:
        // one, two and an empty one. No size is given, which leaves the record's default to be
        // checked.
        write_bytes(
            site / "deck.json",
            R"({"title": "Q&A <one> & more", "transition": "slide", "slides": [{"file": "slides/one.html"},)"
            R"({"file": "slides/hidden.html", "skip": true}, {"file": "slides/two.html", "transition": "fade"},)"
            R"({"file": "slides/missing.html"}]})");
        // The picture is named by the stylesheet alone, and the comment holds the two sequences
        // that have to be broken up before the text can sit in a script element.
        write_bytes(site / "deck.css", ".slide { background: url(media/bg.png); }\n/* </style> <!-- */\n");
        // The upper-case extensions check that the media type is found whatever the case, while
        // the file name itself keeps its case in the reference.
        write_bytes(site / "slides/one.html",
                    "<section class=\"slide\"><h1>First words</h1><img src=\"media/Photo.JPG\"><video "
                    "src=\"media/clip.MOV\"></video></section>\n");
        // A comment opener followed by a script tag puts an HTML parser in a state where the next
        // script end tag does not close the element, so this text would swallow the rest of the
        // page if it were carried as written. The placeholder names must come out as plain words.
        write_bytes(
            site / "slides/two.html",
            "<section class=\"slide\"><p>a<!--<script>b</script> c __CORE__ __DATA__</p><pre>code</pre></section>\n");
        write_bytes(site / "slides/hidden.html", "<section class=\"slide\">Hidden words</section>\n");
        write_bytes(site / "media/bg.png", "PNGBYTES");
        write_bytes(site / "media/Photo.JPG", "JPEGBYTES");
        // In the media folder but in no slide or stylesheet, so neither its name nor its bytes may
        // reach the page.
        write_bytes(site / "media/notes.txt", "never named");
        write_bytes(site / "media/clip.MOV", "");
        // Sets the length without writing the bytes. 30,000,000 is over the limit of 24 MiB, which
        // is 25,165,824.
        fs::resize_file(site / "media/clip.MOV", 30'000'000);
    }
    // Loads the deck afresh on each call, so changes a test made to the files are seen. A failed
    // export is reported with its causes and gives an empty page, since a function that returns a
    // value cannot use ASSERT.
    std::string page() {
        auto deck = LiveDeck::load("d", site);
        auto built = deck_web_page(*deck, site);
        EXPECT_TRUE(built) << built.error().with_causes();
        return built ? *built : std::string();
    }
    // Declared before the site path, which is built from it: members are initialised in the order
    // they are declared.
    qm_test::TempDir dir;
    fs::path site = dir.path() / "site";
};

// The last case has no dot, so the whole name is compared with the known extensions, matches none
// and gets the general type.
TEST(WebPageMedia, types_by_extension) {
    const std::pair<const char*, const char*> cases[] = {{"media/Photo.JPG", "image/jpeg"},
                                                         {"clip.MOV", "video/quicktime"},
                                                         {"notes.txt", "application/octet-stream"},
                                                         {"a.woff2", "font/woff2"},
                                                         {"media/noext", "application/octet-stream"}};
    for (const auto& [name, type] : cases) EXPECT_EQ(media_type_of(name), type) << name;
}

TEST_F(WebPage, carries_what_the_deck_names_and_nothing_that_ends_its_elements) {
    const std::string text = page();
    EXPECT_NE(text.find("<title>Q&amp;A &lt;one&gt; &amp; more</title>"), std::string::npos);
    const std::string json = element_text(text, "<script type=\"application/json\" id=\"deck\">");
    // The JSON writer must write this character as an escape. Parsing the text below shows that
    // the escapes still give back the original words.
    EXPECT_EQ(json.find('<'), std::string::npos) << "no markup can start inside the data";
    auto data = base::parse_json(json);
    ASSERT_TRUE(data) << json;
    EXPECT_EQ((*data)["title"], "Q&A <one> & more");
    EXPECT_EQ((*data)["size"], base::Json::array({1920, 1080}));
    EXPECT_EQ((*data)["transition"], "slide");
    ASSERT_EQ((*data)["slides"].size(), 3u) << "the skipped slide is left out";
    // Index 1 is the third slide listed, because the skipped one before it takes no place.
    EXPECT_EQ((*data)["slides"][1]["transition"], "fade");
    // A slide without a file keeps its place as an empty one, so the count and the slides' numbers
    // stay those of the deck.
    EXPECT_EQ((*data)["slides"][2]["html"], "");
    EXPECT_EQ((*data)["leftOut"], base::Json::array({"clip.MOV"}));
    const std::string one = (*data)["slides"][0]["html"];
    // Nine bytes make twelve base64 characters with no padding; the eight bytes of the
    // stylesheet's picture below end in one equals sign.
    EXPECT_NE(one.find("src=\"data:image/jpeg;base64,SlBFR0JZVEVT\""), std::string::npos) << one;
    EXPECT_NE(one.find("src=\"media/clip.MOV\""), std::string::npos) << "a video over 24 MiB keeps its reference";
    // The slide's own end tag and placeholder words come back unchanged once the JSON is parsed.
    EXPECT_NE((*data)["slides"][1]["html"].get<std::string>().find("</script> c __CORE__ __DATA__"), std::string::npos);
    EXPECT_EQ(text.find("Hidden words"), std::string::npos);
    EXPECT_EQ(text.find("never named"), std::string::npos);
    EXPECT_EQ(text.find("bm90ZXM"), std::string::npos);

    const std::string css = element_text(text, "<script type=\"text/plain\" id=\"deck-css\">");
    EXPECT_NE(css.find("url(data:image/png;base64,UE5HQllURVM=)"), std::string::npos) << css;
    EXPECT_NE(css.find("<\\/style> <\\!--"), std::string::npos) << css;
    // Each placeholder was filled once, from the template only.
    EXPECT_EQ(text.find("__TITLE__"), std::string::npos);
    EXPECT_EQ(text.find("__SLIDE_CSS__"), std::string::npos);
    EXPECT_NE(text.find("function mountSlide("), std::string::npos);
    // An export statement is a syntax error in a plain script and would stop the whole page's code
    // from running.
    EXPECT_EQ(text.find("\nexport "), std::string::npos);
}

// The media files from SetUp are still in the folder; what changes is that neither the new
// stylesheet nor the one slide names them, or asks for a font.
TEST_F(WebPage, a_deck_without_media_or_fonts_carries_none) {
    write_bytes(site / "deck.json", R"({"title": "", "slides": [{"file": "slides/plain.html"}]})");
    write_bytes(site / "deck.css", ".slide { color: black; }");
    write_bytes(site / "slides/plain.html", "<section class=\"slide\">Plain</section>");
    const std::string text = page();
    EXPECT_NE(text.find("<style></style>"), std::string::npos);
    EXPECT_NE(text.find(R"("leftOut":[])"), std::string::npos);
    EXPECT_EQ(element_text(text, "<script type=\"application/json\" id=\"deck\">").find("data:"), std::string::npos);
}

TEST_F(WebPage, a_media_file_that_cannot_be_read_fails_the_export) {
    // A link to nothing: listed, named, never readable, even by root.
    fs::remove(site / "media/bg.png");
    // The size cannot be found through the link, so the limit is not applied and the failure comes
    // from reading the file. The message gives the reference as the deck writes it, not the path
    // on disk.
    fs::create_symlink(dir.path() / "nowhere.png", site / "media/bg.png");
    auto deck = LiveDeck::load("d", site);
    auto built = deck_web_page(*deck, site);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "could not read media/bg.png");
}

TEST_F(WebPage, a_media_folder_that_leads_out_of_the_decks_folder_is_not_carried) {
    qm_test::TempDir outside;
    write_bytes(outside.path() / "bg.png", "VICTIM");
    // Moved aside to free the name for the link. The outside folder holds a file of the same name
    // the stylesheet uses, so it would be carried if the link were followed.
    fs::rename(site / "media", dir.path() / "kept");
    fs::create_directory_symlink(outside.path(), site / "media");
    auto deck = LiveDeck::load("d", site);
    auto built = deck_web_page(*deck, site);
    ASSERT_FALSE(built);
    // The reason lies in the chain of causes, below the export's own message, so the whole chain
    // is searched.
    EXPECT_NE(built.error().with_causes().find("leads outside"), std::string::npos) << built.error().with_causes();
}

TEST_F(WebPage, chromium_shows_it_from_a_file_without_a_network) {
    const char* chromium = "/usr/bin/chromium";
    if (!fs::exists(chromium)) GTEST_SKIP() << "Chromium is not installed (chromium)";
    write_bytes(dir.path() / "Deck.html", page());
    // Prints the document as it stands after the scripts have run. The resolver rule makes every
    // host name fail, so the page has to work from what it carries. The fragment is how a page is
    // asked to open at a slide.
    const auto dom_at = [&](const std::string& fragment) {
        const std::string command =
            std::string(chromium) + " --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir='" +
            (dir.path() / "profile").string() +
            "' --host-resolver-rules='MAP * ~NOTFOUND' --virtual-time-budget=4000 --dump-dom 'file://" +
            (dir.path() / "Deck.html").string() + fragment + "' 2>/dev/null";
        return qm_test::shell_output(command);
    };
    const std::string first = dom_at("");
    EXPECT_NE(first.find("<span id=\"count\">1 / 3</span>"), std::string::npos) << first.substr(0, 3000);
    EXPECT_NE(first.find("class=\"show-frame\""), std::string::npos);
    // A number past the end is held to the last slide: 99 becomes index 98, then 2, shown as 3.
    // Text that is no number, as in the next check, opens the first slide.
    EXPECT_NE(dom_at("#99").find("<span id=\"count\">3 / 3</span>"), std::string::npos);
    EXPECT_NE(dom_at("#x").find("<span id=\"count\">1 / 3</span>"), std::string::npos);
}

TEST(ExportName, names_become_file_names) {
    // The literal with control characters is split because a hex escape takes in as many hex
    // digits as follow, and b and c are hex digits. The em space case shows that white space
    // beyond ASCII joins a run too.
    const std::pair<std::string, std::string> cases[] = {
        {"Q3 review: costs/benefits", "Q3 review costs benefits"},
        {"  \t ", "Deck"},
        {"???", "Deck"},
        {"a\x01"
         "b\xc2\x85"
         "c",
         "a b c"},
        {"one\u2003 two", "one two"},
        {std::string(100, 'x'), std::string(80, 'x')},
    };
    for (const auto& [name, base_name] : cases) EXPECT_EQ(export_base_name(name), base_name) << name;
    std::string emoji;
    // Eighty characters of four bytes are 320 bytes: within the limit on characters but over the
    // one on bytes, so the cut falls after 60 of them.
    for (int i = 0; i < 80; ++i) emoji += "\U0001F600";
    const std::string cut = export_base_name(emoji);
    EXPECT_EQ(cut.size(), 240u);
    EXPECT_EQ(cut, emoji.substr(0, 240));
    EXPECT_EQ(export_format_named("pptx-basic"), ExportFormat::PptxBasic);
    EXPECT_EQ(export_format_named("PDF"), std::nullopt);
    EXPECT_EQ(export_format_named(" pdf"), std::nullopt);
}

TEST(ExportSaving, exports_at_once_take_free_names_and_overwrite_nothing) {
    qm_test::TempDir dir;
    const fs::path exports = dir.path() / "deck/exports";
    // This file and the folder made next hold numbers 3 and 4, so four exports must take the plain
    // name, 2, 5 and 6. A folder holds a name just as a file does.
    write_bytes(exports / "Deck 3.pdf", "kept");
    fs::create_directories(exports / "Deck 4.pdf");
    std::vector<std::future<base::Result<fs::path>>> saving;
    for (int i = 0; i < 4; ++i)
        saving.push_back(std::async(std::launch::async, [&, i] {
            // The number is captured by value because the loop goes on changing it while the
            // threads run.
            return save_export_file(exports, "Deck", ExportFormat::Pdf, "pdf " + std::to_string(i));
        }));
    // Which thread gets which name is not fixed, so names and contents are compared as sets. Four
    // different contents show that no export replaced another's bytes.
    std::set<std::string> names, contents;
    for (auto& s : saving) {
        auto path = s.get();
        ASSERT_TRUE(path) << path.error().with_causes();
        names.insert(path->filename().string());
        contents.insert(read_bytes(*path));
    }
    EXPECT_EQ(names, (std::set<std::string>{"Deck.pdf", "Deck 2.pdf", "Deck 5.pdf", "Deck 6.pdf"}));
    EXPECT_EQ(contents.size(), 4u);
    EXPECT_EQ(read_bytes(exports / "Deck 3.pdf"), "kept");
    for (const auto& entry : fs::directory_iterator(exports))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();

    std::string emoji;
    for (int i = 0; i < 80; ++i) emoji += "\U0001F600";
    // The first 240 bytes are emoji, so the added words are cut off. With the extension the name
    // is 245 bytes, and the second export's number makes it 247, still within 255.
    auto saved = save_export_file(exports, emoji + " (basic fonts)", ExportFormat::PptxBasic, "x");
    ASSERT_TRUE(saved) << saved.error().with_causes();
    EXPECT_EQ(saved->filename().string(), emoji.substr(0, 240) + ".pptx");
    auto again = save_export_file(exports, emoji, ExportFormat::PptxBasic, "x");
    ASSERT_TRUE(again) << again.error().with_causes();
    EXPECT_EQ(again->filename().string(), emoji.substr(0, 240) + " 2.pptx");
}

TEST(ExportSaving, an_exports_folder_that_leads_out_of_the_decks_folder_is_refused) {
    qm_test::TempDir dir, outside;
    fs::create_directories(dir.path() / "deck");
    fs::create_directory_symlink(outside.path(), dir.path() / "deck/exports");
    auto saved = save_export_file(dir.path() / "deck/exports", "Deck", ExportFormat::Pdf, "pdf");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().with_causes().find("leads outside"), std::string::npos) << saved.error().with_causes();
    // Nothing may be left in the folder the link points to, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace slides
