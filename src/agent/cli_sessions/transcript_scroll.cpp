/*
 * Decides when a transcript's list follows its newest entry. A user scroll is recorded with its
 * time, and each change of the items first passes through stick_to_end, which may turn following
 * on before the list is touched. Jumping to the end forgets the recorded scroll, so following
 * resumes at once.
 */
#include "agent/cli_sessions/transcript_scroll.h"

#include <algorithm>

#include "base/assert.h"

namespace agent {

TranscriptScroll::TranscriptScroll() : m_list(std::make_unique<UndrawnTranscriptList>()) {}

TranscriptScroll::TranscriptScroll(std::unique_ptr<TranscriptList> list) : m_list(std::move(list)) {
    if (!QM_ASSERT(m_list)) m_list = std::make_unique<UndrawnTranscriptList>();
}

void TranscriptScroll::set_list(std::unique_ptr<TranscriptList> list) {
    if (!QM_ASSERT(list)) return;
    m_list = std::move(list);
}

void TranscriptScroll::note_user_scroll(runtime::Context<TranscriptScroll>& cx) {
    m_last_user_scroll = cx.now();
    const bool away = !m_list->follows_end() && m_list->distance_to_end() > end_slack;
    if (away == m_away_from_end) return;
    m_away_from_end = away;
    cx.notify();
}

void TranscriptScroll::jump_to_end(runtime::Context<TranscriptScroll>& cx) {
    m_last_user_scroll.reset();
    m_list->follow_end();
    cx.notify();
}

void TranscriptScroll::remeasure(std::size_t start, std::size_t end, runtime::Context<TranscriptScroll>& cx) {
    // Clamped, so a range reaching past the last item still works; splice refuses such a range
    // instead.
    end = std::min(end, m_list->item_count());
    if (start >= end) return;
    // Must come before the change: the distance to the end is judged by the heights the user was
    // looking at.
    stick_to_end(cx.now());
    m_list->remeasure(start, end);
    cx.notify();
}

void TranscriptScroll::splice(std::size_t start, std::size_t old_end, std::size_t count,
                              runtime::Context<TranscriptScroll>& cx) {
    if (start > old_end || old_end > m_list->item_count()) return;
    stick_to_end(cx.now());
    m_list->splice(start, old_end, count);
    cx.notify();
}

void TranscriptScroll::stick_to_end(runtime::Instant now) {
    if (m_last_user_scroll && now - *m_last_user_scroll < user_scroll_hold) return;
    if (m_list->follows_end()) return;
    if (m_list->distance_to_end() > end_slack) return;
    m_list->follow_end();
}

}  // namespace agent
