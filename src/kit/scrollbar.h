#pragma once

// A scroll area: a scrolling column with the kit's scroll bar over its
// right edge. The bar is drawn from the scroll handle when the window
// paints, so it follows the wheel without a new render; dragging its thumb
// or pressing its track scrolls. Under the scrollbar display "hover" it
// shows only while the pointer is over the area.
//
//   kit::scroll_area(window, "file-list", m_scroll, gui::div().flex_col().children(rows))

#include <functional>
#include <string>

#include "gui/framework_look.h"
#include "gui/list/list_state.h"
#include "gui/list/uniform_list.h"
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

// Bars laid over an edge of their parent, which is to be `relative`, for
// elements that draw no bar of their own: one down the right edge for a
// uniform list, one along the bottom for an element scrolled sideways
// through `handle`. Each follows its scroll as the window paints; a press
// on the track moves the thumb's middle there, and dragging the thumb
// scrolls. Under the scrollbar display "hover" they show while the pointer
// is over `area`; `group` is the hover group of the element that holds
// `area`, so that they are drawn again as the pointer enters and leaves it.
// `moved` runs after each change of the sideways scroll, for a view that
// draws only what is in view.
gui::Element list_scroll_bar(gui::Window& window, std::string id, gui::UniformListState list, gui::ScrollHandle area,
                             const std::string& group);
gui::Element horizontal_scroll_bar(gui::Window& window, std::string id, gui::ScrollHandle handle,
                                   const std::string& group,
                                   std::function<void(gui::Window&, runtime::App&)> moved = {});
// A list of items of different heights, `content` drawn over `list`, with
// a bar "<id>-scrollbar" down the area's whole right edge.
gui::Element list_scroll_area(gui::Window& window, std::string id, gui::ListState list, gui::Element content);

// The thumb of a bar `track` long over a viewport and its content, as
// {start, length} along the track; the length is never below `min_thumb`.
std::pair<float, float> scrollbar_thumb(float track, float viewport, float max_offset, float offset,
                                        float min_thumb = 20);

}  // namespace kit
