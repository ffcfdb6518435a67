#pragma once

// Where a window's focus is and what its key dispatch keeps: the focused
// element's state, a serial renewed by every move of the focus (a kept row
// that read the focus tells by it whether the focus moved), the dispatcher
// with a chord's first keystroke and the timer that gives it up, and the
// action or key event being dispatched, which a handler may stop.

#include <cstdint>
#include <memory>
#include <utility>

#include "gui/element.h"
#include "gui/keys/keys.h"
#include "runtime/task.h"

namespace gui {

class FocusKeys {
public:
    const std::shared_ptr<FocusState>& focused() const { return m_focused; }
    // Moves the focus (to nothing when `state` is null); what had it before.
    std::shared_ptr<FocusState> move_to(std::shared_ptr<FocusState> state) {
        return std::exchange(m_focused, std::move(state));
    }
    std::uint64_t serial() const { return m_serial; }
    // A move of the focus ends a chord half typed and renews the serial.
    void focus_moved() {
        m_dispatcher.cancel_pending();
        chord_timer = {};
        ++m_serial;
    }
    KeyDispatcher& dispatcher() { return m_dispatcher; }

    runtime::Task<void> chord_timer;
    ActionEvent* action_event = nullptr;
    KeyDownEvent* key_event = nullptr;

private:
    std::shared_ptr<FocusState> m_focused;
    std::uint64_t m_serial = 1;
    KeyDispatcher m_dispatcher;
};

}  // namespace gui
