#pragma once

// The data folder and the fixed paths in it. Nothing here creates anything
// on disk unless it says so.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/folders.h"
#include "platform/path_text.h"

namespace store {

// QUILLMARCH_DATA_DIR when set (unchanged, also when empty), else the user's
// data folder joined with "Quillmarch", else the temporary folder joined with
// "Quillmarch". Worked out anew on every call.
std::filesystem::path data_dir();
// Creates the data folder when it is missing, for this user alone (mode
// 0700: it holds every chat); one that is there is left as it is, and what
// was found is told, so that a folder open to others can be logged.
[[nodiscard]] base::Result<platform::OwnFolder> make_data_dir();
// Whether a folder with these permission bits lets other users in.
constexpr bool open_to_others(unsigned mode) { return (mode & 0077) != 0; }
std::filesystem::path database_path();
std::filesystem::path workspaces_dir();
// The data folder joined with "<name>.pipe".
std::filesystem::path pipe_name_file(std::string_view name);
// The path of a named local socket: in the data folder while that path is at
// most 60 bytes, else under $XDG_RUNTIME_DIR/quillmarch, else under the
// temporary folder's "quillmarch-<user>".
std::filesystem::path ipc_endpoint_path(std::string_view name);
// The data folder joined with "helpers".
std::filesystem::path helpers_dir();

// Where the program makes its copies of repositories: the path in the data
// folder's "copies-location" file when that holds an absolute path, else the
// data folder. Cached for the life of the process.
std::filesystem::path copies_location();
// Creates the folder and records it; none removes the file.
[[nodiscard]] base::Result<void> set_copies_location(const std::optional<std::filesystem::path>& path);
// The copies location and the data folder (one entry when they are the same).
std::vector<std::filesystem::path> copies_roots();
// The roots made canonical, duplicates and failures left out.
std::vector<std::filesystem::path> canonical_copies_roots();
bool is_copy_path(const std::filesystem::path& path);
bool is_github_copy_path(const std::filesystem::path& path);

// The canonical absolute path of an existing file or folder (links resolved),
// as `platform::canonical_until_drive` makes it: below a network drive's
// folder as written, unlooked.
[[nodiscard]] base::Result<std::filesystem::path> normalize_path(const std::filesystem::path& path);

// Whether two paths name the same folder as written: component by component,
// repeated separators, "." components and a trailing separator not counting.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `path` lies in `root` or is it, as `platform::lexically_holds`
// answers (which also folds "..").
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

// The path as stored text; bytes that are not valid UTF-8 become U+FFFD.
using platform::path_text;

}  // namespace store
