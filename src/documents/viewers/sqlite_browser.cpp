#include "documents/viewers/sqlite_browser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/utf8.h"
#include "utils/sqlite_access.h"

namespace documents {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

base::Error sqlite_error(sqlite3* db, int code) {
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    base::Error error(text ? text : sqlite3_errstr(code));
    return std::move(error).with_cause(base::Error(fmt::format("SQLite result code {}", code)));
}

// The utilities' hardened opener: read-only, no link, nothing attached,
// the file's own views and triggers untrusted.
base::Result<Db> open_read_only(const std::filesystem::path& path) {
    utils::SqliteConnection opened = QM_TRY(utils::open_sqlite_read_only(path.string()));
    Db db(opened.release());
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

base::Result<Stmt> prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    Stmt statement(raw);
    if (code != SQLITE_OK) return base::fail(sqlite_error(db, code));
    return statement;
}

// A read that waits rather than works (a slow disk, a machine too busy to
// run it) is stopped once this much time has passed at all: three times its
// own limit, and never less than the utilities' queries wait.
std::chrono::milliseconds wall_limit_of(std::chrono::milliseconds work_limit) {
    return std::max<std::chrono::milliseconds>(work_limit * 3, utils::sqlite_wall_limit);
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} bytes", bytes);
    double x = static_cast<double>(bytes) / 1024.0;
    const char* unit = "KB";
    for (const char* next : {"MB", "GB"}) {
        if (x < 1024) break;
        x /= 1024;
        unit = next;
    }
    return x < 10 ? fmt::format("{:.1f} {}", x, unit) : fmt::format("{:.0f} {}", x, unit);
}

}  // namespace

std::string quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string db_cell_text(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_INTEGER:
            return fmt::format("{}", sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return shortest_decimal(sqlite3_column_double(statement, column));
        case SQLITE_BLOB:
            return fmt::format("<blob, {}>",
                               size_text(static_cast<std::uint64_t>(sqlite3_column_bytes(statement, column))));
        default: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            std::string text = base::lossy_utf8(std::string_view(
                bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            if (base::utf8_char_count(text) <= db_text_limit) return text;
            return std::string(base::first_chars(text, db_text_limit)) + "…";
        }
    }
}

base::Result<std::vector<DbObject>> list_objects(const std::filesystem::path& path) {
    auto db = open_read_only(path);
    if (!db) return std::unexpected(std::move(db.error()));
    auto statement = prepare(db->get(),
                             "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE "
                             "'sqlite_%' ORDER BY type, name");
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<DbObject> objects;
    for (;;) {
        const int code = sqlite3_step(statement->get());
        if (code == SQLITE_DONE) break;
        if (code != SQLITE_ROW) return base::fail(sqlite_error(db->get(), code));
        if (sqlite3_column_type(statement->get(), 0) != SQLITE_TEXT ||
            sqlite3_column_type(statement->get(), 1) != SQLITE_TEXT)
            return base::fail("The database's schema lists an object whose name or type is not text.");
        objects.push_back({db_cell_text(statement->get(), 0), db_cell_text(statement->get(), 1)});
    }
    return objects;
}

base::Result<DbTable> read_table(const std::filesystem::path& path, const std::string& name,
                                 std::chrono::milliseconds time_limit) {
    auto db = open_read_only(path);
    if (!db) return std::unexpected(std::move(db.error()));
    const std::string quoted = quote_identifier(name);
    DbTable out;
    int failed = SQLITE_OK;
    utils::SqliteWatchdog::Stop stop = utils::SqliteWatchdog::Stop::None;
    {
        utils::SqliteWatchdog watchdog(db->get(), time_limit, wall_limit_of(time_limit));
        auto statement = prepare(db->get(), fmt::format("SELECT * FROM {} LIMIT {}", quoted, db_row_limit));
        if (!statement) {
            failed = sqlite3_errcode(db->get());
            if (failed != SQLITE_INTERRUPT) return std::unexpected(std::move(statement.error()));
        } else {
            const int columns = sqlite3_column_count(statement->get());
            for (int c = 0; c < columns; ++c) {
                const char* column = sqlite3_column_name(statement->get(), c);
                out.table.header.emplace_back(column ? column : "");
            }
            for (;;) {
                const int code = sqlite3_step(statement->get());
                if (code == SQLITE_DONE) break;
                if (code != SQLITE_ROW) {
                    failed = code;
                    if (code != SQLITE_INTERRUPT) return base::fail(sqlite_error(db->get(), code));
                    break;
                }
                TableRow row;
                row.reserve(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c) row.emplace_back(db_cell_text(statement->get(), c));
                out.table.rows.push_back(std::move(row));
            }
        }
        stop = watchdog.stopped();
    }
    const auto seconds = [](std::chrono::milliseconds limit) { return (limit.count() + 999) / 1000; };
    // One stopped only by the time passed had not used its own: whether it
    // would have finished is not known.
    if (failed == SQLITE_INTERRUPT && stop == utils::SqliteWatchdog::Stop::Wall)
        return base::fail(
            fmt::format("Reading it had not finished after {} s, while the computer or its disk was busy, and was "
                        "stopped; it may finish if it is opened again.",
                        seconds(wall_limit_of(time_limit))));
    if (failed == SQLITE_INTERRUPT)
        return base::fail(fmt::format("Reading it took too long (over {} s).", seconds(time_limit)));
    // A count that fails or runs long only costs the note.
    utils::SqliteWatchdog watchdog(db->get(), time_limit, wall_limit_of(time_limit));
    if (auto count = prepare(db->get(), fmt::format("SELECT COUNT(*) FROM {}", quoted));
        count && sqlite3_step(count->get()) == SQLITE_ROW && sqlite3_column_type(count->get(), 0) == SQLITE_INTEGER) {
        const auto total = sqlite3_column_int64(count->get(), 0);
        if (total > static_cast<std::int64_t>(db_row_limit))
            out.note = fmt::format("first {} of {} rows", db_row_limit, total);
    } else if (out.table.rows.size() >= db_row_limit) {
        // A full page may have more after it: unknown is not "no more".
        out.note = fmt::format("first {} rows; counting them all did not finish", db_row_limit);
    }
    watchdog.finish();
    return out;
}

}  // namespace documents
