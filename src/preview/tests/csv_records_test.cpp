#include "preview/csv_records.h"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support/command_line.h"
#include "test_support/temp_dir.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows read_all(std::string_view text, char separator) {
    preview::CsvRecords records(text, separator);
    Rows rows;
    std::vector<std::string> fields;
    while (records.next(fields)) rows.push_back(fields);
    return rows;
}

// Python's csv module over the same bytes: each field ends with 0x1F, each
// record with 0x1E; its empty records (blank lines) are left out as ours are.
Rows python_rows(const qm_test::TempDir& temp, std::string_view text, char separator) {
    const auto file = temp.path() / "table.csv";
    std::ofstream(file, std::ios::binary) << text;
    const std::string script =
        "import csv,sys\n"
        "data=open(sys.argv[1],encoding='utf-8-sig',newline='').read()\n"
        "for row in csv.reader(data.splitlines(keepends=True),delimiter=sys.argv[2]):\n"
        "    if row: sys.stdout.write(''.join(f+'\\x1f' for f in row)+'\\x1e')\n";
    const auto script_file = temp.path() / "read.py";
    std::ofstream(script_file) << script;
    const std::string out = qm_test::shell_output("python3 '" + script_file.string() + "' '" + file.string() + "' '" +
                                                  std::string(1, separator) + "'");
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    for (char c : out) {
        if (c == '\x1f') {
            row.push_back(std::exchange(field, {}));
        } else if (c == '\x1e') {
            rows.push_back(std::exchange(row, {}));
        } else {
            field.push_back(c);
        }
    }
    return rows;
}

TEST(CsvRecords, reads_every_table_as_python_s_csv_module_does) {
    if (qm_test::shell_output("command -v python3").empty()) GTEST_SKIP() << "python3 is not on PATH";
    qm_test::TempDir temp;
    struct Row {
        const char* name;
        std::string text;
        char separator;
    };
    const std::vector<Row> rows = {
        {"a quote inside a field is text", "name,note\na,5\" screen\nb,ok\nc,ok\n", ','},
        {"quoted separators and line breaks", "\"a,b\",\"c\nd\"\ne,f\n", ','},
        {"doubled quotes", "\"he said \"\"hi\"\"\",x\n", ','},
        {"text after a closing quote", "\"ab\"cd,e\n\"x\"\"\"y,z\n", ','},
        {"line ends of every kind", "a,b\r\nc,d\re,f", ','},
        {"empty fields", ",,\n,\n", ','},
        {"a byte order mark", "\xEF\xBB\xBFh1,h2\n1,2\n", ','},
        {"blank lines", "a\n\nb\n\r\n", ','},
        {"tabs", "a\tb\n\"c\td\"\te\n", '\t'},
        {"semicolons with quotes mid-field", "x;y\"z;\"w\"\n", ';'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_all(row.text, row.separator), python_rows(temp, row.text, row.separator));
    }
    EXPECT_EQ(read_all("name,note\na,5\" screen\nb,ok\nc,ok\n", ',').size(), 4u);
}

TEST(CsvRecords, a_record_knows_where_it_started) {
    preview::CsvRecords records("a,\"x\ny\"\n\nb\n", ',');
    std::vector<std::string> fields;
    ASSERT_TRUE(records.next(fields));
    EXPECT_EQ(records.record_line(), 1u);
    ASSERT_TRUE(records.next(fields));
    EXPECT_EQ(records.record_line(), 4u);
    EXPECT_EQ(records.record_start(), 9u);
    EXPECT_EQ(records.record_number(), 1u);
    EXPECT_FALSE(records.next(fields));
}

}  // namespace
