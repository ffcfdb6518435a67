#pragma once

// Where the user was in the files tool, so that Back and Forward return
// there as a browser's buttons do: places are recorded before each jump
// (another file brought to the front, a cursor move of ten lines or more),
// and each step moves the place the user is at onto the other list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/entity.h"

namespace workspace {

struct Place {
    // The tab's display path.
    std::string path;
    // From 0.
    std::uint32_t line = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

class PlaceHistory {
public:
    static constexpr std::size_t limit = 100;

    // Nothing while a step is being taken; the same place as the last one
    // is not added twice; the forward list is emptied either way.
    void record(Place place);

    // Takes the newest place of the back (or forward) list that `usable`
    // accepts, dropping for good those it refuses, and puts `current`, when
    // there is one, on the other list. None when no place is left.
    std::optional<Place> step(bool back, std::optional<Place> current, const std::function<bool(const Place&)>& usable);

    // Set while the panel goes to a place it took, so that the jump this
    // makes is not recorded.
    bool navigating = false;

    const std::vector<Place>& back_places() const { return m_back; }
    const std::vector<Place>& forward_places() const { return m_forward; }

private:
    std::vector<Place> m_back;
    std::vector<Place> m_forward;
};

// The order documents were in front, least recent first: `id` moves to the end.
void note_recent(std::vector<runtime::EntityId>& recency, runtime::EntityId id);

}  // namespace workspace
