#pragma once

// What a window keeps for editing text: the caret's blink (its epoch, when
// it last showed at once, and the timer that repaints at each turn), where
// the input method was last told the caret is, and the window-wide
// selection across selectable texts.

#include <chrono>

#include <QRectF>

#include "gui/text_input/window_selection.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace gui {

class TextInputState {
public:
    // On for one interval, off for the next.
    static constexpr runtime::Duration blink_interval = std::chrono::milliseconds(500);

    // Whether the caret is in the shown half of its blink at `now`.
    bool caret_on(runtime::Instant now) const { return ((now - m_caret_epoch) / blink_interval) % 2 == 0; }
    // The caret shows at once from `now` and holds still for an interval.
    void restart_blink(runtime::Instant now) { m_caret_epoch = now; }
    // How long until the blink turns next.
    runtime::Duration until_turn(runtime::Instant now) const {
        return blink_interval - ((now - m_caret_epoch) % blink_interval);
    }
    runtime::Task<void> caret_timer;

    // Whether the input method must hear that the caret moved to `cursor`.
    bool move_input_method_cursor(QRectF cursor) {
        if (cursor == m_input_method_cursor) return false;
        m_input_method_cursor = cursor;
        return true;
    }
    QRectF input_method_cursor() const { return m_input_method_cursor; }

    WindowTextSelection selection;

private:
    runtime::Instant m_caret_epoch{};
    QRectF m_input_method_cursor;
};

}  // namespace gui
