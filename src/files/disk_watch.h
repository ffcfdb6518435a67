#pragma once

// The program's one watch on the disk: one kernel watch per folder, shared by
// every tree that holds the folder (nested roots count their holders), and a
// thread of its own that reads the events and hands them to the holders'
// handlers. The thread is joined when the last owner drops the watch.
//
//   auto disk = files::DiskWatch::start();
//   auto hold = (*disk)->watch(root, files::WatchDepth::Tree, [](const files::DiskEvent& e) { ... });
//
// Handlers run on the watch's thread (or, while a tree is first walked, on
// the thread that asked for it), never at the same time as each other, and
// never after their registration was dropped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/inotify.h"

namespace files {

// What happened at a path, as far as the kernel's events tell: an entry made
// or moved in, changed, or removed or moved away.
enum class PathChange { Created, Changed, Deleted };

struct DiskEvent {
    enum class Kind {
        Changed,     // something at `path` was made, changed, moved or removed
        Overflow,    // the system dropped events: anything may have changed
        WatchLimit,  // a folder of the tree could not be watched: the system's limit
    };
    Kind kind = Kind::Changed;
    std::filesystem::path path;
    PathChange change = PathChange::Changed;
};
using DiskEventHandler = std::function<void(const DiskEvent&)>;

enum class WatchDepth {
    Tree,    // the folder and every folder below it, including folders made later
    Folder,  // the folder's own entries only
};

// The names among `names`, entries of `folder`, that git tracks; an error
// when that cannot be told.
using TrackedNames = std::function<base::Result<std::vector<std::string>>(const std::filesystem::path& folder,
                                                                          const std::vector<std::string>& names)>;

struct DiskWatchOptions {
    platform::Inotify::AddWatchCall add_watch = {};
    // Asked before a folder inside a git work tree loses the temporary files
    // a crashed save left there: a tracked file is the user's, whatever its
    // name. Without it, or when it fails, such a folder keeps them.
    TrackedNames tracked = {};
};

class DiskWatch {
public:
    [[nodiscard]] static base::Result<std::shared_ptr<DiskWatch>> start(DiskWatchOptions options = {});
    ~DiskWatch();
    DiskWatch(const DiskWatch&) = delete;
    DiskWatch& operator=(const DiskWatch&) = delete;

    struct State;
    // Keeps a folder watched until dropped.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration();

    private:
        friend class DiskWatch;
        Registration(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    // Fails when the folder itself cannot be watched (it is missing, say).
    // Running out of watches is not a failure: the handler hears WatchLimit.
    [[nodiscard]] base::Result<Registration> watch(const std::filesystem::path& folder, WatchDepth depth,
                                                   DiskEventHandler handler);

    // The number of kernel watches held now.
    std::size_t watch_count() const;

private:
    explicit DiskWatch(std::shared_ptr<State> state);
    void run();

    std::shared_ptr<State> m_state;
    std::jthread m_thread;
};

}  // namespace files
