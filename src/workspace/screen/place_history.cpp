/*
 * Keeps two stacks of places, newest at the back; a step pops from one and pushes the current
 * place onto the other.
 */
#include "workspace/screen/place_history.h"

#include <algorithm>

namespace workspace {

void PlaceHistory::record(Place place) {
    if (navigating) return;
    if (m_back.empty() || m_back.back() != place) {
        m_back.push_back(std::move(place));
        // The oldest place is at the front: a 101st entry drops it and leaves 100.
        if (m_back.size() > limit) m_back.erase(m_back.begin());
    }
    m_forward.clear();
}

std::optional<Place> PlaceHistory::step(bool back, std::optional<Place> current,
                                        const std::function<bool(const Place&)>& usable) {
    std::vector<Place>& from = back ? m_back : m_forward;
    std::vector<Place>& to = back ? m_forward : m_back;
    while (!from.empty()) {
        Place place = std::move(from.back());
        from.pop_back();
        if (!usable(place)) continue;
        // Straight onto the other list: neither compared nor limited.
        if (current) to.push_back(std::move(*current));
        return place;
    }
    return std::nullopt;
}

void note_recent(std::vector<runtime::EntityId>& recency, runtime::EntityId id) {
    // Removing the old entry first keeps `id` in the list once.
    std::erase(recency, id);
    recency.push_back(id);
}

}  // namespace workspace
