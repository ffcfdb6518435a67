#pragma once

// A server's folder mounted over sshfs for a test's length, declared as the
// one network drive or, as a user's own mount, left out of the list;
// `skipped` says why there is none.

#include <filesystem>
#include <optional>
#include <string>

#include "remote/drives.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace documents::testing {

struct MountedDrive {
    qm_test::SshServer server;
    // The server's side; what is written here shows under `mounted`.
    qm_test::TempDir there;
    std::filesystem::path mounted;
    remote::NetworkDrive drive;
    std::optional<std::string> skipped;

    explicit MountedDrive(bool declared = true) {
        if ((skipped = server.start())) return;
        mounted = server.dir().path() / "mnt";
        if ((skipped = server.mount(there.path(), mounted))) return;
        drive = remote::NetworkDrive{.local = mounted.string(),
                                     .resolved = {},
                                     .host = server.host(),
                                     .port = server.port(),
                                     .remote = there.path().string()};
        if (declared) remote::set_drives({drive});
    }
    ~MountedDrive() { remote::set_drives({}); }
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;
};

}  // namespace documents::testing
