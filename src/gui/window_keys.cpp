/*
 * Keeps track of which element holds the focus and turns key events into actions, focus moves or
 * typed text. A key press becomes a keystroke, which is offered in turn to a running drag, the key
 * grab, the keymap along the focus path, the text selection, Tab and at last the focused input;
 * the first that takes it ends the search. The focus is a shared state matched by pointer against
 * the nodes of the current frame, whose parent indexes give the path. Focus reads are noted, so
 * that a change redraws what asked. Handlers run inside an app update, on copies taken from the
 * frame.
 */
#include "gui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QKeyEvent>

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

// The focus, the focus path and keys through the keymap.

namespace gui {

// ----- Focus and keys

FocusHandle::FocusHandle() : m_state(std::make_shared<FocusState>()) {
    static std::uint64_t next = 0;
    // The increment comes first, so the first id is 1 and 0 is never given out.
    m_state->id = ++next;
}
bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(*m_state); }
bool FocusHandle::contains_focused(const Window& window) const { return window.focus_within(*m_state); }
void FocusHandle::focus(Window& window) const { window.focus(*this); }

// The event pointers are set only while a listener wrapped by focus_node_of runs, so this reaches
// the event being handled right now. With none running, only the window's own flag changes.
void Window::stop_propagation() {
    m_propagate = false;
    if (m_focus.action_event) m_focus.action_event->stop_propagation();
    if (m_focus.key_event) m_focus.key_event->stop_propagation();
}

void Window::propagate() {
    m_propagate = true;
    if (m_focus.action_event) m_focus.action_event->propagate();
}

// Gives the index of the first node in the current frame that carries the focused state. The
// result is -1 both when nothing is focused and when the focused handle belongs to no node of this
// frame, so callers can't tell these apart.
int Window::focused_node() const {
    if (!m_focus.focused()) return -1;
    for (std::size_t i = 0; i < m_frame.nodes.size(); ++i) {
        const Interactivity* in = m_frame.nodes[i].interactivity();
        if (in && in->focus && in->focus->state() == m_focus.focused()) return int(i);
    }
    return -1;
}

// Climbs from the focused node to the root, so an element counts as containing the focus when it
// is itself focused. A state focused but not in the current frame gives false.
bool Window::focus_within(const FocusState& state) const {
    // Noted before the answer is known: a reader told false must draw again too once the focus
    // moves in.
    note_focus_read();
    for (int i = focused_node(); i >= 0; i = m_frame.nodes[std::size_t(i)].parent) {
        const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
        if (in && in->focus && in->focus->state().get() == &state) return true;
    }
    return false;
}

void Window::focus(const FocusHandle& handle) {
    // Focusing the same handle again must stop here, or it would restart the caret and reset the
    // input method in the middle of typing.
    if (m_focus.focused() == handle.state()) return;
    focus_changed(m_focus.move_to(handle.state()));
}

void Window::blur() {
    if (!m_focus.focused()) return;
    focus_changed(m_focus.move_to(nullptr));
}

// Runs after m_focus has moved: the argument is the state that lost the focus, null if there was
// none, while m_focus.focused() is already the new one, null after a blur.
void Window::focus_changed(const std::shared_ptr<FocusState>& before) {
    // Inputs hear that they gained or lost the focus.
    for (const auto& n : m_frame.nodes) {
        const auto& input = n.element->input;
        if (!input) continue;
        const auto& state = input->focus.state();
        if (state == before || state == m_focus.focused()) {
            // The input that lost the focus gets false and the one that gained it gets true; the
            // others are not touched.
            const bool now = state == m_focus.focused();
            m_app.update(
                [&](runtime::App& app) { input->edit(*this, app, [&](TextInputModel& m) { m.set_focused(now); }); });
        }
    }
    m_focus.focus_moved();
    restart_caret_blink();
    // What read the focus draws again: the views whose render asked, and
    // the rows that asked (by the serial they were drawn at).
    for (auto& [id, record] : m_views)
        if (record.reads_focus) record.dirty = true;
    request_frame();
    if (m_host) {
        if (m_focus.focused() && !m_options.headless) m_host->setFocus();
        // A composition begun in the old focus must not carry on in the new one, so this is done
        // on a blur as well.
        QGuiApplication::inputMethod()->reset();
    }
}

std::vector<FocusNode> Window::focus_path() {
    note_focus_read();
    std::vector<int> chain;
    int leaf = focused_node();
    // With nothing focused the path is that of node 0 alone, so its bindings and listeners still
    // answer keys.
    if (leaf < 0 && !m_frame.nodes.empty()) leaf = 0;
    for (int i = leaf; i >= 0; i = m_frame.nodes[std::size_t(i)].parent) chain.push_back(i);
    // Collected leaf first, handed out root first. With node 7 focused, its parent 3 and the root
    // 0, the chain 7, 3, 0 becomes 0, 3, 7; if 3 has no context, actions or keys, the path holds
    // just 0 and 7.
    std::reverse(chain.begin(), chain.end());
    std::vector<FocusNode> path;
    path.reserve(chain.size());
    for (int i : chain) {
        const Interactivity* in = m_frame.nodes[std::size_t(i)].interactivity();
        if (!in || (in->key_context.empty() && in->actions.empty() && in->keys.empty())) continue;
        path.push_back(focus_node_of(*in));
    }
    return path;
}

// Copies the handlers, so a path stays usable when a handler changes the frame it was built from.
// The wrappers hold the window's plain pointer, so a path must not outlive the window.
FocusNode Window::focus_node_of(const Interactivity& in) {
    FocusNode node;
    node.key_context = in.key_context;
    for (const auto& l : in.actions) {
        node.action_listeners.push_back(
            {l.type, l.phase, [this, handler = l.handler](const AnyAction& action, ActionEvent& event) {
                 // A handler may dispatch another action. Saving and restoring the pointer makes
                 // stop_propagation reach the outer event again once the inner dispatch is done.
                 ActionEvent* saved = m_focus.action_event;
                 m_focus.action_event = &event;
                 handler(action, event, *this, m_app);
                 m_focus.action_event = saved;
             }});
    }
    for (const auto& l : in.keys) {
        node.key_down_listeners.push_back({l.phase, [this, handler = l.handler](KeyDownEvent& event) {
                                               KeyDownEvent* saved = m_focus.key_event;
                                               m_focus.key_event = &event;
                                               handler(event, *this, m_app);
                                               m_focus.key_event = saved;
                                           }});
    }
    return node;
}

const Keymap& Window::keymap() const {
    // Looked up on each call, so a keymap installed later takes over at once. It replaces the
    // default bindings and is not merged with them.
    if (const Keymap* global = m_app.try_global<Keymap>()) return *global;
    static const Keymap fallback = [] {
        Keymap k;
        k.add_bindings(default_key_bindings());
        return k;
    }();
    return fallback;
}

TextClipboard& Window::clipboard() const {
    const PlatformServices& installed = services(m_app);
    if (QM_ASSERT(installed.clipboard != nullptr)) return *installed.clipboard;
    // The static owner keeps the clipboard alive behind the returned reference.
    static const std::shared_ptr<Clipboard> fallback = system_services().clipboard;
    return *fallback;
}

bool Window::dispatch_action(const AnyAction& action) {
    const runtime::detail::UiDispatch answering;
    std::vector<FocusNode> path = focus_path();
    const AppActionHandlers* app_handlers = m_app.try_global<AppActionHandlers>();
    return m_app.update([&](runtime::App&) { return gui::dispatch_action(action, path, app_handlers); });
}

// Only the element's own listeners are asked: neither its ancestors nor the app's handlers see the
// action. An element without a node or interactivity gives false.
bool Window::dispatch_action_to(const Element& element, const AnyAction& action) {
    const runtime::detail::UiDispatch answering;
    const ElementNode* node = element.node();
    if (!node || !node->interactivity) return false;
    const FocusNode target = focus_node_of(*node->interactivity);
    return m_app.update([&](runtime::App&) { return gui::dispatch_action(action, std::span(&target, 1)); });
}

bool Window::dispatch_key_press(const QKeyEvent& event) {
    const runtime::detail::UiDispatch answering;
    // Modifiers go first, so their listeners have heard the change before the key is handled, and
    // hear it even when the event gives no keystroke.
    dispatch_modifiers_changed(modifiers_after_key_event(event));
    std::optional<Keystroke> keystroke = keystroke_from_key_event(event);
    if (!keystroke) return false;
    return dispatch_keystroke(*keystroke, event.text());
}

void Window::dispatch_key_release(const QKeyEvent& event) {
    const runtime::detail::UiDispatch answering;
    dispatch_modifiers_changed(modifiers_after_key_event(event));
}

void Window::dispatch_modifiers_changed(Modifiers held) {
    const runtime::detail::UiDispatch answering;
    if (held == m_held_modifiers) return;
    const ModifiersChangedEvent event{.modifiers = held, .previous = m_held_modifiers};
    // Stored before the handlers run, so one that dispatches the same modifiers again ends at the
    // check above instead of looping.
    m_held_modifiers = held;
    // Copies: a handler may change what the next frame holds.
    std::vector<ModifiersChangedHandler> handlers;
    // Goes through the whole frame, not the focus path: a node hears of modifiers wherever the
    // focus is.
    for (const FrameNode& n : m_frame.nodes) {
        const Interactivity* in = n.interactivity();
        if (in) handlers.insert(handlers.end(), in->modifiers_changed.begin(), in->modifiers_changed.end());
    }
    if (handlers.empty()) return;
    m_app.update([&](runtime::App& app) {
        for (auto& h : handlers) h(event, *this, app);
    });
}

// Returns true when the keystroke was used, which includes being held back as the start of a
// chord. The order of the steps decides who wins.
bool Window::dispatch_keystroke(const Keystroke& keystroke, const QString& text) {
    const runtime::detail::UiDispatch answering;
    hide_tooltip();
    if (is_dragging() && keystroke.key == "escape") {
        cancel_drag();
        return true;
    }
    if (m_key_grab) {
        // A copy: the grab may let itself go while it runs.
        KeyGrab grab = m_key_grab;
        if (m_app.update([&](runtime::App& app) { return grab(keystroke, *this, app); })) return true;
    }
    // Built after the grab has run, since a grab that declines the key may still have moved the
    // focus.
    std::vector<FocusNode> path = focus_path();
    const AppActionHandlers* app_handlers = m_app.try_global<AppActionHandlers>();
    KeyDispatch result = m_app.update(
        [&](runtime::App&) { return m_focus.dispatcher().dispatch(keystroke, keymap(), path, app_handlers); });
    // Earlier keys held back for a chord that came to nothing are typed now, before this key is
    // dealt with, so text keeps the order of the presses. If g waits for a second key and x breaks
    // the chord, g is typed first.
    for (const Keystroke& k : result.unhandled_before) {
        if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) continue;
        if (k.key.size() == 1) type_text(QString::fromStdString(k.key));
        if (k.key == "space") type_text(" ");
    }
    m_focus.chord_timer = {};
    if (result.pending) {
        m_focus.chord_timer =
            m_app.spawn([alive = std::weak_ptr<Window*>(m_alive)](runtime::App& app) -> runtime::Task<void> {
                auto wait = app.timer(std::chrono::duration_cast<runtime::Duration>(KeyDispatcher::chord_timeout));
                co_await std::move(wait);
                // The window may be gone when the wait ends, so it is reached through a weak
                // pointer and left alone if that has expired.
                auto w = alive.lock();
                if (!w) co_return;
                Window& window = **w;
                // The focus may have moved during the wait, so the path is read anew rather than
                // captured.
                std::vector<FocusNode> path = window.focus_path();
                KeyDispatch flushed = app.update([&](runtime::App&) {
                    return window.m_focus.dispatcher().flush_pending(path, app.try_global<AppActionHandlers>());
                });
                for (const Keystroke& k : flushed.unhandled_before)
                    if (k.key.size() == 1 && !k.modifiers.control && !k.modifiers.alt)
                        window.type_text(QString::fromStdString(k.key));
            });
        return true;
    }
    if (result.handled) return true;
    // A copy the focus has nothing for goes on to the window's selection
    // when the focus holds it (nothing focused, or the window's root): the
    // key is read as it would be with the focus in the selected text, so the
    // view that holds the selection copies it. Only a copy: every other key
    // stays where the focus is, and a focus inside a terminal or an input
    // never holds the selection.
    const auto selection_path = [&] {
        std::vector<FocusNode> there;
        const WindowTextSelection& selection = m_text_input.selection;
        if (selection.empty()) return there;
        int at = -1;
        for (int i : m_frame.paint_order) {
            const FrameNode& n = m_frame.nodes[std::size_t(i)];
            // A node is known to the selection by its global id, or by its path when it has none.
            // The first match in paint order stands for the whole selection.
            if (n.selectable && n.visible && selection.range_in(n.global_id.empty() ? n.path : n.global_id)) {
                at = i;
                break;
            }
        }
        std::vector<int> chain;
        for (int i = at; i >= 0; i = m_frame.nodes[std::size_t(i)].parent) chain.push_back(i);
        const int focused = focused_node();
        // The focus must lie on the way from the selected text to the root. For selected node 9
        // under 4 under 0, a focus on 4 or 0 passes, and one on 6 gives an empty path.
        if (chain.empty() || (focused >= 0 && std::ranges::find(chain, focused) == chain.end())) return there;
        for (auto i = chain.rbegin(); i != chain.rend(); ++i)
            if (const Interactivity* in = m_frame.nodes[std::size_t(*i)].interactivity();
                in && !(in->key_context.empty() && in->actions.empty() && in->keys.empty()))
                there.push_back(focus_node_of(*in));
        return there;
    };
    if (std::vector<FocusNode> there = selection_path(); !there.empty()) {
        // Matched as a single keystroke, so a copy bound to a chord of several keys is not found
        // here.
        const KeymapMatch match = keymap().match(std::span(&keystroke, 1), key_context_stack(there));
        for (const AnyAction& action : match.actions)
            if (action.as<Copy>() &&
                m_app.update([&](runtime::App&) { return gui::dispatch_action(action, there, app_handlers); }))
                return true;
    }
    // Tab moves the focus only when no binding or listener took it, so an element can keep Tab for
    // itself.
    if (keystroke.key == "tab" && !keystroke.modifiers.control && !keystroke.modifiers.alt &&
        !keystroke.modifiers.platform) {
        m_app.update([&](runtime::App&) { keystroke.modifiers.shift ? focus_previous() : focus_next(); });
        return true;
    }
    // The event's text is used rather than the key's name, as it already has Shift and the layout
    // applied. Return, whose text is a control character, does not count as typed.
    const bool typed_key = !text.isEmpty() && text.at(0).isPrint() && !keystroke.modifiers.control &&
                           !keystroke.modifiers.alt && !keystroke.modifiers.platform;
    if (typed_key && focused_node() >= 0 &&
        (m_frame.nodes[std::size_t(focused_node())].element->input ||
         m_frame.nodes[std::size_t(focused_node())].element->text_client)) {
        type_text(text);
        return true;
    }
    return false;
}

}  // namespace gui
