/*
 * Turns pointer events into hover, clicks, scrolling, drags, drops and text selection. The
 * dispatch methods bring `m_pointer` up to date, call `update_hover` to find the chain of elements
 * under the pointer, innermost first, and then work along that chain. A press records the paths it
 * landed on, a possible drag and the start of a selection; moves act on these, and the release
 * reads and clears them. Paths carry state from one frame to the next, while node indices hold
 * only for the current frame. Handlers are copied out before they run, since they may cause the
 * frame to be redrawn.
 */
#include "gui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <QDrag>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "base/assert.h"
#include "base/log.h"
#include "gui/accessibility.h"
#include "gui/appearance.h"
#include "gui/drawing.h"
#include "gui/host.h"
#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/scroll.h"
#include "gui/services.h"
#include "gui/text_input/text_client.h"
#include "gui/text_input/utf16.h"
#include "runtime/queue.h"

// The pointer: hover, presses, scroll bars, drags and drops, the wheel.

namespace gui {

namespace {

// The handlers of one pointer event along a chain of frame nodes given
// innermost first: the capture ones from the outermost in, then the bubble
// ones from the innermost out.
template <class H>
std::vector<H> pointer_handlers(const Frame& frame, const std::vector<int>& chain,
                                std::vector<H> Interactivity::*capture, std::vector<H> Interactivity::*bubble) {
    // For a chain of button, panel, root the result is the capture handlers of root, panel,
    // button, then the bubble handlers of button, panel, root. They are copies, so the caller can
    // run them after the frame's nodes have changed.
    std::vector<H> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (const Interactivity* in = frame.nodes[std::size_t(*it)].interactivity())
            out.insert(out.end(), (in->*capture).begin(), (in->*capture).end());
    for (int i : chain)
        if (const Interactivity* in = frame.nodes[std::size_t(i)].interactivity())
            out.insert(out.end(), (in->*bubble).begin(), (in->*bubble).end());
    return out;
}

}  // namespace

// ----- Pointer

Style Window::effective_style(const FrameNode& n) const {
    Style s = n.style();
    const Interactivity* in = n.interactivity();
    if (!in) return s;
    // The styles are laid over each other in a fixed order, and a later one wins where both set a
    // property: own style, hover, group hover, pressed, drag over.
    if (in->hover_style && is_hovered(n)) s.apply(*in->hover_style);
    for (const auto& [group, ps] : in->group_hover) {
        // One hovered member is enough to light the group, and the style is applied once however
        // many members are hovered.
        for (int i : m_pointer.hovered) {
            const Interactivity* h = m_frame.nodes[std::size_t(i)].interactivity();
            if (h && h->group == group) {
                s.apply(ps);
                break;
            }
        }
    }
    if (in->active_style && !m_pointer.active_path.empty() && m_pointer.active_path.starts_with(n.path))
        s.apply(*in->active_style);
    // Unlike hover, which also holds for the elements around the innermost one, this look belongs
    // to the one element that would take the drop.
    if (in->drag_over_style && !m_pointer.drop_target.empty() && m_pointer.drop_target == n.path)
        s.apply(*in->drag_over_style);
    return s;
}

bool Window::is_shown(const FrameNode& node) const {
    if (!node.visible) return false;
    // A node counts as hidden when it or an element around it is hidden or fully transparent. The
    // effective style is asked, not the plain one, so something revealed by a hover style is shown
    // only while that hover lasts. The walk ends at a node whose parent is negative.
    for (const FrameNode* p = &node; p; p = p->parent >= 0 ? &m_frame.nodes[std::size_t(p->parent)] : nullptr) {
        const Style s = effective_style(*p);
        if (s.visibility == Visibility::Hidden || s.opacity <= 0.001f) return false;
    }
    return true;
}

bool Window::is_hovered(const FrameNode& node) const {
    // Compared by path, not by index, so the answer stays right for a node of a newer frame than
    // the one the hover was found in.
    return std::find(m_pointer.hovered_paths.begin(), m_pointer.hovered_paths.end(), node.path) !=
           m_pointer.hovered_paths.end();
}

// `fire` decides only whether hover handlers run. The hovered chain, the cursor, the tooltip and
// the repaint are brought up to date either way.
void Window::update_hover(bool fire) {
    // With the pointer outside the window the chain is empty, so whatever was hovered counts as
    // left.
    std::vector<int> chain = m_pointer.inside ? m_frame.hit_chain(m_pointer.mouse) : std::vector<int>{};
    std::vector<std::string> paths;
    paths.reserve(chain.size());
    for (int i : chain) paths.push_back(m_frame.nodes[std::size_t(i)].path);
    // Must be compared before the old paths are moved out on the next line; `before` then serves
    // to tell which elements were left and which entered.
    const bool changed = paths != m_pointer.hovered_paths;
    auto before = std::move(m_pointer.hovered_paths);
    m_pointer.hovered_paths = paths;
    m_pointer.hovered = chain;

    Qt::CursorShape cursor = Qt::ArrowCursor;
    // The innermost element that names a cursor wins, and the arrow stands when none does. The
    // host is told only when the shape differs from the last one set.
    for (int i : chain) {
        if (auto c = m_frame.nodes[std::size_t(i)].style().cursor) {
            cursor = *c;
            break;
        }
    }
    if (cursor != m_pointer.cursor) {
        m_pointer.cursor = cursor;
        if (m_host) m_host->setCursor(cursor);
    }

    // Tooltips: the innermost element with one, unless the pointer rests on
    // a hoverable tooltip that is showing.
    const FrameNode* tip_owner = nullptr;
    bool over_tooltip = false;
    for (int i : chain) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        if (n.is_overlay && n.element->id == "tooltip") over_tooltip = true;
        // A disabled element offers no tooltip, and one marked `tooltip_when_cut` offers it only
        // while its content is cut off. The search goes on outwards past both, so an element
        // around them can still show its own.
        const Interactivity* in = n.interactivity();
        if (!tip_owner && in && (in->tooltip || in->tooltip_text) && !in->disabled &&
            (!in->tooltip_when_cut || m_frame.is_cut(n)))
            tip_owner = &n;
    }
    // Known by its own id where it has one: a press that changes what is
    // drawn (a rail button that gains a menu) may move it to a new place.
    const std::string* tip_name =
        tip_owner ? (tip_owner->element->id.empty() ? &tip_owner->path : &tip_owner->element->id) : nullptr;
    // Leaving the window is no leaving of the button: the system sends a
    // leave and an enter around a click at times.
    if (m_pointer.inside && (!tip_name || !m_tooltip.silenced(*tip_name))) m_tooltip.unsilence();
    if (tip_owner) {
        // A silenced owner gets no new tooltip while the pointer stays on it, or a press on a
        // button would bring the tooltip straight back.
        if (!m_tooltip.silenced(*tip_name)) schedule_tooltip(*tip_owner);
    } else if (!(over_tooltip && m_tooltip.current() && m_tooltip.current()->hoverable)) {
        hide_tooltip();
    }

    // Checked only here because a new frame can change the cursor or the tooltip under a pointer
    // whose chain of paths is the same. Handlers and the repaint, in contrast, need a real change.
    if (!changed) return;
    if (fire) {
        // Leaves come before enters. If the chain was icon, button and is now label, button, the
        // icon hears false, then the label hears true, and the button hears nothing.
        std::vector<std::pair<int, bool>> calls;
        for (const auto& p : before) {
            if (std::find(paths.begin(), paths.end(), p) != paths.end()) continue;
            // Old paths are looked up in the current frame, so an element that is no longer drawn
            // gets no leave call.
            for (std::size_t i = 0; i < m_frame.nodes.size(); ++i)
                if (m_frame.nodes[i].path == p) calls.emplace_back(int(i), false);
        }
        for (int i : chain) {
            if (std::find(before.begin(), before.end(), m_frame.nodes[std::size_t(i)].path) == before.end())
                calls.emplace_back(i, true);
        }
        // All handlers are collected before the first one runs, because the indices in `calls`
        // mean nothing once a handler has caused a new frame.
        std::vector<std::pair<HoverHandler, bool>> handlers;
        for (auto [i, on] : calls) {
            if (const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity())
                for (const auto& h : in->hover) handlers.emplace_back(h, on);
        }
        if (!handlers.empty()) {
            m_app.update([&](runtime::App& app) {
                for (auto& [h, on] : handlers) h(on, *this, app);
            });
        }
    }
    repaint();
}

// ----- Scroll bars

const FrameScrollBar* Window::scroll_bar_at(QPointF point) const {
    if (m_frame.scroll_bars.empty()) return nullptr;
    // Only bars of hovered nodes are considered, from the innermost outwards, so a bar covered by
    // something else is not found and the bar of a nested scroller comes before that of the one
    // around it. The clip test leaves out a bar's part that is scrolled out of view.
    for (int i : m_pointer.hovered) {
        for (const FrameScrollBar& bar : m_frame.scroll_bars)
            if (bar.node == i && bar.track.contains(point) && m_frame.nodes[std::size_t(i)].clip.contains(point))
                return &bar;
        // What lies beneath a popover's root is covered by it.
        const ElementNode& e = *m_frame.nodes[std::size_t(i)].element;
        if (e.deferred || e.anchored) break;
    }
    return nullptr;
}

ScrollBarPaint Window::scroll_bar_paint(const FrameScrollBar& bar) const {
    // The dragged bar is matched by path since a drag lasts over many frames, each with its own
    // node indices.
    const FrameNode& node = m_frame.nodes[std::size_t(bar.node)];
    return {bar.track, bar.thumb, is_hovered(node), m_pointer.bar_hovered == bar.node,
            m_pointer.bar_drag && m_pointer.bar_drag->path == node.path};
}

void Window::press_scroll_bar(const FrameScrollBar& bar, QPointF at) {
    const FrameNode& node = m_frame.nodes[std::size_t(bar.node)];
    ScrollState& state = scroll_state_of(node);
    if (!bar.thumb.contains(at)) {
        // A press on the track pages towards it.
        const double page = bar.track.height() * 0.9;
        // A page is nine tenths of the track. With a track of 400 a press below the thumb adds 360
        // to the offset; a press above it at offset 100 would give -260, which the clamp makes 0.
        const double to = state.offset.y() + (at.y() < bar.thumb.top() ? -page : page);
        state.offset.setY(std::clamp(to, 0.0, state.max_offset.y()));
        if (state.on_user_scroll) state.on_user_scroll();
        request_frame();
    }
    // Set after any paging, so that a press on the track can go on as a drag from the offset it
    // has just reached.
    m_pointer.bar_drag = PointerState::BarDrag{node.path, at.y(), state.offset.y()};
    // The press belongs to the bar: with no record of it, the release cannot become a click on the
    // element beneath.
    m_pointer.pressed.reset();
    repaint();
}

// Needs `bar_drag` to be set. The bar is found again by path in the current frame; if its element
// is gone, nothing moves.
void Window::drag_scroll_bar(QPointF at) {
    for (const FrameScrollBar& bar : m_frame.scroll_bars) {
        const FrameNode& node = m_frame.nodes[std::size_t(bar.node)];
        if (node.path != m_pointer.bar_drag->path) continue;
        ScrollState& state = scroll_state_of(node);
        const double room = bar.track.height() - bar.thumb.height();
        // The thumb fills its track, so there is nowhere to go, and the division below would be by
        // zero.
        if (room <= 0) return;
        // Pointer travel is scaled from the thumb's room to the content's. With a track of 400, a
        // thumb of 100 and a largest offset of 900, one pixel moves 3: a thumb grabbed at offset
        // 90 and pulled down 20 gives 150. Measuring from the grab, not from the last move, brings
        // the thumb back under the pointer after it went past an end.
        const double to =
            m_pointer.bar_drag->grab_offset + (at.y() - m_pointer.bar_drag->grab_y) * state.max_offset.y() / room;
        state.offset.setY(std::clamp(to, 0.0, state.max_offset.y()));
        if (state.on_user_scroll) state.on_user_scroll();
        request_frame();
        return;
    }
}

void Window::dispatch_mouse_move(const MouseMoveEvent& event) {
    const runtime::detail::UiDispatch answering;
    m_pointer.mouse = event.position;
    m_pointer.modifiers = event.modifiers;
    m_pointer.inside = true;
    update_hover(true);
    if (!m_frame.scroll_bars.empty()) {
        const FrameScrollBar* over = scroll_bar_at(event.position);
        // -1 stands for no bar, so moving off a bar is a change like any other and repaints it
        // once.
        if (const int now = over ? over->node : -1; now != m_pointer.bar_hovered) {
            m_pointer.bar_hovered = now;
            repaint();
        }
    }
    if (m_pointer.bar_drag) {
        // The thumb follows the pointer wherever it goes while the button is held.
        if (event.pressed == MouseButton::Left) {
            drag_scroll_bar(event.position);
        } else {
            // A move without the left button means the release never arrived here, so the drag
            // ends now.
            m_pointer.bar_drag.reset();
            repaint();
        }
        return;
    }
    if (m_pointer.drag && event.pressed == MouseButton::Left) {
        if (!m_pointer.drag->started) {
            const QPointF moved = event.position - m_pointer.drag->origin;
            // Straight-line distance from the press: 3 to the right and 4 down count as 5. Until
            // the threshold is reached the press can still become a click.
            if (std::hypot(moved.x(), moved.y()) >= drag_threshold) {
                // From here on the press is a drag: no text selection, no
                // pressed look, no tooltip.
                m_pointer.drag->started = true;
                m_pointer.selecting = false;
                m_text_input.selection.clear();
                m_pointer.active_path.clear();
                hide_tooltip();
            }
        }
        if (m_pointer.drag->started) {
            if (const auto* files = std::any_cast<OutgoingFiles>(&m_pointer.drag->payload)) {
                start_system_drag(*files);
                return;
            }
            update_drag_target();
            // The preview is an element laid out at the pointer's position, so it takes a new
            // frame to move it. Without one only the look of the drop target can change, and a
            // repaint does.
            if (m_pointer.drag->preview) {
                request_frame();
            } else {
                repaint();
            }
        }
    } else if (m_pointer.drag && !event.pressed) {
        // The button came up outside the window.
        cancel_drag();
    }
    if (m_pointer.selecting && event.pressed == MouseButton::Left) {
        // Where the pointer is over no selectable text, the selection keeps its last end.
        if (auto point = selection_point_at(event.position)) {
            m_text_input.selection.extend_to(*point);
            repaint();
        }
        sweep_past_edge();
    }
    std::vector<MouseMoveHandler> handlers =
        pointer_handlers(m_frame, m_pointer.hovered, &Interactivity::capture_mouse_move, &Interactivity::mouse_move);
    // While the button is held, the elements that took the press hear the
    // moves too, wherever the pointer went: a slider or a scroll bar's thumb
    // follows a drag that leaves it.
    if (event.pressed)
        for (int i : pressed_elements_left())
            for (const auto& h : m_frame.nodes[std::size_t(i)].interactivity()->mouse_move) handlers.push_back(h);
    if (handlers.empty()) return;
    // A handler ends the round by clearing this flag. The pressed elements that the pointer has
    // left come last in the list, so a handler under the pointer can keep the move from them.
    m_propagate = true;
    m_app.update([&](runtime::App& app) {
        for (auto& h : handlers) {
            h(event, *this, app);
            if (!m_propagate) break;
        }
    });
}

// Lists the elements that took the press and are no longer under the pointer, in the order of the
// frame's nodes. Each one returned has interactivity, which lets callers use it without a check.
// Disabled elements and those without a move or release handler are left out.
std::vector<int> Window::pressed_elements_left() const {
    std::vector<int> out;
    if (!m_pointer.pressed || m_pointer.pressed->first.empty()) return out;
    for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
        const FrameNode& n = m_frame.nodes[i];
        const Interactivity* in = n.interactivity();
        if (!in || in->disabled || (in->mouse_move.empty() && in->mouse_up.empty())) continue;
        const std::string& pressed = m_pointer.pressed->first;
        // The pressed paths are stored one after another, each followed by a line break. Matching
        // up to the breaks compares whole paths: `a/b` is found in `a/b/c`, `a/b`, `a`, but not
        // where only `a/bc` was pressed.
        const bool was_pressed =
            pressed.starts_with(n.path + '\n') || pressed.find('\n' + n.path + '\n') != std::string::npos;
        if (!was_pressed) continue;
        if (std::find(m_pointer.hovered_paths.begin(), m_pointer.hovered_paths.end(), n.path) !=
            m_pointer.hovered_paths.end())
            continue;
        out.push_back(int(i));
    }
    return out;
}

void Window::dispatch_mouse_leave() {
    const runtime::detail::UiDispatch answering;
    // The last position is kept, and a press or drag in progress is left alone: the button may
    // still be held and the pointer may come back.
    m_pointer.inside = false;
    update_hover(true);
}

void Window::dispatch_mouse_down(const MouseDownEvent& event) {
    const runtime::detail::UiDispatch answering;
    m_pointer.mouse = event.position;
    m_pointer.modifiers = event.modifiers;
    m_pointer.inside = true;
    update_hover(true);
    if (const TooltipSlot::Tooltip* tooltip = m_tooltip.current()) {
        // The tooltip knows its owner by path, while `update_hover` asks for a silenced one by id
        // where there is one. The name is translated here so that both speak of the same element.
        std::string name = tooltip->owner;
        for (const FrameNode& node : m_frame.nodes)
            if (node.path == tooltip->owner && !node.element->id.empty()) name = node.element->id;
        m_tooltip.silence(std::move(name));
    }
    hide_tooltip();
    // What closes on a press elsewhere: everything not under the pointer.
    auto outside_handlers = [this] {
        std::vector<MouseDownHandler> outside;
        for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
            const Interactivity* in = m_frame.nodes[i].interactivity();
            if (!in || in->mouse_down_out.empty()) continue;
            if (std::find(m_pointer.hovered.begin(), m_pointer.hovered.end(), int(i)) != m_pointer.hovered.end())
                continue;
            for (const auto& h : in->mouse_down_out) outside.push_back(h);
        }
        return outside;
    };
    if (event.button == MouseButton::Left) {
        // Comes before anything else is recorded, so a press on a bar moves no focus, starts no
        // selection or drag, and reaches none of the handlers under the pointer.
        if (const FrameScrollBar* bar = scroll_bar_at(event.position)) {
            // The press is the bar's alone, but it is still a press elsewhere.
            press_scroll_bar(*bar, event.position);
            if (std::vector<MouseDownHandler> outside = outside_handlers(); !outside.empty())
                m_app.update([&](runtime::App& app) {
                    for (auto& h : outside) h(event, *this, app);
                });
            return;
        }
    }
    m_pointer.pressed = std::make_pair(std::string(), event.position);
    std::string pressed_paths;
    bool blocked = false;
    for (int i : m_pointer.hovered) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        // The list ends with a disabled element if one is met. The elements around it are not
        // recorded as pressed, so they get no click from this press either. For an enabled button
        // in a panel the text holds the button's path, then the panel's, then those further out.
        pressed_paths += n.path;
        pressed_paths += '\n';
        if (const Interactivity* in = n.interactivity(); in && in->disabled) {
            // A disabled element takes the press from everything around it.
            blocked = true;
            break;
        }
    }
    std::vector<MouseDownHandler> handlers;
    // A blocked press skips the capture handlers too, although these belong to outer elements and
    // would otherwise run first.
    if (!blocked)
        handlers = pointer_handlers(m_frame, m_pointer.hovered, &Interactivity::capture_mouse_down,
                                    &Interactivity::mouse_down);
    m_pointer.pressed->first = pressed_paths;
    m_pointer.drag.reset();
    if (event.button == MouseButton::Left) {
        for (int i : m_pointer.hovered) {
            const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
            if (!in) continue;
            if (in->disabled) break;
            if (in->drag_payload) {
                // This only arms the drag: `started` stays false until the pointer has moved far
                // enough. The innermost element with a payload is chosen, and a disabled one on
                // the way ends the search.
                m_pointer.drag = PointerState::Drag{*in->drag_payload, in->drag_preview, event.position, false};
                break;
            }
        }
    }
    if (event.button == MouseButton::Left) {
        if (auto point = selection_point_at(event.position)) {
            // With Shift held the press moves the end of the existing selection instead of
            // starting a new one.
            if (event.modifiers & Qt::ShiftModifier) {
                m_text_input.selection.extend_to(*point);
            } else {
                m_text_input.selection.start(*point);
            }
            m_pointer.selecting = true;
            m_pointer.sweep_scroller.clear();
            for (int i : m_pointer.hovered) {
                const FrameNode& n = m_frame.nodes[std::size_t(i)];
                if (n.element->list || n.style().overflow_y == Overflow::Scroll) {
                    // Kept as a path, since the sweep that uses it scrolls and so goes through
                    // many frames.
                    m_pointer.sweep_scroller = n.path;
                    break;
                }
            }
        } else if (!m_text_input.selection.empty()) {
            // A left press away from selectable text drops the old selection.
            m_text_input.selection.clear();
        }
    }
    if (!m_pointer.hovered.empty()) m_pointer.active_path = m_frame.nodes[std::size_t(m_pointer.hovered.front())].path;
    // The innermost enabled element that can take the focus gets it. A disabled one is passed over
    // here and does not end the search, unlike in the search for a drag payload.
    for (int i : m_pointer.hovered) {
        const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
        if (in && in->focus && !in->disabled) {
            focus(*in->focus);
            break;
        }
    }
    repaint();
    std::vector<MouseDownHandler> outside = outside_handlers();
    if (handlers.empty() && outside.empty()) return;
    m_propagate = true;
    m_app.update([&](runtime::App& app) {
        // Stopping the round ends only this loop; the handlers for a press elsewhere run in any
        // case, so a popover still hears of a press that some element kept to itself.
        for (auto& h : handlers) {
            h(event, *this, app);
            if (!m_propagate) break;
        }
        for (auto& h : outside) h(event, *this, app);
    });
}

void Window::dispatch_mouse_up(const MouseUpEvent& event) {
    const runtime::detail::UiDispatch answering;
    m_pointer.mouse = event.position;
    m_pointer.modifiers = event.modifiers;
    update_hover(true);
    // The release ends the bar's drag and goes no further: no release or click handler hears of
    // it.
    if (m_pointer.bar_drag) {
        m_pointer.bar_drag.reset();
        m_pointer.pressed.reset();
        repaint();
        return;
    }
    std::vector<MouseUpHandler> ups;
    std::vector<ClickHandler> clicks;
    // The release reaches the pressed elements that the pointer left, after
    // those under it.
    std::vector<MouseUpHandler> left_ups;
    // Has to run before `pressed` is reset below, because `pressed_elements_left` reads it.
    for (int i : pressed_elements_left())
        for (const auto& h : m_frame.nodes[std::size_t(i)].interactivity()->mouse_up) left_ups.push_back(h);
    // What the rest of the method needs of the press is copied first and the stored state cleared,
    // so that handlers find a window with no button held.
    const std::string pressed = m_pointer.pressed ? m_pointer.pressed->first : std::string();
    const QPointF down = m_pointer.pressed ? m_pointer.pressed->second : event.position;
    m_pointer.pressed.reset();
    m_pointer.active_path.clear();
    m_pointer.selecting = false;
    m_pointer.sweep = {};
    std::optional<PointerState::Drag> drag = std::move(m_pointer.drag);
    // Moving from an optional leaves it engaged, so it must be emptied for the window to stop
    // being in a drag.
    m_pointer.drag.reset();
    const DropTarget* drop = nullptr;
    const bool dragged = drag && drag->started;
    if (dragged) {
        for (int i : m_pointer.hovered) {
            const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
            if (!in) continue;
            if (in->disabled) break;
            for (const DropTarget& d : in->drops) {
                // The payload's exact type has to match; a base class or a convertible type does
                // not count. The innermost match takes the drop, and a disabled element ends the
                // search.
                if (d.type == std::type_index(drag->payload.type())) {
                    drop = &d;
                    break;
                }
            }
            if (drop) break;
        }
        // The element last marked as target hears that the drag has left it before any drop
        // handler runs.
        set_drag_target({});
        // The preview is part of the frame's overlays, so a new frame is needed to take it away.
        if (drag->preview) request_frame();
    }
    // The release reaches what is under the pointer up to a disabled element;
    // a click needs the press and the release on the same element.
    std::vector<int> released;
    std::vector<int> clicked;
    for (int i : m_pointer.hovered) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        const Interactivity* in = n.interactivity();
        if (in && in->disabled) break;
        released.push_back(i);
        // An element is clicked when it was under both the press and the release, not only the
        // innermost one. Pressing a button's icon and releasing on its label clicks the button and
        // neither of the two. A drag that started gives no click at all.
        if (!dragged && in &&
            (pressed.starts_with(n.path + '\n') || pressed.find('\n' + n.path + '\n') != std::string::npos))
            clicked.push_back(i);
    }
    ups = pointer_handlers(m_frame, released, &Interactivity::capture_mouse_up, &Interactivity::mouse_up);
    clicks = pointer_handlers(m_frame, clicked, &Interactivity::capture_click, &Interactivity::click);
    ups.insert(ups.end(), left_ups.begin(), left_ups.end());
    // Elements that asked to hear a release outside themselves.
    std::vector<MouseUpHandler> outside;
    for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
        const Interactivity* in = m_frame.nodes[i].interactivity();
        if (!in || in->mouse_up_out.empty()) continue;
        if (std::find(m_pointer.hovered.begin(), m_pointer.hovered.end(), int(i)) != m_pointer.hovered.end()) continue;
        for (const auto& h : in->mouse_up_out) outside.push_back(h);
    }
    repaint();
    ClickEvent click{down, event.position, event.button, event.modifiers, event.click_count};
    // The frame may be redrawn by a handler; the drop keeps its own copy.
    std::function<void(const std::any&, Window&, runtime::App&)> drop_handler;
    if (drop) drop_handler = drop->handler;
    m_app.update([&](runtime::App& app) {
        if (drop_handler) drop_handler(drag->payload, *this, app);
        // Set again before each round, so that a handler stopping the release does not stop the
        // click that follows. The order is drop, release, release elsewhere, click.
        m_propagate = true;
        for (auto& h : ups) {
            h(event, *this, app);
            if (!m_propagate) break;
        }
        for (auto& h : outside) h(event, *this, app);
        // Other buttons get their release handlers but never a click.
        if (event.button != MouseButton::Left) return;
        m_propagate = true;
        for (auto& h : clicks) {
            h(click, *this, app);
            if (!m_propagate) break;
        }
    });
}

// ----- Drag and drop

std::vector<QString> dropped_paths(const QMimeData& data) {
    std::vector<QString> out;
    if (!data.hasUrls()) return out;
    for (const QUrl& url : data.urls()) {
        if (!url.isValid() || url.isEmpty()) continue;
        // Local files come out as plain paths and other addresses as their full text, so a
        // receiver has to expect both.
        if (url.isLocalFile()) {
            QString path = url.toLocalFile();
            if (!path.isEmpty()) out.push_back(std::move(path));
        } else {
            out.push_back(url.toString());
        }
    }
    return out;
}

std::unique_ptr<QMimeData> outgoing_mime(const OutgoingFiles& files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : files.paths) urls.push_back(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

void Window::start_system_drag(const OutgoingFiles& files) {
    // The system's drag takes the pointer from here on: the window forgets
    // the press, as it never sees the release.
    m_pointer.drag.reset();
    m_pointer.pressed.reset();
    m_pointer.active_path.clear();
    repaint();
    QWidget* host = widget();
    if (!host) return;
    // Its loop runs outside this event's handling, so nothing of the window
    // is half way through a dispatch while it runs.
    QTimer::singleShot(0, host, [host = QPointer<QWidget>(host), files] {
        // The window's widget may have been destroyed before the timer fires, which the guarded
        // pointer shows by being null.
        if (!host) return;
        auto* drag = new QDrag(host);
        // `setMimeData` takes ownership of the data, hence the release. `exec` returns only when
        // the system's drag is over.
        drag->setMimeData(outgoing_mime(files).release());
        drag->exec(Qt::CopyAction);
    });
}

std::optional<std::string> Window::drop_target() const {
    if (m_pointer.drop_target.empty()) return std::nullopt;
    return m_pointer.drop_target;
}

void Window::cancel_drag() {
    // Both answers are taken first, because the next two steps erase what they are read from.
    const bool had_preview = is_dragging() && m_pointer.drag->preview;
    const bool had_target = !m_pointer.drop_target.empty();
    m_pointer.drag.reset();
    set_drag_target({});
    if (had_preview) request_frame();
    if (had_target) repaint();
}

// Needs a drag in progress. The payload's type is matched against the drops of the hovered
// elements, innermost first; with no match the target becomes empty.
void Window::update_drag_target() {
    std::string target;
    const std::type_index type(m_pointer.drag->payload.type());
    for (int i : m_pointer.hovered) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        const Interactivity* in = n.interactivity();
        if (!in) continue;
        if (in->disabled) break;
        if (std::any_of(in->drops.begin(), in->drops.end(), [&](const DropTarget& d) { return d.type == type; })) {
            target = n.path;
            break;
        }
    }
    set_drag_target(std::move(target));
}

void Window::set_drag_target(std::string target) {
    if (target == m_pointer.drop_target) return;
    auto handler_of = [this](const std::string& path) -> HoverHandler {
        if (path.empty()) return {};
        for (const FrameNode& n : m_frame.nodes)
            if (n.path == path)
                if (const Interactivity* in = n.interactivity()) return in->drag_hover;
        return {};
    };
    // Both handlers are copied before either runs, as the first may cause a new frame. An empty
    // path, or one the frame no longer holds, gives an empty handler.
    HoverHandler left = handler_of(m_pointer.drop_target);
    HoverHandler entered = handler_of(target);
    // Stored before the calls, so that a handler asking for `drop_target` gets the new one. The
    // old target hears its leave before the new one hears its enter.
    m_pointer.drop_target = std::move(target);
    if (!left && !entered) return;
    m_app.update([&](runtime::App& app) {
        if (left) left(false, *this, app);
        if (entered) entered(true, *this, app);
    });
}

// Gives a node index that is good only for the current frame, or -1. A disabled element hides the
// drop targets around it.
int Window::external_drop_target() const {
    for (int i : m_pointer.hovered) {
        const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
        if (!in) continue;
        if (in->disabled) break;
        if (in->drop_paths) return i;
    }
    return -1;
}

bool Window::dispatch_external_drag_move(QPointF position) {
    const runtime::detail::UiDispatch answering;
    m_pointer.mouse = position;
    m_pointer.inside = true;
    update_hover(true);
    const int target = external_drop_target();
    std::string path = target >= 0 ? m_frame.nodes[std::size_t(target)].path : std::string();
    if (path != m_pointer.drop_target) {
        // The path is set directly, not through `set_drag_target`, so a drag from outside changes
        // the target's look without calling its `drag_hover`.
        m_pointer.drop_target = std::move(path);
        repaint();
    }
    return target >= 0;
}

void Window::dispatch_external_drag_leave() {
    const runtime::detail::UiDispatch answering;
    m_pointer.drop_target.clear();
    dispatch_mouse_leave();
    repaint();
}

bool Window::dispatch_external_drop(QPointF position, const std::vector<QString>& paths) {
    const runtime::detail::UiDispatch answering;
    m_pointer.mouse = position;
    m_pointer.inside = true;
    update_hover(true);
    const int target = external_drop_target();
    // Cleared whether or not the drop is taken, so that no element keeps the look of a target.
    m_pointer.drop_target.clear();
    repaint();
    if (target < 0 || paths.empty()) return false;
    // Copied because running it may cause a new frame, and with it the node it came from would go.
    auto handler = m_frame.nodes[std::size_t(target)].interactivity()->drop_paths;
    m_app.update([&](runtime::App& app) { handler(paths, *this, app); });
    return true;
}

void Window::dispatch_scroll_wheel(const ScrollWheelEvent& event) {
    const runtime::detail::UiDispatch answering;
    m_pointer.mouse = event.position;
    m_pointer.inside = true;
    update_hover(true);
    hide_tooltip();
    std::vector<ScrollWheelHandler> handlers = pointer_handlers(
        m_frame, m_pointer.hovered, &Interactivity::capture_scroll_wheel, &Interactivity::scroll_wheel);
    // Set even when there are no handlers, because it is read again below: a handler that stops
    // the wheel also keeps it from scrolling anything.
    m_propagate = true;
    if (!handlers.empty()) {
        m_app.update([&](runtime::App& app) {
            for (auto& h : handlers) {
                h(event, *this, app);
                if (!m_propagate) break;
            }
        });
    }
    // A pinch no element took scrolls nothing.
    if (!m_propagate || event.pinch) return;
    // The innermost scrolling element that can still move takes the wheel.
    for (int i : m_pointer.hovered) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        // A list moves up and down only.
        if (n.element->list && event.delta.y() == 0) continue;
        // The wheel's delta and the scroll offset run opposite ways: a delta of -30 raises the
        // offset by 30. A scroller already at its end reports no movement, and the wheel passes to
        // the one around it.
        if (scroll_node_by(n, -event.delta) != QPointF()) {
            request_frame();
            return;
        }
    }
}

// Returns how far the content really moved, which tells callers whether to try an outer scroller.
// At offset 90 of at most 100, a delta of 30 moves and returns 10; at 100 it returns zero.
QPointF Window::scroll_node_by(const FrameNode& n, QPointF delta) {
    if (n.element->list) {
        const auto& render = n.element->list;
        const float moved = render->variable  ? render->variable->scroll_by(float(delta.y()))
                            : render->uniform ? render->uniform->scroll_by(float(delta.y()))
                                              : 0.0f;
        return {0.0, double(moved)};
    }
    const Style& s = n.style();
    if (s.overflow_x != Overflow::Scroll && s.overflow_y != Overflow::Scroll) return {};
    ScrollState& state = scroll_state_of(n);
    const QPointF before = state.offset;
    // An axis that does not scroll drops its share of the delta, so a sideways wheel over a
    // vertical scroller counts as no movement.
    QPointF next = before + QPointF(s.overflow_x == Overflow::Scroll ? delta.x() : 0.0,
                                    s.overflow_y == Overflow::Scroll ? delta.y() : 0.0);
    next.setX(std::clamp(next.x(), 0.0, state.max_offset.x()));
    next.setY(std::clamp(next.y(), 0.0, state.max_offset.y()));
    if (next == before) return {};
    state.offset = next;
    // Called only after a real change, so pushing against an end does not count as scrolling by
    // the user.
    if (state.on_user_scroll) state.on_user_scroll();
    return next - before;
}

// ----- A selection swept past the edge of what it scrolls in

namespace {

// What shows of a scrolling element: its box, as far as its own clip lets it show.
QRectF shown_of(const FrameNode& node) { return node.bounds.intersected(node.clip); }

// How far the pointer is above (less than 0) or below what shows of `node`.
double past_edge(const FrameNode& node, QPointF pointer) {
    const QRectF shown = shown_of(node);
    if (pointer.y() < shown.top()) return pointer.y() - shown.top();
    // The bottom edge itself is already outside, and zero is kept for inside, hence the added 1.
    // If 100 to 300 shows, a pointer at 90 gives -10, at 299 gives 0 and at 300 gives 1.
    if (pointer.y() >= shown.bottom()) return pointer.y() - shown.bottom() + 1;
    return 0;
}

}  // namespace

const FrameNode* Window::sweep_scroller() const {
    if (m_pointer.sweep_scroller.empty()) return nullptr;
    // Found anew by path at each step, since scrolling brings new frames; null once the element is
    // no longer drawn.
    for (const FrameNode& n : m_frame.nodes)
        if (n.path == m_pointer.sweep_scroller) return &n;
    return nullptr;
}

void Window::sweep_past_edge() {
    // One sweep runs at a time. Moves past the edge come often, and each would otherwise add a
    // loop and speed up the scrolling.
    if (m_pointer.sweep.is_pending()) return;
    const FrameNode* scroller = sweep_scroller();
    if (!scroller || past_edge(*scroller, m_pointer.mouse) == 0) return;
    // Frames go on while the pointer is held still past the edge: a sweep
    // to the end of a long text needs no shaking of the mouse.
    m_pointer.sweep = m_app.spawn([alive = std::weak_ptr<Window*>(m_alive)](runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            auto tick = app.timer(frame_interval);
            co_await std::move(tick);
            // The window may close between two ticks, so it is locked anew after each wait and the
            // loop ends when it is gone.
            const auto w = alive.lock();
            if (!w || !(*w)->sweep_step()) co_return;
        }
    });
}

// Does one tick of the sweep and tells whether another should follow. It ends when the selection
// does, when the scroller is gone, when the pointer is back inside, or when nothing can scroll any
// further.
bool Window::sweep_step() {
    const FrameNode* scroller = m_pointer.selecting ? sweep_scroller() : nullptr;
    if (!scroller) return false;
    const double past = past_edge(*scroller, m_pointer.mouse);
    if (past == 0) return false;
    // What scrolled in at the edge since the last step joins the selection.
    const QRectF shown = shown_of(*scroller);
    // The pointer is brought one pixel inside the edge it passed, with its x kept: with the top at
    // 100 and the pointer at 60, the text at 101 is selected.
    const QPointF inside(m_pointer.mouse.x(), std::clamp(m_pointer.mouse.y(), shown.top() + 1, shown.bottom() - 1));
    if (auto point = selection_point_at(inside)) m_text_input.selection.extend_to(*point);
    // The farther past the edge, the faster: a few pixels a frame just past
    // it, a screenful a second or more well beyond.
    constexpr double slowest = 2;
    constexpr double fastest = 120;
    // At 30 past the edge a step is 2 + 10 = 12, and from 354 on it stays at 120. The sign is left
    // out here and put back when scrolling.
    const double step = std::min(fastest, slowest + std::abs(past) / 3);
    // A list as tall as its rows (inside a reply) leaves the scrolling to
    // what holds it.
    QPointF moved;
    // Starts at the scroller and goes outwards through the parents until one of them moves.
    for (const FrameNode* n = scroller; n && moved == QPointF();
         n = n->parent >= 0 ? &m_frame.nodes[std::size_t(n->parent)] : nullptr)
        moved = scroll_node_by(*n, QPointF(0, past < 0 ? -step : step));
    repaint();
    // The end is reached, and the selection was extended above before this check. A later move
    // past the edge can start a new sweep.
    if (moved == QPointF()) return false;
    request_frame();
    return true;
}

}  // namespace gui
