// The PowerPoint writer: the ZIP archive, the small writers as tables, and
// whole packages read back by the import's own reader, by LibreOffice and
// by Python's office readers.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "measured_deck.h"
#include "slides/deck_record.h"
#include "slides/import/import_pptx.h"
#include "slides/import/package.h"
#include "slides/import/xml.h"
#include "slides/live_deck.h"
#include "slides/pptx/pptx_writer.h"
#include "slides/pptx/zip_writer.h"
#include "test_support/command_line.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;
using base::Json;

// Parses afresh on each call, so two packages compared with each other start from separate but
// equal records. The result is dereferenced unchecked: the constant has to stay valid JSON.
Json measured() { return *base::parse_json(testing::measured_deck); }

// A file stream does not create folders, so the parents are made first. Binary mode keeps line
// breaks as they are, and the temporary stream closes at the end of its statement, so a reader
// called next finds the whole content.
void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Asks the shell, whose "command -v" exits with 0 when the program is found on the PATH. The name
// goes into the command unquoted, so pass a plain program name.
bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Debian's own interpreter, where its office modules live.
constexpr const char* debian_python = "/usr/bin/python3";

// Each test gets its own temporary folder with a site holding the two media files that the
// measured deck names. Tests usually call written() for the package and parts_of() to look inside
// it.
class PptxDeck : public ::testing::Test {
protected:
    // The folder must exist before the save, since QImage does not create it. The photo is a real
    // PNG of 40 by 30 pixels; the WebP file holds just four letters, enough for a picture that is
    // expected to be left out for its kind.
    void SetUp() override {
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(QColor(20, 120, 200));
        fs::create_directories(site / "media");
        ASSERT_TRUE(photo.save(QString::fromStdString((site / "media/photo.png").string()), "PNG"));
        write_bytes(site / "media/clip.webp", "RIFF");
    }
    // A failed write is recorded as a test failure and gives an empty PptxFile, so the caller goes
    // on instead of dereferencing an error. The flag asks for the basic typefaces.
    PptxFile written(bool basic = false) {
        auto file = write_pptx("Plan", site, measured(), basic);
        EXPECT_TRUE(file) << file.error().with_causes();
        return file ? *file : PptxFile();
    }
    // read_package takes a path, so the bytes pass through read.pptx, which each call overwrites.
    // A package that cannot be read gives an empty map, on which a later at() throws and fails the
    // test.
    PartMap parts_of(const std::string& bytes) {
        write_bytes(dir.path() / "read.pptx", bytes);
        auto parts = read_package(dir.path() / "read.pptx");
        EXPECT_TRUE(parts) << parts.error().with_causes();
        return parts ? *parts : PartMap();
    }

    qm_test::TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path site = dir.path() / "site";
};

TEST(ZipWriter, the_same_entries_give_the_same_bytes_that_readers_accept) {
    qm_test::TempDir dir;
    // Finishing uses up the writer, so the lambda builds a new one each time. The entries cover an
    // empty part, a long one and a name beyond ASCII.
    const auto archive = [] {
        ZipWriter zip;
        EXPECT_TRUE(zip.add("[Content_Types].xml", "<Types/>"));
        EXPECT_TRUE(zip.add("ppt/empty.xml", ""));
        EXPECT_TRUE(zip.add("ppt/media/big.bin", std::string(300000, 'q') + "tail"));
        EXPECT_TRUE(zip.add("ppt/ünï.xml", "<a/>"));
        return std::move(zip).finish().value();
    };
    const std::string bytes = archive();
    EXPECT_EQ(bytes, archive());
    // The entries hold over 300000 bytes, nearly all of them the same letter, so a total below
    // 10000 shows that the content is compressed.
    EXPECT_LT(bytes.size(), 10000u);
    write_bytes(dir.path() / "a.zip", bytes);
    auto parts = read_package(dir.path() / "a.zip");
    ASSERT_TRUE(parts) << parts.error().with_causes();
    EXPECT_EQ(parts->size(), 4u);
    EXPECT_EQ(parts->at("ppt/media/big.bin").size(), 300004u);
    EXPECT_EQ(parts->at("ppt/empty.xml"), "");
    EXPECT_EQ(parts->at("ppt/ünï.xml"), "<a/>");
    if (have("unzip")) {
        EXPECT_NE(qm_test::shell_output("unzip -t '" + (dir.path() / "a.zip").string() + "'").find("No errors"),
                  std::string::npos);
    }
    if (fs::exists(debian_python)) {
        const std::string listed =
            qm_test::shell_output(std::string(debian_python) +
                                  " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                  "print(z.testzip(), sorted(set(i.date_time for i in z.infolist())), "
                                  "[i.external_attr for i in z.infolist()])\" '" +
                                  (dir.path() / "a.zip").string() + "'");
        // testzip() gives None when each checksum matches. The set of dates shrinks to a single
        // value, the earliest a ZIP entry can carry, so no clock time gets into the bytes; the
        // four zeros are the attributes of the four entries.
        EXPECT_EQ(listed, "None [(1980, 1, 1, 0, 0, 0)] [0, 0, 0, 0]\n");
    }
}

TEST(ZipWriter, an_entry_of_4_GiB_is_refused_without_zip64) {
    // Pages that are never touched: the size alone is refused.
    const std::size_t size = 0x100000000ull;
    // The size is 4294967296, one more than a 32-bit size field can hold. Mapping it without
    // reserving memory gives a valid pointer and length at almost no cost, as long as nobody reads
    // the pages.
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ZipWriter zip;
    auto added = zip.add("ppt/media/huge.bin", std::string_view(static_cast<const char*>(pages), size));
    ::munmap(pages, size);
    // The pages are unmapped before this check because a failing ASSERT returns from the test at
    // once and would leave them mapped.
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), "the ZIP entry ppt/media/huge.bin reaches 4 GiB, which needs ZIP64");
    // A refused entry must not spoil the archive: the same writer still takes another entry and
    // finishes.
    ASSERT_TRUE(zip.add("a.xml", "<a/>"));
    EXPECT_TRUE(std::move(zip).finish());
}

TEST(PptxTypeface, interface_and_generic_names_become_basic_typefaces) {
    struct Case {
        const char* name;
        bool mono;
        bool basic;
        const char* typeface;
    };
    // The columns are name, mono flag, basic flag and expected typeface. The mono flag counts only
    // together with basic, where it beats the name: Helvetica becomes Courier New, while Inter
    // without basic stays Inter. Interface names and an empty name become Arial even without
    // basic, but "sans-serif" is then kept as it stands. "GEORGIA Pro" shows that neither case nor
    // extra words prevent a match.
    const Case cases[] = {
        {"Inter", false, false, "Inter"},
        {"Inter", true, false, "Inter"},
        {"Inter", false, true, "Arial"},
        {"", false, false, "Arial"},
        {"system-ui", false, false, "Arial"},
        {"-apple-system", false, false, "Arial"},
        {"BlinkMacSystemFont", false, false, "Arial"},
        {"ui-monospace", false, true, "Courier New"},
        {"JetBrains Mono", false, true, "Courier New"},
        {"Consolas", false, true, "Courier New"},
        {"Times New Roman", false, true, "Georgia"},
        {"serif", false, true, "Georgia"},
        {"sans-serif", false, true, "Arial"},
        {"Iowan Old Style", false, true, "Georgia"},
        {"Segoe UI", false, true, "Arial"},
        {"Helvetica", true, true, "Courier New"},
        {"sans-serif", false, false, "sans-serif"},
        {".SF NS", false, false, "Arial"},
        {"GEORGIA Pro", false, true, "Georgia"},
    };
    for (const Case& c : cases) EXPECT_EQ(pptx_typeface(c.name, c.mono, c.basic), c.typeface) << c.name;
}

TEST(PptxWriters, boxes_colours_numbers_and_escaping) {
    // One pixel is 6350 EMU, so x = 10 gives 63500. Turns are written in 60000ths of a degree and
    // brought into one positive circle: -90 becomes 270 × 60000 = 16200000. A negative width
    // becomes 0 while a negative offset is kept. A turn of 0.005 is too small to be written, and a
    // number given as text, or an item that is no object, counts as 0.
    const std::pair<Json, std::string> boxes[] = {
        {{{"x", 10}, {"y", 20}, {"w", 100}, {"h", 50}},
         R"(<a:xfrm><a:off x="63500" y="127000"/><a:ext cx="635000" cy="317500"/></a:xfrm>)"},
        {{{"x", -5}, {"w", -5}, {"rotate", -90}},
         R"(<a:xfrm rot="16200000"><a:off x="-31750" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>)"},
        {{{"rotate", 360}}, R"(<a:xfrm rot="0"><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>)"},
        {{{"rotate", 0.005}, {"x", "7"}}, R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>)"},
        {Json::array({1, 2}), R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>)"},
    };
    for (const auto& [item, xml] : boxes) EXPECT_EQ(transform_xml(item, "a"), xml) << item.dump();
    // Alpha digits within the colour are dropped and extra leading # signs skipped; text that
    // cannot be read as a colour becomes black. The separate alpha is written in 1000ths of a
    // percent, so 0.5 gives 50000. It is held at 0 from below, and 0.996 already counts as opaque,
    // which needs no alpha element.
    const std::tuple<std::string, double, std::string> colours[] = {
        {"#abcdef80", 1, R"(<a:srgbClr val="ABCDEF"/>)"},
        {"abc", 1, R"(<a:srgbClr val="000000"/>)"},
        {"", 1, R"(<a:srgbClr val="000000"/>)"},
        {"##00ff00", 0.5, R"(<a:srgbClr val="00FF00"><a:alpha val="50000"/></a:srgbClr>)"},
        {"#000000", 0.996, R"(<a:srgbClr val="000000"/>)"},
        {"#000000", -1, R"(<a:srgbClr val="000000"><a:alpha val="0"/></a:srgbClr>)"},
    };
    for (const auto& [colour, alpha, xml] : colours) EXPECT_EQ(srgb_colour_xml(colour, alpha), xml) << colour;
    // The form feed disappears because XML 1.0 does not allow that character even when escaped.
    // The apostrophe can stay, as attributes here are written in double quotes.
    EXPECT_EQ(xml_escape("<&\"\f'"), "&lt;&amp;&quot;'");
    // Sides are held between 914400 and 51206400 EMU: 10 pixels would give 63500 and are raised,
    // 10000 would give 63500000 and are lowered. A missing side or one given as text ends at the
    // lower limit.
    const std::pair<Json, std::int64_t> sides[] = {{Json::array({1920, 1080}), 12192000},
                                                   {Json::array({10, 10}), 914400},
                                                   {Json::array({10000}), 51206400},
                                                   {Json::array({1280}), 8128000},
                                                   {Json(), 914400},
                                                   {Json::array({"1920"}), 914400}};
    for (const auto& [size, emu] : sides) EXPECT_EQ(slide_side(size, 0), emu) << size.dump();
    EXPECT_EQ(slide_side(Json::array({1280}), 1), 914400);
    EXPECT_EQ(chart_number(3), "3");
    EXPECT_EQ(chart_number(4.5), "4.5");
    EXPECT_EQ(chart_number(-0.25), "-0.25");
    // Large values are written out in full, without an exponent.
    EXPECT_EQ(chart_number(1e21), "1000000000000000000000");
    // Columns count from 0, and after Z the letters go on with AA, so 27 is AB.
    EXPECT_EQ(column_letters(0), "A");
    EXPECT_EQ(column_letters(25), "Z");
    EXPECT_EQ(column_letters(27), "AB");
    // Data starts in row 2, below the row of series names. Three values therefore end in row 4,
    // and a count of 0 still gives a range of one cell rather than one that runs backwards.
    EXPECT_EQ(column_range(1, 0), "Sheet1!$B$2:$B$2");
    EXPECT_EQ(column_range(1, 3), "Sheet1!$B$2:$B$4");
}

TEST(PptxWriters, shapes_text_and_tables_follow_the_measured_items) {
    // The id is fixed at 5, since these checks look only at geometry, fill and line.
    const auto shape = [](Json item) { return write_shape(item, 5); };
    // The corner is a share of the shorter side in 100000ths: 20 of 100 gives 20000. The next case
    // would give 80000 and is held at 50000, where the corners already meet.
    EXPECT_NE(shape({{"shape", "rounded"}, {"w", 200}, {"h", 100}, {"radius", 20}}).find(R"(fmla="val 20000")"),
              std::string::npos);
    EXPECT_NE(shape({{"shape", "rounded"}, {"w", 200}, {"h", 100}, {"radius", 80}}).find(R"(fmla="val 50000")"),
              std::string::npos);
    EXPECT_NE(shape({{"shape", "Rect"}}).find(R"(prst="rect")"), std::string::npos);
    EXPECT_NE(shape({{"shape", "arrow-left"}}).find(R"(prst="leftArrow")"), std::string::npos);
    // Fill alpha and item opacity are multiplied: 1 × 0.5 gives 50000.
    EXPECT_NE(shape({{"fill", "#ffffff"}, {"fillAlpha", 1}, {"opacity", 0.5}}).find(R"(<a:alpha val="50000"/>)"),
              std::string::npos);
    // An alpha below 0.005 counts as no fill at all, while 0.005 itself is still written, as 500.
    EXPECT_NE(shape({{"fill", "#ffffff"}, {"fillAlpha", 0.004}}).find("<a:noFill/><a:ln><a:noFill/></a:ln>"),
              std::string::npos);
    EXPECT_NE(shape({{"fill", "#ffffff"}, {"fillAlpha", 0.005}}).find(R"(<a:alpha val="500"/>)"), std::string::npos);
    // A line is measured as a thin box but written as a stroke along its middle: y = 100 with h =
    // 4 gives 102 × 6350 = 647700, and the height becomes the stroke width, 4 × 6350 = 25400. An
    // alpha of 0 is raised to 5 percent instead of dropping the line.
    const std::string line = shape({{"shape", "line"}, {"y", 100}, {"h", 4}, {"fillAlpha", 0}});
    EXPECT_NE(line.find(R"(<a:off x="0" y="647700"/><a:ext cx="0" cy="0"/>)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"(<a:ln w="25400"><a:solidFill><a:srgbClr val="000000"><a:alpha val="5000"/>)"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("tailEnd"), std::string::npos);
    EXPECT_NE(shape({{"shape", "connector"}}).find(R"(<a:tailEnd type="triangle"/>)"), std::string::npos);
    // A line as the page turns it, about its middle: the file's box runs
    // from its start to its end, flipped where it runs left or up.
    const std::pair<double, std::string> turned_lines[] = {
        {90, R"(<a:xfrm><a:off x="1587500" y="330200"/><a:ext cx="0" cy="1905000"/>)"},
        {-90, R"(<a:xfrm flipV="1"><a:off x="1587500" y="330200"/><a:ext cx="0" cy="1905000"/>)"},
        {180, R"(<a:xfrm flipH="1"><a:off x="635000" y="1282700"/><a:ext cx="1905000" cy="0"/>)"},
        {-45, R"(<a:xfrm flipV="1"><a:off x="913981" y="609181"/><a:ext cx="1347038" cy="1347038"/>)"},
    };
    // The middle of the box is (250, 202) and half the length is 150. Turned by 90 degrees, the
    // line runs from y = 52 to y = 352 at x = 250, which gives the offset 1587500, 330200 and the
    // height 300 × 6350 = 1905000. At -90 the box is the same and only flipV tells the direction.
    for (const auto& [turn, xfrm] : turned_lines) {
        const std::string written =
            shape({{"shape", "connector"}, {"x", 100}, {"y", 200}, {"w", 300}, {"h", 4}, {"rotate", turn}});
        EXPECT_NE(written.find(xfrm), std::string::npos) << turn << " " << written;
        // The turn is already part of the box and its flips; a rot attribute would turn the line a
        // second time.
        EXPECT_EQ(written.find(" rot="), std::string::npos) << written;
    }
    // Shapes other than lines keep their box and carry the turn: -30 becomes 330 × 60000 =
    // 19800000.
    EXPECT_NE(shape({{"w", 200}, {"h", 100}, {"rotate", -30}}).find(R"(<a:xfrm rot="19800000">)"), std::string::npos);

    RelationshipList rels;
    const Json bulleted = {{"bullet", "bullet"}, {"level", 1}, {"runs", {{{"size", 20}, {"text", "a\nb"}}}}};
    // The last argument is the hang in pixels. At level 1 the left margin is two hangs, 2 × 27 ×
    // 6350 = 342900.
    const std::string para = paragraph_xml(bulleted, rels, false, 27);
    EXPECT_NE(para.find(R"(<a:pPr lvl="1" marL="342900" indent="-120650")"), std::string::npos) << para;
    const Json capitals = {{"runs", {{{"text", "Region"}, {"caps", true}}}}};
    // Capitals are set as a property of the run, so the text itself can stay as it was typed.
    EXPECT_NE(paragraph_xml(capitals, rels, false, 0).find(R"( cap="all" dirty="0">)"), std::string::npos);
    EXPECT_NE(para.find(R"(<a:spcPct val="41667"/>)"), std::string::npos);
    // A line break inside a run splits it into two runs with a break between them, and the break
    // carries the size too. A pixel is half a point and sizes are in 100ths of a point, so 20
    // pixels give 1000.
    EXPECT_NE(para.find(R"(<a:t>a</a:t></a:r><a:br><a:rPr lang="en-US" sz="1000" dirty="0">)"), std::string::npos)
        << para;
    EXPECT_NE(para.find(R"(<a:t>b</a:t></a:r><a:endParaRPr)"), std::string::npos);
    // Without runs there are no properties to repeat for the end of the paragraph, so that element
    // is left out.
    EXPECT_EQ(paragraph_xml({{"runs", Json::array()}}, rels, false, 0).find("endParaRPr"), std::string::npos);
    const Json linked = {{"runs", {{{"text", "x"}, {"link", "https://a"}, {"size", 10000}, {"spacing", -0.5}}}}};
    // Size 10000 would give 500000 and is held at 400000, which is 4000 points. A spacing of -0.5
    // pixels is -0.25 points, written as -25.
    const std::string with_link = paragraph_xml(linked, rels, false, 0);
    // The list is shared by the calls above, but none of their runs has a link, and its first
    // entry is the address of this one. The count must be checked before anything else with a link
    // is written.
    EXPECT_EQ(rels.size(), 2u);
    EXPECT_NE(with_link.find(R"(sz="400000" spc="-25" dirty="0")"), std::string::npos) << with_link;
    EXPECT_TRUE(rels[0].external && rels[0].target == "https://a");
    // A paragraph that is plain text instead of an object must not stop the writer. Wrapping is on
    // when the item does not say, and the box comes out four pixels wider than measured: 104 ×
    // 6350 = 660400.
    const std::string box =
        write_text_box({{"valign", "bottom"}, {"w", 100}, {"paragraphs", Json::array({"x"})}}, 3, rels, false);
    EXPECT_NE(box.find(R"(wrap="square" lIns="0" tIns="0" rIns="0" bIns="0" anchor="b")"), std::string::npos) << box;
    EXPECT_NE(box.find(R"(cx="660400")"), std::string::npos) << box;

    // Spans here do not fit the grid of two rows and two columns. A rowspan of 3 is cut to 2 and a
    // colspan of 0 counts as 1; the second cell asks for 2.7 columns where one is left. In the
    // second row the first slot is covered from above, so a vMerge cell fills it and the row's own
    // cell moves to the second column.
    const Json table = {
        {"columns", {100, 100}},
        {"rows",
         {{{"h", 0}, {"cells", {{{"rowspan", 3}, {"colspan", 0}}, {{"colspan", 2.7}}, {{"pad", {4, 8, 4, 8}}}}}},
          {{"h", 10}, {"cells", {{{"line", "#000000"}, {"lineWidth", 0}}}}}}}};
    const std::string xml = write_table(table, 4, rels, false);
    // A height of 0 is written as 1, so the row keeps a positive height.
    EXPECT_NE(xml.find(R"(<a:tr h="1"><a:tc rowSpan="2">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<a:tr h="63500"><a:tc vMerge="1">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<a:lnB w="0"><a:noFill/></a:lnB>)"), std::string::npos);
    EXPECT_EQ(xml.find("gridSpan"), std::string::npos) << "the second cell has one slot left";
    EXPECT_NE(xml.find("<a:tblPr/>"), std::string::npos);
    const Json headed = {{"rows", {{{"cells", {{{"header", true}}, {{"header", true}}}}}}}};
    // The first row is marked as a heading when its cells are header cells, as both are here; the
    // table above has none and gets a bare element.
    EXPECT_NE(write_table(headed, 4, rels, false).find(R"(<a:tblPr firstRow="1"/>)"), std::string::npos);
    // Without columns the grid still gets one, as wide as the table: 10 × 6350 = 63500.
    EXPECT_NE(write_table({{"w", 10}}, 4, rels, false).find(R"(<a:tblGrid><a:gridCol w="63500"/></a:tblGrid>)"),
              std::string::npos);
}

// A picture clipped to a polygon PowerPoint has keeps that outline, and any
// other polygon (an outline cut by a crop) a path of its own; corners are
// read in shares or pixels of the box, from any corner on.
TEST(PptxWriters, a_picture_takes_the_outline_it_is_clipped_to) {
    // An empty preset stands for a path of its own. Two corners enclose no area, so that row falls
    // back to the rectangle. A polygon wins over the radius, and a radius of 50 in a box 100 high
    // gives an ellipse for a circle clip.
    const struct {
        const char* clip;
        double radius;
        const char* preset;
    } rows[] = {
        {"polygon(50% 0px, 100% 100%, 0px 100%)", 0, "triangle"},
        {"polygon(nonzero, 100% 50%, 50% 100%, 0px 50%, 50% 0px)", 0, "diamond"},
        {"polygon(0px 0px, 200px 100px, 0px 100px)", 0, "rtTriangle"},
        {"polygon(50% 0px, 100% 100%, 10% 100%)", 0, ""},
        {"polygon(50% 0px, 100% 100%)", 0, "rect"},
        {"circle(50%)", 50, "ellipse"},
        {"polygon(50% 0px, 100% 100%, 0px 100%)", 50, "triangle"},
        {"", 20, "roundRect"},
    };
    for (const auto& row : rows) {
        // The picture is entered as already stored, since this test puts no file on disk. A new
        // package and list for each row keep the rows apart.
        PptxPackage package;
        package.stored_pictures["media/a.png"] = "media/image1.png";
        RelationshipList rels;
        const Json item = {{"src", "media/a.png"}, {"w", 200}, {"h", 100}, {"radius", row.radius}, {"clip", row.clip}};
        const auto written = write_picture(package, 4, item, rels);
        ASSERT_TRUE(written) << written.error().with_causes();
        // Own paths use a grid of 100000 by 100000 over the box whatever its size, so the corner
        // at 10% lies at x = 10000.
        const std::string outline =
            *row.preset ? fmt::format(R"(<a:prstGeom prst="{}">)", row.preset)
                        : R"(<a:path w="100000" h="100000"><a:moveTo><a:pt x="50000" y="0"/></a:moveTo><a:lnTo>)"
                          R"(<a:pt x="100000" y="100000"/></a:lnTo><a:lnTo><a:pt x="10000" y="100000"/></a:lnTo>)"
                          "<a:close/></a:path>";
        EXPECT_NE(written->find(outline), std::string::npos) << row.clip << "\n" << *written;
    }
}

// Only plain relative paths pass. Steps such as .. or ., absolute paths, drive letters,
// backslashes, empty text and names starting with a dot, at any depth, are refused.
TEST(PptxWriters, deck_paths_of_pictures) {
    for (const char* refused :
         {"../secret.png", "./a.png", "/a.png", "C:/a.png", ".hidden/a.png", "media/.a.png", "media\\a.png", ""})
        EXPECT_FALSE(deck_file_path(refused)) << refused;
    for (const char* accepted : {"media/a.png", "a.png"}) EXPECT_TRUE(deck_file_path(accepted)) << accepted;
}

TEST_F(PptxDeck, the_package_is_whole_ordered_and_the_same_every_time) {
    const auto [name, bytes, left_out] = written();
    EXPECT_EQ(name, "Plan");
    // Writing the deck a second time must give identical bytes, so nothing may depend on the time
    // or on an unordered walk.
    EXPECT_EQ(bytes, written().bytes);
    const PartMap parts = parts_of(bytes);
    // Every part parses, every relationship's target is there, and the
    // content types name every part.
    auto types = parse_part_xml(parts.at("[Content_Types].xml"));
    ASSERT_TRUE(types);
    std::set<std::string> overridden, defaults;
    for (XmlNode n = first_child_element(root_element(**types)); n; n = next_element(n)) {
        // Part names start with a slash in the content types but not in the part map, so the first
        // character is cut off.
        if (local_name(n) == "Override")
            overridden.insert(std::string(attribute(n, "PartName").value_or("")).substr(1));
        if (local_name(n) == "Default") defaults.insert(std::string(attribute(n, "Extension").value_or("")));
    }
    for (const auto& [part, content] : parts) {
        if (part == "[Content_Types].xml") continue;
        const std::string extension = part.substr(part.rfind('.') + 1);
        if (extension == "xml" || extension == "rels") {
            EXPECT_TRUE(parse_part_xml(content)) << part;
            // Parts ending in .xml need an entry of their own, because the extension cannot tell a
            // slide from a theme. Relationship parts are parsed but not looked up, and other files
            // are covered by extension.
            if (extension == "xml") {
                EXPECT_TRUE(overridden.contains(part)) << part;
            }
        } else {
            EXPECT_TRUE(defaults.contains(extension)) << part;
        }
        if (extension != "rels") continue;
        // Targets are relative to the folder of the part that owns the relationships, two levels
        // up: for ppt/slides/_rels/slide1.xml.rels that is ppt/slides, from where
        // ../media/image1.png resolves to ppt/media/image1.png.
        const fs::path owner = fs::path(part).parent_path().parent_path();
        auto rels = parse_part_xml(content);
        for (XmlNode r = first_child_element(root_element(**rels)); r; r = next_element(r)) {
            if (attribute(r, "TargetMode") == "External") continue;
            const std::string target =
                (owner / std::string(attribute(r, "Target").value_or(""))).lexically_normal().string();
            EXPECT_TRUE(parts.contains(target)) << part << " → " << target;
        }
    }
    // The check in the other direction: no entry may name a part that is not in the archive.
    for (const std::string& part : overridden) EXPECT_TRUE(parts.contains(part)) << part;
    EXPECT_TRUE(defaults.contains("png") && defaults.contains("xlsx"));
    EXPECT_FALSE(defaults.contains("webp")) << "a WebP file is left out";
    // What is left out is said, and so is what the page could not draw.
    EXPECT_EQ(left_out,
              (std::vector<std::string>{
                  "on slide 2, a picture is left out: media/clip.webp is not a kind of picture PowerPoint shows",
                  "on slide 2, the drawing <svg> could not be drawn and is left out"}));
    EXPECT_EQ(parts.count("ppt/media/image1.png") + parts.count("ppt/media/image2.png"), 2u)
        << "one part for the file used twice, one for the picture the page drew";
    EXPECT_FALSE(parts.contains("ppt/media/image3.png"));
    EXPECT_TRUE(parts.contains("ppt/notesSlides/notesSlide1.xml"));
    EXPECT_FALSE(parts.contains("ppt/notesSlides/notesSlide2.xml"));
    EXPECT_TRUE(parts.contains("ppt/theme/theme2.xml"));

    const std::string& presentation = parts.at("ppt/presentation.xml");
    EXPECT_NE(presentation.find(R"(<p:sldSz cx="12192000" cy="6858000"/>)"), std::string::npos);
    // Slide ids start at 256, the lowest value the format allows.
    EXPECT_NE(presentation.find(R"(<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/>)"),
              std::string::npos);
    EXPECT_NE(presentation.find(R"(<p:notesMasterId r:id="rId4"/>)"), std::string::npos);
    EXPECT_NE(presentation.find(R"(<a:latin typeface="Inter"/>)"), std::string::npos);
    EXPECT_NE(
        parts.at("ppt/_rels/presentation.xml.rels")
            .find(R"(Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme")"),
        std::string::npos);
    EXPECT_NE(parts.at("ppt/theme/theme1.xml").find(R"(name="Q3 review &amp; &lt;plan&gt;")"), std::string::npos);
    EXPECT_NE(parts.at("ppt/theme/theme2.xml").find(R"(name="Notes")"), std::string::npos);
    const std::string& one = parts.at("ppt/slides/slide1.xml");
    EXPECT_NE(one.find(R"(<p:transition spd="med"><p:fade/></p:transition>)"), std::string::npos);
    EXPECT_NE(one.find(R"(<p:cNvPr id="7" name="Picture 7"/>)"), std::string::npos);
    // The crop is written in 100000ths of the picture, so 0.1 gives 10000, and the sides the
    // record omits become 0.
    EXPECT_NE(one.find(R"(<a:srcRect l="10000" t="0" r="10000" b="0"/>)"), std::string::npos);
    const std::string& one_rels = parts.at("ppt/slides/_rels/slide1.xml.rels");
    EXPECT_NE(one_rels.find(R"(Target="https://example.com/report?a=1&amp;b=2" TargetMode="External")"),
              std::string::npos);
    EXPECT_NE(one_rels.find(
                  R"(Id="rId6" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide")"),
              std::string::npos)
        << one_rels;
    const std::string& notes = parts.at("ppt/notesSlides/notesSlide1.xml");
    // The blank line in the notes becomes an empty paragraph instead of being dropped, which lets
    // the import restore the notes exactly.
    EXPECT_NE(notes.find("<a:t>Say hello</a:t></a:r></a:p><a:p><a:r><a:rPr lang=\"en-US\"/><a:t></a:t>"),
              std::string::npos);
    const std::string& two = parts.at("ppt/slides/slide2.xml");
    EXPECT_NE(two.find(R"(<a:tc gridSpan="2"><a:txBody>)"), std::string::npos);
    EXPECT_NE(two.find(R"(name="Chart 3")"), std::string::npos);
    EXPECT_EQ(two.find("id=\"6\""), std::string::npos) << "the unknown kind is passed over";
    const std::string& chart = parts.at("ppt/charts/chart1.xml");
    EXPECT_NE(chart.find(R"(<c:showVal val="0"/>)"), std::string::npos);
    EXPECT_NE(chart.find("<c:legend>"), std::string::npos);
    EXPECT_NE(chart.find(R"(<c:pt idx="1"><c:v>4.5</c:v></c:pt>)"), std::string::npos);

    // The archive's order: the content types, the package relationships, then the parts by name.
    const std::string raw = bytes;
    std::vector<std::string> order;
    // Walks the local file headers by their signature. The length of the name is two bytes at
    // offset 26, low byte first, and the name starts at offset 30.
    for (std::size_t at = 0; (at = raw.find(std::string_view("PK\x03\x04", 4), at)) != std::string::npos; at += 4) {
        const auto length = std::uint8_t(raw[at + 26]) | std::uint8_t(raw[at + 27]) << 8;
        order.push_back(raw.substr(at + 30, length));
        // Time and date are four bytes at offset 10. The date 0x0021 is year 0 from 1980, month 1,
        // day 1. The explicit length is needed because the text starts with zero bytes.
        EXPECT_EQ(raw.substr(at + 10, 4), std::string("\0\0\x21\0", 4)) << order.back();
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "[Content_Types].xml");
    EXPECT_EQ(order[1], "_rels/.rels");
    EXPECT_EQ(order[2], "ppt/_rels/presentation.xml.rels");
    // Names compare byte by byte, and "_" comes before "p", so the package relationships fit into
    // the sorted run.
    EXPECT_TRUE(std::is_sorted(order.begin() + 1, order.end()));
}

TEST_F(PptxDeck, a_picture_through_a_media_folder_leading_out_of_the_deck_is_left_out) {
    qm_test::TempDir outside;
    // The photo is copied before its folder is moved away and replaced by the link. It can thus
    // still be reached under the same path, and its absence from the package comes from where the
    // link leads, not from a missing file.
    fs::copy_file(site / "media/photo.png", outside.path() / "photo.png");
    fs::rename(site / "media", dir.path() / "kept");
    fs::create_directory_symlink(outside.path(), site / "media");
    const PartMap parts = parts_of(written().bytes);
    EXPECT_EQ(parts.count("ppt/media/image1.png") + parts.count("ppt/media/image2.png"), 1u)
        << "only the picture the page drew";
}

TEST_F(PptxDeck, records_the_page_could_not_measure_are_refused) {
    // Each record is paired with its exact message. An error is reported even when slides are
    // present, and a missing list of slides is told apart from an empty one.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error": "the fonts did not load", "slides": [{}]})",
         "the deck could not be measured: the fonts did not load"},
        {"null", "the deck was not measured"},
        {R"({"title": "x"})", "the deck was not measured"},
        {R"({"slides": []})", "the deck has no slides to export"},
        {R"({"slides": [{"items": [{"kind": "picture", "data": "data:image/png;base64,@@@@"}]}]})",
         "a picture the page drew could not be read"},
    };
    for (const auto& [record, message] : cases) {
        auto file = write_pptx("Plan", site, *base::parse_json(record), false);
        ASSERT_FALSE(file) << record;
        EXPECT_EQ(file.error().message(), message);
    }
    // Without notes: no notes master, no second theme; without text: Arial.
    auto plain = write_pptx("Plan", site, *base::parse_json(R"({"slides": [{"notes": " \n "}]})"), false);
    ASSERT_TRUE(plain);
    const PartMap parts = parts_of(plain->bytes);
    EXPECT_FALSE(parts.contains("ppt/notesMasters/notesMaster1.xml") || parts.contains("ppt/theme/theme2.xml"));
    EXPECT_EQ(parts.at("ppt/presentation.xml").find("notesMaster"), std::string::npos);
    EXPECT_NE(parts.at("ppt/theme/theme1.xml").find(R"(name="Deck")"), std::string::npos);
    EXPECT_NE(parts.at("ppt/theme/theme1.xml").find(R"(<a:latin typeface="Arial"/>)"), std::string::npos);
    EXPECT_NE(parts.at("ppt/presentation.xml").find(R"(<p:sldSz cx="914400" cy="914400"/>)"), std::string::npos);
}

TEST_F(PptxDeck, basic_fonts_name_only_the_three_typefaces) {
    const PartMap parts = parts_of(written(true).bytes);
    for (const auto& [part, content] : parts) {
        if (!part.ends_with(".xml")) continue;
        // Compiled once for all parts. The delimiter re is needed because the pattern itself
        // contains a bracket followed by a quote, which would end a plain raw string.
        static const std::regex typeface(R"re(typeface="([^"]*)")re");
        for (std::sregex_iterator it(content.begin(), content.end(), typeface), end; it != end; ++it) {
            const std::string name = (*it)[1];
            // Names starting with +m refer to the fonts of the theme, which are checked in the
            // theme's own part.
            EXPECT_TRUE(name.empty() || name == "Arial" || name == "Georgia" || name == "Courier New" ||
                        name.starts_with("+m"))
                << part << ": " << name;
        }
    }
}

TEST_F(PptxDeck, office_readers_open_it_and_the_import_reads_it_back) {
    const fs::path file = dir.path() / "out/Plan.pptx";
    write_bytes(file, written().bytes);

    // The import reads the file back into a deck of its own.
    const fs::path deck_site = dir.path() / "again/site";
    write_bytes(deck_site / "deck.json", R"({"title":"Again","slides":[]})");
    auto deck = LiveDeck::load("again", deck_site);
    auto report = import_pptx(file, *deck, false);
    ASSERT_TRUE(report) << report.error().with_causes();
    refresh_deck_files(*deck);
    const Deck record = read_deck_json(*deck);
    ASSERT_EQ(record.slides.size(), 2u);
    std::string html;
    for (const SlideRef& slide : record.slides) html += *deck->file(slide.file);
    for (const char* words : {"Quarterly results", "Costs fell", "See the report", "Region", "North"})
        EXPECT_NE(html.find(words), std::string::npos) << words << "\n" << html;
    EXPECT_NE(html.find("data-chart"), std::string::npos);
    // The notes come back with their blank line, the counterpart of the empty paragraph in the
    // written file.
    EXPECT_EQ(record.slides[0].notes, "Say hello\n\nthen go on");

    // Opens the workbook embedded for the chart from memory. Error output is dropped, so without
    // openpyxl the text is empty and a notice takes the place of the comparison.
    const std::string numbers = qm_test::shell_output(
        std::string(debian_python) +
        " -c \"import zipfile,io,sys,openpyxl; z=zipfile.ZipFile(sys.argv[1]); "
        "b=openpyxl.load_workbook(io.BytesIO(z.read('ppt/embeddings/Microsoft_Excel_Worksheet1.xlsx'))); "
        "print([[c.value for c in r] for r in b.active.iter_rows()])\" '" +
        file.string() + "' 2>/dev/null");
    if (numbers.empty())
        std::cerr << "openpyxl is not there for " << debian_python
                  << " (python3-openpyxl): the workbook was not read\n";
    else
        EXPECT_EQ(numbers, "[['', 'Sales', 'Costs'], ['Q1', 3, 2], ['Q2', 4.5, 2.25], ['Q3', 7, 3]]\n");

    // Skipping leaves the test here, so the import and workbook checks above have already run on
    // machines without LibreOffice.
    if (!have("soffice") || !have("pdftotext"))
        GTEST_SKIP() << "soffice and pdftotext are not installed (libreoffice-impress-nogui, poppler-utils)";
    const std::string home = (dir.path() / "office").string();
    // A home and profile inside the temporary folder keep this run apart from the user's settings
    // and from an office that is already open.
    ASSERT_EQ(std::system(("HOME='" + home + "' soffice --headless -env:UserInstallation=file://" + home +
                           "/profile --convert-to pdf --outdir '" + (dir.path() / "out").string() + "' '" +
                           file.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string text = qm_test::shell_output("pdftotext '" + (dir.path() / "out/Plan.pdf").string() + "' -");
    for (const char* words : {"Quarterly results", "Costs fell", "See the report", "Region", "North", "12"})
        EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
    const std::string info = qm_test::shell_output("pdfinfo '" + (dir.path() / "out/Plan.pdf").string() + "'");
    // One page for each slide of the record.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
}

}  // namespace
}  // namespace slides
