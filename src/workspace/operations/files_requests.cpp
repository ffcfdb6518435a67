#include "workspace/operations/files_requests.h"

#include "workspace/root/routing.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

// The panel answers once the current update is over, so that it draws in
// the window as the root view left it.
template <class F>
void with_panels(gui::Window& window, runtime::Context<Workspace>& cx, std::string_view missing, F&& ask) {
    const auto* panels = cx.app().try_global<FilesPanels>();
    if (!panels || !panels->show_diff || !panels->open_project_search) {
        show_notice(window, "files-panel", std::string(missing) + " is not available yet.");
        return;
    }
    cx.defer([panels = *panels, window_id = window.id(), ask = std::forward<F>(ask)](runtime::App& app) mutable {
        if (gui::Window* win = find_window(app, window_id)) ask(panels, *win, app);
    });
}

void show_files_tool(Workspace& root, std::int64_t id, runtime::Context<Workspace>& cx) {
    auto it = root.screens.find(id);
    if (it == root.screens.end()) return;
    it->second.update(cx.app(), [](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
        s.show_tool(static_cast<std::uint8_t>(Tool::Files), scx);
    });
}

}  // namespace

void find_in_project(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (!root.current || !root.screens.contains(*root.current)) return;
    const std::int64_t id = *root.current;
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    show_files_tool(root, id, cx);
    with_panels(window, cx, "Searching the project", [id](FilesPanels& panels, gui::Window& win, runtime::App& app) {
        panels.open_project_search(id, win, app);
    });
}

void show_file_diff(Workspace& root, std::int64_t workspace_id, std::string path,
                    std::shared_ptr<const std::string> base, gui::Window& window, runtime::Context<Workspace>& cx) {
    switch_to_workspace(root, workspace_id, window, cx);
    if (root.current != workspace_id) return;
    show_files_tool(root, workspace_id, cx);
    with_panels(window, cx, "Showing how a file changed",
                [workspace_id, path = std::move(path), base = std::move(base)](FilesPanels& panels, gui::Window& win,
                                                                               runtime::App& app) mutable {
                    panels.show_diff(workspace_id, std::move(path), std::move(base), win, app);
                });
}

}  // namespace workspace
