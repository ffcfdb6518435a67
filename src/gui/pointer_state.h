#pragma once

// What the pointer is doing in a window between events: where it is, what
// lies under it, the press in progress and the element that took it, a drag
// with what it carries, a scroll bar's thumb held, and a text selection
// being swept. The window's pointer dispatch reads and changes it.

#include <any>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointF>

#include "gui/overlay.h"
#include "runtime/task.h"

namespace gui {

struct PointerState {
    QPointF mouse{-1e9, -1e9};
    bool inside = false;
    std::vector<std::string> hovered_paths;                  // innermost first
    std::vector<int> hovered;                                // frame indices, innermost first
    std::optional<std::pair<std::string, QPointF>> pressed;  // path and position of the mouse down
    // The element that took the press in progress; it hears the moves and
    // the release until the button comes up.
    std::string active_path;
    // The keyboard modifiers held at the pointer's last event.
    Qt::KeyboardModifiers modifiers;

    struct Drag {
        std::any payload;
        TooltipBuilder preview;
        QPointF origin;
        bool started = false;
    };
    std::optional<Drag> drag;
    std::string drop_target;  // the path of the element under a drag that takes it
    Qt::CursorShape cursor = Qt::ArrowCursor;

    // The scroll bar whose thumb is dragged: its element's path, and where
    // the press was with the offset then.
    struct BarDrag {
        std::string path;
        double grab_y = 0;
        double grab_offset = 0;
    };
    std::optional<BarDrag> bar_drag;
    int bar_hovered = -1;

    // A press on selectable text sweeps the window-wide selection until the button comes up.
    bool selecting = false;
    // The list or scrolling element the sweep began in, by path, and the
    // frames that scroll it while the pointer is held past its edge.
    std::string sweep_scroller;
    runtime::Task<void> sweep;

    bool dragging() const { return drag && drag->started; }
};

}  // namespace gui
