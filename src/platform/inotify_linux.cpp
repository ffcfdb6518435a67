/*
 * Wraps one inotify descriptor and one eventfd so that a thread can sleep until folders change or
 * another thread wakes it. Watches are added through a replaceable call and known by the number
 * the kernel gives them, which each event carries back. The waiting side polls both descriptors,
 * lets a wake win over pending events, and otherwise drains the kernel's queue into a list of
 * events that own their names.
 */
#include "platform/inotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/fd_io.h"

namespace platform {

Inotify::Inotify(UniqueFd fd, UniqueFd wake_fd, AddWatchCall add_watch)
    : m_fd(std::move(fd)), m_wake(std::move(wake_fd)), m_add_watch(std::move(add_watch)) {}

base::Result<Inotify> Inotify::open(AddWatchCall add_watch) {
    // Non-blocking, because the waiting side reads until EAGAIN; a blocking descriptor would hang
    // there once the queue was empty.
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd)
        return base::fail(WatchErrorKind::Failed,
                          fmt::format("cannot start a folder watch: {}", base::errno_text(errno)));
    UniqueFd wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_fd)
        return base::fail(WatchErrorKind::Failed,
                          fmt::format("cannot start a folder watch: {}", base::errno_text(errno)));
    if (!add_watch)
        add_watch = [](int f, const char* path, std::uint32_t mask) { return ::inotify_add_watch(f, path, mask); };
    return Inotify(std::move(fd), std::move(wake_fd), std::move(add_watch));
}

base::Result<int> Inotify::add_watch(const std::filesystem::path& folder, std::uint32_t mask) {
    // With the system's own call, adding a folder that is watched already returns the same number
    // and replaces its mask, unless the mask holds IN_MASK_ADD.
    int wd = m_add_watch(m_fd.get(), folder.c_str(), mask);
    if (wd >= 0) return wd;
    int err = errno;
    // ENOSPC has a kind of its own so that the caller can tell a used-up limit from a folder that
    // cannot be watched.
    if (err == ENOSPC)
        return base::fail(
            WatchErrorKind::Limit,
            fmt::format("The system follows no more folders (fs.inotify.max_user_watches) for {}.", folder.string()));
    return base::fail(WatchErrorKind::Failed,
                      fmt::format("The system refused to watch {}: {}.", folder.string(), base::errno_text(err)));
}

// The kernel answers a removal with an IN_IGNORED event, and events queued earlier may still
// arrive, so the reader must expect numbers it has already removed.
void Inotify::remove_watch(int watch) { (void)::inotify_rm_watch(m_fd.get(), watch); }

base::Result<std::vector<InotifyEvent>> Inotify::wait() {
    std::array<pollfd, 2> fds{pollfd{m_fd.get(), POLLIN, 0}, pollfd{m_wake.get(), POLLIN, 0}};
    if (poll_until(fds, std::nullopt) < 0)
        return base::fail(WatchErrorKind::Failed,
                          fmt::format("waiting for folder changes failed: {}", base::errno_text(errno)));
    std::vector<InotifyEvent> events;
    if (fds[1].revents & POLLIN) {
        // One read resets the counter to 0, so several wakes before it end a single wait. Without
        // the read the descriptor would stay readable and every later wait would return at once.
        // Folder events stay queued in the kernel for the next call.
        std::uint64_t count = 0;
        (void)!::read(m_wake.get(), &count, sizeof count);
        return events;
    }
    // Aligned for the event header, and far larger than one event with the longest name, since a
    // read fails when the next event does not fit.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    while (true) {
        const ssize_t n = retry_on_eintr([&] { return ::read(m_fd.get(), buffer.data(), buffer.size()); });
        if (n < 0) {
            if (errno == EAGAIN) break;
            return base::fail(WatchErrorKind::Failed,
                              fmt::format("reading folder changes failed: {}", base::errno_text(errno)));
        }
        if (n == 0) break;
        // The kernel writes whole events only.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event header;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            InotifyEvent event{.watch = header.wd, .mask = header.mask, .cookie = header.cookie, .name = {}};
            // `len` includes zero bytes of padding, so the name ends at the first zero. For
            // "a.txt" the kernel gives a `len` of 16: the name takes 5 bytes, and `at` moves on by
            // 16 + 16 = 32.
            if (header.len)
                event.name = std::string(buffer.data() + at + sizeof header,
                                         ::strnlen(buffer.data() + at + sizeof header, header.len));
            events.push_back(std::move(event));
            at += static_cast<ssize_t>(sizeof header + header.len);
        }
        // A read that fills less than half the buffer (under 32768 bytes) is taken to have emptied
        // the queue, which saves a further call. Anything that came meanwhile makes the next poll
        // return at once.
        if (n < static_cast<ssize_t>(buffer.size() / 2)) break;
    }
    return events;
}

void Inotify::wake() {
    // Adds to the eventfd's counter, which lasts until it is read, so a wake sent before the wait
    // begins is not lost.
    std::uint64_t one = 1;
    (void)!::write(m_wake.get(), &one, sizeof one);
}

}  // namespace platform
