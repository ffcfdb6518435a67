#pragma once

// A thin owner of SQLite's C interface: one connection, its prepared
// statements and the rows they give. Nothing here throws; every failure is a
// base::Error whose message is SQLite's own text or the wrapper's.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/read_file.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

enum class StoreErrorKind {
    Database = 1,         // an SQLite result code other than the ones below
    Busy,                 // the file stayed locked beyond the busy wait
    Constraint,           // a UNIQUE, NOT NULL, FOREIGN KEY or CHECK failure
    InvalidColumnName,    // a row read by a column name the result lacks
    InvalidColumnIndex,   // a row read by a position the result lacks
    InvalidColumnType,    // a value of another storage class than the field takes
    Utf8,                 // text that is not valid UTF-8
    OutOfRange,           // an integer too large or small for its field
    Conversion,           // a text column whose JSON does not read as its record
    MultipleStatements,   // a statement text holding more than one statement
    ParameterCount,       // a number of values unequal to the statement's parameters
    ExecuteReturnedRows,  // a write that yielded rows
    Io,                   // the file system
    Credential,           // the secret store
    Invalid,              // a value refused by an operation's own check
    Damaged,              // the file's pages do not read as a database (SQLITE_CORRUPT, SQLITE_NOTADB)
};
constexpr std::string_view error_domain(StoreErrorKind) { return "store"; }

// A NULL to bind where a value may be absent.
struct Null {};

class Connection;

// One row of a running statement; valid until the statement steps again.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : m_stmt(stmt) {}

    int column_count() const;
    [[nodiscard]] base::Result<int> index_of(std::string_view name) const;

    // By position.
    [[nodiscard]] base::Result<std::int64_t> i64_at(int index) const;
    [[nodiscard]] base::Result<std::optional<std::int64_t>> opt_i64_at(int index) const;
    [[nodiscard]] base::Result<std::string> text_at(int index) const;
    [[nodiscard]] base::Result<std::optional<std::string>> opt_text_at(int index) const;
    // The bytes of a TEXT value as stored, not checked for UTF-8; valid until
    // the statement steps again.
    [[nodiscard]] base::Result<std::string_view> unchecked_text_at(int index) const;
    // REAL, or an INTEGER converted to a double.
    [[nodiscard]] base::Result<double> f64_at(int index) const;
    // An INTEGER, true when not 0.
    [[nodiscard]] base::Result<bool> flag_at(int index) const;
    bool is_null_at(int index) const;

    // By column name.
    [[nodiscard]] base::Result<std::int64_t> i64(std::string_view name) const;
    [[nodiscard]] base::Result<std::optional<std::int64_t>> opt_i64(std::string_view name) const;
    [[nodiscard]] base::Result<std::string> text(std::string_view name) const;
    [[nodiscard]] base::Result<std::optional<std::string>> opt_text(std::string_view name) const;
    [[nodiscard]] base::Result<double> f64(std::string_view name) const;
    [[nodiscard]] base::Result<bool> flag(std::string_view name) const;

    std::string column_name(int index) const;

private:
    [[nodiscard]] base::Result<void> check_index(int index) const;
    [[nodiscard]] base::Error type_error(int index) const;
    sqlite3_stmt* m_stmt;
};

// A prepared statement. Values bind to ?1, ?2, ... in order; the number of
// values must equal the number of parameters.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    int parameter_count() const;

    template <typename... Args>
    [[nodiscard]] base::Result<void> bind(const Args&... args) {
        if (auto r = begin_bind(static_cast<int>(sizeof...(Args))); !r) return r;
        int index = 0;
        base::Result<void> result;
        ((result ? (result = bind_one(++index, args), 0) : 0), ...);
        return result;
    }

    // True when a row is ready, false when the statement is done.
    [[nodiscard]] base::Result<bool> step();
    Row row() const { return Row(m_stmt); }
    // Runs a write to its end; rows are an error. Answers the changed rows.
    [[nodiscard]] base::Result<std::int64_t> run();
    void reset();

    // Collects every row through `read` (Row -> Result<T>); the first failure
    // ends the list with that error.
    template <typename F>
    auto collect(F&& read) -> base::Result<std::vector<typename std::invoke_result_t<F&, const Row&>::value_type>> {
        using T = typename std::invoke_result_t<F&, const Row&>::value_type;
        std::vector<T> out;
        while (true) {
            auto more = step();
            if (!more) return std::unexpected(std::move(more).error());
            if (!*more) break;
            auto item = read(row());
            if (!item) return std::unexpected(std::move(item).error());
            out.push_back(std::move(*item));
        }
        return out;
    }

    // The first row through `read`, or none when there is no row.
    template <typename F>
    auto first(F&& read) -> base::Result<std::optional<typename std::invoke_result_t<F&, const Row&>::value_type>> {
        using T = typename std::invoke_result_t<F&, const Row&>::value_type;
        auto more = step();
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) return std::optional<T>{};
        auto item = read(row());
        if (!item) return std::unexpected(std::move(item).error());
        return std::optional<T>(std::move(*item));
    }

private:
    friend class Connection;
    Statement(Connection* owner, sqlite3_stmt* stmt, bool cached) : m_owner(owner), m_stmt(stmt), m_cached(cached) {}

    [[nodiscard]] base::Result<void> begin_bind(int count);
    [[nodiscard]] base::Result<void> bind_one(int index, std::int64_t value);
    [[nodiscard]] base::Result<void> bind_one(int index, int value) { return bind_one(index, std::int64_t{value}); }
    [[nodiscard]] base::Result<void> bind_one(int index, std::uint32_t value) {
        return bind_one(index, std::int64_t{value});
    }
    [[nodiscard]] base::Result<void> bind_one(int index, bool value) {
        return bind_one(index, std::int64_t{value ? 1 : 0});
    }
    [[nodiscard]] base::Result<void> bind_one(int index, double value);
    [[nodiscard]] base::Result<void> bind_one(int index, std::string_view value);
    [[nodiscard]] base::Result<void> bind_one(int index, const std::string& value) {
        return bind_one(index, std::string_view(value));
    }
    [[nodiscard]] base::Result<void> bind_one(int index, const char* value) {
        return bind_one(index, std::string_view(value));
    }
    [[nodiscard]] base::Result<void> bind_one(int index, Null);
    template <typename T>
    [[nodiscard]] base::Result<void> bind_one(int index, const std::optional<T>& value) {
        if (!value) return bind_one(index, Null{});
        return bind_one(index, *value);
    }
    void release();

    Connection* m_owner = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_cached = false;
    std::string m_key;
};

enum class OpenMode {
    // Read and write, creating the file; URI names accepted.
    ReadWriteCreate,
    // Read only, no creation, no URI names.
    ReadOnly,
};

// One SQLite connection, opened without SQLite's own mutex: its owner
// serialises all use. Keeps up to 16 prepared statements for reuse.
class Connection {
public:
    static constexpr std::size_t statement_cache_capacity = 16;

    [[nodiscard]] static base::Result<Connection> open(const std::string& path, OpenMode mode);
    // Read only, the very file `file` holds (`open_held_sqlite`): for a
    // database of another program's or one the user names.
    [[nodiscard]] static base::Result<Connection> open_held(const platform::NamedFile& file);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // One statement; a text holding more is refused.
    [[nodiscard]] base::Result<Statement> prepare(std::string_view sql);
    // Like prepare, but taken from and returned to the statement cache.
    [[nodiscard]] base::Result<Statement> prepare_cached(std::string_view sql);

    // Runs a text of statements in turn.
    [[nodiscard]] base::Result<void> execute_batch(const std::string& sql);

    // Prepares, binds and runs one write; answers the changed rows.
    template <typename... Args>
    [[nodiscard]] base::Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
        auto stmt = QM_TRY(prepare(sql));
        QM_TRY(stmt.bind(args...));
        return stmt.run();
    }

    // Prepares, binds and reads the first row through `read`; none without a row.
    template <typename F, typename... Args>
    auto query_row(std::string_view sql, F&& read, const Args&... args)
        -> base::Result<std::optional<typename std::invoke_result_t<F&, const Row&>::value_type>> {
        auto stmt = QM_TRY(prepare(sql));
        QM_TRY(stmt.bind(args...));
        return stmt.first(read);
    }

    // Prepares, binds and reads every row through `read`.
    template <typename F, typename... Args>
    auto query_list(std::string_view sql, F&& read, const Args&... args)
        -> base::Result<std::vector<typename std::invoke_result_t<F&, const Row&>::value_type>> {
        auto stmt = QM_TRY(prepare(sql));
        QM_TRY(stmt.bind(args...));
        return stmt.collect(read);
    }

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    bool in_transaction() const;
    // The file of the main database; none for an in-memory or temporary one.
    std::optional<std::string> main_file_name() const;
    // Whether SQLite opened the main database for reading only (its file or
    // folder is not writable): every write is refused.
    bool is_read_only() const;
    // Moves whenever the main database changed, by this connection or any
    // other, as far as this connection's last read could see; none when it
    // cannot be told. Costs no statement.
    std::optional<std::uint32_t> data_version() const;

    sqlite3* raw() const { return m_db; }

    // Any thread: whether the connection's statement is waiting out another
    // connection's lock on the file now.
    bool waiting_on_lock() const { return m_busy && m_busy->waiting.load(std::memory_order_relaxed); }
    // Any thread: from now on the connection waits out no lock on the file,
    // a statement under way included: the program is quitting, and what the
    // store refuses then is kept elsewhere before the quit's deadline.
    void stop_waiting_for_locks() const {
        if (m_busy) m_busy->given_up.store(true, std::memory_order_relaxed);
    }
    // Called by the connection's owner when it lets the connection go.
    void end_lock_wait() {
        if (m_busy) m_busy->waiting.store(false, std::memory_order_relaxed);
    }

    // The error for a result code, with SQLite's message when it concerns this connection.
    base::Error error_for(int code) const;

    // What the busy handler keeps of the wait under way; on the heap, as
    // SQLite holds its address while the connection moves.
    struct BusyWait {
        std::atomic<bool> waiting{false};
        std::atomic<bool> given_up{false};
        // A read-write connection's wait on the UI thread is the guard's.
        bool writes = false;
    };

private:
    friend class Statement;
    Connection(sqlite3* db, std::unique_ptr<BusyWait> busy) : m_db(db), m_busy(std::move(busy)) {}
    // Takes what sqlite3_open_v2 gave, closing it when it failed.
    static base::Result<Connection> opened(sqlite3* db, int rc, OpenMode mode);
    void give_back(std::string key, sqlite3_stmt* stmt);
    void close();

    sqlite3* m_db = nullptr;
    std::unique_ptr<BusyWait> m_busy;
    // Oldest first.
    std::vector<std::pair<std::string, sqlite3_stmt*>> m_cache;
};

// The error of SQLite's result code alone.
base::Error sqlite_error(int code, std::string_view message);

// Runs `body` (Connection& -> Result<T>) as one deferred transaction: BEGIN
// DEFERRED, the body, COMMIT; ROLLBACK whenever something fails while the
// connection is still inside the transaction.
template <typename F>
auto in_transaction(Connection& conn, F&& body) -> std::invoke_result_t<F&, Connection&> {
    QM_TRY(conn.execute_batch("BEGIN DEFERRED"));
    auto result = body(conn);
    if (!result) {
        if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
        return result;
    }
    if (auto commit = conn.execute_batch("COMMIT"); !commit) {
        if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
        return std::unexpected(std::move(commit).error());
    }
    return result;
}

}  // namespace store
