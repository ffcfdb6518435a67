#pragma once

// How the framework draws what it draws on its own: the box of a plain text
// tooltip, the card of a notification that brings none, the scroll bars of
// scrolling elements, and whether box shadows show. The framework sits below
// any component library, so the library installs its look as a global of the
// application; without one the framework keeps a plain look of its own and
// draws no scroll bars.
//
//   app.set_global(gui::FrameworkLook{.tooltip = ..., .notification = ..., .scroll_bar = ...});

#include <functional>
#include <string>

#include <QRectF>

#include "gui/element.h"
#include "gui/overlay.h"
#include "runtime/app.h"

class QPainter;

namespace gui {

// A scroll bar as the framework lays it out over the right edge of a
// scrolling element, in window coordinates.
struct ScrollBarPaint {
    QRectF track;
    QRectF thumb;
    // The pointer is over the scrolling element, over the bar itself, or
    // drags the thumb.
    bool area_hovered = false;
    bool bar_hovered = false;
    bool dragging = false;
};

struct FrameworkLook {
    // The box around the text of `Element::tooltip(text)`.
    std::function<Element(const std::string& text, Window&, runtime::App&)> tooltip;
    // The whole card of a notification that draws none of its own; its
    // `content`, when given, is the card's body.
    std::function<Element(const Notification&, Window&, runtime::App&)> notification;
    // Paints the bar of every scrolling element whose content overflows,
    // unless the element draws its own (`Element::own_scroll_bar`).
    std::function<void(QPainter&, const ScrollBarPaint&, const runtime::App&)> scroll_bar;
    float scroll_bar_width = 10;
    // Whether box shadows are painted; they all are when unset.
    std::function<bool(const runtime::App&)> shadows;
};

// The thumb of a bar `track` long over a viewport and its content, as
// {start, length} along the track; the length is never below `min_thumb`.
std::pair<float, float> scroll_thumb(float track, float viewport, float max_offset, float offset, float min_thumb = 20);

}  // namespace gui
