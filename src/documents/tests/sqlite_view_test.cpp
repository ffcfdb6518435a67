/*
 * Checks the SQLite viewer at three depths: listing and reading real database files, the plain
 * functions that choose rows and columns for the grid, and the grid and document drawn in a test
 * window. The database tests first write a file through exec, whose connection is closed again
 * before the reader opens the same path. The window tests work in steps: open, click or scroll,
 * let background work run until idle where a file is read, draw, and then look up elements by id.
 * Their checks look at what was drawn, so a missing draw would compare against the state before
 * the action.
 */
#include <cstdlib>

#include <fmt/format.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "documents/tests/document_fixture.h"
#include "documents/viewers/sqlite_browser.h"
#include "documents/viewers/table_grid.h"
#include "gui/testing/test_window.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// Runs SQL on a database file, failing the test on any error.
void exec(const fs::path& file, const std::string& sql) {
    // An ASSERT returns from this function alone, so after a failed statement the calling test
    // still goes on to its own checks.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message stays null on success, and a std::string must not be built from null. It is
    // copied before sqlite3_free, and the code is checked last, so that a failed statement still
    // frees the message and closes the file.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(code, SQLITE_OK) << text;
}

// Takes one column as plain strings in row order, so that a whole result compares against a list
// in one check.
std::vector<std::string> column(const DbTable& read, std::size_t c) {
    std::vector<std::string> out;
    for (const auto& row : read.table.rows) out.emplace_back(row.at(c).view());
    return out;
}

struct SqliteBrowser : ::testing::Test {
    // Must stay above db, whose initializer calls dir.path(): members are initialized in the order
    // they are declared.
    qm_test::TempDir dir;
    // Only a path at first. The file comes into being when a test opens it for writing, through
    // exec or a connection of its own.
    fs::path db = dir.path() / "shop.sqlite";
};

TEST_F(SqliteBrowser, tables_come_before_views_by_bytes_and_sqlite_own_tables_are_left_out) {
    // The names sit on the edges of the rules. By bytes, B (0x42) and Z (0x5A) come before a
    // (0x61). An underscore in a LIKE pattern stands for any one character, so "sqlite1" is
    // caught, while "sqlite" has no seventh character and "sqlit_x" lacks the e. The view alpha
    // would sort early, yet comes after every table.
    exec(db,
         "CREATE TABLE Zeta(a); CREATE TABLE B(a); CREATE TABLE a(x); CREATE TABLE sqlite1(a); CREATE TABLE sqlit_x(a);"
         "CREATE TABLE sqlite(a); CREATE TABLE counter(id INTEGER PRIMARY KEY AUTOINCREMENT);"
         "CREATE VIEW alpha AS SELECT * FROM a; CREATE INDEX ix ON a(x);");
    auto listed = list_objects(db);
    ASSERT_TRUE(listed) << listed.error().with_causes();
    std::vector<std::string> names;
    for (const auto& o : *listed) names.push_back(o.name + ":" + o.kind);
    // sqlite_sequence (made by AUTOINCREMENT) and "sqlite1" match SQLite's
    // reserved pattern; the index is no table.
    EXPECT_EQ(names, (std::vector<std::string>{"B:table", "Zeta:table", "a:table", "counter:table", "sqlit_x:table",
                                               "sqlite:table", "alpha:view"}));
}

TEST_F(SqliteBrowser, every_storage_class_has_its_display_text) {
    // The column has no declared type, so SQLite converts nothing and each value keeps its own
    // storage class. 9e999 is too large for a double and becomes infinity. The two printf calls
    // make texts of 2000 and 2001 characters, on either side of the cut.
    exec(db,
         "CREATE TABLE t(v); INSERT INTO t VALUES (-42), (1.0), (2.5), (1.5e-7), (NULL), (0), ('héllo'),"
         "(zeroblob(0)), (zeroblob(1023)), (zeroblob(1024)), (zeroblob(1536)), (zeroblob(10239)),"
         "(zeroblob(10240)), (zeroblob(1048575)), (9e999), (-9e999);"
         "INSERT INTO t VALUES (replace(printf('%.2000c', 'x'), ' ', 'x')), (printf('%.2001c', 'y'));");
    auto read = read_table(db, "t");
    ASSERT_TRUE(read) << read.error().with_causes();
    EXPECT_EQ(read->table.header, (std::vector<std::string>{"v"}));
    // Blob sizes under 1024 are given in bytes, then in KB with one decimal while the unrounded
    // size is below 10 KB. So 10239 bytes, 9.999 KB, reads "10.0 KB", and one byte more reads "10
    // KB". 1048575 bytes round to "1024 KB" and do not move on to a larger unit.
    const std::vector<std::string> expected{"-42",
                                            "1",
                                            "2.5",
                                            "0.00000015",
                                            "NULL",
                                            "0",
                                            "héllo",
                                            "<blob, 0 bytes>",
                                            "<blob, 1023 bytes>",
                                            "<blob, 1.0 KB>",
                                            "<blob, 1.5 KB>",
                                            "<blob, 10.0 KB>",
                                            "<blob, 10 KB>",
                                            "<blob, 1024 KB>",
                                            "inf",
                                            "-inf",
                                            std::string(2000, 'x'),
                                            std::string(2000, 'y') + "…"};
    EXPECT_EQ(column(*read, 0), expected);
    // Neither a shortened text nor a blob shown by its size sets the note; 18 rows are well within
    // the row limit.
    EXPECT_FALSE(read->note);
}

TEST_F(SqliteBrowser, a_long_table_shows_its_first_rows_with_a_note_and_odd_names_are_quoted) {
    // The name holds a quote, a space, a dot and a keyword, so it works only when quoted as a
    // whole. The recursion adds rows while x < 5001 and so ends at 5001, one above the limit; the
    // table exact gets 5000, right on it.
    exec(db,
         "CREATE TABLE \"we\"\"ird name.select\"(n);"
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5001)"
         "INSERT INTO \"we\"\"ird name.select\" SELECT x FROM c;"
         "CREATE TABLE exact(n); INSERT INTO exact SELECT n FROM \"we\"\"ird name.select\" WHERE n <= 5000;");
    // A quote inside the name is doubled and the whole is wrapped in quotes: a"b becomes "a""b".
    EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
    // read_table takes the name as it is stored, with a single quote mark; the doubled one above
    // is SQL spelling.
    auto long_one = read_table(db, "we\"ird name.select");
    ASSERT_TRUE(long_one) << long_one.error().with_causes();
    EXPECT_EQ(long_one->table.rows.size(), db_row_limit);
    EXPECT_EQ(long_one->note, "first 5000 of 5001 rows");
    auto exact = read_table(db, "exact");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->table.rows.size(), 5000u);
    // A table of exactly the limit is complete, so a note here would claim rows that do not exist.
    EXPECT_FALSE(exact->note);
}

TEST_F(SqliteBrowser, what_is_no_database_fails_and_an_empty_file_is_an_empty_one_and_nothing_is_written) {
    // sqlite3_open succeeds on such a file, because SQLite looks at the header only when the first
    // statement needs it. The failure has to be carried out of the query.
    dir.write("notes.db", "just some text that is long enough to be looked at by SQLite\n");
    auto text = list_objects(dir.path() / "notes.db");
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().with_causes().find("not a database"), std::string::npos) << text.error().with_causes();
    EXPECT_FALSE(list_objects(dir.path() / "missing.db"));
    // Opening with SQLite's default flags would create the missing file, so an error alone does
    // not prove that the reader left the folder as it was.
    EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));

    // SQLite takes a file of zero bytes for a database without tables. The size check below shows
    // that listing it wrote no header.
    dir.write("empty.db", "");
    auto empty = list_objects(dir.path() / "empty.db");
    ASSERT_TRUE(empty) << empty.error().with_causes();
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(fs::file_size(dir.path() / "empty.db"), 0u);

    exec(db, "CREATE TABLE t(v); INSERT INTO t VALUES (1);");
    // Contents and time are taken after exec has closed its connection, so any later difference
    // comes from the reads, including the one that fails on a missing table.
    const std::string before = testing::contents(db);
    const auto stamp = fs::last_write_time(db);
    ASSERT_TRUE(list_objects(db));
    ASSERT_TRUE(read_table(db, "t"));
    EXPECT_FALSE(read_table(db, "missing"));
    EXPECT_EQ(testing::contents(db), before);
    EXPECT_EQ(fs::last_write_time(db), stamp);
    EXPECT_FALSE(fs::exists(dir.path() / "shop.sqlite-journal"));
}

TEST_F(SqliteBrowser, a_wal_database_reads_through_its_log_or_says_why_it_cannot) {
    // A writer still open keeps its rows in the log, not yet in the file.
    sqlite3* writer = nullptr;
    // This connection stays open during the read. When the last connection to a WAL database
    // closes, SQLite copies the log into the file and deletes it, and there would be no log left
    // to read through.
    ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(v); "
                           "INSERT INTO t VALUES ('logged');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Makes sure that the setup worked: without a log the read below would prove nothing about it.
    ASSERT_TRUE(fs::exists(dir.path() / "shop.sqlite-wal"));
    auto read = read_table(db, "t");
    ASSERT_TRUE(read) << read.error().with_causes();
    ASSERT_EQ(read->table.rows.size(), 1u);
    // The table itself was created in WAL mode too, so a reader that looked at the main file alone
    // would not even find t.
    EXPECT_EQ(read->table.rows[0][0], "logged");
    sqlite3_close(writer);

    // Without its index file and in a folder it may not write to, a reader
    // cannot open the log: the error is shown, not an empty database.
    exec(db, "PRAGMA journal_mode=WAL; INSERT INTO t VALUES ('again');");
    // fs::remove reports a file that is not there by returning false, not by throwing, so this
    // also holds when closing the connection has already deleted it.
    fs::remove(dir.path() / "shop.sqlite-shm");
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write to any folder";
    // Without the write bit, files in the folder can still be opened, but no new one can be
    // created beside the database.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto locked = list_objects(db);
    // Given back before any check, so that the folder can be changed and removed again however the
    // checks turn out.
    fs::permissions(dir.path(), fs::perms::owner_all);
    if (locked) {
        // The log was checkpointed away on close: then it reads as a plain file.
        EXPECT_FALSE(fs::exists(dir.path() / "shop.sqlite-wal"));
    } else {
        EXPECT_FALSE(locked.error().with_causes().empty());
    }
}

TEST_F(SqliteBrowser, a_read_that_runs_too_long_is_interrupted) {
    exec(db,
         "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
         "SELECT x FROM c WHERE x < 0;");
    // No x is ever below 0, so the query gives no first row and has no end; only the interruption
    // brings the call back. The message names 1 s even for this limit of 50 ms.
    auto read = read_table(db, "endless", std::chrono::milliseconds(50));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().with_causes(), "Reading it took too long (over 1 s).");

    // Its first rows come at once, but no count ever finishes.
    exec(db, "CREATE VIEW numbers AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c;");
    // Reading stops after 5000 rows, but the count runs until the limit, so this call takes about
    // the whole two seconds. A count that was cut off is no error: the rows are kept and the note
    // gives no total.
    auto first = read_table(db, "numbers", std::chrono::seconds(2));
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(first->table.rows.size(), db_row_limit);
    EXPECT_EQ(first->note, "first 5000 rows; counting them all did not finish");
}

TEST(TableGridOrder, the_filter_and_the_sort_choose_and_order_the_rows) {
    // The row "gamma" has no size cell. Sorting by size treats it as blank, which puts it before 9
    // when ascending and after it when descending.
    const TableData table{{"name", "size"}, {{"beta", "10"}, {"Alpha", "9"}, {"gamma"}, {"alphabet", "100"}}};
    struct Case {
        const char* name;
        std::string filter;
        std::optional<TableSort> sort;
        // Indexes into table.rows in the order shown; the rows themselves are not moved.
        std::vector<std::size_t> order;
    };
    // The filter "10" finds row 0 by its size and row 3 because 100 contains it. By value 9 comes
    // before 10 and 100, where a comparison as text would put it last.
    const std::vector<Case> cases{
        {"everything in file order", "", std::nullopt, {0, 1, 2, 3}},
        {"the filter ignores case", "ALPHA", std::nullopt, {1, 3}},
        {"the filter looks at every cell", "10", std::nullopt, {0, 3}},
        {"numbers sort by value", "", TableSort{1, SortDirection::Ascending}, {2, 1, 0, 3}},
        {"texts sort by bytes, descending", "", TableSort{0, SortDirection::Descending}, {2, 0, 3, 1}},
        {"a sort applies to the filtered rows", "a", TableSort{1, SortDirection::Descending}, {3, 0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_rows(table, table_query(c.filter), c.sort), c.order) << c.name;

    // Repeated clicks on one column go from ascending to descending to no sort. Another column
    // starts at ascending, whatever the state of the first.
    std::optional<TableSort> sort;
    sort = next_sort(sort, 1);
    EXPECT_EQ(sort, (TableSort{1, SortDirection::Ascending}));
    sort = next_sort(sort, 1);
    EXPECT_EQ(sort, (TableSort{1, SortDirection::Descending}));
    EXPECT_EQ(next_sort(sort, 1), std::nullopt);
    EXPECT_EQ(next_sort(sort, 0), (TableSort{0, SortDirection::Ascending}));
    // The arguments are shown and total. The word follows the total, hence "0 of 1 row".
    EXPECT_EQ(row_count_label(4, 4), "4 rows");
    EXPECT_EQ(row_count_label(2, 4), "2 of 4 rows");
    EXPECT_EQ(row_count_label(1, 1), "1 row");
    EXPECT_EQ(row_count_label(0, 1), "0 of 1 row");
}

TEST(TableGridColumns, only_the_columns_near_the_view_are_drawn) {
    // Five columns of 10 from 0: [0, 10, 20, 30, 40, 50].
    const std::vector<float> lefts{0, 10, 20, 30, 40, 50};
    using Span = std::pair<std::size_t, std::size_t>;
    // The arguments are the column edges, the scroll offset, the view's width and a margin; the
    // result is first and one past last. The view 0 to 15 touches columns 0 and 1, giving {0, 2};
    // a margin of 10 widens it to 25 and adds column 2.
    EXPECT_EQ(drawn_columns(lefts, 0, 15, 0), (Span{0, 2}));
    EXPECT_EQ(drawn_columns(lefts, 0, 15, 10), (Span{0, 3}));
    EXPECT_EQ(drawn_columns(lefts, 25, 10, 0), (Span{2, 4}));
    // A column ending exactly where the margin starts is skipped.
    EXPECT_EQ(drawn_columns(lefts, 30, 5, 10), (Span{2, 5}));
    // A view past the last edge, or a table without columns, gives an empty span whose ends still
    // lie within the number of columns.
    EXPECT_EQ(drawn_columns(lefts, 100, 10, 0), (Span{5, 5}));
    EXPECT_EQ(drawn_columns({0}, 0, 10, 10), (Span{0, 0}));

    runtime::TestApp app;
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
    auto grid = app.new_entity<TableGrid>([](TableGrid::Cx& cx) { return TableGrid(cx); });
    TableData wide;
    for (int c = 0; c < 300; ++c) wide.header.push_back(fmt::format("c{}", c));
    // table_rows turns plain strings into the grid's rows; each cell repeats the name of its
    // column.
    wide.rows.push_back(table_rows({wide.header}).front());
    grid.update(app, [&](TableGrid& g, TableGrid::Cx& cx) { g.set_table(wide, std::nullopt, cx); });
    gui::testing::TestWindow window(app, grid, {640, 200});
    window.draw();
    EXPECT_TRUE(window.exists("table-column-0"));
    EXPECT_TRUE(window.exists("table-column-10"));
    EXPECT_FALSE(window.exists("table-column-100"));
    EXPECT_FALSE(window.exists("table-column-299"));
}

TEST(TableGridScrollBars, a_press_on_either_bar_scrolls_its_way) {
    runtime::TestApp app;
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
    auto grid = app.new_entity<TableGrid>([](TableGrid::Cx& cx) { return TableGrid(cx); });
    TableData wide;
    for (int c = 0; c < 300; ++c) wide.header.push_back(fmt::format("c{}", c));
    // Enough rows and columns to overflow the window both ways, so that both bars are there.
    for (int r = 0; r < 200; ++r) wide.rows.push_back(table_rows({wide.header}).front());
    grid.update(app, [&](TableGrid& g, TableGrid::Cx& cx) { g.set_table(wide, std::nullopt, cx); });
    gui::testing::TestWindow window(app, grid, {640, 300});
    window.draw();
    const QRectF across = window.bounds("table-across-scrollbar");
    const QRectF down = window.bounds("table-rows-scrollbar");
    // Each bar lies on its own edge of the body and ends where the other begins, which leaves the
    // corner between them free.
    EXPECT_EQ(across.bottom(), window.bounds("table-body").bottom());
    EXPECT_EQ(down.right(), window.bounds("table-body").right());
    EXPECT_EQ(across.right(), down.left());
    EXPECT_EQ(down.bottom(), across.top());
    // The rows' bar starts under the header.
    EXPECT_EQ(down.top(), window.bounds("table-header").bottom());
    // Neither end may be drawn yet, or the checks after the clicks would pass without any
    // scrolling.
    EXPECT_FALSE(window.exists("table-column-299"));
    EXPECT_FALSE(window.exists("table-row-199"));

    // Two pixels inside the bar's far end: one press there goes all the way to the last column.
    window.click_at({across.right() - 2, across.center().y()});
    window.draw();
    EXPECT_TRUE(window.exists("table-column-299"));
    EXPECT_FALSE(window.exists("table-column-0"));

    window.click_at({down.center().x(), down.bottom() - 2});
    window.draw();
    EXPECT_TRUE(window.exists("table-row-199"));
    // Row 0 is always laid out, to measure the rows by.
    EXPECT_FALSE(window.exists("table-row-1"));
    // Pictures are saved only when the variable names a folder; no check depends on them.
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString(std::string(folder) + "/table_grid_bars.png"));
}

struct SqliteDocument : ::testing::Test {
    testing::DocumentFixture f;
    SqliteDocument() {
        // The fixture's app exists by now, since members are built before the constructor's body
        // runs.
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    }
};

TEST_F(SqliteDocument, the_first_table_opens_and_a_click_opens_another) {
    const fs::path db = f.dir.path() / "shop.db";
    // customers is created second but listed first, so the table that opens is the first by name,
    // not the first in the file.
    exec(db,
         "CREATE TABLE orders(id INTEGER, item TEXT, price REAL);"
         "INSERT INTO orders VALUES (1, 'tea', 3.5), (2, 'cake', 4.25), (3, 'scone', 2);"
         "CREATE TABLE customers(name); INSERT INTO customers VALUES ('Ada'), ('Grace');"
         "CREATE VIEW cheap AS SELECT item FROM orders WHERE price < 4;");
    f.open(db);
    gui::testing::TestWindow window(f.app, f.doc, {720, 260});
    window.draw();
    f.app.run_until_idle();
    window.draw();
    ASSERT_TRUE(window.exists("db-objects")) << window.text("document-file-preview");
    EXPECT_EQ(window.text("db-object-0"), "customers");
    // The text of an element runs its parts together: the name "cheap" and the tag "view". Tables
    // carry no such tag.
    EXPECT_EQ(window.text("db-object-2"), "cheapview");
    EXPECT_EQ(window.text("table-row-1"), "2Grace");
    EXPECT_EQ(window.text("table-count"), "2 rows");

    window.click("db-object-1");
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("table-header"), "iditemprice");
    // The row's number comes first, then its cells: 2, then 2, cake and 4.25.
    EXPECT_EQ(window.text("table-row-1"), "22cake4.25");
    window.click("table-column-2");
    window.draw();
    // Sorted by price, the scone at 2 leads. It keeps row number 3, its place in the table and not
    // its place on screen.
    EXPECT_EQ(window.text("table-row-0"), "33scone2");
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "sqlite_view.png").string()));

    // The reload reads the open table again.
    exec(db, "INSERT INTO orders VALUES (4, 'jam', 1);");
    // Four rows can only be orders: customers, which opens by default, has two.
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("table-count"), "4 rows");
}

TEST_F(SqliteDocument, in_a_narrow_pane_the_table_list_gives_way_and_nothing_runs_past_the_edge) {
    const fs::path db = f.dir.path() / "shop.db";
    exec(db,
         "CREATE TABLE orders(id INTEGER, item TEXT, price REAL);"
         "INSERT INTO orders VALUES (1, 'tea', 3.5), (2, 'cake', 4.25);");
    f.open(db);
    gui::testing::TestWindow window(f.app, f.doc, {720, 260});
    f.app.run_until_idle();
    window.draw();
    ASSERT_TRUE(window.exists("table-filter"));
    EXPECT_FLOAT_EQ(window.size_in_rem("db-objects").width(), 12.5f) << "a wide pane keeps the whole list";
    for (const float width : {340.0f, 260.0f, 200.0f}) {
        SCOPED_TRACE(width);
        window.resize({width, 260});
        window.draw();
        // Half a pixel is allowed for rounding in the layout.
        for (const char* id : {"db-objects", "db-table", "table-toolbar", "table-filter", "table-count"})
            EXPECT_LE(window.bounds(id).right(), width + 0.5) << id;
        // The filter must stay wide enough to type in while the list shrinks, and the list may not
        // vanish altogether.
        EXPECT_GE(window.bounds("table-filter").width(), 4 * window.window().rem_size());
        EXPECT_GT(window.bounds("db-objects").width(), 0);
        if (const char* folder = std::getenv("QM_SCREENSHOTS"))
            window.screenshot().save(
                QString::fromStdString((fs::path(folder) / fmt::format("sqlite_narrow_{}.png", int(width))).string()));
    }
}

TEST_F(SqliteDocument, a_text_file_named_as_a_database_says_it_is_none) {
    f.dir.write("notes.db", "these are notes, written as plain text, and no database at all\n");
    f.open(f.dir.path() / "notes.db");
    gui::testing::TestWindow window(f.app, f.doc, {600, 200});
    f.app.run_until_idle();
    window.draw();
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(window.text("db-message").rfind("Not a readable database: file is not a database", 0), 0u)
        << window.text("db-message");
}

}  // namespace
}  // namespace documents
