#pragma once

// Reading rows with SQLite alone, the measure that opening a stored chat
// and showing a workspace are compared with.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace bench_support {

// SQLite's own open of a benchmark's database, the bare baseline and the
// fixtures' writer; null when it fails.
inline sqlite3* bare_sqlite_open(const std::filesystem::path& file, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// The query the store reads a chat's messages with.
inline constexpr const char* chat_messages_sql =
    "SELECT id, role, body, created_at FROM messages WHERE session_id = ?1 ORDER BY id";

// A read-only connection of its own to the store's file.
class BareSqlite {
public:
    explicit BareSqlite(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            std::abort();
    }
    ~BareSqlite() { sqlite3_close(m_db); }
    BareSqlite(const BareSqlite&) = delete;
    BareSqlite& operator=(const BareSqlite&) = delete;

    // Appends the text of `column` of every row that `sql`, bound to `id` as
    // ?1, selects.
    void read_texts(const char* sql, std::int64_t id, int column, std::vector<std::string>& out) const {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &select, nullptr) != SQLITE_OK) std::abort();
        sqlite3_bind_int64(select, 1, id);
        while (sqlite3_step(select) == SQLITE_ROW)
            if (const auto* text = sqlite3_column_text(select, column))
                out.emplace_back(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(select, column)));
        sqlite3_finalize(select);
    }

private:
    sqlite3* m_db = nullptr;
};

}  // namespace bench_support
