/*
 * Spawns the native host with pipes as its three standard streams and exchanges length-prefixed
 * messages with it. The constructor keeps the parent's pipe ends and the pid, which the other
 * methods share. A test sends frames or raw bytes, reads replies one frame at a time, closes the
 * input to signal its end, and then collects the exit status.
 */
#pragma once

// The native host as a child process, with the test playing Chrome on its
// standard streams.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace browser_test {

class HostProcess {
public:
    // Starts the host with `args` after the sub-command and `data_dir` as its
    // data folder.
    HostProcess(const std::vector<std::string>& args, const std::string& data_dir) {
        // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2
        // lose that flag and survive. If the child held its own copy of the input's write end,
        // close_input would not bring it to end of file.
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv_text{QM_CHROME_HOST_DRIVER};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        // An inherited value is filtered out below, so the child sees one setting of this
        // variable, the test's own.
        std::vector<std::string> env_text{"QUILLMARCH_DATA_DIR=" + data_dir};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("QUILLMARCH_DATA_DIR=")) env_text.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    ~HostProcess() {
        // A host that exit_status has already reaped is not signalled, since its pid may belong to
        // another process by then.
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            (void)exit_status();
        }
        close_input();
        ::close(m_out);
        ::close(m_err);
    }

    pid_t pid() const { return m_pid; }

    // Repeats after short writes and gives up silently on an error, such as a write after
    // close_input has set the descriptor to -1.
    void write_raw(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(m_in, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void send_frame(std::string_view text) {
        write_raw(length_bytes(static_cast<std::uint32_t>(text.size())) + std::string(text));
    }
    // Lowest byte first: 258 becomes 02 01 00 00.
    static std::string length_bytes(std::uint32_t n) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        return bytes;
    }
    void close_input() {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }

    // The next frame on the host's standard output; none at its end or after
    // ten quiet seconds.
    std::optional<std::string> read_frame() {
        std::string header;
        if (!read_exactly(4, header)) return std::nullopt;
        // Without the cast to unsigned char, a byte of 0x80 or more could widen with its sign and
        // set all the higher bits.
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
        std::string body;
        if (!read_exactly(length, body)) return std::nullopt;
        return body;
    }
    // Everything the host wrote on standard error, once it has ended.
    std::string error_text() {
        // Reads to end of file, so it blocks for as long as the host holds its standard error
        // open.
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_err, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // Waits for the host to end. Death by a signal gives 128 plus its number, so SIGKILL gives
    // 137; a second call finds no child and gives -1.
    int exit_status() {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Asks for no more than the bytes still wanted, which leaves the next frame in the pipe. The
    // ten seconds start again with each chunk.
    bool read_exactly(std::size_t n, std::string& into) {
        into.clear();
        char buffer[65536];
        while (into.size() < n) {
            pollfd watched{m_out, POLLIN, 0};
            if (::poll(&watched, 1, 10'000) <= 0) return false;
            ssize_t got = ::read(m_out, buffer, std::min(sizeof buffer, n - into.size()));
            if (got <= 0) return false;
            into.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
};

}  // namespace browser_test
