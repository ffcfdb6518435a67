/*
 * Opens SQLite files for reading and turns their schema into plain rows, with a limit on how long
 * a statement may run. A caller opens a connection, lists its tables and views, then asks for the
 * details of a listed object; an SQLite error ends each of these steps, except that a failed row
 * count is only marked. The watchdog is separate: a caller makes one on the thread about to run
 * statements. SQLite's progress calls then check processor time on that thread, while a second
 * thread waits on a shared signal and interrupts the connection when elapsed time runs out.
 */
#include "utils/sqlite_access.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/thread_name.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "platform/thread_time.h"
#include "store/held_sqlite.h"
#include "utils/utils_error.h"

namespace utils {

namespace {

using Statement = SqliteStatement;

base::Result<Statement> prepare(sqlite3* db, const std::string& sql) { return prepare_sqlite(db, sql); }

bool separator(char c) { return c == '/' || c == '\\'; }

// Makes a name usable as an SQL identifier by doubling the quotes inside it: a"b becomes "a""b".
// Names come from the opened file and cannot be bound as parameters, so they must pass through
// here before they join a statement.
std::string double_quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// A null pointer means either an SQL NULL or a failed allocation, and the connection's error code
// tells them apart. The length is asked for after the text, since fetching the text may convert
// the value and change its size; using it also keeps NUL characters inside the text.
base::Result<std::string> column_text(sqlite3_stmt* row, int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    if (!text) {
        sqlite3* db = sqlite3_db_handle(row);
        if (sqlite3_errcode(db) == SQLITE_NOMEM) return base::fail(sqlite_error(db, SQLITE_NOMEM));
        return base::fail(base::Error(UtilsErrorKind::Sqlite, fmt::format("column {} holds no text", column)));
    }
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

}  // namespace

// The v2 close puts off freeing the connection until its last statement is finalized, so a
// connection may be dropped before its statements.
void CloseSqlite::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void FinalizeSqlite::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

base::Error sqlite_error(sqlite3* db, int code) {
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return base::Error(UtilsErrorKind::Sqlite, text ? text : sqlite3_errstr(code));
}

// Text that holds only spaces or comments succeeds with a null statement, so a caller that walks
// through a script must check for that. `tail` is written on success only and points into `sql`,
// whose text must outlive it.
base::Result<SqliteStatement> prepare_sqlite(sqlite3* db, std::string_view sql, std::string_view* tail) {
    sqlite3_stmt* raw = nullptr;
    const char* rest = nullptr;
    const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &rest);
    SqliteStatement statement(raw);
    if (code != SQLITE_OK) return base::fail(sqlite_error(db, code));
    if (tail) *tail = rest ? sql.substr(static_cast<std::size_t>(rest - sql.data())) : std::string_view();
    return statement;
}

base::Result<SqliteConnection> open_sqlite(std::string_view path, SqliteLinks links) {
    const std::string text(path);
    // Catches //host/a.db as well as the backslash form. It has to come before the next test,
    // which would let the first through because it starts with a slash.
    if (text.size() >= 2 && separator(text[0]) && separator(text[1]))
        return base::fail(base::Error(UtilsErrorKind::Sqlite, fmt::format("{} is on another computer", text)));
    if (text.empty() || text[0] != '/')
        return base::fail(base::Error(UtilsErrorKind::Sqlite, fmt::format("{} is not a full path", text)));
    const base::Error could_not(UtilsErrorKind::Sqlite, fmt::format("could not open {}", text));
    // SQLite takes the path as a C string, so a NUL inside it would cut the name short and could
    // name another file.
    if (text.find('\0') != std::string::npos || !base::is_valid_utf8(text))
        return base::fail(base::Error(could_not).with_cause(base::Error("the path is not valid text")));
    // SQLite says only "unable to open database file" for a link.
    if (links == SqliteLinks::Refused)
        if (auto facts = platform::path_facts(text, platform::Links::Refused); facts && S_ISLNK(facts->st_mode))
            return base::fail(base::Error(could_not).with_cause(base::Error("it is a symbolic link")));
    // SQLite's own open waits for good on a pipe: the name must hold a
    // regular file, and SQLite reads the very file found so.
    auto checked =
        platform::NamedFile::open(text, links == SqliteLinks::Refused ? platform::NamedFile::Links::Refused
                                                                      : platform::NamedFile::Links::Followed);
    if (!checked) return base::fail(base::Error(could_not).with_cause(std::move(checked).error()));
    sqlite3* raw = nullptr;
    const int code = store::open_held_sqlite(*checked, &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
    // The handle is owned before the code is looked at, so one handed back along with a failure
    // still supplies its message and is then closed.
    SqliteConnection db(raw);
    if (code != SQLITE_OK) return base::fail(base::Error(could_not).with_cause(sqlite_error(db.get(), code)));
    sqlite3_extended_result_codes(db.get(), 1);
    // A writer of another program holds its lock only briefly.
    sqlite3_busy_timeout(db.get(), 5000);
    // With room for no attached database, an ATTACH in later SQL fails and a query cannot bring in
    // a second file that skipped the checks above.
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
    if (const int pragma = sqlite3_exec(db.get(), "PRAGMA trusted_schema = 0", nullptr, nullptr, nullptr);
        pragma != SQLITE_OK)
        return base::fail(sqlite_error(db.get(), pragma));
    return db;
}

// Expects a row of `schema_query`; a type other than "view" counts as a table.
base::Result<SchemaRow> schema_row(sqlite3_stmt* row) {
    SchemaRow out;
    out.name = QM_TRY(column_text(row, 0));
    out.is_view = QM_TRY(column_text(row, 1)) == "view";
    return out;
}

base::Result<std::pair<std::string, std::string>> column_row(sqlite3_stmt* row) {
    std::string name = QM_TRY(column_text(row, 1));
    std::string type;
    if (sqlite3_column_type(row, 2) != SQLITE_NULL) type = QM_TRY(column_text(row, 2));
    return std::pair{std::move(name), std::move(type)};
}

base::Result<TableInfo> table_details(sqlite3* db, const SchemaRow& object) {
    TableInfo info;
    info.name = object.name;
    info.is_view = object.is_view;
    const std::string name = double_quoted(object.name);
    // Counting a view would run the view's own query, so views keep `has_count` false. For a
    // table, -1 is set first and replaced only if the count succeeds, so a failed count still lets
    // the columns be listed.
    if (!object.is_view) {
        info.has_count = true;
        info.count = -1;
        if (auto count = prepare(db, "SELECT COUNT(*) FROM " + name);
            count && sqlite3_step(count->get()) == SQLITE_ROW && sqlite3_column_type(count->get(), 0) == SQLITE_INTEGER)
            info.count = sqlite3_column_int64(count->get(), 0);
    }
    Statement columns = QM_TRY(prepare(db, "PRAGMA table_info(" + name + ")"));
    while (true) {
        const int step = sqlite3_step(columns.get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return base::fail(sqlite_error(db, step));
        info.columns.push_back(QM_TRY(column_row(columns.get())));
    }
    return info;
}

base::Result<std::vector<SchemaRow>> schema_rows(sqlite3* db) {
    Statement listing = QM_TRY(prepare(db, std::string(schema_query)));
    std::vector<SchemaRow> rows;
    while (true) {
        const int step = sqlite3_step(listing.get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return base::fail(sqlite_error(db, step));
        rows.push_back(QM_TRY(schema_row(listing.get())));
    }
    return rows;
}

SqliteWorkSignal::Sender::~Sender() {
    // A moved-from sender holds no signal and must not close the one its successor now owns.
    if (!m_signal) return;
    {
        std::lock_guard lock(m_signal->m_mutex);
        m_signal->m_closed = true;
    }
    m_signal->m_changed.notify_all();
}

void SqliteWorkSignal::Sender::send() {
    {
        std::lock_guard lock(m_signal->m_mutex);
        m_signal->m_sent = true;
    }
    m_signal->m_changed.notify_all();
}

// Both halves share one signal, so it lives until the later of the sender and the waiter lets go.
std::pair<SqliteWorkSignal::Sender, std::shared_ptr<SqliteWorkSignal>> SqliteWorkSignal::make() {
    auto signal = std::make_shared<SqliteWorkSignal>();
    return {Sender(signal), signal};
}

// The deadline is fixed before the lock is taken, so time spent waiting for the lock counts too.
// The flags are tested before sleeping, so a signal given early is not missed. A sender that sent
// and was then destroyed sets both flags, and the result is Finished.
SqliteWorkSignal::Outcome SqliteWorkSignal::wait(std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_until(lock, deadline, [this] { return m_sent || m_closed; })) return Outcome::TimedOut;
    return m_sent ? Outcome::Finished : Outcome::Closed;
}

// Here `sqlite_time_limit` is measured as elapsed time, unlike the processor time the watchdog
// measures with it.
SqliteWorkSignal::Outcome wait_for_sqlite_work(SqliteWorkSignal& signal) { return signal.wait(sqlite_time_limit); }

// SQLite's virtual machine steps between two looks at the thread's clock,
// a system call of a few microseconds on a busy machine: about a third of a
// millisecond of work, where a look every 4096 steps cost a tenth of the
// query's time.
constexpr int steps_between_looks = 32768;

SqliteWatchdog::SqliteWatchdog(sqlite3* db, std::chrono::nanoseconds work_limit,
                               std::chrono::steady_clock::duration wall_limit)
    : m_db(db) {
    // A system that cannot tell a thread's time gives zero: the wall limit
    // alone then holds.
    if (const std::chrono::nanoseconds used = platform::thread_cpu_time(); used.count() > 0) {
        // The limit is counted from what the thread has already used: after 1.2 seconds of earlier
        // work, a 3 second limit ends at 4.2. It is set before the handler is installed, because
        // the handler reads it.
        m_work_until = used + work_limit;
        sqlite3_progress_handler(db, steps_between_looks, &SqliteWatchdog::on_progress, this);
    }
    auto [sender, signal] = SqliteWorkSignal::make();
    m_sender.emplace(std::move(sender));
    m_thread = std::jthread([this, db, wall_limit, signal = std::move(signal)] {
        base::set_current_thread_name("sqlite-watchdog");
        if (signal->wait(wall_limit) == SqliteWorkSignal::Outcome::TimedOut) {
            // Set before the interrupt, so that the thread whose statement fails because of it
            // finds the reason in `stopped`.
            m_over_wall = true;
            sqlite3_interrupt(db);
        }
    });
}

// A nonzero result makes SQLite abandon the running statement with an interrupt error.
int SqliteWatchdog::on_progress(void* watchdog) {
    auto* self = static_cast<SqliteWatchdog*>(watchdog);
    if (platform::thread_cpu_time() < self->m_work_until) return 0;
    self->m_over_work = true;
    return 1;
}

SqliteWatchdog::Stop SqliteWatchdog::stopped() const {
    if (m_over_work) return Stop::Work;
    return m_over_wall ? Stop::Wall : Stop::None;
}

SqliteWatchdog::~SqliteWatchdog() {
    // The order matters: without the signal the join could last until the wall limit, and after
    // the join no interrupt can reach the connection. The handler is removed last because it holds
    // a pointer to this object, so the connection must still be open here.
    finish();
    if (m_thread.joinable()) m_thread.join();
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

void SqliteWatchdog::finish() {
    if (m_sender) m_sender->send();
}

}  // namespace utils
