#pragma once

#include <filesystem>
#include <string>

namespace ui {

// A local path as a file URL: back-slashes become slashes and only space,
// "#", "%" and "?" are escaped; other characters stay as they are.
std::string file_url(const std::filesystem::path& path);

}  // namespace ui
