/*
 * Exercises reading xlsx, xlsb and ods workbooks into a text table, from the helpers that spell
 * single values up to the document view that shows the sheets. Small in-memory writers build ZIP
 * files and binary records byte by byte, so a test can put an odd or damaged value exactly where
 * it wants one. The workbook tests write such a file into a temporary directory, read one sheet by
 * its index, and compare header, rows, note or error text. One test has LibreOffice write the file
 * instead and skips itself where that cannot be done. The view tests drive a test window: open or
 * click, run the app until idle, draw, and only then look at what is shown.
 */
#include <bit>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "documents/tests/document_fixture.h"
#include "documents/viewers/spreadsheet_view.h"
#include "documents/viewers/zip_parts.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "preview/xlsb.h"
#include "test_support/mutations.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// A ZIP file written in memory, each part deflated unless asked otherwise.
class ZipWriter {
public:
    void add(const std::string& name, const std::string& data, bool packed_up = true) {
        std::string packed = data;
        if (packed_up) {
            z_stream z{};
            // Negative window bits make zlib write a raw deflate stream, without its own header
            // and checksum, which is what ZIP method 8 holds.
            deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // The bound is the largest size the packed data can take, so a single call with
            // Z_FINISH is enough and needs no loop for more output. The string is cut back to the
            // bytes really written afterwards.
            packed.resize(deflateBound(&z, data.size()));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = static_cast<uInt>(packed.size());
            ::deflate(&z, Z_FINISH);
            packed.resize(z.total_out);
            deflateEnd(&z);
        }
        // ZIP keeps the checksum of the unpacked data, so it is taken over data and not over
        // packed.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto method = static_cast<std::uint16_t>(packed_up ? 8 : 0);
        // Taken before the local header is appended: the directory entry has to point at the start
        // of that header, not at the part's data.
        const auto offset = static_cast<std::uint32_t>(m_out.size());
        // The local header, whose fields must keep this order and width. The last zero fills both
        // the time and the date, two bytes each.
        put32(m_out, 0x04034b50), put16(m_out, 20), put16(m_out, 0), put16(m_out, method), put32(m_out, 0);
        put32(m_out, crc), put32(m_out, packed.size()), put32(m_out, data.size());
        put16(m_out, name.size()), put16(m_out, 0);
        m_out += name + packed;
        // The directory entry repeats the local header's method, checksum and sizes, then adds the
        // offset noted above. The bomb test below patches the unpacked size at byte 24 of this
        // entry, so a change to the order or widths here moves that spot too.
        put32(m_central, 0x02014b50), put16(m_central, 20), put16(m_central, 20), put16(m_central, 0);
        put16(m_central, method), put32(m_central, 0), put32(m_central, crc), put32(m_central, packed.size());
        put32(m_central, data.size()), put16(m_central, name.size()), put16(m_central, 0), put16(m_central, 0);
        put16(m_central, 0), put16(m_central, 0), put32(m_central, 0), put32(m_central, offset);
        m_central += name;
        ++m_count;
    }
    // Joins the parts, the directory and the end record. The directory starts right where the
    // parts end, so m_out.size() serves as its offset. Nothing in the writer changes, so more
    // parts could be added after a call and finish() called again.
    std::string finish() const {
        std::string out = m_out + m_central;
        put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, m_count), put16(out, m_count);
        put32(out, m_central.size()), put32(out, m_out.size()), put16(out, 0);
        return out;
    }

private:
    // ZIP numbers are little-endian: 0x0403 is written as 03 04. Bits above the sixteenth are
    // dropped, which puts the ceiling for name lengths and the part count at 65535.
    static void put16(std::string& s, std::size_t v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    }
    static void put32(std::string& s, std::size_t v) {
        put16(s, v & 0xffff);
        put16(s, (v >> 16) & 0xffff);
    }
    std::string m_out;
    // Built alongside the parts but kept apart, because the directory has to come after the last
    // of them.
    std::string m_central;
    std::size_t m_count = 0;
};

// A two-sheet workbook with details a reader could trip over. One sheet's target is relative to
// xl/ and the other is absolute; "cake" is split over two runs and followed by a phonetic text
// that must not be joined to it. The xf under cellStyleXfs must not be counted, as a cell's s is
// an index into cellXfs: counting it would shift s="1" from format 14 to format 0, and D2 would no
// longer read as a date. Format 165 has date letters only inside quotes, so its cell stays a
// number.
std::string xlsx(const std::string& sheet1, const std::string& sheet2 = "<worksheet><sheetData/></worksheet>") {
    ZipWriter zip;
    zip.add("[Content_Types].xml", "<Types/>");
    zip.add("xl/workbook.xml",
            R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<workbookPr/><sheets><sheet name="Prices" sheetId="1" r:id="rId1"/>)"
            R"(<sheet name="Empty" sheetId="2" r:id="rId2"/></sheets></workbook>)");
    zip.add("xl/_rels/workbook.xml.rels",
            R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
            R"(<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>)");
    zip.add("xl/sharedStrings.xml", R"(<sst uniqueCount="2"><si><t>tea</t></si>)"
                                    R"(<si><r><t>ca</t></r><r><t>ke</t></r><rPh><t>KE</t></rPh></si></sst>)");
    zip.add("xl/styles.xml", R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="[h]:mm"/>)"
                             R"(<numFmt numFmtId="165" formatCode="&quot;day&quot; 0.0"/></numFmts>)"
                             R"(<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs>)"
                             R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
                             R"(</cellXfs></styleSheet>)");
    // Stored rather than deflated, so a single book takes the reader through both methods.
    zip.add("xl/worksheets/sheet1.xml", sheet1, false);
    zip.add("xl/worksheets/sheet2.xml", sheet2);
    return zip.finish();
}

// One cell for each type the reader tells apart, starting at B2 so that the declared corner
// matters. F3 holds a formula beside its result, and the result is what shows. Row 4 has one cell
// without a value and must not add a row to the table.
const std::string prices = R"(<worksheet><dimension ref="B2:F4"/><sheetData>)"
                           R"(<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2"><v>3.0</v></c>)"
                           R"(<c r="D2" s="1"><v>45000.25</v></c><c r="E2" s="2"><v>1.5</v></c>)"
                           R"(<c r="F2" s="3"><v>2.5</v></c></row>)"
                           R"(<row r="3"><c r="B3" t="s"><v>1</v></c><c r="C3" t="b"><v>1</v></c>)"
                           R"(<c r="D3" t="e"><v>#DIV/0!</v></c><c r="E3" t="inlineStr"><is><t>note</t></is></c>)"
                           R"(<c r="F3" t="str"><f>A1</f><v>from a formula</v></c></row>)"
                           R"(<row r="4"><c r="C4"/></row></sheetData></worksheet>)";

TEST(WorkbookTexts, numbers_dates_and_labels_read_as_the_sheet_shows_them) {
    struct Number {
        double value;
        const char* text;
    };
    // Large whole numbers are written out without an exponent, a fraction gets the digits needed
    // to read back as the same double, and negative zero loses its sign.
    for (const Number& c : {Number{3.0, "3"}, Number{2.5, "2.5"}, Number{1e15, "1000000000000000"},
                            Number{0.1 + 0.2, "0.30000000000000004"}, Number{-0.0, "0"},
                            Number{1e20, "100000000000000000000"}, Number{-42, "-42"}})
        EXPECT_EQ(workbook_number_text(c.value), c.text) << c.value;

    struct Date {
        double serial;
        bool duration;
        bool date1904;
        const char* text;
    };
    // The day part gives the date and the fraction the time: 45000.25 is day 45000 plus a quarter
    // of 24 hours, so 06:00:00. Below 1 there is no date to show, only a time; 0.99999999 rounds
    // up to 24:00:00 and does not wrap to zero. Serial 60 is the 29 February 1900 that
    // spreadsheets count although the calendar has none. With the 1904 base, serial 0 is 1
    // January, so 1 is the 2nd. A negative serial is a plain number unless it is a duration, and
    // one far too large stops at the last day of 9999.
    for (const Date& c : {Date{0, false, false, "0:00:00"}, Date{0.5, false, false, "12:00:00"},
                          Date{0.99999999, false, false, "24:00:00"}, Date{1.5, true, false, "36:00:00"},
                          Date{-0.25, true, false, "-6:00:00"}, Date{1, false, false, "1900-01-01"},
                          Date{60, false, false, "1900-02-29"}, Date{61, false, false, "1900-03-01"},
                          Date{25569, false, false, "1970-01-01"}, Date{45000, false, false, "2023-03-15"},
                          Date{45000.25, false, false, "2023-03-15 06:00:00"}, Date{-3, false, false, "-3"},
                          Date{1, false, true, "1904-01-02"}, Date{1e12, false, false, "9999-12-31"}})
        EXPECT_EQ(workbook_date_text(c.serial, c.duration, c.date1904), c.text) << c.serial;

    // The count is looked for in the raw bytes, not through an XML parser, so one inside a text is
    // found too: with 7 in the mark and 9 in a text, 9 is expected. A missing or empty count gives
    // 0, and one too large for 64 bits gives the largest value instead of wrapping round to a
    // small one.
    for (const auto& [part, count] : std::vector<std::pair<std::string, std::uint64_t>>{
             {R"(<sst uniqueCount="12">)", 12},
             {"<sst uniqueCount = '12' >", 12},
             {R"(<sst uniqueCount="">)", 0},
             {R"(<sst count="3" uniqueCount="7"><si><t>uniqueCount="9"</t></si>)", 9},
             {"<sst>", 0},
             {R"(uniqueCount="99999999999999999999999")", std::numeric_limits<std::uint64_t>::max()}})
        EXPECT_EQ(declared_text_count(part), count) << part;

    // Labels have no zero digit, so they are not plain base 26: after Z (25) comes AA (26), and
    // after ZZ (26 * 26 + 25 = 701) comes AAA. 999 is the thousandth column, the last one the grid
    // shows for a sheet that starts at A.
    EXPECT_EQ(column_label(0), "A");
    EXPECT_EQ(column_label(25), "Z");
    EXPECT_EQ(column_label(26), "AA");
    EXPECT_EQ(column_label(701), "ZZ");
    EXPECT_EQ(column_label(702), "AAA");
    EXPECT_EQ(column_label(999), "ALL");
}

TEST(WorkbookGrid, cells_land_from_the_declared_corner_within_the_limits) {
    // Rows and columns count from zero here, so a corner of 2, 2 is cell C3, and a cell's place in
    // the table is its own position less the corner: F3, at 2, 5, lands in row 0, slot 3.
    SheetGrid grid;
    grid.first_row = 2;
    grid.first_column = 2;
    grid.declared_rows = 50'000;
    EXPECT_TRUE(grid.place_cell(2, 5, "F3"));
    // A cell before the declared corner is not lost: it is moved to the first row and column, and
    // so shows up in rows[0][0] below.
    EXPECT_TRUE(grid.place_cell(1, 1, "stray"));
    EXPECT_TRUE(grid.place_cell(6, 2, "C7"));
    EXPECT_TRUE(grid.place_cell(2 + 19'999, 2, "last row"));
    // The result tells the caller whether to go on. Past the last row nothing more can fit, so it
    // is false; past the last column it is true, since the rows that follow may still have cells
    // to show.
    EXPECT_FALSE(grid.place_cell(2 + 20'000, 2, "past the rows"));
    EXPECT_TRUE(grid.place_cell(3, 2 + 999, "last column"));
    EXPECT_TRUE(grid.place_cell(3, 2 + 1000, "past the columns"));
    // An empty text takes no slot: rows[2], which is sheet row 4 less the corner's 2, stays empty.
    EXPECT_TRUE(grid.place_cell(4, 3, ""));
    // finish() is called on an rvalue, so the grid is given up here and must not be used
    // afterwards.
    WorkbookPage page = std::move(grid).finish({"One"});
    ASSERT_EQ(page.table.header.size(), 1000u);
    EXPECT_EQ(page.table.header.front(), "C");
    EXPECT_EQ(page.table.header[3], "F");
    EXPECT_EQ(page.table.rows.size(), 20'000u);
    EXPECT_EQ(page.table.rows[0], (std::vector<std::string>{"stray", "", "", "F3"}));
    EXPECT_TRUE(page.table.rows[2].empty());
    EXPECT_EQ(page.table.rows[4], (std::vector<std::string>{"C7"}));
    EXPECT_EQ(page.table.rows[1].back(), "last column");
    EXPECT_EQ(page.note, "first 20000 of 50000 rows");
}

// A letter in the last column of every row costs a row of slots: the
// bound counts what the grid holds, not the letters.
TEST(WorkbookGrid, every_cell_s_whole_cost_counts_against_the_bound) {
    // A cell in the last column forces a full row of slots to hold a single letter, so the bound
    // has to be reached before the rows run out. If only the letters were counted, the loop would
    // end at the row limit with text_cut unset.
    SheetGrid grid;
    std::uint32_t row = 0;
    while (row < workbook_row_limit && grid.place_cell(row, workbook_column_limit - 1, "x")) ++row;
    EXPECT_TRUE(grid.text_cut);
    EXPECT_LT(row, workbook_row_limit);
    EXPECT_LE(grid.text_bytes, workbook_text_limit);
    // Measured by capacity and not by size: what a vector has set aside takes memory whether it is
    // used or not, and the grid's own count has to cover it.
    std::uint64_t held = grid.rows.capacity() * sizeof(grid.rows[0]);
    for (const auto& cells : grid.rows) held += cells.capacity() * sizeof(std::string);
    EXPECT_LE(held, grid.text_bytes) << "what is held is what is counted";
}

// A part's text runs are cut as it is read, so that the XML reader never
// holds a long one whole; the cut keeps the XML well-formed and passes a
// mark's own content (attributes, comments, sections) whole.
TEST(WorkbookParts, a_parts_text_runs_are_cut_between_its_marks) {
    struct Case {
        const char* name;
        std::string part;
        std::string read;
    };
    // The limit used below is 8 bytes to a run. A run is cut after its eighth byte unless that
    // falls inside an entity or a multi-byte character, which is then finished first: "0123456" is
    // 7 bytes, and the & that would be the eighth brings all of &amp; with it. Each mark starts a
    // new count, so the short runs pass whole although together they are longer than 8.
    const std::vector<Case> cases = {
        {"a long run", "<a>0123456789</a>", "<a>01234567</a>"},
        {"an entity at the cut is kept whole", "<a>0123456&amp;89</a>", "<a>0123456&amp;</a>"},
        {"a character at the cut is kept whole", "<a>0123456\u00e9xyz</a>", "<a>0123456\u00e9</a>"},
        {"an attribute holding a mark's end", R"(<a b="x>0123456789">t</a>)", R"(<a b="x>0123456789">t</a>)"},
        {"a comment with a quote and a mark's end", "<r><!-- it's > it -->0123456789<a/></r>",
         "<r><!-- it's > it -->01234567<a/></r>"},
        {"a section", "<a><![CDATA[0123456789>]]>0123456789</a>", "<a><![CDATA[0123456789>]]>01234567</a>"},
        {"short runs", "<a>1234</a>\n<b>5678</b>", "<a>1234</a>\n<b>5678</b>"},
    };
    for (const Case& c : cases) {
        // Each case is read from stored and from deflated bytes, as the cuts are made on the
        // unpacked text and must come out the same for both.
        for (const bool deflated : {false, true}) {
            std::string packed = c.part;
            if (deflated) {
                z_stream z{};
                deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
                packed.resize(deflateBound(&z, c.part.size()));
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.part.data()));
                z.avail_in = static_cast<uInt>(c.part.size());
                z.next_out = reinterpret_cast<Bytef*>(packed.data());
                z.avail_out = static_cast<uInt>(packed.size());
                ::deflate(&z, Z_FINISH);
                packed.resize(z.total_out);
                deflateEnd(&z);
            }
            // The last argument is the unpacked size allowed, far above what any case here needs,
            // so that only the text cut takes effect.
            PartDevice device("part.xml", packed, deflated, 1 << 20);
            device.cut_text_runs(8);
            // Three bytes at a time, so the cuts go across the reads.
            std::string read;
            for (QByteArray piece; !(piece = device.read(3)).isEmpty();) read += piece.toStdString();
            EXPECT_EQ(read, c.read) << c.name << (deflated ? ", deflated" : ", stored");
            EXPECT_FALSE(device.failure()) << c.name;
        }
    }
    // Past its limit or cut short, the part says so.
    const std::string whole = "<a>" + std::string(100, 'x') + "</a>";
    // 107 bytes against an allowance of 50. Reading ends with an empty piece just as it does at a
    // normal end, so a caller has to ask failure() to tell the two apart.
    PartDevice over("big.xml", whole, false, 50);
    while (!over.read(16).isEmpty()) {
    }
    EXPECT_EQ(over.failure(), "The part big.xml unpacks to more than it says.");
}

// GoogleTest makes a new fixture object for each test, so each has a directory of its own and file
// names can be used again from one test to the next.
struct Workbooks : ::testing::Test {
    qm_test::TempDir dir;
};

TEST_F(Workbooks, an_xlsx_sheet_reads_its_texts_numbers_dates_and_formula_results) {
    dir.write("book.xlsx", xlsx(prices));
    auto page = read_workbook(dir.path() / "book.xlsx", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    EXPECT_EQ(page->sheet_names, (std::vector<std::string>{"Prices", "Empty"}));
    EXPECT_EQ(page->table.header, (std::vector<std::string>{"B", "C", "D", "E", "F"}));
    // The dimension reaches to row 4, but the table ends at the last row that holds a text.
    ASSERT_EQ(page->table.rows.size(), 2u);
    EXPECT_EQ(page->table.rows[0], (std::vector<std::string>{"tea", "3", "2023-03-15 06:00:00", "36:00:00", "2.5"}));
    EXPECT_EQ(page->table.rows[1], (std::vector<std::string>{"cake", "true", "#DIV/0!", "note", "from a formula"}));
    EXPECT_FALSE(page->note);

    // An index past the sheets reads the first; the second is empty.
    auto past = read_workbook(dir.path() / "book.xlsx", 7);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->table.rows, page->table.rows);
    auto empty = read_workbook(dir.path() / "book.xlsx", 1);
    ASSERT_TRUE(empty) << empty.error().with_causes();
    EXPECT_TRUE(empty->table.header.empty());
    EXPECT_TRUE(empty->table.rows.empty());

    // A name whose extension is not matched is found by its content.
    fs::copy_file(dir.path() / "book.xlsx", dir.path() / "Book.XLSX");
    EXPECT_TRUE(read_workbook(dir.path() / "Book.XLSX", 0));
}

// BIFF12 records as an xlsb part holds them: the type and the size in
// seven-bit groups, then the data.
class Biff12 {
public:
    // Appends one record and returns the writer, so that calls can be chained. A type from 0x80 up
    // takes two bytes, the low seven bits first with the top bit set to say that more follows:
    // 0x269 becomes E9 04.
    Biff12& record(std::uint32_t type, const std::string& data = {}) {
        if (type < 0x80) {
            m_out += static_cast<char>(type);
        } else {
            m_out += static_cast<char>((type & 0x7F) | 0x80);
            m_out += static_cast<char>(type >> 7);
        }
        std::size_t size = data.size();
        // Runs at least once, so a record without data still gets its size byte of 0. A size of
        // 300 is written as AC 02: the low seven bits with the top bit set, then the rest.
        do {
            m_out += static_cast<char>((size & 0x7F) | (size >= 0x80 ? 0x80 : 0));
            size >>= 7;
        } while (size);
        m_out += data;
        return *this;
    }
    const std::string& bytes() const { return m_out; }

    static std::string u16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
    static std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
    // Writes the double's bit pattern with the low half first, so the bytes are the same whatever
    // the byte order of the machine running the test.
    static std::string f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
    }
    // The length in front counts 16-bit units, not bytes.
    static std::string wide(const std::u16string& text) {
        std::string out = u32(static_cast<std::uint32_t>(text.size()));
        for (const char16_t c : text) out += u16(c);
        return out;
    }
    // A cell's column and style.
    static std::string cell(std::uint32_t column, std::uint32_t style = 0) { return u32(column) + u32(style); }

private:
    std::string m_out;
};

// Builds an xlsb book part by part, with cells that should come out as the same kinds of text an
// xlsx gives. Each part refers to others by index: cells to shared texts and to styles, styles to
// formats, and the workbook's sheets to the relationship ids. A record added or moved in one part
// can therefore change what another part means.
std::string xlsb() {
    using B = Biff12;
    Biff12 workbook;
    workbook.record(0x99, B::u32(0) + B::u32(0) + B::u32(0))
        .record(0x9C, B::u32(0) + B::u32(1) + B::wide(u"rId1") + B::wide(u"Data"))
        .record(0x9C, B::u32(0) + B::u32(2) + B::wide(u"rId2") + B::wide(u"Other"));
    Biff12 texts;
    texts.record(0x9F, B::u32(1) + B::u32(1)).record(0x13, std::string(1, '\0') + B::wide(u"shared \u2713"));
    Biff12 styles;
    const std::string xf_tail(12, '\0');
    // Three cell styles, numbered by their order between the opening and closing records. Style 0
    // uses format 0, style 1 uses the date format 164 defined just before, and style 2 uses format
    // 46, which is not defined here: the reader has to know it as a built-in duration, so that 1.5
    // reads as 36:00:00.
    styles.record(0x2C, B::u16(164) + B::wide(u"yyyy-mm-dd"))
        .record(0x269, B::u32(3))
        .record(0x2F, B::u16(0xFFFF) + B::u16(0) + xf_tail)
        .record(0x2F, B::u16(0xFFFF) + B::u16(164) + xf_tail)
        .record(0x2F, B::u16(0xFFFF) + B::u16(46) + xf_tail)
        .record(0x26A);
    // The bytes of a row record after its row number, all left at zero.
    const std::string row_tail(9, '\0');
    Biff12 sheet;
    // The first record declares rows 0 to 2 and columns 1 to 6, yet the header is expected to end
    // at F (5), the last column with a text. Record 0x02 packs a number above two flag bits: 2
    // marks a whole number and 1 asks for a division by 100. So 42 << 2 | 2 reads as 42, and 1234
    // << 2 | 3 as 12.34. The third row holds formula results and a rich text, which must read like
    // plain cells.
    sheet.record(0x94, B::u32(0) + B::u32(2) + B::u32(1) + B::u32(6))
        .record(0x00, B::u32(0) + row_tail)
        .record(0x07, B::cell(1) + B::u32(0))
        .record(0x05, B::cell(2) + B::f64(3.25))
        .record(0x02, B::cell(3) + B::u32(42 << 2 | 2))
        .record(0x04, B::cell(4) + std::string(1, '\1'))
        .record(0x02, B::cell(5) + B::u32(1234 << 2 | 3))
        .record(0x00, B::u32(1) + row_tail)
        .record(0x05, B::cell(1, 1) + B::f64(45000))
        .record(0x05, B::cell(2, 2) + B::f64(1.5))
        .record(0x03, B::cell(3) + std::string(1, '\x07'))
        .record(0x06, B::cell(4) + B::wide(u"inline"))
        .record(0x01, B::cell(5))
        .record(0x00, B::u32(2) + row_tail)
        .record(0x08, B::cell(1) + B::wide(u"joined") + B::u16(0))
        .record(0x09, B::cell(2) + B::f64(7) + B::u16(0))
        .record(0x0A, B::cell(3) + std::string(1, '\0') + B::u16(0))
        .record(0x3E, B::cell(4) + std::string(1, '\0') + B::wide(u"rich"));
    ZipWriter zip;
    zip.add("[Content_Types].xml", "<Types/>");
    zip.add("xl/workbook.bin", workbook.bytes());
    zip.add("xl/_rels/workbook.bin.rels",
            R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.bin"/>)"
            R"(<Relationship Id="rId2" Target="worksheets/sheet2.bin"/></Relationships>)");
    zip.add("xl/sharedStrings.bin", texts.bytes());
    zip.add("xl/styles.bin", styles.bytes());
    zip.add("xl/worksheets/sheet1.bin", sheet.bytes());
    // This sheet declares no extent and starts at column 0, so its one cell has to be placed
    // without a corner to measure from.
    zip.add("xl/worksheets/sheet2.bin",
            Biff12().record(0x00, B::u32(0) + row_tail).record(0x06, B::cell(0) + B::wide(u"b1")).bytes());
    return zip.finish();
}

TEST_F(Workbooks, an_xlsb_sheet_reads_its_binary_records_as_an_xlsx_would_show_them) {
    dir.write("book.xlsb", xlsb());
    auto page = read_workbook(dir.path() / "book.xlsb", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    EXPECT_EQ(page->sheet_names, (std::vector<std::string>{"Data", "Other"}));
    EXPECT_EQ(page->table.header, (std::vector<std::string>{"B", "C", "D", "E", "F"}));
    ASSERT_EQ(page->table.rows.size(), 3u);
    EXPECT_EQ(page->table.rows[0], (std::vector<std::string>{"shared \u2713", "3.25", "42", "true", "12.34"}));
    // The fifth cell of this row is blank and at the end, so the row stops at four texts and is
    // not padded to the header's width.
    EXPECT_EQ(page->table.rows[1], (std::vector<std::string>{"2023-03-15", "36:00:00", "#DIV/0!", "inline"}));
    EXPECT_EQ(page->table.rows[2], (std::vector<std::string>{"joined", "7", "false", "rich"}));
    auto other = read_workbook(dir.path() / "book.xlsb", 1);
    ASSERT_TRUE(other) << other.error().with_causes();
    EXPECT_EQ(other->table.rows, (std::vector<std::vector<std::string>>{{"b1"}}));

    // Cut inside a record: an error, not a partial sheet.
    const std::string sheet =
        Biff12().record(0x00, std::string(13, '\0')).record(0x06, Biff12::cell(0) + Biff12::wide(u"cut")).bytes();
    // Accepts each cell and keeps nothing, as only the outcome of the read is checked.
    const auto sink = [](const preview::XlsbExtent&, const preview::XlsbCell&) { return true; };
    // The whole part has to read first; this shows that the missing bytes, and not the hand-made
    // records, cause the error below.
    EXPECT_TRUE(preview::read_xlsb_sheet(sheet, {}, sink));
    // Three bytes less leaves the last record promising more text than is there.
    auto cut = preview::read_xlsb_sheet(sheet.substr(0, sheet.size() - 3), {}, sink);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().with_causes(), "The sheet's records end before the sheet does.");
}

TEST_F(Workbooks, an_xlsb_written_by_libreoffice_matches_its_own_csv) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice Calc (libreoffice-calc-nogui) writes the xlsb and its CSV; it is not installed";
    // A profile of this run's own: copies of the suite running at once would
    // otherwise share the default one, and all but one soffice fail.
    const std::string soffice = "HOME='" + dir.path().string() + "' soffice -env:UserInstallation=file://" +
                                dir.path().string() + "/profile --headless ";
    // The source has a text, a number, a truth value and a date. The doubled backslashes leave \n
    // for the shell's printf to turn into line ends.
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && printf 'a,1,2.5\\nb,TRUE,2023-03-15\\n' > book.csv && " +
                           soffice + "--convert-to xlsb book.csv >/dev/null 2>&1")
                              .c_str()),
              0);
    // An office suite without its spreadsheet part, or one without an xlsb
    // writer, ends well and writes nothing.
    if (!std::filesystem::exists(dir.path() / "book.xlsb"))
        GTEST_SKIP() << "this LibreOffice wrote no xlsb (no spreadsheet part or no xlsb export filter)";
    // The xlsb is turned back into a CSV in a folder of its own, so the comparison is with what
    // LibreOffice reads in the xlsb and the book.csv written above is not overwritten. 44 and 34
    // are the codes of the comma and the double quote; the loop below splits the fields at commas.
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && " + soffice +
                           "--convert-to csv:Text\\ -\\ txt\\ -\\ csv\\ \\(StarCalc\\):44,34,76 "
                           "--outdir out book.xlsb >/dev/null 2>&1")
                              .c_str()),
              0);
    auto page = read_workbook(dir.path() / "book.xlsb", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    std::ifstream csv(dir.path() / "out" / "book.csv");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(csv, line);) {
        std::vector<std::string> row;
        std::stringstream fields(line);
        // A plain split that knows nothing of quoting, which is enough for fields that contain no
        // comma.
        for (std::string field; std::getline(fields, field, ',');) row.push_back(field);
        rows.push_back(row);
    }
    ASSERT_EQ(page->table.rows.size(), rows.size());
    // Only the first column is compared; the numbers, truth values and dates beside it are not
    // checked here.
    for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(page->table.rows[r].at(0), rows[r].at(0)) << r;
}

TEST_F(Workbooks, an_ods_sheet_spells_out_its_repeated_cells_and_rows) {
    ZipWriter zip;
    // OpenDocument wants this part first and stored, so that the file's type can be read straight
    // from its opening bytes.
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add(
        "content.xml",
        R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body>)"
        R"(<office:spreadsheet><table:table table:name="First"><table:table-row>)"
        R"(<table:table-cell/><table:table-cell office:value-type="float" office:value="4"><text:p>4</text:p>)"
        R"(</table:table-cell><table:table-cell table:number-columns-repeated="2" office:value-type="string">)"
        R"(<text:p>a</text:p><text:p>b</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="boolean")"
        R"( office:boolean-value="true"/><table:table-cell office:value-type="date" office:date-value="2024-05-01"/>)"
        R"(</table:table-row><table:table-row table:number-rows-repeated="1048570"><table:table-cell)"
        R"( table:number-columns-repeated="16384"/></table:table-row></table:table>)"
        R"(<table:table table:name="Second"/></office:spreadsheet></office:body></office:document-content>)");
    dir.write("sheet.ods", zip.finish());
    auto page = read_workbook(dir.path() / "sheet.ods", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    EXPECT_EQ(page->sheet_names, (std::vector<std::string>{"First", "Second"}));
    // The closing row repeats 1048570 times with 16384 empty cells each, as a sheet padded out to
    // its full size would. It must add neither rows nor columns: what is left is 1 + 2 rows and
    // columns A to D.
    EXPECT_EQ(page->table.header, (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(page->table.rows.size(), 3u);
    // Two paragraphs in a cell are joined by a line break, and the repeated cell is spelled out
    // twice.
    EXPECT_EQ(page->table.rows[0], (std::vector<std::string>{"", "4", "a\nb", "a\nb"}));
    // The second copy of the repeated row. Its cells have no paragraph, so their texts can only
    // come from the value attributes.
    EXPECT_EQ(page->table.rows[2], (std::vector<std::string>{"true", "2024-05-01"}));
}

// A few bytes can declare a million repeated rows: only what the grid
// shows is spelled out, and the rows are counted from the repeats.
TEST_F(Workbooks, an_ods_sheet_that_repeats_past_the_grid_fills_only_the_grid_and_counts_the_repeats) {
    ZipWriter zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add(
        "content.xml",
        R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body>)"
        R"(<office:spreadsheet><table:table table:name="Bomb">)"
        R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell office:value-type="float")"
        R"( office:value="1"/><table:table-cell table:number-columns-repeated="4000000"/><table:table-cell)"
        R"( office:value-type="float" office:value="2"/></table:table-row><table:table-row table:number-rows-repeated="1000000">)"
        R"(<table:table-cell/></table:table-row></table:table></office:spreadsheet></office:body>)"
        R"(</office:document-content>)");
    dir.write("bomb.ods", zip.finish());
    auto page = read_workbook(dir.path() / "bomb.ods", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    // Only the first million rows hold something. The million empty ones after them are not
    // counted, or the note would say 2000000.
    EXPECT_EQ(page->note, "first 20000 of 1000000 rows");
    ASSERT_EQ(page->table.rows.size(), 20'000u);
    // The 2 stands after four million empty columns, past what the grid shows, so column A alone
    // remains.
    EXPECT_EQ(page->table.header, std::vector<std::string>{"A"});
    EXPECT_EQ(page->table.rows.back(), std::vector<std::string>{"1"});
}

// Without a dimension, a sheet that runs past the grid still says it does.
TEST_F(Workbooks, an_xlsx_sheet_without_a_dimension_says_it_goes_on_past_the_grid) {
    std::string rows;
    // One row more than the grid holds, which is the smallest sheet that has to be reported as
    // going on. With no dimension there is no total, and so the note gives none.
    for (int r = 1; r <= 20'001; ++r) rows += fmt::format(R"(<row r="{0}"><c r="A{0}"><v>{0}</v></c></row>)", r);
    dir.write("long.xlsx", xlsx("<worksheet><sheetData>" + rows + "</sheetData></worksheet>"));
    auto page = read_workbook(dir.path() / "long.xlsx", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    EXPECT_EQ(page->table.rows.size(), 20'000u);
    EXPECT_EQ(page->note, "first 20000 rows; the sheet goes on");
}

// Both references are optional; streaming writers leave them out.
TEST_F(Workbooks, rows_and_cells_without_references_follow_the_ones_before) {
    dir.write("plain.xlsx", xlsx(R"(<worksheet><sheetData><row><c><v>1</v></c><c><v>2</v></c></row>)"
                                 R"(<row><c><v>3</v></c></row><row r="5"><c><v>5</v></c></row><row><c><v>6</v></c>)"
                                 R"(</row></sheetData></worksheet>)"));
    auto page = read_workbook(dir.path() / "plain.xlsx", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    // The row marked 5 lands at index 4 and leaves two empty rows before it. The unmarked row
    // after it counts on from 5, not from the number of rows seen so far, and becomes the sixth.
    ASSERT_EQ(page->table.rows.size(), 6u);
    EXPECT_EQ(page->table.rows[0], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(page->table.rows[1], std::vector<std::string>{"3"});
    EXPECT_EQ(page->table.rows[4], std::vector<std::string>{"5"});
    EXPECT_EQ(page->table.rows[5], std::vector<std::string>{"6"});
}

// What the grid holds: its slots, and each text held apart once however
// many cells share it.
std::uint64_t held_bytes(const TableData& table) {
    std::uint64_t bytes = table.rows.capacity() * sizeof(TableRow);
    std::set<const void*> texts;
    for (const auto& row : table.rows) {
        bytes += row.capacity() * sizeof(TableCell);
        for (const auto& cell : row)
            if (cell.shared_text() && texts.insert(cell.shared_text()).second) bytes += cell.size();
    }
    return bytes;
}

// A few kilobytes of file can repeat one long text into every cell: what the
// grid holds is bounded by its own limits, never by what the file says, and
// the cells sharing one text hold it once.
TEST_F(Workbooks, one_text_repeated_into_every_cell_is_held_within_the_grid_s_bounds) {
    ZipWriter shared;
    shared.add("[Content_Types].xml", "<Types/>");
    // A book with no styles part, and with the r prefix bound to a made-up namespace; its sheet
    // still has to be found and read.
    shared.add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)");
    shared.add("xl/_rels/workbook.xml.rels",
               R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)");
    // A mebibyte of one letter packs into very little, and each of the 1000 cells below points to
    // it by index 0.
    shared.add("xl/sharedStrings.xml", "<sst><si><t>" + std::string(1 << 20, 'x') + "</t></si></sst>");
    std::string cells;
    for (int r = 1; r <= 1000; ++r) cells += fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>0</v></c></row>)", r);
    shared.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + cells + "</sheetData></worksheet>");
    dir.write("shared.xlsx", shared.finish());
    auto page = read_workbook(dir.path() / "shared.xlsx", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    ASSERT_EQ(page->table.rows.size(), 1000u);
    // A text over the limit is cut and ends in an ellipsis, which comes on top of the limit's
    // characters. The page's note does not mention it.
    EXPECT_EQ(page->table.rows[0][0], std::string(workbook_cell_text_limit, 'x') + "\u2026");
    // The same address in the first and the last row shows that the cells share the cut text
    // instead of each holding an equal copy.
    EXPECT_EQ(page->table.rows[999][0].shared_text(), page->table.rows[0][0].shared_text());
    EXPECT_LT(held_bytes(page->table), 4 * workbook_cell_text_limit) << "one copy of the text, not a thousand";
    EXPECT_EQ(page->note, std::nullopt);

    ZipWriter runs;
    runs.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    runs.add("content.xml",
             R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body>)"
             R"(<office:spreadsheet><table:table table:name="Runs"><table:table-row table:number-rows-repeated="1000">)"
             R"(<table:table-cell table:number-columns-repeated="1000" office:value-type="string"><text:p>)" +
                 std::string(1000, 'y') +
                 R"(</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet>)"
                 R"(</office:body></office:document-content>)");
    dir.write("runs.ods", runs.finish());
    auto spelled = read_workbook(dir.path() / "runs.ods", 0);
    ASSERT_TRUE(spelled) << spelled.error().with_causes();
    ASSERT_EQ(spelled->table.rows.size(), 1000u);
    EXPECT_EQ(spelled->table.rows[999][999], std::string(1000, 'y'));
    EXPECT_EQ(spelled->table.rows[999][999].shared_text(), spelled->table.rows[0][0].shared_text());
    // A million cells of 1000 letters would be about a gigabyte if each held its own. Shared, they
    // cost their slots and one text, so the grid stays in bounds without dropping a cell and the
    // page needs no note.
    EXPECT_LE(held_bytes(spelled->table), workbook_text_limit);
    EXPECT_EQ(spelled->note, std::nullopt);
}

// The marks that stand for white space are read, a run of spaces bounded.
TEST_F(Workbooks, an_ods_cell_keeps_its_spaces_tabs_and_line_breaks) {
    ZipWriter book;
    book.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    book.add("content.xml",
             R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body>)"
             R"(<office:spreadsheet><table:table table:name="S"><table:table-row>)"
             R"(<table:table-cell office:value-type="string"><text:p>a<text:s text:c="3"/>b<text:tab/>c)"
             R"(<text:line-break/><text:span>d</text:span><text:s/>e</text:p></table:table-cell>)"
             R"(<table:table-cell office:value-type="string"><text:p>f<text:s text:c="2000000000"/>g</text:p>)"
             R"(</table:table-cell></table:table-row></table:table></office:spreadsheet>)"
             R"(</office:body></office:document-content>)");
    dir.write("spaces.ods", book.finish());
    auto page = read_workbook(dir.path() / "spaces.ods", 0);
    ASSERT_TRUE(page) << page.error().with_causes();
    ASSERT_EQ(page->table.rows.size(), 1u);
    // text:s stands for as many spaces as its count says, and for one when it has no count. The
    // text inside a span belongs to the cell like any other.
    EXPECT_EQ(page->table.rows[0][0], "a   b\tc\nd e");
    // Two billion spaces are asked for in a few bytes, so the run is held to a fixed limit while
    // the text on both sides of it is kept.
    EXPECT_EQ(page->table.rows[0][1], "f" + std::string(workbook_spaces_limit, ' ') + "g");
}

TEST_F(Workbooks, files_that_cost_too_much_or_are_no_workbook_are_refused) {
    const fs::path big = dir.path() / "big.xlsx";
    dir.write("big.xlsx", "");
    // One byte over the limit. The content does not matter, as the size alone is the reason to
    // refuse.
    fs::resize_file(big, workbook_file_limit + 1);
    ZipWriter many;
    for (int i = 0; i < 10'001; ++i) many.add(fmt::format("p{}", i), "", false);
    dir.write("many.xlsx", many.finish());
    ZipWriter bomb;
    bomb.add("xl/workbook.xml", std::string(1 << 20, ' '));
    std::string bytes = bomb.finish();
    // The directory claims 300 MiB unpacked.
    const std::size_t central = bytes.rfind(std::string("\x50\x4b\x01\x02", 4));
    // The unpacked size is at byte 24 of the entry, low byte first, so byte 3 of it is the
    // highest. 1 MiB is 0x00100000 and becomes 0x12100000, which is the 289 MB named in the
    // message. The local header and the packed data stay as they were, so the refusal rests on
    // what the directory claims.
    bytes[central + 24 + 3] = 0x12;
    dir.write("bomb.xlsx", bytes);
    ZipWriter boastful;
    // The name is in capitals with a backslash, and the part must still be taken for the shared
    // texts. There is no workbook part at all, so the message expected below also shows that the
    // declared count is checked before the sheets are looked for.
    boastful.add("XL\\SHAREDSTRINGS.XML", R"(<sst uniqueCount="4194305"/>)");
    dir.write("boastful.xlsx", boastful.finish());
    dir.write("text.xlsx", "no zip here");
    dir.write("old.xls", "anything");
    ZipWriter broken;
    broken.add("xl/workbook.xml", "<workbook><sheets><sheet name='x' r:id='rId1'");
    broken.add("xl/_rels/workbook.xml.rels", "<Relationships/>");
    dir.write("broken.xlsx", broken.finish());

    struct Case {
        const char* file;
        std::string message;
    };
    // The whole message is compared, so changing the wording in the reader means changing it here
    // as well.
    for (const Case& c : {Case{"big.xlsx", "The file is 64 MB: workbooks up to 64 MB are shown here."},
                          Case{"many.xlsx", "The file holds 10001 parts, more than a workbook has."},
                          Case{"bomb.xlsx", "The file unpacks to 289 MB, more than the 256 MB read here."},
                          Case{"boastful.xlsx", "The file says it holds 4194305 texts, more than it has room for."},
                          Case{"text.xlsx", "Cannot detect file format"},
                          Case{"old.xls", "The file is not an xls workbook: it holds no compound document."},
                          Case{"missing.xlsx", "No such file or directory"}}) {
        auto read = read_workbook(dir.path() / c.file, 0);
        ASSERT_FALSE(read) << c.file;
        EXPECT_EQ(read.error().with_causes(), c.message) << c.file;
    }
    // Kept out of the table above because the full message includes more than the words looked
    // for; only the part that names the kind of error is checked.
    auto broken_read = read_workbook(dir.path() / "broken.xlsx", 0);
    ASSERT_FALSE(broken_read);
    EXPECT_NE(broken_read.error().with_causes().find("not well-formed"), std::string::npos)
        << broken_read.error().with_causes();
}

TEST_F(Workbooks, damaged_workbooks_never_crash_the_reader) {
    // Pieces that mean something to the formats: ZIP signatures, an all-ones size, and the starts
    // of cells, rows and references with very large values. Random bytes alone would seldom form
    // one of these.
    static constexpr const char* tokens[] = {
        "PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "\xff\xff\xff\xff", "<c r=\"",
        "<row r=\"",  "t=\"s\"",    "<v>",        "99999999",         "ref=\"A1:XFD1048576\""};
    qm_test::Mutator mutator(0x5eed, tokens, {});
    // With its parts stored, a changed byte lands in the XML itself. In a deflated part it would
    // mostly upset the unpacking, and the XML reader would see little of it.
    ZipWriter stored;
    stored.add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)",
               false);
    stored.add("xl/_rels/workbook.xml.rels",
               R"(<Relationships><Relationship Id="rId1" Target="s.xml"/></Relationships>)", false);
    stored.add("xl/s.xml", prices, false);
    // An xlsb under this name is found by its parts.
    const std::vector<std::string> samples{xlsx(prices), stored.finish(), xlsb()};
    const long done = qm_test::run_mutations(
        qm_test::fuzz_budget("WORKBOOK", 1500, 4), mutator,
        [&](qm_test::Mutator& m, long i) {
            // The samples take turns by iteration, so each kind of file gets its share of the
            // runs, while the second text handed to the mutator is picked through the mutator
            // itself.
            const std::string& sample = samples[static_cast<std::size_t>(i) % samples.size()];
            dir.write("m.xlsx", m.mutate_text(sample, samples[m.below(samples.size())]));
            (void)read_workbook(dir.path() / "m.xlsx", 0);
        },
        [&] { return HasFatalFailure(); });
    // A run that made no mutation would otherwise pass without having tested anything.
    EXPECT_GT(done, 0);
}

struct SpreadsheetDocument : ::testing::Test {
    testing::DocumentFixture f;
    // The fixture member f is built before this body runs, so its app exists by now. The themes
    // are set up before an appearance is applied from them.
    SpreadsheetDocument() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
        kit::use_builtin_icons();
    }
};

TEST_F(SpreadsheetDocument, the_first_sheet_shows_and_a_tab_reads_another) {
    f.dir.write("book.xlsx", xlsx(prices, R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>second)"
                                          R"(</t></is></c></row></sheetData></worksheet>)"));
    f.open(f.dir.path() / "book.xlsx");
    gui::testing::TestWindow window(f.app, f.doc, {720, 240});
    // Opening starts work that goes on in the app, so the app has to run until idle before the
    // drawing and the checks. The same order comes back after each click and reload below.
    f.app.run_until_idle();
    window.draw();
    ASSERT_TRUE(window.exists("sheets")) << window.text("document-file-preview");
    EXPECT_EQ(window.text("table-header"), "BCDEF");
    // The text of a row is its number followed by its cells, with nothing in between. The number
    // counts the table's rows from 1 and is not the sheet's own: this is row 3 of the sheet, shown
    // as 2.
    EXPECT_EQ(window.text("table-row-1"), "2caketrue#DIV/0!notefrom a formula");
    // A picture is saved only when the environment names a folder for it; no check depends on it.
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "spreadsheet_view.png").string()));

    // Tabs are numbered from zero, so this is the second sheet.
    window.click("sheet-1");
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("table-row-0"), "1second");
    // A reload reads the sheet shown.
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("table-row-0"), "1second");

    // A later read that fails keeps the tabs and shows why in the body.
    f.dir.write("book.xlsx", "damaged now");
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.app.run_until_idle();
    window.draw();
    EXPECT_TRUE(window.exists("sheets"));
    // With the tabs still there, the body shows the bare reason. A file that never read as a
    // workbook gets a longer message with "Not a readable workbook" in front, as the next test
    // expects.
    EXPECT_EQ(window.text("sheet-message"), "Cannot detect file format");
}

TEST_F(SpreadsheetDocument, what_is_no_workbook_says_so) {
    f.dir.write("notes.xlsx", "plain text");
    f.open(f.dir.path() / "notes.xlsx");
    gui::testing::TestWindow window(f.app, f.doc, {500, 200});
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("sheet-message"), "Not a readable workbook: Cannot detect file format");
    // No sheet names were ever read, so there are no tabs to keep, unlike after the failed reload
    // above.
    EXPECT_FALSE(window.exists("sheets"));
}

}  // namespace
}  // namespace documents
