/*
 * Exercises the store's handle and its connections: sharing between copies, refused statements,
 * strict row reads, transactions, threads and the separate connection for reads. Most tests open a
 * store in a temporary folder, write through lock_conn and read through with_reader or the query
 * helpers; those about rows alone use a bare in-memory connection. What lock_conn returns holds
 * the connection while it lives, so its scope decides when others may use it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sqlite3.h>

#include "runtime/thread_lane.h"
#include "store/tests/support.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(StoreHandle, copies_share_the_connection_and_the_cache) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    StoreHandle copy = store;
    testing::exec(copy, "INSERT INTO settings (key, value) VALUES ('a', '1')");
    EXPECT_EQ(testing::query_text(store, "SELECT value FROM settings WHERE key = 'a'"), "1");
    // Both handles refer to one cache, so an entry added through the copy is found through the
    // first handle.
    copy.lock_settings_cache()->entries["k"] = {};
    EXPECT_EQ(store.lock_settings_cache()->entries.count("k"), 1u);
}

TEST(StoreHandle, the_data_version_moves_with_this_connections_writes_and_another_ones_once_read) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    // Each call takes the connection and lets it go again at the end of the expression, leaving it
    // free for the statements between the calls.
    auto version = [&] { return store.lock_conn()->data_version(); };
    const auto first = version();
    ASSERT_TRUE(first);
    EXPECT_EQ(version(), first) << "a read changes nothing";
    testing::exec(store, "INSERT INTO settings (key, value) VALUES ('a', '1')");
    const auto written = version();
    EXPECT_NE(written, first);

    // A second connection to the same file, outside the handle, stands for another writer.
    auto other = Connection::open((dir.path() / "quillmarch.db").string(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute("UPDATE settings SET value = '2' WHERE key = 'a'"));
    // This read has to come before the version is compared: data_version reflects only what the
    // connection's last read could see, so the other connection's update might not show without
    // it.
    EXPECT_EQ(testing::query_text(store, "SELECT value FROM settings WHERE key = 'a'"), "2");
    EXPECT_NE(version(), written);
}

TEST(StoreHandle, statements_refuse_a_second_statement_and_wrong_parameter_counts) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    auto conn = store.lock_conn();
    auto two = conn->prepare("SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    EXPECT_TRUE(two.error().is(StoreErrorKind::MultipleStatements));
    // One value for two parameters fails in bind, before the statement takes a step, which is why
    // the table still counts 0 rows below.
    auto count = conn->execute("INSERT INTO settings (key, value) VALUES (?1, ?2)", "only one");
    ASSERT_FALSE(count);
    EXPECT_TRUE(count.error().is(StoreErrorKind::ParameterCount));
    // The first star opens the Result, the second the optional row inside it.
    EXPECT_EQ(**conn->query_row("SELECT count(*) FROM settings", [](const Row& r) { return r.i64_at(0); }), 0);
    auto rows = conn->execute("SELECT 1");
    ASSERT_FALSE(rows);
    EXPECT_TRUE(rows.error().is(StoreErrorKind::ExecuteReturnedRows));
    auto unique =
        conn->execute("INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (1, 'a', '/a', 0, 0)");
    ASSERT_TRUE(unique);
    // The ids differ, so it is the repeated path that breaks the constraint, as the message
    // confirms.
    auto again =
        conn->execute("INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (2, 'a', '/a', 0, 0)");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "UNIQUE constraint failed: projects.path");
    EXPECT_TRUE(again.error().is(StoreErrorKind::Constraint));
}

TEST(StoreHandle, rows_are_read_by_name_with_strict_types) {
    // The statements select constants, so no table or file is needed.
    auto conn = Connection::open(":memory:", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn);
    auto read = [&](const char* sql, auto f) { return conn->query_row(sql, f); };
    EXPECT_EQ(**read("SELECT 5 AS n", [](const Row& r) { return r.i64("n"); }), 5);
    auto missing = read("SELECT 5 AS n", [](const Row& r) { return r.i64("m"); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Invalid column name: m");
    auto null_text = read("SELECT NULL AS body", [](const Row& r) { return r.text("body"); });
    ASSERT_FALSE(null_text);
    EXPECT_EQ(null_text.error().message(), "Invalid column type Null at index: 0, name: body");
    // The value is TEXT. SQLite would convert it to 5 if asked for an integer, but the row refuses
    // another storage class.
    EXPECT_FALSE(read("SELECT '5' AS n", [](const Row& r) { return r.i64("n"); }));
    EXPECT_FALSE(read("SELECT 1.5 AS n", [](const Row& r) { return r.flag("n"); }));
    // A flag accepts an INTEGER and is true for anything but 0, so 2 reads as true, while the REAL
    // above is an error.
    EXPECT_EQ(**read("SELECT 2 AS n", [](const Row& r) { return r.flag("n"); }), true);
    EXPECT_EQ(**read("SELECT 3 AS n", [](const Row& r) { return r.f64("n"); }), 3.0);
    EXPECT_EQ(**read("SELECT NULL AS n", [](const Row& r) { return r.opt_i64("n"); }), std::nullopt);
    // The byte c3 starts a two-byte UTF-8 sequence and 28 cannot continue one. The cast from a
    // blob keeps the bytes as they are, so the check happens when the row is read.
    auto bad_utf8 = read("SELECT CAST(x'c328' AS TEXT) AS t", [](const Row& r) { return r.text("t"); });
    ASSERT_FALSE(bad_utf8);
    EXPECT_TRUE(bad_utf8.error().is(StoreErrorKind::Utf8));
}

TEST(StoreHandle, a_list_read_fails_as_a_whole_on_one_bad_row) {
    auto conn = Connection::open(":memory:", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (id INTEGER, body TEXT);"));
    // Row 10 of 12 gets a NULL body. The list read below takes nine good rows, fails on the tenth
    // and returns only the error, without the nine.
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (?1, ?2)", i,
                                  i == 10 ? std::optional<std::string>() : std::optional<std::string>("x")));
    auto list = conn->query_list("SELECT id, body FROM t ORDER BY id", [](const Row& r) { return r.text("body"); });
    EXPECT_FALSE(list);
}

TEST(StoreHandle, a_failed_transaction_leaves_nothing) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    {
        auto conn = store.lock_conn();
        // The second insert repeats the key and fails, QM_TRY hands the error out of the body, and
        // in_transaction rolls back. The first insert, which had succeeded, must vanish with it.
        auto r = in_transaction(*conn, [](Connection& c) -> base::Result<void> {
            QM_TRY(c.execute("INSERT INTO settings (key, value) VALUES ('a', '1')"));
            QM_TRY(c.execute("INSERT INTO settings (key, value) VALUES ('a', '2')"));
            return {};
        });
        EXPECT_FALSE(r);
        EXPECT_FALSE(conn->in_transaction());
    }
    // Counted after the block above has let the connection go.
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM settings"), 0);
}

TEST(StoreHandle, concurrent_inserts_each_get_their_own_id) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    std::vector<std::thread> threads;
    // One list per thread, all made before the threads start, so each thread appends to its own
    // list and the outer vector never moves.
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The connection stays held from the insert to last_insert_rowid. Were it let go
                // in between, another thread's insert could replace the id that is read.
                auto conn = store.lock_conn();
                std::string key = fmt::format("{}-{}", t, i);
                ASSERT_TRUE(conn->execute("INSERT INTO todos (text, created_at) VALUES (?1, 0)", key));
                seen[t].emplace_back(conn->last_insert_rowid(), key);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& list : seen)
        for (const auto& [id, key] : list)
            EXPECT_EQ(testing::query_text(store, fmt::format("SELECT text FROM todos WHERE id = {}", id)), key);
}

TEST(StoreHandle, a_read_runs_while_a_writer_holds_the_connection) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    testing::exec(store, "INSERT INTO settings (key, value) VALUES ('a', '1')");
    // Held to the end of the test, so the read below can finish only on a connection of its own.
    auto writer = store.lock_conn();
    // The transaction is left open on purpose: row b exists for the writer alone, and the reader
    // must count 1, not 2.
    ASSERT_TRUE(writer->execute_batch("BEGIN; INSERT INTO settings (key, value) VALUES ('b', '2');"));
    auto reader = std::async(std::launch::async, [&] {
        return store.with_reader([](Connection& c) {
            return c.query_row("SELECT count(*) FROM settings", [](const Row& r) { return r.i64_at(0); });
        });
    });
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the read waited for the writer";
    auto count = reader.get();
    ASSERT_TRUE(count) << count.error().with_causes();
    EXPECT_EQ(**count, 1) << "the reader sees only committed rows";
    ASSERT_TRUE(writer->execute_batch("COMMIT"));
    EXPECT_TRUE(store.reader_open());
}

TEST(StoreHandle, without_a_file_name_reads_run_on_the_write_connection) {
    // An in-memory database belongs to the connection that opened it. A second connection would
    // find an empty one, so the count of 1 shows that the read ran where the row was written.
    auto store = StoreHandle::open(":memory:");
    ASSERT_TRUE(store) << store.error().with_causes();
    EXPECT_FALSE(store->file_name());
    testing::exec(*store, "INSERT INTO settings (key, value) VALUES ('a', '1')");
    auto count = store->with_reader([](Connection& c) {
        return c.query_row("SELECT count(*) FROM settings", [](const Row& r) { return r.i64_at(0); });
    });
    ASSERT_TRUE(count);
    EXPECT_EQ(**count, 1);
    EXPECT_FALSE(store->reader_open());
}

TEST(StoreHandle, a_failed_read_only_open_is_tried_again) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    fs::path file = dir.path() / "quillmarch.db";
    // The file is moved away before the first read, so opening it to read finds nothing under its
    // name.
    fs::rename(file, dir.path() / "away.db");
    auto read = [&] {
        return store.with_reader([](Connection& c) {
            return c.query_row("SELECT count(*) FROM settings", [](const Row& r) { return r.i64_at(0); });
        });
    };
    auto failed = read();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), fmt::format("opening database {} to read", file.string()));
    EXPECT_FALSE(store.reader_open());
    fs::rename(dir.path() / "away.db", file);
    // The same read succeeds once the file is back, so the earlier failure must not be remembered.
    EXPECT_TRUE(read());
    EXPECT_TRUE(store.reader_open());
}

// The bytes of pages a connection caches now.
int cached_bytes(sqlite3* db) {
    int used = 0;
    int highest = 0;
    // SQLite also reports a highest value, which is not used here; the last 0 asks it not to reset
    // that mark.
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

// A long reply saved on the writer lane and read back fills the pages the
// connections cache; once the lane has been without a write for a while,
// they are given back, even though the reader was held when the spell first
// ended, and a write after it still finds what was stored.
TEST(StoreHandle, the_connections_give_back_their_cached_pages_once_the_writer_lane_is_quiet) {
    TempDir dir;
    auto store = testing::open_store(dir.path());
    testing::exec(store, "CREATE TABLE replies (body BLOB)");
    // Being 1048576 bytes, this lies below the 1500000-byte blob, so a cache holding the blob
    // exceeds it. Pages count as given back at a quarter of it, 262144 bytes or less.
    constexpr int filled = 1024 * 1024;
    std::promise<int> written;
    std::promise<void> release_reader;
    const std::shared_future<void> reader_released = release_reader.get_future().share();
    std::promise<int> read;
    std::thread reading;
    // The write runs as a task of the writer lane because it is that lane's quiet the release of
    // pages depends on.
    store.writer_lane().post([&] {
        int writer = 0;
        {
            auto conn = store.lock_conn();
            // Outside a transaction the insert commits by itself, so the reading thread started
            // afterwards sees the blob.
            EXPECT_TRUE(conn->execute("INSERT INTO replies (body) VALUES (randomblob(1500000))"));
            writer = cached_bytes(conn->raw());
        }
        // A read on another thread holds its connection past the spell's end.
        reading = std::thread([&] {
            auto bytes = store.with_reader([&](Connection& c) -> base::Result<int> {
                // The whole blob is read, as a reply's text is.
                auto length =
                    c.query_row("SELECT length(hex(body)) FROM replies", [](const Row& r) { return r.i64_at(0); });
                // Hex writes two digits a byte, so 1500000 bytes give 3000000. Making them needs
                // the whole content, whereas the length of the blob alone would not.
                EXPECT_TRUE(length && *length && **length == 3000000);
                // The size is reported before the wait, while the pages are still cached; the wait
                // then keeps this connection in use until the main thread releases it.
                read.set_value(cached_bytes(c.raw()));
                reader_released.wait();
                return 0;
            });
            EXPECT_TRUE(bytes);
        });
        // Set after the thread is assigned, so that once the main thread has this value there is a
        // thread to join.
        written.set_value(writer);
    });
    EXPECT_GT(written.get_future().get(), filled);
    EXPECT_GT(read.get_future().get(), filled);

    // Polls every 5 milliseconds, since the pages go back at a time the test does not control, and
    // gives up after 60 seconds.
    const auto given_back = [&](const auto& cached_now) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (cached_now() > filled / 4) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    // The writer's pages must go back while the reader is still held.
    EXPECT_TRUE(given_back([&] { return cached_bytes(store.lock_conn()->raw()); }));
    release_reader.set_value();
    reading.join();
    // No further write is posted to the lane, so the reader's pages must go back although it was
    // busy before.
    EXPECT_TRUE(given_back(
        [&] { return *store.with_reader([](Connection& c) -> base::Result<int> { return cached_bytes(c.raw()); }); }));

    testing::exec(store, "UPDATE replies SET body = zeroblob(10)");
    EXPECT_EQ(testing::query_int(store, "SELECT length(body) FROM replies"), 10);
}

}  // namespace
}  // namespace store
