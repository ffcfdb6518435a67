/*
 * Matches the mount that a path lands on against the declared drives, so that callers get the same
 * record for a declared drive and for a mount made by hand.
 */
#include "remote/landed_drive.h"

#include <utility>
#include <vector>

#include "platform/drive_map.h"

namespace remote {

std::optional<LandedDrive> landed_drive(const std::filesystem::path& path) {
    std::optional<platform::Drive> landed = platform::drive_at(path);
    if (!landed) return std::nullopt;
    // A declared drive's lane is its folder as the user gave it (`set_drives`).
    for (NetworkDrive& drive : drives()) {
        // The resolved folder counts only when `local` is empty; a mount that matches no drive is
        // told without port or remote folder.
        const std::string& lane = drive.local.empty() ? drive.resolved : drive.local;
        if (lane == landed->lane) return LandedDrive{.lane = landed->lane, .drive = std::move(drive), .declared = true};
    }
    return LandedDrive{
        .lane = landed->lane,
        .drive = NetworkDrive{.local = landed->root, .resolved = {}, .host = landed->name, .port = {}, .remote = {}},
        .declared = false};
}

}  // namespace remote
