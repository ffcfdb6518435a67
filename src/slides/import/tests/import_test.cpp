/*
 * Tests the import of PowerPoint files into a deck at two depths. Whole imports run import_pptx on
 * packages made by a Python script or by pptxgenjs, against a fresh deck in a temporary folder,
 * and then read the written slides, deck.json, deck.css and media back from disk. Fragment tests
 * wrap small pieces of XML in a root element and hand them straight to the readers and writers of
 * text, shapes, colours, charts and relationships. The script's packages are made on first use and
 * shared by the tests of the run, while decks are not shared. A LiveDeck is loaded again between
 * imports so that the next one starts from what is on disk.
 */
#include "slides/import/import_pptx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "../../tests/files.h"
#include "slides/import/chart.h"
#include "slides/import/convert.h"
#include "slides/import/error.h"
#include "slides/import/package.h"
#include "slides/import/rels.h"
#include "slides/import/shapes.h"
#include "slides/import/text.h"
#include "slides/live_deck.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

using testing::read_file;

// QM_TEST_SOURCE_DIR must come from the build as a string literal; the path starts there, so the
// tests do not depend on the folder they are run from.
const std::string script = std::string(QM_TEST_SOURCE_DIR) + "/import/tests/make_packages.py";

// Returns void because ASSERT_EQ can only stand in a function that returns nothing. A failure
// leaves this function but not its caller, so made() still hands out the folder and the test goes
// on to fail at the file it cannot find.
void make_packages(const std::string& mode, const fs::path& out) {
    // The single quotes keep a path with spaces, such as "Q3 review.pptx", one word for the shell.
    // A path that holds a single quote itself would break the command.
    const std::string command = fmt::format("python3 '{}' {} '{}'", script, mode, out.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The packages the script makes for a mode, made once for the whole run
// and removed at its end.
fs::path made(const std::string& mode) {
    // Static, so the folders last until the program ends, when the TempDir destructors run. The
    // key is the mode, and a second call with the same mode skips the script.
    static std::map<std::string, std::unique_ptr<qm_test::TempDir>> folders;
    // The reference stays good because a std::map does not move its elements when others are
    // added. A new mode starts as a null pointer, which is what the test below looks for.
    std::unique_ptr<qm_test::TempDir>& folder = folders[mode];
    if (!folder) {
        folder = std::make_unique<qm_test::TempDir>();
        // The sample mode wants the path of one file to write; the other modes take a folder and
        // fill it with files whose names the tests know.
        make_packages(mode, mode == "sample" ? folder->path() / "Q3 review.pptx" : folder->path());
    }
    return folder->path();
}

// The name matters: its stem becomes the deck's title "Q3 review" and, in small letters with a
// hyphen, the "q3-review" of the slide files.
fs::path sample() { return made("sample") / "Q3 review.pptx"; }

// Every file under the folder with its bytes, to see that nothing changed.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
    // Keys are paths relative to the folder, so two snapshots compare equal only when both the
    // names and the bytes agree. Folders are not recorded, so an empty folder that appears goes
    // unseen here.
    std::map<std::string, std::string> files;
    // The iterator throws when the folder does not exist, so a caller must know that it does. By
    // default it does not descend into linked folders.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

// A deck on disk for one test. The order of the members matters: site is built from dir, so dir
// must come first, and live is let go before dir, as members are destroyed in reverse order.
struct Deck {
    qm_test::TempDir dir;
    fs::path site = dir.path() / "site";
    std::shared_ptr<LiveDeck> live;
    // The default is a deck with no slides and the title "Untitled deck", the state in which an
    // import gives the deck its own title, size and look.
    explicit Deck(
        std::string_view deck_json = "{\"title\": \"Untitled deck\", \"size\": [1920, 1080], \"slides\": []}\n") {
        // The record has to be on disk before the load in the next statement reads the folder.
        dir.write("site/deck.json", deck_json);
        live = LiveDeck::load("d1", site);
    }
    // Needed after an import or after a test writes files into the folder itself, so that the next
    // import works from the present files and not from those of the first load.
    void reload() { live = LiveDeck::load("d1", site); }
    // Reads the file and not the live object, so a test sees what was really written. The file
    // must exist and hold valid JSON, since the result is taken without a check.
    base::Json record() const { return *base::parse_json(read_file(site / "deck.json")); }
};

// The text of slide HTML as a reader sees it: tags apart, entities read.
std::string html_text(const std::string& html) {
    // A tag becomes a space and not nothing, so that the words of neighbouring elements stay
    // apart: "<td>North</td><td>12</td>" gives North and 12, not North12.
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), " ");
    // The order counts: &amp; is read last. Read first, the text "&amp;lt;" would turn into "&lt;"
    // and then into "<", though the reader sees "&lt;".
    for (const auto& [entity, c] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(entity), c);
    return text;
}

// ---- The package and its limits ----

TEST(DamagedPackages, each_gives_its_sentence_and_leaves_the_deck_unchanged) {
    // Each package is paired with its whole message, causes included, so a change in the wording
    // of any layer shows here. The last message holds a path in the temporary folder and so has to
    // be put together at run time.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"encrypted.pptx", "the file is encrypted; save it without a password first"},
        {"local-header.pptx", "a part of the file is damaged: its local header does not match the archive's directory"},
        {"many-entries.pptx", "the file holds too many parts to read"},
        {"declared-size.pptx", "a part of the file is too large to read"},
        {"bomb.pptx", "the file is too large to read"},
        {"doctype.pptx", "the file's presentation part cannot be read: a document type declaration is refused"},
        {"large-xml.pptx", "a part of the file is too large to read"},
        {"word.docx", "it is not a PowerPoint file (.pptx)"},
        {"not-zip.pptx", "it is not a PowerPoint file (.pptx): the file has no ZIP directory"},
        {"missing.pptx",
         fmt::format("{} cannot be opened: No such file or directory", (made("damaged") / "missing.pptx").string())},
    };
    for (const auto& [file, message] : cases) {
        // A fresh deck for each case keeps one failed import from colouring the next comparison.
        Deck deck;
        const auto before = folder_files(deck.site);
        // The last argument asks for the file's look to replace the deck's. It is false here, as
        // in an ordinary import.
        const auto result = import_pptx(made("damaged") / file, *deck.live, false);
        ASSERT_FALSE(result) << file;
        EXPECT_EQ(result.error().with_causes(), message) << file;
        // The comparison covers names and bytes, so neither a half-written slide nor a changed
        // deck.json could pass.
        EXPECT_EQ(folder_files(deck.site), before) << file;
    }
}

// Opening a named pipe for reading waits until someone writes to it. Nobody does here, so an
// import that opened the path before looking at its kind would hang instead of failing.
TEST(DamagedPackages, a_fifo_is_refused_at_once) {
    const fs::path fifo = made("damaged") / "pipe.pptx";
    // The pipe is put in the shared folder of damaged packages, and mkfifo fails when the name
    // exists, so no other test may use "pipe.pptx".
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Deck deck;
    const auto result = import_pptx(fifo, *deck.live, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), fmt::format("{} is not a file", fifo.string()));
}

// The counterpart of the refusal of "many-entries.pptx": 5000 parts are still within the limit.
// Both packages are read with read_package alone, since neither has to be a presentation.
TEST(DamagedPackages, five_thousand_entries_and_code_page_437_names_are_read) {
    const auto parts = read_package(made("damaged") / "five-thousand.pptx");
    ASSERT_TRUE(parts) << parts.error().with_causes();
    EXPECT_EQ(parts->size(), 5000u);
    const auto named = read_package(made("damaged") / "cp437.pptx");
    ASSERT_TRUE(named) << named.error().with_causes();
    // The part is looked up by its UTF-8 name. In code page 437 the letters are the single bytes
    // 0x80 and 0x81, so a reader that took the stored bytes as they are would not give this key.
    EXPECT_TRUE(named->contains("ppt/media/xy\u00c7\u00fcz.txt"));
}

// ---- A whole import ----

TEST(SampleImport, makes_slides_notes_pictures_tables_charts_and_the_report) {
    // The deck is empty and untitled, so this import also sets the title, the size and the
    // stylesheet, which are checked further down.
    Deck deck;
    const auto report = import_pptx(sample(), *deck.live, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    // The whole report is compared, not parts of it. It counts the picture once as a file and
    // twice as shown, which the media folder confirms below.
    EXPECT_EQ(
        *report,
        "Made 2 slides from Q3 review.pptx: slides/q3-review-1.html to slides/q3-review-2.html. Text is text (each "
        "box at the place it had), 1 picture in media/ (shown 2 times), 1 table, 1 chart with its numbers. Every "
        "element is "
        "placed with `position:absolute`, as in the file. Call deck_look to see what does not fit, and tidy the "
        "slides the user cares about (or rebuild them in the deck's own layouts if they ask for a new look).");

    // Read after the import from deck.json. The title is the file's name without its extension,
    // because the deck still had the default one.
    const base::Json record = deck.record();
    EXPECT_EQ(record["title"], "Q3 review");
    EXPECT_EQ(record["size"], base::Json::parse("[1920, 1080]"));
    ASSERT_EQ(record["slides"].size(), 2u);
    EXPECT_EQ(record["slides"][0],
              base::Json::parse(R"({"file": "slides/q3-review-1.html", "notes": "Intro\nNext steps"})"));
    // Equality with a record that has just a file shows that a slide without notes gets no "notes"
    // key, not an empty one.
    EXPECT_EQ(record["slides"][1], base::Json::parse(R"({"file": "slides/q3-review-2.html"})"));

    const std::string first = read_file(deck.site / "slides/q3-review-1.html");
    // The class "imported" is what ties the slide to the rules added to deck.css. The background
    // is written on the section itself, in the same colour that --bg gets in the stylesheet.
    EXPECT_TRUE(first.starts_with("<section class=\"slide imported\" style=\"background:#1f3864\">\n")) << first;
    // The master's own box is drawn, its placeholders are not.
    EXPECT_NE(first.find("  <div data-id=\"e1\" style=\"position:absolute;left:0px;top:1008px;width:1920px;height:72px;"
                         "background:#4472c4;display:flex"),
              std::string::npos)
        << first;
    // Placeholder texts of masters and layouts are prompts for an author, so neither of them may
    // reach the slide.
    EXPECT_EQ(first.find("Master title"), std::string::npos);
    EXPECT_EQ(first.find("Layout title"), std::string::npos);
    // The title takes the master's place, size and heading face.
    EXPECT_NE(first.find("left:132px;top:58px;width:1656px;height:209px"), std::string::npos) << first;
    // The title's words contain "&" and "<b>", so this also shows that text from the file is
    // escaped and cannot become markup in the page.
    EXPECT_NE(
        first.find("<p style=\"margin:0;font-size:88px;font-weight:700;color:#ffffff;font-family:'Calibri', Arial, "
                   "sans-serif;line-height:1.20\">Q3 &amp; &lt;b&gt; review</p>"),
        std::string::npos)
        << first;
    // The second level is a list inside the first level's item, before its closing tag. A list
    // placed after the item would be invalid HTML and would lose the nesting.
    EXPECT_NE(
        first.find("<ul style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;font-size:56px;line-height:1.20\">"
                   "Revenue grew<ul style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;font-size:48px;"
                   "line-height:1.20\">in every region</li></ul></li>"),
        std::string::npos)
        << first;
    EXPECT_NE(first.find("<a href=\"https://example.com/a?b=1&amp;c=2\">Read the report</a>"), std::string::npos);
    // A link with a script address loses its address, while the words it covered stay, as the next
    // check shows.
    EXPECT_EQ(first.find("javascript:"), std::string::npos);
    EXPECT_NE(first.find(">Do not run this</li>"), std::string::npos);
    EXPECT_NE(first.find("background:#ff0000"), std::string::npos);
    // The picture's description goes into an attribute in double quotes, so its own quotes must be
    // written as &quot; or they would end it early.
    EXPECT_NE(first.find("alt=\"A &quot;red&quot; dot\""), std::string::npos);

    const std::string second = read_file(deck.site / "slides/q3-review-2.html");
    // The style holds two heights on purpose: the browser takes the later one, so the table grows
    // with its text, while 234px records the place it had. The first row is made of header cells,
    // and the column widths are shares of the table's width.
    EXPECT_NE(
        second.find("<table data-id=\"e3\" style=\"position:absolute;left:132px;top:288px;width:960px;height:234px;"
                    "height:auto\"><colgroup><col style=\"width:50.0%\"><col style=\"width:50.0%\"></colgroup><tr>"
                    "<th>Region</th><th>Sales</th></tr><tr><td>North</td><td>12</td></tr></table>"),
        std::string::npos)
        << second;
    // The match holds iterators into the string second, so that string must outlive chart and stay
    // unchanged. With no match the result is empty and the check below stops the test.
    const std::smatch chart = [&] {
        std::smatch m;
        std::regex_search(second, m, std::regex("data-chart='([^']*)'"));
        return m;
    }();
    ASSERT_FALSE(chart.empty()) << second;
    // Both sides are parsed first, so the spacing of the written record does not matter here.
    EXPECT_EQ(
        base::Json::parse(chart[1].str()),
        base::Json::parse(R"({"type":"bar","labels":["North","South"],"series":[{"name":"2024","values":[12.0,7.5]},
                                    {"name":"2025","values":[14.0,9.0]}]})"));

    // The one picture, used on both slides, is one file.
    const auto media = folder_files(deck.site / "media");
    // The file's name depends on a hash of its bytes, so the test takes the name from the folder
    // instead of spelling it out.
    ASSERT_EQ(media.size(), 1u);
    const std::string src = "src=\"media/" + media.begin()->first + "\"";
    EXPECT_NE(first.find(src), std::string::npos);
    EXPECT_NE(second.find(src), std::string::npos);

    const std::string css = read_file(deck.site / "deck.css");
    EXPECT_NE(css.find("/* The deck's look (from Q3 review)."), std::string::npos);
    EXPECT_NE(
        css.find(
            "  --bg: #1f3864;\n  --fg: #ffffff;\n  --muted: #999999;\n  --accent: #4472c4;\n  --accent-fg: #ffffff;\n"),
        std::string::npos)
        << css;
    EXPECT_NE(
        css.find("  --font-head: 'Calibri Light', Arial, sans-serif;\n  --font-body: 'Calibri', Arial, sans-serif;\n"),
        std::string::npos);
    // The rules for imported slides stand at the end, after the deck's own variables.
    EXPECT_TRUE(css.ends_with(imported_slide_rules));
    // Pins the length of the rules, so any edit that changes their length has to change this
    // number too and cannot slip in unnoticed.
    EXPECT_EQ(imported_slide_rules.size(), 489u);
}

// Slides are always added, under a name with "-2" at the end when the first is taken, as in
// q3-review-1-2.html. Pictures are shared: the same bytes lead to the same file.
TEST(SampleImport, a_second_import_adds_slides_under_new_names_and_no_second_picture) {
    Deck deck;
    ASSERT_TRUE(import_pptx(sample(), *deck.live, false));
    // Without this the second import would work from a deck that was loaded before the first one
    // wrote its slides.
    deck.reload();
    const std::string css = read_file(deck.site / "deck.css");
    const auto report = import_pptx(sample(), *deck.live, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    EXPECT_NE(report->find("slides/q3-review-1-2.html to slides/q3-review-2-2.html"), std::string::npos) << *report;
    EXPECT_EQ(deck.record()["slides"].size(), 4u);
    EXPECT_EQ(folder_files(deck.site / "media").size(), 1u);
    // The deck kept its stylesheet, which already has the imported rules.
    EXPECT_EQ(read_file(deck.site / "deck.css"), css);
}

// A deck that has slides keeps its title, size and stylesheet. The size 1440 by 1080 is chosen to
// differ from the file's 1920 by 1080, so that a size taken over by mistake would show.
TEST(SampleImport, a_deck_with_its_own_look_only_gains_the_imported_rules) {
    Deck deck(R"({"title": "Plans", "size": [1440, 1080], "slides": [{"file": "slides/a.html"}]})");
    deck.dir.write("site/deck.css", ".slide { --bg: #fff; }\n");
    deck.dir.write("site/slides/a.html", "<section></section>");
    // The constructor loaded the deck before the stylesheet and the slide were written, so it has
    // to be loaded again to see them.
    deck.reload();
    ASSERT_TRUE(import_pptx(sample(), *deck.live, false));
    // The old text comes first and unchanged, then one empty line, then the rules. Equality of the
    // whole file rules out variables from the file's theme.
    EXPECT_EQ(read_file(deck.site / "deck.css"),
              std::string(".slide { --bg: #fff; }\n\n") + std::string(imported_slide_rules));
    const base::Json record = deck.record();
    EXPECT_EQ(record["title"], "Plans");
    EXPECT_EQ(record["size"], base::Json::parse("[1440, 1080]"));
    EXPECT_EQ(record["slides"][0]["file"], "slides/a.html");
    // With the look flag the file's size and look replace the deck's.
    deck.reload();
    // The flag is true: although the deck now has slides, its size and stylesheet are taken from
    // the file. The new stylesheet starts with its own comment, so the old rules no longer come
    // first.
    ASSERT_TRUE(import_pptx(sample(), *deck.live, true));
    EXPECT_EQ(deck.record()["size"], base::Json::parse("[1920, 1080]"));
    EXPECT_TRUE(read_file(deck.site / "deck.css").starts_with("/* The deck's look (from Q3 review)."));
}

// Gives one value for any bytes, so that each picture wants the same name, picture-00000000, and a
// clash can be set up in advance. The eight digits are the 32-bit hash in hexadecimal.
std::uint32_t same_hash(std::string_view) { return 0; }

TEST(SampleImport, a_picture_whose_name_is_taken_by_other_bytes_gets_a_free_name) {
    // The hook stays set after the test unless it is taken back, so null is passed below, once
    // both imports are done, to restore the usual hash for the tests that follow.
    set_picture_hash_for_testing(&same_hash);
    Deck deck;
    // Other bytes already hold the name that the picture will ask for. The import must neither
    // overwrite them nor show them in place of the picture.
    deck.dir.write("site/media/picture-00000000.png", "an agent's file");
    ASSERT_TRUE(import_pptx(sample(), *deck.live, false));
    deck.reload();
    ASSERT_TRUE(import_pptx(sample(), *deck.live, false));
    set_picture_hash_for_testing(nullptr);
    const auto media = folder_files(deck.site / "media");
    // Two files after two imports: the one that was there and the picture as "-2". The second
    // import finds its own bytes under "-2" and uses that file again instead of making a "-3".
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media.at("picture-00000000.png"), "an agent's file");
    EXPECT_TRUE(media.contains("picture-00000000-2.png"));
    // The slide comes from the second import, which shows that a picture found again is also
    // linked by its moved name and not by the name first asked for.
    EXPECT_NE(read_file(deck.site / "slides/q3-review-1-2.html").find("src=\"media/picture-00000000-2.png\""),
              std::string::npos);
}

// A folder of the deck, or the deck itself, is replaced by a link to a folder elsewhere after the
// deck was loaded. The import must look at where the paths lead when it writes, and must refuse.
TEST(SampleImport, writes_nothing_through_a_folder_that_leads_out_of_the_deck) {
    for (const std::string linked : {"site/media", "site/slides", "site"}) {
        SCOPED_TRACE(linked);
        Deck deck;
        qm_test::TempDir outside;
        // deck.json and q3-review-1.html are names the import would write through such a link, so
        // a write would change their text. New files would show in the comparison as well.
        outside.write("deck.json", "{\"title\": \"victim\"}\n");
        outside.write("q3-review-1.html", "victim");
        const fs::path place = deck.dir.path() / linked;
        // A link cannot be made where something already stands. In the case "site" the loaded
        // folder is moved aside to "kept", and the path the live deck knows now leads outside.
        if (fs::exists(place)) fs::rename(place, deck.dir.path() / "kept");
        fs::create_directory_symlink(outside.path(), place);
        const auto before = folder_files(outside.path());
        const auto result = import_pptx(sample(), *deck.live, false);
        ASSERT_FALSE(result);
        // Looks for a part of the message in the whole chain of causes, as the sentence may stand
        // below another one.
        EXPECT_NE(result.error().with_causes().find("leads outside"), std::string::npos)
            << result.error().with_causes();
        EXPECT_EQ(folder_files(outside.path()), before);
    }
}

// The height comes out as 1080 in each case and the width follows the file: 1080 × 4 / 3 = 1440. A
// file that gives no size gets 1920 by 1080. The deck's own 1000 by 1000 gives way because it has
// no slides.
TEST(FileVariants, a_deck_without_slides_takes_the_files_proportions) {
    const std::pair<const char*, const char*> cases[] = {
        {"four-three.pptx", "[1440, 1080]"},
        {"wide.pptx", "[7680, 1080]"},
        {"tall.pptx", "[320, 1080]"},
        {"no-size.pptx", "[1920, 1080]"},
    };
    for (const auto& [file, size] : cases) {
        Deck deck(R"({"title": "Kept", "size": [1000, 1000], "slides": []})");
        ASSERT_TRUE(import_pptx(made("variants") / file, *deck.live, false)) << file;
        EXPECT_EQ(deck.record()["size"], base::Json::parse(size)) << file;
    }
}

// The default title and a blank one count as no title, and the file's stem takes their place. The
// match is exact: with a space in front, " Untitled deck" is a title somebody gave and stays.
TEST(FileVariants, titles_the_deck_only_when_it_has_none) {
    const std::pair<const char*, const char*> cases[] = {
        {"Untitled deck", "four-three"},
        {"   ", "four-three"},
        {" Untitled deck", " Untitled deck"},
        {"Plans", "Plans"},
    };
    for (const auto& [title, result] : cases) {
        // Doubled braces stand for single ones in a format string. The title is put into the JSON
        // as it is, so a case must not hold a quote or a backslash.
        Deck deck(fmt::format(R"({{"title": "{}", "size": [1920, 1080], "slides": []}})", title));
        ASSERT_TRUE(import_pptx(made("variants") / "four-three.pptx", *deck.live, false)) << title;
        EXPECT_EQ(deck.record()["title"], result) << title;
    }
}

// A longer file is cut and not refused. The report, the last file name and the deck's record must
// agree on 500.
TEST(FileVariants, the_first_500_listed_slides_are_taken) {
    Deck deck;
    const auto report = import_pptx(made("variants") / "six-hundred.pptx", *deck.live, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    EXPECT_TRUE(
        report->starts_with("Made 500 slides from six-hundred.pptx: slides/six-hundred-1.html to "
                            "slides/six-hundred-500.html."))
        << *report;
    EXPECT_EQ(deck.record()["slides"].size(), 500u);
}

// Kinds are listed in alphabetical order, each with its count in brackets. Some labels hold
// brackets of their own, so the count is the last pair.
TEST(FileVariants, the_report_names_what_was_left_out_once_a_kind) {
    Deck deck;
    const auto report = import_pptx(made("variants") / "left-out.pptx", *deck.live, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    // The searched text runs from the picture count to the start of the next sentence, so an extra
    // or a missing kind would break the match.
    EXPECT_NE(
        report->find("1 picture in media/ (shown 3 times), 1 table, 1 chart with its numbers. Left out: animations "
                     "(1), diagrams "
                     "and embedded objects (SmartArt, video, equations) (1), ink (1), outlines of pictures other than "
                     "rectangles, rounded rectangles, ellipses, triangles and diamonds (drawn as rectangles) (1), "
                     "pictures in a format a web page does not show (EMF, WMF, TIFF) (1), tiled picture fills (drawn "
                     "stretched) (1). Every element is placed"),
        std::string::npos)
        << *report;
}

// What the import changed is said as what it is: an outline drawn as a
// plain box, a slide or a picture the file lists but does not hold.
TEST(FileVariants, the_report_names_outlines_drawn_as_boxes_and_parts_missing) {
    // These notes stand apart from "Left out", since the outline is still drawn as a box and a
    // part the file lacks was not dropped by the import. Counts of nothing are written in the
    // plural and without "shown".
    const std::pair<const char*, const char*> cases[] = {
        {"presets.pptx", "with its numbers. Drawn as boxes: 1 callout, 1 star. Every element"},
        {"missing-parts.pptx",
         "Made 1 slide from missing-parts.pptx: slides/missing-parts-1.html. Text is text (each "
         "box at the place it had), 0 pictures in media/, 0 tables, 0 charts with their numbers. "
         "Missing from the file: 1 listed slide, 1 picture. Every element"},
    };
    for (const auto& [file, said] : cases) {
        Deck deck;
        const auto report = import_pptx(made("variants") / file, *deck.live, false);
        ASSERT_TRUE(report) << report.error().with_causes();
        EXPECT_NE(report->find(said), std::string::npos) << *report;
        // The other half of the rule: the same events must not be reported a second time as left
        // out.
        EXPECT_EQ(report->find("Left out"), std::string::npos) << *report;
    }
}

// With not one slide readable the import fails as a whole. The unchanged folder shows that this is
// settled before a stylesheet, a picture or the record is written.
TEST(FileVariants, slides_that_do_not_parse_write_nothing) {
    Deck deck;
    const auto before = folder_files(deck.site);
    const auto result = import_pptx(made("variants") / "unreadable.pptx", *deck.live, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "none of the file's slides could be read");
    EXPECT_EQ(folder_files(deck.site), before);
}

// ---- A file an office library wrote ----

class LibraryFile : public ::testing::Test {
protected:
    // Runs once before the tests of the suite, so node is started a single time. It notes a reason
    // in skip_reason instead of skipping, and SetUp turns that into a skip for each test.
    static void SetUpTestSuite() {
        // Made before anything can return early, because file() follows this pointer and
        // TearDownTestSuite deletes it.
        folder = new qm_test::TempDir();
        const std::string library = std::string(QM_PPTXGENJS_DIR) + "/node_modules";
        if (!fs::exists(library + "/pptxgenjs")) {
            skip_reason = "pptxgenjs is not installed (scripts/deps installs it with Node.js 20)";
            return;
        }
        // NODE_PATH lets the script find the library although it lies outside the library's
        // folder. The quotes keep the space in "Library deck.pptx" from splitting the path.
        const std::string command = fmt::format("NODE_PATH='{}' node '{}/import/tests/make_sample.js' '{}'", library,
                                                QM_TEST_SOURCE_DIR, file().string());
        if (std::system(command.c_str()) != 0) skip_reason = "node could not run pptxgenjs";
    }
    // The pointer belongs to the suite; deleting the TempDir is what ends the life of the
    // generated file's folder.
    static void TearDownTestSuite() { delete folder; }
    // A skip raised in SetUp keeps the test's body from running, so the bodies may take the
    // generated file for granted.
    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, while folder points to something.
    static fs::path file() { return folder->path() / "Library deck.pptx"; }
    // Static because gtest makes a new fixture object for each test, and the folder has to outlast
    // them. Inline lets the member be defined inside the class.
    static inline qm_test::TempDir* folder = nullptr;
    static inline std::string skip_reason;
};

// The same content as the script's sample, but written by a library with its own habits of
// structure, so the expectations are looser where only the library decides.
TEST_F(LibraryFile, imports_with_its_look_table_chart_and_one_picture_file) {
    // Looks into the package first: if the library stops writing a chart or its workbook, the test
    // fails here and not in a puzzling way further down.
    const auto parts = read_package(file());
    ASSERT_TRUE(parts) << parts.error().with_causes();
    EXPECT_TRUE(parts->contains("ppt/charts/chart1.xml"));
    EXPECT_TRUE(parts->contains("ppt/embeddings/Microsoft_Excel_Worksheet1.xlsx"));

    Deck deck;
    const auto report = import_pptx(file(), *deck.live, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    EXPECT_TRUE(
        report->starts_with("Made 2 slides from Library deck.pptx: slides/library-deck-1.html to "
                            "slides/library-deck-2.html. Text is text (each box at the place it had), 1 picture "
                            "in media/ (shown 2 times), 1 table, 1 chart with its numbers."))
        << *report;
    EXPECT_EQ(deck.record()["slides"][0]["notes"], "Intro\nNext steps");
    const std::string first = read_file(deck.site / "slides/library-deck-1.html");
    EXPECT_TRUE(first.starts_with("<section class=\"slide imported\" style=\"background:#1f3864\">")) << first;
    EXPECT_NE(first.find("color:#ffffff"), std::string::npos) << first;
    EXPECT_NE(first.find("Q3 &amp; &lt;b&gt; review"), std::string::npos) << first;
    // The patterns for the attributes accept any style, as the sizes are the library's. What
    // counts is that the second level sits inside the first level's item.
    EXPECT_TRUE(std::regex_search(first, std::regex("Revenue grew<ul [^>]*><li [^>]*>in every region</li></ul></li>")))
        << first;
    EXPECT_NE(first.find("<a href=\"https://example.com/report\">Read the report</a>"), std::string::npos) << first;
    EXPECT_EQ(first.find("javascript:"), std::string::npos) << first;
    EXPECT_NE(first.find("background:#ff0000"), std::string::npos) << first;

    const std::string second = read_file(deck.site / "slides/library-deck-2.html");
    // These cells carry a colour and a size of their own, unlike the plain cells of the script's
    // sample, so they get a style.
    EXPECT_NE(second.find(">North</td><td style=\"color:#ffffff;font-size:40px\">12</td>"), std::string::npos)
        << second;
    std::smatch chart;
    // The match points into second, which therefore has to stay alive as long as chart is used.
    ASSERT_TRUE(std::regex_search(second, chart, std::regex("data-chart='([^']*)'"))) << second;
    const base::Json record = base::Json::parse(chart[1].str());
    EXPECT_EQ(record["labels"], base::Json::parse(R"(["North", "South"])"));
    ASSERT_EQ(record["series"].size(), 2u);
    EXPECT_EQ(record["series"][0]["name"], "2024");
    // record_series gives the name and the values as a pair. Its numbers are the ones the
    // generated file holds, 12 and 7.5 for the first series.
    EXPECT_EQ(record_series(record["series"][0]).second, (std::vector<double>{12, 7.5}));
    EXPECT_EQ(record_series(record["series"][1]).second, (std::vector<double>{14, 9}));
    // The picture is stored twice in the package and once in the deck.
    EXPECT_EQ(folder_files(deck.site / "media").size(), 1u);
}

// The texts an office suite draws for the file are the texts of our
// slides, slide by slide.
TEST_F(LibraryFile, the_slides_hold_the_texts_an_office_suite_reads) {
    // Both programs are needed, one to draw the file and one to read the words back. The shell's
    // exit status is 0 only when both are found.
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdftotext are not installed (libreoffice-impress-nogui, poppler-utils)";
    qm_test::TempDir out;
    // HOME and the profile lie in the temporary folder, so the suite neither touches the user's
    // settings nor meets an instance that uses them. It names the PDF after the source, which is
    // why the second command can spell out "Library deck.pdf".
    const std::string convert = fmt::format(
        "HOME='{0}' soffice --headless -env:UserInstallation=file://{0}/profile --convert-to pdf --outdir '{0}' '{1}' "
        ">/dev/null 2>&1 && pdftotext '{0}/Library deck.pdf' '{0}/text.txt'",
        out.path().string(), file().string());
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    const std::string pages = read_file(out.path() / "text.txt");
    Deck deck;
    ASSERT_TRUE(import_pptx(file(), *deck.live, false));
    // pdftotext ends a page with a form feed. For "A\fB\f" the first page is 0 to 1 and the next
    // starts at 2, past the form feed.
    std::size_t page_start = 0;
    for (const char* slide : {"slides/library-deck-1.html", "slides/library-deck-2.html"}) {
        // find gives npos when no form feed is left, and the smaller of the two is then the end of
        // the text.
        const std::size_t page_end = std::min(pages.find('\f', page_start), pages.size());
        std::istringstream page(pages.substr(page_start, page_end - page_start));
        page_start = page_end + 1;
        const std::string html = read_file(deck.site / slide);
        std::istringstream ours(html_text(html));
        // Words of letters or digits: the suite draws bullets as words.
        auto words = [](std::istream& in) {
            // A set, because the two programs may give the words in another order or repeat them.
            // The cast to unsigned char keeps isalnum defined for the bytes of UTF-8 letters.
            std::set<std::string> out;
            for (std::string word; in >> word;)
                if (std::any_of(word.begin(), word.end(), [](unsigned char c) { return std::isalnum(c); }))
                    out.insert(word);
            return out;
        };
        const std::set<std::string> theirs = words(page);
        const std::set<std::string> our_words = words(ours);
        // One direction: what our slide says must be on the drawn page. The loop after it checks
        // the other direction, with the chart's words excused.
        for (const std::string& word : our_words) EXPECT_TRUE(theirs.contains(word)) << slide << ": " << word;
        // The suite draws the chart's axis and labels; the deck page draws
        // ours from the figure's record.
        for (const std::string& word : theirs) {
            // A word counts as the chart's when it is made of digits and dots, like the axis value
            // 12, or when it stands in double quotes in the HTML, as "North" does in the
            // data-chart record. So a plain number lost from a slide's text is not caught by this
            // loop.
            const bool chart_word = word.find_first_not_of("0123456789.") == std::string::npos ||
                                    html.find(fmt::format("\"{}\"", word)) != std::string::npos;
            if (!chart_word) {
                EXPECT_TRUE(our_words.contains(word)) << slide << ": " << word;
            }
        }
    }
}

// ---- Fragments: text bodies and shapes to HTML ----

constexpr const char* namespaces =
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";

// Wraps a fragment in a root that declares the prefixes p, a, r and c, so that the tests can write
// short pieces of XML. The result owns the nodes: a caller must keep it in a variable while it
// uses nodes from it. On a parse error the test is marked failed and an empty document is
// returned, so no caller gets a null pointer.
XmlDocument xml(const std::string& inner, const std::string& root = "p:root") {
    auto document = parse_xml(fmt::format("<{0} {1}>{2}</{0}>", root, namespaces, inner));
    EXPECT_TRUE(document) << inner;
    return document ? std::move(*document) : std::make_unique<pugi::xml_document>();
}

// A theme with three colours and two typefaces. Tests count on the rest being absent, for example
// on accent6 having no colour.
ImportContext context_with_theme() {
    ImportContext context;
    // A point is 12700 EMU, so with this scale and one pixel to a point the numbers can be checked
    // by eye: x="127000" is 10px and sz="1800" is 18px.
    context.state.px_per_emu = 1.0 / 12700;
    context.state.px_per_pt = 1;
    context.theme_colours = {{"dk1", {0, 0, 0, 1}}, {"lt1", {255, 255, 255, 1}}, {"accent1", {68, 114, 196, 1}}};
    context.heading_typeface = "Calibri Light";
    context.body_typeface = "Calibri";
    return context;
}

// Each row is one text body with the HTML expected for it. No inherited levels are passed, so a
// size or colour in the result comes from the row itself, while line-height 1.20 is there without
// being set. A style shared by the paragraph's runs goes on the paragraph: two runs of 24 points
// under a paragraph default of 18 give one font-size of 24px and no span.
TEST(ImportFragments, text_bodies_give_their_html) {
    struct Row {
        const char* name;
        const char* body;
        // A string and not a pointer like the others, because one row puts its HTML together in a
        // lambda.
        std::string html;
    };
    // Worked numbers: with fontScale 50000, sz 4000 is 40 × 0.5 = 20px, the space after stays
    // 12px, and spacing of 90% gives 0.9 × 1.2 = 1.08. For accent1 with lumMod 75000 and lumOff
    // 25000, the lightness 0.518 becomes 0.518 × 0.75 + 0.25 = 0.638, which is #7395d3. Double
    // spaces bring white-space:pre-wrap, also when one run ends in a space and the next begins
    // with one.
    const Row rows[] = {
        {"no paragraph", "", ""},
        {"leading empty paragraphs vanish", "<a:p/><a:p><a:r><a:t> </a:t></a:r></a:p>", ""},
        {"an empty middle paragraph",
         "<a:p><a:r><a:t>One</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>Three</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20\">One</p><p style=\"margin:0\">&nbsp;</p><p "
         "style=\"margin:0;line-height:1.20\">Three</p>"},
        {"bullets on two levels nest, a numbered level inside a bulleted one",
         "<a:p><a:pPr><a:buChar char=\"*\"/></a:pPr><a:r><a:rPr sz=\"1800\"/><a:t>A</a:t></a:r></a:p>"
         "<a:p><a:pPr lvl=\"1\"><a:buChar char=\"*\"/></a:pPr><a:r><a:rPr sz=\"1800\"/><a:t>B</a:t></a:r></a:p>"
         "<a:p><a:pPr lvl=\"1\"><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:t>C</a:t></a:r></a:p>"
         "<a:p><a:pPr><a:buChar char=\"*\"/></a:pPr><a:r><a:t>D</a:t></a:r></a:p>",
         "<ul style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;font-size:18px;line-height:1.20\">A<ul "
         "style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;font-size:18px;line-height:1.20\">B</li></ul><ol "
         "style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;line-height:1.20\">C</li></ol></li><li "
         "style=\"margin:0;line-height:1.20\">D</li></ul>"},
        {"numbers after bullets, then a paragraph",
         "<a:p><a:pPr><a:buChar char=\"*\"/></a:pPr><a:r><a:t>A</a:t></a:r></a:p>"
         "<a:p><a:pPr><a:buAutoNum "
         "type=\"arabicPeriod\"/></a:pPr><a:r><a:t>B</a:t></a:r></a:p><a:p><a:r><a:t>C</a:t></a:r></a:p>",
         "<ul style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;line-height:1.20\">A</li></ul><ol "
         "style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;line-height:1.20\">B</li></ol><p "
         "style=\"margin:0;line-height:1.20\">C</p>"},
        {"levels beyond 8 and below 0; a skipped level gets an item without a marker",
         "<a:p><a:pPr lvl=\"12\"><a:buChar char=\"*\"/></a:pPr><a:r><a:t>deep</a:t></a:r></a:p>"
         "<a:p><a:pPr lvl=\"-1\"><a:buChar char=\"*\"/></a:pPr><a:r><a:t>top</a:t></a:r></a:p>",
         [] {
             // Level 12 is held to 8 and level -1 to 0, so the text jumps from the deepest list to
             // the outermost. Built in loops because eight nested lists are hard to read as one
             // string.
             std::string html;
             // Levels 0 to 7 have no paragraph of their own. Each still needs an item to hold the
             // next list, and that item shows no marker.
             for (int i = 0; i < 8; ++i)
                 html += "<ul style=\"margin:0;padding-left:1.2em\"><li style=\"list-style:none\">";
             html += "<ul style=\"margin:0;padding-left:1.2em\"><li style=\"margin:0;line-height:1.20\">deep";
             // Closes levels 8 to 1, item and list. The item of level 0 is still open and is
             // closed by the text added in the return, just before "top" starts as its sibling.
             for (int i = 0; i < 8; ++i) html += "</li></ul>";
             return html + "</li><li style=\"margin:0;line-height:1.20\">top</li></ul>";
         }()},
        {"capitals as an attribute of the words typed",
         "<a:p><a:r><a:rPr cap=\"all\"/><a:t>Region</a:t></a:r></a:p>"
         "<a:p><a:r><a:t>a </a:t></a:r><a:r><a:rPr cap=\"all\"/><a:t>b</a:t></a:r><a:r><a:rPr "
         "cap=\"none\"/><a:t> c</a:t></a:r></a:p>",
         "<p style=\"margin:0;text-transform:uppercase;line-height:1.20\">Region</p><p "
         "style=\"margin:0;line-height:1.20\">a <span style=\"text-transform:uppercase\">b</span> c</p>"},
        {"text is escaped, quotes kept", "<a:p><a:r><a:t>a &lt; b &amp; \"c\"</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20\">a &lt; b &amp; \"c\"</p>"},
        {"an empty run with a link is dropped",
         "<a:p><a:r><a:rPr><a:hlinkClick r:id=\"web\"/></a:rPr><a:t></a:t></a:r><a:r><a:t>x</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20\">x</p>"},
        {"runs that agree style the paragraph",
         "<a:p><a:pPr><a:defRPr sz=\"1800\"/></a:pPr><a:r><a:rPr sz=\"2400\"/><a:t>a</a:t></a:r><a:r><a:rPr "
         "sz=\"2400\"/><a:t>b</a:t></a:r></a:p>",
         "<p style=\"margin:0;font-size:24px;line-height:1.20\">ab</p>"},
        {"a run that differs gets a span",
         "<a:p><a:r><a:t>plain </a:t></a:r><a:r><a:rPr b=\"1\" i=\"1\" u=\"sng\"><a:solidFill><a:schemeClr "
         "val=\"accent1\"><a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/></a:schemeClr></a:solidFill><a:latin "
         "typeface=\"+mj-lt\"/></a:rPr><a:t>bold</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20\">plain <span "
         "style=\"font-weight:700;font-style:italic;text-decoration:underline;color:#7395d3;font-family:'Calibri "
         "Light', "
         "Arial, sans-serif\">bold</span></p>"},
        {"web links only",
         "<a:p><a:r><a:rPr><a:hlinkClick r:id=\"web\"/></a:rPr><a:t>web</a:t></a:r><a:r><a:rPr><a:hlinkClick "
         "r:id=\"script\"/></a:rPr><a:t>script</a:t></a:r><a:r><a:rPr><a:hlinkClick "
         "r:id=\"mail\"/></a:rPr><a:t>mail</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20\"><a "
         "href=\"https://a.example/?q=&quot;x&quot;&amp;y\">web</a>scriptmail</p>"},
        {"autofit scales sizes, not the space after",
         "<a:bodyPr><a:normAutofit fontScale=\"50000\"/></a:bodyPr><a:p><a:pPr algn=\"ctr\"><a:lnSpc><a:spcPct "
         "val=\"90000\"/></a:lnSpc><a:spcAft><a:spcPts val=\"1200\"/></a:spcAft></a:pPr><a:r><a:rPr "
         "sz=\"4000\"/><a:t>x</a:t></a:r></a:p>",
         "<p style=\"margin:0;font-size:20px;text-align:center;line-height:1.08;margin-bottom:12px\">x</p>"},
        {"two spaces are kept, also where two runs meet",
         "<a:p><a:r><a:t>Two  spaces</a:t></a:r></a:p><a:p><a:r><a:t>a </a:t></a:r><a:r><a:rPr b=\"1\"/><a:t> "
         "b</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20;white-space:pre-wrap\">Two  spaces</p><p "
         "style=\"margin:0;line-height:1.20;white-space:pre-wrap\">a <span style=\"font-weight:700\"> b</span></p>"},
        {"a line break and a tab add nothing but the break",
         "<a:p><a:r><a:t>a </a:t></a:r><a:br/><a:r><a:t>b</a:t></a:r></a:p>",
         "<p style=\"margin:0;line-height:1.20\">a <br>b</p>"},
    };
    const ImportContext context = context_with_theme();
    // Only the first becomes a link, with its quotes and ampersand escaped in the address. The
    // script and mail targets leave plain words behind, and as those look like the text around
    // them they need no span.
    const Relationships rels = {{"web", {"hyperlink", "https://a.example/?q=\"x\"&y"}},
                                {"script", {"hyperlink", "javascript:alert(1)"}},
                                {"mail", {"hyperlink", "mailto:a@b.example"}}};
    for (const Row& row : rows) {
        // Kept in a local for the length of the loop body, since the node passed on merely points
        // into it. The root is p:txBody because its children are the body's paragraphs and
        // properties.
        const XmlDocument body = xml(row.body, "p:txBody");
        EXPECT_EQ(text_body_html(context, root_element(*body), {}, rels), row.html) << row.name;
    }
}

// Shapes go through write_shape with a master and a layout behind them. The title row shows the
// chain of inheritance: the slide gives only the words, the layout the centred alignment, the
// master the place, the bottom anchor and the 44 points.
TEST(ImportFragments, shapes_give_their_html_with_inherited_places_and_styles) {
    // The path from the root to the shapes is the same in a master and a layout, and a shape
    // outside it would not be found.
    const std::string tree_start = "<p:cSld><p:spTree>";
    const std::string tree_end = "</p:spTree></p:cSld>";
    // At this scale the master's title stands at 1px, 2px and measures 10px by 5px. Its anchor "b"
    // turns into justify-content:flex-end.
    const XmlDocument master =
        xml(tree_start +
                "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr><p:ph "
                "type=\"title\"/></p:nvPr></p:nvSpPr>"
                "<p:spPr><a:xfrm><a:off x=\"12700\" y=\"25400\"/><a:ext cx=\"127000\" cy=\"63500\"/></a:xfrm></p:spPr>"
                "<p:txBody><a:bodyPr anchor=\"b\"/></p:txBody></p:sp>" +
                tree_end +
                "<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle></p:txStyles>",
            "p:sldMaster");
    // The layout's placeholder is a ctrTitle while the slide asks for a title, so the two kinds
    // have to match each other. Its empty properties make the place come from the master.
    const XmlDocument layout =
        xml(tree_start +
                "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr><p:ph "
                "type=\"ctrTitle\"/></p:nvPr></p:nvSpPr>"
                "<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr algn=\"ctr\"/></a:lstStyle></p:txBody></p:sp>" +
                tree_end,
            "p:sldLayout");
    // Not const, since writing shapes advances the element counter and adds to the tally of what
    // was left out.
    ImportContext context = context_with_theme();
    SlideStyles styles;
    // The styles hold plain pointers, so the two documents above must live until the last row is
    // written.
    styles.master = master.get();
    styles.layout = layout.get();
    styles.title_levels = master_text_style(master.get(), context, "titleStyle");

    // For lines the row's numbers are worked out like this: 100px across and 100px down give a
    // length of √20000 = 141px, and the flip makes the angle 135 degrees. The top of -1px is half
    // the 2px thickness, which centres the line on its start. An arrow at the start swaps the
    // ends, so the upright line begins at the bottom, at 100 - 1 = 99px, and turns by -90 degrees.
    struct Row {
        const char* name;
        const char* shape;
        // An empty string means that the shape writes nothing, as for the slide number and ink.
        const char* html;
    };
    // Group numbers: a size of 254000 over a child size of 127000 doubles lengths, so a child at
    // 12700 lands at 10 + 2 × 1 = 12px. A turned or flipped group becomes a box and its children
    // count from it: (76200 - 63500) × 2 is 2px. Flipped across, a child from 2px to 6px in a 20px
    // box moves to 20 - 6 = 14px, and its turn of 20 degrees becomes -20. Angles are in 60000ths
    // of a degree, so 1800000 is 30.
    const Row rows[] = {
        {"a title placeholder takes the master's place, the layout's alignment and the master's size",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
         "<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>Hello</a:t></a:r></a:p></p:txBody></p:sp>",
         "  <div data-id=\"e1\" "
         "style=\"position:absolute;left:1px;top:2px;width:10px;height:5px;display:flex;flex-direction:column;justify-"
         "content:flex-end;padding:4px 7px 4px 7px\"><p "
         "style=\"margin:0;font-size:44px;text-align:center;line-height:1.20\">Hello</p></div>\n"},
        {"a slide number is dropped",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"12700\" "
         "cy=\"12700\"/></a:xfrm></p:spPr><p:txBody><a:p><a:r><a:t>3</a:t></a:r></a:p></p:txBody></p:sp>",
         ""},
        {"a filled rounded box with an outline",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" "
         "y=\"0\"/><a:ext cx=\"2540000\" cy=\"1270000\"/></a:xfrm><a:prstGeom "
         "prst=\"roundRect\"/><a:solidFill><a:srgbClr "
         "val=\"FF0000\"><a:alpha val=\"50000\"/></a:srgbClr></a:solidFill><a:ln w=\"6350\"><a:solidFill><a:prstClr "
         "val=\"black\"/></a:solidFill></a:ln></p:spPr></p:sp>",
         "  <div data-id=\"e1\" data-shape=\"rounded\" "
         "style=\"position:absolute;left:0px;top:0px;width:200px;height:100px;border-radius:17px;background:rgb(255 0 "
         "0 / "
         "0.50);border:1px solid #000000\"></div>\n"},
        {"a connector from top right to bottom left",
         "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm "
         "flipH=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm><a:ln "
         "w=\"25400\"><a:solidFill><a:srgbClr "
         "val=\"00FF00\"/></a:solidFill><a:tailEnd type=\"none\"/></a:ln></p:spPr></p:cxnSp>",
         "  <div data-id=\"e1\" data-shape=\"line\" "
         "style=\"position:absolute;left:100px;top:-1px;width:141px;height:2px;background:#00ff00;transform:rotate(135."
         "0deg)\"></div>\n"},
        {"an upright line with its only arrow at its start points up",
         "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm>"
         "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"1270000\"/></a:xfrm><a:ln w=\"25400\"><a:solidFill><a:srgbClr "
         "val=\"000000\"/></a:solidFill><a:headEnd type=\"triangle\"/></a:ln></p:spPr></p:cxnSp>",
         "  <div data-id=\"e1\" data-shape=\"connector\" "
         "style=\"position:absolute;left:0px;top:99px;width:100px;height:2px;background:#000000;transform:rotate(-"
         "90.0deg)\"></div>\n"},
        {"a box turned by 30 degrees, whose words do not wrap",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm "
         "rot=\"1800000\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" "
         "cy=\"635000\"/></a:xfrm><a:solidFill><a:srgbClr "
         "val=\"FF0000\"/></a:solidFill></p:spPr><p:txBody><a:bodyPr wrap=\"none\"/><a:p><a:r><a:t>a  b</a:t></a:r>"
         "</a:p></p:txBody></p:sp>",
         "  <div data-id=\"e1\" "
         "style=\"position:absolute;left:0px;top:0px;width:100px;height:50px;transform:rotate(30."
         "0deg);background:#ff0000;white-space:nowrap;display:flex;flex-direction:column;justify-content:flex-start;"
         "padding:4px 7px 4px 7px\"><p style=\"margin:0;line-height:1.20;white-space:pre\">a  b</p></div>\n"},
        {"ink is left out", "<p:contentPart r:id=\"x\"/>", ""},
        {"a group maps its children",
         "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" "
         "name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off "
         "x=\"127000\" y=\"0\"/><a:ext cx=\"254000\" cy=\"254000\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"127000\" "
         "cy=\"127000\"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id=\"6\" "
         "name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off "
         "x=\"12700\" y=\"12700\"/><a:ext cx=\"12700\" cy=\"12700\"/></a:xfrm><a:prstGeom "
         "prst=\"ellipse\"/><a:solidFill><a:schemeClr "
         "val=\"tx1\"/></a:solidFill></p:spPr></p:sp></p:grpSp>",
         "  <div data-id=\"e1\" data-shape=\"ellipse\" "
         "style=\"position:absolute;left:12px;top:2px;width:2px;height:2px;background:#000000\"></div>\n"},
        {"a group turned by 30 degrees holds its children in a box turned so",
         "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm "
         "rot=\"1800000\"><a:off x=\"127000\" y=\"0\"/><a:ext cx=\"254000\" cy=\"254000\"/><a:chOff x=\"63500\" "
         "y=\"0\"/><a:chExt cx=\"127000\" cy=\"127000\"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id=\"6\" "
         "name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"76200\" y=\"12700\"/><a:ext "
         "cx=\"12700\" cy=\"12700\"/></a:xfrm><a:prstGeom prst=\"ellipse\"/><a:solidFill><a:schemeClr "
         "val=\"tx1\"/></a:solidFill></p:spPr></p:sp></p:grpSp>",
         "  <div data-id=\"e1\" "
         "style=\"position:absolute;left:10px;top:0px;width:20px;height:20px;transform:rotate(30.0deg)\">\n"
         "  <div data-id=\"e2\" data-shape=\"ellipse\" "
         "style=\"position:absolute;left:2px;top:2px;width:2px;height:2px;background:#000000\"></div>\n  </div>\n"},
        {"a group flipped across mirrors its children's places and turns",
         "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm "
         "flipH=\"1\"><a:off x=\"127000\" y=\"0\"/><a:ext cx=\"254000\" cy=\"254000\"/><a:chOff x=\"0\" "
         "y=\"0\"/><a:chExt cx=\"127000\" cy=\"127000\"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id=\"6\" "
         "name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm rot=\"1200000\"><a:off x=\"12700\" "
         "y=\"12700\"/><a:ext cx=\"25400\" cy=\"12700\"/></a:xfrm><a:prstGeom prst=\"ellipse\"/><a:solidFill>"
         "<a:schemeClr val=\"tx1\"/></a:solidFill></p:spPr></p:sp></p:grpSp>",
         "  <div data-id=\"e1\" style=\"position:absolute;left:10px;top:0px;width:20px;height:20px\">\n"
         "  <div data-id=\"e2\" data-shape=\"ellipse\" "
         "style=\"position:absolute;left:14px;top:2px;width:4px;height:2px;transform:rotate(-20.0deg);"
         "background:#000000\"></div>\n  </div>\n"},
        {"a solid triangle is the page's triangle",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" "
         "y=\"0\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm><a:prstGeom prst=\"triangle\"/><a:solidFill>"
         "<a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr></p:sp>",
         "  <div data-id=\"e1\" data-shape=\"triangle\" "
         "style=\"position:absolute;left:0px;top:0px;width:100px;height:100px;background:#ff0000\"></div>\n"},
        {"words in a group flipped upside down are drawn upside down, as the file draws them",
         "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm "
         "flipV=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2540000\" cy=\"1270000\"/><a:chOff x=\"0\" y=\"0\"/>"
         "<a:chExt cx=\"2540000\" cy=\"1270000\"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"x\"/>"
         "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" "
         "cy=\"635000\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>Up</a:t></a:r></a:p></p:txBody>"
         "</p:sp></p:grpSp>",
         "  <div data-id=\"e1\" style=\"position:absolute;left:0px;top:0px;width:200px;height:100px\">\n"
         "  <div data-id=\"e2\" style=\"position:absolute;left:0px;top:50px;width:100px;height:50px;"
         "transform:rotate(180.0deg);display:flex;flex-direction:column;justify-content:flex-start;padding:4px 7px 4px "
         "7px\"><p style=\"margin:0;line-height:1.20\">Up</p></div>\n  </div>\n"},
    };
    for (const Row& row : rows) {
        // The counter gives the data-id values, and each row expects its first element to be e1.
        context.state.element_counter = 0;
        std::string html;
        const XmlDocument shape = xml(row.shape);
        // xml() puts the shape under a root, so the shape is that root's first child. The default
        // GroupTransform stands for a shape that is in no group, and the empty braces for a slide
        // without relationships.
        write_shape(context, first_child_element(root_element(*shape)), GroupTransform{}, styles, {}, html);
        EXPECT_EQ(html, row.html) << row.name;
    }
    // The tally gathers over the rows, so it is checked once at the end. Ink is counted, while the
    // dropped slide number is not, as leaving that out is no loss to report.
    EXPECT_EQ(context.state.left_out, (std::map<std::string, std::uint64_t>{{"ink", 1}}));
}

// A shape as an office suite inserts it: its fill, line and words' colour
// named by its style in the theme's format scheme, its own properties
// standing over them; a style the theme does not hold is drawn plain and
// said.
TEST(ImportFragments, shapes_styled_by_the_theme_take_its_fill_line_and_words_colour) {
    // A small format scheme: three fills, two lines of 1px and 3px, and one ground fill. The
    // colour phClr is a stand for the colour that the shape's own reference carries, so a single
    // entry serves shapes of different colours.
    const XmlDocument theme =
        xml("<a:themeElements><a:fmtScheme name=\"Office\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/>"
            "</a:solidFill><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:shade val=\"50000\"/>"
            "</a:schemeClr></a:gs></a:gsLst></a:gradFill><a:noFill/></a:fillStyleLst><a:lnStyleLst><a:ln w=\"12700\">"
            "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln w=\"38100\"><a:solidFill><a:schemeClr "
            "val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr "
            "val=\"phClr\"><a:tint val=\"50000\"/></a:schemeClr></a:solidFill></a:bgFillStyleLst></a:fmtScheme>"
            "</a:themeElements>",
            "a:theme");
    // Builds a shape from two parts: its own properties, placed after the geometry, and the
    // references in its style. This lets a row set one against the other.
    const auto shape = [](const std::string& own, const std::string& style) {
        return "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
               "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"635000\"/></a:xfrm><a:prstGeom prst=\"rect\"/>" +
               own + "</p:spPr><p:style>" + style +
               "</p:style><p:txBody><a:bodyPr/><a:p><a:r><a:t>Words</a:t></a:r></a:p></p:txBody></p:sp>";
    };
    const std::string inserted =
        "<a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"><a:shade val=\"50000\"/></a:schemeClr></a:lnRef>"
        "<a:fillRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr "
        "val=\"accent1\"/></a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef>";
    // Ends with a semicolon while the text below begins with one. The row without fill or line
    // therefore cuts the last character off before it joins the two.
    const std::string box = "style=\"position:absolute;left:0px;top:0px;width:100px;height:50px;";
    const std::string words =
        ";display:flex;flex-direction:column;justify-content:flex-start;padding:4px 7px 4px "
        "7px\"><p style=\"margin:0;";
    struct Row {
        std::string name;
        std::string shape;
        // Whether the context gets the theme document. The theme's colours are there in both
        // cases; only the lists of fills and lines go.
        bool themed;
        std::string html;
    };
    const std::vector<Row> rows = {
        {"an inserted shape: the theme's first fill and second line in the style's colours, white words",
         shape("", inserted), true,
         "  <div data-id=\"e1\" " + box + "background:#4472c4;border:3px solid #2f528f" + words +
             "color:#ffffff;line-height:1.20\">Words</p></div>\n"},
        {"a gradient of the theme is its first stop, a ground fill its ground list's",
         shape("", "<a:lnRef idx=\"0\"/><a:fillRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:fillRef>"), true,
         "  <div data-id=\"e1\" " + box + "background:#2f528f" + words + "line-height:1.20\">Words</p></div>\n"},
        {"a ground fill from the ground list",
         shape("", "<a:fillRef idx=\"1001\"><a:schemeClr val=\"accent1\"/></a:fillRef>"), true,
         "  <div data-id=\"e1\" " + box + "background:#c0c9e4" + words + "line-height:1.20\">Words</p></div>\n"},
        {"its own no fill and own line stand over the style",
         shape("<a:noFill/><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln>", inserted),
         true,
         "  <div data-id=\"e1\" " + box + "background:transparent;border:2px solid #00ff00" + words +
             "color:#ffffff;line-height:1.20\">Words</p></div>\n"},
        {"index 0 is none", shape("", "<a:lnRef idx=\"0\"/><a:fillRef idx=\"0\"/>"), true,
         "  <div data-id=\"e1\" " + box.substr(0, box.size() - 1) + words + "line-height:1.20\">Words</p></div>\n"},
        {"without the theme's scheme: the style's colours, said", shape("", inserted), false,
         "  <div data-id=\"e1\" " + box + "background:#4472c4;border:1px solid #2f528f" + words +
             "color:#ffffff;line-height:1.20\">Words</p></div>\n"},
    };
    for (const Row& row : rows) {
        // A new context for each row, because the check of the tally at the end is about this row
        // alone.
        ImportContext context = context_with_theme();
        // The pointer is made with an empty owner, so it frees nothing. An ordinary shared_ptr
        // would delete the document that the unique_ptr above also deletes.
        if (row.themed)
            // Not owned: the table's one theme outlives each row.
            context.theme = std::shared_ptr<const pugi::xml_document>(std::shared_ptr<void>(), theme.get());
        std::string html;
        const XmlDocument made = xml(row.shape);
        write_shape(context, first_child_element(root_element(*made)), GroupTransform{}, SlideStyles{}, {}, html);
        EXPECT_EQ(html, row.html) << row.name;
        // Must hold in both directions: the entry appears without the theme, and does not appear
        // when the style could be followed.
        EXPECT_EQ(context.state.left_out.contains(std::string(left_out_style_entries)), !row.themed) << row.name;
    }
}

// ---- Colours, styles, names ----

TEST(ImportColours, colour_elements_resolve_through_the_theme) {
    struct Row {
        const char* fill;
        // Without a value the element gives no colour at all, which a caller can tell from black.
        std::optional<std::string> css;
    };
    // A hex colour needs six valid digits. An alpha of 99600 is 0.996, rounds to 1.00 and so is
    // written as a plain hex colour. The name tx1 leads to the theme's dk1. In the scrgbClr row
    // the first element cannot be read, and the readable colour after it is not tried. A tint of 0
    // ends at white and a shade of 0 at black.
    const Row rows[] = {
        {"<a:srgbClr val=\"4F7CFF\"/>", "#4f7cff"},
        {"<a:srgbClr val=\"4F7CF\"/>", std::nullopt},
        {"<a:srgbClr val=\"4F7CFG\"/>", std::nullopt},
        {"<a:srgbClr val=\"4F7CFF\"><a:alpha val=\"50000\"/></a:srgbClr>", "rgb(79 124 255 / 0.50)"},
        {"<a:srgbClr val=\"4F7CFF\"><a:alpha val=\"99600\"/></a:srgbClr>", "#4f7cff"},
        {"<a:schemeClr val=\"tx1\"/>", "#000000"},
        {"<a:schemeClr val=\"accent6\"/>", std::nullopt},
        {"<a:sysClr val=\"windowText\" lastClr=\"000000\"/>", "#000000"},
        {"<a:prstClr val=\"red\"/>", "#ff0000"},
        {"<a:prstClr val=\"teal\"/>", std::nullopt},
        {"<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/><a:srgbClr val=\"FFFFFF\"/>", std::nullopt},
        {"<a:srgbClr val=\"336699\"><a:tint val=\"0\"/></a:srgbClr>", "#ffffff"},
        {"<a:srgbClr val=\"336699\"><a:shade val=\"0\"/></a:srgbClr>", "#000000"},
    };
    const ImportContext context = context_with_theme();
    for (const Row& row : rows) {
        const XmlDocument fill = xml(row.fill, "a:solidFill");
        const auto colour = resolve_colour(context.theme_colours, root_element(*fill));
        // Compares optionals, so a missing colour and a wrong one both show as a difference.
        EXPECT_EQ(colour ? std::optional(css_colour(*colour)) : std::nullopt, row.css) << row.fill;
    }
}

TEST(ImportStyles, fonts_levels_names_and_placeholders) {
    // The fallback family is chosen from words in the name. "Noto Sans Mono" holds two hints and
    // ends as monospace, and "Sans Serif Text" stays sans although it contains "Serif". A name
    // without a hint gets Arial. Quotes, semicolons and angle brackets are taken out, as they
    // could end the CSS string or the attribute around it.
    const std::pair<const char*, const char*> fonts[] = {
        {"Calibri", "'Calibri', Arial, sans-serif"},
        {"Times New Roman", "'Times New Roman', Georgia, serif"},
        {"Consolas", "'Consolas', 'Courier New', monospace"},
        {"Sans Serif Text", "'Sans Serif Text', Arial, sans-serif"},
        {"Noto Sans Mono", "'Noto Sans Mono', 'Courier New', monospace"},
        {"Bookman Old Style", "'Bookman Old Style', Georgia, serif"},
        {"A'b;c\"d<e>", "'Abcde', Arial, sans-serif"},
        {"", "'', Arial, sans-serif"},
    };
    for (const auto& [name, stack] : fonts) EXPECT_EQ(font_stack(name), stack) << name;

    const ImportContext context = context_with_theme();
    // The level is read from the element's name and held to the range 1 to 9: lvl10 falls on index
    // 8, and a name without a number, lvlx, on index 0.
    const XmlDocument list =
        xml("<a:lvl10pPr algn=\"r\"/><a:lvlxpPr algn=\"ctr\"/><a:lvl2pPr algn=\"just\"/>", "a:lstStyle");
    const LevelStyles levels = list_style_levels(root_element(*list), context);
    EXPECT_EQ(levels[8].align, "right");
    EXPECT_EQ(levels[0].align, "center");
    EXPECT_EQ(levels[1].align, "justify");
    // A level that the list does not mention stays unset, so that it can still be inherited.
    EXPECT_FALSE(levels[2].align);

    qm_test::TempDir dir;
    // An empty folder: nothing on disk takes a name, so the rows show the plain result of the
    // naming rule.
    const auto deck = LiveDeck::load("d", dir.path());
    // The title is put in small letters, and what is not a plain letter or digit separates words.
    // A title in Cyrillic or of hyphens leaves nothing, and the number stands alone. The cut comes
    // after the number is joined on: of the 52 letters 40 remain, and the "-1" is gone with the
    // rest.
    const std::pair<std::pair<const char*, std::size_t>, const char*> names[] = {
        {{"Budget 2024", 3}, "slides/budget-2024-3.html"},
        {{"\u041e\u0442\u0447\u0451\u0442", 3}, "slides/3.html"},
        {{"  --  ", 0}, "slides/0.html"},
        {{"", 0}, "slides/0.html"},
        {{"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 1},
         "slides/abcdefghijklmnopqrstuvwxyzabcdefghijklmn.html"},
    };
    for (const auto& [input, file] : names) EXPECT_EQ(slide_file_name(input.first, input.second, *deck, {}), file);
    // The last argument holds names already given out in the same import, which the deck does not
    // know yet. Without it two slides could get one file.
    EXPECT_EQ(slide_file_name("Budget", 1, *deck, {"slides/budget-1.html"}), "slides/budget-1-2.html");
}

TEST(ImportStyles, placeholders_match_by_index_then_by_kind) {
    // The name is put into the shape only so that the test can tell which one was found.
    auto ph = [](const char* name, const char* attributes) {
        return fmt::format(
            "<p:sp><p:nvSpPr><p:cNvPr id=\"1\" name=\"{}\"/><p:cNvSpPr/><p:nvPr><p:ph {}/></p:nvPr>"
            "</p:nvSpPr><p:spPr/></p:sp>",
            name, attributes);
    };
    // The order is part of the test: the placeholder without a type comes before the one of type
    // body, and both can serve a body.
    const XmlDocument layout =
        xml("<p:cSld><p:spTree>" + ph("date", "type=\"dt\" idx=\"10\"") + ph("title", "type=\"title\"") +
                ph("untyped", "idx=\"1\"") + ph("body", "type=\"body\" idx=\"2\"") + "</p:spTree></p:cSld>",
            "p:sldLayout");
    // The index decides when it matches, so "2" finds body. Index 99 matches none, and the search
    // by kind then takes the first that fits, the untyped one. A ctrTitle finds a title and a
    // subTitle a body placeholder, while ftr has no partner.
    const std::tuple<const char*, std::optional<std::string_view>, const char*> cases[] = {
        {"ctrTitle", std::nullopt, "title"}, {"subTitle", std::nullopt, "untyped"}, {"body", "2", "body"},
        {"body", "99", "untyped"},           {"dt", std::nullopt, "date"},          {"ftr", std::nullopt, ""},
    };
    for (const auto& [type, index, name] : cases) {
        // For ftr this is an empty node. The lookups after it pass the emptiness on, so the name
        // falls back to an empty string instead of failing.
        const XmlNode found = placeholder_shape(layout.get(), type, index);
        const XmlNode names = child_element(child_element(found, ns::p, "nvSpPr"), ns::p, "cNvPr");
        EXPECT_EQ(attribute(names, "name").value_or(""), name) << type;
    }
}

TEST(ImportRelationships, targets_resolve_against_the_source_part) {
    // Relative targets start from the folder of the source part, ppt/slides, and a leading slash
    // from the root of the package. An external target is kept as written. The path of rId5 climbs
    // one folder more than there is and stops at the root. The first rId4 is replaced by the
    // second, and the entry without an id is skipped.
    const PartMap parts = {
        {"ppt/slides/_rels/slide1.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://x/slideLayout\" Target=\"../slideLayouts/slideLayout2.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://x/image\" Target=\"/ppt/media/image1.png\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://x/hyperlink\" Target=\"https://a.example/B\" "
         "TargetMode=\"External\"/>"
         "<Relationship Id=\"rId4\" Type=\"x\" Target=\"./a//b/../c.xml\"/>"
         "<Relationship Id=\"rId5\" Target=\"../../../x.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"again\" Target=\"d.xml\"/>"
         "<Relationship Type=\"x\" Target=\"no-id.xml\"/></Relationships>"},
        {"ppt/slides/_rels/slide2.xml.rels", "\xff\xfe not text"},
    };
    const Relationships rels = read_rels(parts, "ppt/slides/slide1.xml");
    // The kind is the last piece of the Type address, and an empty string when there is no Type.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"rId1", {"slideLayout", "ppt/slideLayouts/slideLayout2.xml"}},
        {"rId2", {"image", "ppt/media/image1.png"}},
        {"rId3", {"hyperlink", "https://a.example/B"}},
        {"rId4", {"again", "ppt/slides/d.xml"}},
        {"rId5", {"", "x.xml"}},
    };
    // Seven entries lead to five relationships. With the sizes equal, the loop over the expected
    // ones covers the whole map.
    ASSERT_EQ(rels.size(), expected.size());
    for (const auto& [id, rel] : expected) {
        EXPECT_EQ(rels.at(id).kind, rel.first) << id;
        EXPECT_EQ(rels.at(id).target, rel.second) << id;
    }
    // A relationships part that cannot be parsed counts as one with no entries, so the slide can
    // still be read without its links and pictures.
    EXPECT_EQ(read_rels(parts, "ppt/slides/slide2.xml").size(), 0u);
    // An empty source name stands for the package itself, whose relationships lie at the root.
    EXPECT_EQ(rels_part_name(""), "_rels/.rels");

    std::string list;
    Relationships slides;
    for (int i = 0; i < 600; ++i) {
        list += fmt::format("<p:sldId id=\"{}\" r:id=\"s{}\"/>", 256 + i, i);
        // Number 1 is listed but has no relationship, so it has no path to give.
        if (i != 1) slides[fmt::format("s{}", i)] = {"slide", fmt::format("ppt/slides/slide{}.xml", i)};
    }
    const XmlDocument presentation = xml(list, "p:sldIdLst");
    const auto paths = slide_part_paths(root_element(*presentation), slides, 500);
    // The limit counts paths found and not entries read: slide 0 and slides 2 to 500 make 500. The
    // entry without a relationship is passed over and takes no place.
    ASSERT_EQ(paths.size(), 500u);
    EXPECT_EQ(paths[0], "ppt/slides/slide0.xml");
    EXPECT_EQ(paths[1], "ppt/slides/slide2.xml");

    // The extension is compared without regard to case, and templates count too. A name that is
    // nothing but ".pptx" is a hidden file without an extension and is refused.
    for (const char* yes : {"Deck.PPTX", "a/Template.potx"}) EXPECT_TRUE(is_powerpoint_path(yes)) << yes;
    for (const char* no : {"deck.ppt", "deck.pptm", ".pptx", "deck"}) EXPECT_FALSE(is_powerpoint_path(no)) << no;
}

// The layout element comes first in the plot area, so the reader has to look past an element that
// is not a chart.
std::string chart_part(const std::string& plot) {
    return fmt::format("<c:chartSpace {}><c:chart><c:plotArea><c:layout/>{}</c:plotArea></c:chart></c:chartSpace>",
                       namespaces, plot);
}

// Writes one series; cat and val can be renamed for scatter charts, which use xVal and yVal. Each
// point has index 0, so the rows that expect several labels also show that points are taken in the
// order they stand. name_points is a whole c:tx element, or empty for a series without a name.
std::string ser(const std::string& name_points, const std::vector<std::string>& categories,
                const std::vector<std::string>& values, const char* cat = "cat", const char* val = "val") {
    std::string out = "<c:ser>" + name_points + fmt::format("<c:{}><c:strRef><c:strCache>", cat);
    for (const auto& c : categories) out += fmt::format("<c:pt idx=\"0\"><c:v>{}</c:v></c:pt>", c);
    out += fmt::format("</c:strCache></c:strRef></c:{}><c:{}><c:numRef><c:numCache>", cat, val);
    for (const auto& v : values) out += fmt::format("<c:pt idx=\"0\"><c:v>{}</c:v></c:pt>", v);
    return out + fmt::format("</c:numCache></c:numRef></c:{}></c:ser>", val);
}

TEST(ImportCharts, chart_parts_give_their_records) {
    const std::string named =
        "<c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>S1</c:v></c:pt></c:strCache></c:strRef></c:tx>";
    struct Row {
        const char* name;
        std::string plot;
        const char* record;  // empty for none
    };
    // The direction "bar" gives hbar even when the chart is stacked. Labels come from the first of
    // the series with the most categories, here p, q, r and not x, y, z. With no categories they
    // are numbers from 1, as many as there are values. An empty or wordy value is 0, while inf and
    // nan end as null in the written JSON. A name given literally in c:tx is read as empty.
    const Row rows[] = {
        {"a clustered column chart",
         "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" +
             ser(named, {"a", "b", "c"}, {"1", "2", "3"}) + ser("", {"a", "b", "c"}, {"4", "5", "6"}) + "</c:barChart>",
         R"({"type":"bar","labels":["a","b","c"],"series":[{"name":"S1","values":[1.0,2.0,3.0]},{"name":"","values":[4.0,5.0,6.0]}]})"},
        {"horizontal wins over stacked",
         "<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/>" + ser("", {}, {"1"}) + "</c:barChart>",
         R"({"type":"hbar","labels":["1"],"series":[{"name":"","values":[1.0]}]})"},
        {"percent stacked columns",
         "<c:bar3DChart><c:grouping val=\"percentStacked\"/>" + ser("", {"x"}, {"1"}) + "</c:bar3DChart>",
         R"({"type":"stacked","labels":["x"],"series":[{"name":"","values":[1.0]}]})"},
        {"a scatter chart reads x and y",
         "<c:scatterChart>" + ser("", {"1.5", "2.5"}, {"3", "4"}, "xVal", "yVal") + "</c:scatterChart>",
         R"({"type":"line","labels":["1.5","2.5"],"series":[{"name":"","values":[3.0,4.0]}]})"},
        {"a doughnut", "<c:doughnutChart>" + ser("", {"a"}, {"1"}) + "</c:doughnutChart>",
         R"({"type":"donut","labels":["a"],"series":[{"name":"","values":[1.0]}]})"},
        {"a radar chart is none", "<c:radarChart>" + ser("", {"a"}, {"1"}) + "</c:radarChart>", ""},
        {"only the first chart of a combination",
         "<c:barChart>" + ser("", {"a"}, {"1"}) + "</c:barChart><c:lineChart>" + ser("", {"a"}, {"9"}) +
             "</c:lineChart>",
         R"({"type":"bar","labels":["a"],"series":[{"name":"","values":[1.0]}]})"},
        {"labels from the first longest series, unreadable values",
         "<c:lineChart>" + ser("", {"a", "b"}, {"12", "", "word"}) + ser("", {"p", "q", "r"}, {"+1", "inf", "nan"}) +
             ser("", {"x", "y", "z"}, {}) + "</c:lineChart>",
         R"({"type":"line","labels":["p","q","r"],"series":[{"name":"","values":[12.0,0.0,0.0]},{"name":"","values":[1.0,null,null]},{"name":"","values":[]}]})"},
        {"numbered labels and a literal name",
         "<c:areaChart>" + ser("<c:tx><c:v>literal</c:v></c:tx>", {}, {"1", "2", "3", "4"}) + "</c:areaChart>",
         R"({"type":"area","labels":["1","2","3","4"],"series":[{"name":"","values":[1.0,2.0,3.0,4.0]}]})"},
        {"no series is none", "<c:pieChart/>", ""},
    };
    for (const Row& row : rows) {
        const auto record = read_chart(chart_part(row.plot));
        // An empty record marks a plot that gives no chart, so the loop goes on before it would
        // follow an empty result.
        if (std::string_view(row.record).empty()) {
            EXPECT_FALSE(record) << row.name;
            continue;
        }
        ASSERT_TRUE(record) << row.name;
        // Compared as written text, because that is the form the page gets, with inf and nan
        // already turned into null.
        EXPECT_EQ(base::to_json_text(*record), base::to_json_text(base::Json::parse(row.record))) << row.name;
    }
    EXPECT_FALSE(read_chart("<not xml"));
    // Makes a document of the given depth, a single chain of elements with nothing in it.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        for (int i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    // The limit itself is still allowed and one level more is refused, which fixes the edge on
    // both sides.
    EXPECT_TRUE(parse_xml(nested(xml_depth_limit)));
    ASSERT_FALSE(parse_xml(nested(xml_depth_limit + 1)));
    // A depth that would exhaust the stack of a reader that calls itself for each level has to end
    // in an ordinary error.
    EXPECT_EQ(parse_xml(nested(100000)).error().message(), "the document nests deeper than 256 levels");

    // A name that is not a string is read as empty, and a value that is not a number as 0. The
    // value is not skipped, since that would move the later ones under the wrong labels.
    const auto [name, values] = record_series(base::Json::parse(R"({"name": 3, "values": [1, "x", 2.5, null]})"));
    EXPECT_EQ(name, "");
    EXPECT_EQ(values, (std::vector<double>{1, 0, 2.5, 0}));
    // A record that is not an object gives an empty series instead of an error.
    EXPECT_EQ(record_series(base::Json::parse("[1]")).second.size(), 0u);
}

// The stylesheet is made from the theme and the background. The surface lies 6% of the way from
// the background to the text colour: on white 255 × 0.94 = 239.7 gives f0, and on the dark ground
// 20 + 0.06 × 235 = 34.1 gives 22.
TEST(ImportStylesheet, the_office_theme_on_white_and_a_pale_accent) {
    ImportContext context = context_with_theme();
    const auto css = imported_stylesheet(std::nullopt, false, context, Rgba{255, 255, 255, 1}, "a*/b");
    ASSERT_TRUE(css);
    EXPECT_TRUE(css->starts_with("/* The deck's look (from ab). Colours"));
    EXPECT_NE(css->find("  --bg: #ffffff;\n  --fg: #000000;\n  --muted: #666666;\n  --accent: #4472c4;\n  --accent-fg: "
                        "#ffffff;\n  --surface: #f0f0f0;\n  --line: #d1d1d1;\n  --font-head: 'Calibri Light', Arial, "
                        "sans-serif;\n  --font-body: 'Calibri', Arial, sans-serif;\n"),
              std::string::npos)
        << *css;
    // A pale accent needs dark words, so --accent-fg changes from white to #111111. The dark
    // background in the next call turns the text colour to white in the same way.
    context.theme_colours["accent1"] = {255, 230, 150, 1};
    // Without theme typefaces both variables fall back to Arial.
    context.heading_typeface.clear();
    context.body_typeface.clear();
    const auto pale = imported_stylesheet(std::nullopt, false, context, Rgba{20, 30, 60, 1}, "x");
    EXPECT_NE(pale->find("  --fg: #ffffff;\n  --muted: #999999;\n"), std::string::npos) << *pale;
    EXPECT_NE(pale->find("  --accent-fg: #111111;\n  --surface: #222c48;\n"), std::string::npos) << *pale;
    EXPECT_NE(pale->find("  --font-head: 'Arial', Arial, sans-serif;\n  --font-body: 'Arial', Arial, sans-serif;\n"),
              std::string::npos);
    // The old stylesheet already has a rule for imported slides and its look is to stay, so there
    // is nothing to write and no text comes back.
    EXPECT_FALSE(imported_stylesheet(std::string(".slide.imported {}"), false, context, {}, "x"));
}

// Plain texts keep the empty paragraph, so positions still match the file, and they are not
// escaped. Texts for table cells drop it and are ready for HTML. A field counts as text, while a
// line break adds nothing.
TEST(ImportText, paragraphs_cells_and_tallies) {
    const XmlDocument body =
        xml("<a:p><a:r><a:t>one</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>a &lt; "
            "</a:t></a:r><a:br/><a:fld><a:t>&amp;</a:t></a:fld></a:p>",
            "p:txBody");
    EXPECT_EQ(paragraph_texts(root_element(*body)), (std::vector<std::string>{"one", "", "a < &"}));
    EXPECT_EQ(cell_paragraph_texts(root_element(*body)), (std::vector<std::string>{"one", "a &lt; &amp;"}));
    const XmlDocument grid = xml("<a:gridCol w=\"3048000\"/><a:gridCol/><a:gridCol w=\"1524000\"/>", "a:tblGrid");
    // A column without a width is left out and does not count as 0, so the list can be shorter
    // than the number of columns.
    EXPECT_EQ(grid_column_widths(root_element(*grid)), (std::vector<double>{3048000, 1524000}));
    // Escaping is not idempotent: an ampersand is escaped even when it already starts an entity,
    // so text may go through this once and no more. Quotes are left as they are, which is right
    // only between tags.
    EXPECT_EQ(escape_text("<&\"&amp;"), "&lt;&amp;\"&amp;amp;");
    // Double quotes are escaped here and single ones are not, so the result belongs in an
    // attribute written with double quotes.
    EXPECT_EQ(escape_attribute("<&\"'"), "&lt;&amp;&quot;'");
    // The order is that of the map's keys, so the report reads the same whatever order things were
    // met in.
    EXPECT_EQ(tally_labels({{"ink", 1}, {"animations", 3}}), (std::vector<std::string>{"animations (3)", "ink (1)"}));
}

}  // namespace
}  // namespace slides
