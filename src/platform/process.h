#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/environment.h"
#include "platform/pipe.h"
#include "platform/root.h"

namespace platform {

// What one standard stream of a child is connected to.
enum class Stdio {
    Piped,    // a pipe whose other end the ChildProcess holds
    Null,     // the null device
    Inherit,  // this process's own stream
    // Output only: a file in memory that the ChildProcess holds, read once
    // the child has ended. A child that writes much at once is spared
    // waiting on a pipe's reader.
    MemoryFile,
};

struct ProcessSpec {
    // A path, or a bare name looked up in the PATH of `environment`.
    std::filesystem::path program = {};
    // The arguments after the program's own name.
    std::vector<std::string> arguments = {};
    // Empty: this process's current folder.
    std::filesystem::path working_dir = {};
    // A folder beneath a root the child starts in instead, reached from the
    // root's opened folder: a workspace folder renamed away and replaced by a
    // link fails the start with the root's refusal, never starting there. A
    // `working_dir` beneath a held root is taken so without being asked.
    std::optional<Place> working_place = std::nullopt;
    // The child's whole environment, exactly; nothing is inherited.
    EnvironmentMap environment = {};
    Stdio stdin_mode = Stdio::Null;
    Stdio stdout_mode = Stdio::Piped;
    Stdio stderr_mode = Stdio::Piped;
    // When set, the child's three standard streams are this terminal device
    // (a pseudo-terminal's other side) instead of the modes above, and it
    // becomes the controlling terminal of the child's new session.
    std::filesystem::path terminal = {};
    // Pipe ends the child gets as its descriptors 3 and 4, for a program that
    // talks over them (a browser's debugging pipe); -1 for none. The caller
    // keeps its own copies and closes them once the child has started.
    int descriptor_3 = -1;
    int descriptor_4 = -1;
};

// How a child ended: by exiting with a code, or by a signal.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    static ExitStatus exited(int code) { return {.code = code, .signal = std::nullopt}; }
    static ExitStatus killed_by(int signal) { return {.code = std::nullopt, .signal = signal}; }
    bool success() const { return code == 0; }
    // "exit code 3", or "signal 9 (Killed)".
    std::string describe() const;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// How long a kill waits in place for the kernel to end the child. A killed
// child ends at once, unless it is inside a call to a file system that does
// not answer (a shell whose folder is on a held network drive): then it
// ends only when that call does, minutes later, and no caller may wait for
// that (a quit least of all).
inline constexpr std::chrono::milliseconds kill_waits_at_most{200};

// A running child process and its piped streams. The child leads a session
// and process group of its own and has no terminal; kill_group ends it with
// everything it started in that group. Dropping a ChildProcess whose child has
// not been waited for kills the group and reaps the child.
//
// try_wait, wait, wait_for and kill_group may be called from several threads
// at once. The pipes are taken out with take_* and then belong to whoever
// took them (for example a reader thread).
class ChildProcess {
public:
    [[nodiscard]] static base::Result<ChildProcess> spawn(const ProcessSpec& spec);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    // The child's process id, which is also its process group and session id.
    int pid() const;
    // The program as it was named for the start, for messages.
    const std::string& program_name() const;

    // The pipes of streams that were piped and not yet taken; null otherwise.
    PipeWriter* stdin_pipe();
    PipeReader* stdout_pipe();
    PipeReader* stderr_pipe();
    std::optional<PipeWriter> take_stdin();
    std::optional<PipeReader> take_stdout();
    std::optional<PipeReader> take_stderr();
    // The child then reads the end of its input.
    void close_stdin();
    // Whether standard output goes to a memory file, and all it holds so far
    // (everything, once the child has ended).
    bool has_stdout_file() const;
    [[nodiscard]] base::Result<std::string> read_stdout_file() const;

    // The exit status when the child has ended, without blocking.
    [[nodiscard]] base::Result<std::optional<ExitStatus>> try_wait();
    // Blocks until the child ends.
    [[nodiscard]] base::Result<ExitStatus> wait();
    // Blocks at most `timeout`; absent when the child still runs.
    [[nodiscard]] base::Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
    // Kills the child's group with SIGKILL and reaps it within a moment, or later off every thread (one stuck in
    // a drive's call cannot end yet). When the child was already reaped, nothing is sent and its status is answered.
    [[nodiscard]] base::Result<ExitStatus> kill_group();
    // The same, waiting in place at most until `reaped_by`: children killed
    // together share one moment (`kill_waits_at_most` from the first kill),
    // however many cannot end yet.
    [[nodiscard]] base::Result<ExitStatus> kill_group_by(std::chrono::steady_clock::time_point reaped_by);
    // Sends `signal` to the child's whole process group without reaping;
    // nothing is sent once the child was reaped.
    void signal_group(int signal);

private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace platform

namespace platform {

// True for a regular file (links followed) that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

// The login shell that the password database names for this user, if any.
std::optional<std::filesystem::path> password_database_shell();

}  // namespace platform
