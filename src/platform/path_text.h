#pragma once

// Paths as text: for messages, stored records and links. Every layer that
// writes a path goes through these, so a path reads the same everywhere.

#include <filesystem>
#include <string>

namespace platform {

// The path's bytes as UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A local path as a file URL: back-slashes become slashes and only space,
// "#", "%" and "?" are escaped, other characters stay as they are; "file://"
// goes in front of an absolute path, "file:///" in front of any other.
std::string file_url(const std::filesystem::path& path);

}  // namespace platform
