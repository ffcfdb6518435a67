/*
 * Checks which paths may be opened as a read-only database, what the connection then allows, and
 * how long work on it is stopped. The fixture writes a small database with plain SQLite calls and
 * closes it; the tests open it again through open_sqlite_read_only and use the raw handle, so the
 * limits tested are those of the connection itself. schema_rows gives the rows that table_details
 * takes one at a time. A SqliteWatchdog is put in place before a statement runs and is asked
 * afterwards which limit ended it.
 */
#include "utils/sqlite_access.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/thread_time.h"
#include "test_support/temp_dir.h"
#include "utils/catalogue.h"

namespace utils {
namespace {

// A fatal assertion returns from this helper alone: the test is marked as failed, but its caller
// goes on.
void run(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

class SqliteAccess : public ::testing::Test {
protected:
    void SetUp() override {
        file = (dir.path() / "data.db").string();
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        // The table's name holds a double quote, written twice inside a quoted SQL name, so code
        // that pasted the bare name into a statement would fail on it. The note column has no
        // declared type on purpose: table_details must cope with that.
        run(raw,
            "CREATE TABLE \"we\"\"ird\" (id INTEGER, note); INSERT INTO \"we\"\"ird\" VALUES (1, 'a'), (2, 'b');"
            "CREATE VIEW upper_notes AS SELECT upper(note) AS loud FROM \"we\"\"ird\";");
        sqlite3_close(raw);
    }
    qm_test::TempDir dir;
    std::string file;
};

TEST_F(SqliteAccess, refuses_paths_it_must_not_open) {
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string missing = (dir.path() / "missing.db").string();
    std::filesystem::create_symlink(file, dir.path() / "link.db");
    const std::string link = (dir.path() / "link.db").string();
    const std::string pipe = (dir.path() / "pipe.db").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A ~ is not expanded, so ~/data.db counts as no full path. Two leading slashes mean another
    // computer, although //server/a.db also begins like a full path. The link is refused even
    // though its target is a good database.
    const Case cases[] = {
        {"data.db", "data.db is not a full path"},
        {"~/data.db", "~/data.db is not a full path"},
        {"\\\\server\\share\\a.db", "\\\\server\\share\\a.db is on another computer"},
        {"//server/a.db", "//server/a.db is on another computer"},
        {missing, "could not open " + missing + ": No such file or directory"},
        {link, "could not open " + link + ": it is a symbolic link"},
        // SQLite's own open would wait for a writer for good.
        {pipe,
         "could not open " + pipe + ": " + pipe + " is a named pipe (FIFO), not a plain file, so it is not read."},
        {"/dev/zero",
         "could not open /dev/zero: /dev/zero is a character device, not a plain file, so it is not read."},
    };
    for (const Case& c : cases) {
        auto db = open_sqlite_read_only(c.path);
        ASSERT_FALSE(db) << c.path;
        EXPECT_EQ(db.error().with_causes(), c.message);
    }
    // SQLite by default creates a file that does not exist, so a failed open must also leave
    // nothing behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The utility an agent reaches opens the same way, with links resolved.
    auto ran = run_utility("sqlite", {.text = pipe, .second = "", .mode = 0});
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().with_causes().find("is a named pipe (FIFO), not a plain file"), std::string::npos)
        << ran.error().with_causes();
}

TEST_F(SqliteAccess, a_connection_reads_but_never_writes_or_attaches) {
    auto db = open_sqlite_read_only(file);
    ASSERT_TRUE(db) << db.error().with_causes();
    const std::string other = (dir.path() / "other.db").string();
    // An ATTACH that got through would create other.db, so both the result code and the absence of
    // the file are checked.
    EXPECT_NE(sqlite3_exec(db->get(), ("ATTACH DATABASE '" + other + "' AS other").c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_NE(sqlite3_exec(db->get(), "DELETE FROM \"we\"\"ird\"", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto rows = schema_rows(db->get()).value();
    // Names come back without their SQL quoting, and the flag tells a view from a table.
    ASSERT_EQ(rows, (std::vector<SchemaRow>{{"we\"ird", false}, {"upper_notes", true}}));
    // A table is counted, here 2 rows, while a view is marked as having no count and keeps 0. A
    // column without a declared type, such as note or loud, gets an empty string.
    EXPECT_EQ(table_details(db->get(), rows[0]).value(),
              (TableInfo{true, 2, "we\"ird", {{"id", "INTEGER"}, {"note", ""}}, false}));
    EXPECT_EQ(table_details(db->get(), rows[1]).value(), (TableInfo{false, 0, "upper_notes", {{"loud", ""}}, true}));
    // A view that calls a harmless function still reads with the schema untrusted.
    EXPECT_EQ(sqlite3_exec(db->get(), "SELECT * FROM upper_notes", nullptr, nullptr, nullptr), SQLITE_OK);
}

// Work is stopped by whichever limit it meets first: its own processor
// time, which a busy machine does not use up, or the time passed at all.
TEST_F(SqliteAccess, the_watchdog_interrupts_long_work_and_leaves_short_work_alone) {
    using namespace std::chrono_literals;
    auto db = open_sqlite_read_only(file);
    ASSERT_TRUE(db);
    struct Case {
        const char* name;
        std::chrono::nanoseconds work;
        std::chrono::nanoseconds wall;
        SqliteWatchdog::Stop stop;
    };
    // Each case sets one limit to 200 ms and the other to 600 s, so the short one is met first and
    // stopped() must name it.
    for (const Case& c : {Case{"its own time", 200ms, 600s, SqliteWatchdog::Stop::Work},
                          Case{"the time passed", 600s, 200ms, SqliteWatchdog::Stop::Wall}}) {
        const std::chrono::nanoseconds used_before = platform::thread_cpu_time();
        SqliteWatchdog watchdog(db->get(), c.work, c.wall);
        // The recursion has no end condition, so this statement comes back only when it is
        // interrupted.
        const int code = sqlite3_exec(db->get(),
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                      "SELECT count(*) FROM n",
                                      nullptr, nullptr, nullptr);
        EXPECT_EQ(code, SQLITE_INTERRUPT) << c.name;
        EXPECT_STREQ(sqlite3_errmsg(db->get()), "interrupted") << c.name;
        EXPECT_EQ(watchdog.stopped(), c.stop) << c.name;
        // A stop by passed time says nothing about the processor time used, so that is checked for
        // the work limit alone.
        if (c.stop == SqliteWatchdog::Stop::Work) {
            EXPECT_GE(platform::thread_cpu_time() - used_before, c.work);
        }
    }
    {
        // The connection was interrupted twice above and still has to serve a new statement; one
        // that ends before the limits must leave interrupted() false.
        SqliteWatchdog watchdog(db->get());
        EXPECT_EQ(sqlite3_exec(db->get(), "SELECT 1", nullptr, nullptr, nullptr), SQLITE_OK);
        watchdog.finish();
        EXPECT_FALSE(watchdog.interrupted());
    }
    // The sender is moved into an inner scope and destroyed there without having sent anything.
    // The waiter must then be told Closed instead of waiting for good.
    auto [sender, signal] = SqliteWorkSignal::make();
    { auto gone = std::move(sender); }
    EXPECT_EQ(wait_for_sqlite_work(*signal), SqliteWorkSignal::Outcome::Closed);
}

}  // namespace
}  // namespace utils
