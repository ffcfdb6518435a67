#include "workspace/root/open_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "gui/window.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/companion/file_window.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

std::size_t path_length(const fs::path& path) { return path.native().size(); }

}  // namespace

OpenTarget choose_open_target(const std::vector<store::Project>& listed, const fs::path& path, bool is_folder) {
    if (is_folder) {
        for (const store::Project& project : listed) {
            const auto folders = project.user_folders();
            if (std::ranges::find(folders, path) != folders.end())
                return {.kind = OpenTarget::Kind::KnownWorkspace, .path = path, .workspace = project.id};
        }
        return {.kind = OpenTarget::Kind::Folder, .path = path, .workspace = 0};
    }
    std::optional<std::int64_t> best;
    std::size_t best_length = 0;
    for (const store::Project& project : listed) {
        for (const fs::path& folder : project.user_folders()) {
            if (!store::path_starts_with(path, folder)) continue;
            if (!best || path_length(folder) >= best_length) {
                best = project.id;
                best_length = path_length(folder);
            }
        }
    }
    if (best) return {.kind = OpenTarget::Kind::FileInWorkspace, .path = path, .workspace = *best};
    return {.kind = OpenTarget::Kind::LoneFile, .path = path, .workspace = 0};
}

void open_target(Workspace& w, const OpenTarget& target, gui::Window& window, runtime::Context<Workspace>& cx) {
    switch (target.kind) {
        case OpenTarget::Kind::Folder:
            (void)open_folder_workspace(w, target.path, window, cx);
            return;
        case OpenTarget::Kind::KnownWorkspace:
            switch_to_workspace(w, target.workspace, window, cx);
            return;
        case OpenTarget::Kind::FileInWorkspace:
            open_file_in_workspace(w, target.workspace, target.path, window, cx);
            return;
        case OpenTarget::Kind::LoneFile:
            return;
    }
}

void open_picked_folder(Workspace& w, const fs::path& folder, gui::Window& window, runtime::Context<Workspace>& cx) {
    open_target(w, {.kind = OpenTarget::Kind::Folder, .path = folder, .workspace = 0}, window, cx);
}

std::optional<std::int64_t> open_folder_workspace(Workspace& w, const fs::path& folder, gui::Window& window,
                                                  runtime::Context<Workspace>& cx) {
    // The caller needs the workspace's id now: made at once or refused at
    // once ("database is locked"), told here, and the user opens it again.
    auto project = store::write_at_once(AppState::global(cx.app()).store(), [&folder](const store::StoreHandle& s) {
        return store::open_project(s, folder);
    });
    if (!project) {
        show_notice(window, "open-folder-failed", "Could not open the folder: " + project.error().with_causes(),
                    gui::NotificationKind::Error);
        return std::nullopt;
    }
    if (!w.is_listed(project->id)) {
        w.workspaces.insert(w.workspaces.begin(), *project);
        w.bridge.board.reset();
        cx.notify();
        reload_other_windows(cx);
    }
    switch_to_workspace(w, project->id, window, cx);
    return project->id;
}

void reload_other_windows(runtime::Context<Workspace>& cx) {
    const runtime::EntityId self = cx.entity_id();
    for (const auto& root : Windows::workspaces(cx.app())) {
        if (root.entity_id() == self) continue;
        // After this update: the other view may be the one being changed.
        cx.defer([weak = root.downgrade()](runtime::App& app) {
            (void)weak.update(app, [&](Workspace& other, runtime::Context<Workspace>& ocx) {
                if (gui::Window* win = find_window(app, other.window_id)) reload_workspaces(other, *win, ocx);
            });
        });
    }
}

void reload_workspaces(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
    // A list that cannot be read leaves the one shown as it is.
    auto listed = load_workspace_list(AppState::global(cx.app()).store());
    if (!listed) return;
    w.workspaces = std::move(*listed);
    std::vector<std::int64_t> gone;
    for (const auto& [id, screen] : w.screens)
        if (!w.is_listed(id)) gone.push_back(id);
    for (std::int64_t id : gone) w.drop_workspace(id, window, cx);
    for (const store::Project& project : w.workspaces) w.replace_project(project, cx);
    w.bridge.board.reset();
    cx.notify();
}

void open_file_in_workspace(Workspace& w, std::int64_t id, const fs::path& file, gui::Window& window,
                            runtime::Context<Workspace>& cx) {
    const store::Project* project = w.find_workspace(id);
    if (!project) return;
    std::optional<fs::path> shown;
    std::size_t holder_length = 0;
    for (const fs::path& folder : project->user_folders()) {
        std::optional<fs::path> below = platform::lexically_below(folder, file);
        if (!below || (shown && path_length(folder) < holder_length)) continue;
        shown = std::move(*below);
        holder_length = path_length(folder);
    }
    switch_to_workspace(w, id, window, cx);
    if (!shown || w.current != id) return;
    if (auto it = w.screens.find(id); it != w.screens.end()) {
        it->second.update(cx.app(), [&](WorkspaceScreen& s, auto& scx) {
            s.open_file_at(store::path_text(*shown), std::nullopt, std::nullopt, window, scx);
        });
    }
}

namespace {

// The workspaces a path is placed among. Read for every path: a folder
// opened by an earlier one holds the later ones.
base::Result<std::vector<store::Project>> listed_workspaces(runtime::App& app) {
    if (const auto* state = app.try_global<AppState>()) {
        auto projects = store::list_projects(state->store());
        if (!projects) return base::fail(std::move(projects).error());
        keep_workspace_projects(*projects);
        sort_workspace_list(*projects);
        return std::move(*projects);
    }
    if (auto main = main_window(app)) return main->workspace.read(app).workspaces;
    return std::vector<store::Project>{};
}

// Opens one existing path; whether the lone-file window took it.
base::Result<bool> open_one_path(runtime::App& app, const std::vector<store::Project>& listed, const fs::path& path,
                                 bool is_folder) {
    const OpenTarget target = choose_open_target(listed, path, is_folder);
    if (target.kind == OpenTarget::Kind::LoneFile) {
        // A file of no workspace opens alone; no workspace window is needed.
        if (auto opened = file_window::open_lone_file_window(target.path, app); !opened)
            return base::fail(std::move(opened).error());
        return true;
    }
    auto main = main_window_or_open(app);
    if (!main) return base::fail(std::move(main).error());
    main->workspace.update(
        app, [&](Workspace& w, runtime::Context<Workspace>& cx) { open_target(w, target, *main->window, cx); });
    return false;
}

// What a look on a drive found at a path.
enum class DriveKind { Missing, Folder, Other };

// Told in the main window, when there is one: the user asked for the path,
// and a line in the log alone would leave the ask unanswered.
void tell_in_main_window(runtime::App& app, std::string id, std::string text) {
    if (auto main = main_window(app))
        show_notice(*main->window, std::move(id), std::move(text), gui::NotificationKind::Error);
}

// A path on a network drive: its kind is looked at on the drive's own
// thread, and the path opens once the drive answers, never holding the
// window meanwhile. A drive silent for its deadline is told in the window,
// as a missing path is, and the path still opens if the drive answers.
void open_drive_path_later(runtime::App& app, fs::path path) {
    auto answered = std::make_shared<bool>(false);
    app.spawn([path, answered](runtime::App& app) -> runtime::Task<void> {
           auto silent = remote::drive_silence_at(app, path);
           co_await std::move(silent);
           if (*answered) co_return;
           tell_in_main_window(app, "open-unanswered-" + path.native(),
                               fmt::format("{}. {} opens once it answers.", remote::unanswered_at(path).sentence,
                                           path.filename().native()));
       })
        .detach();
    app.spawn([path = std::move(path), answered](runtime::App& app) -> runtime::Task<void> {
           auto look = remote::look_at(app, path, [path] {
               auto facts = platform::path_facts(path);
               if (!facts) return DriveKind::Missing;
               return S_ISDIR(facts->st_mode) ? DriveKind::Folder : DriveKind::Other;
           });
           const DriveKind kind = co_await std::move(look);
           *answered = true;
           if (kind == DriveKind::Missing) {
               QM_WARN("opening {} failed: it does not exist", path.native());
               tell_in_main_window(app, "open-missing-" + path.native(),
                                   fmt::format("{} could not be opened: it does not exist.", path.native()));
               co_return;
           }
           auto listed = listed_workspaces(app);
           auto opened = listed ? open_one_path(app, *listed, path, kind == DriveKind::Folder)
                                : base::Result<bool>(base::fail(std::move(listed).error()));
           if (!opened) {
               QM_WARN("opening {} failed: {}", path.native(), opened.error().with_causes());
               tell_in_main_window(
                   app, "open-failed-" + path.native(),
                   fmt::format("{} could not be opened: {}", path.native(), opened.error().with_causes()));
           } else if (auto main = main_window(app); main && !*opened) {
               main->window->activate();
           }
       })
        .detach();
}

}  // namespace

base::Result<void> open_paths(runtime::App& app, const std::vector<std::string>& paths) {
    std::vector<std::string> failures;
    // The window of the last path opened comes to the front.
    bool last_alone = false;
    for (const std::string& text : paths) {
        std::error_code absolute_failed;
        const fs::path absolute = text.empty() ? fs::path() : fs::absolute(text, absolute_failed);
        if (auto on_drive = absolute_failed ? std::nullopt : remote::unlooked_drive_path(absolute)) {
            open_drive_path_later(app, std::move(*on_drive));
            continue;
        }
        auto path = store::normalize_path(text);
        if (!path) {
            failures.push_back(fmt::format("{} does not exist", text));
            continue;
        }
        // A mount no drive names, or a drive reached through a link, is
        // known only once the path is made canonical (which stops at it).
        if (platform::drive_at(*path)) {
            open_drive_path_later(app, std::move(*path));
            continue;
        }
        auto facts = platform::path_facts(*path);
        const bool is_folder = facts && S_ISDIR(facts->st_mode);
        // Without the list nothing can be placed.
        auto listed = listed_workspaces(app);
        if (!listed) return base::fail(std::move(listed).error());
        auto opened = open_one_path(app, *listed, *path, is_folder);
        if (!opened) {
            failures.push_back(opened.error().with_causes());
            continue;
        }
        last_alone = *opened;
    }
    if (const auto* frames = app.try_global<WindowFrames>(); frames && frames->activate_application)
        frames->activate_application();
    if (auto main = main_window(app); main && !last_alone) main->window->activate();
    if (failures.empty()) return {};
    std::string joined;
    for (const auto& failure : failures) {
        if (!joined.empty()) joined += "; ";
        joined += failure;
    }
    return base::fail(joined);
}

void open_path_deferred(runtime::App& app, fs::path path) {
    app.defer([path = std::move(path)](runtime::App& a) {
        if (auto opened = open_paths(a, {path.native()}); !opened)
            QM_WARN("opening {} failed: {}", path.native(), opened.error().with_causes());
    });
}

}  // namespace workspace
