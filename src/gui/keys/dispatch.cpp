/*
 * Turns keystrokes into actions and key-down events along the path of focus nodes. The dispatcher
 * matches each keystroke against the keymap, after any chord already begun, tries the matched
 * actions, and only then offers the key to key-down listeners. Both kinds of listener run forwards
 * along the path to capture and backwards to bubble, until one stops propagation. m_pending and
 * m_pending_actions carry an unfinished chord between calls and must change together.
 */
#include "gui/keys/dispatch.h"

#include <utility>

namespace gui {
namespace {

// Tries the actions in order until one is taken. One that its listeners let go on gives way to the
// next, and an empty list gives false, which leads dispatch to the key-down listeners.
bool run_actions(std::span<const AnyAction> actions, std::span<const FocusNode> path, const AppActionHandlers* app) {
    for (const AnyAction& action : actions)
        if (dispatch_action(action, path, app)) return true;
    return false;
}

bool run_key_down(const Keystroke& keystroke, std::span<const FocusNode> path) {
    for (const FocusNode& node : path)
        for (const KeyDownListener& listener : node.key_down_listeners) {
            if (listener.phase != DispatchPhase::Capture) continue;
            KeyDownEvent event(keystroke, DispatchPhase::Capture);
            listener.handler(event);
            if (!event.propagating()) return true;
        }
    for (auto node = path.rbegin(); node != path.rend(); ++node)
        for (const KeyDownListener& listener : node->key_down_listeners) {
            if (listener.phase != DispatchPhase::Bubble) continue;
            KeyDownEvent event(keystroke, DispatchPhase::Bubble);
            listener.handler(event);
            if (!event.propagating()) return true;
        }
    return false;
}

// True only when the listener stopped the action; one that ran but let it propagate counts as not
// taken, so the search goes on.
bool run_listener(const ActionListener& listener, const AnyAction& action, DispatchPhase phase) {
    if (listener.type != action.type_id() || listener.phase != phase) return false;
    ActionEvent event(phase);
    listener.handler(action, event);
    return !event.propagating();
}

}  // namespace

// Keeps the order of the path and leaves out nodes without a context.
std::vector<KeyContext> key_context_stack(std::span<const FocusNode> path) {
    std::vector<KeyContext> stack;
    for (const FocusNode& node : path)
        if (!node.key_context.empty()) stack.push_back(node.key_context);
    return stack;
}

bool dispatch_action(const AnyAction& action, std::span<const FocusNode> path, const AppActionHandlers* app) {
    for (const FocusNode& node : path)
        for (const ActionListener& listener : node.action_listeners)
            if (run_listener(listener, action, DispatchPhase::Capture)) return true;
    for (auto node = path.rbegin(); node != path.rend(); ++node)
        for (const ActionListener& listener : node->action_listeners)
            if (run_listener(listener, action, DispatchPhase::Bubble)) return true;
    // Application handlers come last and in the bubble phase only, so one registered for capture
    // does not run here.
    if (app)
        for (const ActionListener& listener : app->listeners)
            if (run_listener(listener, action, DispatchPhase::Bubble)) return true;
    return false;
}

KeyDispatch KeyDispatcher::dispatch(const Keystroke& keystroke, const Keymap& keymap, std::span<const FocusNode> path,
                                    const AppActionHandlers* app) {
    std::vector<KeyContext> stack = key_context_stack(path);
    KeyDispatch out;
    if (!m_pending.empty()) {
        // Pressing Shift for the chord's next keystroke, or Ctrl again, goes
        // on with the chord rather than ending it.
        if (keystroke.is_modifier_key()) {
            out.handled = out.pending = true;
            return out;
        }
        std::vector<Keystroke> chord = m_pending;
        chord.push_back(keystroke);
        KeymapMatch match = keymap.match(chord, stack);
        if (match.pending) {
            m_pending = std::move(chord);
            // The shorter chord may have actions of its own; they are kept in case no longer chord
            // follows.
            m_pending_actions = std::move(match.actions);
            out.handled = out.pending = true;
            return out;
        }
        // Taken before any listener runs, so that a listener may dispatch keys itself.
        std::vector<Keystroke> prefix = std::exchange(m_pending, {});
        std::vector<AnyAction> prefix_actions = std::exchange(m_pending_actions, {});
        if (run_actions(match.actions, path, app)) {
            out.handled = true;
            return out;
        }
        // The chord came to nothing, so its earlier keys are dealt with first and the new key then
        // starts afresh below. With "ctrl-k" pending and an "x" that completes nothing, "ctrl-k"
        // is abandoned and "x" is matched alone.
        abandon(prefix, prefix_actions, path, app, out);
    }

    KeymapMatch match = keymap.match(std::span(&keystroke, 1), stack);
    if (match.pending) {
        m_pending = {keystroke};
        m_pending_actions = std::move(match.actions);
        out.handled = out.pending = true;
        return out;
    }
    out.handled = run_actions(match.actions, path, app) || run_key_down(keystroke, path);
    return out;
}

KeyDispatch KeyDispatcher::flush_pending(std::span<const FocusNode> path, const AppActionHandlers* app) {
    KeyDispatch out;
    if (m_pending.empty()) return out;
    std::vector<Keystroke> prefix = std::exchange(m_pending, {});
    std::vector<AnyAction> prefix_actions = std::exchange(m_pending_actions, {});
    abandon(prefix, prefix_actions, path, app, out);
    // Handled means that nothing is left over: either a pending action ran, or a listener took
    // each keystroke.
    out.handled = out.unhandled_before.empty();
    return out;
}

void KeyDispatcher::cancel_pending() {
    m_pending.clear();
    m_pending_actions.clear();
}

// Gives up a chord: its own actions get the first chance, and if none is taken each keystroke goes
// to the key-down listeners singly, without matching the keymap again. Those nobody takes are
// added to `out` in the order they were pressed.
void KeyDispatcher::abandon(std::span<const Keystroke> prefix, std::span<const AnyAction> prefix_actions,
                            std::span<const FocusNode> path, const AppActionHandlers* app, KeyDispatch& out) {
    if (run_actions(prefix_actions, path, app)) return;
    for (const Keystroke& keystroke : prefix)
        if (!run_key_down(keystroke, path)) out.unhandled_before.push_back(keystroke);
}

}  // namespace gui
