#pragma once

// A folder above a held one that the program writes in for it: the top of
// the repository a workspace is a folder of, where git names the files of a
// merge from. It is no folder the user named, so it is opened only once it
// is shown to hold the held folder itself.

#include <filesystem>

#include "base/error.h"
#include "platform/root.h"

namespace platform {

// The folder at `above` as a root of its own, for the held folder `held`
// that lies within it: `held` itself when `above` names it. Refused (kind
// Refused) unless `above` holds `held`'s path and the folder reached from
// the opened `above` at that place is `held`'s own folder (device and
// inode), so that a name leading elsewhere is never taken for the folder
// above. Blocks.
[[nodiscard]] base::Result<Root> open_folder_above(const Root& held, const std::filesystem::path& above);

}  // namespace platform
