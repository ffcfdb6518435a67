/*
 * Lets the user pick folders and either opens one as a workspace or adds them to the current one.
 * Each request has two halves: an `ask_` function opens the system's picker and returns at once,
 * and a `finish_` function takes the answer later inside an update of the root view. Adding a
 * folder is asynchronous once more: the store writes on its own lane, and the result then replaces
 * the project in the view or becomes a notice.
 */
#include "workspace/operations/folder_pickers.h"

#include <fmt/format.h>

#include "gui/services.h"
#include "platform/folders.h"
#include "store/projects.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/operation_notices.h"
#include "workspace/operations/refresh.h"
#include "workspace/root/actions.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

template <class F>
std::function<void(PickedFolders)> in_root(runtime::App& app, runtime::WeakEntity<Workspace> root,
                                           std::uint64_t window_id, F step) {
    // The answer can come long after the question, so the window is kept by id and the root view
    // by a weak handle, and the step is dropped if either has gone. The app is held by reference
    // and must outlive the open picker.
    return [&app, root = std::move(root), window_id, step = std::move(step)](PickedFolders answer) {
        gui::Window* window = find_window(app, window_id);
        if (!window) return;
        root.update_if_live(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { step(w, answer, *window, cx); });
    };
}

QString folder_text(const std::filesystem::path& folder) { return QString::fromStdString(folder.string()); }

}  // namespace

void add_folder(Workspace&, std::int64_t workspace, const std::filesystem::path& folder, gui::Window& window,
                runtime::Context<Workspace>& cx) {
    // On the store's writer lane; the window says why the store refused.
    auto job = store::write_later(cx.app(), store_of(cx), [workspace, folder](const store::StoreHandle& store) {
        return store::add_folder(store, workspace, folder);
    });
    cx.spawn([job = std::move(job), window_id = window.id()](runtime::WeakEntity<Workspace> self,
                                                             runtime::App& app) mutable -> runtime::Task<void> {
          // Waits without blocking the window. The view may be gone by the time the store answers;
          // the weak update then does nothing, though the write itself has been made.
          base::Result<store::Project> changed = co_await std::move(job);
          (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& wcx) {
              if (changed) {
                  w.replace_project(std::move(*changed), wcx);
                  return;
              }
              // The failure belongs to the window that asked, so it is dropped if that window has
              // closed.
              if (gui::Window* shown = find_window(app, window_id))
                  shown->notify(notice("add-folder",
                                       fmt::format("Could not add the folder: {}", changed.error().with_causes()),
                                       gui::NotificationKind::Error));
          });
      }).detach();
}

void ask_open_as_workspace(Workspace&, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const auto& paths = gui::services(app).paths;
    if (!paths) return;
    // Never in the folder the program happened to start in.
    const std::optional<std::filesystem::path> home = platform::home_dir();
    paths->prompt({.files = false,
                   .folders = true,
                   .multiple = false,
                   .confirm_label = "Open as workspace",
                   .start_folder = home ? folder_text(*home) : QString()},
                  in_root(app, cx.weak_entity(), window.id(),
                          [](Workspace& w, const PickedFolders& answer, gui::Window& win, auto& wcx) {
                              finish_open_as_workspace(w, answer, win, wcx);
                          }));
}

void finish_open_as_workspace(Workspace& root, const PickedFolders& answer, gui::Window& window,
                              runtime::Context<Workspace>& cx) {
    // A platform that lets several folders be chosen opens only the first.
    if (!answer || answer->empty()) return;
    open_picked_folder(root, answer->front().toStdString(), window, cx);
}

void ask_add_folders(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // Folders are not added to a scratch project; with one in front, or with no workspace at all,
    // the request becomes `AddProject`. The order of the test matters, since `current` may be read
    // only when it is set.
    if (!root.current || store::is_scratch_project(store_of(app), *root.current)) {
        // Not inside this update: the action's own handler updates the view.
        cx.defer([id = window.id()](runtime::App& app) {
            if (auto* w = find_window(app, id)) w->dispatch_action(AddProject{});
        });
        return;
    }
    // Fixed at the moment of asking: if the user switches workspaces while the picker is open, the
    // folders still go to the one they were meant for.
    const std::int64_t workspace = *root.current;
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    const auto& paths = gui::services(app).paths;
    if (!paths) return;
    QString start;
    // The store's read can fail or find no project, hence the two checks. The picker starts in the
    // project's own folder, else in the home folder, else with an empty start path.
    if (auto project = store::get_project(store_of(app), workspace); project && *project)
        start = folder_text((*project)->path);
    else if (auto home = platform::home_dir())
        start = folder_text(*home);
    paths->prompt(
        {.files = false, .folders = true, .multiple = true, .confirm_label = "Add to workspace", .start_folder = start},
        in_root(app, cx.weak_entity(), window.id(),
                [workspace](Workspace& w, const PickedFolders& answer, gui::Window& win, auto& wcx) {
                    finish_add_folders(w, workspace, answer, win, wcx);
                }));
}

void finish_add_folders(Workspace& root, std::int64_t workspace, const PickedFolders& answer, gui::Window& window,
                        runtime::Context<Workspace>& cx) {
    // No answer means nothing was chosen, so neither the store nor the folder check is touched.
    if (!answer) return;
    // Each folder is a write of its own: with three chosen and the second refused, the first and
    // third are still added and one notice tells of the second.
    for (const auto& path : *answer) add_folder(root, workspace, path.toStdString(), window, cx);
    // The folder check sees the new folders at once rather than on the next tick.
    watch_workspace_folders(root, false, cx);
}

}  // namespace workspace
