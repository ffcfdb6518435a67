/*
 * Checks the preview of CSV and TSV files from the parser up to the keyboard. parse_delimited
 * turns text into a header and rows, visible_rows and column_widths work out order and layout from
 * these, and the window tests follow a file on disk through the document view into the grid. Those
 * tests must wait for FileView::rendering_pause after opening or rewriting a file, and draw before
 * looking up elements.
 */
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QRectF>

#include "documents/previews/table_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Rows = std::vector<std::vector<std::string>>;

// The first record is the header, and the longest row sets the number of columns: a, b above a row
// of three gets "Column 3". Shorter rows are not padded, so code that reads a cell must expect a
// row to end early.
TEST(DelimitedTable, records_fields_and_quotes) {
    struct Case {
        const char* name;
        std::string content;
        // True separates fields by tabs and leaves commas in the text; false does the opposite.
        bool tab;
        std::vector<std::string> header;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"an empty file", "", false, {}, {}},
        {"a header alone", "a,b\n", false, {"a", "b"}, {}},
        {"a longer row names the extra column", "a,b\n1,2,3\n", false, {"a", "b", "Column 3"}, {{"1", "2", "3"}}},
        {"a shorter row stays short", "a,b,c\n1\n", false, {"a", "b", "c"}, {{"1"}}},
        {"the byte-order mark is not the first name's", "\xEF\xBB\xBFid,x\r\n1,2", false, {"id", "x"}, {{"1", "2"}}},
        {"quotes hold separators, breaks and doubled quotes",
         "n\n\"a,b\",\"line\nbreak\",\"say \"\"hi\"\"\"\n",
         false,
         {"n", "Column 2", "Column 3"},
         {{"a,b", "line\nbreak", "say \"hi\""}}},
        {"CR, LF and CRLF end records; blank lines are none", "a\rb\n\nc\r\nd", false, {"a"}, {{"b"}, {"c"}, {"d"}}},
        {"fields are not trimmed", " a , b ", false, {" a ", " b "}, {}},
        {"tabs separate a TSV", "a\tb,c\n1\t2", true, {"a", "b,c"}, {{"1", "2"}}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_delimited(c.content, c.tab);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().with_causes();
        EXPECT_EQ(parsed->table.header, c.header) << c.name;
        EXPECT_EQ(parsed->table.rows, c.rows) << c.name;
        EXPECT_EQ(parsed->cut_cells, 0u) << c.name;
    }

    // A cell is cut as a workbook's is, never inside a character, and the
    // grid's note says the rest is in the source: one megabyte in one
    // quoted cell, and a TSV's header cell.
    const std::string long_text = std::string(cell_text_limit - 1, 'x') + "\u00e9 and on";
    for (const bool tab : {false, true}) {
        const std::string sep = tab ? "\t" : ",";
        auto cut = parse_delimited(long_text + sep + "b\n1" + sep + "\"" + std::string(1'000'000, 'y') + "\"\n", tab);
        ASSERT_TRUE(cut);
        // The long header cell and the quoted cell of a million bytes; "b" and "1" are whole.
        EXPECT_EQ(cut->cut_cells, 2u);
        EXPECT_EQ(cut->table.header[0], std::string(cell_text_limit - 1, 'x') + "\u2026");
        // Each y is one byte, so this cell is cut at exactly the limit. The ellipsis is added on
        // top and does not count towards it.
        EXPECT_EQ(cut->table.rows[0][1], std::string(cell_text_limit, 'y') + "\u2026");
        EXPECT_EQ(cut->table.header[1], "b");
    }
    // With nothing cut there is no note at all, rather than an empty one.
    EXPECT_EQ(cut_cells_note(0), std::nullopt);
    EXPECT_EQ(cut_cells_note(1), "1 cell runs past 32 KB: it shows the first 32 KB, the source has the whole text");
    EXPECT_EQ(cut_cells_note(3), "3 cells run past 32 KB: they show the first 32 KB, the source has the whole text");

    // Records and fields count from 0 and lines from 1: the header is record 0, so the third line
    // is record 2, and its second field is field 1. Byte 8 is where that record starts, after two
    // lines of four bytes. Byte index 2 counts within the field, after "ok" and without the quote.
    auto bad = parse_delimited("a,b\n1,2\nx,\"ok\xFFno\"\n", false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().with_causes(),
              "CSV parse error: record 2 (line 3, field: 1, byte: 8): invalid utf-8: invalid UTF-8 in field 1 near "
              "byte index 2");
}

TEST(DelimitedTable, keys_filters_and_orders) {
    struct KeyCase {
        const char* cell;
        NumericKey::Kind kind;
        double value;
    };
    using K = NumericKey::Kind;
    // Commas are dropped wherever they stand, so "1,5" is 15, not one and a half. Blank means
    // empty or spaces only; ",," has nothing left after dropping yet counts as text. "nan(1)" and
    // "0x10" are forms that strtod accepts, so it alone could not decide these cases.
    for (const KeyCase& c : std::vector<KeyCase>{{"", K::Blank, 0},
                                                 {"  ", K::Blank, 0},
                                                 {" 3.5 ", K::Number, 3.5},
                                                 {"1,234", K::Number, 1234},
                                                 {"1,5", K::Number, 15},
                                                 {"+2e3", K::Number, 2000},
                                                 {"-.5", K::Number, -0.5},
                                                 {"Infinity", K::Number, HUGE_VAL},
                                                 {"12%", K::NotNumber, 0},
                                                 {"$5", K::NotNumber, 0},
                                                 {"n/a", K::NotNumber, 0},
                                                 {"-", K::NotNumber, 0},
                                                 {",,", K::NotNumber, 0},
                                                 {"nan(1)", K::NotNumber, 0},
                                                 {"0x10", K::NotNumber, 0}}) {
        const NumericKey key = numeric_key(c.cell);
        EXPECT_EQ(key.kind, c.kind) << c.cell;
        if (c.kind == K::Number) {
            EXPECT_EQ(key.value, c.value) << c.cell;
        }
    }
    // Kept out of the table above, since NaN equals nothing, itself included, and the comparison
    // of values would fail.
    EXPECT_EQ(numeric_key("NaN").kind, K::Number);

    const auto asc = [](std::size_t c) { return TableSort{c, SortDirection::Ascending}; };
    const auto desc = [](std::size_t c) { return TableSort{c, SortDirection::Descending}; };
    // Column 0 numbers with a blank; 1 texts; 2 numbers but one n/a, in a
    // row the filter hides; 3 filled by no row.
    const TableData table{{"n", "name", "mixed", "none"},
                          {{"1,234", "cherry", "1"}, {"17", "apple", "n/a"}, {"", "Banana", "3"}, {" 3.5 ", "apple"}}};
    struct OrderCase {
        const char* name;
        std::string filter;
        std::optional<TableSort> sort;
        std::vector<std::size_t> order;
    };
    // Column 0 has the keys 1234, 17, blank and 3.5, so ascending gives rows 2, 3, 1, 0.
    // Descending is the ascending order read backwards: the two apples, rows 1 and 3, come out as
    // 3, 1, where a stable sort with the comparison turned round would keep 1, 3.
    const std::vector<OrderCase> cases = {
        {"numbers ascending, blank first", "", asc(0), {2, 3, 1, 0}},
        {"numbers descending, blank last", "", desc(0), {0, 1, 3, 2}},
        {"texts ignore case; ties keep file order", "", asc(1), {1, 3, 2, 0}},
        {"descending reverses ties too", "", desc(1), {0, 2, 3, 1}},
        {"one cell that is no number makes texts, hidden or not", "rr", asc(2), {0}},
        {"an empty column: file order", "", asc(3), {0, 1, 2, 3}},
        {"an empty column descending: reversed", "", desc(3), {3, 2, 1, 0}},
        {"the filter is trimmed and ignores case", "  BAN  ", std::nullopt, {2}},
        {"spaces only show everything", "   ", std::nullopt, {0, 1, 2, 3}},
        {"header names are not searched", "mixed", std::nullopt, {}},
    };
    for (const OrderCase& c : cases) EXPECT_EQ(visible_rows(table, table_query(c.filter), c.sort), c.order) << c.name;
    EXPECT_EQ(visible_rows(TableData{{"x"}, {{"a"}, {"b"}}}, table_query("A"), std::nullopt),
              (std::vector<std::size_t>{0}));
    // Case is ignored beyond ASCII too, so lowering single bytes would not be enough.
    EXPECT_TRUE(row_matches({"ÉCOLE"}, table_query("éco")));

    const TableData widths{{"abc", "x"}, {{"0123456789", std::string(70, 'w')}}};
    // A width is 7.4 per character plus 28, held between 64 and 360. Ten digits give 102; 70
    // letters would give 546 and are capped; "abc" alone would give 50.2 and is raised to 64.
    EXPECT_EQ(column_widths(widths), (std::vector<float>{102.0f, 360.0f}));
    EXPECT_EQ(column_widths(TableData{{"abc"}, {}}), (std::vector<float>{64.0f}));
    // Values that grow further down count too: every row of a table up to
    // the whole-table bound, and of a longer one its last row and a spread.
    const auto names = [](std::size_t rows, std::size_t long_at) {
        TableData table{{"name"}, {}};
        for (std::size_t r = 0; r < rows; ++r) table.rows.push_back({r == long_at ? std::string(20, 'n') : "n"});
        return table;
    };
    const float twenty = 20 * 7.4f + 28;
    EXPECT_FLOAT_EQ(column_widths(names(rows_sized_whole, rows_sized_whole - 1))[0], twenty);
    EXPECT_FLOAT_EQ(column_widths(names(100'000, 99'999))[0], twenty);
    EXPECT_FLOAT_EQ(column_widths(names(100'000, 100))[0], twenty);
}

struct TableView : ::testing::Test {
    testing::DocumentFixture f;
    fs::path file;
    TableView() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    }
    // Brings new text the whole way to the grid. The file must be written before check_disk, which
    // is what notices the change; then the background work runs, and the pause before rendering
    // has to pass. Nothing is drawn, so only the grid's own state is current afterwards.
    void rewrite(const std::string& text) {
        f.dir.write("data.csv", text);
        f.update([](FileView& v, FileView::Cx& cx) { v.check_disk(cx); });
        f.app.run_until_idle();
        f.wait(FileView::rendering_pause);
    }
    // Goes down from the view through its preview to the grid, so it may be called only once a
    // table file is open and its preview has been made.
    const TableGrid& grid() const { return f.v().text_preview()->read(f.app).table()->read(f.app).grid().read(f.app); }
};

TEST_F(TableView, a_csv_sorts_by_a_clicked_column_and_a_reload_keeps_the_sort_while_its_header_stays) {
    file = f.dir.write("data.csv", "name,size\nbeta,10\nalpha,9\ngamma,100\n");
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {720, 320});
    f.wait(FileView::rendering_pause);
    window.draw();
    ASSERT_TRUE(window.exists("table-grid"));
    EXPECT_EQ(window.text("table-count"), "3 rows");
    window.click("table-column-1");
    window.draw();
    // By value the order is 9, 10, 100. As text it would be 10, 100, 9, which is rows 0, 2, 1.
    EXPECT_EQ(grid().order(), (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_EQ(window.text("table-column-1"), "size ▲");
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "table_preview.png").string()));

    rewrite("name,size\nbeta,10\nalpha,9\ngamma,100\ndelta,1\n");
    // The header is unchanged, so the sort still applies and the new row with size 1 goes to the
    // top.
    EXPECT_EQ(grid().order(), (std::vector<std::size_t>{3, 1, 0, 2}));
    rewrite("name,bytes\nbeta,10\nalpha,9\n");
    // A renamed column drops the sort, even though its position is the same, and the rows return
    // to file order.
    EXPECT_EQ(grid().sort(), std::nullopt);
    EXPECT_EQ(grid().order(), (std::vector<std::size_t>{0, 1}));
}

// The note of a cut cell takes a line of its own: in a pane as narrow as
// the files tool's beside the chat, the filter keeps its width and the
// count shows whole, the note wrapped inside the pane.
TEST_F(TableView, a_cut_cells_note_leaves_the_filter_and_the_count_their_room) {
    // One cell far beyond the limit is what makes the note appear.
    file = f.dir.write("data.csv", "a,b\n1," + std::string(1'000'000, 'x') + "\n");
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {540, 320});
    f.wait(FileView::rendering_pause);
    window.draw();
    ASSERT_TRUE(window.exists("table-note"));
    const float rem = window.window().rem_size();
    EXPECT_GE(window.bounds("table-filter").width(), 15 * rem - 0.5);
    EXPECT_EQ(window.text("table-count"), "1 row");
    EXPECT_FALSE(window.frame().is_cut(window.get("table-count")));
    const QRectF note = window.bounds("table-note");
    // The note starts below the filter and ends inside the toolbar, so it cannot cover the rows.
    EXPECT_GE(note.top(), window.bounds("table-filter").bottom());
    EXPECT_LE(note.right(), 540.5);
    EXPECT_LE(note.bottom(), window.bounds("table-toolbar").bottom());
    EXPECT_NE(window.text("table-note").find("the source has the whole text"), std::string::npos);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "table_note_narrow.png").string()));
}

TEST_F(TableView, keys_move_the_grid_by_pages_rows_and_to_its_ends) {
    std::string text = "name,a,b,c,d,e,f,g,h\n";
    // Each line has nine fields, as the header does: the name, seven empty ones and an x. The many
    // columns make the grid wider than its 480 pixel window.
    for (int i = 1; i <= 500; ++i) text += fmt::format("name{},{}x\n", i, std::string(7, ','));
    file = f.dir.write("data.csv", text);
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {480, 320});
    f.wait(FileView::rendering_pause);
    window.draw();
    ASSERT_TRUE(window.exists("table-row-0"));
    EXPECT_FALSE(window.exists("table-row-499"));
    // The click puts the keyboard focus on the grid, so that the keys that follow go there.
    window.click("table-row-2");
    window.press("pagedown");
    window.draw();
    const float page = grid().rows().scroll_top();
    EXPECT_GT(page, 100.0f);
    window.press("down");
    window.draw();
    // One press moves by one row, which is 26 pixels high.
    EXPECT_NEAR(grid().rows().scroll_top(), page + 26, 1);
    // The grid is one page and one row down. The first press leaves about a row, and the second
    // has to stop at 0 instead of scrolling past the top.
    window.press("pageup");
    window.press("pageup");
    window.draw();
    EXPECT_EQ(grid().rows().scroll_top(), 0.0f);
    // This key goes to the last column and ctrl-end to the last row; ctrl-home undoes both.
    window.press("end");
    window.draw();
    EXPECT_GT(grid().across().offset().x(), 0);
    EXPECT_TRUE(window.exists("table-column-8"));
    window.press("ctrl-end");
    window.draw();
    EXPECT_TRUE(window.exists("table-row-499"));
    window.press("ctrl-home");
    window.draw();
    EXPECT_TRUE(window.exists("table-row-0"));
    EXPECT_EQ(grid().across().offset().x(), 0);
    // Keys typed in the filter stay there.
    window.click("table-filter");
    // The grid is back at its left edge, so any movement caused by this key would show.
    window.press("end");
    window.draw();
    EXPECT_EQ(grid().across().offset().x(), 0);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "table_keys.png").string()));
}

TEST_F(TableView, a_large_table_is_ordered_in_the_background) {
    std::string text = "n\n";
    // The values fall from 6000 to 1, so sorting upwards turns the file round and the last row,
    // 5999, comes first.
    for (int i = 0; i < 6000; ++i) text += std::to_string(6000 - i) + "\n";
    file = f.dir.write("data.csv", text);
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {720, 320});
    f.wait(FileView::rendering_pause);
    window.draw();
    // All rows must be in, both to make the table large enough for background sorting and because
    // the row limit for databases does not apply here.
    ASSERT_EQ(grid().table().rows.size(), 6000u);
    // Sorts through the grid itself, without running the app, so that the state before the
    // background work can still be seen.
    f.v().text_preview()->read(f.app).table()->read(f.app).grid().update(
        f.app, [](TableGrid& g, TableGrid::Cx& cx) { g.sort_by_column(0, cx); });
    // Until the background order is in, the rows keep their order.
    EXPECT_EQ(grid().order().front(), 0u);
    f.app.run_until_idle();
    EXPECT_EQ(grid().order().front(), 5999u);
}

}  // namespace
}  // namespace documents

namespace documents {
namespace {

TEST(TablePreviewAlone, a_text_that_does_not_read_keeps_the_table_behind_a_wrapped_message) {
    runtime::TestApp app;
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    auto preview = app.new_entity<TablePreview>([](TablePreview::Cx& cx) { return TablePreview(cx, false); });
    // Hands over a text as a new shared string and lets the work it starts finish, so the checks
    // that follow see its result.
    const auto give = [&](std::string text) {
        preview.update(app, [&](TablePreview& p, TablePreview::Cx& cx) {
            p.set_text(std::make_shared<const std::string>(std::move(text)), cx);
        });
        app.run_until_idle();
    };
    // A good text has to come first, or there would be no table for the bad one to leave in place.
    give("a,b\n1,2\n");
    gui::testing::TestWindow window(app, preview, {1200, 400});
    give("a,b\n1,\xFF\n");
    window.draw();
    const std::string message = window.text("table-message");
    // The header is record 0, so the bad byte in the second line is in record 1.
    EXPECT_TRUE(message.starts_with("Not a valid table: CSV parse error: record 1 (line 2")) << message;
    // The message wraps within 35 rem of a wide pane, centred.
    const QRectF pane = window.bounds("table-message");
    // The message element fills the pane; its first child is the box that wraps. Children are
    // indexes into the nodes of the frame.
    const auto& box = window.frame().nodes[std::size_t(window.get("table-message").children.at(0))];
    // At 16 pixels to the rem the box may be 560 wide in a pane of 1200. A height above 30 then
    // shows that the text takes more than one line.
    EXPECT_LE(box.bounds.width(), 35 * 16 + 0.5);
    EXPECT_NEAR(box.bounds.center().x(), pane.center().x(), 1.0);
    EXPECT_GT(box.bounds.height(), 30.0);
    // The table read before stays in the grid.
    EXPECT_EQ(preview.read(app).grid().read(app).table().rows.size(), 1u);
    // A text that reads replaces the kept table and takes the message away.
    give("a,b\n3,4\n5,6\n");
    window.draw();
    EXPECT_FALSE(window.exists("table-message"));
    EXPECT_EQ(window.text("table-count"), "2 rows");
}

}  // namespace
}  // namespace documents
