#include "base/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace base {

namespace {

// Open with O_NONBLOCK, so that a FIFO at the name never holds the thread,
// then kept only as a regular file, made blocking again. What is opened here
// is a local file or a table of the kernel's, whose opens and reads a
// signal does not cut short.
int open_regular(const std::string& path, int flags, mode_t mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) (void)::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::optional<std::string> read_system_file(const std::string& path, std::size_t max_bytes) {
    const int fd = open_regular(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string text;
    bool failed = false;
    char chunk[4096];
    while (text.size() < max_bytes) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) failed = true;
        if (got <= 0) break;
        text.append(chunk, std::min(static_cast<std::size_t>(got), max_bytes - text.size()));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return text;
}

std::FILE* open_appended_file(const std::string& path) {
    const int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

}  // namespace base
