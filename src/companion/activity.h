#pragma once

// What the companion knows of the agents' work: the waiting items and the
// working count of the latest update, short-lived bubbles for ended turns,
// the cards the user put away and the demonstration, with the cards and the
// pose they give at a moment. Plain values over the runtime's clock; the
// companion entity holds one and drives it.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/clock.h"

namespace companion {

struct Sprite;

struct WaitingItem {
    std::string key;
    std::string title;
    std::string detail;
    friend bool operator==(const WaitingItem&, const WaitingItem&) = default;
};

struct ActivityEvent {
    std::string key;
    std::string title;
    std::string detail;
    // 0 finished, 1 stopped with an error, 2 stopped (`detail` is the chat's own line).
    std::uint8_t outcome = 0;
};

struct ActivityUpdate {
    std::vector<WaitingItem> waiting;
    std::vector<ActivityEvent> events;
    std::uint64_t working = 0;
};

struct Bubble {
    std::string key;
    std::string title;
    std::string detail;
    std::uint8_t outcome = 0;
    runtime::Instant until{};
};

enum class CardKind : std::uint8_t { Finished = 0, Stopped = 1, Waiting = 2 };

struct Card {
    std::string key;
    std::string title;
    std::string detail;
    CardKind kind = CardKind::Finished;
    friend bool operator==(const Card&, const Card&) = default;
};

enum class Mood : std::uint8_t { Idle, Working, Waiting };

struct Pose {
    const Sprite* sprite = nullptr;
    std::uint64_t frame = 0;
    float lift = 0.0f;
    float cell = 4.0f;
    bool grey = false;
};

inline constexpr auto bubble_life = std::chrono::seconds(14);
inline constexpr auto demo_length = std::chrono::seconds(16);
inline constexpr std::string_view demo_done_key = "try-done";
inline constexpr std::string_view demo_waits_key = "try-waits";

bool is_demo_key(std::string_view key);

struct Activity {
    std::vector<WaitingItem> waiting;
    std::uint64_t working = 0;
    // Oldest first; no two share a key.
    std::vector<Bubble> bubbles;
    std::unordered_set<std::string> dismissed;
    std::optional<runtime::Instant> demo_started;
    // Ticker steps since the ticker last ended by itself.
    std::uint64_t tick = 0;

    // Applies an update; whether the waiting list or the working count changed.
    bool apply(const ActivityUpdate& update, runtime::Instant now);
    // The cards to show, real ones first.
    std::vector<Card> cards(runtime::Instant now) const;
    void start_demo(runtime::Instant now);
    // Whether anything moves: the demonstration, an agent at work or
    // waiting, a bubble, or the open menu.
    bool animates(runtime::Instant now, bool menu_open) const;
    // A ticker step's own part: the count goes up, bubbles expire and an
    // ended demonstration goes.
    void step(runtime::Instant now);
    Mood mood(runtime::Instant now) const;
    // Frame, lift and grey for the mood and the count; the sprite and the
    // cell are the caller's.
    Pose pose(runtime::Instant now, bool colour_at_rest) const;
    // A card opened (or the character clicked with the card's key): the key
    // the open hook gets, none for a demonstration card or no key.
    std::optional<std::string> open(const std::optional<std::string>& key);
    void dismiss(const Card& card);
};

}  // namespace companion
