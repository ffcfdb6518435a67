#pragma once

// A whole file read into memory for an export, the system's error as the
// failure.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errno_text.h"
#include "base/error.h"
#include "platform/read_file.h"

namespace slides {

[[nodiscard]] inline base::Result<std::string> read_export_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return base::fail(base::errno_text(errno));
    const std::streamoff size = in.tellg();
    if (size < 0) return base::fail(base::errno_text(errno));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return base::fail(base::errno_text(errno ? errno : EIO));
    return bytes;
}

// The same for a file of the deck, reached from `root` (the artifact's
// folder) without leaving it: a media folder that is a link leading out of
// it is refused, so nothing outside is carried into an export.
[[nodiscard]] inline base::Result<std::string> read_export_file(const std::filesystem::path& root,
                                                                const std::filesystem::path& path) {
    return platform::with_root(platform::NamedFolder{root}, [&](const platform::Root& reached) {
        return platform::read_file_beneath(reached, path);
    });
}

}  // namespace slides
