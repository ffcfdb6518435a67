#pragma once

// The scroll model of a chat's transcript, over the framework's
// variable-height list: one row per entry of its thread, or per row its
// owner maps the entries to (a folded run of tool calls is one). The list
// measures and keeps the rows' heights and keeps the scroll position as an
// anchor, so a row that grows above the reader moves nothing on screen;
// this model decides when the list follows the end while an agent writes,
// when it leaves the reader alone, and when "Jump to latest" is offered.
//
//   auto scroll = agent::TranscriptScroll::create(app, entries.size());
//   scroll.update(app, [](agent::TranscriptScroll& s, auto& cx) { s.entry_appended(cx); });
//   ... gui::list(scroll.read(app).list(), render_row) ...
//
// Every content change first asks whether a reader sitting at the end (no
// further than 48 px, and not scrolling in the last 400 ms) should be
// carried along, and only then changes the list.

#include <chrono>
#include <cstddef>
#include <optional>

#include "agent/records/transcript_change.h"
#include "gui/list/list_state.h"
#include "runtime/app.h"
#include "runtime/clock.h"

namespace agent {

class TranscriptScroll {
public:
    using Cx = runtime::Context<TranscriptScroll>;

    // At most this far from the end counts as at the end.
    static constexpr float near_end = 48;
    // After a scroll by the user, no automatic follow for this long.
    static constexpr std::chrono::milliseconds user_scroll_quiet{400};
    // The list lays out rows this far above and below the visible area.
    static constexpr float overdraw = 400;

    // `entry_count` unmeasured rows, following the end and scrolled there.
    TranscriptScroll(std::size_t entry_count, Cx& cx);
    static runtime::Entity<TranscriptScroll> create(runtime::App& app, std::size_t entry_count);

    // The list state the list element draws; copies are handles of it.
    const gui::ListState& list() const { return m_list; }
    std::size_t row_count() const { return m_list.item_count(); }
    const std::optional<runtime::Instant>& last_user_scroll() const { return m_last_user_scroll; }
    // The jump test's answer at the last scroll event.
    bool show_jump() const { return m_show_jump; }

    // Px between the viewport's bottom and the content's end, never below 0;
    // 0 before the first layout.
    float distance_from_end() const;
    // Not following and more than 48 px from the end.
    bool wants_jump() const;

    // Follows the end when the reader is there and not scrolling; signals nothing.
    void follow_if_near_end(runtime::Instant now);

    // The list reported a scroll by the user (run after the event).
    void on_scrolled(Cx& cx);
    void jump_to_latest(Cx& cx);
    void entry_appended(Cx& cx);
    // Rows start..end forget their heights; the anchor keeps its pixels.
    void remeasure(std::size_t start, std::size_t end, Cx& cx);
    // Rows start..old_end become `new_count` unmeasured rows; nothing when
    // the range does not fit the list.
    void replace_rows(std::size_t start, std::size_t old_end, std::size_t new_count, Cx& cx);
    // Every row forgets its height; the row being read keeps its relative place.
    void remeasure_all(Cx& cx);
    // Every row gives way to `count` unmeasured ones (runs folded or opened
    // all at once); a reader not following the end is put at `read`, the
    // new row of what they read.
    void reshape(std::size_t count, std::size_t read, Cx& cx);
    // Stops following and puts the row at the top; nothing past the end.
    void scroll_to_entry(std::size_t index, Cx& cx);
    // Keeps one row per entry in step with a change of the entries. An
    // appended entry that the rows have already (the model was made after
    // it) is not added twice.
    void take(const TranscriptChange& change, Cx& cx);

private:
    gui::ListState m_list;
    std::optional<runtime::Instant> m_last_user_scroll;
    bool m_show_jump = false;
};

}  // namespace agent
