/*
 * Runs the database migrations and the backup code on real SQLite files in temporary directories.
 * Most migration tests follow one path: make_fixture brings a file to a chosen version with raw
 * connections, StoreHandle::open applies the remaining steps, and queries on the result, the log
 * and the directory show what happened. The schema tests turn the catalogue into strings, so that
 * a mismatch prints as readable text. Raw connections are also used to inspect a file after a
 * failed opening, since opening it as a store would migrate it. The Backup tests call the copying
 * code directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

#include "store/migrations.h"
#include "store/tests/support.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A database file that has been through the first `version` steps, with a
// workspace in it.
void make_fixture(const fs::path& file, std::int64_t version) {
    // The helper returns void because a fatal googletest assertion leaves its function with a bare
    // return.
    auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn) << conn.error().with_causes();
    // Steps are counted from the start, so version 3 runs the elements 0, 1 and 2 and leaves the
    // file at user_version 3.
    auto steps = migration_steps().first(static_cast<std::size_t>(version));
    ASSERT_TRUE(run_migrations(*conn, steps));
    // Version 0 has no projects table yet. The insert names only columns that exist after step 1,
    // so the same statement works for each later version, where the added columns take their
    // defaults.
    if (version >= 1) {
        ASSERT_TRUE(conn->execute(
            "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (7, 'kept', '/kept', 1, 2)"));
    }
}

// Lists tables, indexes and triggers by name, less what SQLite makes by itself: the sqlite_
// entries and the shadow tables that FTS5 keeps for message_search. The second filter is limited
// to tables, so message_search_insert and its siblings stay in the list although they match the
// pattern. A failed query is reported and gives an empty set.
std::set<std::string> schema_names(const StoreHandle& store) {
    auto conn = store.lock_conn();
    auto names = conn->query_list(
        "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND NOT (type = 'table' AND name GLOB "
        "'message_search_*')",
        [](const Row& row) { return row.text_at(0); });
    EXPECT_TRUE(names);
    return names ? std::set<std::string>(names->begin(), names->end()) : std::set<std::string>{};
}

TEST(Migrations, a_new_file_gets_every_step_and_no_copy) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    // The version equals the number of steps applied. The literal 20 means that a new step makes
    // this test fail until the number and the expected names below are brought up to date.
    EXPECT_EQ(testing::query_int(store, "PRAGMA user_version"), 20);
    // Being a set, this compares without regard to order, but a missing or an extra name fails.
    std::set<std::string> expected = {"projects",
                                      "sessions",
                                      "sessions_by_project",
                                      "messages",
                                      "messages_by_session",
                                      "cards",
                                      "cards_by_project",
                                      "card_events",
                                      "card_events_by_card",
                                      "settings",
                                      "pr_reviews",
                                      "pr_reviews_by_pull",
                                      "pr_findings",
                                      "pr_findings_by_review",
                                      "message_search",
                                      "message_search_insert",
                                      "message_search_update",
                                      "message_search_delete",
                                      "session_usage",
                                      "parallel_runs",
                                      "parallel_lanes",
                                      "parallel_lanes_by_run",
                                      "workspace_folders",
                                      "card_tests",
                                      "schedules",
                                      "schedules_due",
                                      "todos",
                                      "todos_by_project",
                                      "usage_days",
                                      "explanations",
                                      "explanations_by_root",
                                      "explanation_files",
                                      "explanation_files_by_blob",
                                      "explanation_files_by_path",
                                      "explanation_files_by_explanation"};
    EXPECT_EQ(schema_names(store), expected);
    // A new file holds nothing worth copying, so no backup may appear beside it. For a name such
    // as quillmarch.db.v3.bak, extension() gives just ".bak".
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_NE(entry.path().extension(), ".bak");
    // SQLite keeps foreign key enforcement per connection and not in the file, so opening has to
    // turn it on or the CASCADE and SET NULL actions would not run.
    EXPECT_EQ(testing::query_int(store, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(testing::query_text(store, "PRAGMA journal_mode"), "wal");
}

// Every column of a table as "name TYPE [NOT NULL] [DEFAULT x] [PKn]", in
// table order, then its foreign keys as "column>table(column) ACTION".
std::vector<std::string> describe_table(const StoreHandle& store, const std::string& table) {
    auto conn = store.lock_conn();
    // The coalesce matters because joining text with NULL gives NULL: without it, a column that
    // has no default would lose its whole description. The pk value is the column's place in the
    // primary key, counted from 1, or 0 outside it, so the two key columns of card_tests end in
    // PK1 and PK2. The name notnull is quoted because it is also an SQL keyword.
    auto columns = conn->query_list(
        "SELECT name || ' ' || type || CASE WHEN \"notnull\" THEN ' NOT NULL' ELSE '' END"
        " || coalesce(' DEFAULT ' || dflt_value, '') || CASE WHEN pk THEN ' PK' || pk ELSE '' END"
        " FROM pragma_table_info(?1) ORDER BY cid",
        [](const Row& row) { return row.text_at(0); }, table);
    // Foreign keys are sorted by their own column's name, so the expected lists below must give
    // project_id before session_id, whatever order the table declares.
    auto keys = conn->query_list(
        "SELECT \"from\" || '>' || \"table\" || '(' || \"to\" || ') ' || on_delete FROM pragma_foreign_key_list(?1) "
        "ORDER BY \"from\"",
        [](const Row& row) { return row.text_at(0); }, table);
    EXPECT_TRUE(columns && keys);
    std::vector<std::string> out = columns ? *columns : std::vector<std::string>{};
    if (keys) out.insert(out.end(), keys->begin(), keys->end());
    return out;
}

// Every index of the schema as "name on table(column [DESC], ...)".
std::vector<std::string> describe_indexes(const StoreHandle& store) {
    auto conn = store.lock_conn();
    auto indexes = conn->query_list(
        "SELECT m.name || ' on ' || m.tbl_name || '(' || (SELECT group_concat(c, ', ') FROM"
        " (SELECT x.name || CASE WHEN x.\"desc\" THEN ' DESC' ELSE '' END AS c"
        "  FROM pragma_index_xinfo(m.name) AS x WHERE x.key = 1 ORDER BY x.seqno)) || ')'"
        " FROM sqlite_master AS m WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name",
        [](const Row& row) { return row.text_at(0); });
    EXPECT_TRUE(indexes);
    return indexes ? *indexes : std::vector<std::string>{};
}

// The schema that later versions of the program read, column by column.
TEST(Migrations, every_table_has_its_columns_keys_and_indexes) {
    // Each list is compared in order, so a column must stand at its place in the table and the
    // foreign keys must follow the last column. In usage_days, "model TEXT NOT NULL DEFAULT ''
    // PK3" is the third part of a key made of session, day and model. The virtual table
    // message_search is not here, as its whole statement is checked further down.
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
        {"projects",
         {"id INTEGER PK1", "name TEXT NOT NULL", "path TEXT NOT NULL", "created_at INTEGER NOT NULL",
          "last_opened_at INTEGER NOT NULL", "ui_state TEXT NOT NULL DEFAULT '{}'",
          "kind TEXT NOT NULL DEFAULT 'folder'", "color INTEGER"}},
        {"sessions",
         {"id INTEGER PK1", "project_id INTEGER NOT NULL", "title TEXT NOT NULL", "agent_id TEXT NOT NULL",
          "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL", "acp_session_id TEXT", "cwd TEXT",
          "kind TEXT NOT NULL DEFAULT 'chat'", "last_line TEXT", "facts TEXT", "account TEXT NOT NULL DEFAULT ''",
          "options TEXT NOT NULL DEFAULT ''", "project_id>projects(id) CASCADE"}},
        {"messages",
         {"id INTEGER PK1", "session_id INTEGER NOT NULL", "role TEXT NOT NULL", "body TEXT NOT NULL",
          "created_at INTEGER NOT NULL", "session_id>sessions(id) CASCADE"}},
        {"cards",
         {"id INTEGER PK1", "project_id INTEGER NOT NULL", "title TEXT NOT NULL",
          "description TEXT NOT NULL DEFAULT ''", "acceptance TEXT NOT NULL DEFAULT ''", "status TEXT NOT NULL",
          "position REAL NOT NULL", "assignee TEXT", "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL",
          "project_id>projects(id) CASCADE"}},
        {"card_events",
         {"id INTEGER PK1", "card_id INTEGER NOT NULL", "author TEXT NOT NULL", "text TEXT NOT NULL",
          "created_at INTEGER NOT NULL", "card_id>cards(id) CASCADE"}},
        {"card_tests", {"card_id INTEGER NOT NULL PK1", "test TEXT NOT NULL PK2", "card_id>cards(id) CASCADE"}},
        {"settings", {"key TEXT PK1", "value TEXT NOT NULL"}},
        {"pr_reviews",
         {"id INTEGER PK1",
          "project_id INTEGER NOT NULL",
          "host TEXT NOT NULL",
          "owner TEXT NOT NULL",
          "repo TEXT NOT NULL",
          "number INTEGER NOT NULL",
          "title TEXT NOT NULL DEFAULT ''",
          "head_sha TEXT NOT NULL",
          "session_id INTEGER",
          "summary TEXT NOT NULL DEFAULT ''",
          "verdict TEXT NOT NULL DEFAULT ''",
          "finished INTEGER NOT NULL DEFAULT 0",
          "created_at INTEGER NOT NULL",
          "round INTEGER NOT NULL DEFAULT 1",
          "kind TEXT NOT NULL DEFAULT 'full'",
          "agent TEXT NOT NULL DEFAULT ''",
          "summary_comment_id INTEGER",
          "data TEXT NOT NULL DEFAULT ''",
          "project_id>projects(id) CASCADE",
          "session_id>sessions(id) SET NULL"}},
        {"pr_findings",
         {"id INTEGER PK1",
          "review_id INTEGER NOT NULL",
          "key TEXT NOT NULL",
          "severity TEXT NOT NULL",
          "path TEXT NOT NULL",
          "line INTEGER",
          "end_line INTEGER",
          "title TEXT NOT NULL",
          "body TEXT NOT NULL DEFAULT ''",
          "suggestion TEXT NOT NULL DEFAULT ''",
          "status TEXT NOT NULL",
          "comment_id INTEGER",
          "comment_kind TEXT",
          "fixed_notified INTEGER NOT NULL DEFAULT 0",
          "evidence TEXT NOT NULL DEFAULT ''",
          "label TEXT NOT NULL DEFAULT ''",
          "impact TEXT NOT NULL DEFAULT ''",
          "likelihood TEXT NOT NULL DEFAULT ''",
          "status_source TEXT NOT NULL DEFAULT ''",
          "status_by TEXT NOT NULL DEFAULT ''",
          "reason TEXT NOT NULL DEFAULT ''",
          "first_round INTEGER NOT NULL DEFAULT 1",
          "found_late INTEGER NOT NULL DEFAULT 0",
          "verified INTEGER NOT NULL DEFAULT 1",
          "agents TEXT NOT NULL DEFAULT ''",
          "note TEXT NOT NULL DEFAULT ''",
          "issue_number INTEGER",
          "last_reply_id INTEGER",
          "suggested_code TEXT NOT NULL DEFAULT ''",
          "claim TEXT NOT NULL DEFAULT ''",
          "draft_reply TEXT NOT NULL DEFAULT ''",
          "review_id>pr_reviews(id) CASCADE"}},
        {"session_usage",
         {"session_id INTEGER PK1", "input_tokens INTEGER NOT NULL DEFAULT 0",
          "output_tokens INTEGER NOT NULL DEFAULT 0", "cached_tokens INTEGER NOT NULL DEFAULT 0",
          "cost REAL NOT NULL DEFAULT 0", "currency TEXT", "context_used INTEGER", "context_size INTEGER",
          "base_session TEXT", "base_input INTEGER NOT NULL DEFAULT 0", "base_output INTEGER NOT NULL DEFAULT 0",
          "base_cached INTEGER NOT NULL DEFAULT 0", "base_cost REAL NOT NULL DEFAULT 0", "updated_at INTEGER NOT NULL",
          "session_id>sessions(id) CASCADE"}},
        {"parallel_runs",
         {"id INTEGER PK1", "project_id INTEGER NOT NULL", "prompt TEXT NOT NULL", "base TEXT NOT NULL",
          "created_at INTEGER NOT NULL", "project_id>projects(id) CASCADE"}},
        {"parallel_lanes",
         {"id INTEGER PK1", "run_id INTEGER NOT NULL", "agent_id TEXT NOT NULL", "worktree TEXT NOT NULL",
          "session_id INTEGER", "state TEXT NOT NULL DEFAULT 'open'", "run_id>parallel_runs(id) CASCADE",
          "session_id>sessions(id) SET NULL"}},
        {"workspace_folders",
         {"project_id INTEGER NOT NULL PK1", "path TEXT NOT NULL PK2", "position INTEGER NOT NULL",
          "project_id>projects(id) CASCADE"}},
        {"schedules",
         {"id INTEGER PK1", "project_id INTEGER NOT NULL", "name TEXT NOT NULL", "job TEXT NOT NULL",
          "timing TEXT NOT NULL", "enabled INTEGER NOT NULL DEFAULT 1", "next_run INTEGER NOT NULL", "last_run INTEGER",
          "last_result TEXT", "last_session INTEGER", "created_at INTEGER NOT NULL",
          "project_id>projects(id) CASCADE"}},
        {"todos",
         {"id INTEGER PK1", "project_id INTEGER", "text TEXT NOT NULL", "done INTEGER NOT NULL DEFAULT 0",
          "remind_at INTEGER", "reminded INTEGER NOT NULL DEFAULT 0", "created_at INTEGER NOT NULL", "done_at INTEGER",
          "project_id>projects(id) CASCADE"}},
        {"usage_days",
         {"session_id INTEGER NOT NULL PK1", "day TEXT NOT NULL PK2", "model TEXT NOT NULL DEFAULT '' PK3",
          "input_tokens INTEGER NOT NULL DEFAULT 0", "output_tokens INTEGER NOT NULL DEFAULT 0",
          "cached_tokens INTEGER NOT NULL DEFAULT 0", "cost REAL NOT NULL DEFAULT 0", "currency TEXT",
          "session_id>sessions(id) CASCADE"}},
        {"explanations",
         {"id INTEGER PK1", "root TEXT NOT NULL", "subject TEXT NOT NULL", "title TEXT NOT NULL DEFAULT ''",
          "markdown TEXT NOT NULL DEFAULT ''", "agent TEXT NOT NULL DEFAULT ''", "session_id INTEGER",
          "asked TEXT NOT NULL DEFAULT '[]'", "finished INTEGER NOT NULL DEFAULT 0", "created_at INTEGER NOT NULL",
          "session_id>sessions(id) SET NULL"}},
        {"explanation_files",
         {"explanation_id INTEGER NOT NULL", "path TEXT NOT NULL", "blob TEXT NOT NULL",
          "explanation_id>explanations(id) CASCADE"}},
    };
    // The query sorts by index name and the comparison keeps order, so a new index belongs at its
    // alphabetical place.
    const std::vector<std::string> indexes = {
        "card_events_by_card on card_events(card_id, id)",
        "cards_by_project on cards(project_id, status, position)",
        "explanation_files_by_blob on explanation_files(blob)",
        "explanation_files_by_explanation on explanation_files(explanation_id)",
        "explanation_files_by_path on explanation_files(path)",
        "explanations_by_root on explanations(root, subject)",
        "messages_by_session on messages(session_id, id)",
        "parallel_lanes_by_run on parallel_lanes(run_id, id)",
        "pr_findings_by_review on pr_findings(review_id, id)",
        "pr_reviews_by_pull on pr_reviews(host, owner, repo, number, id DESC)",
        "schedules_due on schedules(enabled, next_run)",
        "sessions_by_project on sessions(project_id, updated_at DESC)",
        "todos_by_project on todos(project_id, done)",
    };

    TempDir dir;
    auto store = testing::open_store(dir.path());
    for (const auto& [table, columns] : tables) {
        // Puts the table's name into the failure message, which otherwise would show only two
        // lists of columns.
        SCOPED_TRACE(table);
        EXPECT_EQ(describe_table(store, table), columns);
    }
    EXPECT_EQ(describe_indexes(store), indexes);
    // The unique path is enforced by an automatic index, which describe_indexes leaves out, so it
    // is checked here. An origin of "u" marks a UNIQUE constraint. The id adds nothing to the
    // result, because an INTEGER PRIMARY KEY is the rowid itself and needs no index.
    EXPECT_EQ(
        testing::query_text(store,
                            "SELECT group_concat(i.origin || ':' || c.name) FROM pragma_index_list('projects') AS i, "
                            "pragma_index_info(i.name) AS c WHERE i.\"unique\""),
        "u:path");
    EXPECT_EQ(testing::query_text(store, "SELECT sql FROM sqlite_master WHERE name = 'message_search'"),
              "CREATE VIRTUAL TABLE message_search USING fts5(text, session_id UNINDEXED, tokenize = 'unicode61 "
              "remove_diacritics 2')");
}

TEST(Migrations, every_earlier_version_migrates_keeps_its_data_and_is_copied_first) {
    // Starts at 1 because a file at version 0 is treated as new, and stops one short of
    // schema_version because a current file has no steps left to run.
    for (std::int64_t version = 1; version < schema_version; ++version) {
        SCOPED_TRACE(version);
        // A directory for each round keeps the copies and the database of one version out of the
        // checks for the next.
        TempDir dir;
        fs::path file = dir.path() / "quillmarch.db";
        make_fixture(file, version);
        // Capturing starts after the fixture is built, so the text holds only what this opening
        // does and not the steps that make_fixture ran.
        testing::LogCapture log;
        auto store = StoreHandle::open(file);
        ASSERT_TRUE(store) << store.error().with_causes();
        EXPECT_EQ(testing::query_int(*store, "PRAGMA user_version"), 20);
        EXPECT_EQ(testing::query_text(*store, "SELECT name FROM projects WHERE id = 7"), "kept");
        // The copy is named after the version the file had before migrating, so a file at version
        // 3 leaves quillmarch.db.v3.bak.
        EXPECT_TRUE(fs::exists(dir.path() / fmt::format("quillmarch.db.v{}.bak", version)));
        std::string text = log.text();
        EXPECT_NE(text.find(fmt::format("applied database migration {}", version + 1)), std::string::npos);
        // The step the file already had must not run again. The newline ends the number: without
        // it, version 1 would be found inside "migration 10" and the check would fail for no
        // reason.
        EXPECT_EQ(text.find(fmt::format("applied database migration {}\n", version)), std::string::npos);
        EXPECT_NE(text.find("backed up the database to "), std::string::npos);
    }
}

TEST(Migrations, a_current_file_runs_nothing) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 20);
    testing::LogCapture log;
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store);
    // The text is searched without a number, so any step at all would be noticed.
    EXPECT_EQ(log.text().find("applied database migration"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.db.v20.bak"));
}

TEST(Migrations, a_later_version_is_used_unchanged_with_a_warning) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 20);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        // Only the number changes and the tables stay those of version 20, which is enough because
        // user_version alone decides which steps are pending.
        ASSERT_TRUE(conn->execute_batch("PRAGMA user_version = 25"));
    }
    testing::LogCapture log;
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store) << store.error().with_causes();
    // A file from a newer build is neither refused nor taken back to 20: its number stays 25, no
    // copy is made, and the log carries the only sign.
    EXPECT_EQ(testing::query_int(*store, "PRAGMA user_version"), 25);
    EXPECT_NE(log.text().find("the database is at schema 25, newer than this build's 20"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.db.v25.bak"));
}

TEST(Migrations, a_failing_step_leaves_the_file_at_the_version_before_it) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 13);
    // The built-in steps are copied so that one can be replaced. Step numbers count from 1 and
    // elements from 0, so element 13 is step 14, the first one that a file at version 13 needs.
    std::vector<std::string_view> steps(migration_steps().begin(), migration_steps().end());
    // The first statement succeeds and the second fails. The count of usage_days below can
    // therefore be 0 only if the step's finished work was rolled back too.
    steps[13] = "CREATE TABLE usage_days (session_id INTEGER); CREATE TABLE usage_days (again INTEGER)";
    auto store = StoreHandle::open(file, StoreOptions{.clock = {}, .migrations = steps});
    ASSERT_FALSE(store);
    // The outer message names the step, and SQLite's own text follows as the first cause.
    EXPECT_EQ(store.error().message(), "applying database migration 14");
    EXPECT_EQ(store.error().causes().at(0), "table usage_days already exists");
    // The copy is made before the steps run, so it is there even though the migration failed.
    EXPECT_TRUE(fs::exists(dir.path() / "quillmarch.db.v13.bak"));

    // A raw connection is needed here, because StoreHandle::open would run the built-in steps and
    // hide the state left by the failure.
    auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn);
    EXPECT_EQ(read_user_version(*conn).value(), 13);
    auto tables = conn->query_row("SELECT count(*) FROM sqlite_master WHERE name = 'usage_days'",
                                  [](const Row& r) { return r.i64_at(0); });
    // The first star takes the value out of the result and the second takes the row out of the
    // optional, which is empty when a query finds no row.
    EXPECT_EQ(**tables, 0);
    auto kept = conn->query_row("SELECT count(*) FROM pr_findings WHERE verified = 1",
                                [](const Row& r) { return r.i64_at(0); });
    // The count itself does not matter. Naming the verified column is the test, as the query could
    // not be prepared if the column were gone.
    EXPECT_TRUE(kept) << "step 13's columns stay";
}

TEST(Migrations, opening_reports_what_it_was_doing) {
    TempDir dir;
    fs::path blocker = dir.path() / "file";
    { std::ofstream(blocker) << "x"; }
    auto folder = StoreHandle::open(blocker / "sub" / "quillmarch.db");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), fmt::format("creating data directory {}", (blocker / "sub").string()));

    // The length of 8 covers "bad", the NUL and "name". Without it the string would end at the
    // NUL, and the path would be a usable file called "bad".
    auto nul = StoreHandle::open(fs::path(std::string("bad\0name", 8)));
    ASSERT_FALSE(nul);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(nul.error().message().rfind("opening database ", 0), 0u);
}

TEST(Migrations, a_file_that_is_no_database_is_refused_and_left_as_it_was) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    // The content does not begin with SQLite's file header, so the first real read of the file
    // reports that it is no database.
    const std::string junk(4096, 'x');
    { std::ofstream(file, std::ios::binary) << junk; }
    auto store = StoreHandle::open(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message(), "file is not a database");
    std::ifstream in(file, std::ios::binary);
    // The bytes are compared in full, since a refused file may belong to something else and must
    // not be changed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
    // The file must be alone in its directory, which rules out a backup as well as leftover
    // journal or WAL files.
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path(), file);
}

TEST(Migrations, a_new_database_takes_every_step_at_once_and_a_failing_one_leaves_it_empty) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    std::vector<std::string_view> steps(migration_steps().begin(), migration_steps().end());
    // Element 5 is step 6, so five good steps run before the failure. For a new file these are
    // undone as well: the version below is 0 and not 5, and the catalogue is empty.
    steps[5] = "CREATE TABLE twice (a INTEGER); CREATE TABLE twice (b INTEGER)";
    {
        auto store = StoreHandle::open(file, StoreOptions{.clock = {}, .migrations = steps});
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(), "applying database migration 6");
    }
    {
        // The connection lives in its own block so that it is closed before the store opens the
        // file again.
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        ASSERT_TRUE(conn);
        EXPECT_EQ(read_user_version(*conn).value(), 0);
        auto tables = conn->query_row("SELECT count(*) FROM sqlite_master", [](const Row& r) { return r.i64_at(0); });
        ASSERT_TRUE(tables && *tables);
        EXPECT_EQ(**tables, 0);
    }
    testing::LogCapture log;
    // With the built-in steps, the same path now goes through to the last one, so the failed
    // attempt left nothing in the way.
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store) << store.error().with_causes();
    EXPECT_EQ(testing::query_int(*store, "PRAGMA user_version"), static_cast<std::int64_t>(migration_steps().size()));
    EXPECT_NE(log.text().find(fmt::format("applied database migration {}\n", migration_steps().size())),
              std::string::npos);
}

// Another program writing the file outlasts the busy wait: the step fails
// whole, and the next opening starts again from the same version.
TEST(Migrations, a_file_locked_by_a_writer_keeps_its_version) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 19);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        // The store uses WAL, and switching a file to it needs the file exclusively. Doing so
        // beforehand, which lasts because the mode is kept in the file, lets the opening get past
        // that point. Readers are not blocked by a writer in WAL mode either, so the version can
        // be read and the failure falls on step 20 itself.
        ASSERT_TRUE(conn->execute_batch("PRAGMA journal_mode = WAL"));
    }
    auto writer = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    // BEGIN IMMEDIATE takes the write lock at once, and the transaction is left open so that the
    // lock is held throughout the opening below.
    ASSERT_TRUE(writer->execute_batch("BEGIN IMMEDIATE; INSERT INTO settings (key, value) VALUES ('k', '1');"));
    auto store = StoreHandle::open(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message(), "applying database migration 20");
    EXPECT_EQ(store.error().causes().at(0), "database is locked");

    ASSERT_TRUE(writer->execute_batch("ROLLBACK"));
    EXPECT_EQ(read_user_version(*writer).value(), 19);
    // Step 20 adds the options column to sessions, so a count of 0 shows that no part of the step
    // was kept.
    auto columns = writer->query_row("SELECT count(*) FROM pragma_table_info('sessions') WHERE name = 'options'",
                                     [](const Row& r) { return r.i64_at(0); });
    EXPECT_EQ(**columns, 0);
    // The rollback has released the lock, so step 20 can now run from the unchanged version 19.
    auto reopened = StoreHandle::open(file);
    ASSERT_TRUE(reopened) << reopened.error().with_causes();
    EXPECT_EQ(testing::query_int(*reopened, "PRAGMA user_version"), 20);
}

TEST(Migrations, the_search_step_indexes_stored_messages_and_follows_changes) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    // At version 3 messages can be stored but message_search does not exist yet, so the rows added
    // next can reach the index only through the migration.
    make_fixture(file, 3);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        // The session is needed as the messages' parent and belongs to project 7 from the fixture.
        // The messages give no id and get 1 and 2. The second body is deliberately not JSON, since
        // the step has to get past such a row without failing.
        ASSERT_TRUE(conn->execute_batch(
            "INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (1, 7, 't', 'a', 0, "
            "0);"
            "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'user', '{\"text\":\"older "
            "words\"}', 0);"
            "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'user', 'not json', 0);"));
    }
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store);
    auto hits = [&](const std::string& word) {
        return testing::query_int(*store,
                                  "SELECT count(*) FROM message_search WHERE message_search MATCH '" + word + "'");
    };
    EXPECT_EQ(hits("older"), 1);
    // This message gets id 3, which the updates below rely on. Its words are under "title" where
    // the first message had "text", so both keys must be searchable.
    testing::exec(*store,
                  "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'agent', '{\"title\":\"hello "
                  "there\"}', 0)");
    EXPECT_EQ(hits("hello"), 1);
    // A change that leaves the body alone must not drop the message from the index.
    testing::exec(*store, "UPDATE messages SET role = 'x' WHERE id = 3");
    EXPECT_EQ(hits("hello"), 1);
    // The new body has neither "text" nor "title", so the old words must disappear from the index.
    testing::exec(*store, "UPDATE messages SET body = '{\"other\":1}' WHERE id = 3");
    EXPECT_EQ(hits("hello"), 0);
    testing::exec(*store, "DELETE FROM messages WHERE id = 1");
    EXPECT_EQ(hits("older"), 0);
    // Three messages less the deleted one leave two entries. The body that is not JSON and the one
    // without searchable words therefore keep an entry each.
    EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM message_search"), 2);
}

TEST(Migrations, data_steps_rewrite_old_rows) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 12);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        // The rows use the values of version 12, which later steps rewrite: three projects of kind
        // 'chats', the finding states 'new' and 'dismissed', and a usage total without a day. The
        // order of the inserts keeps the parents of each foreign key ahead of their children.
        ASSERT_TRUE(conn->execute_batch(
            "UPDATE projects SET kind = 'chats' WHERE id = 7;"
            "INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES (4, 'x', '/four', 0, 0, "
            "'chats');"
            "INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES (9, 'y', '/nine', 0, 0, "
            "'chats');"
            "INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (1, 7, 't', 'a', 0, "
            "0);"
            "INSERT INTO session_usage (session_id, input_tokens, updated_at) VALUES (1, 33, 1700000000000);"
            "INSERT INTO pr_reviews (id, project_id, host, owner, repo, number, head_sha, created_at) VALUES (1, 7, "
            "'h', 'o', 'r', 1, 's', 0);"
            "INSERT INTO pr_findings (review_id, key, severity, path, title, status) VALUES (1, 'k', 's', 'p', 't', "
            "'new');"
            "INSERT INTO pr_findings (review_id, key, severity, path, title, status) VALUES (1, 'k', 's', 'p', 't', "
            "'dismissed');"));
    }
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store);
    // The subquery sorts by id so that the joined text has a fixed order: 'new' becomes "open" and
    // 'dismissed' becomes "not_problem".
    EXPECT_EQ(testing::query_text(*store,
                                  "SELECT group_concat(status, ',') FROM (SELECT status FROM pr_findings ORDER BY id)"),
              "open,not_problem");
    // Neither column was given a value above, so both findings must have received the default of
    // 1.
    EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM pr_findings WHERE verified = 1 AND first_round = 1"), 2);
    // Among the projects 4, 7 and 9 the lowest id is recorded, although 7 was the first to be
    // inserted.
    EXPECT_EQ(testing::query_text(*store, "SELECT value FROM settings WHERE key = 'workspace.scratch'"), "4");
    EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM projects WHERE kind = 'empty' AND name = 'Chats'"), 3);
    // The time is stored in milliseconds, so 1700000000000 becomes 1700000000 seconds. That is
    // 22:13 UTC on 14 November 2023, already the 15th in a zone two hours ahead, so the expected
    // day is worked out by SQLite in local time and not written as a literal.
    EXPECT_EQ(testing::query_text(*store, "SELECT day FROM usage_days"),
              testing::query_text(*store, "SELECT date(1700000000, 'unixepoch', 'localtime')"));
    // The old total of 33 moves over whole, under an empty model name because the session total
    // did not record one.
    EXPECT_EQ(testing::query_int(*store, "SELECT input_tokens FROM usage_days WHERE model = ''"), 33);
}

TEST(Backup, keeps_the_three_newest_copies_of_its_kind) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    // The label "prev3" looks much like "v3" at its end, but its stem is "pre", so it must not
    // count among the copies labelled "v" and a number.
    fs::path other = dir.path() / "quillmarch.db.prev3.bak";
    { std::ofstream(other) << "x"; }
    // Starting ten hours back leaves room for four stamps, one hour apart, that are all older than
    // a copy made now.
    auto base_time = fs::file_time_type::clock::now() - std::chrono::hours(10);
    fs::last_write_time(other, base_time);
    int hour = 0;
    for (int version : {15, 3, 7, 12}) {
        ASSERT_TRUE(backup_database(*conn, fmt::format("v{}", version)));
        // Explicit times make the order certain, as copies made within moments of each other could
        // carry the same time. The copies of 15, 3, 7 and 12 get 1, 2, 3 and 4 hours after the
        // base, so 15 is the oldest when the fourth copy is made and is the one removed. Going by
        // number would have removed 3.
        fs::last_write_time(dir.path() / fmt::format("quillmarch.db.v{}.bak", version),
                            base_time + std::chrono::hours(++hour));
    }
    // The copy of 15 is the oldest by time, whatever its number.
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.db.v15.bak"));
    for (int version : {3, 7, 12}) EXPECT_TRUE(fs::exists(dir.path() / fmt::format("quillmarch.db.v{}.bak", version)));
    // This file has the oldest time of all, so only its different stem can have kept it.
    EXPECT_TRUE(fs::exists(other)) << "another stem is not of the kind";

    // A copy of the same name is replaced, and it is a real database.
    ASSERT_TRUE(conn->execute_batch("INSERT INTO t VALUES (2);"));
    ASSERT_TRUE(backup_database(*conn, "v7"));
    auto copy = Connection::open((dir.path() / "quillmarch.db.v7.bak").string(), OpenMode::ReadOnly);
    ASSERT_TRUE(copy);
    // The first copy of v7 held one row, so a count of 2 proves that it was replaced and not left
    // alone.
    EXPECT_EQ(**copy->query_row("SELECT count(*) FROM t", [](const Row& r) { return r.i64_at(0); }), 2);
}

// The stem decides which copies count against each other when old ones are removed. Trailing
// digits go together with the "v" before them, so "prev3" gives "pre" and "v12" gives an empty
// stem. Digits without a "v" stay, which makes "12" a kind of its own, and a lone "v" still gives
// the empty stem.
TEST(Backup, label_stems) {
    EXPECT_EQ(backup_label_stem("v12"), "");
    EXPECT_EQ(backup_label_stem("v"), "");
    EXPECT_EQ(backup_label_stem("prev3"), "pre");
    EXPECT_EQ(backup_label_stem("12"), "12");
    EXPECT_EQ(backup_label_stem("manual"), "manual");
}

TEST(Backup, an_in_memory_database_is_not_copied) {
    auto conn = Connection::open(":memory:", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn);
    // A database in memory has no file to put a copy beside, and that counts as success, so
    // callers need no special case for it.
    EXPECT_TRUE(backup_database(*conn, "v1"));
}

}  // namespace
}  // namespace store
