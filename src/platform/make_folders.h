#pragma once

// The folders of a named path made, one part at a time, each made and then
// opened from the folder before it: once a part had to be made no link is
// followed, so a link swapped in while the folders are made cannot send the
// rest of them elsewhere. The parts that were there already are taken as the
// caller named them, links and all. The drive guard has its say first.
//
//   if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());

#include <sys/types.h>

#include <filesystem>

#include "base/error.h"

namespace platform {

// Nothing when `path` is a folder, made now or there already. Fails with a
// sentence naming the path: of kind Refused for a permission denied or a look
// the guard refuses, NotFound for a folder on the way taken away meanwhile,
// Io for a file or a link in the way of a part to be made and the rest.
[[nodiscard]] base::Result<void> make_folders(const std::filesystem::path& path, mode_t mode = 0777);

}  // namespace platform
