#pragma once

#include <filesystem>
#include <optional>
#include <string>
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
// The text of a path as the lexical check reads it, from whatever holds it:
// a path, a string or a key the caller keeps as text, so that a watch's
// keys are compared without a path being made of either.
class PathText {
public:
    PathText(const std::filesystem::path& path) : m_text(path.native()) {}
    PathText(const std::string& text) : m_text(text) {}
    PathText(std::string_view text) : m_text(text) {}
    PathText(const char* text) : m_text(text) {}
    std::string_view text() const { return m_text; }

private:
    std::string_view m_text;
};

// The one lexical containment check: the part of `path` below `folder`
// ("a/b"; empty for the folder itself), or none when `folder` does not hold
// it. Both are taken as written in their lexical normal form ("." and ".."
// folded, doubled and trailing separators not counting), then compared part
// by part, byte for byte as Linux names compare, so "/w/copy/" holds
// "/w/copy/a", "/w/copy" and "/w/copy/..x" but not "/w/copyx" nor
// "/w/copy/../x". Links are not followed: for paths already resolved, or
// where the place the text names is what counts. A relative path never
// lies in an absolute folder nor the reverse; an empty folder holds nothing.
[[nodiscard]] std::optional<std::filesystem::path> lexically_below(PathText folder, PathText path);
// Whether `lexically_below` finds `path` in `folder`; texts already normal
// and absolute (a watch's own keys, the kernel's events) are compared as
// they are, without making a path of either.
[[nodiscard]] bool lexically_holds(PathText folder, PathText path);
// The one real containment check: whether the place `path` leads to lies in
// the place `folder` leads to, every link followed as the kernel's walk
// follows it (a link before a ".." after it). The folder must be there: one
// with no real place (missing, a dangling or looping link) holds nothing. A
// path not made yet is placed by its longest leading part that is there,
// the missing names after it as written with "." and ".." folded (nothing
// missing can be a link); a name on the way that is there but leads nowhere
// (a dangling or looping link, an unreadable folder) could lead anywhere
// once written through, so nothing reached through it is held.
[[nodiscard]] bool really_holds(const std::filesystem::path& folder, const std::filesystem::path& path);
// The running program's own executable.
[[nodiscard]] base::Result<std::filesystem::path> current_exe();

}  // namespace platform
