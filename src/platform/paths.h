#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace platform {

// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
[[nodiscard]] base::Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);
// The same for a path that need not exist yet: its longest leading part that
// exists resolved as `canonical_path` resolves it, the missing names after it
// taken as written with "." and ".." folded (nothing missing can be a link).
// Fails as `canonical_path` does for any cause but a missing entry.
[[nodiscard]] base::Result<std::filesystem::path> weakly_canonical_path(const std::filesystem::path& path);
// The same up to the first folder on a network drive (`drive_at`), the rest
// taken as written with ".." folded, so that nothing on a drive is looked at:
// the links on the way are followed while they lie on this computer, a link
// into a drive included. The local part must exist.
[[nodiscard]] base::Result<std::filesystem::path> canonical_until_drive(const std::filesystem::path& path);
// `weakly_canonical_path` taken as `canonical_until_drive` takes a path: the
// longest leading part that exists resolved up to the first folder on a
// drive, the rest as written. Never waits on a drive, on any thread: for a
// key or a comparison of a folder that may lie on a drive other than the one
// the caller's thread is for.
[[nodiscard]] base::Result<std::filesystem::path> weakly_canonical_until_drive(const std::filesystem::path& path);
// Whether `path` is `folder` or lies beneath it, as written: both taken in
// their lexical normal form ("." and ".." folded, a trailing separator not
// counting), then compared part by part, byte for byte as Linux names
// compare, so "/w/copy/" holds "/w/copy/a" and "/w/copy" but not
// "/w/copyx" nor "/w/copy/../x". Links are not followed: for paths already
// resolved, or where the place the text names is what counts. A relative
// path never lies in an absolute folder nor the reverse; an empty folder
// holds nothing.
[[nodiscard]] bool lexically_holds(const std::filesystem::path& folder, const std::filesystem::path& path);
// The part of `path` below `folder` when `lexically_holds(folder, path)`,
// in its normal form ("a/b"; empty for the folder itself); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> lexically_below(const std::filesystem::path& folder,
                                                                   const std::filesystem::path& path);
// `lexically_holds` for paths already absolute and normal with no trailing
// separator (a watch's own keys, the kernel's events), without making a
// path of either: "/" holds every absolute path, "/w" holds "/w" and "/w/a"
// but not "/wx".
[[nodiscard]] bool normal_holds(std::string_view folder, std::string_view path);
// The same for the places the paths lead to, every link followed
// (`canonical_path` of each): false when either does not exist.
[[nodiscard]] bool really_holds(const std::filesystem::path& folder, const std::filesystem::path& path);
// The running program's own executable.
[[nodiscard]] base::Result<std::filesystem::path> current_exe();

}  // namespace platform
