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
    auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn) << conn.error().with_causes();
    auto steps = migration_steps().first(static_cast<std::size_t>(version));
    ASSERT_TRUE(run_migrations(*conn, steps));
    if (version >= 1) {
        ASSERT_TRUE(conn->execute("INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (7, 'kept', '/kept', 1, 2)"));
    }
}

std::set<std::string> schema_names(const StoreHandle& store) {
    auto conn = store.lock_conn();
    auto names = conn->query_list("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND NOT (type = 'table' AND name GLOB 'message_search_*')",
                                  [](const Row& row) { return row.text_at(0); });
    EXPECT_TRUE(names);
    return names ? std::set<std::string>(names->begin(), names->end()) : std::set<std::string>{};
}

TEST(Migrations, a_new_file_gets_every_step_and_no_copy) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    EXPECT_EQ(testing::query_int(store, "PRAGMA user_version"), 20);
    std::set<std::string> expected = {
        "projects", "sessions", "sessions_by_project", "messages", "messages_by_session", "cards", "cards_by_project",
        "card_events", "card_events_by_card", "settings", "pr_reviews", "pr_reviews_by_pull", "pr_findings",
        "pr_findings_by_review", "message_search", "message_search_insert", "message_search_update",
        "message_search_delete", "session_usage", "parallel_runs", "parallel_lanes", "parallel_lanes_by_run",
        "workspace_folders", "card_tests", "schedules", "schedules_due", "todos", "todos_by_project", "usage_days",
        "explanations", "explanations_by_root", "explanation_files", "explanation_files_by_blob",
        "explanation_files_by_path", "explanation_files_by_explanation"};
    EXPECT_EQ(schema_names(store), expected);
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_NE(entry.path().extension(), ".bak");
    EXPECT_EQ(testing::query_int(store, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(testing::query_text(store, "PRAGMA journal_mode"), "wal");
}

TEST(Migrations, every_earlier_version_migrates_keeps_its_data_and_is_copied_first) {
    for (std::int64_t version = 1; version < schema_version; ++version) {
        SCOPED_TRACE(version);
        TempDir dir;
        fs::path file = dir.path() / "quillmarch.db";
        make_fixture(file, version);
        testing::LogCapture log;
        auto store = StoreHandle::open(file);
        ASSERT_TRUE(store) << store.error().with_causes();
        EXPECT_EQ(testing::query_int(*store, "PRAGMA user_version"), 20);
        EXPECT_EQ(testing::query_text(*store, "SELECT name FROM projects WHERE id = 7"), "kept");
        EXPECT_TRUE(fs::exists(dir.path() / fmt::format("quillmarch.db.v{}.bak", version)));
        std::string text = log.text();
        EXPECT_NE(text.find(fmt::format("applied database migration {}", version + 1)), std::string::npos);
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
    EXPECT_EQ(log.text().find("applied database migration"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.db.v20.bak"));
}

TEST(Migrations, a_later_version_is_used_unchanged_with_a_warning) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 20);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        ASSERT_TRUE(conn->execute_batch("PRAGMA user_version = 25"));
    }
    testing::LogCapture log;
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store) << store.error().with_causes();
    EXPECT_EQ(testing::query_int(*store, "PRAGMA user_version"), 25);
    EXPECT_NE(log.text().find("the database is at schema 25, newer than this build's 20"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.db.v25.bak"));
}

TEST(Migrations, a_failing_step_leaves_the_file_at_the_version_before_it) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 13);
    std::vector<std::string_view> steps(migration_steps().begin(), migration_steps().end());
    steps[13] = "CREATE TABLE usage_days (session_id INTEGER); CREATE TABLE usage_days (again INTEGER)";
    auto store = StoreHandle::open(file, StoreOptions{.clock = {}, .migrations = steps});
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message(), "applying database migration 14");
    EXPECT_EQ(store.error().causes().at(0), "table usage_days already exists");
    EXPECT_TRUE(fs::exists(dir.path() / "quillmarch.db.v13.bak"));

    auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn);
    EXPECT_EQ(read_user_version(*conn).value(), 13);
    auto tables = conn->query_row("SELECT count(*) FROM sqlite_master WHERE name = 'usage_days'", [](const Row& r) { return r.i64_at(0); });
    EXPECT_EQ(**tables, 0);
    auto kept = conn->query_row("SELECT count(*) FROM pr_findings WHERE verified = 1", [](const Row& r) { return r.i64_at(0); });
    EXPECT_TRUE(kept) << "step 13's columns stay";
}

TEST(Migrations, opening_reports_what_it_was_doing) {
    TempDir dir;
    fs::path blocker = dir.path() / "file";
    { std::ofstream(blocker) << "x"; }
    auto folder = StoreHandle::open(blocker / "sub" / "quillmarch.db");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), fmt::format("creating data directory {}", (blocker / "sub").string()));

    auto nul = StoreHandle::open(fs::path(std::string("bad\0name", 8)));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message().rfind("opening database ", 0), 0u);
}

TEST(Migrations, the_search_step_indexes_stored_messages_and_follows_changes) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 3);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        ASSERT_TRUE(conn->execute_batch(
            "INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (1, 7, 't', 'a', 0, 0);"
            "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'user', '{\"text\":\"older words\"}', 0);"
            "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'user', 'not json', 0);"));
    }
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store);
    auto hits = [&](const std::string& word) {
        return testing::query_int(*store, "SELECT count(*) FROM message_search WHERE message_search MATCH '" + word + "'");
    };
    EXPECT_EQ(hits("older"), 1);
    testing::exec(*store, "INSERT INTO messages (session_id, role, body, created_at) VALUES (1, 'agent', '{\"title\":\"hello there\"}', 0)");
    EXPECT_EQ(hits("hello"), 1);
    testing::exec(*store, "UPDATE messages SET role = 'x' WHERE id = 3");
    EXPECT_EQ(hits("hello"), 1);
    testing::exec(*store, "UPDATE messages SET body = '{\"other\":1}' WHERE id = 3");
    EXPECT_EQ(hits("hello"), 0);
    testing::exec(*store, "DELETE FROM messages WHERE id = 1");
    EXPECT_EQ(hits("older"), 0);
    EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM message_search"), 2);
}

TEST(Migrations, data_steps_rewrite_old_rows) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    make_fixture(file, 12);
    {
        auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
        ASSERT_TRUE(conn->execute_batch(
            "UPDATE projects SET kind = 'chats' WHERE id = 7;"
            "INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES (4, 'x', '/four', 0, 0, 'chats');"
            "INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES (9, 'y', '/nine', 0, 0, 'chats');"
            "INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (1, 7, 't', 'a', 0, 0);"
            "INSERT INTO session_usage (session_id, input_tokens, updated_at) VALUES (1, 33, 1700000000000);"
            "INSERT INTO pr_reviews (id, project_id, host, owner, repo, number, head_sha, created_at) VALUES (1, 7, 'h', 'o', 'r', 1, 's', 0);"
            "INSERT INTO pr_findings (review_id, key, severity, path, title, status) VALUES (1, 'k', 's', 'p', 't', 'new');"
            "INSERT INTO pr_findings (review_id, key, severity, path, title, status) VALUES (1, 'k', 's', 'p', 't', 'dismissed');"));
    }
    auto store = StoreHandle::open(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(testing::query_text(*store, "SELECT group_concat(status, ',') FROM (SELECT status FROM pr_findings ORDER BY id)"), "open,not_problem");
    EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM pr_findings WHERE verified = 1 AND first_round = 1"), 2);
    EXPECT_EQ(testing::query_text(*store, "SELECT value FROM settings WHERE key = 'workspace.scratch'"), "4");
    EXPECT_EQ(testing::query_int(*store, "SELECT count(*) FROM projects WHERE kind = 'empty' AND name = 'Chats'"), 3);
    EXPECT_EQ(testing::query_text(*store, "SELECT day FROM usage_days"),
              testing::query_text(*store, "SELECT date(1700000000, 'unixepoch', 'localtime')"));
    EXPECT_EQ(testing::query_int(*store, "SELECT input_tokens FROM usage_days WHERE model = ''"), 33);
}

TEST(Backup, keeps_the_three_newest_copies_of_its_kind) {
    TempDir dir;
    fs::path file = dir.path() / "quillmarch.db";
    auto conn = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    fs::path other = dir.path() / "quillmarch.db.prev3.bak";
    { std::ofstream(other) << "x"; }
    auto base_time = fs::file_time_type::clock::now() - std::chrono::hours(10);
    fs::last_write_time(other, base_time);
    int hour = 0;
    for (int version : {15, 3, 7, 12}) {
        ASSERT_TRUE(backup_database(*conn, fmt::format("v{}", version)));
        fs::last_write_time(dir.path() / fmt::format("quillmarch.db.v{}.bak", version), base_time + std::chrono::hours(++hour));
    }
    // The copy of 15 is the oldest by time, whatever its number.
    EXPECT_FALSE(fs::exists(dir.path() / "quillmarch.db.v15.bak"));
    for (int version : {3, 7, 12}) EXPECT_TRUE(fs::exists(dir.path() / fmt::format("quillmarch.db.v{}.bak", version)));
    EXPECT_TRUE(fs::exists(other)) << "another stem is not of the kind";

    // A copy of the same name is replaced, and it is a real database.
    ASSERT_TRUE(conn->execute_batch("INSERT INTO t VALUES (2);"));
    ASSERT_TRUE(backup_database(*conn, "v7"));
    auto copy = Connection::open((dir.path() / "quillmarch.db.v7.bak").string(), OpenMode::ReadOnly);
    ASSERT_TRUE(copy);
    EXPECT_EQ(**copy->query_row("SELECT count(*) FROM t", [](const Row& r) { return r.i64_at(0); }), 2);
}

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
    EXPECT_TRUE(backup_database(*conn, "v1"));
}

}  // namespace
}  // namespace store
