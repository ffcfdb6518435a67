/*
 * Wraps SQLite's C interface in connections, statements and rows that report failures as
 * base::Result values. A Connection opens the database, installs the busy handler and prepares
 * statements; a Statement is bound, stepped and released, and a Row reads the columns of the
 * current result with type checks. Cached statements leave the connection's cache while in use and
 * return to it on release. Statements hold a plain pointer to their connection, so it must neither
 * go away nor move while one is in use.
 */
#include "store/sqlite.h"

#include "base/utf8.h"
#include "runtime/queue.h"
#include "store/held_sqlite.h"
#include "store/waits.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sqlite3.h>

namespace store {

namespace {

// The low byte holds the primary code, and extended codes add detail above it:
// SQLITE_BUSY_SNAPSHOT is 517, or 0x205, and its low byte 5 is SQLITE_BUSY.
StoreErrorKind kind_for(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreErrorKind::Busy;
        case SQLITE_CONSTRAINT:
            return StoreErrorKind::Constraint;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return StoreErrorKind::Damaged;
        default:
            return StoreErrorKind::Database;
    }
}

std::string_view storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

// SQLite's own busy wait (the steps of sqlite3_busy_timeout, 5 s in all),
// which also says that it waits, for the writer's lock to tell, and is the
// UI thread guard's when a write would wait there.
int wait_while_busy(void* data, int count) {
    // This is the BusyWait that Connection::opened registered with the handler. The flags are
    // atomic because another thread may look at or set them while this one sleeps.
    auto* busy = static_cast<Connection::BusyWait*>(data);
    // Returning 0 ends the wait, and SQLite then reports the busy error to the statement's caller;
    // returning 1 makes it try the lock again.
    if (busy->given_up.load(std::memory_order_relaxed) || RefusedRatherThanWaited::active()) {
        busy->waiting.store(false, std::memory_order_relaxed);
        return 0;
    }
    // Connections opened read-only skip this test and may wait on the UI thread.
    if (busy->writes && runtime::detail::on_foreground_thread()) {
        ui_thread_waits("a write on the UI thread waits for another connection's lock on the database");
        // A release build refuses at once ("database is locked") rather than
        // hold the window for the wait.
        return 0;
    }
    static constexpr std::array<int, 12> delays = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int limit_ms = 5000;
    // `count` is the number of earlier calls for the same lock, so the time waited is worked out
    // again from it and needs no stored state. At count 3 it is 1 + 2 + 5 = 8 ms, and the next
    // delay is 10 ms.
    int waited = 0;
    for (int i = 0; i < count; ++i) waited += delays[std::min<std::size_t>(i, delays.size() - 1)];
    if (waited >= limit_ms) {
        busy->waiting.store(false, std::memory_order_relaxed);
        return 0;
    }
    busy->waiting.store(true, std::memory_order_relaxed);
    // The last delay is cut to end exactly at the limit. The twelve steps sum to 328 ms and later
    // ones take 100 ms each, so at count 58 the wait stands at 4928 ms and 72 ms remain.
    const int delay = std::min(delays[std::min<std::size_t>(count, delays.size() - 1)], limit_ms - waited);
    sqlite3_sleep(delay);
    return 1;
}

}  // namespace

// An empty message falls back to SQLite's general text for the code.
base::Error sqlite_error(int code, std::string_view message) {
    std::string text = message.empty() ? std::string(sqlite3_errstr(code)) : std::string(message);
    return base::Error(kind_for(code), std::move(text));
}

// ---- Row -------------------------------------------------------------------

int Row::column_count() const { return sqlite3_column_count(m_stmt); }

std::string Row::column_name(int index) const {
    const char* name = sqlite3_column_name(m_stmt, index);
    return name ? name : "";
}

// The comparison is exact, upper and lower case included, and the first column wins when two share
// a name, as they can in a join.
base::Result<int> Row::index_of(std::string_view name) const {
    int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(m_stmt, i);
        if (column && name == column) return i;
    }
    return base::fail(StoreErrorKind::InvalidColumnName, fmt::format("Invalid column name: {}", name));
}

// SQLite leaves reading a column outside the result undefined, so the typed readers come through
// here before they touch the value.
base::Result<void> Row::check_index(int index) const {
    if (index < 0 || index >= sqlite3_column_count(m_stmt))
        return base::fail(StoreErrorKind::InvalidColumnIndex, fmt::format("Invalid column index: {}", index));
    return {};
}

base::Error Row::type_error(int index) const {
    return base::Error(StoreErrorKind::InvalidColumnType,
                       fmt::format("Invalid column type {} at index: {}, name: {}",
                                   storage_class_name(sqlite3_column_type(m_stmt, index)), index, column_name(index)));
}

// The index is not checked here; opt_i64_at and opt_text_at check it before they ask.
bool Row::is_null_at(int index) const { return sqlite3_column_type(m_stmt, index) == SQLITE_NULL; }

base::Result<std::int64_t> Row::i64_at(int index) const {
    QM_TRY(check_index(index));
    // SQLite would convert silently, reading the text "12" as 12 or NULL as 0. Testing the storage
    // class first turns such a mismatch into an error.
    if (sqlite3_column_type(m_stmt, index) != SQLITE_INTEGER) return base::fail(type_error(index));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, index));
}

base::Result<std::optional<std::int64_t>> Row::opt_i64_at(int index) const {
    QM_TRY(check_index(index));
    if (is_null_at(index)) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(QM_TRY(i64_at(index)));
}

base::Result<std::string> Row::text_at(int index) const {
    QM_TRY(check_index(index));
    if (sqlite3_column_type(m_stmt, index) != SQLITE_TEXT) return base::fail(type_error(index));
    // The text is fetched before its size, since fetching may convert the value and so change the
    // byte count. Using that count rather than a terminator keeps NUL characters inside the text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    int size = sqlite3_column_bytes(m_stmt, index);
    std::string text(data ? data : "", data ? static_cast<std::size_t>(size) : 0);
    if (auto bad = base::invalid_utf8_at(text))
        return base::fail(StoreErrorKind::Utf8,
                          fmt::format("invalid utf-8 sequence of 1 bytes from index {} in column {}", *bad, index));
    return text;
}

// The view points into SQLite's own memory and ends with the next step, reset or release of the
// statement; a caller that needs the text longer must copy it. Unlike text_at, this does not test
// for valid UTF-8.
base::Result<std::string_view> Row::unchecked_text_at(int index) const {
    QM_TRY(check_index(index));
    if (sqlite3_column_type(m_stmt, index) != SQLITE_TEXT) return base::fail(type_error(index));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (!data) return std::string_view();
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)));
}

base::Result<std::optional<std::string>> Row::opt_text_at(int index) const {
    QM_TRY(check_index(index));
    if (is_null_at(index)) return std::optional<std::string>{};
    return std::optional<std::string>(QM_TRY(text_at(index)));
}

base::Result<double> Row::f64_at(int index) const {
    QM_TRY(check_index(index));
    int type = sqlite3_column_type(m_stmt, index);
    if (type == SQLITE_FLOAT) return sqlite3_column_double(m_stmt, index);
    // A column without REAL affinity can hold a whole number as an integer, so 3 is accepted and
    // read as 3.0. Text and NULL are still refused.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(m_stmt, index));
    return base::fail(type_error(index));
}

// Any integer but 0 is true; NULL is an error, as in i64_at.
base::Result<bool> Row::flag_at(int index) const { return QM_TRY(i64_at(index)) != 0; }

// The readers by name search the columns on each call, so a loop over many rows does less work
// with the readers by index.
base::Result<std::int64_t> Row::i64(std::string_view name) const { return i64_at(QM_TRY(index_of(name))); }
base::Result<std::optional<std::int64_t>> Row::opt_i64(std::string_view name) const {
    return opt_i64_at(QM_TRY(index_of(name)));
}
base::Result<std::string> Row::text(std::string_view name) const { return text_at(QM_TRY(index_of(name))); }
base::Result<std::optional<std::string>> Row::opt_text(std::string_view name) const {
    return opt_text_at(QM_TRY(index_of(name)));
}
base::Result<double> Row::f64(std::string_view name) const { return f64_at(QM_TRY(index_of(name))); }
base::Result<bool> Row::flag(std::string_view name) const { return flag_at(QM_TRY(index_of(name))); }

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_cached(other.m_cached),
      m_key(std::move(other.m_key)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is given back or finalized before its pointer is overwritten;
        // otherwise it would leak. The source is left with a null pointer, which makes its own
        // release do nothing.
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_cached = other.m_cached;
        m_key = std::move(other.m_key);
    }
    return *this;
}

Statement::~Statement() { release(); }

// A cached statement returns to its connection with its SQL text as the key, and another one is
// finalized. Clearing the pointer afterwards makes a second call harmless.
void Statement::release() {
    if (!m_stmt) return;
    if (m_cached && m_owner)
        m_owner->give_back(std::move(m_key), m_stmt);
    else
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(m_stmt); }

// SQLite refuses to bind to a statement that is still running, hence the reset first. Clearing
// keeps values of an earlier run from being reused, and the count must match exactly: "?1, ?2"
// needs 2, and a repeated ?1 counts once.
base::Result<void> Statement::begin_bind(int count) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    int needed = sqlite3_bind_parameter_count(m_stmt);
    if (count != needed)
        return base::fail(StoreErrorKind::ParameterCount,
                          fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", count, needed));
    return {};
}

// Parameter indexes start at 1, unlike the column indexes of Row, which start at 0.
base::Result<void> Statement::bind_one(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK) return base::fail(m_owner->error_for(rc));
    return {};
}

base::Result<void> Statement::bind_one(int index, double value) {
    int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK) return base::fail(m_owner->error_for(rc));
    return {};
}

base::Result<void> Statement::bind_one(int index, std::string_view value) {
    // SQLITE_TRANSIENT has SQLite copy the text during the call, so the caller's buffer may go
    // away before the statement is stepped.
    int rc = sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return base::fail(m_owner->error_for(rc));
    return {};
}

base::Result<void> Statement::bind_one(int index, Null) {
    int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK) return base::fail(m_owner->error_for(rc));
    return {};
}

// True means a row is ready to be read, false that the statement has finished.
base::Result<bool> Statement::step() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return base::fail(m_owner->error_for(rc));
}

base::Result<std::int64_t> Statement::run() {
    bool row = QM_TRY(step());
    if (row) {
        // The reset ends the half-run statement, which would otherwise keep its locks until it is
        // released.
        sqlite3_reset(m_stmt);
        return base::fail(StoreErrorKind::ExecuteReturnedRows,
                          "Execute returned results - did you mean to call query?");
    }
    // The count is that of the latest INSERT, UPDATE or DELETE on the connection; a statement such
    // as CREATE TABLE does not set it, so its result here says nothing.
    return static_cast<std::int64_t>(sqlite3_changes64(m_owner->raw()));
}

void Statement::reset() {
    if (m_stmt) sqlite3_reset(m_stmt);
}

// ---- Connection ------------------------------------------------------------

base::Result<Connection> Connection::open(const std::string& path, OpenMode mode) {
    // c_str() would end at the first NUL, and SQLite would open a file with a shorter name than
    // the one asked for.
    if (path.find('\0') != std::string::npos)
        return base::fail(StoreErrorKind::Database, "the path holds a NUL character");
    if (base::invalid_utf8_at(path)) return base::fail(StoreErrorKind::Utf8, "the path is not valid UTF-8");
    // NOMUTEX turns off SQLite's own locking of the connection, so callers must keep two threads
    // from using it at once.
    int flags = SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate)
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    else
        flags |= SQLITE_OPEN_READONLY;
    hold_sqlite_opens();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    return opened(db, rc, mode);
}

// Opens a file that the caller already holds, for reading only, and shares the rest of the setup
// with open().
base::Result<Connection> Connection::open_held(const platform::NamedFile& file) {
    if (base::invalid_utf8_at(file.path().native()))
        return base::fail(StoreErrorKind::Utf8, "the path is not valid UTF-8");
    sqlite3* db = nullptr;
    const int rc = open_held_sqlite(file, &db, SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY);
    return opened(db, rc, OpenMode::ReadOnly);
}

base::Result<Connection> Connection::opened(sqlite3* db, int rc, OpenMode mode) {
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening failed. Its message has to be copied
        // before the handle is closed, and closing a null one does nothing.
        base::Error error = sqlite_error(rc, db ? sqlite3_errmsg(db) : "");
        sqlite3_close_v2(db);
        return base::fail(std::move(error));
    }
    // With extended codes on, the codes SQLite returns are of the same form as
    // sqlite3_extended_errcode, which error_for compares them with.
    sqlite3_extended_result_codes(db, 1);
    // The handler keeps the address of this object, so it lives on the heap, where it stays put
    // when the Connection is moved.
    auto busy = std::make_unique<BusyWait>();
    busy->writes = mode == OpenMode::ReadWriteCreate;
    sqlite3_busy_handler(db, wait_while_busy, busy.get());
    return Connection(db, std::move(busy));
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_busy(std::move(other.m_busy)), m_cache(std::move(other.m_cache)) {
    // A moved-from container need not be empty, and statements left in it would be finalized a
    // second time by the other connection's close().
    other.m_cache.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Closing comes first, while the old BusyWait that the handler points to still exists.
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_busy = std::move(other.m_busy);
        m_cache = std::move(other.m_cache);
        other.m_cache.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

// Cached statements are finalized before the database is closed. sqlite3_close_v2 puts off the
// real closing while other statements are still out, and a second call finds nothing left to do.
void Connection::close() {
    for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
    m_cache.clear();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

base::Error Connection::error_for(int code) const {
    // The connection's message describes its most recent failure; for a code
    // of another origin (a misuse, say) the code's own text is clearer.
    if (m_db && sqlite3_extended_errcode(m_db) == code) return sqlite_error(code, sqlite3_errmsg(m_db));
    return sqlite_error(code, "");
}

base::Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return base::fail(error_for(rc));
    // SQLite reports success without a statement when the text holds nothing but white space or
    // comments.
    if (!stmt) return base::fail(StoreErrorKind::Database, "the statement text is empty");
    // Ownership is taken before the rest of the text is examined, so the error return below also
    // finalizes the statement. "SELECT 1;" passes, while "SELECT 1; SELECT 2" fails, as does a
    // comment after the semicolon.
    Statement owned(this, stmt, false);
    // Only white space and semicolons may follow the one statement.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';')
            return base::fail(StoreErrorKind::MultipleStatements, "Multiple statements provided");
    }
    return owned;
}

// Finds a statement by its exact SQL text and takes it out of the cache, so a nested use of the
// same text prepares a second one instead of disturbing the first.
base::Result<Statement> Connection::prepare_cached(std::string_view sql) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == sql) {
            sqlite3_stmt* stmt = it->second;
            Statement cached(this, stmt, true);
            cached.m_key = std::move(it->first);
            m_cache.erase(it);
            return cached;
        }
    }
    auto stmt = QM_TRY(prepare(sql));
    // Marking a newly prepared statement makes its release put it into the cache, not finalize it.
    stmt.m_cached = true;
    stmt.m_key = std::string(sql);
    return stmt;
}

void Connection::give_back(std::string key, sqlite3_stmt* stmt) {
    // The reset ends any read still in progress, and clearing the bindings frees the copied
    // parameter texts while the statement lies idle.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    m_cache.emplace_back(std::move(key), stmt);
    // Returned statements go to the back and hits are taken out, so the front is the one unused
    // for longest and is dropped when the capacity is exceeded.
    if (m_cache.size() > statement_cache_capacity) {
        sqlite3_finalize(m_cache.front().second);
        m_cache.erase(m_cache.begin());
    }
}

// Runs several statements in turn and stops at the first failure. Those already finished stay in
// effect unless a transaction around them is rolled back.
base::Result<void> Connection::execute_batch(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : "";
        // The message belongs to SQLite's allocator, so it is copied above and then freed with
        // sqlite3_free.
        sqlite3_free(message);
        return base::fail(sqlite_error(rc, text));
    }
    return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }
std::int64_t Connection::changes() const { return sqlite3_changes64(m_db); }
// Autocommit is off between BEGIN and COMMIT or ROLLBACK. SQLite may roll back by itself after
// some errors, and this then answers false again.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(m_db) == 0; }

// The call gives 1 for read-only, 0 for writable and -1 for an unknown database name, so a plain
// truth test would take -1 for read-only.
bool Connection::is_read_only() const { return sqlite3_db_readonly(m_db, "main") == 1; }

std::optional<std::string> Connection::main_file_name() const {
    const char* name = sqlite3_db_filename(m_db, "main");
    // In-memory and temporary databases have no file name, which gives none here.
    if (!name || !*name) return std::nullopt;
    std::string text(name);
    if (base::invalid_utf8_at(text)) return std::nullopt;
    return text;
}

// The number means something only beside an earlier one from the same connection: a different
// value says that the database content changed in between.
std::optional<std::uint32_t> Connection::data_version() const {
    unsigned int version = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
    return version;
}

}  // namespace store
