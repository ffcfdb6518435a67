#pragma once

// Opening a path where the walk of `landing_of` lands it, for the platform
// calls on a thread that must never wait that would otherwise open the path
// again by name after the guard: the descriptor the walk itself reached is
// kept, so that a link swapped in between cannot lead the open into a drive.

#include <filesystem>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace platform {

struct Landed {
    // An O_PATH descriptor of where the path landed, reached on this
    // computer without crossing into a drive; empty when the walk stopped.
    UniqueFd place;
    // What stopped the walk (ENOENT for a part missing), or 0.
    int error = 0;
};

// `path` walked as `landing_of` walks it. A path on a drive stops the
// sanitizer build or is refused as `guard_look` refuses it, naming `caller`
// (a literal), when the calling thread must never wait; elsewhere it is
// answered with EXDEV, for the caller to open it by name.
[[nodiscard]] base::Result<Landed> open_landed(const std::filesystem::path& path, const char* caller);

}  // namespace platform
