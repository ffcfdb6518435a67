#pragma once

// A server's folder mounted over sshfs as the one declared network drive,
// for the viewers' tests of a drive whose helper stops answering, and what
// those tests ask of the application meanwhile.

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/drive_map.h"
#include "platform/read_file.h"
#include "remote/drives.h"
#include "runtime/test_app.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace documents::testing {

// Files written to `there` are read at `mounted`; the drive list is put
// back at the end.
struct HeldDrive {
    qm_test::SshServer server;
    qm_test::TempDir there;
    std::filesystem::path mounted = server.dir().path() / "mnt";
    std::optional<std::string> skipped;

    HeldDrive() {
        if ((skipped = server.start())) return;
        if ((skipped = server.mount(there.path(), mounted))) return;
        remote::set_drives({remote::NetworkDrive{.local = mounted.string(),
                                                 .resolved = {},
                                                 .host = server.host(),
                                                 .port = server.port(),
                                                 .remote = there.path().string()}});
    }
    ~HeldDrive() { remote::set_drives({}); }
    HeldDrive(const HeldDrive&) = delete;
    HeldDrive& operator=(const HeldDrive&) = delete;

    // Drops what this machine keeps of the file's pages, so that the next
    // read of it asks the helper rather than the page cache.
    void forget_pages(const std::filesystem::path& file) const {
        platform::MayBlockHere here;
        if (auto opened = platform::NamedFile::open(file)) {
            const platform::UniqueFd fd = std::move(*opened).release();
            (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        }
    }
};

// How long a test holds a drive's helper at most: a wait where there
// should be none then fails the test instead of hanging it.
inline constexpr std::chrono::seconds hold_at_most{20};

// Whether a job posted to the shared workers now runs and is back within a
// few seconds, however long the drive keeps its own thread.
inline bool shared_workers_answer(runtime::TestApp& app) {
    return app.block_on(app.background().spawn([] { return true; }), std::chrono::seconds(5)).value_or(false);
}

}  // namespace documents::testing
