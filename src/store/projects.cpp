/*
 * Keeps workspaces as rows of the projects table, with their further folders in workspace_folders.
 * A row's kind decides what its path means: a folder the user chose, a folder made by the program
 * for a workspace without any, or a folder of the GitHub or presentation view. Opening or adding a
 * folder resolves the path first, writes under the connection lock, and lets the lock go before
 * reading the result back through with_reader. The settings table holds two ids this code relies
 * on: the highest one removed, so that it is not given out again, and that of the scratch
 * workspace.
 */
#include "store/projects.h"

#include <atomic>

#include "platform/drive_map.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "store/log_targets.h"
#include "store/paths.h"
#include "store/settings.h"

namespace store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view last_removed_key = "projects.last_removed_id";
constexpr std::string_view scratch_key = "workspace.scratch";

// Keeps apart the folders made within one millisecond; see new_workspace_folder. It starts from 0
// in each process, so the time in the name is needed as well.
std::atomic<std::uint64_t> workspace_folder_counter{0};

base::Error own_error(std::string message) { return base::Error(StoreErrorKind::Invalid, std::move(message)); }

// Like normalize_path, but the error also says which path was being resolved.
base::Result<fs::path> resolve(const fs::path& path) {
    auto normalized = normalize_path(path);
    if (!normalized)
        return base::fail(std::move(normalized).error().context(fmt::format("resolving {}", path_text(path))));
    return *normalized;
}

// The name a folder gives a workspace: its last component, else the whole text.
std::string folder_name(const fs::path& path) {
    // "/srv/notes" gives "notes"; "/" has no last component and gives "/".
    std::string name = path_text(path.filename());
    return name.empty() ? path_text(path) : name;
}

bool is_folder(const fs::path& path) {
    // A write made at once from a thread that must never wait (the window's)
    // does not ask a drive: its caller found the folder on the drive's lane.
    if (platform::never_blocking_role() && platform::drive_at(path)) return true;
    // A path whose facts cannot be read counts as no folder.
    const auto facts = platform::path_facts(path);
    return facts && S_ISDIR(facts->st_mode);
}

auto read_project = [](const Row& row) { return Project::from_row(row); };

base::Result<std::optional<Project>> row_by_path(Connection& conn, const std::string& text) {
    return conn.query_row("SELECT * FROM projects WHERE path = ?1", read_project, text);
}

base::Result<std::optional<Project>> row_by_id(Connection& conn, std::int64_t id) {
    return conn.query_row("SELECT * FROM projects WHERE id = ?1", read_project, id);
}

// For reads that follow a write under the same lock, where the row must be there: no row becomes
// an error instead of an empty answer.
base::Result<Project> existing_row(base::Result<std::optional<Project>> read) {
    auto row = QM_TRY(std::move(read));
    if (!row) return base::fail(StoreErrorKind::Database, "Query returned no rows");
    return std::move(*row);
}

// The github and presentation workspaces are found by folder and made when missing.
base::Result<Project> open_own_project(const StoreHandle& store, const std::string& name, const fs::path& path,
                                       ProjectKind kind) {
    fs::path normalized = QM_TRY(resolve(path));
    std::string text = path_text(normalized);
    Project project;
    {
        // The lookup, the choice of the id and the insert share one lock, so no other user of this
        // connection can take the path or the id in between.
        auto conn = store.lock_conn();
        auto found = QM_TRY(row_by_path(*conn, text));
        if (!found) {
            std::int64_t id = QM_TRY(next_project_id(*conn));
            std::int64_t now = store.now_ms();
            const char* sql = kind == ProjectKind::Github
                                  ? "INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES "
                                    "(?1, ?2, ?3, ?4, ?4, 'github')"
                                  : "INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES "
                                    "(?1, ?2, ?3, ?4, ?4, 'presentation')";
            QM_TRY(conn->execute(sql, id, name, text, now));
            project = QM_TRY(existing_row(row_by_id(*conn, id)));
        } else if (found->kind == kind) {
            project = std::move(*found);
            // Opening a presentation again takes over the name given now and moves its time; a
            // GitHub workspace keeps both as stored. The struct is changed along with the row to
            // save another read.
            if (kind == ProjectKind::Presentation) {
                std::int64_t now = store.now_ms();
                QM_TRY(conn->execute("UPDATE projects SET name = ?2, last_opened_at = ?3 WHERE id = ?1", project.id,
                                     name, now));
                project.name = name;
                project.last_opened_at = now;
            }
        } else {
            // The folder already belongs to a workspace of another kind, whose row is left as it
            // is.
            return base::fail(own_error(fmt::format("{} is a workspace's folder", text)));
        }
    }
    // The lock's block has ended by now; load_folders asks the store for a reader of its own.
    return load_folders(store, std::move(project));
}

// Fetches the project as it now stands, folders included. Unlike get_project it treats a missing
// id as an error.
base::Result<Project> reread(const StoreHandle& store, std::int64_t id) {
    auto project = QM_TRY(get_project(store, id));
    if (!project) return base::fail(own_error("no such workspace"));
    return std::move(*project);
}

// Looks at the main folder as well as the others, comparing them as written, so the caller passes
// a normalized path.
bool has_folder(const Project& project, const fs::path& path) {
    for (const auto& folder : project.all_folders())
        if (same_path(folder, path)) return true;
    return false;
}

}  // namespace

// The text stored in the kind column; from_row turns it back. Folder leaves the switch and shares
// the last return, which also answers for a value outside the enum.
std::string_view project_kind_text(ProjectKind kind) {
    switch (kind) {
        case ProjectKind::Empty:
            return "empty";
        case ProjectKind::Github:
            return "github";
        case ProjectKind::Presentation:
            return "presentation";
        case ProjectKind::Folder:
            break;
    }
    return "folder";
}

// Columns are found by name, so the queries can select * whatever the column order. A kind text
// that is not known is read as Folder. The folders stay empty here, since they come from another
// table through load_folders.
base::Result<Project> Project::from_row(const Row& row) {
    Project p;
    std::string kind = QM_TRY(row.text("kind"));
    p.kind = kind == "empty"          ? ProjectKind::Empty
             : kind == "github"       ? ProjectKind::Github
             : kind == "presentation" ? ProjectKind::Presentation
                                      : ProjectKind::Folder;
    p.main_is_scratch = kind == "empty";
    p.id = QM_TRY(row.i64("id"));
    p.name = QM_TRY(row.text("name"));
    p.path = fs::path(QM_TRY(row.text("path")));
    p.last_opened_at = QM_TRY(row.i64("last_opened_at"));
    int color_index = QM_TRY(row.index_of("color"));
    if (auto color = QM_TRY(row.opt_i64_at(color_index))) {
        // A number outside 0 to 255 fails the row instead of being cut to a byte, where 256 would
        // become 0. A null leaves the color unset.
        if (*color < 0 || *color > 255)
            return base::fail(StoreErrorKind::OutOfRange,
                              fmt::format("Integer {} out of range at index {}", *color, color_index));
        p.color = static_cast<std::uint8_t>(*color);
    }
    return p;
}

// The main folder comes first, then the others in their stored order; an empty path is left out.
std::vector<fs::path> Project::all_folders() const {
    std::vector<fs::path> out;
    if (!path.empty()) out.push_back(path);
    out.insert(out.end(), folders.begin(), folders.end());
    return out;
}

// The main folder of an empty workspace was made by the program, so it is not counted among the
// user's.
std::vector<fs::path> Project::user_folders() const { return main_is_scratch ? folders : all_folders(); }

// One above the highest id in use or removed: with 7 the highest in the table and 9 the highest
// removed, the answer is 10; with neither, it is 1. Without the remembered id, removing the newest
// workspace would hand its number to the next one, along with anything still kept under it. The
// caller must hold the connection from here until its insert, or two callers could get the same
// id.
base::Result<std::int64_t> next_project_id(Connection& conn) {
    auto id = QM_TRY(conn.query_row(
        "SELECT max(\n"
        "    coalesce((SELECT max(id) FROM projects), 0),\n"
        "    coalesce((SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1), 0)\n"
        ") + 1",
        [](const Row& row) { return row.i64_at(0); }, last_removed_key));
    return id.value_or(1);
}

// The name is the time and the counter: the first two calls at time 5000 give "5000-0" and
// "5000-1". The path is normalized only after the folder is made, because normalize_path needs it
// to exist.
base::Result<fs::path> new_workspace_folder(const fs::path& parent, std::int64_t now_ms) {
    std::uint64_t n = workspace_folder_counter.fetch_add(1);
    fs::path folder = parent / fmt::format("{}-{}", now_ms, n);
    if (auto made = platform::make_folders(folder); !made)
        return base::fail(std::move(made).error().with_kind(StoreErrorKind::Io));
    return normalize_path(folder);
}

// Finds empty workspaces whose folder is gone. It has no way to report an error: a failing query
// ends the list with what was found so far, and a row that cannot be read is skipped.
std::vector<std::pair<std::int64_t, fs::path>> lost_workspace_folders(Connection& conn) {
    std::vector<std::pair<std::int64_t, fs::path>> out;
    auto stmt = conn.prepare("SELECT id, path FROM projects WHERE kind = 'empty'");
    if (!stmt) return out;
    while (true) {
        auto more = stmt->step();
        if (!more || !*more) break;
        Row row = stmt->row();
        auto id = row.i64_at(0);
        auto text = row.text_at(1);
        if (!id || !text) continue;
        fs::path path(*text);
        if (is_folder(path)) continue;
        fs::path parent = path.parent_path();
        // Only a folder that lay directly in one called "workspaces" is reported; a row pointing
        // anywhere else is left alone.
        if (!parent.empty() && parent.filename() == "workspaces") out.emplace_back(*id, path);
    }
    return out;
}

base::Result<Project> open_project(const StoreHandle& store, const fs::path& path) {
    fs::path normalized = QM_TRY(resolve(path));
    std::string text = path_text(normalized);
    if (!is_folder(normalized)) return base::fail(own_error(fmt::format("{} is not a folder", text)));
    std::string name = folder_name(normalized);
    Project project;
    {
        auto conn = store.lock_conn();
        std::int64_t id = QM_TRY(next_project_id(*conn));
        // The new id counts only when the path is new. On a conflict the row keeps its id, name
        // and creation time, and just last_opened_at moves, which is why the row is read back by
        // path and not by this id.
        QM_TRY(conn->execute(
            "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (?4, ?1, ?2, ?3, ?3)\n"
            "    ON CONFLICT(path) DO UPDATE SET last_opened_at = excluded.last_opened_at",
            name, text, store.now_ms(), id));
        project = QM_TRY(existing_row(row_by_path(*conn, text)));
    }
    if (project.kind == ProjectKind::Github || project.kind == ProjectKind::Presentation)
        return base::fail(own_error(fmt::format("{} is Quillmarch's own folder for the GitHub view", text)));
    return load_folders(store, std::move(project));
}

base::Result<Project> open_github_project(const StoreHandle& store, const std::string& name, const fs::path& path) {
    return open_own_project(store, name, path, ProjectKind::Github);
}

base::Result<Project> open_presentation_project(const StoreHandle& store, const std::string& name,
                                                const fs::path& path) {
    return open_own_project(store, name, path, ProjectKind::Presentation);
}

// A path that cannot be resolved gives none and no error: a folder that does not exist has no
// presentation to find.
base::Result<std::optional<Project>> find_presentation_project(const StoreHandle& store, const fs::path& path) {
    auto normalized = normalize_path(path);
    if (!normalized) return std::optional<Project>{};
    return store.with_reader([&](Connection& conn) {
        return conn.query_row("SELECT * FROM projects WHERE path = ?1 AND kind = 'presentation'", read_project,
                              path_text(*normalized));
    });
}

// Follows a presentation's folder to a new place by changing the path of its row. The new folder
// must exist already; when no presentation has the old path, nothing changes.
base::Result<void> move_presentation_project(const StoreHandle& store, const fs::path& old_path,
                                             const fs::path& new_path) {
    fs::path normalized_new = QM_TRY(resolve(new_path));
    std::string old_text = path_text(old_path);
    // The old folder may be gone, so only its parent is resolved and the last component put back.
    // If "/link" leads to "/data", then "/link/deck" becomes "/data/deck", the form
    // open_own_project stored. When the parent does not resolve either, the path is used as
    // written.
    if (old_path.has_parent_path() && !old_path.filename().empty()) {
        if (auto parent = normalize_path(old_path.parent_path())) old_text = path_text(*parent / old_path.filename());
    }
    return store.execute("UPDATE projects SET path = ?2 WHERE path = ?1 AND kind = 'presentation'", old_text,
                         path_text(normalized_new));
}

base::Result<Project> create_empty_project(const StoreHandle& store, const std::string& name, const fs::path& parent) {
    std::int64_t now = store.now_ms();
    // Made before the lock is taken, so that other users of the connection do not wait for the
    // disk.
    fs::path folder = QM_TRY(new_workspace_folder(parent, store.now_ms()));
    std::int64_t id = 0;
    {
        auto conn = store.lock_conn();
        id = QM_TRY(next_project_id(*conn));
        QM_TRY(
            conn->execute("INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES (?4, ?1, ?2, "
                          "?3, ?3, 'empty')",
                          name, path_text(folder), now, id));
    }
    auto project = QM_TRY(get_project(store, id));
    if (!project) return base::fail(own_error("just created"));
    return std::move(*project);
}

// Reads the id from the settings and checks that it still fits. A missing or malformed setting, an
// id of 0, a project that is gone, one of another kind or one that has folders all give none, and
// ensure_scratch_project then makes a new one. Only a failed read of the project is an error.
base::Result<std::optional<Project>> scratch_project(const StoreHandle& store) {
    auto text = get_setting(store, scratch_key);
    if (!text) return std::optional<Project>{};
    auto value = base::parse_json(*text);
    if (!value || !value->is_number_integer()) return std::optional<Project>{};
    std::int64_t id = 0;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        // Such a number would turn negative in the cast below.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::optional<Project>{};
        id = static_cast<std::int64_t>(u);
    } else {
        id = value->get<std::int64_t>();
    }
    if (id == 0) return std::optional<Project>{};
    auto project = QM_TRY(get_project(store, id));
    if (!project || project->kind != ProjectKind::Empty || !project->folders.empty()) return std::optional<Project>{};
    return project;
}

// A failed lookup answers false, the same as another workspace's id.
bool is_scratch_project(const StoreHandle& store, std::int64_t id) {
    auto scratch = scratch_project(store);
    return scratch && *scratch && (*scratch)->id == id;
}

// The project is created first because the setting holds its id; later calls find it again through
// that setting.
base::Result<Project> ensure_scratch_project(const StoreHandle& store, const fs::path& parent) {
    if (auto found = QM_TRY(scratch_project(store))) return std::move(*found);
    Project project = QM_TRY(create_empty_project(store, "Chats", parent));
    QM_TRY(set_setting(store, scratch_key, base::Json(project.id)));
    return project;
}

// The row and its folders are read in two separate with_reader calls, one after the other and not
// nested.
base::Result<std::optional<Project>> get_project(const StoreHandle& store, std::int64_t id) {
    std::optional<Project> project;
    project = QM_TRY(store.with_reader([&](Connection& conn) { return row_by_id(conn, id); }));
    if (!project) return project;
    return std::optional<Project>(QM_TRY(load_folders(store, std::move(*project))));
}

// The newest opened comes first, with the higher id deciding between equal times. The folders take
// one more query per project, and one that fails fails the whole list.
base::Result<std::vector<Project>> list_projects(const StoreHandle& store) {
    std::vector<Project> rows;
    rows = QM_TRY(store.with_reader([&](Connection& conn) {
        return conn.query_list("SELECT * FROM projects ORDER BY last_opened_at DESC, id DESC", read_project);
    }));
    std::vector<Project> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(QM_TRY(load_folders(store, std::move(row))));
    return out;
}

// Replaces whatever folders the given project had, so it can be used on a fresh row or to refresh
// an old one. Equal positions are ordered by path, which keeps the order stable.
base::Result<Project> load_folders(const StoreHandle& store, Project project) {
    return store.with_reader([&](Connection& conn) -> base::Result<Project> {
        auto paths = QM_TRY(conn.query_list(
            "SELECT path FROM workspace_folders WHERE project_id = ?1 ORDER BY position, path",
            [](const Row& row) { return row.text_at(0); }, project.id));
        project.folders.assign(paths.begin(), paths.end());
        return project;
    });
}

base::Result<void> touch_project(const StoreHandle& store, std::int64_t id) {
    return store.execute("UPDATE projects SET last_opened_at = ?2 WHERE id = ?1", id, store.now_ms());
}

base::Result<void> rename_project(const StoreHandle& store, std::int64_t id, const std::string& name) {
    return store.execute("UPDATE projects SET name = ?2 WHERE id = ?1", id, name);
}

base::Result<void> set_project_color(const StoreHandle& store, std::int64_t id, std::optional<std::uint8_t> color) {
    auto conn = store.lock_conn();
    std::optional<std::int64_t> value;
    if (color) value = *color;
    QM_TRY(conn->execute("UPDATE projects SET color = ?2 WHERE id = ?1", id, value));
    return {};
}

// The scratch workspace is refused. For any other, the id is remembered and the row deleted in one
// transaction, so that a row cannot go without next_project_id knowing of it.
base::Result<void> remove_project(const StoreHandle& store, std::int64_t id) {
    if (is_scratch_project(store, id))
        return base::fail(own_error("the workspace for chats that need no folder stays: delete its chats one by one"));
    {
        auto conn = store.lock_conn();
        QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
            // max keeps the highest id whatever the order of removal: after 9 and then 4 the value
            // is still 9. The casts are needed because the value is written as text, and as text
            // "10" sorts before "9".
            QM_TRY(
                c.execute("INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                          "    ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), CAST(excluded.value "
                          "AS INTEGER))",
                          last_removed_key, fmt::format("{}", id)));
            QM_TRY(c.execute("DELETE FROM projects WHERE id = ?1", id));
            return {};
        }));
    }
    // The value was written by SQL above and not through set_setting, so the settings code is told
    // separately, once the transaction is over and the lock released.
    forget_setting(store, last_removed_key);
    return {};
}

// Gives each lost folder a new, empty one of the same name under parent and points the row at it:
// "/old/workspaces/5000-0" with the parent "/new/workspaces" becomes "/new/workspaces/5000-0". The
// lock is taken for the list and again for each update, not while folders are made. A failure ends
// the pass, and the rows already changed stay changed.
base::Result<std::int64_t> remake_scratch_folders(const StoreHandle& store, const fs::path& parent) {
    std::vector<std::pair<std::int64_t, fs::path>> lost;
    {
        auto conn = store.lock_conn();
        lost = lost_workspace_folders(*conn);
    }
    std::int64_t made = 0;
    for (const auto& [id, old_path] : lost) {
        // A path ending in a separator has no last component; joined to parent it would name the
        // parent itself.
        if (old_path.filename().empty()) continue;
        fs::path folder = parent / old_path.filename();
        // This made is the outcome for one folder and hides the counter of the same name, which is
        // raised at the end of the loop.
        if (auto made = platform::make_folders(folder); !made)
            return base::fail(std::move(made).error().with_kind(StoreErrorKind::Io));
        fs::path normalized = QM_TRY(normalize_path(folder));
        {
            auto conn = store.lock_conn();
            QM_TRY(conn->execute("UPDATE projects SET path = ?2 WHERE id = ?1", id, path_text(normalized)));
        }
        STORE_LOG_INFO(log_target::projects, "scratch folder {} made again at {}", path_text(old_path),
                       path_text(normalized));
        ++made;
    }
    return made;
}

// Either makes the folder the main one, when the workspace has none of the user's yet, or appends
// it to the others. GitHub, presentation and scratch workspaces take no folders.
base::Result<Project> add_folder(const StoreHandle& store, std::int64_t id, const fs::path& path) {
    fs::path normalized = QM_TRY(resolve(path));
    std::string text = path_text(normalized);
    if (!is_folder(normalized)) return base::fail(own_error(fmt::format("{} is not a folder", text)));
    Project project = QM_TRY(reread(store, id));
    if (project.kind == ProjectKind::Github || project.kind == ProjectKind::Presentation)
        return base::fail(own_error("folders are added to workspaces only"));
    if (is_scratch_project(store, id))
        return base::fail(own_error(fmt::format(
            "{} is for chats that need no folder: open the folder as a workspace of its own", project.name)));
    // Adding a folder twice is no error and changes nothing.
    if (has_folder(project, normalized)) return project;
    // A path can be the main folder of one project only, as the upsert in open_project relies on.
    // A folder that is already some project's main one can therefore only become a further folder
    // here, even in an empty workspace.
    bool taken = false;
    {
        auto conn = store.lock_conn();
        auto answer = QM_TRY(conn->query_row(
            "SELECT count(*) > 0 FROM projects WHERE path = ?1", [](const Row& r) { return r.flag_at(0); }, text));
        taken = answer.value_or(false);
    }
    {
        auto conn = store.lock_conn();
        if (taken || project.kind != ProjectKind::Empty) {
            // The position is one above the workspace's highest: 1 for the first folder, 3 after 1
            // and 2.
            QM_TRY(conn->execute(
                "INSERT INTO workspace_folders (project_id, path, position) VALUES (?1, ?2,\n"
                "    (SELECT coalesce(max(position), 0) + 1 FROM workspace_folders WHERE project_id = ?1))",
                id, text));
        } else {
            // A name that begins with "Workspace" gives way to the folder's: "Workspace 2" becomes
            // "notes" for "/srv/notes", while "My plan" stays.
            bool rename = project.name.starts_with("Workspace");
            QM_TRY(
                conn->execute("UPDATE projects SET path = ?2, kind = 'folder', name = CASE WHEN ?4 THEN ?3 ELSE name "
                              "END WHERE id = ?1",
                              id, text, folder_name(normalized), rename));
        }
    }
    return reread(store, id);
}

// Takes a folder out of the workspace's list; nothing on disk is deleted. There are three cases: a
// further folder just loses its row, a main folder is replaced by the first of the others, and the
// last folder of all leaves an empty workspace. The parent matters only in the last case.
base::Result<Project> remove_folder(const StoreHandle& store, std::int64_t id, const fs::path& path,
                                    const fs::path& parent) {
    Project project = QM_TRY(reread(store, id));
    std::string text = path_text(path);
    // An empty workspace's main folder is not the user's to remove, so a request for it also ends
    // here and leaves the projects row alone.
    if (!same_path(path, project.path) || project.kind == ProjectKind::Empty) {
        auto conn = store.lock_conn();
        QM_TRY(conn->execute("DELETE FROM workspace_folders WHERE project_id = ?1 AND path = ?2", id, text));
    } else if (!project.folders.empty()) {
        // With the main folder "/a" and the others "/b" and "/c", removing "/a" makes "/b" the
        // main one and leaves "/c". Both statements share a transaction, so that "/b" is not lost
        // from the list when the update fails because another project has it as its main folder.
        std::string promoted = path_text(project.folders.front());
        auto conn = store.lock_conn();
        QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
            QM_TRY(c.execute("DELETE FROM workspace_folders WHERE project_id = ?1 AND path = ?2", id, promoted));
            auto updated = c.execute("UPDATE projects SET path = ?2 WHERE id = ?1", id, promoted);
            if (!updated)
                return base::fail(
                    own_error("that folder is another workspace's main folder").with_cause(updated.error()));
            return {};
        }));
    } else {
        // The row always needs a path, so a workspace that loses its last folder gets a newly made
        // one and the kind 'empty'. Its name stays.
        fs::path folder = QM_TRY(new_workspace_folder(parent, store.now_ms()));
        auto conn = store.lock_conn();
        QM_TRY(conn->execute("UPDATE projects SET path = ?2, kind = 'empty' WHERE id = ?1", id, path_text(folder)));
    }
    return reread(store, id);
}

// Swaps the main folder with one of the others. The path must already be among the others; the
// present main folder is refused like any unknown one.
base::Result<Project> make_primary_folder(const StoreHandle& store, std::int64_t id, const fs::path& path) {
    Project project = QM_TRY(reread(store, id));
    bool extra = false;
    for (const auto& folder : project.folders) extra = extra || same_path(folder, path);
    std::string text = path_text(path);
    if (!extra) return base::fail(own_error(fmt::format("{} is not one of this workspace's other folders", text)));
    if (project.kind == ProjectKind::Empty)
        return base::fail(own_error("a workspace without folders has no primary folder to swap"));
    // Checked before writing so that the user gets a message naming the folder instead of a
    // database error about the path.
    for (const auto& other : QM_TRY(list_projects(store))) {
        if (other.id != id && same_path(other.path, path))
            return base::fail(own_error(
                fmt::format("{} is another workspace's primary folder, so it cannot be this one's too", text)));
    }
    std::string old_primary = path_text(project.path);
    {
        auto conn = store.lock_conn();
        QM_TRY(in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
            // The position is read before its row is deleted, because the old main folder takes
            // that place. With the main folder "/a" and the others "/b" at 1 and "/c" at 2,
            // choosing "/c" leaves "/b" at 1 and "/a" at 2.
            auto position = QM_TRY(c.query_row(
                "SELECT position FROM workspace_folders WHERE project_id = ?1 AND path = ?2",
                [](const Row& r) { return r.i64_at(0); }, id, text));
            if (!position) return base::fail(StoreErrorKind::Database, "Query returned no rows");
            QM_TRY(c.execute("DELETE FROM workspace_folders WHERE project_id = ?1 AND path = ?2", id, text));
            QM_TRY(c.execute("UPDATE projects SET path = ?2 WHERE id = ?1", id, text));
            QM_TRY(c.execute("INSERT INTO workspace_folders (project_id, path, position) VALUES (?1, ?2, ?3)", id,
                             old_primary, *position));
            return {};
        }));
    }
    return reread(store, id);
}

}  // namespace store
