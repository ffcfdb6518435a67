#include "workspace/root/workspace.h"

#include <algorithm>

#include "base/log.h"
#include "gui/window.h"
#include "kit/theme.h"

namespace workspace {

void keep_workspace_projects(std::vector<store::Project>& projects) {
    std::erase_if(projects, [](const store::Project& p) {
        return p.kind != store::ProjectKind::Folder && p.kind != store::ProjectKind::Empty;
    });
}

void sort_workspace_list(std::vector<store::Project>& projects) {
    std::ranges::stable_sort(projects, [](const store::Project& a, const store::Project& b) { return a.id > b.id; });
}

const store::Project* Workspace::find_workspace(std::int64_t id) const {
    auto it = std::ranges::find(workspaces, id, &store::Project::id);
    return it == workspaces.end() ? nullptr : &*it;
}

runtime::Entity<WorkspaceScreen> Workspace::front_screen() const {
    if (front.kind != FrontView::Kind::Workspace || !current) return {};
    auto it = screens.find(*current);
    return it == screens.end() ? runtime::Entity<WorkspaceScreen>{} : it->second;
}

std::vector<std::int64_t> Workspace::ids_without_screen() const {
    std::vector<std::int64_t> ids;
    for (const auto& project : workspaces) {
        if (!screens.contains(project.id)) ids.push_back(project.id);
    }
    return ids;
}

void Workspace::show_workspace(std::int64_t id, gui::Window&, runtime::Context<Workspace>& cx) {
    const store::Project* project = find_workspace(id);
    if (!project) return;
    runtime::App& app = cx;
    auto screen = screens.find(id);
    if (screen == screens.end()) {
        auto made = app.new_entity<WorkspaceScreen>([record = *project] { return WorkspaceScreen(record); });
        screen = screens.emplace(id, std::move(made)).first;
    }
    if (current && *current != id) {
        left_at[*current] = app.clock().now();
        if (auto old = screens.find(*current); old != screens.end()) {
            old->second.update(app, [](WorkspaceScreen& s, auto& scx) { s.set_in_front(false, scx); });
        }
        previous = current;
    }
    left_at.erase(id);
    current = id;
    front = FrontView::workspace();
    screen->second.update(app, [](WorkspaceScreen& s, auto& scx) { s.set_in_front(true, scx); });
    cx.notify();
}

void Workspace::bring_to_front(FrontView view, gui::Window&, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    if (view.kind == FrontView::Kind::Workspace && !current) view = FrontView::bridge();
    if (view.kind == FrontView::Kind::Named && !views.contains(view.id)) return;
    if (view == front) return;
    const bool was_workspace = front.kind == FrontView::Kind::Workspace;
    front = std::move(view);
    const bool is_workspace = front.kind == FrontView::Kind::Workspace;
    if (was_workspace != is_workspace && current) {
        if (auto it = screens.find(*current); it != screens.end()) {
            it->second.update(app,
                              [is_workspace](WorkspaceScreen& s, auto& scx) { s.set_in_front(is_workspace, scx); });
        }
    }
    cx.notify();
}

void Workspace::replace_project(store::Project project, runtime::Context<Workspace>& cx) {
    auto it = std::ranges::find(workspaces, project.id, &store::Project::id);
    if (it == workspaces.end()) return;
    *it = project;
    if (auto screen = screens.find(project.id); screen != screens.end()) {
        screen->second.update(cx.app(), [&](WorkspaceScreen& s, auto& scx) { s.set_project(std::move(project), scx); });
    }
    bridge.board.reset();
    cx.notify();
}

void Workspace::drop_workspace(std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    std::erase_if(workspaces, [id](const store::Project& p) { return p.id == id; });
    screens.erase(id);
    chat_lists.erase(id);
    activity.erase(id);
    left_at.erase(id);
    git_workspaces.erase(id);
    if (bridge.workspace == id) bridge.workspace.reset();
    if (previous == id) previous.reset();
    if (current == id) {
        current.reset();
        if (front.kind == FrontView::Kind::Workspace) {
            front = FrontView::bridge();
            focus.focus(window);
        }
    }
    bridge.board.reset();
    cx.notify();
}

gui::Element Workspace::render(gui::Window&, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    gui::Element root = gui::div()
                            .id("workspace-root")
                            .key_context("Workspace")
                            .track_focus(focus)
                            .flex_row()
                            .size_full()
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    if (auto screen = front_screen()) root.child(gui::div().id("workspace-front").flex_1().child(gui::view(screen)));
    return root;
}

}  // namespace workspace
