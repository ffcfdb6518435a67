#pragma once

// The element state a window keeps between frames: each state's model
// filed under its interned key, the view that reads it, the frame it is
// kept until and a version renewed by every change, so that a kept row can
// tell by the versions it read whether it must render again. Also the
// scroll offsets of scrolling elements that bring no scroll state of their
// own. The window renders and mounts; this files, renews and releases.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/scroll.h"
#include "gui/state_keys.h"
#include "runtime/app.h"

namespace gui {

class ElementStates {
public:
    struct Slot {
        std::type_index type;
        std::shared_ptr<void> entity;
        runtime::Subscription observer;
        runtime::EntityId view{};
        std::uint64_t frame = 0;
        std::uint64_t version = 0;
    };

    StateKeys& keys() { return m_keys; }
    const StateKeys& keys() const { return m_keys; }

    Slot* find(StateKey key) {
        auto it = m_slots.find(key);
        return it == m_slots.end() ? nullptr : &it->second;
    }
    const Slot* find(StateKey key) const {
        auto it = m_slots.find(key);
        return it == m_slots.end() ? nullptr : &it->second;
    }
    // Files a new state (in place of one of another type); it gets a new version.
    void file(StateKey key, Slot slot) {
        slot.version = ++m_versions;
        m_slots.insert_or_assign(key, std::move(slot));
    }
    // The state's model changed: its version is renewed, and the view that
    // reads it is given back to be drawn again (none once it was released).
    std::optional<runtime::EntityId> changed(StateKey key) {
        Slot* slot = find(key);
        if (!slot) return std::nullopt;
        slot->version = ++m_versions;
        return slot->view;
    }

    // What the frame being drawn read, by the view it was read in.
    void begin_frame() { m_used.clear(); }
    void note_used(StateKey key, runtime::EntityId view) { m_used.emplace_back(key, view); }
    // Keeps what frame `number` read and releases what it did not; the
    // keys of released state are forgotten once they far outnumber the kept
    // ones, so that a long run over many rows does not pile them up.
    void sweep(std::uint64_t number) {
        for (const auto& [key, view] : m_used) {
            if (Slot* slot = find(key)) {
                slot->frame = number;
                slot->view = view;
            }
        }
        std::erase_if(m_slots, [&](const auto& entry) { return entry.second.frame < number; });
        if (m_keys.size() > 4 * m_slots.size() + 1024)
            m_keys.keep_only([&](StateKey key) { return m_slots.contains(key); });
    }

    // The scroll offset of a scrolling element without a scroll state of its own.
    ScrollState& scroll_of(const std::string& key) {
        auto& state = m_scrolls[key];
        if (!state) state = std::make_shared<ScrollState>();
        return *state;
    }
    // Lets go of the scroll offsets of elements that no longer scroll.
    void keep_scrolls(const std::unordered_set<std::string>& live) {
        std::erase_if(m_scrolls, [&](const auto& entry) { return !live.contains(entry.first); });
    }

    std::size_t size() const { return m_slots.size(); }
    // Whether a state is filed under the key `described` (as `StateKeys::describe` writes it).
    bool has(const std::string& described) const {
        for (const auto& entry : m_slots)
            if (m_keys.describe(entry.first) == described) return true;
        return false;
    }
    void clear() { m_slots.clear(); }

private:
    StateKeys m_keys;
    std::unordered_map<StateKey, Slot> m_slots;
    std::uint64_t m_versions = 0;
    std::vector<std::pair<StateKey, runtime::EntityId>> m_used;
    std::unordered_map<std::string, std::shared_ptr<ScrollState>> m_scrolls;
};

}  // namespace gui
