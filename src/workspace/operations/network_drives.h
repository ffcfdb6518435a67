#pragma once

// What the network drives page does with the results of its two steps that
// finish after background work: the folder picked for a drive, and saving a
// drive after its server was checked. The page's form and its checks are
// the page's own; this is the part of its state those results change.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "gui/input.h"
#include "store/handle.h"

namespace workspace {

inline constexpr std::string_view network_drives_key = "network_drives";

// A folder of this computer whose git, terminals and runs work on a server.
struct NetworkDrive {
    // The folder or share on this computer, and its resolved form.
    std::string local;
    std::string resolved;
    std::string host;
    // The folder on the server, a full path.
    std::string remote;
    std::optional<std::uint16_t> port;
    friend bool operator==(const NetworkDrive&, const NetworkDrive&) = default;
};

base::Json network_drives_json(const std::vector<NetworkDrive>& drives);
// Writes the list under its settings key.
[[nodiscard]] base::Result<void> save_network_drives(const store::StoreHandle& store,
                                                     const std::vector<NetworkDrive>& drives);

struct DriveStatus {
    enum class Kind : std::uint8_t { None, Error, Saved };
    Kind kind = Kind::None;
    std::string text;
};

// The page's state that the two results touch.
struct NetworkDrivesForm {
    std::vector<NetworkDrive> drives;
    // The `local` of the drive being edited; none for a new one.
    std::optional<std::string> editing;
    DriveStatus status;
    gui::TextInput folder_field;
    gui::TextInput server_field;
    // The picked folder's path on its share, from the last pick that found one.
    std::string share_path;
};

// A mapped network share the picked folder lies on.
struct ShareResolution {
    std::string network_form;
    std::string server;
    std::string rest;
};
struct PickedFolder {
    std::string path;
    std::optional<ShareResolution> share;
};
void apply_picked_folder(NetworkDrivesForm& form, const PickedFolder& pick);

struct CheckedDrive {
    NetworkDrive drive;
    std::string resolved;
    // What the server's git answered; none when it has no git.
    std::optional<std::string> git;
};
using DriveSaveResult = base::Result<CheckedDrive>;
// The saved list goes through `write` (the settings key and the process-wide
// drive registry); the page's own list holds the change even when it fails.
void apply_save_result(NetworkDrivesForm& form, DriveSaveResult result,
                       const std::function<base::Result<void>(const std::vector<NetworkDrive>&)>& write);

}  // namespace workspace
