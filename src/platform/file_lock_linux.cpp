#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/program_end.h"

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

void FileLock::keep_until_exit() && { close_at_end(m_fd.release()); }

namespace {

std::optional<std::string> link_text(const std::string& link) {
    char text[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), text, sizeof text);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(n));
}

// The numeric names in a folder of /proc (its processes, or a process's
// threads or descriptors).
std::vector<std::string> numbered_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

// A process's state letter, which follows its name's closing parenthesis
// in its stat file (the name itself may hold one).
char process_state(const std::string& pid) {
    UniqueFd fd(::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return '?';
    char text[512];
    const ssize_t n = retry_on_eintr([&] { return ::read(fd.get(), text, sizeof text); });
    if (n <= 0) return '?';
    const std::string_view read(text, static_cast<std::size_t>(n));
    const std::size_t closing = read.rfind(')');
    return closing != std::string_view::npos && closing + 2 < read.size() ? read[closing + 2] : '?';
}

}  // namespace

bool held_by_an_ended_process(const std::filesystem::path& path) {
    // The name the kernel gives the file, as other processes' descriptors
    // show it, taken from a descriptor that does not open the file for use.
    UniqueFd own(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!own.valid()) return false;
    const std::optional<std::string> name = link_text("/proc/self/fd/" + std::to_string(own.get()));
    if (!name) return false;
    for (const std::string& pid : numbered_entries("/proc")) {
        // An ended process whose last thread cannot go yet is a zombie
        // whose own descriptors are no longer listed; its threads' are.
        if (process_state(pid) != 'Z') continue;
        const std::string tasks = "/proc/" + pid + "/task/";
        for (const std::string& task : numbered_entries(tasks))
            for (const std::string& fd : numbered_entries(tasks + task + "/fd"))
                if (link_text(tasks + task + "/fd/" + fd) == name) return true;
    }
    return false;
}

}  // namespace platform
