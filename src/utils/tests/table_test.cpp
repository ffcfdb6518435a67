/*
 * Follows pasted table text through reading, naming, JSON output and the grid that shows it.
 * read_table gives either a table or a message, and its rows may be of uneven length; the JSON
 * writer and the Grid each deal with missing and surplus cells in their own way. A Grid is built
 * from such rows or from a query result. Sorting changes an order of row numbers through which
 * cells are then read, and column widths are worked out from character counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "utils/table/grid.h"
#include "utils/table/table_text.h"

namespace utils {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// If a message came back instead of a table, the test is marked as failed and an empty table is
// returned, so the caller's loop can go on to its next case.
TableText read_ok(std::string_view text, bool header) {
    TableReading reading = read_table(text, header);
    EXPECT_TRUE(std::holds_alternative<TableText>(reading)) << text;
    if (auto* table = std::get_if<TableText>(&reading)) return *table;
    return {};
}

TEST(TableText, guesses_the_separator_from_the_first_line_with_text) {
    struct Case {
        std::string text;
        char separator;
        Rows rows;
    };
    // The separator found more often in the line wins: a,b,c;d has two commas against one
    // semicolon. Where the counts are level, these cases prefer | to ; and a semicolon or a tab to
    // a comma, and a comma is assumed when there is none. In the last case the blank lines are
    // passed over, yet the tab in front stays part of the cell.
    const Case cases[] = {
        {"a;b;c\n1;2;3", ';', {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"a\tb", '\t', {{"a", "b"}}},
        {"plain\nlines", ',', {{"plain"}, {"lines"}}},
        {"a,b;c|d", '|', {{"a,b;c", "d"}}},
        {"a,b,c;d", ',', {{"a", "b", "c;d"}}},
        {"a,b;c", ';', {{"a,b", "c"}}},
        {"x\ty,z", '\t', {{"x", "y,z"}}},
        {"\"a,b\",c", ',', {{"a,b", "c"}}},
        {"\"a;b;c\";d,e", ';', {{"a;b;c", "d,e"}}},
        {"\n  \n\ta;b", ';', {{"\ta", "b"}}},
    };
    for (const Case& c : cases) {
        const TableText table = read_ok(c.text, false);
        EXPECT_EQ(table.separator, c.separator) << c.text;
        EXPECT_EQ(table.rows, c.rows) << c.text;
    }
}

// A quote opens a quoted section only at a field's start, as Python's csv
// module reads it; the document preview reads through the same reader.
TEST(TableText, reads_quotes_as_python_s_csv_module_and_never_refuses_them) {
    struct Case {
        std::string text;
        Rows rows;
    };
    // Inside quotes a doubled quote stands for one; after the closing quote the rest is taken as
    // it is, so "x"y"z gives xy"z. A quote that is never closed runs to the end of the text, line
    // feeds included. An empty line makes no row and neither does a line holding only "", but ,,
    // makes one of three empty cells.
    const Case cases[] = {
        {"ab\"c,d\"e", {{"ab\"c", "d\"e"}}},
        {"name,note\na,5\" screen\nb,ok\nc,ok\n", {{"name", "note"}, {"a", "5\" screen"}, {"b", "ok"}, {"c", "ok"}}},
        {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"\"open,never closed\nnext", {{"open,never closed\nnext"}}},
        {"a\"\"b,c", {{"a\"\"b", "c"}}},
        {"\"x\"y\"z", {{"xy\"z"}}},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"\"in\rside\",b", {{"in\rside", "b"}}},
        {"a,", {{"a", ""}}},
        {"a,b\n\n,,\nc", {{"a", "b"}, {"", "", ""}, {"c"}}},
        {"\xEF\xBB\xBFid,name", {{"id", "name"}}},
        {"a\n\"\"", {{"a"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_ok(c.text, false).rows, c.rows) << c.text;
    // With no row left, the reading holds this message in place of a table; a quoted space counts
    // as blank too.
    for (const std::string blank : {"\"\"", "\n \n\t\n", "\" \""})
        EXPECT_EQ(std::get<std::string>(read_table(blank, false)), "There are no rows.") << blank;
}

TEST(TableText, names_the_columns_by_the_header_switch) {
    const TableText generated = read_ok("a,b\n\n,,\nc", false);
    // Names are made for the widest row, the three cells of ,, and not for the two of the first
    // line.
    EXPECT_EQ(generated.header, (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
    const TableText only_header = read_ok("name,age", true);
    EXPECT_EQ(only_header.header, (std::vector<std::string>{"name", "age"}));
    // The switch turns the first line into the header, so a single line gives a table with names
    // and no rows.
    EXPECT_TRUE(only_header.rows.empty());
    EXPECT_EQ(table_json_text(only_header.header, only_header.rows), "[]");
    // A leading byte order mark goes, as Python's utf-8-sig drops it; one
    // anywhere else is the text's own.
    const TableText marked = read_ok(
        "\xEF\xBB\xBF"
        "a;b\n1;\xEF\xBB\xBF"
        "2",
        true);
    EXPECT_EQ(marked.header, (std::vector<std::string>{"a", "b"}));
    // The literal is split because a hex escape takes in every hex digit that follows, and the 2
    // would become part of it.
    EXPECT_EQ(marked.rows, (Rows{{"1",
                                  "\xEF\xBB\xBF"
                                  "2"}}));
}

TEST(TableText, writes_rows_as_objects_of_strings) {
    EXPECT_EQ(table_json_text({"name", "age"}, {{"Ada", "36"}}),
              "[\n  {\n    \"name\": \"Ada\",\n    \"age\": \"36\"\n  }\n]");
    struct Case {
        std::vector<std::string> names;
        Rows rows;
        std::string json;
    };
    // Cells beyond the names are gathered in a list under "null", which is absent when there are
    // none; a missing cell becomes an empty string. Of two columns with the same name the later
    // value stays, so a, a with 1, 2 gives 2.
    const Case cases[] = {
        {{"x", "y"}, {{"1", "2", "3"}}, R"([{"x":"1","y":"2","null":["3"]}])"},
        {{"a", "b"}, {{"1", "2", "3", ""}, {"4", "5"}}, R"([{"a":"1","b":"2","null":["3",""]},{"a":"4","b":"5"}])"},
        {{"a", "a"}, {{"1", "2"}}, R"([{"a":"2"}])"},
        {{"a", "b"}, {{"1"}}, R"([{"a":"1","b":""}])"},
        {{"é"}, {{"tab\there \x01 \"q\" \\ ü"}}, "[{\"é\":\"tab\\there \\u0001 \\\"q\\\" \\\\ ü\"}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(table_to_json(c.names, c.rows).dump(-1, ' ', false), c.json) << c.json;
}

// Reads the texts back by their position after the sort, which works because cell_text follows the
// grid's current order.
std::vector<std::string> sorted(const std::vector<std::string>& texts, SortDirection direction) {
    Rows records;
    for (const auto& text : texts) records.push_back({text});
    Grid grid = Grid::from_csv({"v"}, records);
    grid.sort(0, direction);
    std::vector<std::string> out;
    for (std::size_t r = 0; r < grid.row_count(); ++r) out.push_back(*grid.cell_text(r, 0).value());
    return out;
}

TEST(Grid, sorts_numbers_as_numbers_and_the_rest_as_text) {
    struct Case {
        std::vector<std::string> source;
        SortDirection direction;
        std::vector<std::string> sorted;
    };
    using enum SortDirection;
    // Ascending puts blank cells first, then numbers, then other text. Equal cells keep their
    // source order in both directions, so descending gives b, B, A, a and not the ascending list
    // reversed. Numbers have a total order: -0 comes before 0, and the nans stand at the ends by
    // their sign. 1e400 overflows to infinity and ties with inf, while -1e-400 underflows to -0
    // and falls below 0.
    const Case cases[] = {
        {{"10", "9", "100"}, Ascending, {"9", "10", "100"}},
        {{"10 kg", "9 kg"}, Ascending, {"10 kg", "9 kg"}},
        {{"b", "A", "a", "B"}, Ascending, {"A", "a", "b", "B"}},
        {{"b", "A", "a", "B"}, Descending, {"b", "B", "A", "a"}},
        {{"a", "5", " ", "-1", ""}, Ascending, {"", " ", "-1", "5", "a"}},
        {{"a", "5", " ", "-1", ""}, Descending, {"a", "5", "-1", " ", ""}},
        {{"0", "-0", "nan", "inf", "-inf", "-nan", "7"}, Ascending, {"-nan", "-inf", "-0", "0", "7", "inf", "nan"}},
        {{"1000", "1e3", "+1.0e3 "}, Ascending, {"1000", "1e3", "+1.0e3 "}},
        {{"inf", "1e400", "-1e-400", "0"}, Descending, {"inf", "1e400", "0", "-1e-400"}},
        {{"xyz", "NULL", "5", "abc"}, Ascending, {"5", "abc", "NULL", "xyz"}},
        {{"b", "<12 bytes>", "9"}, Ascending, {"9", "<12 bytes>", "b"}},
        {{"ΟΔΟΣ", "οδος", "1,000", "0x10"}, Ascending, {"0x10", "1,000", "ΟΔΟΣ", "οδος"}},
        {{"c", "b", "a"}, None, {"c", "b", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(c.source, c.direction), c.sorted) << c.source[0];
    // Case must be folded, not just lowered letter by letter: that would turn the last Σ into σ,
    // which is not the ς that ends the other word.
    EXPECT_EQ(compare_cells("ΟΔΟΣ", "οδος"), 0);
    // Both cells read as the number 1, so neither the spaces nor the leading zero counts.
    EXPECT_EQ(compare_cells(" 1 ", "01"), 0);
    EXPECT_FALSE(cell_number("1 000"));
    EXPECT_FALSE(cell_number("12.5.1"));
    EXPECT_EQ(cell_number(".5"), 0.5);
}

TEST(Grid, a_second_column_sorts_alone_and_the_marks_cycle) {
    Grid grid = Grid::from_csv({"a", "b"}, {{"2", "x"}, {"1", "y"}, {"1", "x"}, {"2", "y"}});
    grid.sort(0, SortDirection::Ascending);
    EXPECT_EQ(grid.order(), (std::vector<std::size_t>{1, 2, 0, 3}));
    grid.sort(1, SortDirection::Descending);
    // The second sort starts from the source order, not from the first sort's result; otherwise
    // rows 2 and 0, which tie on x, would stay in that order.
    EXPECT_EQ(grid.order(), (std::vector<std::size_t>{1, 3, 0, 2}));
    SortDirection d = SortDirection::None;
    std::vector<SortDirection> cycle;
    for (int i = 0; i < 3; ++i) cycle.push_back(d = next_direction(d));
    EXPECT_EQ(cycle, (std::vector{SortDirection::Descending, SortDirection::Ascending, SortDirection::None}));
    Grid none = Grid::empty();
    // A grid without columns has no column 0, and sorting by it must do nothing.
    none.sort(0, SortDirection::Ascending);
    EXPECT_TRUE(none.order().empty());
}

TEST(Grid, builds_columns_from_csv_and_from_a_query) {
    const Grid csv = Grid::from_csv({"a", "b"}, {{"1", "2", "3"}, {"4"}});
    ASSERT_EQ(csv.column_count(), 3u);
    // The third cell of the first row widens the grid beyond its header, and the added column gets
    // a made-up name.
    EXPECT_EQ(*csv.columns()[2].name, "Column 3");
    // A cell that its short row lacks and a row past the end both give no value.
    EXPECT_FALSE(csv.cell_text(1, 1));
    EXPECT_FALSE(csv.cell_text(2, 0));

    sqlite::QueryResult result;
    result.columns = {{"id", "INTEGER"}, {"x", std::nullopt}};
    result.rows = {{std::int64_t{-5}, sqlite::Null{}}, {1e21, sqlite::BlobSize{12}}, {-0.0, std::string(60, 'z')}};
    const Grid query = Grid::from_query(std::move(result));
    EXPECT_EQ(**query.columns()[0].type_label, "INTEGER");
    EXPECT_FALSE(query.columns()[1].type_label);
    EXPECT_EQ(*query.cell_text(0, 0).value(), "-5");
    EXPECT_TRUE(query.cell(0, 1)->is_null);
    EXPECT_EQ(*query.cell_text(0, 1).value(), "NULL");
    EXPECT_EQ(*query.cell_text(1, 0).value(), "1000000000000000000000");
    EXPECT_EQ(*query.cell_text(1, 1).value(), "<12 bytes>");
    EXPECT_EQ(*query.cell_text(2, 0).value(), "-0");
    // id INTEGER: 2 + 4 + 7 + 1 = 14 characters against the cells' 22.
    EXPECT_EQ(query.column_spec(0).width, 7.5f * 22 + 24);
    // Sixty letters would need 7.5 * 60 + 24 = 474, so the width is held at 360.
    EXPECT_EQ(query.column_spec(1).width, 360.0f);
    EXPECT_EQ(query.column_spec(1).key, "c1");
}

TEST(Grid, measures_widths_over_the_first_five_hundred_rows) {
    // The name counts as 2 + 4 characters against the 3 of "123": 7.5 * 6 + 24 = 69. By the same
    // sum an empty name comes to 54, which is raised to 64.
    EXPECT_EQ(Grid::from_csv({"id"}, {{"1"}, {"123"}}).column_spec(0).width, 69.0f);
    EXPECT_EQ(Grid::from_csv({""}, {}).column_spec(0).width, 64.0f);
    Rows records(600, {"ab"});
    records[550] = {std::string(40, 'x')};
    const GridColumnSpec spec = Grid::from_csv({"long name"}, records).column_spec(0);
    // The forty letters at index 550 would ask for 324 but lie beyond the rows measured, so the
    // name decides with 9 + 4 = 13 characters.
    EXPECT_EQ(spec.width, 7.5f * 13 + 24);
    EXPECT_EQ(spec.min_width, 48.0f);
    EXPECT_EQ(spec.max_width, 900.0f);
}

}  // namespace
}  // namespace utils
