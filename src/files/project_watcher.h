#pragma once

// The workspace's source of news from the disk: one watcher per root folder
// for the whole program, shared by every window and schedule that follows
// it, telling its subscribers in batches (at most one of each event every
// 150 ms) which paths changed. Between batches each path is held once, and
// past a bound the batch is one re-read of the root (see watch_inbox.h).
//
//   auto watcher = files::ProjectWatcher::shared(root, app);
//   auto s = app.subscribe<files::FilesChanged>(watcher, [](const files::FilesChanged& e) { ... });
//
// Ignored paths reach subscribers only when a registration in `interests()`
// asks for them (see watch_filter.h).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk_watch.h"
#include "files/watch_filter.h"
#include "files/watch_inbox.h"
#include "runtime/app.h"

namespace files {

// Paths sorted and without duplicates, never empty.
struct FilesChanged {
    std::vector<std::filesystem::path> paths;
    // Of `paths`, those made and those removed (or moved in and away); the
    // rest changed.
    std::vector<std::filesystem::path> created = {};
    std::vector<std::filesystem::path> deleted = {};
    // The system dropped events: every listed folder may be out of date, not
    // only the ones holding `paths` (which is then the root).
    bool rescan = false;
};
struct IgnoredFilesChanged {
    std::vector<std::filesystem::path> paths;
};
// A folder of the tree could not be watched: the system's limit on watches.
struct WatchLimitReached {};

// What the files panel shows, once a run, on WatchLimitReached.
inline constexpr std::string_view watch_limit_notice =
    "This workspace has more folders than the system follows at once (fs.inotify.max_user_watches). "
    "Changes in some of them show when you come back to the window.";

inline constexpr std::chrono::milliseconds watch_batch_window{150};

class ProjectWatcher {
public:
    // The watcher of a root folder, made when none is alive; "/w/app" and
    // "/w/app/" name one root.
    static runtime::Entity<ProjectWatcher> shared(const std::filesystem::path& root, runtime::App& app);
    // A watcher of one file (its folder watched without descending); not shared.
    static runtime::Entity<ProjectWatcher> for_file(const std::filesystem::path& file, runtime::App& app);
    // The process-wide disk watch the watchers made from now on use; made on
    // first need otherwise. Tests give one that runs out of watches.
    static void use_disk_watch(runtime::App& app, std::shared_ptr<DiskWatch> disk);
    // How the disk watch made on first need tells which files git tracks
    // (see `DiskWatchOptions::tracked`); the program's start gives git's.
    static void use_tracked_names(runtime::App& app, TrackedNames tracked);
    static bool has_tracked_names(const runtime::App& app);
    // Which roots get a watcher that watches nothing. Without a rule of its
    // own, a network drive's folder: its server's changes never reach the
    // system's watch, and the walk that sets one up (and the reading of its
    // ignore files) would wait on a server that may not answer, on the UI
    // thread.
    static void leave_unwatched(runtime::App& app, std::function<bool(const std::filesystem::path&)> unwatched);
    static bool leaves_unwatched(const runtime::App& app, const std::filesystem::path& root);
    // That process-wide disk watch, for a watch of a few folders of one's own;
    // none when the system gave no watch.
    static std::shared_ptr<DiskWatch> disk(runtime::App& app);

    const std::filesystem::path& root() const { return m_root; }
    const std::shared_ptr<InterestRegistry>& interests() const { return m_interests; }
    bool is_watching() const { return m_watch.has_value(); }
    // Messages its filter has sent, for tests that wait for a burst.
    std::uint64_t messages_sent() const { return m_filter ? m_filter->sent() : m_file_messages->load(); }
    // The most paths its inbox has held between two batches.
    std::size_t most_held() const { return m_inbox ? m_inbox->most_held() : 0; }
    // The bound of the inboxes of the watchers made from now on, past which
    // a batch is one re-read of the root; tests lower it.
    static void use_inbox_bound(runtime::App& app, std::size_t bound);

private:
    static ProjectWatcher make(const std::filesystem::path& root, const std::filesystem::path& watched,
                               WatchDepth depth, bool single_file, runtime::Context<ProjectWatcher>& cx);

    std::filesystem::path m_root;
    std::shared_ptr<InterestRegistry> m_interests = std::make_shared<InterestRegistry>();
    std::shared_ptr<WatchFilter> m_filter;
    std::shared_ptr<WatchInbox> m_inbox;
    std::shared_ptr<std::atomic<std::uint64_t>> m_file_messages = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<DiskWatch> m_disk;
    std::optional<DiskWatch::Registration> m_watch;
    runtime::Task<void> m_batches;
};

// The application's watchers by root (a global, UI thread only); entries of
// released watchers are purged when the next folder watcher is made.
struct WatchRegistry {
    std::shared_ptr<DiskWatch> disk;
    TrackedNames tracked;
    std::function<bool(const std::filesystem::path&)> unwatched;
    std::size_t inbox_bound = watch_inbox_bound;
    std::map<std::string, runtime::WeakEntity<ProjectWatcher>> roots;
};

// The root's key: the path made normal, without a trailing "/".
std::string watch_root_key(const std::filesystem::path& root);

}  // namespace files
