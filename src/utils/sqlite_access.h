#pragma once

// Opening a SQLite file the user names, strictly read-only: full local
// paths only, no symbolic link, no attached databases, the file's own
// views and triggers untrusted; the rows of its listing; and the watchdog
// that interrupts any work on a connection after 3 seconds of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace utils {

struct CloseSqlite {
    void operator()(sqlite3* db) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, CloseSqlite>;

struct FinalizeSqlite {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, FinalizeSqlite>;

// The connection's last message, or the code's own when it has none.
base::Error sqlite_error(sqlite3* db, int code);
// One statement; `tail` is given what follows it in the text.
[[nodiscard]] base::Result<SqliteStatement> prepare_sqlite(sqlite3* db, std::string_view sql,
                                                           std::string_view* tail = nullptr);

// The one opener, with its two entry points: a path as given, where a link
// is refused, and a path already canonicalised, whose links are resolved.
enum class SqliteLinks : std::uint8_t { Refused, Resolved };
[[nodiscard]] base::Result<SqliteConnection> open_sqlite(std::string_view path, SqliteLinks links);
[[nodiscard]] inline base::Result<SqliteConnection> open_sqlite_read_only(std::string_view path) {
    return open_sqlite(path, SqliteLinks::Refused);
}

// The listing's query: column 0 the name, column 1 the type.
inline constexpr std::string_view schema_query =
    "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%' ORDER BY "
    "type, name";

struct SchemaRow {
    std::string name;
    bool is_view = false;
    friend bool operator==(const SchemaRow&, const SchemaRow&) = default;
};

struct TableInfo {
    bool has_count = false;
    // -1 when counting failed.
    std::int64_t count = 0;
    std::string name;
    // Name and declared type (empty when it has none), in column order.
    std::vector<std::pair<std::string, std::string>> columns;
    bool is_view = false;
    friend bool operator==(const TableInfo&, const TableInfo&) = default;
};

[[nodiscard]] base::Result<SchemaRow> schema_row(sqlite3_stmt* row);
[[nodiscard]] base::Result<std::pair<std::string, std::string>> column_row(sqlite3_stmt* row);
[[nodiscard]] base::Result<TableInfo> table_details(sqlite3* db, const SchemaRow& object);
// Every row of the listing query, mapped as it is stepped.
[[nodiscard]] base::Result<std::vector<SchemaRow>> schema_rows(sqlite3* db);

// The statement's own time: the processor time of the thread that runs it,
// so that a busy machine, where the thread waits for a processor, does not
// cut it short.
inline constexpr std::chrono::seconds sqlite_time_limit{3};
// The time that may pass at all, for a statement that waits rather than
// works (a slow disk, a machine too busy to run it).
inline constexpr std::chrono::seconds sqlite_wall_limit{30};

// The end of one piece of work: sent once, or closed when dropped.
class SqliteWorkSignal {
public:
    enum class Outcome : std::uint8_t { Finished, Closed, TimedOut };

    class Sender {
    public:
        explicit Sender(std::shared_ptr<SqliteWorkSignal> signal) : m_signal(std::move(signal)) {}
        Sender(Sender&&) = default;
        Sender& operator=(Sender&&) = default;
        ~Sender();
        void send();

    private:
        std::shared_ptr<SqliteWorkSignal> m_signal;
    };

    static std::pair<Sender, std::shared_ptr<SqliteWorkSignal>> make();
    // Waits up to `limit` from now, on the monotonic clock.
    Outcome wait(std::chrono::steady_clock::duration limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_sent = false;
    bool m_closed = false;
};

SqliteWorkSignal::Outcome wait_for_sqlite_work(SqliteWorkSignal& signal);

// Interrupts the connection's statement once it has used `work_limit` of
// processor time, counted by SQLite's progress calls on the thread that
// runs it (the one that makes the watchdog), or once `wall_limit` has passed
// without the work signalling its end. Joining on destruction keeps the
// connection alive for as long as the watchdog may touch it.
class SqliteWatchdog {
public:
    enum class Stop : std::uint8_t { None, Work, Wall };

    SqliteWatchdog(sqlite3* db, std::chrono::nanoseconds work_limit = sqlite_time_limit,
                   std::chrono::steady_clock::duration wall_limit = sqlite_wall_limit);
    SqliteWatchdog(const SqliteWatchdog&) = delete;
    SqliteWatchdog& operator=(const SqliteWatchdog&) = delete;
    ~SqliteWatchdog();
    // The work ended; the watchdog leaves the connection alone.
    void finish();
    bool interrupted() const { return stopped() != Stop::None; }
    // What stopped the work, if anything did.
    Stop stopped() const;

private:
    static int on_progress(void* watchdog);

    sqlite3* m_db;
    std::chrono::nanoseconds m_work_until{};
    std::optional<SqliteWorkSignal::Sender> m_sender;
    std::atomic<bool> m_over_work{false};
    std::atomic<bool> m_over_wall{false};
    std::jthread m_thread;
};

}  // namespace utils
