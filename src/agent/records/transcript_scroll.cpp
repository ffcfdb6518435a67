/*
 * Keeps the transcript's list in step with the chat's entries and decides when the view sticks to
 * its end. Changes of the chat come in through `take`, which hands them to the methods that splice
 * or remeasure rows. These first ask `follow_if_near_end`, before they touch the list, because the
 * change itself can move the end out of reach. The user's scrolling comes back through the list's
 * handler and sets the time and distance that this decision rests on.
 */
#include "agent/records/transcript_scroll.h"

#include <algorithm>

namespace agent {

TranscriptScroll::TranscriptScroll(std::size_t entry_count, Cx& cx)
    : m_list(entry_count, gui::ListOptions{.alignment = gui::ListAlignment::Top,
                                           .follow = gui::ListFollow::End,
                                           .overdraw = overdraw,
                                           .overdraw_after_first_frame = true,
                                           // A row changes only through the chat's changes, which
                                           // replace or remeasure it; calls the summary hides are
                                           // rows of no height, by the thousand.
                                           .skip_empty_items = true}) {
    m_list.set_following(true);
    m_list.scroll_to_end();
    // The list calls this while it handles the event and is borrowed by the
    // element; the model hears of it once the event is over. A model that
    // went meanwhile hears nothing.
    m_list.set_scroll_handler([weak = cx.weak_entity(), app = &cx.app()](const gui::ListScrollEvent&) {
        app->defer([weak](runtime::App& a) {
            (void)weak.update(a, [](TranscriptScroll& s, Cx& scx) { s.on_scrolled(scx); });
        });
    });
}

runtime::Entity<TranscriptScroll> TranscriptScroll::create(runtime::App& app, std::size_t entry_count) {
    return app.new_entity<TranscriptScroll>([&](Cx& cx) { return TranscriptScroll(entry_count, cx); });
}

float TranscriptScroll::distance_from_end() const { return std::max(0.0f, m_list.distance_from_end()); }

// At exactly `near_end` no jump is offered, which matches the test in `follow_if_near_end`: one
// distance never counts as both near and far.
bool TranscriptScroll::wants_jump() const { return !m_list.is_following() && distance_from_end() > near_end; }

void TranscriptScroll::follow_if_near_end(runtime::Instant now) {
    // A clock reading earlier than the last scroll counts as not yet quiet; the subtraction would
    // otherwise give a negative time.
    if (m_last_user_scroll && (now < *m_last_user_scroll || now - *m_last_user_scroll < user_scroll_quiet)) return;
    if (m_list.is_following()) return;
    if (distance_from_end() > near_end) return;
    m_list.set_following(true);
    m_list.scroll_to_end();
}

void TranscriptScroll::on_scrolled(Cx& cx) {
    // Set before the early return, so each scroll restarts the quiet period even when the jump's
    // answer stays the same.
    m_last_user_scroll = cx.now();
    const bool jump = wants_jump();
    if (jump == m_show_jump) return;
    m_show_jump = jump;
    cx.notify();
}

void TranscriptScroll::jump_to_latest(Cx& cx) {
    // Asking for the end overrides the earlier scroll, so the next change need not wait out the
    // quiet period.
    m_last_user_scroll.reset();
    m_list.set_following(true);
    m_list.scroll_to_end();
    cx.notify();
}

void TranscriptScroll::entry_appended(Cx& cx) {
    follow_if_near_end(cx.now());
    const std::size_t count = m_list.item_count();
    // An empty range at the end replaces nothing and adds one row.
    m_list.splice({count, count}, 1);
    cx.notify();
}

void TranscriptScroll::remeasure(std::size_t start, std::size_t end, Cx& cx) {
    // A range that reaches past the list is cut to it; one that is then empty or backwards changes
    // nothing and notifies nobody.
    end = std::min(end, m_list.item_count());
    if (start >= end) return;
    follow_if_near_end(cx.now());
    m_list.remeasure({start, end}, gui::ListState::AnchorOffset::Pixels);
    cx.notify();
}

void TranscriptScroll::replace_rows(std::size_t start, std::size_t old_end, std::size_t new_count, Cx& cx) {
    // A list shorter than the thread thinks is out of step; changing it
    // further would only spread the damage.
    if (start > old_end || old_end > m_list.item_count()) return;
    follow_if_near_end(cx.now());
    m_list.splice({start, old_end}, new_count);
    cx.notify();
}

void TranscriptScroll::remeasure_all(Cx& cx) {
    follow_if_near_end(cx.now());
    // All rows may change height, so the place within the row being read is kept as a share of it.
    // `remeasure` keeps it in pixels, which suits a row that grows at its end.
    m_list.remeasure({0, m_list.item_count()}, gui::ListState::AnchorOffset::Proportional);
    cx.notify();
}

void TranscriptScroll::reshape(std::size_t count, std::size_t read, Cx& cx) {
    follow_if_near_end(cx.now());
    m_list.splice({0, m_list.item_count()}, count);
    // The splice replaced all rows, so the old position means nothing: the view goes to the end,
    // or to the top of row `read`.
    if (m_list.is_following())
        m_list.scroll_to_end();
    else
        m_list.scroll_to({read, 0});
    cx.notify();
}

void TranscriptScroll::scroll_to_entry(std::size_t index, Cx& cx) {
    if (index >= m_list.item_count()) return;
    // Comes before the scroll, as a list that still follows would be drawn back to its end.
    m_list.set_following(false);
    m_list.scroll_to({index, 0});
    cx.notify();
}

void TranscriptScroll::take(const TranscriptChange& change, Cx& cx) {
    if (const auto* appended = std::get_if<transcript_change::Appended>(&change)) {
        // The list already has this row, so adding it again would put it one ahead of the chat.
        if (m_list.item_count() >= appended->count) return;
        entry_appended(cx);
        const std::size_t last = m_list.item_count() - 1;
        // With five rows after the append and `remeasure_from` 3, `last` is 4 and only row 3 is
        // measured again; the new row is left out.
        if (appended->remeasure_from < last) remeasure(appended->remeasure_from, last, cx);
    } else if (const auto* changed = std::get_if<transcript_change::Changed>(&change)) {
        remeasure(changed->start, changed->end, cx);
    } else if (const auto* replaced = std::get_if<transcript_change::Replaced>(&change)) {
        // A TextAppended matches no branch and leaves the list alone.
        replace_rows(replaced->start, replaced->old_end, replaced->added, cx);
    }
}

}  // namespace agent
