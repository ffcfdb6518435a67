/*
 * Keeps chats and their messages in SQLite and searches the message bodies. Writes of several
 * statements take the store's locked connection and run in one transaction, so a failure part of
 * the way leaves nothing half done; single statements go through the store's execute, and reads
 * through a reader connection. A session's options and facts are JSON text in their columns,
 * turned into values when a row is read. The time of a session's last change is moved by some
 * message writes and not by others, and it decides the order of a project's list.
 */
#include "store/sessions.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "store/clock.h"
#include "store/json_fields.h"
#include "store/log_targets.h"
#include "store/settings.h"

namespace store {

namespace {

// The setting that holds the last id given to a session. It outlives the session's row, which is
// what lets create_session pass over the ids of deleted sessions.
constexpr std::string_view last_id_key = "sessions.last_id";
constexpr std::string_view insert_message_sql =
    "INSERT INTO messages (session_id, role, body, created_at) VALUES (?1, ?2, ?3, ?4)";

// The position of a name here is the case number in with_fact, so both must change together:
// "tests_ok" is at index 3 and case 3 hands over f.tests_ok. The names must also match the keys
// that session_facts_to_json writes, or stored facts are not found again.
constexpr std::string_view fact_keys[] = {"files",        "added",        "removed",  "tests_ok",
                                          "tests_passed", "tests_failed", "commands", "screenshots"};

// Hands the field at index i to `use` with its own type and passes its answer back. The fields
// differ in type (some are optional), so a switch with a generic callable takes the place of one
// array of member pointers. The default case serves index 7, the last name in fact_keys.
template <typename Use>
bool with_fact(SessionFacts& f, std::size_t i, Use&& use) {
    switch (i) {
        case 0:
            return use(f.files);
        case 1:
            return use(f.added);
        case 2:
            return use(f.removed);
        case 3:
            return use(f.tests_ok);
        case 4:
            return use(f.tests_passed);
        case 5:
            return use(f.tests_failed);
        case 6:
            return use(f.commands);
        default:
            return use(f.screenshots);
    }
}

// Text that is not a JSON object gives an empty map instead of an error, so damaged options do not
// keep a session from being read.
std::map<std::string, std::string> parse_options(const std::string& text) {
    std::map<std::string, std::string> out;
    auto value = base::parse_json(text);
    if (!value || !value->is_object()) return out;
    for (const auto& [key, member] : value->items()) {
        // One member that is not a string discards the whole map, also what was already collected:
        // {"a":"x","b":1} gives no options at all, not just a.
        if (!member.is_string()) return {};
        out.emplace(key, member.get<std::string>());
    }
    return out;
}

std::string options_to_json(const std::map<std::string, std::string>& options) {
    // Starting from an object makes an empty map come out as {}; a default Json would be written
    // as null.
    base::Json out = base::Json::object();
    for (const auto& [key, value] : options) out[key] = value;
    return base::to_json_text(out);
}

// Adds the rows in the order given, all with the same time, and appends their new ids to `ids`
// unless it is null. It opens no transaction itself: the callers run it inside theirs, which
// undoes the earlier rows when a later one fails.
base::Result<void> insert_messages(Connection& conn, std::int64_t session_id, const std::vector<NewMessage>& messages,
                                   std::int64_t time, std::vector<std::int64_t>* ids) {
    auto stmt = QM_TRY(conn.prepare_cached(insert_message_sql));
    for (const auto& message : messages) {
        QM_TRY(stmt.bind(session_id, message.role, message.body, time));
        QM_TRY(stmt.run());
        // The row id belongs to the connection's latest insert, so it has to be read before the
        // next message is run.
        if (ids) ids->push_back(conn.last_insert_rowid());
    }
    return {};
}

// A chat's messages in order, on the connection the caller holds.
base::Result<void> read_messages(Connection& conn, std::int64_t session_id,
                                 const std::function<void(const MessageRowView&)>& take);

}  // namespace

std::optional<SessionFacts> parse_session_facts(std::string_view text) {
    auto value = json_fields::read_record_document(text);
    if (!value) return std::nullopt;
    return json_fields::read_record<SessionFacts>(
        *value, fact_keys, [](SessionFacts& f, std::size_t i, auto&& use) { return with_fact(f, i, use); });
}

std::string session_facts_to_json(const SessionFacts& f) {
    // An empty optional is written as null, so the key is present even when no test outcome is
    // known.
    auto opt = [](const auto& v) { return v ? base::Json(*v) : base::Json(nullptr); };
    base::Json out = {{"files", f.files},
                      {"added", f.added},
                      {"removed", f.removed},
                      {"tests_ok", opt(f.tests_ok)},
                      {"tests_passed", opt(f.tests_passed)},
                      {"tests_failed", opt(f.tests_failed)},
                      {"commands", f.commands},
                      {"screenshots", f.screenshots}};
    return base::to_json_text(out);
}

// Columns are looked up by name, so the SELECT * queries do not depend on the order of the table's
// columns. A column that cannot be read ends the whole row with an error, while options and facts
// that do not parse merely stay empty.
base::Result<Session> Session::from_row(const Row& row) {
    Session s;
    s.id = QM_TRY(row.i64("id"));
    s.project_id = QM_TRY(row.i64("project_id"));
    s.title = QM_TRY(row.text("title"));
    s.agent_id = QM_TRY(row.text("agent_id"));
    s.acp_session_id = QM_TRY(row.opt_text("acp_session_id"));
    s.updated_at = QM_TRY(row.i64("updated_at"));
    s.cwd = QM_TRY(row.opt_text("cwd"));
    s.kind = QM_TRY(row.text("kind"));
    s.last_line = QM_TRY(row.opt_text("last_line"));
    s.account = QM_TRY(row.text("account"));
    s.options = parse_options(QM_TRY(row.text("options")));
    if (auto facts = QM_TRY(row.opt_text("facts"))) s.facts = parse_session_facts(*facts);
    return s;
}

// Picks the id itself instead of leaving it to SQLite, so that the id of a deleted session is not
// given out again. With sessions 1 to 5 stored and 5 then deleted, the table's highest is 4 but
// the setting still says 5, and the next session gets 6.
base::Result<Session> create_session(const StoreHandle& store, std::int64_t project_id, const std::string& title,
                                     const std::string& agent_id) {
    const std::int64_t now = store.now_ms();
    std::int64_t id = 0;
    {
        auto conn = store.lock_conn();
        QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
            // SQLite's max with several arguments is NULL as soon as one of them is, hence a
            // coalesce around each. With no sessions and no setting both are 0 and the first id is
            // 1.
            auto next = QM_TRY(c.query_row(
                "SELECT max(coalesce((SELECT max(id) FROM sessions), 0), "
                "coalesce((SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1), 0)) + 1",
                [](const Row& r) { return r.i64_at(0); }, last_id_key));
            id = next.value_or(1);
            QM_TRY(
                c.execute("INSERT INTO sessions (id, project_id, title, agent_id, created_at, updated_at) VALUES (?1, "
                          "?2, ?3, ?4, ?5, ?5)",
                          id, project_id, title, agent_id, now));
            // Written in the same transaction as the row, so the stored id cannot fall behind a
            // session that was committed.
            QM_TRY(write_setting_row(c, last_id_key, fmt::format("{}", id)));
            return {};
        }));
    }
    // The setting was written directly on the connection, past the settings functions. This call
    // comes after the commit, and after the block above has let go of the connection.
    forget_setting(store, last_id_key);
    // Built from the values just written, without reading the row back. The INSERT does not name
    // `kind`, so what the table fills in has to agree with the "chat" set here, or the session
    // would look different once it is loaded again.
    Session s;
    s.id = id;
    s.project_id = project_id;
    s.title = title;
    s.agent_id = agent_id;
    s.updated_at = now;
    s.kind = "chat";
    return s;
}

// Leaves the last id setting alone, so the deleted id stays used up.
base::Result<void> delete_session(const StoreHandle& store, std::int64_t id) {
    return store.execute("DELETE FROM sessions WHERE id = ?1", id);
}
// The time given decides the session's place in sessions_of_project. An id without a row matches
// nothing, which SQLite does not count as an error; the same goes for the setters below.
base::Result<void> touch_session(const StoreHandle& store, std::int64_t id, std::int64_t time) {
    return store.execute("UPDATE sessions SET updated_at = ?2 WHERE id = ?1", id, time);
}
base::Result<void> set_session_title(const StoreHandle& store, std::int64_t id, const std::string& title) {
    return store.execute("UPDATE sessions SET title = ?2 WHERE id = ?1", id, title);
}
base::Result<void> set_session_agent(const StoreHandle& store, std::int64_t id, const std::string& agent_id) {
    return store.execute("UPDATE sessions SET agent_id = ?2 WHERE id = ?1", id, agent_id);
}
base::Result<void> set_last_line(const StoreHandle& store, std::int64_t id, const std::optional<std::string>& line) {
    return store.execute("UPDATE sessions SET last_line = ?2 WHERE id = ?1", id, line);
}
// Replaces the whole document: facts stored earlier are not merged, so the caller passes the
// complete set.
base::Result<void> set_session_facts(const StoreHandle& store, std::int64_t id, const SessionFacts& facts) {
    return store.execute("UPDATE sessions SET facts = ?2 WHERE id = ?1", id, session_facts_to_json(facts));
}
// Both columns are written each time. A call with an empty cwd does not keep the folder stored
// before.
base::Result<void> set_session_kind(const StoreHandle& store, std::int64_t id, const std::string& kind,
                                    const std::optional<std::string>& cwd) {
    return store.execute("UPDATE sessions SET kind = ?2, cwd = ?3 WHERE id = ?1", id, kind, cwd);
}
base::Result<void> set_acp_session_id(const StoreHandle& store, std::int64_t id,
                                      const std::optional<std::string>& acp_id) {
    return store.execute("UPDATE sessions SET acp_session_id = ?2 WHERE id = ?1", id, acp_id);
}
base::Result<void> set_session_account(const StoreHandle& store, std::int64_t id, const std::string& account) {
    return store.execute("UPDATE sessions SET account = ?2 WHERE id = ?1", id, account);
}
// The map replaces all stored options; a key left out of it is gone.
base::Result<void> set_session_options(const StoreHandle& store, std::int64_t id,
                                       const std::map<std::string, std::string>& options) {
    return store.execute("UPDATE sessions SET options = ?2 WHERE id = ?1", id, options_to_json(options));
}

// An id without a row gives an empty optional, not an error.
base::Result<std::optional<Session>> get_session(const StoreHandle& store, std::int64_t id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<Session>> {
        return conn.query_row(
            "SELECT * FROM sessions WHERE id = ?1", [](const Row& r) { return Session::from_row(r); }, id);
    });
}

base::Result<std::vector<Session>> sessions_of_project(const StoreHandle& store, std::int64_t project_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<Session>> {
        // The id settles the order of sessions with the same updated_at, the newer first, so the
        // list does not shuffle between reads.
        return conn.query_list(
            "SELECT * FROM sessions WHERE project_id = ?1 ORDER BY updated_at DESC, id DESC",
            [](const Row& r) { return Session::from_row(r); }, project_id);
    });
}

// Returns the new ids in the order of the messages, and only once the transaction has succeeded.
// The messages and the session's updated_at share one time.
base::Result<std::vector<std::int64_t>> add_messages(const StoreHandle& store, std::int64_t session_id,
                                                     const std::vector<NewMessage>& messages) {
    std::vector<std::int64_t> ids;
    // Leaving here also keeps updated_at as it was, so adding nothing does not move the chat up
    // the list.
    if (messages.empty()) return ids;
    const std::int64_t now = store.now_ms();
    auto conn = store.lock_conn();
    QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        QM_TRY(insert_messages(c, session_id, messages, now, &ids));
        QM_TRY(c.execute("UPDATE sessions SET updated_at = ?2 WHERE id = ?1", session_id, now));
        return {};
    }));
    return ids;
}

// Deletes and inserts in one transaction, so a failed insert brings the old messages back. The new
// rows take new ids, which are not returned, and the present time as created_at; ids held from
// before must be dropped. An empty list clears the chat. The session's updated_at is not touched.
base::Result<void> replace_messages(const StoreHandle& store, std::int64_t session_id,
                                    const std::vector<NewMessage>& messages) {
    auto conn = store.lock_conn();
    return in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        QM_TRY(c.execute("DELETE FROM messages WHERE session_id = ?1", session_id));
        return insert_messages(c, session_id, messages, store.now_ms(), nullptr);
    });
}

// Finds the message by its id alone and leaves the session's updated_at as it is, unlike
// change_messages.
base::Result<void> update_message_body(const StoreHandle& store, std::int64_t message_id, const std::string& body) {
    return store.execute("UPDATE messages SET body = ?2 WHERE id = ?1", message_id, body);
}

// Applies removals, then new bodies, then additions as one step, and returns the ids of the added
// messages only. A message named both as removed and with a new body ends up removed, since the
// update then finds no row. A change that only removes still moves updated_at.
base::Result<std::vector<std::int64_t>> change_messages(const StoreHandle& store, std::int64_t session_id,
                                                        const MessageChanges& changes) {
    std::vector<std::int64_t> ids;
    if (changes.empty()) return ids;
    const std::int64_t now = store.now_ms();
    auto conn = store.lock_conn();
    QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        // The session id in both conditions keeps an id from another chat from changing that chat.
        for (const std::int64_t id : changes.removed)
            QM_TRY(c.execute("DELETE FROM messages WHERE id = ?1 AND session_id = ?2", id, session_id));
        for (const auto& [id, body] : changes.bodies)
            QM_TRY(c.execute("UPDATE messages SET body = ?2 WHERE id = ?1 AND session_id = ?3", id, body, session_id));
        QM_TRY(insert_messages(c, session_id, changes.added, now, &ids));
        QM_TRY(c.execute("UPDATE sessions SET updated_at = ?2 WHERE id = ?1", session_id, now));
        return {};
    }));
    return ids;
}

// `take` runs while the reader connection is in use, once per message in id order. The role and
// body it gets are views that hold only during the call, so whatever is needed later must be
// copied. After an error, `take` may already have seen the earlier rows.
base::Result<void> read_messages_of_session(const StoreHandle& store, std::int64_t session_id,
                                            const std::function<void(const MessageRowView&)>& take) {
    return store.with_reader(
        [&](Connection& conn) -> base::Result<void> { return read_messages(conn, session_id, take); });
}

namespace {

base::Result<void> read_messages(Connection& conn, std::int64_t session_id,
                                 const std::function<void(const MessageRowView&)>& take) {
    // Prepared once per connection: a chat is opened again and again.
    auto stmt = QM_TRY(
        conn.prepare_cached("SELECT id, role, body, created_at FROM messages WHERE session_id = ?1 ORDER BY id"));
    QM_TRY(stmt.bind(session_id));
    // A body that is not UTF-8 (written by an older build or damaged on disk)
    // has its bad sequences replaced, so that one such row does not make the
    // whole chat unreadable. The rows themselves stay as they are.
    std::vector<std::int64_t> repaired;
    // Declared outside the loop because row.body points into it while `take` runs. The next
    // damaged body overwrites it.
    std::string repair;
    while (QM_TRY(stmt.step())) {
        const Row r = stmt.row();
        MessageRowView row;
        row.id = QM_TRY(r.i64_at(0));
        row.role = QM_TRY(r.unchecked_text_at(1));
        // The checked read gives the error a role that is not UTF-8 has always given.
        if (!base::is_valid_utf8(row.role)) return base::fail(r.text_at(1).error());
        // Checked where SQLite keeps it, so that a valid body is not copied here.
        row.body = QM_TRY(r.unchecked_text_at(2));
        if (!base::is_valid_utf8(row.body)) {
            repair = base::lossy_utf8(row.body);
            row.body = repair;
            repaired.push_back(row.id);
        }
        row.created_at = QM_TRY(r.i64_at(3));
        take(row);
    }
    // One warning for the whole read, with a count and the first row's id, instead of one for each
    // damaged message.
    if (!repaired.empty())
        STORE_LOG_WARN(log_target::sessions,
                       "chat {}: {} stored message(s) hold bytes that are not UTF-8 (first row {}); they are shown "
                       "with replacement characters",
                       session_id, repaired.size(), repaired.front());
    return {};
}

}  // namespace

// Copies each row into strings of its own, as the views do not outlive the callback.
base::Result<std::vector<MessageRow>> messages_of_session(const StoreHandle& store, std::int64_t session_id) {
    std::vector<MessageRow> rows;
    QM_TRY(read_messages_of_session(store, session_id, [&](const MessageRowView& row) {
        rows.push_back(MessageRow{
            .id = row.id, .role = std::string(row.role), .body = std::string(row.body), .created_at = row.created_at});
    }));
    return rows;
}

// Finds the messages of all chats, up to and including up_to_id, whose body contains at least one
// of the texts. instr compares exactly, with upper and lower case distinct, where search_messages
// asks the full-text index for words. There is one query per text, so a message holding two of
// them is found twice until the steps at the end.
base::Result<std::vector<MessageRow>> messages_holding(const StoreHandle& store, const std::vector<std::string>& texts,
                                                       std::int64_t up_to_id) {
    std::vector<MessageRow> rows = QM_TRY(store.with_reader([&](Connection& conn)
                                                                -> base::Result<std::vector<MessageRow>> {
        std::vector<MessageRow> out;
        for (const std::string& text : texts) {
            auto found = QM_TRY(conn.query_list(
                "SELECT id, role, body, created_at FROM messages WHERE id <= ?2 AND instr(body, ?1) > 0 ORDER BY id",
                [](const Row& r) -> base::Result<MessageRow> {
                    const std::int64_t id = QM_TRY(r.i64_at(0));
                    std::string role = QM_TRY(r.text_at(1));
                    std::string body = QM_TRY(r.text_at(2));
                    const std::int64_t created_at = QM_TRY(r.i64_at(3));
                    return MessageRow{
                        .id = id, .role = std::move(role), .body = std::move(body), .created_at = created_at};
                },
                text, up_to_id));
            out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        return out;
    }));
    // unique drops only neighbours that are equal, so the sort has to come first. If one text
    // finds 3 and 7 and another 7 and 9, the list 3, 7, 7, 9 becomes 3, 7, 9.
    std::ranges::sort(rows, {}, &MessageRow::id);
    const auto [first, last] = std::ranges::unique(rows, {}, &MessageRow::id);
    rows.erase(first, last);
    return rows;
}

// max over an empty table is NULL, which the coalesce turns into 0.
base::Result<std::int64_t> last_message_id(const StoreHandle& store) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::int64_t> {
        auto id = QM_TRY(
            conn.query_row("SELECT coalesce(max(id), 0) FROM messages", [](const Row& r) { return r.i64_at(0); }));
        return id.value_or(0);
    });
}

// Gives the message's place in its chat, counted from zero: with ids 4, 9 and 12, message 12 has 2
// before it. The message itself need not exist, since only ids are compared.
base::Result<std::int64_t> count_messages_before(const StoreHandle& store, std::int64_t session_id,
                                                 std::int64_t message_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::int64_t> {
        auto count = QM_TRY(conn.query_row(
            "SELECT count(*) FROM messages WHERE session_id = ?1 AND id < ?2", [](const Row& r) { return r.i64_at(0); },
            session_id, message_id));
        return count.value_or(0);
    });
}

// Turns typed text into a full-text query in which each word is a quoted string, so that OR, a
// minus or a bracket is searched for and not read as query syntax. Typing fix pars gives "fix"
// "pars"*, which asks for both words, the last as a beginning that also finds parser. Nothing but
// white space gives no query.
std::optional<std::string> message_search_query(std::string_view typed) {
    auto words = base::split_unicode_space(typed);
    if (words.empty()) return std::nullopt;
    std::string query;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) query += ' ';
        query += '"';
        for (char c : words[i]) {
            // Inside a quoted string a quote is written twice; a single one would end the string
            // early.
            if (c == '"') query += '"';
            query += c;
        }
        query += '"';
    }
    // The star stands outside the closing quote, where it means a prefix; inside the quotes it
    // would be part of the text.
    query += '*';
    return query;
}

// Without a project id the search covers all projects. Text without words gives an empty list, and
// the database is not asked.
base::Result<std::vector<SearchHit>> search_messages(const StoreHandle& store, std::optional<std::int64_t> project_id,
                                                     std::string_view text, std::int64_t limit) {
    auto query = message_search_query(text);
    if (!query) return std::vector<SearchHit>{};
    return store.with_reader([&](Connection& conn) {
        // bm25 gives better matches lower numbers, so the ascending order puts the best first, and
        // the newer message wins a tie. The index shares its row ids with messages, which is what
        // the join relies on. The snippet marks each match with the bytes 1 and 2 before and after
        // it, for the caller to turn into its own highlighting.
        return conn.query_list(
            "SELECT m.session_id, s.title, s.project_id, m.id, m.role, snippet(message_search, 0, ?3, ?4, '\u2026', "
            "14), m.created_at "
            "FROM message_search JOIN messages m ON m.id = message_search.rowid JOIN sessions s ON s.id = m.session_id "
            "WHERE message_search MATCH ?1 AND (?2 IS NULL OR s.project_id = ?2) "
            "ORDER BY bm25(message_search), m.created_at DESC LIMIT ?5",
            [](const Row& r) -> base::Result<SearchHit> {
                // Read by position, so these calls must follow the order of the SELECT: m.id is
                // its fourth column and therefore index 3.
                const std::int64_t session_id = QM_TRY(r.i64_at(0));
                std::string title = QM_TRY(r.text_at(1));
                const std::int64_t project_id = QM_TRY(r.i64_at(2));
                const std::int64_t message_id = QM_TRY(r.i64_at(3));
                std::string role = QM_TRY(r.text_at(4));
                std::string snippet = QM_TRY(r.text_at(5));
                const std::int64_t created_at = QM_TRY(r.i64_at(6));
                return SearchHit{.session_id = session_id,
                                 .title = std::move(title),
                                 .project_id = project_id,
                                 .message_id = message_id,
                                 .role = std::move(role),
                                 .snippet = std::move(snippet),
                                 .created_at = created_at};
            },
            *query, project_id, std::string_view("\x01"), std::string_view("\x02"), limit);
    });
}

}  // namespace store
