/*
 * Runs the SQLite reader on real files, from the typed path to the finished text. resolve_path
 * turns what was typed into a path, list_tables and query read the file at that path, and run puts
 * both behind one request: a blank second text lists the tables, any other is run as a query.
 * Results are bounded in rows, in time and, in the text answer, in the width of a cell, and the
 * tests check each bound together with the words or flag that report it.
 */
#include "utils/table/sqlite_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/thread_time.h"
#include "test_support/temp_dir.h"
#include "utils/table/sqlite_answer.h"

namespace utils::sqlite {
namespace {

namespace fs = std::filesystem;

// SQLite fills message when a statement fails, and the streamed text is evaluated only then, so a
// null pointer is not printed.
void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
}

// The stream buffer is read directly because formatted reading would skip bytes that look like
// white space.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A database with tables of 250 and of exactly 200 rows, a view, a
// trigger, a blob, and names that need quoting; every test checks that
// its bytes are unchanged afterwards.
class SqliteReader : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.path() / "shop data.db";
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        // Dividing by 4.0 keeps the prices real: they run from 0.25 to 62.5, and rows 1 to 3 fall
        // under the view's limit of 1. The trigger is created after the rows are inserted, so it
        // does not fire for them and other stays NULL, which a later test relies on.
        exec(raw,
             "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL, picture BLOB, other);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
             "INSERT INTO t SELECT i, 'item ' || i, i / 4.0, x'00010203', NULL FROM n;"
             "CREATE TABLE two_hundred (v INTEGER);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
             "INSERT INTO two_hundred SELECT i FROM n;"
             "CREATE TABLE \"we\"\"ird\" (a); INSERT INTO \"we\"\"ird\" VALUES (1);"
             "CREATE TABLE \"select\" (\"from\" TEXT); INSERT INTO \"select\" VALUES ('x');"
             "CREATE TABLE \"café\" (é); CREATE TABLE SqliteData (z);"
             "CREATE VIEW cheap AS SELECT name FROM t WHERE price < 1;"
             "CREATE TRIGGER stamp AFTER INSERT ON t BEGIN UPDATE t SET other = 1 WHERE id = new.id; END;");
        sqlite3_close(raw);
        // Taken after the close, when the writing connection has finished with the file; reading
        // it earlier could make TearDown report a change that no test made.
        before = bytes_of(file);
    }
    void TearDown() override { EXPECT_EQ(bytes_of(file), before) << "the file was changed"; }

    qm_test::TempDir dir;
    fs::path file;
    std::string before;
};

TEST_F(SqliteReader, resolves_typed_paths_and_refuses_the_rest) {
    fs::create_symlink(file, dir.path() / "link.db");
    EXPECT_EQ(resolve_path("  \"" + file.string() + "\"  ").value(), file);
    // A link is followed to its target here, whereas open_sqlite_read_only refuses one, so a typed
    // path has to be resolved before it is opened.
    EXPECT_EQ(resolve_path((dir.path() / "link.db").string()).value(), file);
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string missing = (dir.path() / "missing.db").string();
    // Any two leading separators mean another computer, even a mixed pair such as /\x. Quotes with
    // nothing between them count as no path at all.
    const Case cases[] = {
        {" \"\" ", "Give the path of a SQLite file."},
        {"\\\\server\\share\\a.db", "\\\\server\\share\\a.db is on another computer"},
        {"//x", "//x is on another computer"},
        {"/\\x", "/\\x is on another computer"},
        {missing, "no such file: " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        auto resolved = resolve_path(c.text);
        ASSERT_FALSE(resolved) << c.text;
        EXPECT_EQ(resolved.error().with_causes(), c.message);
    }
    // White space and quotes go from both ends, repeated quotes too, while the space inside the
    // name stays.
    EXPECT_EQ(clean_path("\t\"\"a b\"\"\n"), "a b");
}

TEST_F(SqliteReader, lists_tables_then_views_with_counts_and_columns) {
    // The path leaves the directory through .. and enters it again, so resolving must also cope
    // with a path that is not in its shortest form.
    const auto listed =
        list_tables(resolve_path((dir.path() / ".." / dir.path().filename() / "shop data.db").string()).value());
    ASSERT_TRUE(listed) << listed.error().with_causes();
    std::vector<std::string> names;
    for (const TableInfo& info : *listed) names.push_back(info.name);
    // Tables are sorted by name and views follow them, so cheap comes last although its name would
    // put it second. SqliteData is in the file but does not appear in the list.
    EXPECT_EQ(names, (std::vector<std::string>{"café", "select", "t", "two_hundred", "we\"ird", "cheap"}));
    EXPECT_EQ((*listed)[2].count, 250);
    EXPECT_EQ((*listed)[4].count, 1);
    EXPECT_TRUE((*listed)[5].is_view);
    EXPECT_FALSE((*listed)[5].has_count);
    EXPECT_EQ((*listed)[2].columns[0], (std::pair<std::string, std::string>{"id", "INTEGER"}));
    EXPECT_EQ((*listed)[2].columns[4], (std::pair<std::string, std::string>{"other", ""}));
}

TEST_F(SqliteReader, a_text_file_is_no_database) {
    const fs::path text = dir.path() / "notes.db";
    std::ofstream(text) << "these are notes, not a database, but long enough to have a header of sorts\n";
    // Resolving succeeds, because it looks at the path and not at the content; that the file is no
    // database comes out when it is read.
    const fs::path resolved = resolve_path(text.string()).value();
    auto listed = list_tables(resolved);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "file is not a database");
    auto queried = query(resolved, "SELECT * FROM t");
    ASSERT_FALSE(queried);
    // SQLite's message is the whole error in list_tables, but here it is the cause beneath the
    // query's own message, so with_causes() is needed to see both.
    EXPECT_EQ(queried.error().with_causes(), "The query is not valid: file is not a database");
}

TEST_F(SqliteReader, runs_only_single_reading_statements) {
    struct Case {
        std::string sql;
        std::string error;
    };
    const Case cases[] = {
        {"SELECT 1; SELECT 2", "The query is not valid: Multiple statements provided"},
        {"SELECT 1; -- the end", ""},
        {"PRAGMA table_info(t)", ""},
        {"DELETE FROM t", "Only queries that read are run here."},
        {"INSERT INTO t (id) VALUES (999)", "Only queries that read are run here."},
        {"CREATE TABLE x(a)", "Only queries that read are run here."},
        {"PRAGMA user_version=1", "Only queries that read are run here."},
        {"SELECT ?1", "Wrong number of parameters passed to query. Got 0, needed 1"},
        {"SELECT missing FROM t", "The query is not valid: no such column: missing"},
    };
    for (const Case& c : cases) {
        auto result = query(file, c.sql);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << c.sql << ": " << result.error().with_causes();
        } else {
            ASSERT_FALSE(result) << c.sql;
            EXPECT_EQ(result.error().with_causes(), c.error) << c.sql;
        }
    }
    const fs::path other = dir.path() / "other.db";
    // SQLite itself classes ATTACH as a statement that does not write, so a check for read-only
    // statements alone would let it through and create the file.
    EXPECT_FALSE(query(file, "ATTACH DATABASE '" + other.string() + "' AS other"));
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(SqliteReader, holds_two_hundred_rows_and_marks_more) {
    const QueryResult many = query(file, "SELECT * FROM t").value();
    EXPECT_EQ(many.rows.size(), 200u);
    EXPECT_TRUE(many.truncated);
    EXPECT_EQ(many.columns[0], (QueryColumn{"id", "INTEGER"}));
    // A blob is held as its size, here the 4 bytes of x'00010203', and NULL has a type of its own,
    // so it cannot be mistaken for an empty text.
    EXPECT_EQ(many.rows[0][3], CellValue(BlobSize{4}));
    EXPECT_EQ(many.rows[0][4], CellValue(Null{}));
    const QueryResult exact = query(file, "SELECT v, v * 2 AS twice FROM two_hundred").value();
    EXPECT_EQ(exact.rows.size(), 200u);
    // Both results hold 200 rows, so the size alone cannot tell them apart: the flag must depend
    // on whether a 201st row exists.
    EXPECT_FALSE(exact.truncated);
    // A computed column has no declared type and gives no value, unlike id above.
    EXPECT_EQ(exact.columns[1], (QueryColumn{"twice", std::nullopt}));
}

// Three seconds of the query's own work, however busy the machine.
// Stopped after three seconds of its own work; on a machine so busy that
// those take longer than the wall bound, by that bound, with its own words.
TEST_F(SqliteReader, stops_a_long_query_after_three_seconds_and_the_next_one_runs) {
    // Both clocks are read before the query starts, so the measured spans cover all of it and
    // cannot come out shorter than the bound that stopped it.
    const std::chrono::nanoseconds used_before = platform::thread_cpu_time();
    const auto started = std::chrono::steady_clock::now();
    auto slow = query(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
    ASSERT_FALSE(slow);
    const std::string said = slow.error().with_causes();
    // Either ending is right, depending on the load of the machine; the message decides which
    // clock is checked.
    if (said.starts_with("The query had not finished after 30 seconds")) {
        EXPECT_EQ(said,
                  "The query had not finished after 30 seconds, while the computer or its disk was busy, and was "
                  "stopped; it may finish if it is run again.");
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    } else {
        EXPECT_EQ(said, "The query took longer than 3 seconds and was stopped.");
        EXPECT_GE(platform::thread_cpu_time() - used_before, std::chrono::seconds(3));
    }
    // The stop belongs to one query and must not reach the next one on the same file.
    EXPECT_TRUE(query(file, "SELECT count(*) FROM t"));
}

TEST_F(SqliteReader, writes_numbers_plainly) {
    // Large and small values are written out without an exponent, whole ones without a fraction,
    // and negative zero keeps its sign.
    EXPECT_EQ(plain_decimal(3.0), "3");
    EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(plain_decimal(1e-7), "0.0000001");
    EXPECT_EQ(plain_decimal(-0.0), "-0");
    EXPECT_EQ(plain_decimal(2.5), "2.5");
    EXPECT_EQ(plain_decimal(-HUGE_VAL), "-inf");
    EXPECT_EQ(plain_decimal(std::nan("")), "NaN");
}

TEST_F(SqliteReader, answers_as_text) {
    // A second text of nothing but white space asks for the listing, which leaves out the view
    // cheap.
    const UtilityRequest listing{.text = " \"" + file.string() + "\" ", .second = "  \n"};
    EXPECT_EQ(run(listing).value(),
              "café (0 rows)\nselect (1 rows)\nt (250 rows)\ntwo_hundred (200 rows)\nwe\"ird (1 rows)");
    const UtilityRequest mixed{.text = file.string(),
                               .second = "SELECT 1 AS a, 'xyz' AS bb, NULL AS c, x'0102' AS d, 2.5 AS e"};
    // A column is as wide as its widest entry, so d takes the 9 characters of <2 bytes>. Spaces at
    // a line's end are trimmed, but the rule keeps its full length: 4 dashes under e, for one
    // space and the 3 characters of 2.5.
    EXPECT_EQ(run(mixed).value(),
              "a | bb  | c    | d         | e\n"
              "--+-----+------+-----------+----\n"
              "1 | xyz | NULL | <2 bytes> | 2.5\n"
              "(1 rows)");
    const std::string hundred(100, 'w');
    const std::string long_answer = run({.text = file.string(), .second = "SELECT '" + hundred + "' AS w"}).value();
    // A cell is cut at 60 characters, and the rule follows the cut width, not the 100 letters of
    // the value.
    EXPECT_EQ(long_answer, "w\n" + std::string(60, '-') + "\n" + std::string(60, 'w') + "\n(1 rows)");
    EXPECT_TRUE(run({.text = file.string(), .second = "SELECT * FROM t"}).value().ends_with("\n(the first 200 rows)"));
    EXPECT_TRUE(run({.text = file.string(), .second = "SELECT * FROM two_hundred"}).value().ends_with("\n(200 rows)"));
    EXPECT_EQ(run({.text = file.string(), .second = "DELETE FROM t"}).error().message(),
              "Only queries that read are run here.");
    // The padding of the empty cell is trimmed together with the space after the bar, so the line
    // ends at the bar.
    EXPECT_EQ(format_row({1, 3}, {"a", ""}), "a |");
}

TEST(SqliteAnswer, a_file_without_tables_or_with_views_only) {
    qm_test::TempDir dir;
    const fs::path empty = dir.path() / "empty.db";
    const fs::path views = dir.path() / "views.db";
    // Setting user_version makes SQLite write the file's header, so empty.db is a real database
    // without tables and not a file of zero bytes.
    for (const auto& [path, sql] : {std::pair{empty, std::string("PRAGMA user_version = 1")},
                                    std::pair{views, std::string("CREATE VIEW v AS SELECT 1 AS one")}}) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        exec(raw, sql);
        sqlite3_close(raw);
    }
    EXPECT_EQ(run({.text = empty.string(), .second = ""}).value(), "No tables.");
    // "No tables." is kept for a file that has no views either; with a view alone there is nothing
    // to print, since the listing skips views.
    EXPECT_EQ(run({.text = views.string(), .second = ""}).value(), "");
}

}  // namespace
}  // namespace utils::sqlite
