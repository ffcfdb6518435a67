#pragma once

// The space a folder's files take, as their sizes add up: each file's own
// size, a file with several hard links once, a link counted as the link
// itself and never followed; folders add nothing of their own.

#include <cstdint>
#include <filesystem>

namespace github_view {

// 0 for a folder that cannot be read; entries that cannot be read add 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

}  // namespace github_view
