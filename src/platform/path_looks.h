#pragma once

// The questions the rest of the program asks about a named path: what is
// there, whether two names reach one file, when a file was written, what a
// folder holds and where a link points. Each one is asked after the drive
// guard, as `path_facts` asks it, so a thread that must never wait is never
// held by a drive; a link is followed only when the caller says so; a
// failure is a sentence with the path, never a thrown error or a category's
// words.
//
//   if (platform::path_kind(log, platform::Links::Followed) == platform::PathKind::File) ...
//   for (const platform::FolderEntry& entry : platform::folder_entries(folder, platform::Links::Refused).value_or({}))

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/path_facts.h"

namespace platform {

enum class PathKind : std::uint8_t {
    // Nothing there, a link leading nowhere when followed, or a look that failed.
    Nothing,
    File,
    Folder,
    // Only when links are not followed.
    Link,
    // A pipe, a socket or a device.
    Other,
};

// What a file's mode makes it.
[[nodiscard]] PathKind kind_of(const struct stat& facts);

// What is at `path`: with `Links::Refused` a link is a `Link`, with
// `Links::Followed` what it leads to. A look that fails is `Nothing`.
[[nodiscard]] PathKind path_kind(const std::filesystem::path& path, Links links);

// Whether the two names reach the same file (device and inode), links
// followed; false when either cannot be looked at.
[[nodiscard]] bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether two sets of facts are of one file (device and inode).
[[nodiscard]] constexpr bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// When the file was last written, from its facts.
[[nodiscard]] std::chrono::system_clock::time_point written_at(const struct stat& facts);
// The same on the clock std::filesystem keeps file times on.
[[nodiscard]] std::filesystem::file_time_type modified_time(const struct stat& facts);

struct FolderEntry {
    std::string name;
    PathKind kind = PathKind::Nothing;
};

// The entries of the folder at `folder` (a link at its own name followed, as
// the user named it), without "." and "..", in the order the folder lists
// them. An entry's kind is the listing's own where it tells one; with
// `Links::Followed` a link entry is looked at where it leads, through the
// guard again, so a link into a drive is that drive's look. Fails as
// `path_facts` does. At most `most` entries are taken.
[[nodiscard]] base::Result<std::vector<FolderEntry>> folder_entries(
    const std::filesystem::path& folder, Links links, std::size_t most = std::numeric_limits<std::size_t>::max());

// What the link at `path` holds, as written in it. Fails with the system's
// words with the path (of kind NotFound for a name that leads nowhere);
// a name that is no link fails too.
[[nodiscard]] base::Result<std::filesystem::path> link_target(const std::filesystem::path& path);

// The path the kernel keeps for the open descriptor `fd`: where what was
// opened lies now, asked of the process's own table, never of its file
// system.
[[nodiscard]] base::Result<std::filesystem::path> path_of_open(int fd);

}  // namespace platform
