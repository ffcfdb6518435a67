/*
 * Brings a database up to the current schema by running numbered SQL steps, and copies the file
 * aside before an existing one is changed. SQLite's user_version holds the number of the last step
 * applied, so a run reads it, backs up if steps are due, then applies what is missing in order.
 * Each step and its new version number commit together, so a failure leaves the version matching
 * the tables. Backups sit beside the database, and old ones with a like label are thinned out
 * after each new copy.
 */
#include "store/migrations.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/errno_text.h"
#include "platform/folder_entries.h"
#include "store/log_targets.h"
#include "store/paths.h"

namespace store {

namespace fs = std::filesystem;

namespace {

// A database already at version 1 or later skips this text for good, so an edit here would reach
// new databases alone; a change to the tables needs a new step at the end. The same holds for the
// steps below. The last statement carries no semicolon because the batch built in `run_migrations`
// adds one. SQLite acts on the ON DELETE clauses only while foreign keys are switched on for the
// connection.
constexpr std::string_view step_1 = R"sql(
CREATE TABLE projects (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    path TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    last_opened_at INTEGER NOT NULL,
    ui_state TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    agent_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX sessions_by_project ON sessions(project_id, updated_at DESC);
CREATE TABLE messages (
    id INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    body TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX messages_by_session ON messages(session_id, id);
CREATE TABLE cards (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    acceptance TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL,
    position REAL NOT NULL,
    assignee TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX cards_by_project ON cards(project_id, status, position);
CREATE TABLE card_events (
    id INTEGER PRIMARY KEY,
    card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
    author TEXT NOT NULL,
    text TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX card_events_by_card ON card_events(card_id, id);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
)
)sql";

// Nullable and without a default, so sessions stored before this step read NULL here.
constexpr std::string_view step_2 = "ALTER TABLE sessions ADD COLUMN acp_session_id TEXT";

// SQLite refuses to add a NOT NULL column without a non-null default; here the default also marks
// the existing sessions as 'chat'. A review outlives its session, whose deletion merely sets
// `session_id` to NULL, but goes with its project and takes its findings along. The index ends in
// `id DESC`, so the newest review of a pull request comes first.
constexpr std::string_view step_3 = R"sql(
ALTER TABLE sessions ADD COLUMN cwd TEXT;
ALTER TABLE sessions ADD COLUMN kind TEXT NOT NULL DEFAULT 'chat';
CREATE TABLE pr_reviews (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    host TEXT NOT NULL,
    owner TEXT NOT NULL,
    repo TEXT NOT NULL,
    number INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    head_sha TEXT NOT NULL,
    session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL,
    summary TEXT NOT NULL DEFAULT '',
    verdict TEXT NOT NULL DEFAULT '',
    finished INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX pr_reviews_by_pull ON pr_reviews(host, owner, repo, number, id DESC);
CREATE TABLE pr_findings (
    id INTEGER PRIMARY KEY,
    review_id INTEGER NOT NULL REFERENCES pr_reviews(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    severity TEXT NOT NULL,
    path TEXT NOT NULL,
    line INTEGER,
    end_line INTEGER,
    title TEXT NOT NULL,
    body TEXT NOT NULL DEFAULT '',
    suggestion TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL,
    comment_id INTEGER,
    comment_kind TEXT,
    fixed_notified INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX pr_findings_by_review ON pr_findings(review_id, id)
)sql";

// The search row shares its rowid with the message, which lets the update and delete triggers find
// it. The json_valid test matters because json_extract raises an error on malformed JSON, and
// inside a trigger that would make the write to `messages` fail too. A body with no text falls
// back to its title. The triggers see only later writes, so the closing INSERT indexes the
// messages already there. Their bodies contain semicolons, so this step cannot be split at each
// one.
constexpr std::string_view step_4 = R"sql(
CREATE VIRTUAL TABLE message_search USING fts5(text, session_id UNINDEXED, tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER message_search_insert AFTER INSERT ON messages BEGIN
    INSERT INTO message_search (rowid, text, session_id) VALUES (new.id,
        CASE WHEN json_valid(new.body) THEN coalesce(json_extract(new.body, '$.text'), json_extract(new.body, '$.title'), '') ELSE '' END,
        new.session_id);
END;
CREATE TRIGGER message_search_update AFTER UPDATE OF body ON messages BEGIN
    DELETE FROM message_search WHERE rowid = old.id;
    INSERT INTO message_search (rowid, text, session_id) VALUES (new.id,
        CASE WHEN json_valid(new.body) THEN coalesce(json_extract(new.body, '$.text'), json_extract(new.body, '$.title'), '') ELSE '' END,
        new.session_id);
END;
CREATE TRIGGER message_search_delete AFTER DELETE ON messages BEGIN
    DELETE FROM message_search WHERE rowid = old.id;
END;
INSERT INTO message_search (rowid, text, session_id)
    SELECT id, CASE WHEN json_valid(body) THEN coalesce(json_extract(body, '$.text'), json_extract(body, '$.title'), '') ELSE '' END, session_id
    FROM messages
)sql";

// The session id is the primary key, so a session has at most one row of running totals; the copy
// into `usage_days` in step 14 relies on that.
constexpr std::string_view step_5 = R"sql(
CREATE TABLE session_usage (
    session_id INTEGER PRIMARY KEY REFERENCES sessions(id) ON DELETE CASCADE,
    input_tokens INTEGER NOT NULL DEFAULT 0,
    output_tokens INTEGER NOT NULL DEFAULT 0,
    cached_tokens INTEGER NOT NULL DEFAULT 0,
    cost REAL NOT NULL DEFAULT 0,
    currency TEXT,
    context_used INTEGER,
    context_size INTEGER,
    base_session TEXT,
    base_input INTEGER NOT NULL DEFAULT 0,
    base_output INTEGER NOT NULL DEFAULT 0,
    base_cached INTEGER NOT NULL DEFAULT 0,
    base_cost REAL NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL
)
)sql";

// Deleting a run deletes its lanes, while deleting a lane's session keeps the lane and clears the
// link.
constexpr std::string_view step_6 = R"sql(
CREATE TABLE parallel_runs (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    prompt TEXT NOT NULL,
    base TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE parallel_lanes (
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES parallel_runs(id) ON DELETE CASCADE,
    agent_id TEXT NOT NULL,
    worktree TEXT NOT NULL,
    session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL,
    state TEXT NOT NULL DEFAULT 'open'
);
CREATE INDEX parallel_lanes_by_run ON parallel_lanes(run_id, id)
)sql";

// Projects that exist already become 'folder'. The two-column key stops a path from being listed
// twice in one project but lets several projects share it.
constexpr std::string_view step_7 = R"sql(
ALTER TABLE projects ADD COLUMN kind TEXT NOT NULL DEFAULT 'folder';
CREATE TABLE workspace_folders (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (project_id, path)
)
)sql";

// The key covers the pair, so a test is linked once to a given card and may still be linked to
// other cards.
constexpr std::string_view step_8 = R"sql(
CREATE TABLE card_tests (
    card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
    test TEXT NOT NULL,
    PRIMARY KEY (card_id, test)
)
)sql";

// `last_session` has no REFERENCES clause, so it can still hold the id of a session that has been
// deleted. The index puts `enabled` before `next_run`, which lets a query for enabled schedules
// due by some time read one contiguous range.
constexpr std::string_view step_9 = R"sql(
CREATE TABLE schedules (
    id INTEGER PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    job TEXT NOT NULL,
    timing TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    next_run INTEGER NOT NULL,
    last_run INTEGER,
    last_result TEXT,
    last_session INTEGER,
    created_at INTEGER NOT NULL
);
CREATE INDEX schedules_due ON schedules(enabled, next_run)
)sql";

constexpr std::string_view step_10 = R"sql(
CREATE TABLE todos (
    id INTEGER PRIMARY KEY,
    project_id INTEGER REFERENCES projects(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    done INTEGER NOT NULL DEFAULT 0,
    remind_at INTEGER,
    reminded INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    done_at INTEGER
);
CREATE INDEX todos_by_project ON todos(project_id, done)
)sql";

constexpr std::string_view step_11 = "ALTER TABLE projects ADD COLUMN color INTEGER";

constexpr std::string_view step_12 = "ALTER TABLE pr_findings ADD COLUMN evidence TEXT NOT NULL DEFAULT ''";

// Besides adding columns it rewrites two stored status words, 'new' to 'open' and 'dismissed' to
// 'not_problem', so that rows from before this step use the later words. The defaults also settle
// what old rows say: their findings count as verified and first seen in round 1, and their reviews
// as full ones of round 1.
constexpr std::string_view step_13 = R"sql(
ALTER TABLE pr_findings ADD COLUMN label TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN impact TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN likelihood TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN status_source TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN status_by TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN reason TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN first_round INTEGER NOT NULL DEFAULT 1;
ALTER TABLE pr_findings ADD COLUMN found_late INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pr_findings ADD COLUMN verified INTEGER NOT NULL DEFAULT 1;
ALTER TABLE pr_findings ADD COLUMN agents TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN note TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN issue_number INTEGER;
ALTER TABLE pr_findings ADD COLUMN last_reply_id INTEGER;
ALTER TABLE pr_findings ADD COLUMN suggested_code TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN claim TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_findings ADD COLUMN draft_reply TEXT NOT NULL DEFAULT '';
UPDATE pr_findings SET status = 'open' WHERE status = 'new';
UPDATE pr_findings SET status = 'not_problem' WHERE status = 'dismissed';
ALTER TABLE pr_reviews ADD COLUMN round INTEGER NOT NULL DEFAULT 1;
ALTER TABLE pr_reviews ADD COLUMN kind TEXT NOT NULL DEFAULT 'full';
ALTER TABLE pr_reviews ADD COLUMN agent TEXT NOT NULL DEFAULT '';
ALTER TABLE pr_reviews ADD COLUMN summary_comment_id INTEGER;
ALTER TABLE pr_reviews ADD COLUMN data TEXT NOT NULL DEFAULT ''
)sql";

// Old totals have no split by day, so each session's whole total lands on the local day of its
// last update. `updated_at` is divided by 1000 because 'unixepoch' expects seconds. The copy
// cannot collide on the primary key, since `session_usage` has one row per session.
constexpr std::string_view step_14 = R"sql(
CREATE TABLE usage_days (
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    day TEXT NOT NULL,
    model TEXT NOT NULL DEFAULT '',
    input_tokens INTEGER NOT NULL DEFAULT 0,
    output_tokens INTEGER NOT NULL DEFAULT 0,
    cached_tokens INTEGER NOT NULL DEFAULT 0,
    cost REAL NOT NULL DEFAULT 0,
    currency TEXT,
    PRIMARY KEY (session_id, day, model)
);
INSERT INTO usage_days (session_id, day, input_tokens, output_tokens, cached_tokens, cost, currency)
    SELECT session_id, date(updated_at / 1000, 'unixepoch', 'localtime'), input_tokens, output_tokens, cached_tokens, cost, currency
    FROM session_usage
)sql";

constexpr std::string_view step_15 = "ALTER TABLE sessions ADD COLUMN last_line TEXT;";

constexpr std::string_view step_16 = "ALTER TABLE sessions ADD COLUMN facts TEXT;";

// The order matters: the first statement finds the project by kind 'chats', which the second then
// overwrites. The lowest id wins if there are several, and replaces any value already under the
// key; with no such project the SELECT yields no row and the setting stays as it was.
constexpr std::string_view step_17 = R"sql(
INSERT INTO settings (key, value)
    SELECT 'workspace.scratch', CAST(id AS TEXT) FROM projects WHERE kind = 'chats' ORDER BY id LIMIT 1
    ON CONFLICT(key) DO UPDATE SET value = excluded.value;
UPDATE projects SET kind = 'empty', name = 'Chats' WHERE kind = 'chats'
)sql";

// An explanation survives the deletion of its session but takes its file rows with it when it is
// deleted itself. `explanation_files` has separate indexes so that rows can be looked up by blob,
// by path or by explanation.
constexpr std::string_view step_18 = R"sql(
CREATE TABLE explanations (
    id INTEGER PRIMARY KEY,
    root TEXT NOT NULL,
    subject TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    markdown TEXT NOT NULL DEFAULT '',
    agent TEXT NOT NULL DEFAULT '',
    session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL,
    asked TEXT NOT NULL DEFAULT '[]',
    finished INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX explanations_by_root ON explanations(root, subject);
CREATE TABLE explanation_files (
    explanation_id INTEGER NOT NULL REFERENCES explanations(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    blob TEXT NOT NULL
);
CREATE INDEX explanation_files_by_blob ON explanation_files(blob);
CREATE INDEX explanation_files_by_path ON explanation_files(path);
CREATE INDEX explanation_files_by_explanation ON explanation_files(explanation_id)
)sql";

constexpr std::string_view step_19 = "ALTER TABLE sessions ADD COLUMN account TEXT NOT NULL DEFAULT ''";

constexpr std::string_view step_20 = "ALTER TABLE sessions ADD COLUMN options TEXT NOT NULL DEFAULT ''";

// Position is the version number: element 0 is step 1. Append only, since moving or removing an
// entry would make databases already in use skip a step or run one twice.
constexpr std::array<std::string_view, 20> steps = {
    step_1,  step_2,  step_3,  step_4,  step_5,  step_6,  step_7,  step_8,  step_9,  step_10,
    step_11, step_12, step_13, step_14, step_15, step_16, step_17, step_18, step_19, step_20,
};
// Adding a step without raising `schema_version`, or the reverse, stops the build.
static_assert(steps.size() == schema_version);

// std::isdigit is undefined for a negative char, which a non-ASCII byte of a file name can be, so
// the range is compared directly.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The span points at a constant array of literals, so it stays valid for the whole run of the
// program.
std::span<const std::string_view> migration_steps() { return steps; }

// Labels that differ only in a trailing version number get the same stem, which puts their backups
// in one group: "import-v3" and "import-v12" both give "import-". The result is a view into
// `label` and must not outlive its text.
std::string_view backup_label_stem(std::string_view label) {
    std::size_t end = label.size();
    while (end > 0 && is_ascii_digit(label[end - 1])) --end;
    // A label without a 'v' before its digits comes back whole, digits included, so "copy2" and
    // "copy3" are separate groups.
    if (end > 0 && label[end - 1] == 'v') return label.substr(0, end - 1);
    return label;
}

// SQLite reports 0 for a database whose version was never set, and a missing row is read as 0 too,
// so both count as new.
base::Result<std::int64_t> read_user_version(Connection& conn) {
    auto version = QM_TRY(conn.query_row("PRAGMA user_version", [](const Row& row) { return row.i64_at(0); }));
    return version.value_or(0);
}

// Must be called outside a transaction, because SQLite refuses to VACUUM inside one. A connection
// without a main file has nothing to copy and succeeds at once. With "app.db" and the label "v17"
// the copy is "app.db.v17.bak" in the same folder.
base::Result<void> backup_database(Connection& conn, std::string_view label) {
    auto file = conn.main_file_name();
    if (!file) return {};
    fs::path db_path(*file);
    std::string db_name = db_path.filename().string();
    std::string backup_name = db_name + "." + std::string(label) + ".bak";
    fs::path backup = db_path.parent_path() / backup_name;

    std::error_code ignored;
    // VACUUM INTO fails if the target already holds data, as after an earlier update attempt from
    // the same version. A failed removal can be ignored here because the VACUUM then reports the
    // problem.
    fs::remove(backup, ignored);
    QM_TRY(conn.execute("VACUUM INTO ?1", path_text(backup)));
    STORE_LOG_INFO(log_target::migrations, "backed up the database to {}", backup.string());

    // A bare file name has an empty parent path, which cannot be listed, so the current folder is
    // named outright.
    fs::path folder = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) return base::fail(StoreErrorKind::Io, fmt::format("listing {}", entries.error().message()));

    const std::string prefix = db_name + ".";
    const std::string_view stem = backup_label_stem(label);
    std::vector<std::pair<fs::file_time_type, fs::path>> kept;
    for (const platform::FolderEntry& entry : *entries) {
        std::string name = path_text(fs::path(entry.name));
        // The length test also guards the subtraction below: "app.db.bak" begins with "app.db."
        // and ends in ".bak", but the two share a dot, and the length of the middle would wrap
        // around.
        if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bak") != 0) continue;
        // What remains is the label: "app.db.v3.bak" has 13 characters, less 7 for the prefix and
        // 4 for the ending, which leaves "v3".
        std::string_view middle = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
        // Backups are counted per stem, so those made before updates never push out copies made
        // under another kind of label.
        if (backup_label_stem(middle) != stem) continue;
        const fs::path path = folder / entry.name;
        auto facts = platform::path_facts(path);
        // A file whose facts cannot be read is neither counted nor removed.
        if (!facts) continue;
        kept.emplace_back(platform::modified_time(*facts), path);
    }
    // Newest first, so the files from index 3 on are the oldest; of five backups the last two go.
    // A file that cannot be removed does not fail the backup.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 3; i < kept.size(); ++i) fs::remove(kept[i].second, ignored);
    return {};
}

// Works on whatever list it is given and takes the list's length as the target version. A database
// at version 17 with 20 steps is backed up as "v17" and then gets steps 18, 19 and 20. If step 19
// fails, 18 stays committed and the next run resumes at 19.
base::Result<void> run_migrations(Connection& conn, std::span<const std::string_view> step_list) {
    const auto current = static_cast<std::int64_t>(step_list.size());
    std::int64_t version = QM_TRY(read_user_version(conn));
    // A database from a newer build is left untouched and still counts as success, so the caller
    // can go on using it.
    if (version > current) {
        STORE_LOG_WARN(log_target::migrations, "the database is at schema {}, newer than this build's {}", version,
                       current);
        return {};
    }
    // The backup comes before the first BEGIN, and its failure ends the run with the database
    // unchanged. A database at version 0 is not backed up.
    if (version >= 1 && version < current) {
        if (auto backup = backup_database(conn, fmt::format("v{}", version)); !backup)
            return base::fail(std::move(backup).error().context("backing up the database before updating it"));
    }
    // A new database holds nothing a step could keep for the next: it takes
    // every step in one transaction (a first start made twenty commits), and
    // one that fails leaves it as empty as it was.
    const bool fresh = version <= 0 && current > 1;
    // `fresh` needs more than one step: with an empty list the loop would not run and nothing
    // would commit this transaction, and a single step already has its own.
    if (fresh) QM_TRY(conn.execute_batch("BEGIN"));
    // Step n sits at index n - 1. A negative version is treated as 0, so the index cannot go below
    // zero.
    for (std::int64_t n = std::max<std::int64_t>(version, 0) + 1; n <= current; ++n) {
        const std::string_view step = step_list[static_cast<std::size_t>(n - 1)];
        // user_version is part of the database file and obeys the transaction, so it rolls back
        // together with the step's tables.
        std::string batch = fresh ? fmt::format("{}; PRAGMA user_version = {};", step, n)
                                  : fmt::format("BEGIN; {}; PRAGMA user_version = {}; COMMIT;", step, n);
        // The commit travels with the last step, so a failed commit takes the same error path as a
        // failed step.
        if (n == current && fresh) batch += " COMMIT;";
        if (auto applied = conn.execute_batch(batch); !applied) {
            // The step's transaction stays open until the connection closes,
            // which rolls it back; rolling back now keeps a reused connection clean.
            if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
            return base::fail(std::move(applied).error().context(fmt::format("applying database migration {}", n)));
        }
        if (!fresh) STORE_LOG_INFO(log_target::migrations, "applied database migration {}", n);
    }
    // Logged only now because until the commit a later failure could still have undone every step.
    if (fresh)
        for (std::int64_t n = 1; n <= current; ++n)
            STORE_LOG_INFO(log_target::migrations, "applied database migration {}", n);
    return {};
}

}  // namespace store
