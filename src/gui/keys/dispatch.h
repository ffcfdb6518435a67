#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "gui/keys/action.h"
#include "gui/keys/key_context.h"
#include "gui/keys/keymap.h"
#include "gui/keys/keystroke.h"

namespace gui {

enum class DispatchPhase { Capture, Bubble };

// An action on its way along the focus path. A capture listener lets it go on
// unless it stops it; a bubble or app-wide listener takes it unless it lets
// it go on, so a listener that finds nothing to do calls propagate().
class ActionEvent {
public:
    explicit ActionEvent(DispatchPhase phase) : m_phase(phase), m_propagating(phase == DispatchPhase::Capture) {}
    DispatchPhase phase() const { return m_phase; }
    void stop_propagation() { m_propagating = false; }
    void propagate() { m_propagating = true; }
    bool propagating() const { return m_propagating; }

private:
    DispatchPhase m_phase;
    bool m_propagating;
};

// A key that no binding took, on its way along the focus path; it goes on
// unless a listener stops it.
class KeyDownEvent {
public:
    KeyDownEvent(const Keystroke& keystroke, DispatchPhase phase) : m_keystroke(keystroke), m_phase(phase) {}
    const Keystroke& keystroke() const { return m_keystroke; }
    DispatchPhase phase() const { return m_phase; }
    void stop_propagation() { m_propagating = false; }
    bool propagating() const { return m_propagating; }

private:
    const Keystroke& m_keystroke;
    DispatchPhase m_phase;
    bool m_propagating = true;
};

using ActionHandler = std::function<void(const AnyAction&, ActionEvent&)>;
using KeyDownHandler = std::function<void(KeyDownEvent&)>;

struct ActionListener {
    ActionTypeId type;
    DispatchPhase phase;
    ActionHandler handler;
};

struct KeyDownListener {
    DispatchPhase phase;
    KeyDownHandler handler;
};

namespace detail {
template <ActionType A, typename F>
ActionHandler typed_handler(F&& handler) {
    return [handler = std::forward<F>(handler)](const AnyAction& action, ActionEvent& event) {
        if (const A* typed = action.as<A>()) handler(*typed, event);
    };
}
}  // namespace detail

// One element on the focus path with what it says about keys: its key
// context (empty when it sets none) and its listeners, run in the order added.
struct FocusNode {
    KeyContext key_context;
    std::vector<ActionListener> action_listeners;
    std::vector<KeyDownListener> key_down_listeners;

    // handler(const A&, ActionEvent&)
    template <ActionType A, typename F>
    FocusNode& on_action(F&& handler) {
        action_listeners.push_back(
            {action_type_id<A>(), DispatchPhase::Bubble, detail::typed_handler<A>(std::forward<F>(handler))});
        return *this;
    }
    template <ActionType A, typename F>
    FocusNode& capture_action(F&& handler) {
        action_listeners.push_back(
            {action_type_id<A>(), DispatchPhase::Capture, detail::typed_handler<A>(std::forward<F>(handler))});
        return *this;
    }
    FocusNode& on_key_down(KeyDownHandler handler) {
        key_down_listeners.push_back({DispatchPhase::Bubble, std::move(handler)});
        return *this;
    }
    FocusNode& capture_key_down(KeyDownHandler handler) {
        key_down_listeners.push_back({DispatchPhase::Capture, std::move(handler)});
        return *this;
    }
};

// Listeners that take actions that the focus path left, whatever has the focus.
struct AppActionHandlers {
    std::vector<ActionListener> listeners;

    template <ActionType A, typename F>
    AppActionHandlers& on_action(F&& handler) {
        listeners.push_back(
            {action_type_id<A>(), DispatchPhase::Bubble, detail::typed_handler<A>(std::forward<F>(handler))});
        return *this;
    }
};

// The key contexts of the focus path (root first), leaving out the nodes
// without one: what bindings' predicates are matched against.
std::vector<KeyContext> key_context_stack(std::span<const FocusNode> path);

// Sends an action along the focus path, given from the root to the focused
// node: capture listeners from the root down, bubble listeners from the
// focused node up, then the app-wide ones. True when a listener took it.
bool dispatch_action(const AnyAction& action, std::span<const FocusNode> path, const AppActionHandlers* app = nullptr);

// What became of a keystroke.
struct KeyDispatch {
    // A binding's action or a key-down listener took the keystroke, or it
    // began or continued a chord. When false the host gives it to the focused
    // element as typed input (text, or a terminal's bytes).
    bool handled = false;
    // A chord waits for its next keystroke.
    bool pending = false;
    // Keystrokes of an abandoned chord that nothing took, in the order typed:
    // the host gives them as typed input before this keystroke.
    std::vector<Keystroke> unhandled_before;
};

// A window's key handling: bindings first, tried best first until a listener
// takes the action; then, for a key that no binding took, key-down listeners
// in capture and bubble order. It keeps the keystrokes of a pending chord; a
// keystroke that does not go on with the chord ends it, the chord's first
// keystrokes are handled on their own (the action bound to them, else the
// key-down listeners), and then the keystroke is handled on its own too.
class KeyDispatcher {
public:
    // How long a window lets a pending chord wait before calling flush_pending.
    static constexpr std::chrono::milliseconds chord_timeout{1000};

    KeyDispatch dispatch(const Keystroke& keystroke, const Keymap& keymap, std::span<const FocusNode> path,
                         const AppActionHandlers* app = nullptr);

    // Ends a pending chord that waited too long: its keystrokes are handled on
    // their own; those that nothing took are in `unhandled_before`.
    KeyDispatch flush_pending(std::span<const FocusNode> path, const AppActionHandlers* app = nullptr);

    // Forgets a pending chord, as when the focus leaves the window.
    void cancel_pending();
    std::span<const Keystroke> pending() const { return m_pending; }

private:
    // A chord that ends unfinished: its first keystrokes on their own.
    static void abandon(std::span<const Keystroke> prefix, std::span<const AnyAction> prefix_actions,
                        std::span<const FocusNode> path, const AppActionHandlers* app, KeyDispatch& out);

    std::vector<Keystroke> m_pending;
    // What the pending keystrokes are bound to on their own.
    std::vector<AnyAction> m_pending_actions;
};

}  // namespace gui
