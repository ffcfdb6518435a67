/*
 * Records what the rest of the window asks a workspace's screen to show, and draws a placeholder
 * page for it. The request methods store what was asked in fields and call notify, which makes the
 * screen draw again; the drawing itself reads only the project's name.
 */
#include "workspace/root/workspace_screen.h"

#include "gui/window.h"
#include "kit/theme.h"
#include "ui/empty_state.h"

namespace workspace {

void WorkspaceScreen::set_project(store::Project project, runtime::Context<WorkspaceScreen>& cx) {
    m_project = std::move(project);
    cx.notify();
}

void WorkspaceScreen::show_tool(std::uint8_t number, runtime::Context<WorkspaceScreen>& cx) {
    m_requested_tool = number;
    // The field above keeps just the latest number, while this list gains each one at its end,
    // repeats included: asking for 2, 5, 5 leaves 5 there and adds 2, 5, 5 here.
    m_tool_requests.push_back(number);
    cx.notify();
}

void WorkspaceScreen::open_session(std::int64_t chat_id, runtime::Context<WorkspaceScreen>& cx) {
    m_active_session = chat_id;
    cx.notify();
}

void WorkspaceScreen::open_file_at(std::filesystem::path path, std::optional<std::uint32_t> line,
                                   runtime::Context<WorkspaceScreen>& cx) {
    // A new request replaces the one before it whole, so an earlier line number never stays behind
    // with a new path.
    m_requested_file = FileRequest{.path = std::move(path), .line = line};
    cx.notify();
}

void WorkspaceScreen::set_in_front(bool in_front, runtime::Context<WorkspaceScreen>& cx) {
    // An unchanged value returns before notify, so repeated calls cost no redraw.
    if (m_in_front == in_front) return;
    m_in_front = in_front;
    cx.notify();
}

gui::Element WorkspaceScreen::render(gui::Window& window, runtime::Context<WorkspaceScreen>& cx) {
    runtime::App& app = cx;
    const ui::EmptyState empty{
        .icon = QStringLiteral("icons/folder-open.svg"),
        .title = m_project.name,
        .description = "The workspace screen is not available yet.",
        .action = std::nullopt,
    };
    return gui::div()
        .id("workspace-screen")
        .flex_col()
        .size_full()
        .bg(kit::color(app, "background"))
        .child(empty.render(window, app));
}

}  // namespace workspace
