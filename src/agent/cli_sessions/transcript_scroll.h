#pragma once

// The scroll model of a chat's transcript: while an agent writes, the list
// of entries follows its newest one, unless the user scrolled away from the
// end. The list itself is the drawing's (the framework's virtual list), seen
// here through `TranscriptList`; the rules of when to follow are this
// model's, so they hold for every drawing of a transcript.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/app.h"
#include "runtime/clock.h"

namespace agent {

// The list that draws a transcript's entries, as the scroll rules need it.
class TranscriptList {
public:
    virtual ~TranscriptList() = default;
    virtual std::size_t item_count() const = 0;
    // Px of content below the visible part, never below 0.
    virtual float distance_to_end() const = 0;
    virtual bool follows_end() const = 0;
    // Sets the follow flag and scrolls to the position after the last item.
    virtual void follow_end() = 0;
    // Items [start, end) forget their heights and are measured again.
    virtual void remeasure(std::size_t start, std::size_t end) = 0;
    // Items [start, old_end) are replaced by `count` unmeasured ones.
    virtual void splice(std::size_t start, std::size_t old_end, std::size_t count) = 0;
};

// A list that nothing draws: it counts the items and keeps the ranges asked
// to be measured again, for a transcript before (or without) its drawing.
class UndrawnTranscriptList final : public TranscriptList {
public:
    std::size_t item_count() const override { return m_count; }
    float distance_to_end() const override { return 0; }
    bool follows_end() const override { return m_following; }
    void follow_end() override { m_following = true; }
    void remeasure(std::size_t start, std::size_t end) override { m_measured.emplace_back(start, end); }
    void splice(std::size_t start, std::size_t old_end, std::size_t count) override {
        m_count = m_count - (old_end - start) + count;
    }
    // The ranges asked for since the last take, oldest first.
    std::vector<std::pair<std::size_t, std::size_t>> take_measured() { return std::exchange(m_measured, {}); }

private:
    std::size_t m_count = 0;
    bool m_following = false;
    std::vector<std::pair<std::size_t, std::size_t>> m_measured;
};

class TranscriptScroll {
public:
    // A scroll by the user this recently keeps the list where the user left it.
    static constexpr std::chrono::milliseconds user_scroll_hold{400};
    // Nearer to the end than this counts as reading at the end.
    static constexpr float end_slack = 48;

    TranscriptScroll();
    explicit TranscriptScroll(std::unique_ptr<TranscriptList> list);

    TranscriptList& list() { return *m_list; }
    const TranscriptList& list() const { return *m_list; }
    // Hands the items over to a list that draws them (or back to one that
    // does not); the new list is expected to hold as many items.
    void set_list(std::unique_ptr<TranscriptList> list);

    bool away_from_end() const { return m_away_from_end; }
    const std::optional<runtime::Instant>& last_user_scroll() const { return m_last_user_scroll; }

    // Each of these runs in an update of the scroll entity and notifies when
    // it changed something visible.
    void note_user_scroll(runtime::Context<TranscriptScroll>& cx);
    void jump_to_end(runtime::Context<TranscriptScroll>& cx);
    void remeasure(std::size_t start, std::size_t end, runtime::Context<TranscriptScroll>& cx);
    void splice(std::size_t start, std::size_t old_end, std::size_t count, runtime::Context<TranscriptScroll>& cx);

    // Follows the end when the user is reading there and did not scroll
    // just now; what the two changes above do first.
    void stick_to_end(runtime::Instant now);

private:
    std::unique_ptr<TranscriptList> m_list;
    std::optional<runtime::Instant> m_last_user_scroll;
    bool m_away_from_end = false;
};

}  // namespace agent
