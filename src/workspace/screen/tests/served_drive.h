#pragma once

// A server's folder mounted over sshfs as the one network drive, for the
// tests of what the screens do with a drive.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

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

// Lets a held mount's helper go after two minutes, so that a test in which
// something waits on the mount fails rather than hangs.
class HeldMountWatchdog {
public:
    explicit HeldMountWatchdog(qm_test::HeldHelper& helper)
        : m_thread([this, &helper](std::stop_token stop) {
              std::mutex m;
              std::condition_variable_any cv;
              std::unique_lock lock(m);
              if (!cv.wait_for(lock, stop, std::chrono::minutes(2), [] { return false; }) && !stop.stop_requested()) {
                  m_let_go = true;
                  helper.release();
              }
          }) {}
    // Stops watching; whether the helper had to be let go.
    bool stop() {
        m_thread.request_stop();
        if (m_thread.joinable()) m_thread.join();
        return m_let_go.load();
    }

private:
    std::atomic<bool> m_let_go{false};
    // Last, so that it starts once the flag is there.
    std::jthread m_thread;
};

}  // namespace workspace::testing
