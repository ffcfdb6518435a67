#include "workspace/operations/files_requests.h"

#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

namespace {

void not_available(gui::Window& window, std::string_view what) {
    show_notice(window, "files-panel", std::string(what) + " is not available yet.");
}

}  // namespace

void find_in_project(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (!root.current) return;
    auto it = root.screens.find(*root.current);
    if (it == root.screens.end()) return;
    auto screen = it->second;
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    screen.update(cx.app(),
                  [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) { s.find_in_project(window, scx); });
    const auto* makers = cx.app().try_global<ToolPageMakers>();
    if (!makers || !makers->files) not_available(window, "Searching the project");
}

void show_file_diff(Workspace& root, std::int64_t workspace_id, std::string path,
                    std::shared_ptr<const std::string> base, gui::Window& window, runtime::Context<Workspace>& cx) {
    switch_to_workspace(root, workspace_id, window, cx);
    if (root.current != workspace_id) return;
    auto it = root.screens.find(workspace_id);
    if (it == root.screens.end()) return;
    it->second.update(cx.app(), [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
        s.show_tool(ContextTab::Files, window, scx);
    });
    const auto* diffs = cx.app().try_global<FilesPanelDiffs>();
    if (!diffs || !diffs->show_diff) {
        not_available(window, "Showing how a file changed");
        return;
    }
    // The panel draws in the window as the root view leaves it.
    cx.defer([show = diffs->show_diff, window_id = window.id(), workspace_id, path = std::move(path),
              base = std::move(base)](runtime::App& app) mutable {
        if (gui::Window* win = find_window(app, window_id))
            show(workspace_id, std::move(path), std::move(base), *win, app);
    });
}

}  // namespace workspace
