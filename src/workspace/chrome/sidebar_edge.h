#pragma once

// The edge on the right border of the GitHub view's list column that the
// pointer drags to make the column wider or narrower, and the one width
// behind it: changed while the edge is dragged, saved once the dragging
// has paused for `save_pause`, only the last change of a drag written.

#include <cstdint>

#include "github_view/sidebar.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {
class Window;
}

namespace workspace {

// What a drag on the edge carries; nothing follows the pointer.
struct SidebarEdge {};
// A press on the edge began a drag that the button has not ended yet; an
// application global, since the pointer may leave the window's list.
struct SidebarDrag {
    bool active = false;
};

inline constexpr runtime::Duration save_pause = std::chrono::milliseconds(400);

// Replaces the global; its observers hear of it.
void set_sidebar_width(runtime::App& app, std::uint64_t generation, float width);
// The width the pointer at `pointer_x` makes, the column starting
// `leading` pixels right of `left`; within the bounds.
float sidebar_width_at(float pointer_x, float left, float leading);
// The rail's width in pixels: narrower when the rail shows no names.
float rail_width(const runtime::App& app, float rem_size);
// A move of the drag: the width follows the pointer, every window is drawn
// again and the save is started.
void resize_sidebar(float pointer_x, float left, float leading, runtime::App& app);
// Waits the pause, then writes the width unless a later change came.
runtime::Task<void> save_sidebar_width(runtime::App& app, std::uint64_t generation, float width);

// The edge element, "sidebar-resize".
gui::Element sidebar_edge(gui::Window& window, runtime::App& app);
// The root view's handler of pointer moves: while the edge is dragged the
// width follows, the column starting `leading` pixels right of `left`.
void follow_sidebar_drag(bool button_held, float pointer_x, float left, float leading, runtime::App& app);
// Hands the GitHub view the edge to draw.
void install_sidebar_edge(runtime::App& app);

}  // namespace workspace
