#pragma once

// The strip of chat tabs at the top of the chat column: one tab per chat
// worth one (running, waiting, finished unseen, recently failed or simply
// open), oldest first, each with its state mark and title. Closing a tab
// never deletes its chat; a closed tab comes back while its chat waits for
// the user or whenever the chat is brought to the front.

#include <optional>
#include <string>
#include <string_view>

#include "agent/hub/chat_status.h"
#include "gui/element.h"
#include "workspace/screen/workspace_screen.h"

namespace gui {
class Window;
}

namespace workspace {

// What the tooltip calls a chat in this state.
std::string_view chat_state_label(agent::ChatState state);

// "<title> · <state> · <agent>", then " · in <folder>" for a chat that has
// a working folder.
std::string chat_tab_tooltip(const ChatCard& card);

// The strip, or nothing once the window's root view is gone. It scrolls the
// chat in front into view when that chat or its title's length changed since
// the last time, so that the user's own scrolling is not undone on every draw.
std::optional<gui::Element> render_chat_tabs(WorkspaceScreen& screen, gui::Window& window, WorkspaceScreen::Cx& cx);

}  // namespace workspace
