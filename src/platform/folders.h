#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace platform {

enum class PlatformErrorKind { Io = 1, NotFound, Refused, Busy, Timeout, Closed };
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

}  // namespace platform
