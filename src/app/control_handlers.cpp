/*
 * Answers the control methods by which other programs query and steer the running app. Each
 * handler checks its parameters and returns a value, an error, a MethodWrite for the store, or a
 * MethodJob for work that may be slow. register_methods turns these four forms into replies: the
 * first two are ready at once, a write goes through the writer lane under a time limit, and a job
 * is handed over with a token that stops it when the caller leaves or the app quits.
 * program_methods lists the methods and binds each to the app or to its own copy of the store
 * handle.
 */
#include "app/control_handlers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <stop_token>
#include <string_view>

#include <fmt/format.h>

#include "app/pending.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "control/registry.h"
#include "kit/theme.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "remote/look_handing_over.h"
#include "runs/ports.h"
#include "runtime/app.h"
#include "store/call_folders.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/records.h"
#include "store/writer_lane.h"
#include "utils/catalogue.h"
#include "utils/table/sqlite_answer.h"
#include "utils/table/sqlite_reader.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/root/workspace_of_path.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"

namespace app {

namespace fs = std::filesystem;

namespace {

base::Error missing(std::string_view name) { return base::Error(fmt::format("missing `{}`", name)); }

// An absent number becomes an explicit null, so the key is still there for the reader.
base::Json optional_json(const std::optional<std::int64_t>& value) {
    return value ? base::Json(*value) : base::Json(nullptr);
}

// Folds only the letters A to Z, by adding 32: 'A' is 65 and 'a' is 97. Bytes outside ASCII have
// to match exactly, and the result does not depend on the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string joined(std::span<const std::string_view> parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        // The separator goes in front of a part once there is text before it, so "a" and "b" give
        // "a, b" with nothing left over at either end.
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

MethodAnswer app_ping(const base::Json&) { return base::Json("pong"); }

// Shows, brings forward or hides the quick chat, whatever the parameters;
// a window it cannot open is only logged.
MethodAnswer app_quick_chat(runtime::App& app, const base::Json&) {
    // Answers true whichever way the toggle went, so the caller cannot tell from it whether the
    // window is now shown.
    workspace::quick_chat::toggle_quick_chat(app);
    return base::Json(true);
}

// The front view as the snapshot names it.
std::string view_name(const workspace::Workspace& w) {
    // With an empty list this answer comes before the front view is looked at, so a view that is
    // still set from earlier is not reported.
    if (w.workspaces.empty()) return "no-workspaces";
    switch (w.front.kind) {
        case workspace::FrontView::Kind::Bridge:
            return "bridge";
        case workspace::FrontView::Kind::Workspace:
            return "workspaces";
        case workspace::FrontView::Kind::GitHub:
            return "github";
        case workspace::FrontView::Kind::Artifacts:
            return "artifacts";
        case workspace::FrontView::Kind::Named:
            return w.front.id;
        case workspace::FrontView::Kind::Workspaces:
            return "no-workspaces";
    }
    // Reached only by a value outside the cases above; the switch has no default, which lets the
    // compiler warn about a kind that was added and not handled.
    return "bridge";
}

MethodAnswer app_state(runtime::App& app, const base::Json&) {
    // The whole snapshot is read from the main window, so there is none to give until that window
    // is open. This handler does not open it, unlike app_open.
    auto main = workspace::main_window(app);
    if (!main) return base::Error("the main window is not open");
    const workspace::Workspace& w = main->workspace.read(app);
    base::Json projects = base::Json::array();
    for (const auto& project : w.workspaces)
        projects.push_back(
            base::Json{{"id", project.id}, {"name", project.name}, {"path", store::path_text(project.path)}});
    // Both halves are needed: `current` can still be set while another view is in front, and the
    // snapshot then reports no active project.
    const bool shows_workspace = w.front.kind == workspace::FrontView::Kind::Workspace && w.current;
    runtime::Entity<workspace::WorkspaceScreen> screen;
    if (shows_workspace) screen = w.front_screen();
    base::Json answer = base::Json::object();
    answer["projects"] = std::move(projects);
    answer["active_project"] = shows_workspace ? optional_json(w.current) : base::Json(nullptr);
    answer["view"] = view_name(w);
    answer["sidebar_collapsed"] = w.sidebar_collapsed;
    // The screen stays empty when no workspace is in front. The other branch writes the same four
    // keys as null, so the answer has the same shape in both cases.
    if (screen) {
        const workspace::WorkspaceScreen& s = screen.read(app);
        answer["context_panel_open"] = s.context_panel_open;
        answer["context_tab"] = std::string(workspace::tool_name(s.context_tab));
        answer["sessions"] = static_cast<std::uint64_t>(s.sessions->size());
        answer["active_session"] = optional_json(s.active_session());
    } else {
        answer["context_panel_open"] = nullptr;
        answer["context_tab"] = nullptr;
        answer["sessions"] = nullptr;
        answer["active_session"] = nullptr;
    }
    answer["dark"] = kit::active_theme(app).mode == theme::Mode::Dark;
    return answer;
}

MethodAnswer app_open(runtime::App& app, const base::Json& params) {
    const base::Json* list = base::json_array(params, "paths");
    if (!list) return missing("paths");
    std::vector<std::string> paths;
    // Entries that are not strings are skipped without an error; a missing or non-array `paths` is
    // refused above.
    for (const auto& item : *list)
        if (item.is_string()) paths.push_back(item.get<std::string>());
    // The paths are opened in the main window, so one has to exist and be remembered as such
    // first. If it cannot be opened, the call ends there and no path is touched.
    if (!workspace::main_window(app)) {
        auto entry = workspace::open_workspace_window(app);
        if (!entry) return std::move(entry).error();
        workspace::remember_main_window(app, *entry);
    }
    if (auto opened = workspace::open_paths(app, paths); !opened) return std::move(opened).error();
    return base::Json(nullptr);
}

// Any thread: the workspace that holds `path`, or null.
base::Result<base::Json> resolve_workspace(const store::StoreHandle& store, const fs::path& path) {
    // A failed lookup leaves here as an error, while a path that no workspace holds is a normal
    // answer of null.
    std::optional<store::Project> best = QM_TRY(workspace::workspace_holding(store, path));
    if (!best) return base::Json(nullptr);
    return base::Json{{"id", best->id}, {"name", best->name}, {"path", store::path_text(best->path)}};
}

// Answered off the UI thread: a local path's canonical form is a look too.
MethodAnswer project_resolve(const store::StoreHandle& store, const base::Json& params) {
    auto text = base::json_string(params, "path");
    if (!text) return missing("path");
    // The job runs later and on another thread, so it owns its copies of the store handle and the
    // path; `params` may be gone by then.
    return MethodJob([store, path = fs::path(*text)](std::stop_token) { return resolve_workspace(store, path); });
}

MethodAnswer todo_list(const store::StoreHandle& store, const base::Json& params) {
    auto project_id = base::json_i64(params, "project_id");
    // Without a `project_id` the filter covers every workspace. In the answer, `all_workspaces` is
    // true for a to-do that belongs to no single one.
    auto todos = project_id ? store::list_todos(store, store::TodoFilter::of_workspace(*project_id))
                            : store::list_todos(store, store::TodoFilter::every_workspace());
    if (!todos) return std::move(todos).error();
    base::Json list = base::Json::array();
    for (const auto& todo : *todos) {
        list.push_back(base::Json{{"id", todo.id},
                                  {"text", todo.text},
                                  {"done", todo.done},
                                  {"remind_at", optional_json(todo.remind_at)},
                                  {"all_workspaces", !todo.project_id.has_value()}});
    }
    return base::Json{{"todos", std::move(list)}};
}

// Everything that can be refused is refused before the write is built, so a bad request does not
// take a place on the writer lane. What is returned is still only a plan: answer_write carries it
// out.
MethodAnswer todo_add(const store::StoreHandle& store, const std::function<void()>& todo_added,
                      const base::Json& params) {
    auto text = base::json_string(params, "text");
    if (!text) return missing("text");
    // Counts the bytes as they were sent, before trimming, so surrounding spaces count too.
    if (text->size() > max_todo_text_bytes)
        return base::Error(
            fmt::format("A to-do holds at most {} bytes of text and this one has {}; nothing was "
                        "added. Say what to do in one line.",
                        max_todo_text_bytes, text->size()));
    // The user reads the to-do as the agent's one line: nothing in it may
    // draw otherwise than it reads (a break, an escape, a bidi override).
    if (auto problem = base::shown_line_problem(base::trim_unicode_space(*text),
                                                {.characters = max_todo_text_bytes, .blank_run = 16}))
        return base::Error(fmt::format("The to-do {}; nothing was added.", *problem));
    // `all_workspaces` wins over a `project_id` given with it: the id is dropped, and the to-do
    // belongs to no single workspace.
    std::optional<std::int64_t> project_id = base::json_i64(params, "project_id");
    if (base::json_bool(params, "all_workspaces").value_or(false)) project_id.reset();
    std::optional<std::int64_t> remind_at;
    // Zero or negative minutes set no reminder. The number is capped before it is multiplied, so a
    // huge value cannot overflow: 15 minutes add 15 * 60000 = 900000 milliseconds to the store's
    // present time.
    if (auto minutes = base::json_i64(params, "remind_in_minutes"); minutes && *minutes > 0)
        remind_at = store.now_ms() + std::min(*minutes, max_remind_minutes) * 60'000;
    return MethodWrite{
        .store = store,
        .write = [project_id, text = std::move(*text),
                  remind_at](const store::StoreHandle& s) -> base::Result<base::Json> {
            // Runs later on the store handle it is passed. The text and times were captured by
            // value, since the request's parameters do not live that long.
            auto todo = store::add_todo(s, project_id, text, remind_at);
            if (!todo) {
                // A blank text is the caller's to mend; a refusal of the store
                // (a lock, a full disk) says that nothing was kept.
                if (todo.error().is(store::StoreErrorKind::Invalid)) return base::fail(std::move(todo).error());
                return base::fail(
                    fmt::format("Could not add the to-do: {}; nothing was added.", todo.error().with_causes()));
            }
            // The reply is built from the to-do that the store gave back, not from the request, so
            // the caller sees what was kept.
            return base::Json{{"id", todo->id}, {"text", todo->text}, {"remind_at", optional_json(todo->remind_at)}};
        },
        .after = todo_added};
}

MethodAnswer util_list(const base::Json&) {
    base::Json list = base::Json::array();
    for (const auto& row : utils::utilities()) {
        base::Json modes = base::Json::array();
        // The modes keep the order of the catalogue, because util.run also takes a mode as its
        // position in this list.
        for (auto mode : row.modes) modes.push_back(mode);
        base::Json entry = base::Json::object();
        entry["id"] = row.id;
        entry["name"] = row.name;
        entry["input"] = row.input;
        // Null tells the caller that the utility takes no second input.
        entry["second"] = row.second ? base::Json(*row.second) : base::Json(nullptr);
        entry["modes"] = std::move(modes);
        list.push_back(std::move(entry));
    }
    return base::Json{{"utilities", std::move(list)}};
}

// What the background job of util.run owns.
struct UtilityRun {
    // For the SQLite utility this is the path of the database; for the others it is the input
    // itself.
    std::string text;
    std::string second;
    // Counted from zero in the utility's list of modes. A request that names no mode gets the
    // first.
    std::size_t mode = 0;
    std::string id;
    // Only for the SQLite utility run for a workspace.
    std::optional<std::vector<fs::path>> folders;
};

// A folder of the program's own that goes with everything in it.
struct HeldFolder {
    fs::path path;
    HeldFolder() = default;
    // Not copyable, since two owners of one path would both remove it, the first while the other
    // was still reading from it.
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() {
        // With an error code a failed removal is ignored instead of throwing out of the
        // destructor. An empty path means that no folder was made, and nothing is removed.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The database as SQLite opens it, by a name of the program's own: the
// checked file and the ones SQLite keeps beside it (its write-ahead log,
// its shared index and its journal), each read from beneath the workspace
// folder and held in a private folder, so that the database read is the one
// checked whatever is swapped in the folder meanwhile.
base::Result<fs::path> hold_database(const fs::path& root, const fs::path& file, HeldFolder& held) {
    const fs::path holding = store::data_dir() / "held";
    const base::Result<void> made = platform::make_folders(holding);
    // mkdtemp replaces the six X in this string with a unique name and makes the folder for its
    // owner alone, which is why the string has to be writable. It needs the parent, so
    // make_folders comes first.
    std::string folder = (holding / "sqlite-XXXXXX").string();
    if (!made || !::mkdtemp(folder.data()))
        return base::fail(fmt::format("could not open {}: {} could not be made", file.string(), holding.string()));
    // Noted as soon as the folder exists, so each failure from here on removes it together with
    // what it already holds.
    held.path = folder;
    const fs::path database = held.path / file.filename();
    // The workspace's folder, or the lane's copy, as its owner holds it.
    auto reached = platform::Root::held_folder(root);
    if (!reached) return base::fail(fmt::format("could not open {}: {}", file.string(), reached.error().message()));
    // The empty suffix stands for the database itself and has to be there. The other three exist
    // only at times, so their absence is passed over, but any other failure on them ends the call.
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path beside = file.string() + std::string(suffix);
        // O_NONBLOCK keeps the open from waiting if the name turns out to be a pipe. The pipe is
        // then refused by the check for a regular file.
        auto opened = platform::open_beneath(*reached, beside, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (!opened && !suffix.empty() && opened.error().is(platform::PlatformErrorKind::NotFound)) continue;
        struct stat st {};
        // The check is made on the open descriptor, not on the name, so it speaks of the very file
        // that is held next.
        if (!opened || ::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode))
            return base::fail(fmt::format("could not open {}: {}", beside.string(),
                                          opened ? "it is not a regular file" : opened.error().message()));
        // The held names keep their suffixes because SQLite finds the companions by the database's
        // name: `x.db` goes with `x.db-wal`.
        QM_TRY(platform::hold_file_as(opened->get(), database.string() + std::string(suffix)));
    }
    return database;
}

// The held name in SQLite's words put back to the one the agent gave.
std::string as_given(std::string text, const fs::path& held, const fs::path& given) {
    // After each replacement the search goes on behind the inserted text. If the given path itself
    // contained the held one, starting again from the same place would not end.
    const std::string from = held.string();
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + given.string().size()))
        text.replace(at, from.size(), given.string());
    return text;
}

base::Result<base::Json> run_utility_job(const UtilityRun& run, std::stop_token stop) {
    // Without folders the utility runs directly on its text. With them the text is a path, which
    // has to lie in one of those folders before anything is opened.
    if (!run.folders) {
        std::string output = QM_TRY(utils::run_utility(
            run.id, {.text = run.text, .second = run.second, .mode = run.mode, .stop = std::move(stop)}));
        return base::Json{{"output", std::move(output)}};
    }
    auto file = store::normalize_path(utils::sqlite::clean_path(run.text));
    if (!file) return base::fail(base::Error("no such file").with_cause(file.error()));
    for (const auto& folder : *run.folders) {
        auto normal_folder = store::normalize_path(folder);
        // Both sides are compared in normalized form, so `..` parts or links cannot make a file
        // outside look as if it were inside. A folder that cannot be normalized is passed over.
        if (!normal_folder || !store::path_starts_with(*file, *normal_folder)) continue;
        // Lives until the loop body is left, so the copies remain in place while the query runs
        // and while its text is rewritten, and are removed on either return.
        HeldFolder held;
        const fs::path database = QM_TRY(hold_database(folder, *file, held));
        // SQLite gets the held file, but the text handed along is the path asked for. as_given
        // then does the same for names inside the output or the error.
        auto output =
            utils::sqlite::answer_text(database, {.text = file->string(), .second = run.second, .mode = run.mode});
        if (!output) return base::fail(as_given(output.error().with_causes(), database, *file));
        return base::Json{{"output", as_given(std::move(*output), database, *file)}};
    }
    return base::fail("Only SQLite files inside this workspace's folders can be opened.");
}

MethodAnswer util_run(const store::StoreHandle& store, const base::Json& params) {
    auto id = base::json_string(params, "id");
    if (!id) return missing("id");
    const utils::UtilityEntry* row = utils::utility_by_id(*id);
    // An unknown id is passed on just to get the utility module's own error for it, so both routes
    // report it in the same words.
    if (!row) return utils::run_utility(*id, {}).error();
    UtilityRun run;
    run.id = *id;
    const base::Json* mode = base::json_member(params, "mode");
    if (mode && mode->is_string()) {
        const std::string name = mode->get<std::string>();
        // Upper and lower case are not told apart. The position found becomes the mode, and a name
        // that is not in the list is answered with the modes there are.
        auto found = std::find_if(row->modes.begin(), row->modes.end(),
                                  [&](std::string_view m) { return ascii_iequal(m, name); });
        if (found == row->modes.end())
            return base::Error(fmt::format("{} has the modes: {}", row->name, joined(row->modes, ", ")));
        run.mode = static_cast<std::size_t>(found - row->modes.begin());
    } else if (auto index = base::json_u64(params, "mode")) {
        run.mode = static_cast<std::size_t>(*index);
    }
    if (*id == "sqlite") {
        // The folders are settled here, before the job starts, and the job keeps its own copy.
        // Without a `project_id` they stay unset, and the job takes the general route.
        if (auto project_id = base::json_i64(params, "project_id")) {
            auto folders = store::folders_of_call(store, *project_id, params);
            if (!folders) return std::move(folders).error();
            run.folders = std::move(folders->folders);
        }
    }
    run.text = base::json_string(params, "text").value_or("");
    run.second = base::json_string(params, "second").value_or("");
    // A database on a drive is read on the drive's own thread.
    fs::path file = *id == "sqlite" ? fs::path(utils::sqlite::clean_path(run.text)) : fs::path();
    // Only an absolute path can tell on which drive the file lies. An empty one means that the job
    // names no folder to look at. It is taken from `run.text` above, before `run` is moved into
    // the job.
    if (!file.is_absolute()) file.clear();
    return MethodJob([run = std::move(run)](std::stop_token stop) { return run_utility_job(run, std::move(stop)); },
                     std::move(file));
}

}  // namespace

// Called before the methods take requests, for the reason given below. The order inside matters as
// well: first the drive threads, then the list, then the observer for workspaces added later.
void pin_workspaces_on_arrival(runtime::App& app, store::StoreHandle store) {
    // The stored list at start: each workspace is held to the folders it has
    // now, before any request names one, so that a folder replaced later is
    // never taken for the workspace's. A drive's folders are held on the
    // drive's own thread, so its threads are made first.
    (void)remote::drive_look_threads(app);
    (void)workspace::load_workspace_list(store);
    // One added since without its list being read is held when a request
    // first names it.
    control::ControlRegistry::set_arrival_observer(
        app, std::make_shared<const std::function<void(const std::string&, const base::Json&, runtime::App&)>>(
                 [store = std::move(store)](const std::string&, const base::Json& params, runtime::App&) {
                     // The observer sees the parameters of each arriving request before they are
                     // checked, so they may be no object at all or carry no id; both are passed
                     // over.
                     const auto id = params.is_object() ? base::json_i64(params, "project_id") : std::nullopt;
                     if (id) workspace::hold_folders_of(store, *id);
                 }));
}

// The returned function owns its store handle, so it can be kept and called after this one has
// returned.
WorkspaceFoldersLookup make_workspace_folders_lookup(store::StoreHandle store) {
    return [store = std::move(store)](std::int64_t id) { return workspace::user_folders_of(store, id); };
}

// Lists listening ports, either on this computer or on the server behind the workspace's network
// drive. The handler only settles which of the two it is; the listing itself may be slow and is
// left to the job.
MethodEntry runs_ports_method(store::CallFolderLookup lookup) {
    MethodHandler handler = [lookup = std::move(lookup)](const base::Json& params) -> MethodAnswer {
        std::optional<remote::NetworkDrive> drive;
        // Each step may come up empty: no id, no lookup, a lookup that fails, or a folder that is
        // on no drive. In all of these cases `drive` stays unset, and the local ports are listed.
        if (auto project_id = base::json_i64(params, "project_id"); project_id && lookup)
            if (auto reached = lookup(*project_id, params))
                if (auto match = remote::map_local_path(reached->main())) drive = match->drive;
        return MethodJob([drive](std::stop_token) -> base::Result<base::Json> {
            base::Json ports = base::Json::array();
            const std::vector<runs::ListeningPort> listed =
                drive ? runs::list_server_ports(*drive) : runs::list_local_ports();
            for (const auto& port : listed) {
                // A folder name on Linux may hold any bytes, while JSON text has to be UTF-8, so
                // the working folder is converted with losses. A process whose folder is unknown
                // gets null.
                ports.push_back(base::Json{
                    {"port", port.port},
                    {"address", port.address},
                    {"pid", port.pid},
                    {"process", port.process},
                    {"cwd", port.cwd ? base::Json(base::lossy_utf8(port.cwd->native())) : base::Json(nullptr)}});
            }
            // Null means that the ports are those of this computer, so the caller can tell the two
            // listings apart.
            base::Json server = drive ? base::Json(drive->server_label()) : base::Json(nullptr);
            return base::Json{{"server", std::move(server)}, {"ports", std::move(ports)}};
        });
    };
    return {.name = "runs.ports", .background = true, .handler = std::move(handler)};
}

namespace {

// Asked to stop as the quit begins: nobody reads the answers of the method
// jobs still running then, and a job left to run would take the processor
// from the quit until the shutdown stopped it.
struct MethodJobsQuit {
    // Copies of a stop source share one state, so the copy in the quit callback stops the tokens
    // handed out from this one.
    std::stop_source stop;
    // Kept in the app's globals next to the source, so the quit callback stays registered after
    // the function that made it has returned.
    std::shared_ptr<runtime::Subscription> subscription;
};

std::stop_token method_jobs_quit(runtime::App& app) {
    // Made by the first job that asks and shared by all later ones, so the app has one quit
    // callback however many jobs run.
    if (const auto* held = app.try_global<MethodJobsQuit>()) return held->stop.get_token();
    std::stop_source stop;
    auto subscription = std::make_shared<runtime::Subscription>(
        app.on_quit([stop](runtime::App&) mutable { (void)stop.request_stop(); }));
    // A job that arrives after the quit has begun may be too late for the callback, so its token
    // is already stopped when it gets it.
    if (app.is_quitting()) (void)stop.request_stop();
    app.set_global(MethodJobsQuit{stop, std::move(subscription)});
    return stop.get_token();
}

// The caller hears within this time, however many jobs wait on the writer
// lane ahead of its write (each up to the busy wait under a lock).
constexpr auto method_write_wait = std::chrono::seconds(5);

// A coroutine that outlives the call, so `write` is taken by value and lives in its frame until
// the lane has answered.
control::MethodReply answer_write(runtime::App& app, MethodWrite write) {
    auto writing = store::write_within<base::Json>(app, write.store, method_write_wait, std::move(write.write));
    base::Result<base::Json> written = co_await std::move(writing);
    if (written && write.after) write.after();
    co_return written;
}

}  // namespace

void register_methods(runtime::App& app, std::vector<MethodEntry> entries) {
    for (auto& entry : entries) {
        auto kind = entry.background ? control::MethodKind::Deferred : control::MethodKind::Immediate;
        auto handler = control::deferred_handler(
            [handler = std::move(entry.handler)](base::Json params, runtime::App& app) -> control::MethodReply {
                // The handler itself runs straight away for either kind of method. What it returns
                // decides whether anything is left to wait for, so even a background method can
                // refuse bad parameters at once.
                MethodAnswer answer = handler(params);
                if (auto* value = std::get_if<base::Json>(&answer))
                    return control::MethodReply::ready(base::Result<base::Json>(std::move(*value)));
                if (auto* error = std::get_if<base::Error>(&answer))
                    return control::MethodReply::ready(base::Result<base::Json>(base::fail(std::move(*error))));
                if (auto* write = std::get_if<MethodWrite>(&answer)) return answer_write(app, std::move(*write));
                // The three other forms have returned by now, so the variant can only hold a job.
                MethodJob& job = std::get<MethodJob>(answer);
                std::vector<fs::path> paths;
                // The folder is copied out before the job is moved into the closure below. No
                // folder gives an empty list, which ties the job to no drive.
                if (!job.look_folder.empty()) paths.push_back(job.look_folder);
                return remote::look_handing_over(
                    app, std::move(paths), [job = std::move(job), quit = method_jobs_quit(app)](std::stop_token stop) {
                        // The caller's leaving or the quit, whichever comes first.
                        std::stop_source either;
                        // The callbacks are declared after `either` and so are destroyed before
                        // it, which means that neither can reach a source that is gone. If one of
                        // the tokens is already stopped, its callback runs during construction,
                        // and the job starts with a stopped token.
                        const std::stop_callback on_leave(stop, [&either] { (void)either.request_stop(); });
                        const std::stop_callback on_quit(quit, [&either] { (void)either.request_stop(); });
                        return job(either.get_token());
                    });
            });
        control::ControlRegistry::register_method(app, entry.name, kind, std::move(handler));
    }
}

std::vector<MethodEntry> program_methods(runtime::App& app, store::StoreHandle store,
                                         std::function<void()> todo_added) {
    // The handlers made here keep a reference to the app, so it has to outlive the registered
    // methods.
    auto with_app = [&app](MethodAnswer (*handler)(runtime::App&, const base::Json&)) {
        return [&app, handler](const base::Json& params) { return handler(app, params); };
    };
    // This outer function refers to the parameter and is used only until the list is built. The
    // handler it returns has its own copy of the handle, so it stays valid afterwards.
    auto with_store = [&store](MethodAnswer (*handler)(const store::StoreHandle&, const base::Json&)) {
        return [store, handler](const base::Json& params) { return handler(store, params); };
    };
    // `background` chooses between a deferred and an immediate method. The entries whose handlers
    // return a job or a write are marked true; those that answer with a ready value or an error
    // are marked false.
    return {
        {.name = "app.ping", .background = false, .handler = app_ping},
        {.name = "app.state", .background = false, .handler = with_app(app_state)},
        {.name = "project.resolve", .background = true, .handler = with_store(project_resolve)},
        {.name = "app.open", .background = false, .handler = with_app(app_open)},
        {.name = "app.quick_chat", .background = false, .handler = with_app(app_quick_chat)},
        {.name = "todo.list", .background = false, .handler = with_store(todo_list)},
        {.name = "todo.add",
         .background = true,
         .handler = [store, todo_added = std::move(todo_added)](
                        const base::Json& params) { return todo_add(store, todo_added, params); }},
        {.name = "util.list", .background = false, .handler = util_list},
        {.name = "util.run", .background = true, .handler = with_store(util_run)},
    };
}

}  // namespace app
