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
        // or shrinks there.
        (void)keep_view_top(n, moved);
    }
    if (measured) request_frame();
}

bool Window::keep_view_top(const FrameNode& node, float moved) {
    if (moved == 0) return false;
    const auto self = &node - m_frame.nodes.data();
    if (self < 0 || std::size_t(self) >= m_frame.nodes.size()) return false;
    for (int at = node.parent, below = int(self); at >= 0; below = at, at = m_frame.nodes[std::size_t(at)].parent) {
        const FrameNode& up = m_frame.nodes[std::size_t(at)];
        if (up.element->kind != ElementKind::List) {
            if (up.style().overflow_y != Overflow::Scroll) continue;
            ScrollState& scroll = scroll_state_of(up);
            scroll.offset.setY(scroll.offset.y() + moved);
            return true;
        }
        const FrameNode& row = m_frame.nodes[std::size_t(below)];
        if (!up.element->list || !up.element->list->variable || !row.list_item) return false;
        ListState& state = *up.element->list->variable;
        const ListOffset anchor = state.scroll_anchor();
        if (state.is_following() || anchor.item != *row.list_item) return false;
        state.scroll_to({anchor.item, anchor.offset_in_item + moved});
        return true;
    }
    return false;
}

}  // namespace gui
