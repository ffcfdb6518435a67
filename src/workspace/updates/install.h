#pragma once

// How this copy was installed, and the script that swaps a staged update
// in once the program has ended: it waits for our process id to go, then
// replaces the files, and may start the new version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace workspace::updates {

enum class InstallKind : std::uint8_t {
    MacApp = 0,
    WindowsSetup = 1,
    WindowsPortable = 2,
    LinuxAppImage = 3,
    LinuxTarball = 4,
    // This copy cannot update itself.
    Unmanaged = 5,
};

struct InstallInfo {
    InstallKind kind = InstallKind::Unmanaged;
    // What an update replaces: the program's folder, or the AppImage file.
    std::filesystem::path target;
    // The running program's file.
    std::filesystem::path program;
};

// The feed's key for this kind's release file; none for Unmanaged.
std::optional<std::string_view> platform_key(InstallKind kind);

// An AppImage names its own file in $APPIMAGE; a folder holding "LICENSE"
// that can be written is an unpacked tarball; anything else, a copy from a
// Debian package included, is left to whoever installed it.
InstallInfo probe_install(const std::optional<std::filesystem::path>& program,
                          const std::optional<std::filesystem::path>& appimage);
// The same for this process, from procfs and the environment.
InstallInfo probe_this_install();

std::string shell_quote(std::string_view text);
std::string powershell_quote(std::string_view text);

// The PowerShell text that stops the program's own side processes still
// running from `target`.
std::string stop_subcommands_script(const std::filesystem::path& target);
// The whole script for the kind; an empty text for Unmanaged.
std::string install_script(const InstallInfo& install, const std::filesystem::path& staged, bool relaunch,
                           std::int64_t pid);

// Starts the script in a session of its own, detached and not waited for.
[[nodiscard]] base::Result<void> install_update(const InstallInfo& install, const std::filesystem::path& staged,
                                                bool relaunch);

}  // namespace workspace::updates
