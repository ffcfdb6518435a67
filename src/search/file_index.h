#pragma once

// The file index of one folder: the paths of its regular files relative to
// it, "/" between the parts, names that are not UTF-8 shown with U+FFFD,
// sorted byte-wise, at most a cap of them. A snapshot, shared and never
// changed; users build a new one when they need it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace search {

using FileList = std::vector<std::string>;
// Also the type of a workspace's file list (display paths).
using FileIndex = std::shared_ptr<const FileList>;

inline constexpr std::size_t FILE_INDEX_CAP = 200'000;

// Blocking and sequential; never fails: what cannot be read is left out.
// Reaching the cap keeps the first files in walk order and logs a warning.
FileIndex build_file_index(const std::filesystem::path& folder, std::size_t cap = FILE_INDEX_CAP);

// The relative path as text: U+FFFD for what is not UTF-8, "\" turned to "/".
std::string slash_path(std::string_view relative);

}  // namespace search
