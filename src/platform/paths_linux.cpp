#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"
#include "platform/paths.h"

namespace platform {

base::Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    // The system reads the path only up to a NUL, and would answer for the
    // folder in front of it.
    if (auto nul = path.native().find('\0'); nul != std::string::npos)
        return base::fail(PlatformErrorKind::NotFound,
                          fmt::format("{}: the path holds a NUL character", path.native().substr(0, nul)));
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return base::fail(errno == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                          fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return std::filesystem::path(buffer);
}

base::Result<std::filesystem::path> current_exe() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("The program's own path is unknown: {}", std::strerror(errno)));
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(n)));
}

}  // namespace platform
