#pragma once

// Whether a path lies on a network drive is where the kernel lands it, not
// its text: a mount the user made by hand and never declared (an sshfs of
// their own), and a link into one, are drives as much as a declared one,
// and a look there waits on its server all the same. Every place that
// decides whether a path is on a drive (to word the drive, or to wait on it
// by its deadline) asks here; the declared map (`map_local_path`) says only
// which server runs a declared drive's commands.
//
//   if (auto landed = remote::landed_drive(path)) told = remote::unanswered_state(landed->drive).sentence;

#include <filesystem>
#include <optional>
#include <string>

#include "remote/drives.h"

namespace remote {

struct LandedDrive {
    // The lane its looks take (`drive_of`).
    std::string lane;
    // As the user declared it; for a mount that only the mount table lists,
    // its mount point named by what it mounts ("user@host:/srv").
    NetworkDrive drive;
    // Only a declared drive is mounted again, has a server key to check,
    // and runs its commands on its server.
    bool declared = false;
};

// Any thread: the drive `path` lands on, links followed, none for a path on
// no drive. Never waits on a drive (`platform::drive_at`).
std::optional<LandedDrive> landed_drive(const std::filesystem::path& path);

}  // namespace remote
