#include <cmath>

#include "gui/list_element.h"
#include "gui/scroll.h"
#include "gui/window.h"

// Long texts off view count with estimates of their lines; those in view
// and next to it are measured once the frame is placed, and laid out with
// their measures in the next frame.

namespace gui {

void Window::measure_texts_in_view() {
    bool measured = false;
    for (const FrameNode& n : m_frame.nodes) {
        if (n.element->kind != ElementKind::Text || !n.shaped || n.shaped->pieces_estimated() == 0 || !n.visible)
            continue;
        const QRectF clip = n.clip.intersected(n.content);
        if (clip.isEmpty()) continue;
        const float line_height = n.shaped->line_height();
        if (line_height <= 0) continue;
        const double top = n.content.top();
        const int first = int(std::floor((clip.top() - top) / line_height));
        const int last = int(std::floor((clip.bottom() - top) / line_height));
        // The text about to scroll into view: a clip's height each way.
        const int near = last - first + 1;
        float moved = 0;
        if (!n.shaped->measure_rows(first, last, first - near, last + near, first, &moved)) continue;
        measured = true;
        if (moved == 0) continue;
        // A text whose top is above the view moves what shows when it grows
        // or shrinks there: the list or scrolling element it is in keeps the
        // view's top on the same line of text. A list following its end
        // keeps its end.
        for (int at = n.parent, below = int(&n - m_frame.nodes.data()); at >= 0;
             below = at, at = m_frame.nodes[std::size_t(at)].parent) {
            const FrameNode& up = m_frame.nodes[std::size_t(at)];
            if (up.element->kind != ElementKind::List) {
                if (up.style().overflow_y != Overflow::Scroll) continue;
                ScrollState& scroll = scroll_state_of(up);
                scroll.offset.setY(scroll.offset.y() + moved);
                break;
            }
            const FrameNode& row = m_frame.nodes[std::size_t(below)];
            if (!up.element->list || !up.element->list->variable || !row.list_item) break;
            ListState& state = *up.element->list->variable;
            const ListOffset anchor = state.scroll_anchor();
            if (!state.is_following() && anchor.item == *row.list_item)
                state.scroll_to({anchor.item, anchor.offset_in_item + moved});
            break;
        }
    }
    if (measured) request_frame();
}

}  // namespace gui
