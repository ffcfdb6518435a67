#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace slides::testing {

// The whole file, or the empty text when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace slides::testing
