#pragma once

// The chat panel in the screen's chat column: the panel's own view.

#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "gui/window.h"

namespace workspace {

// The composer's input element has the id "composer-input"; the chat's
// entries are "entry-<n>". With `cli_handoff` (the screen holds a CLI form)
// the header carries the Chat / CLI switch.
gui::Element render_chat_panel(const runtime::Entity<agent::ChatPanel>& panel, bool cli_handoff, gui::Window& window,
                               runtime::App& app);

}  // namespace workspace
