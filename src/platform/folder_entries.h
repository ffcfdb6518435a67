#pragma once

// A look down a named folder outside any workspace root (a store of the
// program's or another tool's, a tree the caller walks on its lane): its
// entries with what each is, a walk down the tree they make, what a link
// holds and when a file last changed. The guard has its say on the path
// first; below it each folder is opened from the one before without
// following a link, so a link at an entry is reported as a link and never
// leads the walk anywhere, a drive mounted behind one included.
//
//   auto entries = platform::folder_entries(folder);
//   if (!entries) return fail(step_failed("listing the sessions", entries.error()));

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
#include "platform/path_facts.h"

namespace platform {

// What an entry is, as the listing says (or, where it does not know, an
// lstat of the entry beside its folder): a link is always itself.
enum class EntryType : std::uint8_t { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryType type = EntryType::Other;
};

// The entries of `folder` without "." and "..", in the order it lists
// them, at most `most` of them. With `Links::Refused` a link as the
// folder's own last part is refused. Fails as `path_facts` does.
[[nodiscard]] base::Result<std::vector<FolderEntry>> folder_entries(
    const std::filesystem::path& folder, Links links = Links::Followed,
    std::size_t most = std::numeric_limits<std::size_t>::max());

// One entry met by `walk_tree`, valid for the call only.
struct TreeEntry {
    // The walk's root joined with `relative`.
    const std::filesystem::path& path;
    // From the walk's root, never empty.
    const std::filesystem::path& relative;
    EntryType type;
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
// (a link to one is an entry of type Link); one that cannot be opened (no
// permission, gone meanwhile) is passed over. Fails only when `root`
// itself cannot be listed, as `folder_entries` does.
[[nodiscard]] base::Result<void> walk_tree(const std::filesystem::path& root,
                                           const std::function<WalkStep(const TreeEntry&)>& visit,
                                           Links links = Links::Followed);

// What the link at `path` holds, as written in it. Fails with the system's
// words (of kind NotFound for a name that leads nowhere, Io for one that is
// no link).
[[nodiscard]] base::Result<std::filesystem::path> link_target(const std::filesystem::path& path);

// When the file of those facts last changed, on the clock std::filesystem
// keeps file times on.
[[nodiscard]] std::filesystem::file_time_type modified_time(const struct stat& facts);

// Whether two sets of facts are of one file (device and inode).
[[nodiscard]] constexpr bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace platform
