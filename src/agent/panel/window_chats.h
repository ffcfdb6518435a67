#pragma once

// Which window each chat panel is drawn in. A window closed while the
// program goes on takes its panels with it, and a new chat only a panel
// holds goes too: the window's close asks about those first. Every window
// draws a chat panel through `render_chat_panel`, which notes it here, so
// no kind of window can carry a chat that its close does not see.

#include <cstdint>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "runtime/app.h"
#include "runtime/entity.h"

namespace agent {

// The panel is drawn in the window with this id (gui::Window::id()). A
// panel drawn once stays the window's while it lives, hidden or not.
void note_panel_drawn_in(runtime::App& app, std::uint64_t window_id, const runtime::Entity<ChatPanel>& panel);

// The panels the window has drawn that are still alive.
std::vector<runtime::Entity<ChatPanel>> panels_of_window(const runtime::App& app, std::uint64_t window_id);

// The chats that close with the window: those of its panels whose words
// the store has not taken and that no workspace's list holds, once each.
std::vector<runtime::Entity<ChatThread>> chats_lost_with_window(const runtime::App& app, std::uint64_t window_id);

}  // namespace agent
