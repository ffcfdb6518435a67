#pragma once

// Removing and renaming entries under a root an agent can change, through
// the same opened folder as `open_folder_beneath` reaches: the entry's
// folder is opened from the root without leaving it, and the entry itself is
// removed or renamed from that folder by its name, so that a folder on the
// way swapped for a link in between is never followed. A link at the
// entry's own name is removed or renamed as itself, never what it names.

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/root.h"

namespace platform {

enum class RemoveEntry {
    // A file or a link; a folder at the name is left and refused.
    File,
    // An empty folder.
    EmptyFolder,
    // A file, a link, or a folder with everything in it, each folder inside
    // entered without following a link.
    Tree,
};

// A folder found where RemoveEntry::File was asked is an error of this kind,
// so that a caller that leaves folders alone can tell it from a failure.
enum class RemoveErrorKind { Folder = 1 };
constexpr std::string_view error_domain(RemoveErrorKind) { return "platform.remove"; }

// Removes the entry at `place`. A missing entry is an error of kind
// NotFound, a way out of the root one of kind Refused (both
// PlatformErrorKind).
[[nodiscard]] base::Result<void> remove_beneath(const Place& place, RemoveEntry what = RemoveEntry::File);
// The same for `path` under `root`, placed as `Root::place` takes it.
[[nodiscard]] base::Result<void> remove_beneath(const Root& root, const std::filesystem::path& path,
                                                RemoveEntry what = RemoveEntry::File);

enum class RenameEntry { Replace, KeepExisting };

// Renames `from` to `to`, both under `root`, each folder reached as above;
// with KeepExisting an entry at `to` is left and the rename refused.
[[nodiscard]] base::Result<void> rename_beneath(const Root& root, const std::filesystem::path& from,
                                                const std::filesystem::path& to,
                                                RenameEntry how = RenameEntry::Replace);

}  // namespace platform
