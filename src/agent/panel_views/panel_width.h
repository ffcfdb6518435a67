#pragma once

// The chat's width as the panel's drawing reads it, and the width entries of
// the chat's ⋯ menu, which change how wide the chat column may grow.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

// The body's measured width in pixels at a 16-pixel rem, whatever the
// window's rem size; none before the first layout.
struct PanelWidth {
    std::optional<float> last_width;
    bool narrow = false;
};
// Below this the empty chat's starters stand in one column.
inline constexpr float narrow_panel_below = 440.0f;
PanelWidth panel_width(std::optional<float> measured_px, float rem_size);

// The width entries in menu order, and the application's action each runs.
inline constexpr std::array<std::string_view, 3> chat_width_labels{"Normal", "Wide", "Full"};
inline constexpr std::array<std::string_view, 3> chat_width_actions{
    "workspace::ChatWidthNormal", "workspace::ChatWidthWide", "workspace::ChatWidthFull"};

// A click on the width entry at `index`: dispatches its action on the window
// (the application stores the choice); an action the program does not know,
// or an index past the entries, does nothing.
void choose_chat_width(std::size_t index, gui::Window& window, runtime::App& app);

}  // namespace agent
