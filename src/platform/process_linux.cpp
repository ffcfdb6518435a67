#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/assert.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "platform/beneath.h"
#include "platform/child_exit.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/landing.h"
#include "platform/process.h"

namespace platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool is_executable_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::optional<fs::path> password_database_shell() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell ||
        !*found->pw_shell)
        return std::nullopt;
    return fs::path(found->pw_shell);
}

std::string ExitStatus::describe() const {
    if (code) return fmt::format("exit code {}", *code);
    if (signal) {
        const char* name = ::strsignal(*signal);
        return name ? fmt::format("signal {} ({})", *signal, name) : fmt::format("signal {}", *signal);
    }
    return "an unknown status";
}

struct ChildProcess::State {
    int pid = -1;
    std::string program_name;
    // Lets a waiter sleep until the child ends, with a timeout, without
    // reaping it outside the lock. Kept open until the State goes.
    UniqueFd pidfd;
    std::optional<PipeWriter> stdin_pipe;
    std::optional<PipeReader> stdout_pipe;
    std::optional<PipeReader> stderr_pipe;
    UniqueFd stdout_file;

    std::mutex mutex;
    bool reaped = false;
    std::optional<ExitStatus> status;
    std::optional<base::Error> wait_error;

    // With the mutex held: reaps the child if it has ended (or, with
    // `options` 0, once it ends). Once reaped, the pid and the group id may
    // belong to someone else, so nothing is ever sent to them again.
    base::Result<std::optional<ExitStatus>> reap_locked(int options) {
        if (reaped) {
            if (status) return status;
            return std::unexpected(*wait_error);
        }
        int raw = 0;
        const pid_t r = retry_on_eintr([&] { return ::waitpid(pid, &raw, options); });
        if (r == 0) return std::optional<ExitStatus>();
        reaped = true;
        if (r == -1) {
            wait_error = base::Error(PlatformErrorKind::Io, fmt::format("Waiting for the program {} failed: {}.",
                                                                        program_name, base::errno_text(errno)));
            return std::unexpected(*wait_error);
        }
        if (WIFEXITED(raw))
            status = ExitStatus::exited(WEXITSTATUS(raw));
        else
            status = ExitStatus::killed_by(WTERMSIG(raw));
        return status;
    }
};

namespace {

base::Error output_file_error(int error) {
    return base::Error(PlatformErrorKind::Io,
                       fmt::format("The program's output could not be read back: {}.", base::errno_text(error)));
}

base::Error start_error(const std::string& name, int error) {
    auto kind = error == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io;
    return base::Error(kind, fmt::format("The program {} could not be started: {}.", name, base::errno_text(error)));
}

// The path to hand to exec: a name holding a slash is a path (made absolute,
// since the child changes folder before exec); a bare name is looked up in
// the PATH of the child's own environment.
std::optional<fs::path> resolve_program(const ProcessSpec& spec) {
    const std::string& name = spec.program.native();
    if (name.find('/') != std::string::npos) {
        std::error_code ec;
        fs::path absolute = fs::absolute(spec.program, ec);
        return ec ? spec.program : absolute;
    }
    auto path = spec.environment.find("PATH");
    if (path == spec.environment.end()) return std::nullopt;
    std::string_view rest = path->second;
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        std::error_code ec;
        fs::path folder = entry.empty() ? fs::current_path(ec) : fs::path(entry);
        if (!ec) {
            fs::path candidate = folder / spec.program;
            if (is_executable_file(candidate)) {
                fs::path absolute = fs::absolute(candidate, ec);
                return ec ? candidate : absolute;
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Keeps a descriptor out of 0, 1 and 2, so that the child's dup2 onto its
// standard streams never meets a descriptor that is already in place (which
// would keep its close-on-exec flag).
base::Result<void> move_above_stdio(UniqueFd& fd) {
    if (fd.get() > 2) return {};
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return base::fail(PlatformErrorKind::Io,
                          fmt::format("A pipe could not be set up: {}.", base::errno_text(errno)));
    fd.reset(moved);
    return {};
}

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (!m_state) return;
    bool reaped;
    {
        std::lock_guard lock(m_state->mutex);
        reaped = m_state->reaped;
    }
    if (reaped) return;
    if (auto killed = kill_group(); !killed)
        QM_WARN("stopping the program {} failed: {}", m_state->program_name, killed.error());
}

base::Result<ChildProcess> ChildProcess::spawn(const ProcessSpec& spec) {
    const std::string name = spec.program.string();
    if (name.empty()) return base::fail(PlatformErrorKind::NotFound, "No program was named to start.");
    // The system reads a path only up to a NUL, and would start another
    // program, or in another folder, than the one named.
    const std::string_view before_nul = std::string_view(name).substr(0, name.find('\0'));
    if (before_nul.size() != name.size())
        return base::fail(
            PlatformErrorKind::Io,
            fmt::format("The program {} could not be started: its path holds a NUL character.", before_nul));
    if (const std::string& folder = spec.working_dir.native(); folder.find('\0') != std::string::npos)
        return base::fail(
            PlatformErrorKind::Io,
            fmt::format("The program {} could not be started in the folder {}: its path holds a NUL character.", name,
                        std::string_view(folder).substr(0, folder.find('\0'))));

    // A folder of a workspace is entered through the root the workspace
    // holds, whoever starts a program there (git, an agent, a utility).
    std::optional<Place> place = spec.working_place;
    if (!place && !spec.working_dir.empty())
        if (std::optional<base::Result<Place>> held = Root::held_place(spec.working_dir))
            place = QM_TRY(std::move(*held));
    // Any other folder is opened here, where the guard's walk reaches it, and
    // the child enters that very folder: a change of folder by name would
    // hold the caller on a drive until the child has started, and a link
    // swapped in after the check would lead it there.
    UniqueFd working_folder;
    if (!place && !spec.working_dir.empty()) {
        Looked looked = QM_TRY(open_looked(spec.working_dir, O_PATH | O_DIRECTORY, 0, "ChildProcess::spawn"));
        if (!looked.fd)
            return base::fail(looked.error == ENOENT ? PlatformErrorKind::NotFound : PlatformErrorKind::Io,
                              fmt::format("The program {} could not be started in the folder {}: {}.", name,
                                          spec.working_dir.string(), base::errno_text(looked.error)));
        working_folder = std::move(looked.fd);
    }
    std::optional<fs::path> exe = resolve_program(spec);
    if (!exe) return std::unexpected(start_error(name, ENOENT));

    // argv and envp point into these strings, which outlive the spawn.
    std::vector<std::string> argument_texts;
    argument_texts.reserve(spec.arguments.size() + 1);
    argument_texts.push_back(name);
    for (const auto& argument : spec.arguments) {
        if (argument.find('\0') != std::string::npos)
            return base::fail(
                PlatformErrorKind::Io,
                fmt::format("The program {} could not be started: an argument holds a NUL character.", name));
        argument_texts.push_back(argument);
    }
    std::vector<char*> argv;
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment_texts;
    for (const auto& [key, value] : spec.environment) {
        // Such entries cannot be written into an environment block.
        if (key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
            value.find('\0') != std::string::npos)
            continue;
        environment_texts.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : environment_texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    auto state = std::make_unique<State>();
    state->program_name = name;

    SpawnFileActions actions;
    // The child's ends stay open in this process only until the spawn is done.
    UniqueFd child_ends[3];
    UniqueFd parent_ends[3];
    const Stdio modes[3] = {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
    if (!spec.terminal.empty()) {
        // Opened after the child's setsid (posix_spawn sets the session up
        // before the file actions), so the terminal becomes the controlling
        // terminal of the new session.
        posix_spawn_file_actions_addopen(actions.get(), 0, spec.terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(actions.get(), 0, 1);
        posix_spawn_file_actions_adddup2(actions.get(), 0, 2);
    }
    for (int target = 0; target < 3 && spec.terminal.empty(); ++target) {
        if (modes[target] == Stdio::Null) {
            posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_RDWR, 0);
            continue;
        }
        if (modes[target] == Stdio::MemoryFile && target == 1) {
            UniqueFd file(::memfd_create("child-output", MFD_CLOEXEC));
            if (!file) return std::unexpected(start_error(name, errno));
            QM_TRY_CONTEXT(move_above_stdio(file), fmt::format("starting the program {}", name));
            posix_spawn_file_actions_adddup2(actions.get(), file.get(), target);
            state->stdout_file = std::move(file);
            continue;
        }
        if (modes[target] != Stdio::Piped) continue;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(start_error(name, errno));
        UniqueFd read_end(fds[0]);
        UniqueFd write_end(fds[1]);
        if (target == 0) {
            child_ends[target] = std::move(read_end);
            parent_ends[target] = std::move(write_end);
        } else {
            child_ends[target] = std::move(write_end);
            parent_ends[target] = std::move(read_end);
        }
        QM_TRY_CONTEXT(move_above_stdio(child_ends[target]), fmt::format("starting the program {}", name));
        posix_spawn_file_actions_adddup2(actions.get(), child_ends[target].get(), target);
    }
    // Copies above 4 first, so that neither dup2 meets a descriptor already in
    // its place (which would keep its close-on-exec flag) or overwrites the
    // source of the other.
    UniqueFd extra_ends[2];
    const int extra_sources[2] = {spec.descriptor_3, spec.descriptor_4};
    int first_closed = 3;
    for (int i = 0; i < 2; ++i) {
        if (extra_sources[i] < 0) continue;
        extra_ends[i].reset(::fcntl(extra_sources[i], F_DUPFD_CLOEXEC, 5));
        if (!extra_ends[i]) return std::unexpected(start_error(name, errno));
        posix_spawn_file_actions_adddup2(actions.get(), extra_ends[i].get(), 3 + i);
        first_closed = 5;
    }
    // The folder is entered before the descriptors from 3 up are closed,
    // its own among them.
    // The root's own refusal is the sentence: the folder moved.
    if (place) working_folder = QM_TRY(open_folder_beneath(*place));
    if (working_folder) {
        QM_TRY_CONTEXT(move_above_stdio(working_folder), fmt::format("starting the program {}", name));
        posix_spawn_file_actions_addfchdir_np(actions.get(), working_folder.get());
    }
    // Everything this process opened is close-on-exec already; closing the
    // rest as well keeps out descriptors that a library opened without it.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), first_closed);

    SpawnAttributes attributes;
    // A session of its own makes the child the leader of its own process
    // group, without a controlling terminal. Signal dispositions and the mask
    // are reset because ignored signals (this process ignores SIGPIPE) would
    // otherwise stay ignored in the child.
    sigset_t all_signals;
    sigfillset(&all_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int error = ::posix_spawn(&pid, exe->c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (error != 0) return std::unexpected(start_error(name, error));

    state->pid = pid;
    // Without a process descriptor (an old kernel) waits with a timeout poll instead.
    // (The system call directly: glibc 2.36 declares its wrapper without C linkage.)
    state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (parent_ends[0]) state->stdin_pipe.emplace(std::move(parent_ends[0]));
    if (parent_ends[1]) state->stdout_pipe.emplace(std::move(parent_ends[1]));
    if (parent_ends[2]) state->stderr_pipe.emplace(std::move(parent_ends[2]));
    return ChildProcess(std::move(state));
}

int ChildProcess::pid() const { return m_state ? m_state->pid : -1; }
const std::string& ChildProcess::program_name() const { return m_state->program_name; }

PipeWriter* ChildProcess::stdin_pipe() { return m_state && m_state->stdin_pipe ? &*m_state->stdin_pipe : nullptr; }
PipeReader* ChildProcess::stdout_pipe() { return m_state && m_state->stdout_pipe ? &*m_state->stdout_pipe : nullptr; }
PipeReader* ChildProcess::stderr_pipe() { return m_state && m_state->stderr_pipe ? &*m_state->stderr_pipe : nullptr; }

template <typename T>
static std::optional<T> take(std::optional<T>& slot) {
    std::optional<T> out = std::move(slot);
    slot.reset();
    return out;
}

std::optional<PipeWriter> ChildProcess::take_stdin() { return m_state ? take(m_state->stdin_pipe) : std::nullopt; }
std::optional<PipeReader> ChildProcess::take_stdout() { return m_state ? take(m_state->stdout_pipe) : std::nullopt; }
std::optional<PipeReader> ChildProcess::take_stderr() { return m_state ? take(m_state->stderr_pipe) : std::nullopt; }

bool ChildProcess::has_stdout_file() const { return m_state && m_state->stdout_file; }

base::Result<std::string> ChildProcess::read_stdout_file() const {
    if (!has_stdout_file()) return std::string();
    const int fd = m_state->stdout_file.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(output_file_error(errno));
    std::string out(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            retry_on_eintr([&] { return ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done)); });
        if (n < 0) return std::unexpected(output_file_error(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

void ChildProcess::close_stdin() {
    if (m_state) m_state->stdin_pipe.reset();
}

base::Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    QM_ASSERT(m_state);
    std::lock_guard lock(m_state->mutex);
    return m_state->reap_locked(WNOHANG);
}

base::Result<ExitStatus> ChildProcess::wait() {
    for (;;) {
        auto status = QM_TRY(wait_for(std::chrono::hours(24)));
        if (status) return *status;
    }
}

base::Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    QM_ASSERT(m_state);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_state->mutex);
            auto status = QM_TRY(m_state->reap_locked(WNOHANG));
            if (status) return status;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::optional<ExitStatus>();
        if (m_state->pidfd) {
            // Readable once the child has ended; the reaping happens above, under the lock.
            pollfd entry{.fd = m_state->pidfd.get(), .events = POLLIN, .revents = 0};
            if (poll_until({&entry, 1}, deadline) < 0)
                return base::fail(PlatformErrorKind::Io, fmt::format("Waiting for the program {} failed: {}.",
                                                                     m_state->program_name, base::errno_text(errno)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

void ChildProcess::signal_group(int signal) {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->reaped) ::kill(-m_state->pid, signal);
}

namespace {

// How often the late reaper asks after a child whose end no descriptor tells.
constexpr auto unwatched_looks = std::chrono::milliseconds(500);

// The process-wide reaper of killed children that had not ended in time:
// each is reaped the moment its process descriptor says it ended. Made on
// first use and never destroyed, its thread waiting only in poll: at the
// program's end the process goes with it, and a child still not ended is
// left to the system, which reaps it once its call returns.
class LateReaper {
public:
    static LateReaper& get() {
        static auto* reaper = new LateReaper();
        return *reaper;
    }

    // Takes `pid`, whose end `pidfd` tells when there is one; false when no
    // thread could be made.
    bool take(int pid, UniqueFd pidfd) {
        std::lock_guard lock(m_mutex);
        if (!m_wake) return false;
        if (!m_started) {
            try {
                base::spawn_named_thread("late-reaper", [this](std::stop_token) { run(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            m_started = true;
        }
        m_taken.push_back({pid, std::move(pidfd)});
        const std::uint64_t one = 1;
        (void)::write(m_wake.get(), &one, sizeof one);
        return true;
    }

private:
    struct Taken {
        int pid;
        UniqueFd pidfd;
    };

    LateReaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void run() {
        std::vector<Taken> waiting;
        for (;;) {
            std::vector<pollfd> watch{{.fd = m_wake.get(), .events = POLLIN, .revents = 0}};
            bool unwatched = false;
            for (const Taken& taken : waiting) {
                if (taken.pidfd)
                    watch.push_back({.fd = taken.pidfd.get(), .events = POLLIN, .revents = 0});
                else
                    unwatched = true;
            }
            // A child without a descriptor to watch is looked at again after a while.
            const auto until = unwatched ? std::optional(std::chrono::steady_clock::now() + unwatched_looks)
                                         : std::optional<std::chrono::steady_clock::time_point>();
            if (poll_until(watch, until) < 0) return;
            if ((watch[0].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                (void)::read(m_wake.get(), &count, sizeof count);
                std::lock_guard lock(m_mutex);
                for (Taken& taken : m_taken) waiting.push_back(std::move(taken));
                m_taken.clear();
            }
            std::erase_if(waiting, [](const Taken& taken) {
                int raw = 0;
                const pid_t r = retry_on_eintr([&] { return ::waitpid(taken.pid, &raw, WNOHANG); });
                return r != 0;
            });
        }
    }

    std::mutex m_mutex;
    bool m_started = false;
    std::vector<Taken> m_taken;
    UniqueFd m_wake;
};

}  // namespace

base::Result<ExitStatus> ChildProcess::kill_group() { return kill_group_by(Clock::now() + kill_waits_at_most); }

base::Result<ExitStatus> ChildProcess::kill_group_by(Clock::time_point reaped_by) {
    QM_ASSERT(m_state);
    std::lock_guard lock(m_state->mutex);
    if (m_state->reaped) return QM_TRY(m_state->reap_locked(0)).value_or(ExitStatus::killed_by(SIGKILL));
    // The group id equals the child's pid, and it cannot be reused while
    // the child is not reaped, so this reaches only the child's group.
    if (::kill(-m_state->pid, SIGKILL) != 0 && errno != ESRCH)
        return base::fail(PlatformErrorKind::Io, fmt::format("The program {} could not be stopped: {}.",
                                                             m_state->program_name, base::errno_text(errno)));
    const auto deadline = reaped_by;
    for (;;) {
        if (auto status = QM_TRY(m_state->reap_locked(WNOHANG))) return *status;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !m_state->pidfd) break;
        pollfd entry{.fd = m_state->pidfd.get(), .events = POLLIN, .revents = 0};
        if (poll_until({&entry, 1}, deadline) < 0) break;
    }
    // A kernel without process descriptors gives none: the reaper then asks after it now and then.
    UniqueFd own(static_cast<int>(::syscall(SYS_pidfd_open, m_state->pid, 0)));
    if (LateReaper::get().take(m_state->pid, std::move(own)))
        QM_WARN("the program {} (process {}) did not end when killed; it is reaped when it does", m_state->program_name,
                m_state->pid);
    else
        // No thread to reap it: it is left to the system, which reaps it
        // once this program has ended, rather than waited for here.
        QM_WARN("the program {} (process {}) did not end when killed and is left to the system", m_state->program_name,
                m_state->pid);
    // Ours no more: nothing is sent to its pid again, which the system may give to another once it is reaped.
    m_state->reaped = true;
    m_state->status = ExitStatus::killed_by(SIGKILL);
    return *m_state->status;
}

base::Result<UniqueFd> watch_child_exit(const ChildProcess& child) {
    // A descriptor of its own, so the watcher's lifetime is not the child's.
    UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
    if (!fd)
        return base::fail(PlatformErrorKind::Io, fmt::format("The end of {} cannot be watched: {}.",
                                                             child.program_name(), base::errno_text(errno)));
    return fd;
}

}  // namespace platform
