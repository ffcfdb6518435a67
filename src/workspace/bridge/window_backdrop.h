#pragma once

// The window's backdrop: a quiet vertical gradient from the theme's
// background, tinted near the top in the colour of the workspace in front.
// Each draw of a window's root view works it out, lays it behind everything
// else and publishes it as the application's `WindowBackdrop`, so that the
// panels drawn inside that window (`backdrop_surface`) continue the same
// colours over their own area.

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "theme/appearance.h"
#include "ui/surface.h"

namespace workspace {
class Workspace;
}

namespace workspace::bridge {

// The tint fades out at this fraction of the window's height.
inline constexpr float tint_reach = 0.62f;

struct WindowBackdrop {
    enum class Mode : std::uint32_t { Plain = 0, Tinted = 1, None = 2 };
    Mode mode = Mode::None;
    theme::Hsla tint{};
    float strength = 0;
    theme::Hsla top{};
    theme::Hsla bottom{};
    friend bool operator==(const WindowBackdrop&, const WindowBackdrop&) = default;
};

// The backdrop of a window with this theme background, and the colour of
// the workspace in front when one is (none for the Chats workspace or any
// other view).
WindowBackdrop compute_backdrop(const theme::Hsla& background, bool dark, std::optional<float> tint_hue);

// The root's backdrop for its view in front and the active theme.
WindowBackdrop backdrop_of(const Workspace& root, const runtime::App& app);

// The layers behind the root's other children: the base gradient over the
// whole window, the tint over its top 62 %. Each absolutely placed.
std::vector<gui::Element> backdrop_layers(const WindowBackdrop& backdrop);

// Replaces the published value; readers during the same draw see it.
void publish_backdrop(runtime::App& app, const WindowBackdrop& backdrop);
std::optional<WindowBackdrop> published_backdrop(const runtime::App& app);

// The backdrop's colour at fraction `f` of a window's height from its top.
theme::Hsla backdrop_colour_at(const WindowBackdrop& backdrop, float f);

// A panel's surface coloured like the window's backdrop at its top (40 px
// down) and bottom (2 rem up) edges; without colours when the window has
// no backdrop.
ui::Surface backdrop_surface(gui::Window& window, const runtime::App& app);

}  // namespace workspace::bridge
