#pragma once

// Paths inside the user's home folder written short, with "~" for it.

#include <filesystem>
#include <optional>
#include <string>

namespace ui {

// The label of the path: "~" for the home folder itself, "~/" and the rest
// (its separators as they stand) for a path inside it, else the whole path.
// Reads HOME on every call; characters that do not decode become U+FFFD.
std::string home_path_label(const std::filesystem::path& path);
// The same against a given home folder; none leaves every path whole.
std::string home_path_label(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);

}  // namespace ui
