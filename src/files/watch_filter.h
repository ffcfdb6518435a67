#pragma once

// What a project watcher lets through to the UI thread: the watch's thread
// runs the filter on every event, so that busy ignored trees (dependency
// folders) and git's own bookkeeping never leave it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "files/disk_watch.h"
#include "files/ignore_rules.h"
#include "runtime/channel.h"

namespace files {

class WatchInbox;

struct WatchMessage {
    enum class Kind {
        Changed,         // a path no rule ignores, or one of git's kept files
        IgnoredChanged,  // an ignored path that a registration asked for
        WatchLimit,      // a folder could not be watched: the system's limit
        Rescan,          // the system dropped events
    };
    Kind kind = Kind::Changed;
    std::filesystem::path path;
    PathChange change = PathChange::Changed;
    friend bool operator==(const WatchMessage&, const WatchMessage&) = default;
};

// The ignored paths that views show (an expanded ignored folder, an ignored
// file open in a tab), by registration key. Publishers run on the UI thread,
// the filter on the watch's thread.
class InterestRegistry {
public:
    using PathSet = std::unordered_set<std::string>;
    // A key never answered before by this registry: 0, 1, 2 ...
    std::uint64_t new_key() { return m_next_key.fetch_add(1); }
    // No set removes the key's entry; an equal set changes nothing.
    void set(std::uint64_t key, std::optional<PathSet> paths);
    // Whether a set holds the path or its parent folder.
    bool wants(const std::string& path, const std::string& parent) const;
    std::size_t key_count() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, PathSet> m_sets;
    std::atomic<std::uint64_t> m_next_key{0};
};

class WatchFilter {
public:
    WatchFilter(std::filesystem::path root, std::shared_ptr<const IgnoreRules> rules,
                std::shared_ptr<InterestRegistry> interests, runtime::Sender<WatchMessage> sender);
    // Into an inbox that holds each path once, instead of a queue.
    WatchFilter(std::filesystem::path root, std::shared_ptr<const IgnoreRules> rules,
                std::shared_ptr<InterestRegistry> interests, std::shared_ptr<WatchInbox> inbox);

    // The watch's thread: sends what the event becomes.
    void handle(const DiskEvent& event);
    // What a changed path becomes; none when it is dropped.
    std::optional<WatchMessage::Kind> decide(const std::string& path) const;
    // Inside ".git" only the files whose change means a new branch, index,
    // fetch, merge or ref are kept; `relative` is the path inside ".git".
    static bool keeps_git_path(std::string_view relative);

    // Messages sent so far, for tests that wait for a burst to be read.
    std::uint64_t sent() const { return m_sent.load(); }

private:
    std::string m_root;
    std::string m_git_folder;
    std::shared_ptr<const IgnoreRules> m_rules;
    std::shared_ptr<InterestRegistry> m_interests;
    runtime::Sender<WatchMessage> m_sender;
    std::shared_ptr<WatchInbox> m_inbox;
    std::atomic<std::uint64_t> m_sent{0};
};

}  // namespace files
