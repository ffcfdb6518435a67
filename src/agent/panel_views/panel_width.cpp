#include "agent/panel_views/panel_width.h"

#include "gui/keys/action.h"

namespace agent {

PanelWidth panel_width(std::optional<float> measured_px, float rem_size) {
    if (!measured_px || rem_size <= 0.0f) return {};
    const float at_16 = *measured_px / rem_size * 16.0f;
    return {.last_width = at_16, .narrow = at_16 < narrow_panel_below};
}

void choose_chat_width(std::size_t index, gui::Window& window, runtime::App&) {
    if (index >= chat_width_actions.size()) return;
    // Without the application's handlers (a window of a tool) there is
    // nothing to change; the click is dropped.
    base::Result<gui::AnyAction> action = gui::ActionRegistry::global().build(chat_width_actions[index], base::Json());
    if (!action) return;
    window.dispatch_action(*action);
}

}  // namespace agent
