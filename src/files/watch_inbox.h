#pragma once

// Where a project watcher's news waits for the UI thread: a set of paths,
// not a queue of events, so a path that changes a million times between two
// batches is held once. Past a bound of distinct paths the inbox holds one
// re-read of the whole root instead, whatever the event rate.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "files/watch_filter.h"
#include "runtime/channel.h"

namespace files {

// Far above what a checkout of a large branch changes at once.
inline constexpr std::size_t watch_inbox_bound = 65536;

struct WatchNews {
    std::vector<std::filesystem::path> changed;
    // Of `changed`, those that came into being or went away in the batch.
    std::vector<std::filesystem::path> created;
    std::vector<std::filesystem::path> deleted;
    std::vector<std::filesystem::path> ignored;
    bool rescan = false;
    bool limit = false;
    bool empty() const { return changed.empty() && ignored.empty() && !rescan && !limit; }
};

class WatchInbox {
public:
    // `wake` hears once each time the inbox stops being empty.
    WatchInbox(std::filesystem::path root, std::size_t bound, runtime::Sender<std::monostate> wake);

    // Any thread.
    void put(WatchMessage message);
    // Everything held, which empties the inbox.
    WatchNews take();

    // Paths held now and at most so far, for tests of a flood.
    std::size_t held() const;
    std::size_t most_held() const;

private:
    mutable std::mutex m_mutex;
    std::string m_root;
    std::size_t m_bound;
    runtime::Sender<std::monostate> m_wake;
    std::unordered_map<std::string, PathChange> m_changed;
    std::unordered_set<std::string> m_ignored;
    bool m_rescan = false;
    bool m_limit = false;
    // Past the bound: the root alone stands for everything until taken.
    bool m_whole = false;
    std::size_t m_most = 0;
};

}  // namespace files
