// The PowerPoint round trip through the engine the program ships: a file
// becomes a deck, the deck is drawn and measured in the engine, the
// measurement becomes a file again, and the office suite reads both.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "base/base64.h"
#include "page_deck.h"
#include "slides/import/import_pptx.h"
#include "slides/import/package.h"
#include "slides/import/xml.h"
#include "slides/live_deck.h"
#include "slides/pptx/pptx_writer.h"
#include "slides/pptx/zip_writer.h"
#include "test_support/temp_dir.h"
#include "webview/testing/engine_page.h"

namespace slides {
namespace {
namespace fs = std::filesystem;

// The deck as the render page measures it for an export, or null.
base::Json measured_in_engine(const testing::PageDeck& deck) {
    // The view needs a real size and has to be shown before loading, and it lives just as long as
    // this call: the measurement is taken out as text before the page goes away.
    QWebEngineView view;
    view.resize(1400, 860);
    view.show();
    // Set by the load's own answer. A load that fails leaves it false, so such a page is waited
    // for until the bound and then given up.
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    view.page()->load(QUrl(QString::fromStdString(deck.address("?render=k&app=1"))));
    // Runs the event loop in short turns until the condition holds or the time is up. The page's
    // signals and script answers arrive through this thread's loop, so a plain sleep would wait
    // for something that cannot come.
    auto turn_until = [](auto&& done, int seconds) {
        QDeadlineTimer bound(std::chrono::seconds{seconds});
        while (!done() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        // Asked once more after the loop, so that a condition met in the last turn before the
        // deadline still counts as met.
        return done();
    };
    // A page that is not loaded within 30 seconds gives a null value; callers see it when they
    // look for "slides" in the result.
    if (!turn_until([&] { return loaded; }, 30)) return {};
    // The script works in promises, which runJavaScript does not wait for, so it parks its result
    // as JSON text in window.__measured and ends with a plain 0. It fetches the deck's files, sets
    // the base styles and then the deck's own look, and measures the parsed deck. A failure is
    // parked too, as an object with "error", which the tests print when "slides" is missing.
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
    // Each turn sends the question again, and the answer comes in a later turn, so the test on the
    // last line looks at what an earlier question brought. Until the measurement is parked the
    // page answers with an empty string, which keeps the loop going.
    turn_until(
        [&] {
            view.page()->runJavaScript("window.__measured || ''",
                                       [answer](const QVariant& v) { *answer = v.toString().toStdString(); });
            return !answer->empty();
        },
        30);
    // A text that does not parse, such as the empty one left by a time-out, gives a null value
    // instead of a failure here.
    auto measured = base::parse_json(*answer);
    return measured ? *measured : base::Json();
}

// The deck's files replaced by an empty deck.
void empty_deck(const testing::PageDeck& deck) {
    // The size stays 1920 by 1080, on which the numbers in the tests below rest: a slide 12192000
    // units wide then has 6350 units to a pixel.
    deck.served.site("deck.json", R"({"title":"Round trip","size":[1920,1080],"slides":[]})");
    // Removing a file that is not there is no error for fs::remove. The slides have to go because
    // several tests read the whole slides folder and would find their words there.
    for (const char* file : {"slides/one.html", "slides/two.html", "slides/three.html"})
        fs::remove(deck.served.folder / "site" / file);
}

// Turns a measurement into ours.pptx in the folder, with the deck's site folder as the place its
// media come from. A failed write is recorded by the check and leaves an empty file, so the caller
// goes on to fail at reading it. The name is fixed: a second call with the same folder replaces
// the first file.
fs::path written_pptx(const testing::PageDeck& deck, const base::Json& measured, const fs::path& folder) {
    auto file = write_pptx("Round trip", deck.served.folder / "site", measured, false);
    EXPECT_TRUE(file) << file.error().with_causes();
    const fs::path path = folder / "ours.pptx";
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk when
    // the path is returned. Binary mode keeps the zip's bytes as they are.
    std::ofstream(path, std::ios::binary) << (file ? file->bytes : std::string());
    return path;
}

// What the office suite makes of a file, converted into the format `to`
// in the folder, with a profile of its own there.
fs::path office_convert(const fs::path& file, const std::string& to, const fs::path& folder) {
    // HOME and the profile both point into the folder, so a running suite or a user's own settings
    // do not mix with the conversion. The profile is given as a file URL, which needs an absolute
    // folder. The quotes keep paths with spaces together.
    const std::string command = fmt::format(
        "HOME='{0}' soffice --headless -env:UserInstallation=file://{0}/profile --convert-to {1} --outdir '{0}' '{2}' "
        ">/dev/null 2>&1",
        folder.string(), to, file.string());
    // A failed conversion is recorded and the path returned all the same; the caller then finds no
    // file there.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The suite names its output after the input's stem: ours.pptx converted to pdf becomes
    // ours.pdf. Two inputs with one stem therefore need folders of their own.
    return folder / (file.stem().string() + "." + to);
}

// The lines the office suite draws for a PowerPoint file, without the
// bullets' marks, which each file draws in a face of its own.
std::vector<std::string> drawn_lines(const fs::path& pptx, const fs::path& folder) {
    const fs::path pdf = office_convert(pptx, "pdf", folder);
    // The text goes to text.txt beside the PDF, so files that are to be compared need a folder
    // each.
    const std::string command = fmt::format("pdftotext '{}' '{}/text.txt'", pdf.string(), folder.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> lines;
    std::istringstream text(testing::read_file(folder / "text.txt"));
    for (std::string line; std::getline(text, line);) {
        // The line starts at its first ASCII letter or digit, which cuts away indentation and a
        // bullet of whatever face: a bullet, a space and "Pack" become "Pack". A line with neither
        // is dropped, among them empty ones and a lone page break.
        const std::size_t start = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        // Trailing blanks and the form feed that pdftotext puts at a page's end are not part of
        // the line.
        const std::size_t end = line.find_last_not_of(" \t\f");
        // A letter or digit was found, so the end lies at or after the start and the length is at
        // least one: start 2 and end 5 give four characters.
        if (start != std::string::npos) lines.push_back(line.substr(start, end + 1 - start));
    }
    return lines;
}

// A paragraph as the file holds it: its words, its level, and its words
// apart by bold, italic and capitals (neighbouring runs of one style joined).
struct FileParagraph {
    // The words of the paragraph's runs joined without anything between them.
    std::string text;
    // Kept as the text of the file's attribute, with "0" where the file names no level, so a level
    // left out equals a first level written out.
    std::string level;
    // Each entry is the style's letters, a colon and the words: "b:sharp" is bold, ":We leave" is
    // plain.
    std::vector<std::string> runs;
    // Lets whole lists of paragraphs be compared in one check, with words, levels and runs all
    // counting.
    bool operator==(const FileParagraph&) const = default;
};

// GoogleTest finds this by the argument's namespace and uses it when a comparison fails; without
// it the paragraphs would be printed as raw bytes.
void PrintTo(const FileParagraph& p, std::ostream* out) {
    *out << "level " << p.level << " \"" << p.text << "\"";
    for (const std::string& run : p.runs) *out << " [" << run << "]";
}

// Walks the slides by number, and in each the text paragraphs in document order, and reduces a
// paragraph to what has to survive the round trip. The same reduction is used on the suite's file
// and on ours, so differences in how the two write their XML do not count.
std::vector<FileParagraph> file_paragraphs(const fs::path& pptx) {
    std::vector<FileParagraph> paragraphs;
    const auto parts = read_package(pptx);
    EXPECT_TRUE(parts) << parts.error().with_causes();
    if (!parts) return paragraphs;
    // An attribute that is missing gives no value and so equals nothing. The flag has to be
    // written exactly as asked: "1" counts as bold, "true" would not.
    const auto is = [](XmlNode props, std::string_view name, std::string_view value) {
        return attribute(props, name) == std::optional<std::string_view>(value);
    };
    // Stops at the first number that is missing, so the slides have to be numbered from 1 without
    // a gap.
    for (int n = 1; parts->contains(fmt::format("ppt/slides/slide{}.xml", n)); ++n) {
        const auto document = parse_part_xml(parts->at(fmt::format("ppt/slides/slide{}.xml", n)));
        // A slide whose XML does not parse adds no paragraphs; the comparison of the lists then
        // shows the loss.
        if (!document) continue;
        for_each_descendant(root_element(**document), [&](XmlNode node) {
            // Returning true lets the walk go on; it is done for other elements too, since
            // paragraphs lie deep inside shapes, groups and tables.
            if (!is_element(node, ns::a, "p")) return true;
            FileParagraph paragraph;
            // Both a missing property element and a missing attribute on it end in "0".
            paragraph.level = std::string(attribute(child_element(node, ns::a, "pPr"), "lvl").value_or("0"));
            std::string last_style;
            // Looks at the paragraph's direct children, in order. Whatever is not a run, such as a
            // line break or the paragraph's properties, adds nothing to the words.
            for (XmlNode run = first_child_element(node); run; run = next_element(run)) {
                if (!is_element(run, ns::a, "r")) continue;
                const std::string words(first_child_text(child_element(run, ns::a, "t")).value_or(""));
                const XmlNode props = child_element(run, ns::a, "rPr");
                // The letters stand in a fixed order, so bold and italic give "bi" whichever
                // attribute comes first in the file.
                const std::string style =
                    fmt::format("{}{}{}", is(props, "b", "1") ? "b" : "", is(props, "i", "1") ? "i" : "",
                                is(props, "cap", "all") ? "C" : "");
                // Writers split a sentence into runs as they like, so neighbours of one style are
                // joined: plain "We " and plain "leave" give ":We leave". The test for an empty
                // list is needed because the last style starts as the empty text, which is also
                // the style of a plain run.
                if (!paragraph.runs.empty() && style == last_style)
                    paragraph.runs.back() += words;
                else
                    paragraph.runs.push_back(style + ":" + words);
                // The words are gathered here as well, outside the joining, so the paragraph's
                // text does not depend on its styles.
                paragraph.text += words;
                last_style = style;
            }
            // Paragraphs without words are left out: the two writers may differ in how many empty
            // ones they keep.
            if (!paragraph.text.empty()) paragraphs.push_back(std::move(paragraph));
            return true;
        });
    }
    return paragraphs;
}

// A slide as an office suite keeps it: a vertical line, a rising arrow, a
// box turned 30°, a picture with rounded corners kept as a shape filled with
// it, words with two spaces between them, a box that does not wrap, a red
// box in a group turned 30° (its children scaled by a half), and the same
// picture filling a triangle and a diamond.
fs::path turned_shapes_file(const fs::path& folder) {
    // Every part that uses the three prefixes has to declare them on its own root element, so the
    // declarations are one text put into each.
    constexpr std::string_view namespaces =
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    const auto names = [](int id) { return fmt::format(R"(<p:cNvPr id="{0}" name="Shape {0}"/>)", id); };
    // The attributes are set straight after the element's name, so a caller gives them with a
    // leading space. Places and sizes are in the file's units, 6350 to a pixel of the deck: an x
    // of 1270000 is 200 px.
    const auto place = [](std::string_view attributes, int x, int y, int cx, int cy) {
        return fmt::format(R"(<a:xfrm{}><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)", attributes, x, y, cx,
                           cy);
    };
    // The body's properties are handed in as a whole element, since they carry the anchor or the
    // wrapping. The size is in hundredths of a point, so 2400 is 24 points.
    const auto words = [](std::string_view body, std::string_view text) {
        return fmt::format(
            R"(<p:txBody>{}<a:lstStyle/><a:p><a:r><a:rPr sz="2400"/><a:t>{}</a:t></a:r></a:p></p:txBody>)", body, text);
    };
    // Left open on purpose of use: the callers close the element, one of them after adding an
    // arrow's head. The width of 25400 units is 4 px.
    const std::string line = R"(<a:ln w="25400"><a:solidFill><a:srgbClr val="202020"/></a:solidFill>)";
    std::string tree;
    // An upright line is a box without width: x 200 px, from y 100 px down over 300 px.
    tree += "<p:cxnSp><p:nvCxnSpPr>" + names(2) + "<p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>" +
            place("", 1270000, 635000, 0, 1905000) + R"(<a:prstGeom prst="line"><a:avLst/></a:prstGeom>)" + line +
            "</a:ln></p:spPr></p:cxnSp>";
    // The box is 300 by 200 px at 400, 100. Unflipped, the connector would run from the upper left
    // corner to the lower right; flipped top to bottom it rises from the lower left to the upper
    // right, where the head at its tail end stands.
    tree += "<p:cxnSp><p:nvCxnSpPr>" + names(3) + "<p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>" +
            place(R"( flipV="1")", 2540000, 635000, 1905000, 1270000) +
            R"(<a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom>)" + line +
            R"(<a:tailEnd type="triangle"/></a:ln></p:spPr></p:cxnSp>)";
    // Turns are in sixtieths of a thousandth of a degree's thousand, that is 60000 to a degree, so
    // 1800000 is 30 degrees. The place is that of the unturned box, 300 by 150 px at 800, 100.
    tree += "<p:sp><p:nvSpPr>" + names(4) + "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
            place(R"( rot="1800000")", 5080000, 635000, 1905000, 952500) +
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="4F7CFF"/></a:solidFill>)"
            "</p:spPr>" +
            words(R"(<a:bodyPr anchor="ctr"/>)", "Turned") + "</p:sp>";
    // The empty list of adjustments leaves the corners at the preset's default, about a sixth of
    // the shorter side: 33 px of 200.
    tree += "<p:sp><p:nvSpPr>" + names(5) + "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
            place("", 8255000, 635000, 1905000, 1270000) +
            R"(<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed="rId2"/>)"
            "<a:stretch><a:fillRect/></a:stretch></a:blipFill></p:spPr></p:sp>";
    // Two spaces in a row are the point of this one: a page would show them as one unless the
    // importer keeps them.
    tree += "<p:sp><p:nvSpPr>" + names(6) + R"(<p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>)" +
            place("", 1270000, 3810000, 3810000, 635000) +
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)" + words("<a:bodyPr/>", "Two  spaces") +
            "</p:sp>";
    // The box is 200 px wide, too narrow for its sentence, so any wrapping that slips in would
    // break the line.
    tree += "<p:sp><p:nvSpPr>" + names(7) + R"(<p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>)" +
            place("", 1270000, 5080000, 1270000, 635000) +
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)" +
            words(R"(<a:bodyPr wrap="none"><a:spAutoFit/></a:bodyPr>)", "One line that does not wrap") + "</p:sp>";
    // The group's inner space of 5080000 by 3810000 is shown in 2540000 by 1905000, which halves
    // its children. The child sits at the inner space's origin, so it comes to the group's upper
    // left corner, 200 by 100 px instead of 400 by 200.
    tree += R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="8" name="Group 8"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
            R"(<p:grpSpPr><a:xfrm rot="1800000"><a:off x="5715000" y="3175000"/><a:ext cx="2540000" cy="1905000"/>)"
            R"(<a:chOff x="1000000" y="1000000"/><a:chExt cx="5080000" cy="3810000"/></a:xfrm></p:grpSpPr>)"
            "<p:sp><p:nvSpPr>" +
            names(9) + "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" + place("", 1000000, 1000000, 2540000, 1270000) +
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
            "</p:spPr></p:sp></p:grpSp>";
    // Both shapes are 200 px square at x 1600, one at y 500 and one at 750, and both point at the
    // relation the rounded picture uses, so the package holds one image for three shapes.
    for (const auto& [id, preset, y] : {std::tuple{10, "triangle", 3175000}, {11, "diamond", 4762500}})
        tree += "<p:sp><p:nvSpPr>" + names(id) + "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
                place("", 10160000, y, 1270000, 1270000) +
                fmt::format(R"(<a:prstGeom prst="{}"><a:avLst/></a:prstGeom>)", preset) +
                R"(<a:blipFill><a:blip r:embed="rId2"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>)"
                "</p:spPr></p:sp>";
    const auto dot = base::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR42mP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    // The relations' opening is shared; each part adds its own entries and the closing tag.
    const std::string rels_start =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    ZipWriter zip;
    // There is no list of content types here: this package is read by the program's own importer,
    // while the ones handed to the office suite below carry that list.
    const std::pair<std::string, std::string> parts[] = {
        {"ppt/presentation.xml",
         fmt::format(R"(<p:presentation {}><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>)"
                     R"(<p:sldSz cx="12192000" cy="6858000"/></p:presentation>)",
                     namespaces)},
        {"ppt/_rels/presentation.xml.rels", rels_start + R"(<Relationship Id="rId1" Type=")" + kind +
                                                R"(slide" Target="slides/slide1.xml"/></Relationships>)"},
        {"ppt/slides/slide1.xml",
         fmt::format(R"(<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>)"
                     R"(</p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                     namespaces, tree)},
        {"ppt/slides/_rels/slide1.xml.rels", rels_start + R"(<Relationship Id="rId2" Type=")" + kind +
                                                 R"(image" Target="../media/image1.png"/></Relationships>)"},
        {"ppt/media/image1.png", dot ? *dot : std::string()},
    };
    // The parts go in as the array lists them, and a part that is refused is recorded at once.
    for (const auto& [name, bytes] : parts) EXPECT_TRUE(zip.add(name, bytes));
    // Finishing uses the writer up, which is why it is moved from; nothing may be added after
    // this.
    auto bytes = std::move(zip).finish();
    EXPECT_TRUE(bytes);
    const fs::path path = folder / "turned.pptx";
    // If the zip could not be made the file is empty, and the import that follows reports that it
    // cannot read it.
    std::ofstream(path, std::ios::binary) << (bytes ? *bytes : std::string());
    return path;
}

// A slide with a picture flipped across, a picture whose left quarter its
// source rectangle cuts away, words in a group flipped upside down and a
// solid triangle; the picture's left half red, its right half blue.
fs::path flipped_and_cropped_file(const fs::path& folder) {
    // The same three declarations as in the other builders, put into the presentation and the
    // slide.
    constexpr std::string_view namespaces =
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    // Both pictures share the top, 200 px, and the height, 200 px; what differs is passed in. The
    // cut stands between the image and its stretching, where the format wants it, and may be
    // empty.
    const auto picture = [](int id, std::string_view flip, std::string_view cut, int x, int cx) {
        return fmt::format(
            R"(<p:pic><p:nvPicPr><p:cNvPr id="{0}" name="Picture {0}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
            R"(<p:blipFill><a:blip r:embed="rId2"/>{1}<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>)"
            R"(<a:xfrm{2}><a:off x="{3}" y="1270000"/><a:ext cx="{4}" cy="1270000"/></a:xfrm>)"
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>)",
            id, cut, flip, x, cx);
    };
    // The first picture is 400 px wide at x 200, mirrored. The second shows the image from a
    // quarter on, as 25000 of 100000, in 300 px at x 800; uncut, it would be 400 px wide and start
    // at x 700.
    std::string tree = picture(2, R"( flipH="1")", "", 1270000, 2540000) +
                       picture(3, "", R"(<a:srcRect l="25000"/>)", 5080000, 1905000);
    // Inner and outer space are equal, so this group flips without scaling. Its words stand in the
    // upper half, y 600 to 700 px, and the flip takes them to the lower half, 700 to 800.
    tree += R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="4" name="Group 4"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
            R"(<p:grpSpPr><a:xfrm flipV="1"><a:off x="1270000" y="3810000"/><a:ext cx="3810000" cy="1270000"/>)"
            R"(<a:chOff x="1270000" y="3810000"/><a:chExt cx="3810000" cy="1270000"/></a:xfrm></p:grpSpPr>)"
            R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="Words"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="1270000" y="3810000"/><a:ext cx="3810000" cy="635000"/></a:xfrm>)"
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>)"
            R"(<a:p><a:r><a:rPr sz="2400"/><a:t>Upside down</a:t></a:r></a:p></p:txBody></p:sp></p:grpSp>)";
    // 200 px square at 1200, 600, outside the group and so untouched by its flip.
    tree += R"(<p:sp><p:nvSpPr><p:cNvPr id="6" name="Triangle"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="7620000" y="3810000"/><a:ext cx="1270000" cy="1270000"/></a:xfrm>)"
            R"(<a:prstGeom prst="triangle"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF0000"/>)"
            R"(</a:solidFill></p:spPr></p:sp>)";
    // Two colours tell a mirrored picture from a plain one. The image starts blue all over and its
    // two left columns of four are then painted red.
    QImage halves(4, 2, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) halves.setPixelColor(x, y, Qt::red);
    const std::string png = testing::png_bytes(halves);
    const std::string rels_start =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string content = "application/vnd.openxmlformats-officedocument.presentationml.";
    ZipWriter zip;
    // Here the content types and the package's root relation are present, because the office suite
    // opens this file itself as well as the importer.
    const std::pair<std::string, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
         R"(<Override PartName="/ppt/presentation.xml" ContentType=")" +
             content + R"(presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" ContentType=")" +
             content + R"(slide+xml"/></Types>)"},
        {"_rels/.rels", rels_start + R"(<Relationship Id="rId1" Type=")" + kind +
                            R"(officeDocument" Target="ppt/presentation.xml"/></Relationships>)"},
        {"ppt/presentation.xml",
         fmt::format(R"(<p:presentation {}><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>)"
                     R"(<p:sldSz cx="12192000" cy="6858000"/></p:presentation>)",
                     namespaces)},
        {"ppt/_rels/presentation.xml.rels", rels_start + R"(<Relationship Id="rId1" Type=")" + kind +
                                                R"(slide" Target="slides/slide1.xml"/></Relationships>)"},
        {"ppt/slides/slide1.xml",
         fmt::format(R"(<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>)"
                     R"(</p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                     namespaces, tree)},
        {"ppt/slides/_rels/slide1.xml.rels", rels_start + R"(<Relationship Id="rId2" Type=")" + kind +
                                                 R"(image" Target="../media/image1.png"/></Relationships>)"},
        {"ppt/media/image1.png", png},
    };
    // A refused part is recorded, and the rest are still added.
    for (const auto& [name, bytes] : parts) EXPECT_TRUE(zip.add(name, bytes));
    auto bytes = std::move(zip).finish();
    EXPECT_TRUE(bytes);
    const fs::path path = folder / "flipped.pptx";
    std::ofstream(path, std::ios::binary) << (bytes ? *bytes : std::string());
    return path;
}

// A slide with two shapes as an office suite inserts them, their fill,
// line and words' colour named only by their style in the theme: one in the
// theme's first fill, one in its gradient, through a master and its theme.
fs::path styled_shapes_file(const fs::path& folder) {
    // Five parts of this package use these declarations, from the presentation down to the theme's
    // master.
    constexpr std::string_view namespaces =
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    std::string tree;
    // Two boxes of 600 by 400 px, at x 200 and x 1000. The fill's number counts from 1 into the
    // theme's list of fills, so 1 is the solid one and 2 the gradient; the line's number 2 picks
    // the second line, 38100 units or 6 px wide. The shapes name no colour of their own, so an
    // importer that ignores the style would leave them bare.
    for (const auto& [id, x, fill, words] : {std::tuple{2, 1270000, 1, "First fill"}, {3, 6350000, 2, "Gradient"}})
        tree += fmt::format(
            R"(<p:sp><p:nvSpPr><p:cNvPr id="{0}" name="Shape {0}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="{1}" y="1270000"/><a:ext cx="3810000" cy="2540000"/></a:xfrm>)"
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:style><a:lnRef idx="2"><a:schemeClr )"
            R"(val="accent1"><a:shade val="50000"/></a:schemeClr></a:lnRef><a:fillRef idx="{2}"><a:schemeClr )"
            R"(val="accent1"/></a:fillRef><a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>)"
            R"(<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style><p:txBody><a:bodyPr )"
            R"(anchor="ctr"/><a:lstStyle/><a:p><a:pPr algn="ctr"/><a:r><a:rPr lang="en-US" sz="1800"/><a:t>{3}</a:t>)"
            R"(</a:r></a:p></p:txBody></p:sp>)",
            id, x, fill, words);
    // The theme's "phClr" stands for the colour that the shape's own reference brings, here
    // accent1. Both stops of the gradient have the same shade, so the second box is one flat
    // colour, and a single point of the drawn picture is enough to check it.
    const std::string theme = fmt::format(
        R"(<a:theme {} name="Office"><a:themeElements><a:clrScheme name="Office"><a:dk1><a:srgbClr val="000000"/>)"
        R"(</a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2>)"
        R"(<a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="2060C0"/></a:accent1><a:accent2><a:srgbClr )"
        R"(val="ED7D31"/></a:accent2><a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr )"
        R"(val="FFC000"/></a:accent4><a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr )"
        R"(val="70AD47"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr )"
        R"(val="954F72"/></a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin )"
        R"(typeface="DejaVu Sans"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin )"
        R"(typeface="DejaVu Sans"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>)"
        R"(<a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
        R"(<a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:shade val="50000"/>)"
        R"(</a:schemeClr></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="50000"/></a:schemeClr>)"
        R"(</a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill><a:solidFill><a:schemeClr val="phClr"/>)"
        R"(</a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/>)"
        R"(</a:solidFill></a:ln><a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>)"
        R"(<a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>)"
        R"(<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>)"
        R"(</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>)"
        R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
        R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>)"
        R"(</a:theme>)",
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")");
    // Layout and master need a shape tree of their own even when they draw nothing; both use this
    // one.
    const std::string empty_tree =
        R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
        R"(<p:grpSpPr/></p:spTree></p:cSld>)";
    const std::string rels_start =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string content = "application/vnd.openxmlformats-officedocument.";
    // Puts one relation together; the kind is the last word of its type's address, such as "slide"
    // or "theme".
    const auto rel = [&](std::string_view id, std::string_view type, std::string_view target) {
        return fmt::format(R"(<Relationship Id="{}" Type="{}{}" Target="{}"/>)", id, kind, type, target);
    };
    ZipWriter zip;
    // The colours are found by going from the slide to its layout, from there to the master and
    // from there to the theme. Each step is a relation file below, so a lost one would cut the
    // shapes off from their colours.
    const std::pair<std::string, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/ppt/presentation.xml" ContentType=")" +
             content +
             R"(presentationml.presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" )"
             R"(ContentType=")" +
             content +
             R"(presentationml.slide+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" )"
             R"(ContentType=")" +
             content +
             R"(presentationml.slideLayout+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" )"
             R"(ContentType=")" +
             content + R"(presentationml.slideMaster+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType=")" +
             content + R"(theme+xml"/></Types>)"},
        {"_rels/.rels", rels_start + rel("rId1", "officeDocument", "ppt/presentation.xml") + "</Relationships>"},
        {"ppt/presentation.xml",
         fmt::format(R"(<p:presentation {}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId2"/>)"
                     R"(</p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>)"
                     R"(<p:sldSz cx="12192000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)",
                     namespaces)},
        {"ppt/_rels/presentation.xml.rels", rels_start + rel("rId1", "slide", "slides/slide1.xml") +
                                                rel("rId2", "slideMaster", "slideMasters/slideMaster1.xml") +
                                                rel("rId3", "theme", "theme/theme1.xml") + "</Relationships>"},
        {"ppt/slides/slide1.xml",
         fmt::format(R"(<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>)"
                     R"(</p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                     namespaces, tree)},
        {"ppt/slides/_rels/slide1.xml.rels",
         rels_start + rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") + "</Relationships>"},
        {"ppt/slideLayouts/slideLayout1.xml",
         fmt::format(R"(<p:sldLayout {} type="blank">{}</p:sldLayout>)", namespaces, empty_tree)},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         rels_start + rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml") + "</Relationships>"},
        {"ppt/slideMasters/slideMaster1.xml",
         fmt::format(R"(<p:sldMaster {}>{}<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" )"
                     R"(accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" )"
                     R"(hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" )"
                     R"(r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)",
                     namespaces, empty_tree)},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         rels_start + rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
             rel("rId2", "theme", "../theme/theme1.xml") + "</Relationships>"},
        {"ppt/theme/theme1.xml", theme},
    };
    // Checked part by part, so a failure points at the loop and not at a broken package later on.
    for (const auto& [name, bytes] : parts) EXPECT_TRUE(zip.add(name, bytes));
    auto bytes = std::move(zip).finish();
    EXPECT_TRUE(bytes);
    const fs::path path = folder / "styled.pptx";
    std::ofstream(path, std::ios::binary) << (bytes ? *bytes : std::string());
    return path;
}

// The slide's shapes of one kind in a PowerPoint file, as XML text.
std::vector<std::string> file_shapes(const fs::path& pptx, std::string_view kind) {
    // Gives an empty list when the package, the first slide or its XML cannot be read; the tests
    // assert the size before they take an element.
    std::vector<std::string> shapes;
    const auto parts = read_package(pptx);
    if (!parts || !parts->contains("ppt/slides/slide1.xml")) return shapes;
    const auto document = parse_part_xml(parts->at("ppt/slides/slide1.xml"));
    if (!document) return shapes;
    // The walk goes down into groups and follows the document, so the order of the result is the
    // order in which the shapes are painted, back to front.
    for_each_descendant(root_element(**document), [&](XmlNode node) {
        // The kind is the element's name within the presentation's namespace: "sp" for shapes and
        // words, "pic" for pictures, "cxnSp" for lines.
        if (!is_element(node, ns::p, kind)) return true;
        std::ostringstream text;
        // Raw printing adds no line breaks or indentation, so the tests can look for several
        // neighbouring elements in one piece of text.
        node.print(text, "", pugi::format_raw);
        shapes.push_back(text.str());
        return true;
    });
    return shapes;
}

// The turns, the picture in its corners, the two spaces and the box that
// does not wrap are drawn so in the engine and written so into the file.
TEST(DeckRoundTrip, turned_shapes_a_picture_fill_spaces_and_an_unwrapped_box_come_back) {
    qm_test::TempDir work;
    testing::PageDeck deck;
    // The slides served at first go away, so the imported one is the deck's sole content and the
    // counts below are exact.
    empty_deck(deck);
    {
        // The live deck is needed for the import alone. It goes at the end of the block, and what
        // follows works from the files in the site folder.
        const auto live = LiveDeck::load("turned", deck.served.folder / "site");
        const auto report = import_pptx(turned_shapes_file(work.path()), *live, true);
        ASSERT_TRUE(report) << report.error().with_causes();
        // Rounded box, triangle and diamond share one image, which must be stored once and counted
        // as shown three times.
        EXPECT_NE(report->find(", 1 picture in media/ (shown 3 times),"), std::string::npos) << *report;
        EXPECT_EQ(report->find("Left out"), std::string::npos) << *report;
    }
    std::string html;
    // The folder gives its files in no fixed order, so the checks look for pieces that lie within
    // one file.
    for (const auto& entry : fs::directory_iterator(deck.served.folder / "site/slides"))
        html += testing::read_file(entry.path());
    // A line becomes a bar turned about its left end: the upright one starts at 200, 100 with a
    // thickness of 4, so its top is 98, its width the length of 300. The connector starts at the
    // lower left, 400, 300, hence top 298; its length is the root of 300² + 200², about 361, and
    // its angle that of 200 over 300, 33.7 degrees, negative because it rises. The radius of 33 is
    // a sixth of 200.
    for (const std::string& expected : {
             std::string(R"(data-shape="line" style="position:absolute;left:200px;top:98px;width:300px;height:4px;)"
                         R"x(background:#202020;transform:rotate(90.0deg)")x"),
             std::string(R"(data-shape="connector" style="position:absolute;left:400px;top:298px;width:361px;)"
                         R"x(height:4px;background:#202020;transform:rotate(-33.7deg)")x"),
             std::string(R"(style="position:absolute;left:800px;top:100px;width:300px;height:150px;)"
                         R"x(transform:rotate(30.0deg);background:#4f7cff)x"),
             std::string(R"(style="position:absolute;left:1300px;top:100px;width:300px;height:200px;)"
                         R"(object-fit:fill;border-radius:33px">)"),
             std::string(R"(white-space:pre-wrap">Two  spaces</p>)"),
             std::string(R"(width:200px;height:100px;white-space:nowrap;)"),
             std::string(R"(style="position:absolute;left:900px;top:500px;width:400px;height:300px;)"
                         R"x(transform:rotate(30.0deg)">)x"
                         "\n"
                         R"(  <div data-id="e8" style="position:absolute;left:0px;top:0px;width:200px;height:100px;)"
                         R"(background:#ff0000;)"),
             std::string(R"x(object-fit:fill;border-radius:0;clip-path:polygon(50% 0,100% 100%,0 100%)">)x"),
             std::string(R"x(object-fit:fill;border-radius:0;clip-path:polygon(50% 0,100% 50%,50% 100%,0 50%)">)x"),
         })
        EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;

    // From here the way back is tested: the engine draws the imported slide and the measurement is
    // written out again.
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    const fs::path ours = written_pptx(deck, measured, work.path());
    const std::vector<std::string> lines = file_shapes(ours, "cxnSp");
    // Asserted, since both elements are taken by index below. The upright line was first in the
    // imported file and has to be first here too.
    ASSERT_EQ(lines.size(), 2u) << measured.dump();
    // Upright from the top down; then rising to the right, with its arrow.
    EXPECT_NE(lines[0].find(R"(<a:xfrm><a:off x="1270000" y="635000"/><a:ext cx="0" cy="1905000"/>)"),
              std::string::npos)
        << lines[0];
    // The numbers are captured and compared loosely: the page holds the length as 361 px and the
    // angle as 33.7 degrees, so the exact units cannot come back.
    const std::regex rising(R"re(<a:xfrm flipV="1"><a:off x="(\d+)" y="(\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>)re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(lines[1], found, rising)) << lines[1];
    // Allows less than two pixels of the slide, 12700 units, either way.
    const auto near = [](const std::string& value, double emu) { return std::abs(std::stod(value) - emu) < 2 * 6350; };
    EXPECT_TRUE(near(found[1], 2540000) && near(found[2], 635000) && near(found[3], 1905000) && near(found[4], 1270000))
        << lines[1];
    // The head must still be at the same end; with the flip kept, that is the upper right one.
    EXPECT_NE(lines[1].find(R"(<a:tailEnd type="triangle"/>)"), std::string::npos) << lines[1];
    std::string shapes;
    // Counts the shapes with the turn of 30 degrees over the whole slide; the loop also gathers
    // their text for the messages.
    std::size_t turned = 0;
    for (const std::string& shape : file_shapes(ours, "sp")) {
        shapes += shape + "\n";
        if (shape.find(R"(<a:xfrm rot="1800000">)") != std::string::npos) ++turned;
        // The group's red box turned with it about the group's middle: its
        // own middle 36.6 px left of the group's and 136.6 px above it.
        if (shape.find(R"(<a:srgbClr val="FF0000"/>)") != std::string::npos) {
            // The box carries the turn itself, as the written file has it outside any group; its
            // place is that of the unturned box.
            const std::regex box(
                R"re(<a:xfrm rot="1800000"><a:off x="(\d+)" y="(\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>)re");
            std::smatch place;
            ASSERT_TRUE(std::regex_search(shape, place, box)) << shape;
            // The group's middle is 1100, 650. Unturned, the red box's middle is 1000, 550, which
            // is 100 left and 100 up; turned by 30 degrees that becomes -86.6 + 50 = -36.6 and -50
            // - 86.6 = -136.6. The middle is then 1063.4, 513.4, and half of 200 by 100 taken off
            // gives 963.4, 463.4.
            EXPECT_TRUE(near(place[1], 963.4 * 6350) && near(place[2], 463.4 * 6350) && near(place[3], 1270000) &&
                        near(place[4], 635000))
                << shape;
        }
        if (shape.find("One line that does not wrap") != std::string::npos) {
            EXPECT_NE(shape.find(R"(<a:bodyPr wrap="none")"), std::string::npos) << shape;
        }
    }
    // The box and its words are both turned, and the group's box.
    EXPECT_EQ(turned, 3u) << shapes;
    EXPECT_NE(shapes.find(R"(<a:t>Two  spaces</a:t>)"), std::string::npos) << shapes;
    const std::vector<std::string> pictures = file_shapes(ours, "pic");
    // Three shapes filled with a picture come out as three pictures with an outline.
    ASSERT_EQ(pictures.size(), 3u);
    // The names stand in the slide's order. The counter steps on inside the check, so the message
    // has to look one back.
    for (std::size_t i = 0; const char* preset : {"roundRect", "triangle", "diamond"})
        EXPECT_NE(pictures[i++].find(fmt::format(R"(prst="{}")", preset)), std::string::npos) << pictures[i - 1];

    // The office suite reads the file with the lines running as drawn and
    // the box and its words turned.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
    // The flat format is one XML text, so the suite's understanding of the file can be searched
    // without unpacking anything.
    const std::string drawing = testing::read_file(office_convert(ours, "fodp", work.path() / "office"));
    std::vector<std::array<double, 4>> ends;
    // The suite may write such a shape as a connector or as a plain line; both carry their two
    // ends in centimetres.
    const std::regex line_ends(R"re(<draw:(?:connector|line) [^>]*svg:x1="([-\d.]+)cm" svg:y1="([-\d.]+)cm" )re"
                               R"re(svg:x2="([-\d.]+)cm" svg:y2="([-\d.]+)cm")re");
    // Each row holds x and y of the first end, then x and y of the second, in the order in which
    // the shapes stand in the drawing.
    for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), line_ends); it != std::sregex_iterator(); ++it)
        ends.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    ASSERT_EQ(ends.size(), 2u) << drawing;
    // The upright line: the same x at both ends, and y growing, since it runs from the top down.
    EXPECT_NEAR(ends[0][0], ends[0][2], 0.01);
    EXPECT_GT(ends[0][3] - ends[0][1], 1);
    // The arrow runs to the right while y falls, so a lost flip would show here as a wrong sign.
    EXPECT_GT(ends[1][2] - ends[1][0], 1);
    EXPECT_LT(ends[1][3] - ends[1][1], -1);
    // The drawing gives turns in radians and counts them the other way round: 30 degrees to the
    // right is -0.52359.
    const std::regex turn(R"(draw:transform="rotate \(-0\.52359)");
    EXPECT_EQ(std::distance(std::sregex_iterator(drawing.begin(), drawing.end(), turn), std::sregex_iterator()), 3)
        << drawing;
    // The group's red box where the group turned it, and the pictures in
    // their outlines.
    std::smatch red;
    // Colours are kept in named styles, so the box is found in two steps: first the name of the
    // graphic style with the red fill, then the shape that uses this name.
    ASSERT_TRUE(std::regex_search(
        drawing, red,
        std::regex(
            R"re(<style:style style:name="(gr\d+)"[^>]*>\s*<style:graphic-properties [^>]*fill-color="#ff0000")re")))
        << drawing;
    // The style's name is copied into the pattern here, before the next search overwrites the
    // match it comes from.
    const std::regex red_box("<draw:custom-shape [^>]*draw:style-name=\"" + red[1].str() +
                             R"re(" [^>]*svg:width="([\d.]+)cm" svg:height="([\d.]+)cm" )re"
                             R"re(draw:transform="rotate \(([-\d.]+)\) translate \(([-\d.]+)cm ([-\d.]+)cm\)")re");
    ASSERT_TRUE(std::regex_search(drawing, red, red_box)) << drawing;
    // The sign is changed so that a turn to the right is positive, as in the sums below, where y
    // points down.
    const double w = std::stod(red[1]), h = std::stod(red[2]), turned_by = -std::stod(red[3]);
    // 360000 units make a centimetre, so the slide is 33.87 cm across and a pixel about 0.0176 cm.
    const double cm_per_px = 12192000.0 / 360000 / 1920;
    EXPECT_NEAR(turned_by * 180 / std::numbers::pi, 30, 0.1);
    // The drawing turns the shape about its upper left corner and then moves it, so the middle is
    // the move plus half the size turned by the angle. It has to be the point worked out above,
    // 1063.4 and 513.4 px, here in centimetres.
    EXPECT_NEAR(std::stod(red[4]) + w / 2 * std::cos(turned_by) - h / 2 * std::sin(turned_by), 1063.4 * cm_per_px,
                0.05);
    EXPECT_NEAR(std::stod(red[5]) + w / 2 * std::sin(turned_by) + h / 2 * std::cos(turned_by), 513.4 * cm_per_px, 0.05);
    // The names show that the suite took the three outlines as the presets and not as loose
    // polygons.
    for (const char* outline : {"ooxml-roundRect", "ooxml-triangle", "ooxml-diamond"})
        EXPECT_NE(drawing.find(fmt::format(R"(draw:type="{}")", outline)), std::string::npos) << outline;
}

// A drawing is a picture of its whole content in the file wherever it
// stands: flowed, at the slide's corner, far from it (placed by a style or
// sized by its own attributes), moved by a drag, on a ground of its own and
// turned. Each is a disc of a colour of its own, so each has a picture of
// its own in the file.
TEST(DeckRoundTrip, drawings_anywhere_on_the_slide_are_whole_pictures_in_the_file) {
    testing::PageDeck deck;
    empty_deck(deck);
    // One drawing of the slide. The rows also give the order in which the pictures are expected in
    // the file.
    struct Row {
        std::string name;
        // Six hexadecimal digits without the mark in front. It is both the disc's fill and the key
        // by which the drawing's picture is found again, so no two rows may share it.
        std::string colour;
        std::string attributes;
        // A whole disc fills π/4 of its square; on a ground, all of it is.
        double opaque = std::numbers::pi / 4;
    };
    // The places differ in how they come about, by flow, by position, by attributes or by a
    // relative shift. The turned drawing has to stay last, as the final check takes the last
    // picture for it.
    const std::vector<Row> rows = {
        {"flowed", "c01010", R"(style="width:200px;height:200px")"},
        {"at the corner", "10c010", R"(style="position:absolute;left:0;top:0;width:200px;height:200px")"},
        {"far away", "1010c0", R"(style="position:absolute;left:900px;top:500px;width:200px;height:200px")"},
        {"sized by its attributes", "c0c010",
         R"(width="200" height="200" style="position:absolute;left:1300px;top:700px")"},
        {"moved by a drag", "10c0c0", R"(style="width:200px;height:200px;position:relative;left:113px;top:76px")"},
        {"on a ground of its own", "606060",
         R"(style="position:absolute;left:1500px;top:100px;width:200px;height:200px;background:#ffffff")", 1},
        {"turned", "c010c0",
         R"x(style="position:absolute;left:600px;top:100px;width:200px;height:200px;transform:rotate(30deg)")x"},
    };
    // The disc touches all four sides of its square of 100 units, so a picture that is cut,
    // shifted or given a margin has a different share of opaque pixels.
    std::string body;
    for (const Row& row : rows)
        body += fmt::format(R"(<svg viewBox="0 0 100 100" {}><circle cx="50" cy="50" r="50" fill="#{}"/></svg>)",
                            row.attributes, row.colour) +
                "\n";
    // Both files are written before the engine opens the page, which reads them from there.
    deck.served.site("deck.json", R"({"title":"Drawn","size":[1920,1080],"slides":[{"file":"slides/one.html"}]})");
    deck.served.site("slides/one.html", "<section class=\"slide\">\n" + body + "</section>\n");
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    qm_test::TempDir work;
    const fs::path ours = written_pptx(deck, measured, work.path());
    const auto parts = read_package(ours);
    ASSERT_TRUE(parts) << parts.error().with_causes();
    // Each picture by the colour at its middle, with its share of opaque pixels.
    std::map<std::string, double> opaque;
    // Looks at the stored images themselves and not at the shapes, since a shape may have the
    // right box around a picture that is cut.
    for (const auto& [name, bytes] : *parts) {
        if (!name.starts_with("ppt/media/")) continue;
        // The format is named, so an image of another kind does not load and fails the next check.
        const QImage image = QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())), "PNG");
        ASSERT_FALSE(image.isNull()) << name;
        // The middle lies within the disc in each row, so its colour tells which drawing the image
        // belongs to.
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        // Pixels on the disc's soft edge count when they are more than half opaque, so the edge
        // evens out.
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        // The colour's name begins with a mark, which is cut off to match the rows: "#c01010"
        // becomes "c01010".
        opaque[middle.name(QColor::HexRgb).mid(1).toStdString()] = double(count) / (image.width() * image.height());
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Asserted first, because asking the map for a missing colour would add it with a share of
        // 0.
        ASSERT_TRUE(opaque.contains(row.colour)) << measured.dump();
        // A whole disc gives about 0.785 and may differ by 0.03; half a disc would give about
        // 0.39. With the white ground behind it the share is 1.
        EXPECT_NEAR(opaque[row.colour], row.opaque, 0.03);
    }
    // The turned one keeps its own size and carries its turn.
    const std::vector<std::string> pictures = file_shapes(ours, "pic");
    // One picture for each row, also for the drawings far from the corner.
    ASSERT_EQ(pictures.size(), rows.size());
    // The box is the unturned one, 200 px square at 600, 100. If the turn had been painted into
    // the image, the box would be the larger one around it, about 273 px, without a turn.
    EXPECT_NE(pictures.back().find(
                  R"(<a:xfrm rot="1800000"><a:off x="3810000" y="635000"/><a:ext cx="1270000" cy="1270000"/>)"),
              std::string::npos)
        << pictures.back();
}

// What the office suite draws of the first slide of a PowerPoint file, at
// half the deck's pixels (72 dots an inch).
QImage office_picture(const fs::path& pptx, const fs::path& folder) {
    const fs::path pdf = office_convert(pptx, "pdf", folder);
    // At 72 dots an inch a slide 13.33 inches across is 960 dots wide, so a point of the deck is
    // found at half its x and y. With a single file asked for, the name gets no page number and is
    // drawn.png.
    const std::string command =
        fmt::format("pdftoppm -png -r 72 -f 1 -l 1 -singlefile '{}' '{}/drawn'", pdf.string(), folder.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // An image that cannot be read comes back null; the callers assert that before they ask for
    // its pixels.
    return QImage(QString::fromStdString((folder / "drawn.png").string()));
}

// Drawings go to the file as the window paints them: one showing a picture
// of the deck, one mirrored, a line dashed by a class of the slide's; and
// one whose picture is not there is drawn without it and named.
TEST(DeckRoundTrip, drawings_with_the_decks_pictures_mirrors_and_classes_are_written_as_shown) {
    testing::PageDeck deck;
    empty_deck(deck);
    // Red on the left, blue on the right.
    QImage halves(80, 40, QImage::Format_RGB32);
    // Blue all over first; the loop then paints columns 0 to 39 red, which is the left half of 80.
    halves.fill(QColor(0, 0, 200));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) halves.setPixelColor(x, y, QColor(200, 0, 0));
    deck.served.site("media/halves.png", testing::png_bytes(halves));
    deck.served.site("deck.json", R"({"title":"Drawn","size":[1920,1080],"slides":[{"file":"slides/one.html"}]})");
    // The four drawings test different things: an image loaded by its address within the deck, a
    // mirroring by style, a class that the slide's own style block defines, and an image that does
    // not exist beside a rectangle that does.
    deck.served.site(
        "slides/one.html",
        "<section class=\"slide\"><style>.dash { stroke-dasharray: 40 40; stroke-linecap: butt; }</style>\n"
        "<svg viewBox=\"0 0 80 40\" style=\"position:absolute;left:100px;top:100px;width:400px;height:200px\">"
        "<image href=\"media/halves.png\" width=\"80\" height=\"40\"/></svg>\n"
        "<svg viewBox=\"0 0 80 40\" style=\"position:absolute;left:700px;top:100px;width:400px;height:200px;"
        "transform:scaleX(-1)\"><rect width=\"40\" height=\"40\" fill=\"#c80000\"/>"
        "<rect x=\"40\" width=\"40\" height=\"40\" fill=\"#0000c8\"/></svg>\n"
        "<svg viewBox=\"0 0 800 40\" style=\"position:absolute;left:100px;top:600px;width:800px;height:40px\">"
        "<line class=\"dash\" x1=\"0\" y1=\"20\" x2=\"800\" y2=\"20\" stroke=\"#000000\" stroke-width=\"20\"/></svg>\n"
        "<svg viewBox=\"0 0 80 40\" style=\"position:absolute;left:1300px;top:100px;width:400px;height:200px\">"
        "<image href=\"media/gone.png\" width=\"40\" height=\"40\"/>"
        "<rect x=\"40\" width=\"40\" height=\"40\" fill=\"#00c800\"/></svg>\n</section>\n");
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    // The whole list is compared, so the lost image is named once and nothing else may be reported
    // for the other three drawings.
    EXPECT_EQ(measured["slides"][0]["left"],
              base::Json::array({"the drawing <svg> is drawn without media/gone.png, which could not be read"}))
        << measured.dump();
    qm_test::TempDir work;
    const fs::path ours = written_pptx(deck, measured, work.path());
    const std::vector<std::string> pictures = file_shapes(ours, "pic");
    // The drawing with the lost image still counts: it is written without it.
    ASSERT_EQ(pictures.size(), 4u);
    // The mirror is a property of the shape in the file, and the plain drawing beside it must not
    // have one.
    EXPECT_NE(pictures[1].find(R"(flipH="1")"), std::string::npos) << pictures[1];
    EXPECT_EQ(pictures[0].find("flipH"), std::string::npos) << pictures[0];

    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdftoppm are not installed (libreoffice-impress-nogui, poppler-utils)";
    const QImage drawn = office_picture(ours, work.path() / "office");
    ASSERT_FALSE(drawn.isNull());
    // Points are given in the deck's pixels and halved for the drawn page. The three colour
    // differences are added up and have to stay below 60, which allows for scaling and soft edges
    // but not for another of the colours used here.
    const auto near = [&](int x, int y, QColor want) {
        const QColor seen = drawn.pixelColor(x / 2, y / 2);
        return std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
                   std::abs(seen.blue() - want.blue()) <
               60;
    };
    const QColor red(200, 0, 0), blue(0, 0, 200), green(0, 200, 0), black(0, 0, 0), white(255, 255, 255);
    struct Spot {
        std::string name;
        int x, y;
        QColor colour;
    };
    // Points lie well inside their areas. The dashed line starts at x 100 and one unit of its
    // drawing is one pixel, so it is black from 100 to 140, free to 180 and black again to 220:
    // 120, 160 and 200 are the middles. In the mirrored drawing, 700 to 1100, blue has to be on
    // the left.
    const std::vector<Spot> spots = {
        {"the deck's picture, its left", 200, 200, red},
        {"the deck's picture, its right", 400, 200, blue},
        {"the mirrored drawing, its left", 800, 200, blue},
        {"the mirrored drawing, its right", 1000, 200, red},
        {"the drawing beside a lost picture", 1600, 200, green},
        {"a dash", 120, 620, black},
        {"a gap", 160, 620, white},
        {"the next dash", 200, 620, black},
    };
    // The colour found is part of the message, so a failure tells a shifted picture from a missing
    // one.
    for (const Spot& spot : spots)
        EXPECT_TRUE(near(spot.x, spot.y, spot.colour))
            << spot.name << ": " << drawn.pixelColor(spot.x / 2, spot.y / 2).name().toStdString();
}

// Pictures and drawings as their boxes show them: mirrored by the box
// holding them, cut by its overflow or by its circle. The file holds the
// mirror, the crop and the round outline, and the office suite draws them
// so; a cut the file cannot make (a turned box's) is said.
TEST(DeckRoundTrip, pictures_mirrored_or_cut_by_their_boxes_are_written_as_shown) {
    testing::PageDeck deck;
    empty_deck(deck);
    // Red on the left, blue on the right.
    QImage halves(80, 40, QImage::Format_RGB32);
    // The same two-coloured image as in the test above: its sides show a mirror, and its halves
    // show a cut.
    halves.fill(QColor(0, 0, 200));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) halves.setPixelColor(x, y, QColor(200, 0, 0));
    // The green image has a single colour, since the round box is judged by its outline alone.
    deck.served.site("media/halves.png", testing::png_bytes(halves));
    deck.served.site("media/green.png", testing::plain_png(QColor(0, 200, 0)));
    deck.served.site("deck.json", R"({"title":"Boxes","size":[1920,1080],"slides":[{"file":"slides/one.html"}]})");
    // An opening left unfinished: each use adds the size and closes the style and the element.
    // Without a maximum width the image can be wider than the box that cuts it.
    const std::string picture = "<img src=\"media/halves.png\" alt=\"\" style=\"display:block;max-width:none;";
    // Five boxes: a mirrored one with a picture, a mirrored one with a drawing, one of 200 px that
    // hides half of a picture 400 px wide, a circle, and a turned one that hides the same half. In
    // the first two the mirror is on the box, not on what it holds.
    deck.served.site(
        "slides/one.html",
        "<section class=\"slide\">\n"
        "<div class=\"mirror\" style=\"position:absolute;left:100px;top:100px;width:400px;height:200px;"
        "transform:scaleX(-1)\">" +
            picture +
            "width:400px;height:200px\"></div>\n"
            "<div style=\"position:absolute;left:700px;top:100px;width:400px;height:200px;transform:scaleX(-1)\">"
            "<svg viewBox=\"0 0 80 40\" style=\"display:block;width:400px;height:200px\"><rect width=\"40\" "
            "height=\"40\" fill=\"#c80000\"/><rect x=\"40\" width=\"40\" height=\"40\" fill=\"#0000c8\"/></svg>"
            "</div>\n"
            "<div style=\"position:absolute;left:100px;top:500px;width:200px;height:200px;overflow:hidden\">" +
            picture +
            "width:400px;height:200px\"></div>\n"
            "<div style=\"position:absolute;left:700px;top:500px;width:300px;height:300px;clip-path:circle()\">"
            "<img src=\"media/green.png\" alt=\"\" style=\"display:block;width:300px;height:300px\"></div>\n"
            "<div style=\"position:absolute;left:1300px;top:500px;width:200px;height:200px;overflow:hidden;"
            "transform:rotate(20deg)\">" +
            picture + "width:400px;height:200px\"></div>\n</section>\n");
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    const base::Json& left = measured["slides"][0]["left"];
    // Just the turned box may be reported. The straight cut, the circle and the mirrors can all be
    // said in the file.
    ASSERT_EQ(left.size(), 1u) << left.dump();
    EXPECT_EQ(left[0],
              "the picture media/halves.png is cut by the box holding it, which the file cannot do; it is "
              "written whole");
    // Kept in the order of the measurement, which is that of the slide, so the index below tells
    // the box.
    std::vector<base::Json> items;
    for (const base::Json& item : measured["slides"][0]["items"])
        if (item["kind"] == "picture") items.push_back(item);
    ASSERT_EQ(items.size(), 5u) << measured.dump();
    // The mirror comes from the box around the picture, so it has to be carried down to the item
    // itself.
    EXPECT_EQ(items[0].value("flipH", false), true) << items[0].dump();
    EXPECT_EQ(items[1].value("flipH", false), true) << items[1].dump();
    // What shows of the picture in the small box: its left half.
    EXPECT_NEAR(items[2]["w"].get<double>(), 200, 0.5) << items[2].dump();
    // The picture is 400 px wide and the box shows 200 of them, so half is cut from the right.
    EXPECT_NEAR(items[2]["crop"]["right"].get<double>(), 0.5, 0.001) << items[2].dump();
    // A circle without a size reaches the nearest side, which is half of 300 px.
    EXPECT_NEAR(items[3]["radius"].get<double>(), 150, 0.5) << items[3].dump();

    qm_test::TempDir work;
    const fs::path ours = written_pptx(deck, measured, work.path());
    const std::vector<std::string> pictures = file_shapes(ours, "pic");
    ASSERT_EQ(pictures.size(), 5u);
    // The file's picture has the mirror, whether it began as an image or as a drawing.
    EXPECT_NE(pictures[0].find(R"(<a:xfrm flipH="1">)"), std::string::npos) << pictures[0];
    EXPECT_NE(pictures[1].find(R"(<a:xfrm flipH="1">)"), std::string::npos) << pictures[1];
    // The cut is counted in 100000ths, so a half is 50000.
    EXPECT_NE(pictures[2].find(R"(<a:srcRect l="0" t="0" r="50000" b="0"/>)"), std::string::npos) << pictures[2];
    // A radius of half the side on a square makes a circle, which the file holds as the ellipse
    // preset and not as a rounded box.
    EXPECT_NE(pictures[3].find(R"(<a:prstGeom prst="ellipse">)"), std::string::npos) << pictures[3];

    // Skipped at this point, after the measurement and the written file have been checked; what is
    // left needs the suite's drawing.
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdftoppm are not installed (libreoffice-impress-nogui, poppler-utils)";
    const QImage drawn = office_picture(ours, work.path() / "office");
    ASSERT_FALSE(drawn.isNull());
    // The same measure as in the drawing test: half the deck's coordinates, and less than 60 over
    // the three channels.
    const auto near = [&](int x, int y, QColor want) {
        const QColor seen = drawn.pixelColor(x / 2, y / 2);
        return std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
                   std::abs(seen.blue() - want.blue()) <
               60;
    };
    const QColor red(200, 0, 0), blue(0, 0, 200), green(0, 200, 0), white(255, 255, 255);
    struct Spot {
        std::string name;
        int x, y;
        QColor colour;
    };
    // The small box ends at x 300, so 400, 600 has to be empty where the uncut picture would be
    // blue. The circle's middle is 850, 650 with a radius of 150; the point 715, 515 is 135 off
    // both ways, about 191 away, and so outside it though inside the square.
    const std::vector<Spot> spots = {
        {"the mirrored box's picture, its left", 200, 200, blue},
        {"the mirrored box's picture, its right", 400, 200, red},
        {"the mirrored box's drawing, its left", 800, 200, blue},
        {"the mirrored box's drawing, its right", 1000, 200, red},
        {"what the small box shows", 200, 600, red},
        {"what the small box hides", 400, 600, white},
        {"the round box's middle", 850, 650, green},
        {"the corner the circle cuts", 715, 515, white},
    };
    for (const Spot& spot : spots)
        EXPECT_TRUE(near(spot.x, spot.y, spot.colour))
            << spot.name << ": " << drawn.pixelColor(spot.x / 2, spot.y / 2).name().toStdString();
}

// A slide edited by the hand in the window: a triangle picture cropped, a
// picture sent behind white words, a box nudged ten times in a group turned
// 30° and a thin line lengthened. The window, the file and the office
// suite's reading of the file all keep what the hand did.
TEST(DeckRoundTrip, an_edited_slide_keeps_its_crop_outline_order_nudges_and_line_in_the_window_and_the_file) {
    testing::PageDeck deck;
    empty_deck(deck);
    // A dark green, far from the white of the slide and the words, so that a few points of the
    // window tell where a picture is painted.
    deck.served.site("media/green.png", testing::plain_png(QColor(0, 100, 0)));
    deck.served.site("deck.json", R"({"title":"Edited","size":[1920,1080],"slides":[{"file":"slides/one.html"}]})");
    // In the text the words come before the large picture, so that at first the picture covers
    // them; sending it to back has to turn this round. The triangle's clip, the turned group and
    // the thin line are the starting points of the other three edits.
    deck.served.site(
        "slides/one.html",
        "<section class=\"slide\">\n"
        "<p class=\"over\" style=\"position:absolute;left:1150px;top:150px;width:400px;margin:0;color:#ffffff\">"
        "White words</p>\n"
        "<img class=\"back\" src=\"media/green.png\" alt=\"Back\" style=\"position:absolute;left:1100px;top:100px;"
        "width:600px;height:450px\">\n"
        "<img class=\"tri\" src=\"media/green.png\" alt=\"Triangle\" style=\"position:absolute;left:100px;top:100px;"
        "width:400px;height:300px;object-fit:fill;clip-path:polygon(50% 0,100% 100%,0 100%)\">\n"
        "<div class=\"group\" style=\"position:absolute;left:300px;top:600px;width:400px;height:300px;"
        "transform:rotate(30deg)\"><div class=\"inner\" data-shape=\"rect\" style=\"position:absolute;left:100px;"
        "top:100px;width:120px;height:80px\"></div></div>\n"
        "<div class=\"thin\" data-shape=\"line\" style=\"position:absolute;left:1100px;top:800px;width:300px;"
        "height:2px\"></div>\n"
        "</section>\n");
    // Window pixels to one pixel of the slide. Kept outside the block because the crop in the
    // written file is worked out from it after the window is gone.
    double scale = 0;
    {
        webview::testing::EnginePage page(deck.address("?app=1"));
        ASSERT_EQ(page.value(testing::ready), true);
        // Wraps the page's call function so that the label of each change sent is noted before the
        // call goes on as usual. It has to be in place before the first edit, or that edit's label
        // would be missed.
        ASSERT_EQ(page.value("(() => { const k = window.artifact.kind; const call = k.call; window.labels = [];"
                             " k.call = (p, o) => { if (p.endsWith('/change')) window.labels.push(JSON.parse(o.body)"
                             ".label); return call(p, o); }; return true; })()"),
                  true);
        // The start of a script expression, joined with what is asked of the editor in the calls
        // below.
        const std::string editing = "window.deckEditor.editing";
        // Opening the panel may change the room left for the slide, so four frames are awaited
        // before scale and places are read; otherwise the presses could land beside their targets.
        ASSERT_EQ(page.value("(async () => { window.deckEditor.editing.env.showPanel(); const frame = () => new "
                             "Promise(r => requestAnimationFrame(r)); for (let i = 0; i < 4; i++) await frame(); "
                             "return true; })()"),
                  true);
        scale = page.value("window.deckEditor.view.scale").get<double>();
        // The scale is divided by below, and a slide this small could not be edited by the mouse.
        ASSERT_GT(scale, 0.1);
        // A script answers null when its element is not there, which becomes the null point; the
        // callers test for that before they press anything.
        const auto point = [](const base::Json& at) {
            return at.is_array() && at.size() == 2 ? QPointF(at[0].get<double>(), at[1].get<double>()) : QPointF();
        };
        const QPointF frame = point(page.value(
            "(() => { const r = document.getElementById('deck-frame').getBoundingClientRect(); return [r.left, r.top]; "
            "})()"));
        // From a place on the slide to one in the window: with the frame at 50, 40 and a scale of
        // 0.5, the slide's 300, 250 is at 200, 165.
        const auto on_slide = [&](double x, double y) { return frame + QPointF(x, y) * scale; };
        // Asks the slide's own tree, while the next helper asks the page around it, where the bar
        // and the handles are. The middle of the box around a turned element is also the element's
        // own middle.
        const auto centre_of = [&](const std::string& selector) {
            return point(page.value("(() => { const r = " + editing + ".slide.querySelector('" + selector +
                                    "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];"
                                    " })()"));
        };
        const auto centre_in_page = [&](const std::string& selector) {
            return point(page.value("(() => { const e = document.querySelector('" + selector +
                                    "'); if (!e) return null; const r = e.getBoundingClientRect();"
                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
        };
        const auto handle = [&](const std::string& at) { return centre_in_page(".handle[data-at=\"" + at + "\"]"); };
        // The event loop runs between the steps, so that the page has seen the move before the
        // press and the press before the release.
        const auto click = [&](QPointF at) {
            page.move(at);
            webview::testing::turn_qt_for(30);
            page.press(at);
            webview::testing::turn_qt_for(30);
            page.release(at);
            webview::testing::turn_qt_for(60);
        };
        // A press reaches the page by a way of its own: the selection is
        // awaited before the page is asked about it.
        const auto selects = [&](QPointF at, const std::string& selector) {
            click(at);
            return page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => { const e = " +
                              editing + "; const s = e.selected && e.selected.matches('" + selector +
                              "'); s || Date.now() > end ? r(!!s) : setTimeout(t, 20); }; t(); })") == true;
        };
        // Waits until the count is reached, then 300 ms more, so that a label too many is also
        // seen and fails the comparison. The list is emptied as it is taken, which lets each edit
        // begin from nothing.
        const auto labels = [&](std::size_t count) {
            const base::Json seen = page.value(
                "new Promise(r => { const end = Date.now() + 30000; const t = () => window.labels.length >= " +
                std::to_string(count) +
                " || Date.now() > end ? setTimeout(() => { const l = window.labels; window.labels = []; r(l); }, 300)"
                " : setTimeout(t, 50); t(); })");
            std::vector<std::string> out;
            if (seen.is_array())
                for (const base::Json& each : seen) out.push_back(each.is_string() ? each.get<std::string>() : "");
            return out;
        };
        // Reads what is written in the element's style attribute, not what the style sheets add; a
        // property that is not set there gives an empty text.
        const auto style_of = [&](const std::string& selector, const std::string& property) {
            const base::Json v = page.value(editing + ".slide.querySelector('" + selector +
                                            "').style.getPropertyValue('" + property + "').trim()");
            return v.is_string() ? v.get<std::string>() : std::string();
        };
        const QColor green(0, 100, 0);
        // The sum of the channel differences stays below 40 for the picture's green; white is far
        // beyond that.
        const auto greenish = [&](QColor c) {
            return std::abs(c.red() - green.red()) + std::abs(c.green() - green.green()) +
                       std::abs(c.blue() - green.blue()) <
                   40;
        };
        {
            SCOPED_TRACE("the triangle's right side cropped by 40 px keeps the triangle's outline");
            // A point inside the triangle. At its height the outline reaches from 200 to 400, half
            // of the box's width.
            ASSERT_TRUE(selects(on_slide(300, 250), ".tri"));
            // While cropping, the handles are the four sides; the count shows that the crop began.
            ASSERT_EQ(page.value("(() => { document.querySelector('#deck-selection-bar [title=\"Crop\"]').click();"
                                 " return document.querySelectorAll('.handle').length; })()"),
                      4);
            const QPointF side = handle("e");
            ASSERT_FALSE(side.isNull());
            // The drag is 40 px of the window, which is 40 divided by the scale on the slide.
            page.drag_from(side, side - QPointF(40, 0));
            EXPECT_EQ(labels(1), std::vector<std::string>{"Cropped Picture on slide 1"});
            // The whole outline is kept apart from the clip in use, in the browser's spelling with
            // px after the zeros.
            EXPECT_EQ(style_of(".tri", "--outline"), "polygon(50% 0px, 100% 100%, 0px 100%)");
            const std::string clip = style_of(".tri", "clip-path");
            // Three commas are four points. The upright cut takes off the triangle's right corner
            // and puts two points in its place: one on the slope and one on the base.
            EXPECT_EQ(std::count(clip.begin(), clip.end(), ','), 3) << clip;
            EXPECT_TRUE(clip.starts_with("polygon(")) << clip;
            // Nothing may be selected when colours are read, or the bar and the handles could lie
            // over the point.
            ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
            // Outside the triangle's corner nothing is painted; inside it, and
            // left of the cut, the picture is.
            EXPECT_FALSE(greenish(page.colour_at(on_slide(130, 130).toPoint())));
            // 280 px down in the box of 300 the triangle is nearly as wide as the box, so its
            // middle is painted.
            EXPECT_TRUE(greenish(page.colour_at(on_slide(300, 380).toPoint())));
            // The point is 30 px of the window inside the old right edge, and the cut went 40 in.
            // Near the base the uncut triangle would still reach it, so its being empty is the
            // work of the crop.
            EXPECT_FALSE(greenish(page.colour_at(on_slide(100 + 400 - 30 / scale, 390).toPoint())));
        }
        {
            SCOPED_TRACE("the picture sent to back is painted beneath the words and above the slide");
            // The words are at the top of the picture, near y 150; at 480 there is just the
            // picture to hit.
            ASSERT_TRUE(selects(on_slide(1400, 480), ".back"));
            const QPointF back = centre_in_page("#deck-selection-bar [title=\"Send to back\"]");
            ASSERT_FALSE(back.isNull());
            click(back);
            // One label and no more: the move to the back is one step.
            EXPECT_EQ(labels(1), std::vector<std::string>{"Sent to back Picture on slide 1"});
            ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
            // A picture sent too far would lie behind the slide's own ground and no longer be
            // seen.
            EXPECT_TRUE(greenish(page.colour_at(on_slide(1400, 480).toPoint())));
            // The program's own check of the slide must have nothing to say about the new order,
            // such as covered words.
            EXPECT_EQ(page.value("(async () => { const { inspect } = await import(location.origin +"
                                 " '/_artifact/slides/app/check.js'); return inspect(" +
                                 editing + ".slide, [1920, 1080]).map(i => i.text); })()"),
                      base::Json::array());
        }
        {
            SCOPED_TRACE("ten presses of Right in a group turned 30 degrees move the box 10 px right");
            // Taken in the window before the keys, so the distance is judged as the eye sees it
            // and not in the turned group's own directions.
            const QPointF before = centre_of(".inner");
            ASSERT_TRUE(selects(before, ".inner"));
            // The counter listens in the capturing phase, at the document, so it sees the keys
            // even when the editor stops them further down.
            ASSERT_EQ(page.value("(() => { window.rights = 0; document.addEventListener('keydown', e => {"
                                 " if (e.key === 'ArrowRight') window.rights++; }, true); return true; })()"),
                      true);
            for (int n = 0; n < 10; ++n) page.key(Qt::Key_Right);
            // Keys and scripts reach the page by ways of their own: the
            // place is read once the page has handled the tenth press.
            ASSERT_EQ(page.value("new Promise(r => { const end = Date.now() + 30000; const t = () =>"
                                 " window.rights >= 10 || Date.now() > end ? r(window.rights) : setTimeout(t, 20);"
                                 " t(); })"),
                      10);
            // Saves made while one is out are sent as one: the last place on
            // disk is the sign that all of them are.
            const std::string place =
                "left: " + style_of(".inner", "left") + "; top: " + style_of(".inner", "top") + ";";
            // The event loop has to run while waiting, for the page's save goes through it. After
            // 30 seconds the loop ends and the later checks speak.
            QDeadlineTimer bound(std::chrono::seconds{30});
            while (testing::read_file(deck.served.folder / "site/slides/one.html").find(place) == std::string::npos &&
                   !bound.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // How many saves were sent depends on how they fell together, so just their name is
            // checked, not their number.
            for (const std::string& label : labels(1)) EXPECT_EQ(label, "Nudged Shape on slide 1");
            // Window pixels are divided by the scale to give the slide's.
            const QPointF moved = (centre_of(".inner") - before) / scale;
            EXPECT_NEAR(moved.x(), 10, 0.6);
            EXPECT_NEAR(moved.y(), 0, 0.6);
            // The box is placed by left and top, and a nudge must not tie it to the right side as
            // well.
            EXPECT_EQ(style_of(".inner", "right"), "");
            ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
        }
        {
            SCOPED_TRACE("a 2 px line lengthened by its end stays 2 px thick");
            // Selected by script and not by a click, as 2 px of the slide leave the mouse little
            // to hit.
            ASSERT_EQ(page.value("(() => { const e = " + editing +
                                 "; e.select(e.slide.querySelector('.thin'));"
                                 " return true; })()"),
                      true);
            const QPointF end = handle("e");
            ASSERT_FALSE(end.isNull());
            // Pulls the right end by 50 px of the window along the line.
            page.drag_from(end, end + QPointF(50, 0));
            EXPECT_EQ(labels(1), std::vector<std::string>{"Resized Shape on slide 1"});
            // The thickness must come through exactly; a smallest size for boxes would make the
            // line a bar.
            EXPECT_EQ(style_of(".thin", "height"), "2px");
            // offsetWidth is in the slide's own pixels, whatever the scale of the view, so the
            // drag is converted and added to 300. It is a whole number, hence the allowance of 1.
            EXPECT_NEAR(page.value(editing + ".slide.querySelector('.thin').offsetWidth").get<double>(),
                        300 + 50 / scale, 1);
        }
    }
    const std::string saved = testing::read_file(deck.served.folder / "site/slides/one.html");
    // Browsers write the four sides in one as "inset" when all are set. The saved slide has to
    // keep its separate left and top.
    EXPECT_EQ(saved.find("inset:"), std::string::npos) << saved;

    // A fresh page reads the saved slide, so the file is made from what is on disk and not from
    // the editor's state.
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    qm_test::TempDir work;
    const fs::path ours = written_pptx(deck, measured, work.path());
    const std::vector<std::string> pictures = file_shapes(ours, "pic");
    // The picture at the back is first and the triangle second, though both show the same image.
    ASSERT_EQ(pictures.size(), 2u) << measured.dump();
    // The picture sent to back comes first in the file, under the words.
    EXPECT_NE(pictures[0].find(R"(<a:off x="6985000" y="635000"/>)"), std::string::npos) << pictures[0];
    const auto parts = read_package(ours);
    ASSERT_TRUE(parts);
    const std::string& slide = parts->at("ppt/slides/slide1.xml");
    // What comes earlier in the slide's tree is painted earlier, so the words have to come after
    // the picture's place, 1100, 100 px.
    EXPECT_LT(slide.find(R"(<a:off x="6985000" y="635000"/>)"), slide.find("White words")) << slide;
    // The cropped triangle: the crop as its source rectangle, its box the
    // part that shows, its outline the triangle cut by the crop.
    const std::string& cropped = pictures[1];
    const std::regex source(R"re(<a:srcRect l="0" t="0" r="(\d+)" b="0"/>)re");
    std::smatch cut;
    ASSERT_TRUE(std::regex_search(cropped, cut, source)) << cropped;
    // The share of the picture cut from the right: at a scale of 0.5 the drag is 80 px of 400, so
    // 0.2, written as 20000.
    const double share = std::stod(cut[1]) / 100000;
    EXPECT_NEAR(share, 40 / scale / 400, 0.005) << cropped;
    // The height is the full 300 px, 1905000 units, as the crop took from the side alone.
    const std::regex extent(R"re(<a:ext cx="(\d+)" cy="1905000"/>)re");
    std::smatch box;
    ASSERT_TRUE(std::regex_search(cropped, box, extent)) << cropped;
    // The box in the file is the part that shows: 400 px less the share cut away, within two
    // pixels.
    EXPECT_NEAR(std::stod(box[1]), 400 * 6350 * (1 - share), 2 * 6350) << cropped;
    // No preset has this outline, so it is written point by point.
    EXPECT_NE(cropped.find("<a:custGeom>"), std::string::npos) << cropped;
    const std::regex corner("<a:pt ");
    // The same four corners as in the window's clip.
    EXPECT_EQ(std::distance(std::sregex_iterator(cropped.begin(), cropped.end(), corner), std::sregex_iterator()), 4)
        << cropped;

    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
    // The suite has to take the file as valid and keep the crop, which its format writes as a
    // clip.
    const std::string drawing = testing::read_file(office_convert(ours, "fodp", work.path() / "office"));
    // The office suite crops the picture.
    EXPECT_NE(drawing.find("fo:clip=\"rect("), std::string::npos) << drawing;
}

// Send to back on a picture in a card of the guide's columns, by the mouse:
// the picture goes behind the card's other things and stays above the
// card's ground, painted, found where it shows and selectable there; the
// file holds the card, the picture and the card's words in that order.
TEST(DeckRoundTrip, a_picture_sent_to_back_in_a_card_stays_painted_selectable_and_in_order_in_the_file) {
    testing::PageDeck deck;
    empty_deck(deck);
    deck.served.site("media/green.png", testing::plain_png(QColor(0, 100, 0)));
    deck.served.site("deck.json", R"({"title":"Cards","size":[1920,1080],"slides":[{"file":"slides/one.html"}]})");
    // The picture is laid out by the card and has no position of its own. That makes the order
    // harder to change than for a placed picture: going back must not take it behind the card's
    // ground.
    deck.served.site("slides/one.html",
                     "<section class=\"slide\">\n<h2>Cards</h2>\n<div class=\"cols\">\n"
                     "<div class=\"card\"><img class=\"pic\" src=\"media/green.png\" alt=\"Green\" "
                     "style=\"width:300px;height:200px\"><p>Card words</p></div>\n"
                     "<div class=\"card\"><p>Other card</p></div>\n</div>\n</section>\n");
    {
        webview::testing::EnginePage page(deck.address("?app=1"));
        ASSERT_EQ(page.value(testing::ready), true);
        // Notes the labels of the changes sent, and is set up before the first click.
        ASSERT_EQ(page.value("(() => { const k = window.artifact.kind; const call = k.call; window.labels = [];"
                             " k.call = (p, o) => { if (p.endsWith('/change')) window.labels.push(JSON.parse(o.body)"
                             ".label); return call(p, o); }; return true; })()"),
                  true);
        const std::string editing = "window.deckEditor.editing";
        const auto point = [](const base::Json& at) {
            return at.is_array() && at.size() == 2 ? QPointF(at[0].get<double>(), at[1].get<double>()) : QPointF();
        };
        // Takes a script expression and not a selector, since the picture is looked for in the
        // slide and the button in the page.
        const auto centre_in_page = [&](const std::string& find) {
            return point(page.value("(() => { const e = " + find +
                                    "; if (!e) return null; const r = e.getBoundingClientRect();"
                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
        };
        const auto click = [&](QPointF at) {
            page.move(at);
            webview::testing::turn_qt_for(30);
            page.press(at);
            webview::testing::turn_qt_for(30);
            page.release(at);
            webview::testing::turn_qt_for(60);
        };
        // Waits inside the page for up to 30 seconds, because a click and a script do not reach it
        // in a fixed order.
        const auto selected = [&](const std::string& selector) {
            return page.value("new Promise(r => { const end = Date.now() + 30000; const t = () => { const e = " +
                              editing + "; const s = e.selected && e.selected.matches('" + selector +
                              "'); s || Date.now() > end ? r(!!s) : setTimeout(t, 20); }; t(); })") == true;
        };
        // Measured once and used three times: for the first click, for the colour and for the last
        // click. The picture must therefore stay where it is when it goes to the back.
        const QPointF at = centre_in_page(editing + ".slide.querySelector('.pic')");
        ASSERT_FALSE(at.isNull());
        click(at);
        ASSERT_TRUE(selected(".pic"));
        const QPointF back = centre_in_page("document.querySelector('#deck-selection-bar [title=\"Send to back\"]')");
        ASSERT_FALSE(back.isNull());
        click(back);
        // Waits for a first label and 300 ms more, so that a second one would show up in the
        // comparison.
        const base::Json labels = page.value(
            "new Promise(r => { const end = Date.now() + 30000; const t = () => window.labels.length >= 1"
            " || Date.now() > end ? setTimeout(() => r(window.labels), 300) : setTimeout(t, 50); t(); })");
        EXPECT_EQ(labels, base::Json::parse(R"(["Sent to back Picture on slide 1"])"));
        // The selection is taken away, so that its bar and frame hide neither the colour nor the
        // element under the point.
        ASSERT_EQ(page.value("(() => { " + editing + ".select(null); return true; })()"), true);
        // Asks which element is uppermost at the picture's middle. The question goes to the root
        // the slide belongs to, since the document would name just the host if the slide is in a
        // shadow tree. A picture behind the card's ground would give the card.
        EXPECT_EQ(page.value("(() => { const s = " + editing +
                             ".slide; const r = s.querySelector('.pic')"
                             ".getBoundingClientRect(); const hit = s.getRootNode().elementFromPoint(r.left + "
                             "r.width / 2, r.top + r.height / 2); return hit && hit.className; })()"),
                  "pic");
        // Being found under the mouse does not prove that it is painted, so the colour is looked
        // at too.
        const QColor seen = page.colour_at(at.toPoint());
        EXPECT_LT(std::abs(seen.red() - 0) + std::abs(seen.green() - 100) + std::abs(seen.blue() - 0), 40)
            << seen.name().toStdString();
        // The same click as at the start: a picture at the back has to remain within reach of the
        // mouse.
        click(at);
        EXPECT_TRUE(selected(".pic"));
    }
    const std::string saved = testing::read_file(deck.served.folder / "site/slides/one.html");
    // The order is kept in the slide's own style, so it holds when the slide is opened again.
    EXPECT_NE(saved.find("z-index: -1"), std::string::npos) << saved;

    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    qm_test::TempDir work;
    const fs::path ours = written_pptx(deck, measured, work.path());
    const auto parts = read_package(ours);
    ASSERT_TRUE(parts);
    const std::string& slide = parts->at("ppt/slides/slide1.xml");
    // The first rounded box in the file is the first card, whose ground has to be painted before
    // the picture.
    const std::size_t card = slide.find(R"(prst="roundRect")");
    ASSERT_NE(card, std::string::npos) << slide;
    EXPECT_LT(card, slide.find("<p:pic>")) << slide;
    // A text that is not found gives the largest number there is, so a missing picture makes this
    // check fail even though it would pass the one before.
    EXPECT_LT(slide.find("<p:pic>"), slide.find("Card words")) << slide;
}

// A flipped picture, a picture cut by its source rectangle, words in a group
// flipped upside down and a solid triangle come in as the office suite
// draws them: in the page, in the file written again, and against the
// suite's own reading of the first file.
TEST(DeckRoundTrip, flipped_and_cropped_pictures_upside_down_words_and_a_triangle_come_in_as_drawn) {
    qm_test::TempDir work;
    testing::PageDeck deck;
    empty_deck(deck);
    // Kept by name, as it is needed twice: for the import here and for the suite's own reading at
    // the end.
    const fs::path file = flipped_and_cropped_file(work.path());
    {
        const auto live = LiveDeck::load("flipped", deck.served.folder / "site");
        const auto report = import_pptx(file, *live, true);
        ASSERT_TRUE(report) << report.error().with_causes();
        // Nothing in the file is beyond the importer, so it must not report anything as left out.
        EXPECT_EQ(report->find("Left out"), std::string::npos) << *report;
        EXPECT_NE(report->find(": slides/flipped-1.html. "), std::string::npos) << *report;
    }
    std::string html;
    for (const auto& entry : fs::directory_iterator(deck.served.folder / "site/slides"))
        html += testing::read_file(entry.path());
    // The cut picture is placed whole, 400 px wide from x 700, and its left quarter is clipped
    // away, so it shows from 800. An upside-down flip of the group turns the words by 180 degrees,
    // as an office suite does, and does not mirror them.
    for (const std::string& expected : {
             std::string(R"(left:200px;top:200px;width:400px;height:200px;transform:scaleX(-1);object-fit:cover;)"),
             std::string(R"(left:700px;top:200px;width:400px;height:200px;object-fit:fill;border-radius:0;)"
                         R"x(clip-path:inset(0 0 0 25%)">)x"),
             std::string(R"x(transform:rotate(180.0deg);display:flex;)x"),
             std::string(R"(data-shape="triangle" style="position:absolute;left:1200px;top:600px;width:200px;)"
                         R"(height:200px;background:#ff0000)"),
         })
        EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;

    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    const base::Json& items = measured["slides"][0]["items"];
    // Pictures are gathered in order and the words are kept apart; there is one text on the slide.
    std::vector<base::Json> pictures;
    base::Json words;
    for (const base::Json& item : items) {
        if (item["kind"] == "picture") pictures.push_back(item);
        if (item["kind"] == "text") words = item;
    }
    // Both are taken by index next: the mirrored one first, the cut one second.
    ASSERT_EQ(pictures.size(), 2u) << items.dump();
    EXPECT_EQ(pictures[0].value("flipH", false), true) << pictures[0].dump();
    // What shows of the cut picture: the three quarters at its file's place.
    EXPECT_NEAR(pictures[1]["x"].get<double>(), 800, 0.5) << pictures[1].dump();
    EXPECT_NEAR(pictures[1]["w"].get<double>(), 300, 0.5) << pictures[1].dump();
    EXPECT_NEAR(pictures[1]["crop"]["left"].get<double>(), 0.25, 0.001) << pictures[1].dump();
    // Half a turn is the same to either side, so the sign does not matter.
    EXPECT_NEAR(std::abs(words["rotate"].get<double>()), 180, 0.1) << words.dump();

    const fs::path ours = written_pptx(deck, measured, work.path());
    const std::vector<std::string> written = file_shapes(ours, "pic");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].find(R"(<a:xfrm flipH="1">)"), std::string::npos) << written[0];
    // The crop comes back as it was in the first file, 25000 on the left and nothing elsewhere.
    EXPECT_NE(written[1].find(R"(<a:srcRect l="25000" t="0" r="0" b="0"/>)"), std::string::npos) << written[1];
    std::string shapes;
    for (const std::string& shape : file_shapes(ours, "sp")) shapes += shape;
    // The triangle has to be written as the preset, not as a rectangle with a picture or as loose
    // points.
    EXPECT_NE(shapes.find(R"(<a:prstGeom prst="triangle">)"), std::string::npos) << shapes;

    // The office suite's reading of the first file: the same mirror, the
    // same shown box, the words mirrored upside down and the triangle.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
    // This converts the file that was imported, not ours: the suite serves as the judge of what
    // the first file means.
    const std::string drawing = testing::read_file(office_convert(file, "fodp", work.path() / "office"));
    EXPECT_NE(drawing.find(R"(style:mirror="horizontal")"), std::string::npos) << drawing;
    // About 56.7 px to a centimetre, the inverse of the factor used for the turned shapes.
    const double px_per_cm = 360000.0 * 1920 / 12192000;
    std::smatch frame;
    // The picture is found by the name its builder gave it. The groups are width, height, x and y
    // in this order.
    ASSERT_TRUE(std::regex_search(drawing, frame,
                                  std::regex(R"re(<draw:frame draw:name="Picture 3"[^>]* svg:width="([\d.]+)cm" )re"
                                             R"re(svg:height="([\d.]+)cm" svg:x="([\d.]+)cm" svg:y="([\d.]+)cm")re")))
        << drawing;
    // The suite's box and the one measured in the engine have to agree within a pixel: 300 wide,
    // at x 800.
    EXPECT_NEAR(std::stod(frame[1]) * px_per_cm, pictures[1]["w"].get<double>(), 1);
    EXPECT_NEAR(std::stod(frame[3]) * px_per_cm, pictures[1]["x"].get<double>(), 1);
    EXPECT_NE(drawing.find(R"(draw:mirror-vertical="true")"), std::string::npos) << drawing;
    EXPECT_NE(drawing.find(R"(draw:type="ooxml-triangle")"), std::string::npos) << drawing;
}

// Shapes filled through their style come in with the fill, line and words'
// colour the office suite draws them in.
TEST(DeckRoundTrip, shapes_styled_by_their_theme_come_in_as_the_office_suite_draws_them) {
    qm_test::TempDir work;
    testing::PageDeck deck;
    empty_deck(deck);
    // The same file goes to the importer and, unchanged, to the suite, whose drawing is then
    // compared with the same colours.
    const fs::path file = styled_shapes_file(work.path());
    {
        const auto live = LiveDeck::load("styled", deck.served.folder / "site");
        const auto report = import_pptx(file, *live, true);
        ASSERT_TRUE(report) << report.error().with_causes();
        // The styles have to be understood in full; a fill or line passed over would be reported.
        EXPECT_EQ(report->find("Left out"), std::string::npos) << *report;
    }
    std::string html;
    // The line's 38100 units are 6 px, which is where the borders looked for below have their
    // width.
    for (const auto& entry : fs::directory_iterator(deck.served.folder / "site/slides"))
        html += testing::read_file(entry.path());
    // accent1 2060C0; its shade of a half (in linear light) 14448c for the line and the gradient.
    for (const std::string& expected :
         {std::string("background:#2060c0;border:6px solid #14448c"),
          std::string("background:#14448c;border:6px solid #14448c"), std::string("color:#ffffff")})
        EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;

    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdftoppm are not installed (libreoffice-impress-nogui, poppler-utils)";
    const QImage drawn = office_picture(file, work.path() / "office");
    ASSERT_FALSE(drawn.isNull());
    // The slide is 1920 px across in the deck, drawn at 960.
    const auto seen = [&](int x, int y) { return drawn.pixelColor(x / 2, y / 2); };
    // Tighter than in the other tests, as the areas are flat and the two blues have to be told
    // apart.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    // 30 px in from the left and 40 from the top of the first box, so clear of its line and of the
    // centred words.
    EXPECT_TRUE(near(seen(230, 240), QColor(0x20, 0x60, 0xc0))) << seen(230, 240).name().toStdString();
    // The same spot in the second box, which begins at x 1000 and runs to 1600. Its gradient goes
    // from one shade to the same, so the height does not matter.
    EXPECT_TRUE(near(seen(1230, 240), QColor(0x14, 0x44, 0x8c))) << seen(1230, 240).name().toStdString();
    // The line lies astride the edge at x 200, from 197 to 203, so 201 is in it and not yet in the
    // fill.
    EXPECT_TRUE(near(seen(201, 300), QColor(0x14, 0x44, 0x8c))) << "the line: " << seen(201, 300).name().toStdString();
}

// A slide with a solid triangle and a solid diamond holding centred words,
// as an office suite writes them.
fs::path worded_outlines_file(const fs::path& folder) {
    constexpr std::string_view namespaces =
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    std::string tree;
    // Two shapes of 300 px square, at x 200 and x 800, each with two short words: the outline's
    // text area is narrow enough to put them on two lines.
    for (const auto& [id, preset, x, words] :
         {std::tuple{2, "triangle", 1270000, "Tri words"}, {3, "diamond", 5080000, "Dia words"}})
        tree += fmt::format(
            R"(<p:sp><p:nvSpPr><p:cNvPr id="{0}" name="Shape {0}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="{2}" y="1270000"/><a:ext cx="1905000" cy="1905000"/></a:xfrm>)"
            R"(<a:prstGeom prst="{1}"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
            R"(</p:spPr><p:txBody><a:bodyPr anchor="ctr"/><a:lstStyle/><a:p><a:pPr algn="ctr"/><a:r>)"
            R"(<a:rPr sz="1800"><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></a:rPr><a:t>{3}</a:t></a:r>)"
            R"(</a:p></p:txBody></p:sp>)",
            id, preset, x, words);
    const std::string rels_start =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string content = "application/vnd.openxmlformats-officedocument.presentationml.";
    ZipWriter zip;
    // A whole package with its content types, because the suite draws this file as well as the
    // importer reading it.
    const std::pair<std::string, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/ppt/presentation.xml" ContentType=")" +
             content + R"(presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" ContentType=")" +
             content + R"(slide+xml"/></Types>)"},
        {"_rels/.rels", rels_start + R"(<Relationship Id="rId1" Type=")" + kind +
                            R"(officeDocument" Target="ppt/presentation.xml"/></Relationships>)"},
        {"ppt/presentation.xml",
         fmt::format(R"(<p:presentation {}><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>)"
                     R"(<p:sldSz cx="12192000" cy="6858000"/></p:presentation>)",
                     namespaces)},
        {"ppt/_rels/presentation.xml.rels", rels_start + R"(<Relationship Id="rId1" Type=")" + kind +
                                                R"(slide" Target="slides/slide1.xml"/></Relationships>)"},
        {"ppt/slides/slide1.xml",
         fmt::format(R"(<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>)"
                     R"(</p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>)",
                     namespaces, tree)},
    };
    // Adds the parts in the order listed and records any that is refused.
    for (const auto& [name, bytes] : parts) EXPECT_TRUE(zip.add(name, bytes));
    auto bytes = std::move(zip).finish();
    EXPECT_TRUE(bytes);
    const fs::path path = folder / "outlines.pptx";
    std::ofstream(path, std::ios::binary) << (bytes ? *bytes : std::string());
    return path;
}

// The middles of the words the office suite draws for a PowerPoint file's
// first slide, in the deck's pixels (a slide 1920 wide).
std::map<std::string, QPointF> office_words(const fs::path& pptx, const fs::path& folder) {
    std::map<std::string, QPointF> words;
    const fs::path pdf = office_convert(pptx, "pdf", folder);
    // With -bbox the text comes as a page of words, each with its box in points from the upper
    // left corner.
    const std::string command =
        fmt::format("pdftotext -bbox -f 1 -l 1 '{}' '{}/words.html'", pdf.string(), folder.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string page = testing::read_file(folder / "words.html");
    std::smatch size;
    // Without the page's width there is no scale, and the empty result makes the caller's count
    // fail.
    if (!std::regex_search(page, size, std::regex(R"re(<page width="([\d.]+)")re"))) return words;
    // A slide of 960 points gives 2 px of the deck to a point.
    const double scale = 1920 / std::stod(size[1]);
    // Four sides and then the word, which ends at the next tag.
    const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)</word>)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), word); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        // The word is joined with its number on the page, such as "Tri@0", since "words" occurs
        // twice and would otherwise overwrite itself. The number is the size of the map before the
        // word goes in.
        words[m[5].str() + "@" + std::to_string(words.size())] =
            QPointF((std::stod(m[1]) + std::stod(m[3])) / 2 * scale, (std::stod(m[2]) + std::stod(m[4])) / 2 * scale);
    }
    return words;
}

// A word of a shape as the window shows the deck's first slide: its middle
// in the slide's pixels, and whether it stands inside its shape's outline
// (a triangle's or a diamond's) a little within its ends and its height.
struct ShownWord {
    // One word as the page's text has it, without the spaces around it.
    std::string text;
    // The middle of the word's box in pixels of the 1920 wide slide, so it can be set against the
    // suite's.
    QPointF at;
    // Stays false unless the page has found all four tested points of the word in the outline.
    bool inside = false;
};

// Opens the deck in the window as a user sees it and returns its words in document order: shape by
// shape, and from left to right within a text.
std::vector<ShownWord> window_words(const testing::PageDeck& deck) {
    std::vector<ShownWord> shown;
    webview::testing::EnginePage page(deck.address("?app=1"));
    EXPECT_EQ(page.value(testing::ready), true);
    // The script takes each shape's words by a range around them. A point is turned into shares of
    // the shape's box; in the triangle the distance from the middle, doubled, may be at most the
    // share of the height, so at half height 0.3 is inside (0.4 against 0.5) and 0.2 is not (0.6).
    // In the diamond the two doubled distances together may be at most 1. Tested are four points
    // of the word, 1 px within its ends and at 30 and 70 percent of its height.
    const base::Json words = page.value(
        "(() => { const e = window.deckEditor.editing; const s = e.slide; const o = s.getBoundingClientRect();"
        " const k = o.width / 1920; const out = []; const range = document.createRange();"
        " for (const shape of s.querySelectorAll('[data-shape]')) { const b = shape.getBoundingClientRect();"
        " const u = (x, y) => [(x - b.left) / b.width, (y - b.top) / b.height];"
        " const inside = shape.dataset.shape === 'triangle' ? ([x, y]) => y <= 1 && Math.abs(x - 0.5) * 2 <= y"
        " : ([x, y]) => Math.abs(x - 0.5) * 2 + Math.abs(y - 0.5) * 2 <= 1;"
        " const walker = document.createTreeWalker(shape, NodeFilter.SHOW_TEXT);"
        " for (let n; (n = walker.nextNode());) for (const m of n.textContent.matchAll(/\\S+/g)) {"
        " range.setStart(n, m.index); range.setEnd(n, m.index + m[0].length); const r = range.getBoundingClientRect();"
        " const kept = [[r.left + 1, r.top + r.height * 0.3], [r.right - 1, r.top + r.height * 0.3],"
        " [r.left + 1, r.bottom - r.height * 0.3], [r.right - 1, r.bottom - r.height * 0.3]]"
        ".every(([x, y]) => inside(u(x, y)));"
        " out.push([m[0], (r.left + r.width / 2 - o.left) / k, (r.top + r.height / 2 - o.top) / k, kept]); } }"
        " return out; })()");
    EXPECT_TRUE(words.is_array()) << words.dump();
    // A script that failed gives no list; the check above has recorded it, and the caller's count
    // then stops the test.
    if (!words.is_array()) return shown;
    for (const base::Json& w : words)
        shown.push_back({w[0].get<std::string>(), QPointF(w[1].get<double>(), w[2].get<double>()), w[3] == true});
    return shown;
}

// The office suite draws each word of a file's first slide where the window
// shows it, give or take the faces' own line heights.
void expect_drawn_as_shown(const fs::path& pptx, const std::vector<ShownWord>& shown, const fs::path& folder) {
    // Pairs the words by their number, so the suite's page has to give them in the same order as
    // the window does.
    const std::map<std::string, QPointF> drawn = office_words(pptx, folder);
    std::string listed;
    for (const auto& [word, at] : drawn) listed += fmt::format("{} ({:.0f}, {:.0f}) ", word, at.x(), at.y());
    // The counts are asserted before the words are paired; a word split by the suite would
    // otherwise shift all that follow.
    ASSERT_EQ(drawn.size(), shown.size()) << listed;
    for (std::size_t n = 0; n < shown.size(); ++n) {
        // Both the word and its number have to fit, so an exchange of two words is noticed too.
        const auto found = drawn.find(shown[n].text + "@" + std::to_string(n));
        ASSERT_NE(found, drawn.end()) << shown[n].text << ": " << listed;
        // 12 px is well below the height of a line, so a word on the wrong line or in another
        // column fails.
        EXPECT_NEAR(found->second.x(), shown[n].at.x(), 12) << shown[n].text;
        EXPECT_NEAR(found->second.y(), shown[n].at.y(), 12) << shown[n].text;
    }
}

// The words of an imported triangle and diamond are laid in the outline's
// text area, in the window, the file written again and on import, where the
// office suite lays them: the window's words stand where the suite draws
// the first file's and the second's, and inside their outlines.
TEST(DeckRoundTrip, words_in_an_imported_triangle_and_diamond_lie_in_the_outlines_text_area) {
    qm_test::TempDir work;
    testing::PageDeck deck;
    empty_deck(deck);
    // The file is kept, because the suite's drawing of it is compared with the window below.
    const fs::path file = worded_outlines_file(work.path());
    {
        const auto live = LiveDeck::load("outlines", deck.served.folder / "site");
        const auto report = import_pptx(file, *live, true);
        ASSERT_TRUE(report) << report.error().with_causes();
    }
    std::string html;
    for (const auto& entry : fs::directory_iterator(deck.served.folder / "site/slides"))
        html += testing::read_file(entry.path());
    // The outline's words are centred as a block in the box's width and height.
    EXPECT_NE(html.find("justify-content:center;text-align:left;align-content:center\">"), std::string::npos) << html;

    const std::vector<ShownWord> shown = window_words(deck);
    // Tri, words, Dia, words: the indices below rest on this order.
    ASSERT_EQ(shown.size(), 4u);
    for (const ShownWord& word : shown) EXPECT_TRUE(word.inside) << word.text;
    // Each shape's two words on lines of their own: the text area wraps them.
    EXPECT_GT(shown[1].at.y() - shown[0].at.y(), 20);
    EXPECT_GT(shown[3].at.y() - shown[2].at.y(), 20);
    // The deck goes out again with the words laid by the engine, to be drawn by the suite as the
    // second file.
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    const fs::path ours = written_pptx(deck, measured, work.path());

    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0) return;
    // The same words of the window are the measure for both files, so the import is tested by the
    // first and the export by the second.
    for (const auto& [name, pptx] : {std::pair{"the first file", file}, {"the file written again", ours}}) {
        SCOPED_TRACE(name);
        // Each file gets a folder of its own by its stem, so the profile and the list of words of
        // one are not taken for the other's.
        expect_drawn_as_shown(pptx, shown, work.path() / (pptx.stem().string() + "-office"));
    }
}

// Words typed straight into a triangle and a diamond of the deck go to the
// file in the outline's text area, where the office suite draws them as
// the window shows them.
TEST(DeckRoundTrip, words_typed_in_a_triangle_and_a_diamond_go_to_the_file_in_their_text_area) {
    testing::PageDeck deck;
    empty_deck(deck);
    deck.served.site("deck.json", R"({"title":"Outlines","size":[1920,1080],"slides":[{"file":"slides/one.html"}]})");
    // Plain text directly in the shapes, with no element around it: it is the look that has to
    // keep it within the outline.
    deck.served.site("slides/one.html",
                     "<section class=\"slide\">\n"
                     "<div data-shape=\"triangle\" style=\"position:absolute;left:200px;top:200px;width:480px;"
                     "height:360px\">Weigh every crate</div>\n"
                     "<div data-shape=\"diamond\" style=\"position:absolute;left:900px;top:200px;width:480px;"
                     "height:360px\">Load the ferry</div>\n</section>\n");
    const std::vector<ShownWord> shown = window_words(deck);
    // Three words in each shape, the triangle's first.
    ASSERT_EQ(shown.size(), 6u);
    for (const ShownWord& word : shown) EXPECT_TRUE(word.inside) << word.text;
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    // The words' boxes are the text areas: the middle half across, below
    // the triangle's first half and in the diamond's middle half down, of
    // what the shapes' padding (12 px down, 20 px across) leaves.
    std::vector<base::Json> boxes;
    for (const base::Json& item : measured["slides"][0]["items"])
        if (item["kind"] == "text") boxes.push_back(item);
    ASSERT_EQ(boxes.size(), 2u) << measured.dump();
    // The padding leaves 440 by 336 of the 480 by 360. Half of that across is 220, starting 110
    // in. The triangle's area is the lower half, so 168 down from the padding, and 168 high; the
    // diamond's is the middle half, 84 down and also 168 high. Tops are thus 380 and 296.
    for (const auto& [box, left, top] :
         {std::tuple{boxes[0], 200.0, 200 + 12 + 168.0}, {boxes[1], 900.0, 200 + 12 + 84.0}}) {
        EXPECT_NEAR(box["x"].get<double>(), left + 20 + 110, 1) << box.dump();
        EXPECT_NEAR(box["w"].get<double>(), 220, 1) << box.dump();
        EXPECT_NEAR(box["y"].get<double>(), top, 1) << box.dump();
        EXPECT_NEAR(box["h"].get<double>(), 168, 1) << box.dump();
        // The words are centred in height within the area, which the file needs to place them like
        // the window.
        EXPECT_EQ(box["valign"], "middle") << box.dump();
    }
    qm_test::TempDir work;
    const fs::path ours = written_pptx(deck, measured, work.path());
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0) return;
    expect_drawn_as_shown(ours, shown, work.path() / "office");
}

// A file the office suite wrote from a slide of its own comes back from a
// deck drawn in the program's engine with the same lines, levels and runs.
TEST(DeckRoundTrip, an_office_file_comes_back_with_its_lines_levels_and_runs) {
    // Asked first, since the file to start from is made by the suite too and nothing here could
    // run without it.
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice and pdftotext are not installed (libreoffice-impress-nogui, poppler-utils)";
    qm_test::TempDir work;
    // The two files are converted in folders of their own: the drawing of lines writes the same
    // text.txt for each.
    fs::create_directories(work.path() / "theirs");
    fs::create_directories(work.path() / "ours");
    // The source is a drawing in the suite's own format from the test folder, so the file to
    // import is really of the suite's writing.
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
    // Ours comes from the engine's measurement of the imported slide, so it has gone through
    // import, layout and export.
    const fs::path ours = written_pptx(deck, measured, work.path() / "ours");

    const std::vector<FileParagraph> theirs = file_paragraphs(original);
    // The suite's file holds the sentence as five runs, a word in capitals
    // and two levels.
    ASSERT_EQ(theirs.size(), 6u);
    EXPECT_EQ(theirs[0].runs, (std::vector<std::string>{":Regional ", "C:plan"}));
    // The joining leaves a new entry wherever the style changes: plain, bold, plain, italic,
    // plain.
    EXPECT_EQ(theirs[1].runs,
              (std::vector<std::string>{":We leave at eight ", "b:sharp", ": and ", "i:return", ": by noon."}));
    EXPECT_EQ(theirs[3].level, "1");
    // Words, levels and styles of all paragraphs at once, in order; the printing above shows the
    // first difference.
    EXPECT_EQ(file_paragraphs(ours), theirs);
    // Both files are drawn by the same suite with the same faces, so a line that breaks elsewhere
    // comes from our file.
    EXPECT_EQ(drawn_lines(ours, work.path() / "ours"), drawn_lines(original, work.path() / "theirs"));
}

// A deck's table with the look's rules and capitals, and a rounded
// picture, go into the file and come back as they were typed and drawn.
TEST(DeckRoundTrip, a_table_its_rules_and_a_rounded_picture_come_back_from_the_file) {
    testing::PageDeck deck;
    empty_deck(deck);
    deck.served.site("deck.json",
                     R"({"title":"Round trip","size":[1920,1080],"slides":[{"file":"slides/table.html"}]})");
    // The image is stored under media/ and shown from there, so it takes the same way into the
    // file as any picture of a deck.
    const auto dot = base::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR42mP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    ASSERT_TRUE(dot);
    deck.served.site("media/dot.png", *dot);
    // The table has no rules or capitals of its own; they come from the look. The square image
    // covers a box of 300 by 200 px, so it is laid 300 by 300 with 50 px hidden above and below:
    // 50 of 300 is the 16.67 percent expected at the end, and the whole picture's top is 600 less
    // 50.
    deck.served.site("slides/table.html",
                     "<section class=\"slide\"><h2>Regions</h2><table><tr><th>Region</th><th>Sales</th></tr>"
                     "<tr><td>North</td><td>12</td></tr></table><img src=\"media/dot.png\" alt=\"\" "
                     "style=\"position:absolute;left:1400px;top:600px;width:300px;height:200px;border-radius:24px\">"
                     "</section>\n");
    const base::Json measured = measured_in_engine(deck);
    ASSERT_TRUE(measured.contains("slides")) << measured.dump();
    qm_test::TempDir work;
    const fs::path file = written_pptx(deck, measured, work.path());

    // A second deck takes the file in, so nothing found in it can be left over from the first.
    testing::PageDeck back;
    empty_deck(back);
    const auto live = LiveDeck::load("back", back.served.folder / "site");
    // Imports the program's own file, so this is the one round trip here that begins with a deck
    // and ends with one.
    const auto report = import_pptx(file, *live, true);
    ASSERT_TRUE(report) << report.error().with_causes();
    std::string html;
    for (const auto& entry : fs::directory_iterator(back.served.folder / "site/slides"))
        html += testing::read_file(entry.path());
    // The capitals have to return as a style on a cell that still says "Region", and the rule
    // below the heading as a border of the cell.
    EXPECT_TRUE(std::regex_search(
        html, std::regex("<th style=\"[^\"]*border-bottom:3px solid #[0-9a-f]{6};[^\"]*text-transform:uppercase\">"
                         "Region</th>")))
        << html;
    // The body's rule is the thinner one, 1 px, and must not be mixed up with the heading's 3.
    EXPECT_TRUE(std::regex_search(html, std::regex("<td style=\"[^\"]*border-bottom:1px solid [^>]*>North</td>")))
        << html;
    // Capitals written into the words could not be undone, so the typed spelling must be the one
    // that came back.
    EXPECT_EQ(html.find("REGION"), std::string::npos) << html;
    // The look covers the box with the square picture: the file holds that
    // as a crop, which comes back as the whole picture cut so, its corners
    // still round.
    EXPECT_NE(html.find("top:550px;width:300px;height:300px;object-fit:fill;border-radius:0;"
                        "clip-path:inset(16.67% 0 16.67% 0 round 24px)\">"),
              std::string::npos)
        << html;
}

}  // namespace
}  // namespace slides
