#pragma once

// A whole file read into memory for an export, the system's error as the
// failure.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"

namespace slides {

[[nodiscard]] inline base::Result<std::string> read_export_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::fail(std::string(std::strerror(errno)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return base::fail(std::string(std::strerror(errno)));
    return bytes;
}

}  // namespace slides
