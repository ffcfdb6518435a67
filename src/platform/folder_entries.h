#pragma once

// A walk down a named folder outside any workspace root (a store of the
// program's or another tool's, a tree the caller walks on its lane), beside
// the looks of path_looks.h it brings. The guard has its say on the root
// first; below it each folder is opened from the one before without
// following a link, so a link at an entry is reported as a link and never
// leads the walk anywhere, a drive mounted behind one included, and a drive
// mounted below is entered only by a thread that may wait on it.
//
//   auto walked = platform::walk_tree(root, [&](const platform::TreeEntry& entry) { ...; return
//   platform::WalkStep::Enter; }); if (!walked) return fail(step_failed("walking the index", walked.error()));

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/folder_below.h"
#include "platform/path_looks.h"

namespace platform {

// One entry met by `walk_tree`, valid for the call only.
struct TreeEntry {
    // The walk's root joined with `relative`.
    const std::filesystem::path& path;
    // From the walk's root, never empty.
    const std::filesystem::path& relative;
    PathKind kind;
    // 0 for an entry directly in the root.
    std::size_t depth;
    // The opened folder the entry lies in and its name there, for a look or
    // an open beside it (`facts`, `open_file_in_folder`).
    int folder;
    const char* name;

    // lstat of the entry beside its folder, in the system's words on failure.
    [[nodiscard]] base::Result<struct stat> facts() const;
};

// What the walk does after an entry.
enum class WalkStep : std::uint8_t {
    // On, into the entry when it is a folder.
    Enter,
    // On, but not into this folder.
    Pass,
    // The walk ends here.
    Stop,
};

// Every entry below `root`, each folder before what it holds, depth first,
// in the order each folder lists them. A folder is entered only as itself
// (a link to one is an entry of kind Link); one that cannot be opened (no
// permission, gone meanwhile) is passed over. A drive mounted below the
// root (a network, FUSE or automount mount, a declared drive's folder) is
// entered only from a thread that may wait on it (`open_folder_below`);
// from one that must never wait it is visited as a folder but not entered,
// told in the answer and handed over as `hand_drives_met_over` says. Fails
// only when `root` itself cannot be listed, as `folder_entries` fails.
[[nodiscard]] base::Result<std::vector<DriveLeftOut>> walk_tree(const std::filesystem::path& root,
                                                                const std::function<WalkStep(const TreeEntry&)>& visit,
                                                                Links links = Links::Followed);

}  // namespace platform
