/*
 * Stores to-dos and explanations in SQL tables and turns their rows back into records. Inserts
 * take the store's locked connection, while other changes are single statements through
 * store.execute, and reads go through with_reader. An explanation is written in two steps:
 * add_explanation saves the row with its files, and finish_explanation later adds the text and
 * marks it finished. Lookups fetch the explanation rows first and then call
 * attach_explanation_files for each, since files sit in their own table.
 */
#include "store/records.h"

#include "base/json.h"
#include "base/text.h"

namespace store {

namespace {

constexpr std::string_view todo_columns = "id, project_id, text, done, remind_at, reminded, created_at";

auto read_todo = [](const Row& row) { return todo_from_row(row); };
auto read_explanation = [](const Row& row) { return explanation_from_row(row); };

}  // namespace

base::Result<TodoItem> todo_from_row(const Row& row) {
    TodoItem t;
    t.id = QM_TRY(row.i64("id"));
    t.project_id = QM_TRY(row.opt_i64("project_id"));
    t.text = QM_TRY(row.text("text"));
    t.done = QM_TRY(row.flag("done"));
    t.remind_at = QM_TRY(row.opt_i64("remind_at"));
    t.reminded = QM_TRY(row.flag("reminded"));
    t.created_at = QM_TRY(row.i64("created_at"));
    return t;
}

// The text is trimmed before the check, so one of nothing but spaces is refused and no row is
// written. Reading the row back also picks up columns the insert leaves to the table, such as
// done.
base::Result<TodoItem> add_todo(const StoreHandle& store, std::optional<std::int64_t> project_id, std::string_view text,
                                std::optional<std::int64_t> remind_at) {
    std::string_view trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return base::fail(StoreErrorKind::Invalid, "Write what to do.");
    std::int64_t id = 0;
    {
        // The last row id belongs to the connection and changes with its next insert, so it is
        // read under the same lock. The block releases the lock before get_todo asks for a reader.
        auto conn = store.lock_conn();
        QM_TRY(conn->execute("INSERT INTO todos (project_id, text, remind_at, created_at) VALUES (?1, ?2, ?3, ?4)",
                             project_id, trimmed, remind_at, store.now_ms()));
        id = conn->last_insert_rowid();
    }
    auto todo = QM_TRY(get_todo(store, id));
    if (!todo) return base::fail(StoreErrorKind::Invalid, "the to-do vanished");
    return std::move(*todo);
}

base::Result<std::optional<TodoItem>> get_todo(const StoreHandle& store, std::int64_t id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<TodoItem>> {
        return conn.query_row(fmt::format("SELECT {} FROM todos WHERE id = ?1", todo_columns), read_todo, id);
    });
}

base::Result<std::vector<TodoItem>> list_todos(const StoreHandle& store, const TodoFilter& filter) {
    // The condition is one of three fixed texts; the workspace id travels as a parameter.
    using Scope = TodoFilter::Scope;
    // SQLite takes the bare 1 as true, so one sentence pattern fits all scopes. The parentheses
    // around the OR are needed: AND binds tighter, and without them the workspace's done to-dos
    // would also enter the open list.
    const std::string_view condition = filter.scope == Scope::Workspace ? "(project_id IS NULL OR project_id = ?1)"
                                       : filter.scope == Scope::EveryWorkspace ? "project_id IS NULL"
                                                                               : "1";
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<TodoItem>> {
        auto run = [&](std::string_view state, std::string_view order) -> base::Result<std::vector<TodoItem>> {
            std::string sql =
                fmt::format("SELECT {} FROM todos WHERE {} AND {} {}", todo_columns, state, condition, order);
            if (filter.scope == Scope::Workspace) return conn.query_list(sql, read_todo, filter.project_id);
            return conn.query_list(sql, read_todo);
        };
        auto open = QM_TRY(run("done = 0", "ORDER BY created_at, id"));
        // A query of its own lets the limit count done to-dos alone: with 3 open and 14 done ones,
        // the result has 13 items.
        auto done = QM_TRY(run("done = 1", "ORDER BY done_at DESC LIMIT 10"));
        open.insert(open.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
        return open;
    });
}

// A to-do without a reminder has NULL in remind_at, and a comparison with NULL is never true, so
// it drops out. The bound is inclusive: at time 5000 a reminder for 5000 is due. The reminded flag
// isn't tested, only returned.
base::Result<std::vector<TodoItem>> due_todos(const StoreHandle& store, std::int64_t time) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<TodoItem>> {
        return conn.query_list(
            fmt::format("SELECT {} FROM todos WHERE done = 0 AND remind_at <= ?1 ORDER BY remind_at", todo_columns),
            read_todo, time);
    });
}

// done_at changes together with the flag because list_todos sorts by it. Marking a done to-do as
// done again moves it to the present time.
base::Result<void> set_todo_done(const StoreHandle& store, std::int64_t id, bool done) {
    return store.execute("UPDATE todos SET done = ?2, done_at = CASE WHEN ?2 THEN ?3 ELSE NULL END WHERE id = ?1", id,
                         done, store.now_ms());
}

// A new time also clears reminded, so that a to-do already marked for its old time counts as
// unannounced again. No value stores NULL, which keeps it out of due_todos.
base::Result<void> set_todo_reminder(const StoreHandle& store, std::int64_t id, std::optional<std::int64_t> remind_at) {
    return store.execute("UPDATE todos SET remind_at = ?2, reminded = 0 WHERE id = ?1", id, remind_at);
}

base::Result<void> mark_todo_reminded(const StoreHandle& store, std::int64_t id) {
    return store.execute("UPDATE todos SET reminded = 1 WHERE id = ?1", id);
}

base::Result<void> delete_todo(const StoreHandle& store, std::int64_t id) {
    return store.execute("DELETE FROM todos WHERE id = ?1", id);
}

// files stays empty here, as the paths and blobs aren't columns of this row.
base::Result<StoredExplanation> explanation_from_row(const Row& row) {
    StoredExplanation e;
    e.id = QM_TRY(row.i64("id"));
    e.root = QM_TRY(row.text("root"));
    e.subject = QM_TRY(row.text("subject"));
    e.title = QM_TRY(row.text("title"));
    e.markdown = QM_TRY(row.text("markdown"));
    e.agent = QM_TRY(row.text("agent"));
    e.session_id = QM_TRY(row.opt_i64("session_id"));
    e.asked = QM_TRY(row.text("asked"));
    e.finished = QM_TRY(row.flag("finished"));
    e.created_at = QM_TRY(row.i64("created_at"));
    return e;
}

base::Result<StoredExplanation> attach_explanation_files(const StoreHandle& store, StoredExplanation explanation) {
    return store.with_reader([&](Connection& conn) -> base::Result<StoredExplanation> {
        explanation.files = QM_TRY(conn.query_list(
            "SELECT path, blob FROM explanation_files WHERE explanation_id = ?1 ORDER BY path",
            [](const Row& r) -> base::Result<ExplanationFile> {
                std::string path = QM_TRY(r.text_at(0));
                std::string blob = QM_TRY(r.text_at(1));
                return ExplanationFile{.path = std::move(path), .blob = std::move(blob)};
            },
            explanation.id));
        return explanation;
    });
}

// One transaction covers the explanation and its files, so a failed file insert doesn't leave an
// explanation with part of its files.
base::Result<std::int64_t> add_explanation(const StoreHandle& store, const std::string& root,
                                           const std::string& subject, const std::string& agent,
                                           const std::string& asked, const std::vector<ExplanationFile>& files) {
    auto conn = store.lock_conn();
    std::int64_t id = 0;
    QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        QM_TRY(
            c.execute("INSERT INTO explanations (root, subject, agent, asked, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                      root, subject, agent, asked, store.now_ms()));
        // Read before the file rows go in, because those inserts can change the connection's last
        // row id, and each of them needs the explanation's id.
        id = c.last_insert_rowid();
        auto insert =
            QM_TRY(c.prepare("INSERT INTO explanation_files (explanation_id, path, blob) VALUES (?1, ?2, ?3)"));
        for (const auto& file : files) {
            QM_TRY(insert.bind(id, file.path, file.blob));
            QM_TRY(insert.run());
        }
        return {};
    }));
    return id;
}

// Text and flag are written in one statement, so a query for finished rows can't meet this one
// before its text is there.
base::Result<void> finish_explanation(const StoreHandle& store, std::int64_t id, const std::string& title,
                                      const std::string& markdown, std::optional<std::int64_t> session_id) {
    return store.execute(
        "UPDATE explanations SET title = ?2, markdown = ?3, session_id = ?4, finished = 1 WHERE id = ?1", id, title,
        markdown, session_id);
}

base::Result<void> delete_explanation(const StoreHandle& store, std::int64_t id) {
    return store.execute("DELETE FROM explanations WHERE id = ?1", id);
}

// The highest id counts as the newest. With explanation 4 finished and 7 unfinished for the same
// root and subject, this returns 7, while latest_finished_explanation returns 4.
base::Result<std::optional<StoredExplanation>> latest_explanation(const StoreHandle& store, const std::string& root,
                                                                  const std::string& subject) {
    std::optional<StoredExplanation> found;
    found = QM_TRY(store.with_reader([&](Connection& conn) {
        return conn.query_row("SELECT * FROM explanations WHERE root = ?1 AND subject = ?2 ORDER BY id DESC LIMIT 1",
                              read_explanation, root, subject);
    }));
    if (!found) return found;
    return std::optional<StoredExplanation>(QM_TRY(attach_explanation_files(store, std::move(*found))));
}

base::Result<std::optional<StoredExplanation>> latest_finished_explanation(const StoreHandle& store,
                                                                           const std::string& root,
                                                                           const std::string& subject) {
    std::optional<StoredExplanation> found;
    found = QM_TRY(store.with_reader([&](Connection& conn) {
        return conn.query_row(
            "SELECT * FROM explanations WHERE root = ?1 AND subject = ?2 AND finished = 1 ORDER BY id DESC LIMIT 1",
            read_explanation, root, subject);
    }));
    if (!found) return found;
    return std::optional<StoredExplanation>(QM_TRY(attach_explanation_files(store, std::move(*found))));
}

// The subquery only tests membership, so an explanation comes back once even if several file rows
// match. It then gets all its files, not just the one asked for.
base::Result<std::vector<StoredExplanation>> explanations_of_file(const StoreHandle& store, const std::string& path) {
    std::vector<StoredExplanation> found;
    found = QM_TRY(store.with_reader([&](Connection& conn) {
        return conn.query_list(
            "SELECT * FROM explanations WHERE finished = 1 AND id IN "
            "(SELECT explanation_id FROM explanation_files WHERE path = ?1) ORDER BY id DESC LIMIT 20",
            read_explanation, path);
    }));
    std::vector<StoredExplanation> out;
    out.reserve(found.size());
    for (auto& e : found) out.push_back(QM_TRY(attach_explanation_files(store, std::move(e))));
    return out;
}

// The blobs travel as one JSON array in a single parameter, so the statement stays the same for
// any number of them. json_each turns ["a1","b2"] into two rows, each joined to the files with
// that blob. An explanation that has both still appears once, because IN only tests its id.
base::Result<std::vector<StoredExplanation>> explanations_with_blobs(const StoreHandle& store,
                                                                     const std::vector<std::string>& blobs) {
    if (blobs.empty()) return std::vector<StoredExplanation>{};
    base::Json list = base::Json::array();
    for (const std::string& blob : blobs) list.push_back(blob);
    std::vector<StoredExplanation> found;
    found = QM_TRY(store.with_reader([&](Connection& conn) {
        return conn.query_list(
            // Walking the blobs and looking each up by index beats putting
            // them in a temporary list first, which SQLite does for "IN".
            "SELECT * FROM explanations WHERE finished = 1 AND id IN (SELECT f.explanation_id FROM json_each(?1) j "
            "JOIN explanation_files f ON f.blob = j.value) ORDER BY id DESC",
            read_explanation, base::to_json_text(list));
    }));
    std::vector<StoredExplanation> out;
    out.reserve(found.size());
    for (auto& e : found) out.push_back(QM_TRY(attach_explanation_files(store, std::move(e))));
    return out;
}

}  // namespace store
