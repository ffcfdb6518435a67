/*
 * Turns reports of agents' work into the cards to show and the pose to draw at a given moment. An
 * update goes in through apply: ended turns become bubbles with a 14 second life, and the waiting
 * list and working count replace the previous ones. The const methods read that state, together
 * with the dismissed keys and the demonstration, without clearing anything out of date. That is
 * left to step, which also advances the count that pose animates by.
 */
#include "companion/activity.h"

#include <algorithm>

#include "base/text.h"

namespace companion {

namespace {

using std::chrono::seconds;

// Whole seconds since the demonstration started.
std::int64_t demo_seconds(runtime::Instant started, runtime::Instant now) {
    // The cast drops the fraction: 2.9 s counts as 2, so a test such as s <= 15 holds until just
    // before 16 s, which is demo_length.
    return std::chrono::duration_cast<seconds>(now - started).count();
}

std::string ended_detail(const Bubble& bubble) {
    const std::string trimmed(base::trim_unicode_space(bubble.detail));
    if (bubble.outcome == 1) return trimmed.empty() ? "Stopped with an error" : "Stopped: " + trimmed;
    // The chat's own words for the stop, as its transcript shows them.
    if (bubble.outcome == 2) return trimmed.empty() ? "Stopped" : trimmed;
    // An outcome other than 1 or 2 also lands here and reads as finished.
    return trimmed.empty() ? "Finished" : "Finished: " + trimmed;
}

std::string waiting_detail(const WaitingItem& item) {
    // Only the blank test trims; other text is passed on with its spaces intact.
    return base::trim_unicode_space(item.detail).empty() ? std::string("Waits for your answer") : item.detail;
}

void expire(std::vector<Bubble>& bubbles, runtime::Instant now) {
    std::erase_if(bubbles, [now](const Bubble& b) { return b.until <= now; });
}

void drop_key(std::vector<Bubble>& bubbles, std::string_view key) {
    std::erase_if(bubbles, [key](const Bubble& b) { return b.key == key; });
}

bool demo_shows_cards(const std::optional<runtime::Instant>& started, runtime::Instant now) {
    if (!started) return false;
    const std::int64_t s = demo_seconds(*started, now);
    // Starts in the second where mood turns from Working to Waiting.
    return s >= 3 && s <= 15;
}

}  // namespace

bool is_demo_key(std::string_view key) { return key.starts_with("try-"); }

bool Activity::apply(const ActivityUpdate& update, runtime::Instant now) {
    expire(bubbles, now);
    for (const ActivityEvent& event : update.events) {
        // Dropping the old bubble first keeps keys unique and moves the newest event to the end.
        // If one update holds two events for a key, the later one wins.
        drop_key(bubbles, event.key);
        bubbles.push_back({.key = event.key,
                           .title = event.title,
                           .detail = event.detail,
                           .outcome = event.outcome,
                           .until = now + bubble_life});
    }
    const auto waits = [&](std::string_view key) {
        return std::ranges::any_of(update.waiting, [key](const WaitingItem& w) { return w.key == key; });
    };
    // Once a key stops waiting its dismissal is forgotten, so its next wait shows a card again.
    // Demonstration keys stay until start_demo clears them.
    std::erase_if(dismissed, [&](const std::string& key) { return !is_demo_key(key) && !waits(key); });
    // A turn that waits again gets its waiting card alone, not a second card for how it last
    // ended.
    std::erase_if(bubbles, [&](const Bubble& b) { return waits(b.key); });
    // Must be compared before the assignments below. New bubbles do not count as a change, but a
    // reordered waiting list does.
    const bool changed = update.working != working || update.waiting != waiting;
    working = update.working;
    waiting = update.waiting;
    return changed;
}

std::vector<Card> Activity::cards(runtime::Instant now) const {
    std::vector<Card> out;
    for (const Bubble& bubble : bubbles)
        out.push_back({.key = bubble.key,
                       .title = bubble.title,
                       .detail = ended_detail(bubble),
                       .kind = bubble.outcome == 1 ? CardKind::Stopped : CardKind::Finished});
    for (const WaitingItem& item : waiting)
        out.push_back(
            {.key = item.key, .title = item.title, .detail = waiting_detail(item), .kind = CardKind::Waiting});
    if (demo_shows_cards(demo_started, now)) {
        out.push_back({.key = std::string(demo_done_key),
                       .title = "Write the release notes",
                       .detail = "Finished: The notes are in CHANGELOG.md",
                       .kind = CardKind::Finished});
        out.push_back({.key = std::string(demo_waits_key),
                       .title = "Fix the login bug",
                       .detail = "Allow: npm test",
                       .kind = CardKind::Waiting});
    }
    if (!out.empty() && !dismissed.empty())
        std::erase_if(out, [this](const Card& card) { return dismissed.contains(card.key); });
    return out;
}

void Activity::start_demo(runtime::Instant now) {
    demo_started = now;
    std::erase_if(dismissed, [](const std::string& key) { return is_demo_key(key); });
}

bool Activity::animates(runtime::Instant now, bool menu_open) const {
    // The length is tested here as well, so a demonstration that is over but not yet reset by step
    // does not count as moving.
    const bool demo = demo_started && now - *demo_started < demo_length;
    return demo || working != 0 || !waiting.empty() || !bubbles.empty() || menu_open;
}

void Activity::step(runtime::Instant now) {
    ++tick;
    expire(bubbles, now);
    if (demo_started && now - *demo_started >= demo_length) demo_started.reset();
}

Mood Activity::mood(runtime::Instant now) const {
    if (demo_started) {
        const std::int64_t s = demo_seconds(*demo_started, now);
        // Working for seconds 0 to 2, Waiting for 3 to 15; from 16 on the real state decides, even
        // before step resets the start.
        if (s <= 2) return Mood::Working;
        if (s <= 15) return Mood::Waiting;
    }
    if (!waiting.empty()) return Mood::Waiting;
    if (working != 0) return Mood::Working;
    return Mood::Idle;
}

Pose Activity::pose(runtime::Instant now, bool colour_at_rest) const {
    Pose pose;
    switch (mood(now)) {
        case Mood::Waiting:
            pose.frame = tick % 2;
            pose.lift = tick % 2 == 1 ? 2.0f : 0.0f;
            break;
        case Mood::Working:
            // Half the pace of Waiting. At tick 5 Waiting gives frame 1 and lift 2, while Working
            // gives frame (5 / 2) % 2 = 0 and lift 1, since 5 % 4 is 1.
            pose.frame = (tick / 2) % 2;
            pose.lift = tick % 4 == 1 ? 1.0f : 0.0f;
            break;
        case Mood::Idle:
            pose.grey = !colour_at_rest;
            break;
    }
    return pose;
}

std::optional<std::string> Activity::open(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    drop_key(bubbles, *key);
    dismissed.insert(*key);
    if (is_demo_key(*key)) return std::nullopt;
    return key;
}

void Activity::dismiss(const Card& card) {
    // apply leaves no bubble for a waiting key, so there is none to drop. The dismissal holds for
    // as long as updates keep listing the key as waiting.
    if (card.kind != CardKind::Waiting) drop_key(bubbles, card.key);
    dismissed.insert(card.key);
}

}  // namespace companion
