#include "gui/window.h"
#include "kit/theme.h"
#include "ui/empty_state.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

// The screen's drawing until its layout is built: the workspace's name over
// an empty state.
gui::Element WorkspaceScreen::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    const ui::EmptyState empty{
        .icon = QStringLiteral("icons/folder-open.svg"),
        .title = project.name,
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
