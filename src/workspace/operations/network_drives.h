#pragma once

// The saved list of network drives (the settings key `network_drives`),
// read at start and by the network drives page, and written only by that
// page, which hands every new list to the remote component at once; and the
// page's one status line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "remote/drives.h"
#include "remote/keys.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace workspace {

inline constexpr std::string_view network_drives_key = "network_drives";

// Every kind of trouble reads as an empty list.
std::vector<remote::NetworkDrive> read_network_drives(const store::StoreHandle& store);
// Stores the list on the writer lane, then makes it the process-wide one
// and has every workspace screen pick up the new mapping; on a refused write
// (a locked database) nothing else changes, and the task answers why.
runtime::Task<base::Result<void>> write_network_drives(runtime::App& app, store::StoreHandle store,
                                                       std::vector<remote::NetworkDrive> drives);

// What the network drives page reports: nothing, work under way, a step the
// user can take (trust a new server, forget a changed key, set a key up), a
// failure, or the saved drive.
struct DriveStatus {
    enum class Kind : std::uint8_t { Idle, Busy, NewHost, KeyChanged, KeyNeeded, Failed, Saved };
    Kind kind = Kind::Idle;
    // Busy, Failed and Saved: the line shown; NewHost: the server's name.
    std::string text;
    std::vector<remote::HostKey> keys;
    // KeyChanged: the drive under test, and whether the old key is in the
    // user's own files rather than the program's.
    std::optional<remote::NetworkDrive> drive;
    bool in_user_files = false;
    // KeyNeeded: the user's key, when one was found.
    std::optional<remote::PublicKey> key;

    static DriveStatus with_text(Kind kind, std::string text) {
        DriveStatus status;
        status.kind = kind;
        status.text = std::move(text);
        return status;
    }
    static DriveStatus busy(std::string text) { return with_text(Kind::Busy, std::move(text)); }
    static DriveStatus failed(std::string text) { return with_text(Kind::Failed, std::move(text)); }
    bool is_busy() const { return kind == Kind::Busy; }
};

}  // namespace workspace
