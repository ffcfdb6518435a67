#pragma once

// A folder a walk meets below its root, opened from the folder that holds
// it. The kernel is asked to stop at a mount on the name rather than ask
// the file system behind it, and the mount table (or the drives the user
// declared) says what is there: a mount on this computer is entered, a
// network, FUSE or automount mount is a drive, entered only by a walk that
// may wait on it. A walk from a thread that must never wait thus lists what
// is on this computer and is told each drive it did not enter, for its
// caller to hand to that drive's own thread.
//
//   platform::FolderBelow below = platform::open_folder_below(folder, name, path, crossing);
//   if (below.drive) met.push_back({*below.drive, path});

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/drive_map.h"
#include "platform/path_looks.h"
#include "platform/unique_fd.h"

namespace platform {

// Whether a walk goes into a drive it meets below its root.
enum class Crossing : std::uint8_t {
    // Into it: the thread that asked for the walk may wait on the drive.
    Entered,
    // Not: it is told as met instead.
    LeftOut,
};

// What the thread calling it may do: a thread that must never wait leaves
// drives out; any other (a drive's own thread, one that may wait) enters.
Crossing crossing_here();

// The place a walk started, for the drives it meets below: the drive the
// root itself lies on is no crossing.
struct WalkStart {
    std::optional<Drive> drive;
};
WalkStart walk_start(const std::filesystem::path& root);

struct FolderBelow {
    // Opened for listing; empty when not entered.
    UniqueFd folder;
    // The drive at the name, left out.
    std::optional<Drive> drive;
    // Why it could not be opened (a link at the name, gone meanwhile), or 0.
    int error = 0;
};

// The folder `name` in the opened folder `parent` (which the walk reached at
// `path`'s parent), a link at the name refused, opened for its entries as
// `crossing` says of a drive there.
FolderBelow open_folder_below(int parent, const char* name, const std::filesystem::path& path, const WalkStart& start,
                              Crossing crossing);

// The entries of `folder`, a folder opened for listing (as
// `open_folder_below` opens one), without "." and "..", in the order it lists
// them. A kind the listing does not tell is asked beside the folder without
// asking a drive mounted on the name anything (`entry_or_drive`): such a
// drive is told a folder. Fails with the errno alone.
[[nodiscard]] std::expected<std::vector<FolderEntry>, int> entries_of_folder(int folder);

// One drive a walk did not enter, and the folder of the walk it lies at.
struct DriveLeftOut {
    Drive drive;
    std::filesystem::path at;
    friend bool operator==(const DriveLeftOut&, const DriveLeftOut&) = default;
};

// `met` told to the calling thread as a look below a root that reached a
// drive is, when it is in a door that hands drives over (`HandingDrivesOver`),
// so that the door runs the walk again on the drive's own thread. Outside
// one, a walk from a thread that must never wait that met a drive is the
// guard's stop in the checked build, naming `caller` (a literal): nothing
// would ever read the drive's part.
void hand_drives_met_over(const std::vector<DriveLeftOut>& met, const char* caller);

}  // namespace platform
