/*
 * Keeps the visited locations on a back and a forward stack, newest last. record adds to the first
 * and clears the second; step moves between them.
 */
#include "files/location_history.h"

namespace files {

void LocationHistory::record(Location location) {
    if (m_navigating) return;
    if (m_back.empty() || m_back.back() != location) {
        m_back.push_back(std::move(location));
        // Drops the oldest entry.
        if (m_back.size() > limit) m_back.erase(m_back.begin());
    }
    m_forward.clear();
}

std::optional<Location> LocationHistory::step(bool back, std::optional<Location> current,
                                              const std::function<bool(const std::string&)>& exists) {
    auto& from = back ? m_back : m_forward;
    auto& to = back ? m_forward : m_back;
    while (!from.empty()) {
        Location next = std::move(from.back());
        from.pop_back();
        // Entries that no longer exist are discarded for good, and the search goes on to older
        // ones.
        if (exists && !exists(next.display_path)) continue;
        // A direct push: the limit is for what the user records.
        if (current) to.push_back(std::move(*current));
        return next;
    }
    return std::nullopt;
}

}  // namespace files
