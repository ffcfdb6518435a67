#pragma once

// The width of the list column at the left of the GitHub view, one for the
// whole application, and the edge on its right border that sets it. The
// workspace window keeps both: it restores the width at start, installs the
// edge and saves what a drag left; the view only reads them.

#include <cstdint>
#include <functional>

#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace gui {
class Window;
}

namespace github_view {

inline constexpr float sidebar_min_width = 180.0f;
inline constexpr float sidebar_max_width = 520.0f;
inline constexpr float sidebar_default_width = 248.0f;

// An application global; `generation` counts the changes made by dragging.
struct SidebarWidth {
    std::uint64_t generation = 0;
    // Logical pixels, within the bounds.
    float width = sidebar_default_width;
};

inline float sidebar_width(const runtime::App& app) {
    const auto* width = app.try_global<SidebarWidth>();
    return width ? width->width : sidebar_default_width;
}

// The edge placed over the list's right border.
struct SidebarEdgeView {
    std::function<gui::Element(gui::Window&, runtime::App&)> render;
};
QM_HOOK(github_view, SidebarEdgeView);

}  // namespace github_view
