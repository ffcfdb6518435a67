#pragma once

// A whole file read into memory for an export, the system's error as the
// failure.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/error.h"
#include "platform/beneath.h"

namespace slides {

[[nodiscard]] inline base::Result<std::string> read_export_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return base::fail(std::string(std::strerror(errno)));
    const std::streamoff size = in.tellg();
    if (size < 0) return base::fail(std::string(std::strerror(errno)));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return base::fail(std::string(std::strerror(errno ? errno : EIO)));
    return bytes;
}

// The same for a file of the deck, reached from `root` (the artifact's
// folder) without leaving it: a media folder that is a link leading out of
// it is refused, so nothing outside is carried into an export.
[[nodiscard]] inline base::Result<std::string> read_export_file(const std::filesystem::path& root,
                                                                const std::filesystem::path& path) {
    auto opened = platform::open_beneath(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!opened) return base::fail(std::move(opened.error()));
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) return base::fail(std::string(std::strerror(errno)));
    if (!S_ISREG(info.st_mode)) return base::fail(std::string("it is not a plain file"));
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(opened->get(), bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return base::fail(std::string(std::strerror(errno)));
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace slides
