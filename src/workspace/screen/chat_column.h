#pragma once

// The chat panel as the screen's chat column draws it for now: the chat's
// entries as text, the permission questions that wait with their choices,
// and a composer whose Enter sends the prompt through the panel. The chat
// panel's own drawing replaces this function's body.

#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "gui/window.h"

namespace workspace {

// The composer's input element has the id "chat-composer-input"; each
// choice of a waiting question is "permission-<n>-<option id>", n counting
// the waiting questions from 0.
gui::Element render_chat_panel(const runtime::Entity<agent::ChatPanel>& panel, gui::Window& window, runtime::App& app);

}  // namespace workspace
