/*
 * Puts the chat panel's view in a full-size box; without a panel the same box comes back empty, so
 * the column keeps its element id and size.
 */
#include "workspace/screen/chat_column.h"

#include "agent/panel_views/chat_panel_view.h"

namespace workspace {

gui::Element render_chat_panel(const runtime::Entity<agent::ChatPanel>& panel, bool cli_handoff, gui::Window& window,
                               runtime::App& app) {
    if (!panel) return gui::div().id("chat-column-panel").size_full();
    return gui::div()
        .id("chat-column-panel")
        .size_full()
        .child(agent::render_chat_panel(panel, window, app, agent::PanelViewOptions{.cli_handoff = cli_handoff}));
}

}  // namespace workspace
