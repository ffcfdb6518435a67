/*
 * Routes focus, typed text, input method events and text selection to nodes of the window's
 * current frame. Most methods start from focused_node(), an index into m_frame.nodes that is
 * negative when there is no such node, and then look for an `input` or a `text_client` on the
 * element there. Edits run inside m_app.update, while queries read the model and the shaped text
 * directly. The blink state, its timer and the selection sit in m_text_input, which the caret
 * checks, the timer and the selection lookups share.
 */
#include "gui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QInputMethodEvent>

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

// Text inputs: the caret, moving the focus, typed text and the input method.

namespace gui {

// Matches by address, so the result points into m_frame.nodes and holds only until that vector
// changes.
const FrameNode* Window::node_of_input(const TextInputRender& input) const {
    for (const auto& n : m_frame.nodes)
        if (n.element->input.get() == &input) return &n;
    return nullptr;
}

bool Window::caret_shown(const TextInputRender& input) const {
    if (!m_active || !is_focused(*input.focus.state())) return false;
    // The blink phase is worked out from the clock at each call, so the timer has no flag to flip
    // and only needs to ask for a repaint.
    return m_text_input.caret_on(m_app.now());
}

bool Window::caret_shown(const FocusHandle& focus) const {
    if (!m_active || !is_focused(*focus.state())) return false;
    return m_text_input.caret_on(m_app.now());
}

void Window::restart_caret_blink() {
    // The blink restarts before the timer is replaced, so the new task measures its first wait
    // from the new phase.
    m_text_input.restart_blink(m_app.now());
    update_caret_timer();
    repaint();
}

void Window::update_caret_timer() {
    // A timer runs only while a focused input's cursor blinks in an active
    // window; it repaints at each turn, which renders nothing again.
    if (!caret_wanted()) {
        // The loop below ends by itself only once the window is gone, so a lost focus or an
        // inactive window has to be handled here, by replacing the stored task.
        m_text_input.caret_timer = {};
        return;
    }
    m_text_input.caret_timer =
        m_app.spawn([alive = std::weak_ptr<Window*>(m_alive)](runtime::App& app) -> runtime::Task<void> {
            for (;;) {
                runtime::Duration wait = caret_blink_interval;
                if (auto w = alive.lock()) {
                    // Asked for again on every round, so each wait runs to the next turn of the
                    // blink as it stands now.
                    wait = (*w)->m_text_input.until_turn(app.now());
                } else {
                    co_return;
                }
                // The lock above has gone out of scope by now. Held across the wait, it would keep
                // the shared Window pointer alive and the check after the wait could no longer
                // tell that the window is gone.
                auto tick = app.timer(wait);
                co_await std::move(tick);
                auto w = alive.lock();
                if (!w) co_return;
                (*w)->repaint();
            }
        });
}

bool Window::caret_wanted() const {
    // A focus may be set while no node of the current frame carries it, so the node index is
    // checked as well.
    if (!m_active || !m_focus.focused()) return false;
    const int focused = focused_node();
    return focused >= 0 && (m_frame.nodes[std::size_t(focused)].element->input ||
                            m_frame.nodes[std::size_t(focused)].element->text_client);
}

void Window::focus_next() { move_focus(true); }
void Window::focus_previous() { move_focus(false); }

// Collects the focusable nodes depth first, in child order, and steps from the current one,
// wrapping at both ends. An open dialog in front limits the walk to its own subtree.
void Window::move_focus(bool forward) {
    int scope = -1;
    if (const OpenDialog* top = m_overlays.dialog_in_front()) {
        const auto& state = top->focus.state();
        for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
            const Interactivity* in = m_frame.nodes[i].interactivity();
            // If the dialog's focus is not found in the frame, scope stays -1 and the walk covers
            // all the roots.
            if (in && in->focus && in->focus->state() == state) scope = int(i);
        }
    }
    std::vector<int> order;
    std::vector<int> stack;
    if (scope >= 0) {
        stack.push_back(scope);
    } else {
        // Pushed last to first because the stack pops from its end: with roots 0 and 5, 5 goes in
        // first and 0 is visited first. The children below are reversed for the same reason.
        for (std::size_t i = m_frame.nodes.size(); i-- > 0;)
            if (m_frame.nodes[i].parent < 0) stack.push_back(int(i));
    }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        // Leaving here, or at the disabled check, also skips the whole subtree, since children are
        // pushed only further down.
        if (!n.visible) continue;
        const Interactivity* in = n.interactivity();
        if (in && in->disabled) continue;
        // The dialog's own box takes the focus only when nothing in it can.
        if (in && in->focus && i != scope) order.push_back(i);
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    }
    if (order.empty()) return;
    const int current = focused_node();
    auto at = std::find(order.begin(), order.end(), current);
    int next;
    // Reached when nothing is focused or when the focus lies outside the walked scope; moving then
    // enters at the first or last candidate.
    if (at == order.end()) {
        next = forward ? order.front() : order.back();
    } else {
        const std::size_t pos = std::size_t(at - order.begin());
        // Adding the size before subtracting keeps the unsigned value from wrapping below zero.
        // With three candidates, going back from 0 gives (0 + 3 - 1) % 3 = 2, and going forward
        // from 2 gives 0.
        next = order[forward ? (pos + 1) % order.size() : (pos + order.size() - 1) % order.size()];
    }
    focus(*m_frame.nodes[std::size_t(next)].interactivity()->focus);
}

void Window::type_text(const QString& text) {
    const int index = focused_node();
    if (index < 0) return;
    // A text_client takes precedence over an input on the same element, as it does for input
    // method events and queries.
    if (const auto client = m_frame.nodes[std::size_t(index)].element->text_client) {
        m_app.update([&](runtime::App& app) { client->type_text(text.toStdString(), *this, app); });
        return;
    }
    const auto input = m_frame.nodes[std::size_t(index)].element->input;
    if (!input) return;
    m_app.update([&](runtime::App& app) {
        // The model receives UTF-8, and its change goes through edit() with the window and app at
        // hand instead of being made on the model directly.
        input->edit(*this, app, [&](TextInputModel& m) { (void)m.insert_text(text.toStdString()); });
    });
}

void Window::dispatch_input_method(QInputMethodEvent& event) {
    const runtime::detail::UiDispatch answering;
    const int index = focused_node();
    const auto input = index >= 0 ? m_frame.nodes[std::size_t(index)].element->input : nullptr;
    const auto client = index >= 0 ? m_frame.nodes[std::size_t(index)].element->text_client : nullptr;
    if (!input && !client) {
        // With no text target the event is left unaccepted, and nothing is read from it.
        event.ignore();
        return;
    }
    InputMethodInput in;
    in.commit = event.commitString();
    in.replacement_start = event.replacementStart();
    in.replacement_length = event.replacementLength();
    in.preedit = event.preeditString();
    for (const auto& a : event.attributes()) {
        // A Cursor attribute of length 0 means a hidden cursor, which is passed on as nullopt;
        // otherwise its start is the place within the preedit text.
        if (a.type == QInputMethodEvent::Cursor)
            in.preedit_cursor = a.length > 0 ? std::optional(a.start) : std::nullopt;
    }
    m_app.update([&](runtime::App& app) {
        if (client) {
            client->input_method_event(in, *this, app);
        } else {
            input->edit(*this, app, [&](TextInputModel& m) { m.input_method_event(in); });
        }
    });
    event.accept();
}

void Window::report_input_method_cursor() {
    const QVariant query = input_method_query(Qt::ImCursorRectangle);
    // A query without an answer, as when no text target has the focus, is recorded as an empty
    // rectangle.
    const QRectF cursor = query.isValid() ? query.toRectF() : QRectF();
    if (!m_text_input.move_input_method_cursor(cursor)) return;
    // Every edit, move and scroll of the input comes through a frame; the
    // input method reads the caret and the text around it again.
    if (m_host && m_host->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

QVariant Window::input_method_query(Qt::InputMethodQuery query) const {
    const int index = focused_node();
    const auto input = index >= 0 ? m_frame.nodes[std::size_t(index)].element->input : nullptr;
    if (const auto client = index >= 0 ? m_frame.nodes[std::size_t(index)].element->text_client : nullptr) {
        switch (query) {
            case Qt::ImEnabled:
                return true;
            case Qt::ImCursorRectangle:
                return client->caret_rect();
            case Qt::ImSurroundingText:
                return client->surrounding_text().text;
            case Qt::ImCursorPosition:
                return client->surrounding_text().cursor;
            case Qt::ImAnchorPosition:
                return client->surrounding_text().anchor;
            case Qt::ImCurrentSelection:
                return client->surrounding_text().selection;
            case Qt::ImHints:
                return int(client->multi_line() ? Qt::ImhMultiLine : Qt::ImhNone);
            default:
                return {};
        }
    }
    // Answered before the null check, so that a missing input gives a definite false and not an
    // invalid QVariant.
    if (query == Qt::ImEnabled) return bool(input);
    if (!input) return {};
    const FrameNode& node = m_frame.nodes[std::size_t(index)];
    switch (query) {
        case Qt::ImCursorRectangle: {
            // Until the text has been shaped there is no caret geometry, so the whole content box
            // stands in.
            if (!input->shaped) return node.content;
            const DisplayPlaces display = input->model.display_places();
            QRectF caret = input->shaped->caret_rect(input->shaped->utf16_of(display.cursor));
            // Moves the caret from text coordinates to the node's place in the window, less the
            // scroll. With content at x 100, a scroll of 30 and a caret at 50, the result is x
            // 120.
            return caret.translated(node.content.topLeft() - QPointF(input->scroll_x, input->scroll_y));
        }
        case Qt::ImSurroundingText:
            return input->model.input_method_surrounding().text;
        case Qt::ImCursorPosition:
            return input->model.input_method_surrounding().cursor;
        case Qt::ImAnchorPosition:
            return input->model.input_method_surrounding().anchor;
        case Qt::ImCurrentSelection:
            return input->model.input_method_surrounding().selection;
        case Qt::ImHints:
            return int(input->options.mode == InputMode::MultiLine ? Qt::ImhMultiLine : Qt::ImhNone);
        default:
            return {};
    }
}

// ----- The window-wide selection

bool Window::focused_input_has_selection() const {
    const int focused = focused_node();
    if (focused < 0) return false;
    const auto& input = m_frame.nodes[std::size_t(focused)].element->input;
    return input && !input->model.selection().empty();
}

// Returns UTF-16 offsets, or {-1, -1} both for text that can't be selected and for a node the
// selection doesn't touch.
std::pair<int, int> Window::selection_in(const FrameNode& node) const {
    if (!node.selectable) return {-1, -1};
    // The key must be chosen as in selection_point_at, global_id first and path otherwise, or a
    // stored selection would not be found again.
    auto range = m_text_input.selection.range_in(node.global_id.empty() ? node.path : node.global_id);
    if (!range) return {-1, -1};
    const std::string& text = node.element->text;
    // The selection holds UTF-8 offsets. In "éa" the end is byte 3 but UTF-16 position 2.
    return {int(utf16_position(text, range->start)), int(utf16_position(text, range->end))};
}

std::optional<SelectionPoint> Window::selection_point_at(QPointF position) const {
    auto point_in = [&](const FrameNode& n, QPointF p) {
        // Clamps the point into the content box, then makes it relative to it. The 0.01 keeps y
        // above the bottom edge: with content from 10 to 30, a pointer at y 50 becomes 29.99, so
        // 19.99 locally.
        const QPointF local(std::clamp(p.x(), n.content.left(), n.content.right()) - n.content.left(),
                            std::clamp(p.y(), n.content.top(), n.content.bottom() - 0.01) - n.content.top());
        const int at = n.shaped->offset_at(local);
        // A negative offset must be raised to 0 before the cast, which would turn it into a huge
        // unsigned value.
        const std::size_t offset = utf8_offset(n.element->text, std::size_t(std::max(0, at)));
        std::optional<DocumentPlace> place;
        // The place in the document is added only while that document still exists; otherwise the
        // point carries just the node key and offset.
        if (const TextSource* source = n.element->text_source.get(); source && !source->document.expired())
            place = DocumentPlace{source->document, source->to_document(offset)};
        return SelectionPoint{n.global_id.empty() ? n.path : n.global_id, offset, std::move(place)};
    };
    // point_in dereferences `shaped`, so both searches below must pass this test first.
    auto selectable = [](const FrameNode& n) {
        return n.selectable && n.element->kind == ElementKind::Text && n.shaped && n.visible;
    };
    for (int i : m_frame.hit_chain(position)) {
        const FrameNode& n = m_frame.nodes[std::size_t(i)];
        if (selectable(n)) return point_in(n, position);
    }
    // Past the end of a line, a drag still selects up to the nearest text on
    // that line. A press there starts no selection.
    if (!m_pointer.selecting) return std::nullopt;
    const FrameNode* best = nullptr;
    double best_distance = 1e18;
    for (const auto& n : m_frame.nodes) {
        // Text whose clip excludes the pointer, such as a part scrolled out of view, is not a
        // candidate.
        if (!selectable(n) || !n.clip.contains(position)) continue;
        const double dy = position.y() < n.bounds.top()       ? n.bounds.top() - position.y()
                          : position.y() >= n.bounds.bottom() ? position.y() - n.bounds.bottom()
                                                              : 0.0;
        const double dx = position.x() < n.bounds.left()    ? n.bounds.left() - position.x()
                          : position.x() > n.bounds.right() ? position.x() - n.bounds.right()
                                                            : 0.0;
        // Vertical distance outweighs any ordinary horizontal one: text on the pointer's line but
        // 300 to the side scores 300, while text 2 above it scores 2,000,000. On a tie the earlier
        // node stays.
        const double distance = dy * 1e6 + dx;
        if (distance < best_distance) {
            best_distance = distance;
            best = &n;
        }
    }
    if (!best) return std::nullopt;
    return point_in(*best, position);
}

}  // namespace gui
