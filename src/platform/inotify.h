#pragma once

// The kernel's folder watch: one descriptor, one watch per folder, events
// read in bulk. The watcher above owns it and the thread that reads it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace platform {

enum class WatchErrorKind {
    Limit = 1,  // the user's share of watches is used up
    Failed,
};
constexpr std::string_view error_domain(WatchErrorKind) { return "platform.watch"; }

struct InotifyEvent {
    int watch = -1;  // -1 for a queue overflow
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;  // empty for the watched folder itself
};

class Inotify {
public:
    // The system call that adds a watch, replaceable so that tests can run
    // out of watches; it answers a descriptor or -1 with errno set.
    using AddWatchCall = std::function<int(int fd, const char* path, std::uint32_t mask)>;

    [[nodiscard]] static base::Result<Inotify> open(AddWatchCall add_watch = {});

    // The watch of the folder's inode; a folder watched already answers its
    // existing watch. WatchErrorKind::Limit when the system follows no more.
    [[nodiscard]] base::Result<int> add_watch(const std::filesystem::path& folder, std::uint32_t mask);
    void remove_watch(int watch);

    // Blocks until events come or wake() is called; an empty list after a
    // wake. Events that were cut off by the end of a read come with the next.
    [[nodiscard]] base::Result<std::vector<InotifyEvent>> wait();
    // Any thread: makes the current or next wait() return.
    void wake();

private:
    Inotify(UniqueFd fd, UniqueFd wake_fd, AddWatchCall add_watch);
    UniqueFd m_fd;
    UniqueFd m_wake;
    AddWatchCall m_add_watch;
};

}  // namespace platform
