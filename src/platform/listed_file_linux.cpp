/*
 * Opens a name inside an already open folder without waiting, and asks what kind of file it is
 * only when a read reports that it would block. A regular file then loses O_NONBLOCK and is read
 * again, and anything else is refused.
 */
#include "platform/listed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/read_file.h"

namespace platform {

base::Result<ListedFile> ListedFile::open(int folder, const char* name) {
    // O_NOCTTY keeps a terminal found at the name from becoming the process's controlling
    // terminal.
    UniqueFd fd(retry_on_eintr(
        [&] { return ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK); }));
    if (!fd.valid()) {
        const int error = errno;
        return base::fail(base::Error(error == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                                      base::errno_text(error)));
    }
    return ListedFile(std::move(fd));
}

base::Result<std::size_t> ListedFile::read(char* into, std::size_t room) {
    // Runs at most twice. The first EAGAIN on a regular file clears O_NONBLOCK, and a second one
    // finds the flag already clear and fails.
    for (;;) {
        const ssize_t got = retry_on_eintr([&] { return ::read(m_fd.get(), into, room); });
        if (got >= 0) return static_cast<std::size_t>(got);
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK)
            return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(error)));
        struct stat facts {};
        if (::fstat(m_fd.get(), &facts) != 0)
            return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(errno)));
        if (!S_ISREG(facts.st_mode))
            return base::fail(base::Error(PlatformErrorKind::Refused,
                                          fmt::format("The file is {} now, not a plain file, so it is not read.",
                                                      kind_of_special_file(facts.st_mode))));
        // Cleared once: a file that still answers so fails rather than spins.
        const int flags = ::fcntl(m_fd.get(), F_GETFL);
        // The flag is cleared on the open descriptor, so later calls of read wait as needed
        // without coming here again.
        if (flags < 0 || (flags & O_NONBLOCK) == 0 || ::fcntl(m_fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return base::fail(base::Error(PlatformErrorKind::Io, base::errno_text(EAGAIN)));
    }
}

}  // namespace platform
