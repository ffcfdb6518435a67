#pragma once

// The network drives' side of running git: whether a folder is mapped to a
// folder on an SSH server, and how a command and its paths cross over. No
// drive is configured yet, so every lookup answers none and git always runs
// locally; the failure texts of SSH are already the drives' own.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace remote {

struct NetworkDrive {
    std::string host;
    std::filesystem::path local;
};

// A local path on a drive, with the matching path on the drive's server.
struct DriveMatch {
    NetworkDrive drive;
    std::string server_path;
};

std::optional<DriveMatch> map_local_path(const std::filesystem::path& local);
std::optional<std::filesystem::path> map_server_path(const DriveMatch& drive, std::string_view server_path);
// The command that runs `command` on the server of the drive holding its
// working folder, or none when that folder is on no drive.
std::optional<platform::ProcessSpec> server_command(const platform::ProcessSpec& command);

// The message for a failure of ssh itself (exit code 255) on a drive, or none.
std::optional<std::string> ssh_failure_message(bool on_network_drive, std::uint32_t exit_code,
                                               std::string_view standard_error, std::string_view host);

}  // namespace remote
