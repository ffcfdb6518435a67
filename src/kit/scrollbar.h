#pragma once

// A scroll area: a scrolling column with the kit's scroll bar over its
// right edge. The bar is drawn from the scroll handle when the window
// paints, so it follows the wheel without a new render; dragging its thumb
// or pressing its track scrolls. Under the scrollbar display "hover" it
// shows only while the pointer is over the area.
//
//   kit::scroll_area(window, "file-list", m_scroll, gui::div().flex_col().children(rows))

#include <string>

#include "gui/framework_look.h"
#include "gui/window.h"

class QPainter;

namespace kit {

// Paints a scroll bar in the kit's look: the theme's track and thumb
// colours, shown only while the pointer is over its area under the
// scrollbar display "hover". Every scrolling element's bar is drawn so.
void paint_scroll_bar(QPainter& painter, const gui::ScrollBarPaint& bar, const runtime::App& app);
// How wide the kit's bars are.
float scroll_bar_width();

// The scrolling element is "<id>-content", the bar "<id>-scrollbar".
gui::Element scroll_area(gui::Window& window, std::string id, gui::ScrollHandle handle, gui::Element content);

// The thumb of a bar `track` long over a viewport and its content, as
// {start, length} along the track; the length is never below `min_thumb`.
std::pair<float, float> scrollbar_thumb(float track, float viewport, float max_offset, float offset,
                                        float min_thumb = 20);

}  // namespace kit
