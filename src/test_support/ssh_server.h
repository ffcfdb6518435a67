#pragma once

// A real OpenSSH server for tests: sshd on 127.0.0.1 at a free port with a
// configuration, host key and client key of its own, and an `ssh` first on
// PATH that runs the real client with a client configuration naming that
// key. OpenSSH reads ~/.ssh from the password database, not from HOME, so
// the wrapper is the only way to keep the user's own files out of a test.
// The server's sessions get a home folder of their own, so that the user's
// shell start-up files (which may take long) are not read there.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "test_support/free_port.h"
#include "test_support/temp_dir.h"

namespace qm_test {

inline bool port_answers(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

inline int run_shell(const std::string& command) { return std::system(command.c_str()); }

class SshServer {
public:
    // Why the server cannot run here, or nothing once it listens.
    std::optional<std::string> start() {
        if (!std::filesystem::exists("/usr/sbin/sshd")) return "no /usr/sbin/sshd (openssh-server)";
        std::error_code ec;
        std::filesystem::create_directories("/run/sshd", ec);
        const auto& d = m_dir.path();
        if (run_shell("ssh-keygen -q -t ed25519 -N '' -f " + (d / "host_key").string() +
                      " && ssh-keygen -q -t ed25519 "
                      "-N '' -f " +
                      (d / "client_key").string()) != 0)
            return "ssh-keygen failed";
        std::filesystem::copy_file(d / "client_key.pub", d / "authorized_keys", ec);
        m_port = free_tcp_port();
        m_dir.write("sshd_config", "Port " + std::to_string(m_port) + "\nListenAddress 127.0.0.1\nHostKey " +
                                       (d / "host_key").string() + "\nAuthorizedKeysFile " +
                                       (d / "authorized_keys").string() +
                                       "\nPidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                       "KbdInteractiveAuthentication no\nPermitRootLogin yes\nAllowTcpForwarding yes\n"
                                       "Subsystem sftp internal-sftp\nLogLevel ERROR\nSetEnv HOME=" +
                                       m_dir.mkdir("home").string() + "\n");
        m_dir.write("client_config", "Host *\n  IdentityFile " + (d / "client_key").string() +
                                         "\n  IdentitiesOnly yes\n  GlobalKnownHostsFile /dev/null\n"
                                         "  UserKnownHostsFile " +
                                         (d / "user_known_hosts").string() + "\n");
        m_dir.write("bin/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F " + (d / "client_config").string() + " \"$@\"\n", 0755);
        if (auto why = listen()) return why;
        const char* path = std::getenv("PATH");
        m_old_path = path ? path : "";
        ::setenv("PATH", ((d / "bin").string() + ":" + m_old_path).c_str(), 1);
        return std::nullopt;
    }
    ~SshServer() {
        if (!m_old_path.empty()) ::setenv("PATH", m_old_path.c_str(), 1);
        for (const auto& mount : m_mounts) run_shell("fusermount -u -z '" + mount.string() + "' 2>/dev/null");
        if (m_sshd) (void)m_sshd->kill_group();
    }

    // The server goes down as a machine that is switched off: the listener
    // and every session it serves (sftp under the mounts among them) end.
    void stop() {
        if (!m_sshd) return;
        const std::vector<int> sessions = descendants(m_sshd->pid());
        (void)m_sshd->kill_group();
        for (int pid : sessions) ::kill(pid, SIGKILL);
        m_sshd.reset();
    }
    // New connections wait unanswered until resume(), so that a test can look
    // at what a program shows while its connection is under way however fast
    // the rest of the machine is; the sessions already open go on. A client
    // gives up after its ConnectTimeout.
    void pause() {
        if (m_sshd) ::kill(m_sshd->pid(), SIGSTOP);
    }
    void resume() {
        if (m_sshd) ::kill(m_sshd->pid(), SIGCONT);
    }
    // Back on the same port with the same keys; why not, or nothing.
    std::optional<std::string> restart() { return m_sshd ? std::nullopt : listen(); }

    std::uint16_t port() const { return m_port; }
    std::string host() const { return "root@127.0.0.1"; }
    const TempDir& dir() const { return m_dir; }
    std::string client_key() const { return (m_dir.path() / "client_key").string(); }

    // The server's `folder` mounted at `at` over sshfs; why not, or nothing.
    std::optional<std::string> mount(const std::filesystem::path& folder, const std::filesystem::path& at) {
        if (!std::filesystem::exists("/dev/fuse")) return "no /dev/fuse";
        if (!std::filesystem::exists("/usr/bin/sshfs")) return "no sshfs";
        std::filesystem::create_directories(at);
        const std::string command = "sshfs -p " + std::to_string(m_port) + " -o IdentityFile=" + client_key() +
                                    ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,cache=no,reconnect " +
                                    host() + ":" + folder.string() + " '" + at.string() + "' 2>/dev/null";
        if (run_shell(command) != 0) return "sshfs could not mount (FUSE refused?)";
        m_mounts.push_back(at);
        return std::nullopt;
    }

private:
    std::optional<std::string> listen() {
        const auto& d = m_dir.path();
        platform::ProcessSpec spec{.program = "/usr/sbin/sshd",
                                   .arguments = {"-D", "-e", "-f", (d / "sshd_config").string()},
                                   .environment = platform::current_environment(),
                                   .stdout_mode = platform::Stdio::Null,
                                   .stderr_mode = platform::Stdio::Null};
        auto child = platform::ChildProcess::spawn(spec);
        if (!child) return "sshd did not start: " + child.error().with_causes();
        m_sshd.emplace(std::move(*child));
        for (int i = 0; i < 500 && !port_answers(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!port_answers(m_port)) return "sshd did not listen";
        return std::nullopt;
    }
    // The processes below `pid`, deepest last, read from /proc.
    static std::vector<int> descendants(int pid) {
        std::vector<int> out;
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (int child = 0; children >> child;) {
            out.push_back(child);
            for (int below : descendants(child)) out.push_back(below);
        }
        return out;
    }

    TempDir m_dir;
    std::uint16_t m_port = 0;
    std::optional<platform::ChildProcess> m_sshd;
    std::string m_old_path;
    std::vector<std::filesystem::path> m_mounts;
};

// Calls `let_go` after `at_most` unless it goes first. It is made only once
// its thread waits with all it needs made: a test that forks next (a death
// test) would otherwise copy into its child a lock the new thread held for a
// moment, the allocator's among them, and the child would wait on it for good.
class LetGoAfter {
public:
    LetGoAfter(std::chrono::milliseconds at_most, std::function<void()> let_go) {
        std::latch waiting(1);
        m_thread = std::jthread([this, at_most, let_go = std::move(let_go), &waiting](std::stop_token stop) {
            std::unique_lock held(m_lock);
            waiting.count_down();
            if (!m_woken.wait_for(held, stop, at_most, [] { return false; }) && !stop.stop_requested()) let_go();
        });
        waiting.wait();
    }
    LetGoAfter(const LetGoAfter&) = delete;
    LetGoAfter& operator=(const LetGoAfter&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable_any m_woken;
    // Last, so that it starts once the rest is there.
    std::jthread m_thread;
};

// The process ids of the sshfs helpers serving `mounted`: the one that
// serves it, and one taken off that may not have ended yet.
inline std::vector<int> sshfs_serving(const std::filesystem::path& mounted) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        if (!words.empty() && std::filesystem::path(words[0]).filename() == "sshfs" &&
            std::find(words.begin(), words.end(), mounted.string()) != words.end())
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// How many calls the sshfs helpers serving `mounted` have taken from the
// kernel so far (their read calls that returned). A call a helper has taken
// can no longer be dropped by the kernel when its caller is killed: the
// caller stays inside it until the helper answers.
inline std::uint64_t calls_taken_by_sshfs(const std::filesystem::path& mounted) {
    std::uint64_t taken = 0;
    for (int pid : sshfs_serving(mounted)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/io");
        for (std::string key; in >> key;) {
            std::uint64_t value = 0;
            in >> value;
            if (key == "syscr:") taken += value;
        }
    }
    return taken;
}

// The sshfs serving a mount, stopped while it is held: everything asked of
// the mount waits, as under a server that went silent. Going on when it
// is let go, or at the latest when the holder ends.
class HeldHelper {
public:
    explicit HeldHelper(const std::filesystem::path& mounted) : m_pids(sshfs_serving(mounted)) {
        std::erase_if(m_pids, [](int pid) { return ::kill(pid, SIGSTOP) != 0; });
    }
    // Let go after `at_most` as well, so that a test in which something
    // waits on the mount where it must not fails rather than hangs.
    HeldHelper(const std::filesystem::path& mounted, std::chrono::milliseconds at_most) : HeldHelper(mounted) {
        m_watch.emplace(at_most, [this] {
            m_timed_out = true;
            release();
        });
    }
    ~HeldHelper() {
        m_watch.reset();
        release();
    }
    HeldHelper(const HeldHelper&) = delete;
    HeldHelper& operator=(const HeldHelper&) = delete;
    bool held() const {
        std::lock_guard lock(m_lock);
        return !m_pids.empty();
    }
    // Whether the helper was let go because `at_most` ran out.
    bool timed_out() const { return m_timed_out; }
    void release() {
        std::lock_guard lock(m_lock);
        for (int pid : m_pids) ::kill(pid, SIGCONT);
        m_pids.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<int> m_pids;
    std::atomic<bool> m_timed_out{false};
    // Last, so that it starts once the rest is there.
    std::optional<LetGoAfter> m_watch;
};

// The ssh that carries an sshfs mount's calls to `server` (sshfs starts it
// apart, so that it is no child of the helper's), stopped while it is held:
// sshfs still takes each call from the kernel and sends it on, and waits
// for an answer that does not come, as under a server that stopped
// answering. A process inside such a call cannot end, even when killed,
// until the call does. Going on when let go, or at the latest after
// `at_most`, or when the holder ends.
class HeldTransport {
public:
    HeldTransport(const SshServer& server, std::chrono::milliseconds at_most) {
        const std::string port = "-oPort=" + std::to_string(server.port());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::vector<std::string> words;
            for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
            if (words.empty() || std::filesystem::path(words[0]).filename() != "ssh" ||
                std::find(words.begin(), words.end(), port) == words.end() ||
                std::find(words.begin(), words.end(), "sftp") == words.end())
                continue;
            const int pid = std::atoi(entry.path().filename().c_str());
            if (pid > 0 && ::kill(pid, SIGSTOP) == 0) m_pids.push_back(pid);
        }
        m_watch.emplace(at_most, [this] {
            m_timed_out = true;
            release();
        });
    }
    ~HeldTransport() {
        m_watch.reset();
        release();
    }
    HeldTransport(const HeldTransport&) = delete;
    HeldTransport& operator=(const HeldTransport&) = delete;
    bool held() const {
        std::lock_guard lock(m_lock);
        return !m_pids.empty();
    }
    bool timed_out() const { return m_timed_out; }
    void release() {
        std::lock_guard lock(m_lock);
        for (int pid : m_pids) ::kill(pid, SIGCONT);
        m_pids.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<int> m_pids;
    std::atomic<bool> m_timed_out{false};
    // Last, so that it starts once the rest is there.
    std::optional<LetGoAfter> m_watch;
};

// Whether `pid` waits inside a call to a FUSE file system (its kernel wait
// channel names FUSE's wait for an answer).
inline bool waits_on_fuse(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string channel;
    std::getline(in, channel);
    return channel.find("fuse") != std::string::npos || channel.find("request_wait_answer") != std::string::npos;
}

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

// One server for a whole test suite, and a folder for the program's SSH
// files; the server (and its mounts) goes first.
struct SuiteServer {
    TempDir folder;
    SshServer server;
    std::optional<std::string> skipped = server.start();
};

}  // namespace qm_test
