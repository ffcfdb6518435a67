/*
 * Merges messages into two tables of paths and two flags, all under one mutex, until take() hands
 * them over as one batch. put() wakes the reader only when it finds everything empty, so the
 * reader has to call take() before another wake can come. When a new path meets a full inbox, the
 * tables collapse to the root and further paths are turned away until the next take().
 */
#include "files/watch_inbox.h"

#include <algorithm>
#include <utility>

namespace files {

namespace {

// Two events of one path in a batch as one: made then changed is made, gone
// then made again is changed.
PathChange combined(PathChange before, PathChange now) {
    // A deletion wins over whatever came before, so a path made and deleted within one batch is
    // still told as deleted.
    if (now == PathChange::Deleted) return PathChange::Deleted;
    if (now == PathChange::Created) return before == PathChange::Deleted ? PathChange::Changed : PathChange::Created;
    return before == PathChange::Created ? PathChange::Created : PathChange::Changed;
}

}  // namespace

WatchInbox::WatchInbox(std::filesystem::path root, std::size_t bound, runtime::Sender<std::monostate> wake)
    : m_root(root.string()), m_bound(std::max<std::size_t>(bound, 1)), m_wake(std::move(wake)) {}

void WatchInbox::put(WatchMessage message) {
    bool was_empty = false;
    {
        std::lock_guard lock(m_mutex);
        // Has to be read before the switch adds anything. m_whole needs no test, as it is only set
        // along with m_rescan.
        was_empty = m_changed.empty() && m_ignored.empty() && !m_rescan && !m_limit;
        switch (message.kind) {
            case WatchMessage::Kind::WatchLimit:
                m_limit = true;
                break;
            case WatchMessage::Kind::Rescan:
                m_rescan = true;
                [[fallthrough]];
            case WatchMessage::Kind::Changed:
            case WatchMessage::Kind::IgnoredChanged: {
                if (m_whole) break;
                const bool ignored = message.kind == WatchMessage::Kind::IgnoredChanged;
                std::string path = message.path.string();
                if (ignored && m_ignored.contains(path)) break;
                if (!ignored) {
                    if (auto held = m_changed.find(path); held != m_changed.end()) {
                        held->second = combined(held->second, message.change);
                        break;
                    }
                }
                // Only a path new to its table gets here, so repeats never cause the collapse.
                // With a bound of 2 and "a" and "b" held as changed, another change of "a" merges
                // above, while "c" clears both and leaves the root alone.
                if (m_changed.size() + m_ignored.size() >= m_bound) {
                    // One re-read of the root costs less than holding more.
                    m_changed.clear();
                    m_ignored.clear();
                    m_changed.emplace(m_root, PathChange::Changed);
                    m_rescan = true;
                    m_whole = true;
                    break;
                }
                if (ignored)
                    m_ignored.insert(std::move(path));
                else
                    m_changed.emplace(std::move(path), message.change);
                m_most = std::max(m_most, m_changed.size() + m_ignored.size());
                break;
            }
        }
    }
    // Sent after the lock is released, so the woken reader need not wait for this call to let go
    // of it.
    if (was_empty) (void)m_wake.try_send(std::monostate{});
}

WatchNews WatchInbox::take() {
    WatchNews news;
    std::unordered_map<std::string, PathChange> changed;
    std::unordered_set<std::string> ignored;
    {
        // Only the swap needs the lock; the path lists are built after it, so a large batch does
        // not hold up put().
        std::lock_guard lock(m_mutex);
        // Moved out whole, so a flood's table goes back with it.
        changed = std::exchange(m_changed, {});
        ignored = std::exchange(m_ignored, {});
        news.rescan = m_rescan;
        news.limit = m_limit;
        m_rescan = m_limit = m_whole = false;
    }
    news.changed.reserve(changed.size());
    for (const auto& [path, change] : changed) {
        news.changed.emplace_back(path);
        if (change == PathChange::Created) news.created.emplace_back(path);
        if (change == PathChange::Deleted) news.deleted.emplace_back(path);
    }
    news.ignored.reserve(ignored.size());
    for (const auto& path : ignored) news.ignored.emplace_back(path);
    return news;
}

// The flags are not counted: with only a watch limit waiting this is 0, though take() would still
// return news.
std::size_t WatchInbox::held() const {
    std::lock_guard lock(m_mutex);
    return m_changed.size() + m_ignored.size();
}

std::size_t WatchInbox::most_held() const {
    std::lock_guard lock(m_mutex);
    return m_most;
}

}  // namespace files
