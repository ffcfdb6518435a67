#pragma once

// The one place a document opens a folder from its path: the folder of a
// file the user opened outside every workspace, which the user named by
// choosing the file. A workspace's folder is never opened here; it is
// reached from the root the workspace model holds.

#include <filesystem>

#include "base/error.h"
#include "platform/root.h"

namespace documents {

// The lone file's folder as a root, beneath the held workspace that holds it
// should one (reached from that root, as `Root::open` reaches such a path).
// Blocks.
[[nodiscard]] base::Result<platform::Root> open_lone_file_folder(const std::filesystem::path& folder);

}  // namespace documents
