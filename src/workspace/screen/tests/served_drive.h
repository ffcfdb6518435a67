#pragma once

// A server's folder mounted over sshfs as the one network drive, for the
// tests of what the screens do with a drive.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "remote/drives.h"
#include "remote/keys.h"
#include "remote/ssh.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace workspace::testing {

// A server's folder mounted over sshfs as the one network drive, with its
// keys trusted; the drive list and the login are put back at the end.
struct ServedDrive {
    qm_test::SshServer server;
    qm_test::TempDir there;
    std::filesystem::path mounted;
    std::optional<std::string> skipped;
    ServedDrive(std::filesystem::path at, const std::filesystem::path& ssh_folder) : mounted(std::move(at)) {
        if ((skipped = server.start())) return;
        remote::set_ssh_folder(ssh_folder);
        remote::set_login_environment(std::nullopt, std::getenv("PATH"));
        there.write("a.txt", "a\n");
        const remote::NetworkDrive drive{.local = mounted.string(),
                                         .resolved = {},
                                         .host = server.host(),
                                         .port = server.port(),
                                         .remote = there.path().string()};
        auto keys = remote::scan_host_keys(drive);
        if (!keys || !remote::trust_host_keys(*keys)) {
            skipped = "the server's keys could not be trusted";
            return;
        }
        if ((skipped = server.mount(there.path(), mounted))) return;
        remote::set_drives({drive});
    }
    ~ServedDrive() {
        remote::set_drives({});
        remote::set_login_environment(std::nullopt, std::nullopt);
    }
};

using qm_test::HeldMountWatchdog;

}  // namespace workspace::testing
