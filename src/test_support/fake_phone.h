#pragma once

// The fake phone and a private adb server for tests that drive devices
// through the real adb (link qm_fake_phone to find the script).
//
//   qm_test::AdbServer server;            // own port and HOME, killed at the end
//   qm_test::FakePhone phone;             // "ready PORT" read, stopped at the end
//   server.adb({"connect", phone.address()});
//   phone.lines("shell")                  // every shell line the device was asked
//
// Emulator ports (5554 and up) are shared by the whole machine: tests that
// need them call enter_private_network() first, which gives the process a
// network of its own when it may.

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/free_port.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace qm_test {

inline std::filesystem::path fake_phone_dir() { return QM_FAKE_PHONE_DIR; }
inline std::filesystem::path fake_phone_script() { return fake_phone_dir() / "fake_phone.py"; }

// A network namespace of this process's own with its loopback up; false
// when the system does not allow it (then the test's lock keeps others off
// the emulator ports).
inline bool enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

struct Run {
    int status = -1;
    std::string out;
};

// Runs a program with this process's environment, its output captured.
inline Run run_program(const std::vector<std::string>& argv) {
    TempDir scratch;
    std::filesystem::path out = scratch.path() / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    Run run;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

// An adb server of the test's own: a free port and a temporary HOME in this
// process's environment while it lives; `adb kill-server` on that port at
// the end.
class AdbServer {
public:
    explicit AdbServer(int port = 0) : m_port(port ? port : free_tcp_port()) {
        remember("ANDROID_ADB_SERVER_PORT");
        remember("HOME");
        remember("XDG_RUNTIME_DIR");
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(m_port).c_str(), 1);
        ::setenv("HOME", m_home.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_home.mkdir("run").c_str(), 1);
        m_home.write(".emulator_console_auth_token", "fake-console-token\n");
        run_program({"adb", "start-server"});
    }
    ~AdbServer() {
        run_program({"adb", "kill-server"});
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    AdbServer(const AdbServer&) = delete;
    AdbServer& operator=(const AdbServer&) = delete;

    int port() const { return m_port; }
    const TempDir& home() const { return m_home; }
    // adb's output (both streams) and exit code.
    Run adb(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "adb");
        return run_program(arguments);
    }

private:
    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    int m_port;
    TempDir m_home;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// One fake device, started with the script's options (see fake_phone.py)
// and stopped with its process group when it goes.
class FakePhone {
public:
    explicit FakePhone(std::vector<std::string> options = {}) {
        m_record = m_dir.path() / "record.jsonl";
        m_answers = m_dir.path() / "answers.json";
        std::ofstream(m_answers) << "{}";
        std::vector<std::string> argv = {"/usr/bin/python3", fake_phone_script().string(),
                                         "--record",         m_record.string(),
                                         "--answers",        m_answers.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        std::filesystem::path out = m_dir.path() / "out";
        ::mkfifo(out.c_str(), 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Read and write, so that opening never waits for the reader.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_RDWR, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (::posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (!m_pid) return;
        // The fifo opens once the fake opened it for writing; its first line
        // says where it listens.
        std::ifstream ready(out);
        for (std::string word; ready >> word;) {
            if (word == "grpc") ready >> m_grpc_port;
            if (word == "ready") {
                ready >> m_port;
                break;
            }
        }
    }
    ~FakePhone() { stop(); }
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    bool ready() const { return m_port > 0; }
    int port() const { return m_port; }
    // With --grpc-port: where its emulator control service listens.
    int grpc_port() const { return m_grpc_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

    void stop() {
        if (!m_pid) return;
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

    // The lines the device was asked to run, of one service ("shell",
    // "exec", "sync", "console", "grpc" ...), in order.
    std::vector<std::string> lines(std::string_view service = "shell") const {
        std::vector<std::string> out;
        std::ifstream in(m_record);
        for (std::string line; std::getline(in, line);) {
            auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("service", "") == service) out.push_back(entry.value("line", ""));
        }
        return out;
    }
    void clear_record() const { std::ofstream(m_record, std::ios::trunc); }

    // Answers `line` from now on; written whole, so the fake never reads half.
    void answer(const std::string& line, const std::string& out, int exit = 0, const std::string& err = "") {
        m_extra[line] = {{"stdout", out}, {"stderr", err}, {"exit", exit}};
        std::filesystem::path next = m_answers;
        next += ".new";
        std::ofstream(next) << m_extra.dump();
        std::filesystem::rename(next, m_answers);
    }

private:
    TempDir m_dir;
    std::filesystem::path m_record;
    std::filesystem::path m_answers;
    nlohmann::json m_extra = nlohmann::json::object();
    pid_t m_pid = 0;
    int m_port = 0;
    int m_grpc_port = 0;
};

// A fake SDK: platform-tools/adb is the system's adb and emulator/emulator
// the fake that starts fake phones as emulators.
inline std::filesystem::path make_fake_sdk(const TempDir& dir) {
    std::filesystem::create_directories(dir.path() / "sdk/platform-tools");
    std::filesystem::create_directories(dir.path() / "sdk/emulator");
    std::error_code ec;
    std::filesystem::create_symlink("/usr/bin/adb", dir.path() / "sdk/platform-tools/adb", ec);
    std::filesystem::create_symlink(fake_phone_dir() / "emulator", dir.path() / "sdk/emulator/emulator", ec);
    return dir.path() / "sdk";
}

}  // namespace qm_test
