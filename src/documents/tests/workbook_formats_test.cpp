/*
 * Checks the workbook reader against files made at test time by a Python script, which also prints
 * the cell texts it expects. The first test parses that listing into cells per sheet and compares
 * it with what the reader gives for xls, xlsx and ods. The second feeds mutated copies of the xls
 * to the legacy parser, and the third checks that a file with no real content is refused with a
 * message. Tests skip themselves when the outside tools are not installed.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "documents/viewers/workbook.h"
#include "preview/xls.h"
#include "test_support/mutations.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

struct Cell {
    std::size_t row;
    std::size_t column;
    std::string text;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Walks row by row, then by column, and drops empty cells, so tables that differ just in padding
// compare equal. The expected list has to be in the same order, because the vectors are compared
// element by element.
std::vector<Cell> cells_of(const TableData& table) {
    std::vector<Cell> out;
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        for (std::size_t c = 0; c < table.rows[r].size(); ++c)
            if (!table.rows[r][c].empty()) out.push_back({r, c, std::string(table.rows[r][c].view())});
    return out;
}

bool have(const char* program) {
    // The shell's lookup exits with zero when it finds the program, and its output is discarded.
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// One sheet with every kind of value, written by the other programs at test
// time, reads as the same texts in each format; the xls is also checked
// against xlrd's reading of it.
TEST(WorkbookFormats, every_value_kind_reads_alike_in_xls_xlsx_and_ods) {
    qm_test::TempDir dir;
    const std::string made = (dir.path() / "oracle.tsv").string();
    const std::string script = std::string(QM_TEST_SOURCE_DIR) + "/tests/data/make_workbooks.py";
    if (std::system((std::string(QM_PYTHON3) + " -c 'import xlwt, xlrd, openpyxl' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "xlwt, xlrd and openpyxl are needed to write and check the workbooks";
    ASSERT_EQ(std::system((std::string(QM_PYTHON3) + " " + script + " " + dir.path().string() + " > " + made).c_str()),
              0);

    std::vector<std::vector<Cell>> sheets(3);
    std::ifstream lines(made);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::size_t sheet = 0;
        Cell cell;
        fields >> sheet >> cell.row >> cell.column;
        // Takes the one separator after the column number. Skipping whitespace with >> instead
        // would also eat leading spaces that belong to the cell's text.
        fields.get();
        std::getline(fields, cell.text);
        // Empty texts are left out here because cells_of leaves them out too.
        if (!cell.text.empty() && sheet < sheets.size()) sheets[sheet].push_back(cell);
    }
    const std::vector<Cell>& oracle = sheets[0];
    // Guards against a script that prints little or nothing: two empty lists would compare equal
    // and the checks below would prove nothing.
    ASSERT_GT(oracle.size(), 20u);
    ASSERT_EQ(sheets[2].size(), 3000u);

    auto xls = read_workbook(dir.path() / "values.xls", 0);
    ASSERT_TRUE(xls) << xls.error().with_causes();
    EXPECT_EQ(xls->sheet_names, (std::vector<std::string>{"Values", "Second", "Many"}));
    EXPECT_EQ(cells_of(xls->table), oracle);
    // The remaining two sheets are read one at a time, since each call returns the table of the
    // sheet it is asked for.
    for (std::size_t s = 1; s < 3; ++s) {
        auto other = read_workbook(dir.path() / "values.xls", s);
        ASSERT_TRUE(other) << other.error().with_causes();
        EXPECT_EQ(cells_of(other->table), sheets[s]) << s;
    }

    auto xlsx = read_workbook(dir.path() / "values.xlsx", 0);
    ASSERT_TRUE(xlsx) << xlsx.error().with_causes();
    EXPECT_EQ(xlsx->sheet_names, (std::vector<std::string>{"Values", "Second"}));
    EXPECT_EQ(cells_of(xlsx->table), oracle);

    // The skip comes this late so that the xls and xlsx checks above have already run on a machine
    // without the converter.
    if (!have("ssconvert")) GTEST_SKIP() << "gnumeric's ssconvert writes the ods";
    ASSERT_EQ(
        std::system(("cd " + dir.path().string() + " && ssconvert values.xlsx values.ods >/dev/null 2>&1").c_str()), 0);
    auto ods = read_workbook(dir.path() / "values.ods", 0);
    ASSERT_TRUE(ods) << ods.error().with_causes();
    // The ods is converted from the xlsx, so it has that file's two sheets and not the three of
    // the xls.
    EXPECT_EQ(ods->sheet_names, xlsx->sheet_names);
    // The ods keeps a date-time as ISO text, shown as written.
    std::vector<Cell> expected = oracle;
    for (Cell& c : expected)
        if (c.text == "2023-03-15 06:00:00") c.text = "2023-03-15T06:00:00";
    EXPECT_EQ(cells_of(ods->table), expected);
}

TEST(WorkbookFormats, damaged_legacy_workbooks_never_crash_the_reader) {
    qm_test::TempDir dir;
    const std::string script = std::string(QM_TEST_SOURCE_DIR) + "/tests/data/make_workbooks.py";
    if (std::system((std::string(QM_PYTHON3) + " -c 'import xlwt, xlrd, openpyxl' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "xlwt, xlrd and openpyxl are needed to write the workbooks";
    ASSERT_EQ(std::system((std::string(QM_PYTHON3) + " " + script + " " + dir.path().string() + " >/dev/null").c_str()),
              0);
    std::ifstream in(dir.path() / "values.xls", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static constexpr const char* tokens[] = {"\xFC\x00",         "\x3C\x00",         "\xFF\xFF",
                                             "\xBD\x00\x06\x00", "\x06\x00\x1E\x00", "\x07\x02\x00\x00"};
    qm_test::Mutator mutator(0x715, tokens, {});
    const long done = qm_test::run_mutations(
        qm_test::fuzz_budget("XLS", 1500, 4), mutator,
        [&](qm_test::Mutator& m, long i) {
            // Counts the cells of one run. The callback returns false at the 100000th, which stops
            // a damaged workbook that claims a huge number of cells. The sheet index cycles
            // through 0, 1 and 2, and the result is dropped because both a table and an error are
            // acceptable here.
            std::size_t cells = 0;
            (void)preview::read_xls(
                m.mutate_text(sample, sample), static_cast<std::size_t>(i % 3),
                [&](const preview::XlsSheetInfo&, const preview::XlsCell&) { return ++cells < 100000; });
        },
        [&] { return ::testing::Test::HasFatalFailure(); });
    // A run that tried no mutation at all must not pass.
    EXPECT_GT(done, 0);
}

TEST(WorkbookFormats, what_is_no_legacy_workbook_is_refused_in_a_sentence) {
    qm_test::TempDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the returned path.
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    };
    // A compound document's signature over nothing.
    auto cut =
        read_workbook(write("cut.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')), 0);
    ASSERT_FALSE(cut);
    EXPECT_FALSE(cut.error().with_causes().empty());
}

}  // namespace
}  // namespace documents
