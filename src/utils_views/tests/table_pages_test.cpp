/*
 * Drives the CSV and SQLite tool pages and the grid they show through a test window, checking
 * texts, styles and widths after simulated input. The fixture writes a small database on disk
 * before each test and compares its bytes afterwards, so a page that altered it would fail the
 * test. Time moves only when a test advances it, which is how pauses before parsing and loading
 * are checked to the millisecond. Most checks go through element ids, so a frame has to be drawn
 * before they see a change.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QImage>
#include <QUrl>

#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "store/handle.h"
#include "test_support/temp_dir.h"
#include "utils_views/dialog.h"
#include "utils_views/table_pages.h"
#include "utils_views/tests/dialog_fixture.h"
#include "utils_views/tool_pages.h"

namespace utils {
namespace {

namespace fs = std::filesystem;
using gui::testing::TestWindow;
using namespace std::chrono_literals;

// Reads in binary mode so the comparison is exact. A file that can't be opened gives an empty
// string rather than an error.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns void because ASSERT_EQ needs that; a failed open leaves only this function, and the
// caller carries on. Closing the connection releases the file before a page opens it or its bytes
// are read.
void make_database(const fs::path& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
    sqlite3_close(raw);
}

// The row counts sit on both sides of the browser's 200-row limit: items has 250 rows and is cut
// short, while "two hundred" has exactly 200 and is shown whole. The space in that name makes
// quoting necessary, and note has neither a declared type nor a value.
class TablePages : public testing::DialogFixture {
protected:
    TablePages() {
        shop = data.path() / "shop.db";
        make_database(shop,
                      "CREATE TABLE items (id INTEGER, name TEXT, note);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                      "INSERT INTO items SELECT i, 'item ' || i, NULL FROM n;"
                      "CREATE TABLE \"two hundred\" (v);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                      "INSERT INTO \"two hundred\" SELECT i FROM n;"
                      "CREATE VIEW named AS SELECT name FROM items;");
        shop_bytes = bytes_of(shop);
    }
    // Runs after the test body and before the base fixture is torn down, so it covers whatever the
    // page did to shop.db during the test.
    ~TablePages() override { EXPECT_EQ(bytes_of(shop), shop_bytes) << "the database was changed"; }

    // The dialog must exist before the text can be put into its tool. The closing draw lays out
    // the frame that later lookups by id depend on.
    runtime::Entity<UtilitiesView> open_with(std::string_view id, std::string text) {
        auto view = open_utilities_dialog(std::string(id), *store, w->window(), app);
        open_utility_with_text(view.downgrade(), id, std::move(text), w->window(), app);
        w->draw();
        return view;
    }
    bool has_background(std::string_view id) const { return w->get(id).style().background.has_value(); }

    fs::path shop;
    std::string shop_bytes;
};

TEST_F(TablePages, csv_reads_a_spreadsheet_paste_after_a_pause_and_sorts_by_a_column) {
    open_with("csv", "");
    services.clipboard->text = gui::ClipboardText{"name\tage\nAda\t36\nBob\t41\nCy\t9", {}};
    w->click("utility-paste");
    // The pause is 120 ms: at 119 ms the placeholder is still there, and one more millisecond
    // brings the table.
    w->advance(119ms);
    EXPECT_FALSE(w->exists("csv-badge"));
    EXPECT_EQ(w->text("csv-result"), "The rows show here as a table.");
    w->advance(1ms);
    EXPECT_EQ(w->text("csv-badge"), "3 rows · 2 columns");
    EXPECT_EQ(w->text("csv-separator"), "separated by tabs");
    EXPECT_EQ(w->text("grid-row-0"), "Ada36");

    // The clicks go from descending to ascending and back to the pasted order. Ages compare as
    // numbers: 41, 36, 9 puts Bob first, whereas comparing them as text would put Cy's "9" above
    // "41".
    std::vector<std::string> firsts;
    for (int click = 0; click < 3; ++click) {
        w->click("grid-sort-1");
        firsts.push_back(w->text("grid-row-0"));
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"Bob41", "Cy9", "Ada36"}));
    // After the third click the column no longer sorts, and its sort mark is dimmed to half
    // opacity.
    EXPECT_EQ(w->get("grid-sort-1").style().opacity, 0.5f);

    // Without a header the name and age line becomes data, so three rows become four and the
    // columns get numbered names. The text is read again, hence another 120 ms.
    w->click("csv-header");
    w->advance(120ms);
    EXPECT_EQ(w->text("csv-badge"), "4 rows · 2 columns");
    EXPECT_EQ(w->text("grid-column-0"), "Column 1");

    w->click("csv-mode-json");
    EXPECT_TRUE(w->enabled("csv-copy-json"));
    w->click("csv-copy-json");
    // The JSON keys follow the header switch: the made-up "Column 1" is the key and the old
    // heading "name" is its first value.
    EXPECT_TRUE(services.clipboard->text->plain.starts_with("[\n  {\n    \"Column 1\": \"name\","));
}

TEST_F(TablePages, csv_shows_failures_and_drops_a_reading_of_cleared_text) {
    // A single line is taken as the header, so this is a valid table with no rows, not a failure.
    open_with("csv", "a|b");
    w->advance(120ms);
    EXPECT_EQ(w->text("csv-separator"), "separated by \u201c|\u201d");
    EXPECT_EQ(w->text("csv-badge"), "0 rows · 2 columns");

    w->press("escape");
    // A quoted empty field is text, yet it yields no row at all, which is reported as an error.
    open_with("csv", "\"\"");
    w->advance(120ms);
    EXPECT_EQ(w->text("csv-badge"), "Not read");
    EXPECT_EQ(w->text("csv-error"), "There are no rows.");

    w->press("escape");
    open_with("csv", "x,y\n1,2");
    // Clearing at 50 ms comes while the reading is still waiting. Advancing to 250 ms passes its
    // 120 ms mark, so a late result would show up here.
    w->advance(50ms);
    w->click("utility-clear");
    w->advance(200ms);
    EXPECT_FALSE(w->exists("csv-badge"));
    EXPECT_EQ(w->text("csv-result"), "The rows show here as a table.");
    EXPECT_FALSE(w->enabled("utility-clear"));
}

TEST_F(TablePages, the_tools_grid_stripes_to_the_bottom_and_marks_nulls_and_a_chosen_column) {
    GridTable table = new_grid_table(app);
    sqlite::QueryResult result;
    result.columns = {{"id", "INTEGER"}, {"note", std::nullopt}};
    result.rows = {{std::int64_t{1}, sqlite::Null{}},
                   {std::int64_t{2}, std::string("NULL")},
                   {std::int64_t{3}, std::string(300, 'w')}};
    table.update(app, [&](documents::TableGrid& g, documents::TableGrid::Cx& cx) {
        // The result is moved out here, so it must not be used after this call.
        g.set_grid(Grid::from_query(std::move(result)), cx);
    });
    TestWindow grid(app, table, {400, 332});
    EXPECT_EQ(grid.text("grid-column-0"), "idINTEGER");
    EXPECT_FALSE(grid.exists("grid-sort-2"));
    EXPECT_FALSE(grid.get("grid-row-0").style().background.has_value());
    EXPECT_TRUE(grid.get("grid-row-1").style().background.has_value());
    // Seven filler rows fill the 210 px under the three rows, alternating.
    EXPECT_TRUE(grid.visible("grid-filler-6"));
    EXPECT_FALSE(grid.visible("grid-filler-7"));
    // Striping carries on from the data rows: row 0 is plain, row 1 tinted, row 2 plain, so filler
    // 0, the fourth line, is tinted and filler 1 is plain.
    EXPECT_TRUE(grid.get("grid-filler-0").style().background.has_value());
    EXPECT_FALSE(grid.get("grid-filler-1").style().background.has_value());

    // Walks from the row to its child 2, the note cell, and on to that cell's text node. Children
    // are indexes into the frame's node list, not pointers.
    const auto italic = [&](std::string_view row) {
        const gui::FrameNode& line = grid.get(row);
        const gui::FrameNode& cell = grid.frame().nodes[std::size_t(line.children.at(2))];
        return grid.frame().nodes[std::size_t(cell.children.at(0))].text.italic;
    };
    EXPECT_TRUE(italic("grid-row-0"));
    EXPECT_FALSE(italic("grid-row-1"));
    // A dragged edge keeps the column between 48 and 900 px.
    const QPointF edge = grid.bounds("grid-resize-0").center();
    grid.drag(edge, QPointF(5, edge.y()));
    EXPECT_EQ(table.read(app).widths()[0], 48.0f);
    // The handle moved with the first drag, so its position is looked up again. The 4 px tolerance
    // allows for grabbing the handle at its centre.
    grid.drag(grid.bounds("grid-resize-0").center(), QPointF(300, edge.y()));
    EXPECT_NEAR(table.read(app).widths()[0], 300.0f, 4.0f);
    table.update(app, [](documents::TableGrid& g, documents::TableGrid::Cx& cx) { g.set_column_width(0, 5000, cx); });
    EXPECT_EQ(table.read(app).widths()[0], 900.0f);
    // At 900 px the first column would push the second out of the 400 px window. Narrowing it and
    // drawing again brings that heading back where it can be clicked.
    table.update(app, [](documents::TableGrid& g, documents::TableGrid::Cx& cx) { g.set_column_width(0, 64, cx); });
    grid.draw();
    grid.click("grid-column-1");
    EXPECT_EQ(table.read(app).selected_column(), 1u);
    const gui::FrameNode& line = grid.get("grid-row-0");
    EXPECT_TRUE(grid.frame().nodes[std::size_t(line.children.at(2))].style().background.has_value());
}

TEST_F(TablePages, the_sqlite_browser_opens_a_file_and_shows_its_first_table) {
    // The spaces and quotes around the path must be stripped before the file can be opened.
    open_with("sqlite", " \"" + shop.string() + "\" ");
    w->advance(200ms);
    EXPECT_EQ(w->text("sqlite-table-items"), "items250");
    EXPECT_EQ(w->text("sqlite-table-two hundred"), "two hundred200");
    EXPECT_EQ(w->text("sqlite-table-named"), "named");
    // The undeclared type of note leaves a trailing space after its name.
    EXPECT_EQ(w->tooltip_of("sqlite-table-items"), "id INTEGER\nname TEXT\nnote ");
    EXPECT_TRUE(has_background("sqlite-table-items"));
    EXPECT_EQ(w->text("sqlite-status"), "The first 200 rows");
    EXPECT_EQ(w->text("grid-row-0"), "1item 1NULL");
    w->click("sqlite-table-two hundred");
    // Exactly 200 rows is the edge case: nothing was left out, so the status doesn't say "first".
    EXPECT_EQ(w->text("sqlite-status"), "200 rows");
    EXPECT_FALSE(has_background("sqlite-table-items"));
    EXPECT_TRUE(has_background("sqlite-table-two hundred"));
}

TEST_F(TablePages, the_sqlite_browser_lists_views_alone_and_runs_only_reading_queries) {
    const fs::path views = data.path() / "views.db";
    make_database(views, "CREATE VIEW answer AS SELECT 42 AS a");
    const fs::path empty = data.path() / "empty.db";
    make_database(empty, "PRAGMA user_version = 3");

    auto page = app.new_entity<Sqlite>([&](runtime::Context<Sqlite>& cx) {
        return Sqlite({.id = "sqlite", .store = *store, .open_utility = {}}, cx.weak_entity(), cx.app());
    });
    TestWindow browser(app, page, {1000, 600});
    EXPECT_EQ(browser.text("sqlite"),
              "SQLiteChoose…Choose a SQLite file, or drop one here. It is opened read-only: nothing in it can change.");
    const auto open = [&](const fs::path& path) {
        page.update(app, [&](Sqlite& s, runtime::Context<Sqlite>& cx) { s.open_path(path.string(), cx); });
        browser.advance(200ms);
    };
    open(empty);
    EXPECT_EQ(browser.text("sqlite-tables"), "No tables.");
    open(views);
    EXPECT_EQ(browser.text("sqlite-tables"), "Viewsanswer");
    // A view isn't opened by itself, so no rows are loaded and the query editor stays empty.
    EXPECT_EQ(browser.text("sqlite-status"), "Rows");
    EXPECT_EQ(editor_text(page.read(app).query_input, app), "");

    set_editor_text(page.read(app).query_input, "CREATE TABLE x (a)", app);
    // The click puts the focus in the editor so that ctrl-enter reaches it. The refused query
    // stays there to be edited.
    browser.click("sqlite-query");
    browser.press("ctrl-enter");
    browser.draw();
    EXPECT_EQ(browser.text("sqlite-status"), "The query did not run");
    EXPECT_EQ(browser.text("sqlite-query-error"), "Only queries that read are run here.");
    EXPECT_EQ(editor_text(page.read(app).query_input, app), "CREATE TABLE x (a)");

    open(data.path() / "missing.db");
    EXPECT_EQ(browser.text("sqlite-error"),
              "no such file: " + (data.path() / "missing.db").string() + ": No such file or directory");
    EXPECT_FALSE(browser.exists("sqlite-run"));

    // The prompt asks for one file; a cancelled one changes nothing.
    browser.click("sqlite-choose");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    const gui::PathPromptOptions asked = services.paths->requests.front().options;
    EXPECT_TRUE(asked.files && !asked.folders && !asked.multiple);
    EXPECT_EQ(asked.confirm_label, "Open");
    services.paths->answer(std::nullopt);
    browser.advance(200ms);
    // The error from missing.db is still showing, which proves that cancelling left the page as it
    // was.
    EXPECT_TRUE(browser.exists("sqlite-error"));
    browser.click("sqlite-choose");
    services.paths->answer(std::vector<QString>{QString::fromStdString(views.string())});
    browser.advance(200ms);
    EXPECT_EQ(browser.text("sqlite-tables"), "Viewsanswer");

    // A file dropped from outside opens at once, whatever its name.
    EXPECT_TRUE(browser.drop_urls("sqlite", {QUrl::fromLocalFile(QString::fromStdString(shop.string()))}));
    browser.advance(200ms);
    EXPECT_EQ(browser.text("sqlite-status"), "The first 200 rows");
    // Opening a file with tables also writes the first table's query into the editor, with the
    // name quoted.
    EXPECT_EQ(editor_text(page.read(app).query_input, app), "SELECT * FROM \"items\"");
}

TEST_F(TablePages, look_right_in_both_themes) {
    // Two themes times two tools gives four pictures. Only a null picture fails the test; the
    // saved files are there to be looked at. The 200 ms wait outlasts the 120 ms CSV pause, so the
    // table is in the picture.
    for (bool dark : {true, false}) {
        kit::tests::install_themes(app, dark);
        for (const auto& [id, text] :
             {std::pair<std::string, std::string>{"csv", "name,age,city\nAda,36,London\nBob,41,Paris\nCy,9,Rome"},
              std::pair<std::string, std::string>{"sqlite", shop.string()}}) {
            open_with(id, text);
            w->advance(200ms);
            const QImage picture = w->screenshot();
            EXPECT_FALSE(picture.isNull());
            picture.save(QString::fromStdString(
                fmt::format("{}/utilities-{}-{}.png", QM_TEST_BINARY_DIR, id, dark ? "dark" : "light")));
            w->press("escape");
        }
    }
}

}  // namespace
}  // namespace utils
