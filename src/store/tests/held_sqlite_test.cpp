#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <sqlite3.h>

#include "store/held_sqlite.h"
#include "store/sqlite.h"
#include "store/tests/support.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A database at `file` whose one row says `word`; in WAL mode the row stays
// in the write-ahead log while `keep` holds the writer open.
Connection database_saying(const fs::path& file, const std::string& word, bool wal) {
    auto db = Connection::open(file.string(), OpenMode::ReadWriteCreate);
    EXPECT_TRUE(db);
    if (wal) {
        EXPECT_TRUE(db->execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
    }
    EXPECT_TRUE(db->execute_batch("CREATE TABLE t (word TEXT); INSERT INTO t VALUES ('" + word + "');"));
    return std::move(*db);
}

std::string word_in(Connection& db) {
    auto word = db.query_row("SELECT word FROM t", [](const Row& row) { return row.text("word"); });
    if (!word) return "(" + word.error().with_causes() + ")";
    return word->value_or("(no row)");
}

TEST(HeldSqlite, reads_the_file_that_was_checked_whatever_the_name_holds_by_the_open) {
    TempDir dir;
    const fs::path named = dir.path() / "named.db";
    const fs::path other = dir.path() / "other.db";
    { auto writer = database_saying(named, "checked", false); }
    { auto writer = database_saying(other, "swapped", false); }
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Each swap comes after the check and before SQLite's open: an open by
    // the name would read the other database, or wait for good on the pipe.
    for (const fs::path& swapped_in : {other, pipe}) {
        SCOPED_TRACE(swapped_in.filename().string());
        const fs::path kept = dir.path() / "kept.db";
        auto file = platform::NamedFile::open(named);
        ASSERT_TRUE(file);
        ASSERT_EQ(std::rename(named.c_str(), kept.c_str()), 0);
        ASSERT_EQ(::link(swapped_in.c_str(), named.c_str()), 0);
        auto db = Connection::open_held(*file);
        ASSERT_TRUE(db) << db.error().with_causes();
        EXPECT_EQ(word_in(*db), "checked");
        ASSERT_EQ(std::remove(named.c_str()), 0);
        ASSERT_EQ(std::rename(kept.c_str(), named.c_str()), 0);
    }
}

TEST(HeldSqlite, a_database_in_wal_mode_is_read_with_its_log_and_never_written) {
    TempDir dir;
    const fs::path named = dir.path() / "live.db";
    // The writer stays open, so the row lives only in live.db-wal.
    auto writer = database_saying(named, "in the log", true);
    auto file = platform::NamedFile::open(named);
    ASSERT_TRUE(file);
    auto db = Connection::open_held(*file);
    ASSERT_TRUE(db) << db.error().with_causes();
    EXPECT_EQ(word_in(*db), "in the log");
    EXPECT_FALSE(db->execute_batch("INSERT INTO t VALUES ('more')"));

    sqlite3* raw = nullptr;
    EXPECT_NE(open_held_sqlite(*file, &raw, SQLITE_OPEN_READWRITE), 0) << "only a read-only open is held";
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
}  // namespace store
