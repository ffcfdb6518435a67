#pragma once

// The agent-and-model picker in the composer bar's popover: a search field
// that keeps the keyboard, the agents' models under it with the chat's own
// checked, and the panel's picker keys (Up, Down, Enter, Tab to the next agent).

#include <cstdint>

#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

struct ModelPickerView {
    static runtime::Entity<ModelPickerView> create(runtime::App& app, runtime::Entity<ChatPanel> panel);

    runtime::Entity<ChatPanel> panel;
    gui::TextInput search;
    runtime::Subscription panel_observation;
    // How often the picker was rendered.
    std::uint64_t renders = 0;

    gui::Element render(gui::Window& window, runtime::Context<ModelPickerView>& cx);
};

}  // namespace agent
