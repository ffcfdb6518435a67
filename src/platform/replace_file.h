#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace platform {

// Gives the file at `path` the contents `bytes` in one step: a reader, also
// one that looks after a crash or a power cut, finds either the old file or
// the whole new one. The bytes go to a temporary file beside it, reach the
// disk, and only then take the file's name; on any failure the temporary
// file is removed and the old file is left as it was.
[[nodiscard]] base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode = 0644);

// The same without waiting for the disk, for a file that only copies what
// the program holds anyway (a picture sent to a chat): a reader still never
// finds a half-written file, but after a power cut the new file may be lost
// or empty. Saves a sync that costs more than the writing itself.
[[nodiscard]] base::Result<void> replace_file_unsynced(const std::filesystem::path& path, std::string_view bytes,
                                                       mode_t mode = 0644);

// The same through a temporary file of the caller's naming, created or
// truncated; for formats whose temporary name is part of the contract.
[[nodiscard]] base::Result<void> replace_file_through(const std::filesystem::path& path,
                                                      const std::filesystem::path& temporary, std::string_view bytes,
                                                      mode_t mode = 0644);

// The same for a file written in pieces (the chunks of a text that is never
// joined), keeping the facts of the file it replaces: the temporary file gets
// exactly `mode` (not narrowed by the umask) and, when given, the owner
// (best-effort: a user may not give a file away). When the temporary file
// cannot be created, nothing is written and the error's kind is Refused, so
// that a caller may write the file in place instead.
[[nodiscard]] base::Result<void> replace_file_through(const std::filesystem::path& path,
                                                      const std::filesystem::path& temporary,
                                                      std::span<const std::string_view> pieces, mode_t mode,
                                                      std::optional<std::pair<uid_t, gid_t>> owner);

}  // namespace platform
