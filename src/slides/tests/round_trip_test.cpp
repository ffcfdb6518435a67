// The PowerPoint round trip through the engine the program ships: a file
// becomes a deck, the deck is drawn and measured in the engine, the
// measurement becomes a file again, and the office suite reads both.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "base/base64.h"
#include "page_deck.h"
#include "slides/import/import_pptx.h"
#include "slides/import/package.h"
#include "slides/import/xml.h"
#include "slides/live_deck.h"
#include "slides/pptx/pptx_writer.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

// The deck as the render page measures it for an export, or null.
base::Json measured_in_engine(const testing::PageDeck& deck) {
    QWebEngineView view;
    view.resize(1400, 860);
    view.show();
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    view.page()->load(QUrl(QString::fromStdString(deck.address("?render=k&app=1"))));
    auto turn_until = [](auto&& done, int seconds) {
        QDeadlineTimer bound(std::chrono::seconds{seconds});
        while (!done() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    };
    if (!turn_until([&] { return loaded; }, 30)) return {};
    view.page()->runJavaScript(QString::fromStdString(
        "(async () => { await " + testing::ready +
        "; const core = await import(location.origin + '/_artifact/slides/app/core.js');"
        " const { measureDeck } = await import(location.origin + '/_artifact/slides/app/measure.js');"
        " const r = await (await fetch('/_artifact/slides/deck')).json(); const files = {};"
        " for (const [p, f] of Object.entries(r.files)) files[p] = f.text;"
        " const look = new core.Look(); look.setBase(await core.fetchText('/_artifact/slides/app/slide.css'));"
        " look.set(files['deck.css']);"
        " return measureDeck({ look, deck: core.parseDeck(files['deck.json']), textOf: f => files[f] ?? null,"
        " title: '' }); })().then(m => { window.__measured = JSON.stringify(m); },"
        " e => { window.__measured = JSON.stringify({ error: String(e) }); }); 0"));
    // Answers may come after the last poll, while the page goes away.
    auto answer = std::make_shared<std::string>();
    turn_until(
        [&] {
            view.page()->runJavaScript("window.__measured || ''",
                                       [answer](const QVariant& v) { *answer = v.toString().toStdString(); });
            return !answer->empty();
        },
        30);
    auto measured = base::parse_json(*answer);
    return measured ? *measured : base::Json();
}

// The deck's files replaced by an empty deck.
void empty_deck(const testing::PageDeck& deck) {
    deck.served.site("deck.json", R"({"title":"Round trip","size":[1920,1080],"slides":[]})");
    for (const char* file : {"slides/one.html", "slides/two.html", "slides/three.html"})
        fs::remove(deck.served.folder / "site" / file);
}

fs::path written_pptx(const testing::PageDeck& deck, const base::Json& measured, const fs::path& folder) {
    auto file = write_pptx("Round trip", deck.served.folder / "site", measured, false);
    EXPECT_TRUE(file) << file.error().with_causes();
    const fs::path path = folder / "ours.pptx";
    std::ofstream(path, std::ios::binary) << (file ? file->second : std::string());
    return path;
}

// What the office suite makes of a file, converted into the format `to`
// in the folder, with a profile of its own there.
fs::path office_convert(const fs::path& file, const std::string& to, const fs::path& folder) {
    const std::string command = fmt::format(
        "HOME='{0}' soffice --headless -env:UserInstallation=file://{0}/profile --convert-to {1} --outdir '{0}' '{2}' "
        ">/dev/null 2>&1",
        folder.string(), to, file.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder / (file.stem().string() + "." + to);
}

// The lines the office suite draws for a PowerPoint file, without the
// bullets' marks, which each file draws in a face of its own.
std::vector<std::string> drawn_lines(const fs::path& pptx, const fs::path& folder) {
    const fs::path pdf = office_convert(pptx, "pdf", folder);
    const std::string command = fmt::format("pdftotext '{}' '{}/text.txt'", pdf.string(), folder.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> lines;
    std::istringstream text(testing::read_file(folder / "text.txt"));
    for (std::string line; std::getline(text, line);) {
        const std::size_t start = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        const std::size_t end = line.find_last_not_of(" \t\f");
        if (start != std::string::npos) lines.push_back(line.substr(start, end + 1 - start));
    }
    return lines;
}

// A paragraph as the file holds it: its words, its level, and its words
// apart by bold, italic and capitals (neighbouring runs of one style joined).
struct FileParagraph {
    std::string text;
    std::string level;
    std::vector<std::string> runs;
    bool operator==(const FileParagraph&) const = default;
};

void PrintTo(const FileParagraph& p, std::ostream* out) {
    *out << "level " << p.level << " \"" << p.text << "\"";
    for (const std::string& run : p.runs) *out << " [" << run << "]";
}

std::vector<FileParagraph> file_paragraphs(const fs::path& pptx) {
    std::vector<FileParagraph> paragraphs;
    const auto parts = read_package(pptx);
    EXPECT_TRUE(parts) << parts.error().with_causes();
    if (!parts) return paragraphs;
    const auto is = [](XmlNode props, std::string_view name, std::string_view value) {
        return attribute(props, name) == std::optional<std::string_view>(value);
    };
    for (int n = 1; parts->contains(fmt::format("ppt/slides/slide{}.xml", n)); ++n) {
        const auto document = parse_part_xml(parts->at(fmt::format("ppt/slides/slide{}.xml", n)));
        if (!document) continue;
        for_each_descendant(root_element(**document), [&](XmlNode node) {
            if (!is_element(node, ns::a, "p")) return true;
            FileParagraph paragraph;
            paragraph.level = std::string(attribute(child_element(node, ns::a, "pPr"), "lvl").value_or("0"));
            std::string last_style;
            for (XmlNode run = first_child_element(node); run; run = next_element(run)) {
                if (!is_element(run, ns::a, "r")) continue;
                const std::string words(first_child_text(child_element(run, ns::a, "t")).value_or(""));
                const XmlNode props = child_element(run, ns::a, "rPr");
                const std::string style =
                    fmt::format("{}{}{}", is(props, "b", "1") ? "b" : "", is(props, "i", "1") ? "i" : "",
                                is(props, "cap", "all") ? "C" : "");
                if (!paragraph.runs.empty() && style == last_style)
                    paragraph.runs.back() += words;
                else
                    paragraph.runs.push_back(style + ":" + words);
                paragraph.text += words;
                last_style = style;
            }
            if (!paragraph.text.empty()) paragraphs.push_back(std::move(paragraph));
            return true;
        });
    }
    return paragraphs;
}

// A file the office suite wrote from a slide of its own comes back from a
// deck drawn in the program's engine with the same lines, levels and runs.
TEST(DeckRoundTrip, an_office_file_comes_back_with_its_lines_levels_and_runs) {
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdftotext are not installed (libreoffice-impress-nogui, poppler-utils)";
    qm_test::TempDir work;
    fs::create_directories(work.path() / "theirs");
    fs::create_directories(work.path() / "ours");
    const fs::path original =
        office_convert(fs::path(QM_TEST_SOURCE_DIR) / "tests/round_trip.fodp", "pptx", work.path() / "theirs");
    testing::PageDeck deck;
    empty_deck(deck);
    {
        const auto live = LiveDeck::load("round-trip", deck.served.folder / "site");
        const auto report = import_pptx(original, *live, true);
        ASSERT_TRUE(report) << report.error().with_causes();
    }
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    const fs::path ours = written_pptx(deck, measured, work.path() / "ours");

    const std::vector<FileParagraph> theirs = file_paragraphs(original);
    // The suite's file holds the sentence as five runs, a word in capitals
    // and two levels.
    ASSERT_EQ(theirs.size(), 6u);
    EXPECT_EQ(theirs[0].runs, (std::vector<std::string>{":Regional ", "C:plan"}));
    EXPECT_EQ(theirs[1].runs,
              (std::vector<std::string>{":We leave at eight ", "b:sharp", ": and ", "i:return", ": by noon."}));
    EXPECT_EQ(theirs[3].level, "1");
    EXPECT_EQ(file_paragraphs(ours), theirs);
    EXPECT_EQ(drawn_lines(ours, work.path() / "ours"), drawn_lines(original, work.path() / "theirs"));
}

// A deck's table with the look's rules and capitals, and a rounded
// picture, go into the file and come back as they were typed and drawn.
TEST(DeckRoundTrip, a_table_its_rules_and_a_rounded_picture_come_back_from_the_file) {
    testing::PageDeck deck;
    empty_deck(deck);
    deck.served.site("deck.json",
                     R"({"title":"Round trip","size":[1920,1080],"slides":[{"file":"slides/table.html"}]})");
    const auto dot = base::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR42mP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    ASSERT_TRUE(dot);
    deck.served.site("media/dot.png", *dot);
    deck.served.site("slides/table.html",
                     "<section class=\"slide\"><h2>Regions</h2><table><tr><th>Region</th><th>Sales</th></tr>"
                     "<tr><td>North</td><td>12</td></tr></table><img src=\"media/dot.png\" alt=\"\" "
                     "style=\"position:absolute;left:1400px;top:600px;width:300px;height:200px;border-radius:24px\">"
                     "</section>\n");
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    qm_test::TempDir work;
    const fs::path file = written_pptx(deck, measured, work.path());

    testing::PageDeck back;
    empty_deck(back);
    const auto live = LiveDeck::load("back", back.served.folder / "site");
    const auto report = import_pptx(file, *live, true);
    ASSERT_TRUE(report) << report.error().with_causes();
    std::string html;
    for (const auto& entry : fs::directory_iterator(back.served.folder / "site/slides"))
        html += testing::read_file(entry.path());
    EXPECT_TRUE(std::regex_search(
        html, std::regex("<th style=\"[^\"]*border-bottom:3px solid #[0-9a-f]{6};[^\"]*text-transform:uppercase\">"
                         "Region</th>")))
        << html;
    EXPECT_TRUE(std::regex_search(html, std::regex("<td style=\"[^\"]*border-bottom:1px solid [^>]*>North</td>")))
        << html;
    EXPECT_EQ(html.find("REGION"), std::string::npos) << html;
    EXPECT_NE(html.find("object-fit:cover;border-radius:24px\">"), std::string::npos) << html;
}

}  // namespace
}  // namespace slides
