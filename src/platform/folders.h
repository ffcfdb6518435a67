#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace platform {

// OnDrive: a look below a root, on a thread that must never wait, reached a
// network drive (a mount inside a workspace); the work belongs on that
// drive's own thread (`take_drive_below`), not in front of the user.
enum class PlatformErrorKind { Io = 1, NotFound, Refused, Busy, Timeout, Closed, OnDrive };
constexpr std::string_view error_domain(PlatformErrorKind) { return "platform"; }

// The user's home: $HOME, else the password database's entry.
std::optional<std::filesystem::path> home_dir();
// Where roaming application data goes: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// Machine-local caches: $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::filesystem::path> cache_home();
// The user's private runtime folder for sockets: $XDG_RUNTIME_DIR/quillmarch,
// else /tmp/quillmarch-<uid>. Created with mode 0700 when missing; refused
// when it exists but is not a directory owned by the user with mode 0700.
[[nodiscard]] base::Result<std::filesystem::path> runtime_dir();
std::filesystem::path temp_dir();

// What make_own_folder found or made.
struct OwnFolder {
    bool created = false;
    // The permission bits (0777) of the folder, as it was when it was there.
    unsigned mode = 0;
};
// Creates the folders above `dir` as usual and `dir` itself with mode 0700,
// for this user alone, when it is missing; one that is there already is
// left as it is, and its mode told.
[[nodiscard]] base::Result<OwnFolder> make_own_folder(const std::filesystem::path& dir);
// A folder of this user alone in a folder others share (the temporary
// folder): made with mode 0700 when missing; one that is there is taken only
// when it is a folder (not a link), this user's, that nobody else may enter,
// so that nobody else can hand its path on. Refused otherwise.
[[nodiscard]] base::Result<void> make_private_folder(const std::filesystem::path& dir);
// Creates an empty file with mode 0600 when nothing is at `path`, not even a
// link; true when it made one.
[[nodiscard]] base::Result<bool> create_private_file(const std::filesystem::path& path);
// Whether the file system that holds `path` has no room left for this
// user: no block or no file free. False when that cannot be told.
bool out_of_room(const std::filesystem::path& path);

}  // namespace platform
