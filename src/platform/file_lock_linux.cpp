#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/file_lock.h"
#include "platform/folders.h"

namespace platform {

base::Result<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
    // Close-on-exec, so that no child inherits the descriptor and with it the lock.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::fail(PlatformErrorKind::Io, fmt::format("The lock file {} could not be opened: {}.", path.string(),
                                                             base::errno_text(errno)));
    UniqueFd owned(fd);
    // An open-file-description lock belongs to this descriptor rather than to
    // the process, so a second attempt from this process is refused as well.
    // A length of 0 covers the whole file, however long it grows.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;
    const int r = retry_on_eintr([&] { return ::fcntl(owned.get(), F_OFD_SETLK, &request); });
    if (r != 0) {
        if (errno == EAGAIN || errno == EACCES)
            return base::fail(PlatformErrorKind::Busy, fmt::format("The file {} is already locked.", path.string()));
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("The file {} could not be locked: {}.", path.string(), base::errno_text(errno)));
    }
    return FileLock(path, std::move(owned));
}

}  // namespace platform
