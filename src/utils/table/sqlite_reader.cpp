/*
 * Reads SQLite files for display: checks a path as typed, lists tables or runs one statement, and
 * turns values into text. `resolve_path` comes first, because the opening step expects a canonical
 * path. `list_tables` and `query` differ just in the work they pass to `guarded`, which opens a
 * connection for that call, runs the work beside a watchdog and rewrites an interruption into a
 * sentence with the time limit. The connection does not outlive the call, so results are copied
 * out of SQLite's memory before it returns.
 */
#include "utils/table/sqlite_reader.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/paths.h"
#include "utils/utils_error.h"

namespace utils::sqlite {

namespace {

namespace fs = std::filesystem;

bool path_separator(char c) { return c == '/' || c == '\\'; }

// True for text that starts with two separators of either kind, even mixed: "//host/a.db" and
// "\\host\a.db" match, "/home/a.db" does not.
bool names_another_computer(std::string_view text) {
    text = base::trim_unicode_space_start(text);
    return text.size() >= 2 && path_separator(text[0]) && path_separator(text[1]);
}

base::Error reader_error(std::string message) { return base::Error(UtilsErrorKind::Sqlite, std::move(message)); }

// The time guard's end: an interrupted statement says so in its message.
// One stopped by the wall limit had not used its own time: whether it would
// have finished is not known.
template <class T>
base::Result<T> within_time(base::Result<T> outcome, SqliteWatchdog::Stop stop) {
    // The outcome decides, not the guard: work that succeeded is returned even if the guard fired
    // late. An interruption is known by the word in the error's message, so that wording must
    // survive in what `sqlite_error` and the other helpers build.
    if (outcome || outcome.error().message().find("interrupted") == std::string::npos) return outcome;
    if (stop == SqliteWatchdog::Stop::Wall)
        return base::fail(reader_error(
            fmt::format("The query had not finished after {} seconds, while the computer or its disk was busy, and "
                        "was stopped; it may finish if it is run again.",
                        sqlite_wall_limit.count())));
    return base::fail(
        reader_error(fmt::format("The query took longer than {} seconds and was stopped.", sqlite_time_limit.count())));
}

std::string column_string(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length, since sqlite3_column_text may convert the value and
    // sqlite3_column_bytes then gives the size of the converted form. Taking the length from
    // SQLite also keeps text that has a zero byte inside it.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text) return {};
    return base::lossy_utf8(std::string_view(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
}

CellValue cell_at(sqlite3_stmt* statement, int column) {
    // The type is asked for before the value is touched, because SQLite leaves it undefined once a
    // conversion has taken place. The default branch stands for SQLITE_NULL.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_TEXT:
            return column_string(statement, column);
        case SQLITE_BLOB:
            return BlobSize{static_cast<std::uint64_t>(sqlite3_column_bytes(statement, column))};
        default:
            return Null{};
    }
}

base::Result<std::vector<TableInfo>> list_on(sqlite3* db) {
    const std::vector<SchemaRow> objects = QM_TRY(schema_rows(db));
    std::vector<TableInfo> tables;
    tables.reserve(objects.size());
    for (const SchemaRow& object : objects) tables.push_back(QM_TRY(table_details(db, object)));
    return tables;
}

base::Result<QueryResult> query_on(sqlite3* db, std::string_view sql) {
    std::string_view tail;
    auto prepared = prepare_sqlite(db, sql, &tail);
    if (!prepared) return base::fail(reader_error("The query is not valid").with_cause(prepared.error()));
    SqliteStatement statement = std::move(*prepared);
    // Blank text or a lone comment compiles without an error but yields no statement, so it needs
    // a check of its own.
    if (!statement)
        return base::fail(
            reader_error("The query is not valid").with_cause(base::Error("The text holds no statement.")));
    // Only white space and comments may follow: SQLite prepares nothing of them.
    while (!tail.empty()) {
        std::string_view next_tail;
        auto next = prepare_sqlite(db, tail, &next_tail);
        // Goes round again only if the tail got shorter, which is what makes the loop end. "SELECT
        // 1; -- done" passes here, while "SELECT 1; SELECT 2" compiles a second statement and is
        // refused below.
        if (next && !*next && next_tail.size() < tail.size()) {
            tail = next_tail;
            continue;
        }
        if (next && !*next) break;
        return base::fail(
            reader_error("The query is not valid").with_cause(base::Error("Multiple statements provided")));
    }
    sqlite3_stmt* raw = statement.get();
    // Must stand before the first sqlite3_step, which is where a statement begins to take effect.
    if (!sqlite3_stmt_readonly(raw)) return base::fail(reader_error("Only queries that read are run here."));
    QueryResult result;
    const int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        const char* type = sqlite3_column_decltype(raw, c);
        result.columns.push_back({base::lossy_utf8(name ? name : ""),
                                  type ? std::optional<std::string>(base::lossy_utf8(type)) : std::nullopt});
    }
    // SQLite would treat unbound parameters as NULL and run anyway, giving a misleading answer, so
    // a query such as "SELECT ?" is refused with the number it needs.
    if (const int needed = sqlite3_bind_parameter_count(raw); needed != 0)
        return base::fail(
            reader_error(fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", needed)));
    while (true) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return base::fail(sqlite_error(db, step));
        // Tested after a further row has arrived, not when the list fills up: a result of exactly
        // 200 rows ends with SQLITE_DONE and is not marked truncated, while a 201st row sets the
        // mark and is not stored.
        if (result.rows.size() == row_cap) {
            result.truncated = true;
            break;
        }
        std::vector<CellValue> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(cell_at(raw, c));
        result.rows.push_back(std::move(row));
    }
    return result;
}

// Opens the file, runs the work under the time guard, and closes the
// connection only after the guard's thread has ended.
template <class Work>
auto guarded(const fs::path& path, Work work) -> decltype(work(static_cast<sqlite3*>(nullptr))) {
    SqliteConnection db = QM_TRY(open_read_only(path));
    SqliteWatchdog::Stop stop = SqliteWatchdog::Stop::None;
    // The inner scope ends the guard while the connection is still open. `stop` is read after the
    // work, when the verdict is in, and before the guard is destroyed; it lives outside the scope
    // so that `within_time` can use it.
    auto outcome = [&] {
        SqliteWatchdog guard(db.get());
        auto done = work(db.get());
        stop = guard.stopped();
        return done;
    }();
    return within_time(std::move(outcome), stop);
}

}  // namespace

// The order matters: white space outside the quotes goes first, so the quotes are then at the
// ends. A path typed as "/data/a b.db" with its quotes and a space after them becomes /data/a
// b.db; spaces inside the quotes stay.
std::string clean_path(std::string_view text) {
    text = base::trim_unicode_space(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

base::Result<fs::path> resolve_path(std::string_view text) {
    const std::string cleaned = clean_path(text);
    if (cleaned.empty()) return base::fail(reader_error("Give the path of a SQLite file."));
    // Refused on the text alone, before canonical_path looks the name up.
    if (names_another_computer(cleaned)) return base::fail(reader_error(cleaned + " is on another computer"));
    base::Result<fs::path> real = platform::canonical_path(fs::path(cleaned));
    // The platform's sentence names the path before its cause.
    if (!real) return base::fail(reader_error("no such file").with_cause(real.error()));
    return std::move(*real);
}

base::Result<SqliteConnection> open_read_only(const fs::path& path) {
    return open_sqlite(path.string(), SqliteLinks::Resolved);
}

base::Result<std::vector<TableInfo>> list_tables(const fs::path& path) {
    return guarded(path, [](sqlite3* db) { return list_on(db); });
}

base::Result<QueryResult> query(const fs::path& path, std::string_view sql) {
    // Capturing the view is enough, because `guarded` runs the work before it returns and the
    // caller's text is still alive.
    return guarded(path, [sql](sqlite3* db) { return query_on(db, sql); });
}

std::string plain_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    // Room for any double in fixed notation: the largest has 309 digits before the point, and the
    // smallest ones need about 324 after it.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, end);
}

std::string cell_text(const CellValue& value) {
    // One overload for each alternative of `CellValue`; a new alternative needs its own here.
    struct Text {
        std::string operator()(Null) const { return "NULL"; }
        std::string operator()(std::int64_t v) const { return fmt::format("{}", v); }
        std::string operator()(double v) const { return plain_decimal(v); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(BlobSize v) const { return fmt::format("<{} bytes>", v.bytes); }
    };
    return std::visit(Text{}, value);
}

}  // namespace utils::sqlite
