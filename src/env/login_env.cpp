#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "env/login_env.h"
#include "env/program_lookup.h"
#include "platform/process.h"

namespace env {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A login profile that prints without end is cut off here rather than
// filling memory until the time limit.
constexpr std::size_t max_shell_output = 16u << 20;

// Names that the program set for its own use. The mutex is held through the
// whole capture, so a name being recorded is either seen or waits.
std::mutex g_own_mutex;
std::set<std::string, std::less<>> g_own_vars;

std::once_flag g_capture_once;
// Never freed: readers keep views of its texts for the life of the process.
// Atomic so that whether it is there yet can be asked without waiting.
std::atomic<const platform::EnvironmentMap*> g_login_env = nullptr;

// While the "shell-env" thread runs: what it started from, and who waits.
std::mutex g_pending_mutex;
bool g_pending = false;
platform::EnvironmentMap g_known_so_far;
std::vector<std::function<void()>> g_waiting;

// Set by the exit handler. The capture's thread is detached, so without it
// the thread would go on into the maps above while the program's statics
// are destroyed under it.
std::atomic<bool> g_ending = false;
std::mutex g_thread_mutex;
std::condition_variable g_thread_ended;
std::optional<std::thread::id> g_capture_thread;

std::string random_nonce() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string out;
    for (int i = 0; i < 24; ++i) out += "0123456789abcdef"[digit(device)];
    return out;
}

void erase_names(platform::EnvironmentMap& map, const auto& names) {
    for (const auto& name : names) map.erase(std::string(name));
}

void capture(platform::EnvironmentMap own_process) {
    std::lock_guard lock(g_own_mutex);
    erase_names(own_process, g_own_vars);

    fs::path shell = login_shell(own_process);
    auto captured =
        read_login_shell_env({.shell = shell, .environment = own_process, .time_limit = login_shell_time_limit});
    platform::EnvironmentMap result;
    if (captured) {
        result = std::move(*captured);
        // A profile may set them again; the login environment never holds them.
        erase_names(result, g_own_vars);
        erase_names(result, agent_session_variables);
    } else {
        // At the end of the program the shell was killed by us: no fault to report.
        if (!g_ending.load()) QM_WARN("reading the login-shell environment failed: {}", captured.error());
        result = std::move(own_process);
    }
    g_login_env.store(new platform::EnvironmentMap(std::move(result)));
}

// Nothing is pending any more: whoever queued behind the capture goes on.
void end_pending() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(g_pending_mutex);
        g_pending = false;
        g_known_so_far.clear();
        waiting.swap(g_waiting);
    }
    // Whoever waited belongs to a program that is ending; what they would
    // start could not run.
    if (g_ending.load()) return;
    for (auto& then : waiting) then();
}

const platform::EnvironmentMap& ensure_captured() {
    std::call_once(g_capture_once, [] { capture(platform::current_environment()); });
    return *g_login_env.load();
}

}  // namespace

platform::EnvironmentMap parse_env_block(std::string_view block) {
    platform::EnvironmentMap out;
    while (!block.empty()) {
        size_t end = block.find('\0');
        std::string_view entry = block.substr(0, end);
        size_t eq = entry.find('=');
        // The bytes are kept as they are: names and values need not be UTF-8.
        if (eq != std::string_view::npos && eq > 0)
            out.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return out;
}

namespace {

// The process group of a capture that is still running. The capture runs on
// a detached thread whose stack is not unwound when the program ends, and the
// shell leads a session of its own, so nothing else would end it then.
std::atomic<int> g_running_capture{0};

void kill_running_capture() {
    if (int group = g_running_capture.exchange(0); group > 0) ::kill(-group, SIGKILL);
}

// Run at exit, before the statics above are destroyed: the shell is killed
// and the capture's thread, which then ends at once, is waited for. The
// bound covers a shell whose pipe a process outside its group still holds.
void end_with_the_program() {
    g_ending.store(true);
    kill_running_capture();
    std::unique_lock lock(g_thread_mutex);
    if (!g_capture_thread || *g_capture_thread == std::this_thread::get_id()) return;
    g_thread_ended.wait_for(lock, std::chrono::seconds(5), [] { return !g_capture_thread; });
}

void end_with_the_program_once() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(end_with_the_program); });
}

struct RunningCapture {
    explicit RunningCapture(int group) {
        end_with_the_program_once();
        g_running_capture.store(group);
        // The program began to end while the shell was being started.
        if (g_ending.load()) kill_running_capture();
    }
    ~RunningCapture() { g_running_capture.store(0); }
    RunningCapture(const RunningCapture&) = delete;
    RunningCapture& operator=(const RunningCapture&) = delete;
};

}  // namespace

int running_capture_group() { return g_running_capture.load(); }

platform::EnvChanges agent_env_removals() {
    platform::EnvChanges removals;
    for (auto name : agent_session_variables)
        if (platform::env_var(name)) removals.push_back({std::string(name), std::nullopt});
    return removals;
}

void record_own_var(std::string_view name) {
    std::lock_guard lock(g_own_mutex);
    g_own_vars.emplace(name);
}

void start_env_capture() {
    // The process's own variables are read here, before the thread starts:
    // start-up goes on setting variables (the web engine's) while the shell
    // runs, and reading the environment while another thread grows it reads
    // freed memory.
    platform::EnvironmentMap own_process = platform::current_environment();
    {
        std::lock_guard lock(g_pending_mutex);
        if (g_pending || g_login_env.load()) return;
        g_pending = true;
        g_known_so_far = own_process;
        {
            std::lock_guard own(g_own_mutex);
            erase_names(g_known_so_far, g_own_vars);
        }
        erase_names(g_known_so_far, agent_session_variables);
    }
    end_with_the_program_once();
    try {
        std::lock_guard lock(g_thread_mutex);
        std::jthread thread =
            base::spawn_named_thread("shell-env", [own_process = std::move(own_process)](std::stop_token) mutable {
                std::call_once(g_capture_once, [&] { capture(std::move(own_process)); });
                end_pending();
                std::lock_guard ended(g_thread_mutex);
                g_capture_thread.reset();
                g_thread_ended.notify_all();
            });
        g_capture_thread = thread.get_id();
        thread.detach();
    } catch (const std::system_error& error) {
        // Not reported: the first lookup then takes the environment itself.
        QM_DEBUG("the shell-env thread did not start: {}", base::errno_text(error.code().value()));
        end_pending();
    }
}

bool login_env_pending() {
    std::lock_guard lock(g_pending_mutex);
    return g_pending;
}

void when_login_env_taken(std::function<void()> then) {
    {
        std::lock_guard lock(g_pending_mutex);
        if (g_pending) {
            g_waiting.push_back(std::move(then));
            return;
        }
    }
    then();
}

std::optional<platform::EnvironmentMap> env_while_pending() {
    std::lock_guard lock(g_pending_mutex);
    if (!g_pending) return std::nullopt;
    return g_known_so_far;
}

std::optional<std::string> get_var_known_so_far(std::string_view name) {
    {
        std::lock_guard lock(g_pending_mutex);
        if (g_pending) {
            auto it = g_known_so_far.find(std::string(name));
            if (it == g_known_so_far.end()) return std::nullopt;
            return it->second;
        }
    }
    auto value = get_var(name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::optional<std::string_view> get_var(std::string_view name) {
    const auto& map = ensure_captured();
    auto it = map.find(std::string(name));
    if (it == map.end()) return std::nullopt;
    return std::string_view(it->second);
}

const platform::EnvironmentMap& login_env() { return ensure_captured(); }

void refresh_login_env() { clear_program_cache(); }

fs::path login_shell(const platform::EnvironmentMap& environment) {
    if (auto it = environment.find("SHELL"); it != environment.end()) {
        fs::path shell(it->second);
        if (shell.is_absolute() && platform::is_executable_file(shell)) return shell;
    }
    if (auto shell = platform::password_database_shell();
        shell && shell->is_absolute() && platform::is_executable_file(*shell))
        return *shell;
    return "/bin/sh";
}

base::Result<platform::EnvironmentMap> read_login_shell_env(const LoginShellCapture& capture) {
    const std::string shell_name = capture.shell.string();
    const std::string nonce = random_nonce();
    const std::string begin = fmt::format("__QUILLMARCH_ENV_BEGIN_{}__\n", nonce);
    const std::string end = fmt::format("__QUILLMARCH_ENV_END_{}__\n", nonce);
    // Each marker is printed in two halves, so that the command's own text,
    // should a profile echo it, never reads as a marker.
    const std::string script = fmt::format(
        "printf '%s%s\\n' '__QUILLMARCH_ENV_' 'BEGIN_{0}__'; env -0; printf '%s%s\\n' '__QUILLMARCH_ENV_' 'END_{0}__'",
        nonce);

    const auto deadline = Clock::now() + capture.time_limit;
    auto left = [&] {
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return std::max(rest, std::chrono::milliseconds(0));
    };

    auto child = QM_TRY_CONTEXT(platform::ChildProcess::spawn({.program = capture.shell,
                                                               .arguments = {"-l", "-i", "-c", script},
                                                               .working_dir = {},
                                                               .environment = capture.environment,
                                                               .stdin_mode = platform::Stdio::Null,
                                                               .stdout_mode = platform::Stdio::Piped,
                                                               .stderr_mode = platform::Stdio::Null}),
                                fmt::format("running the login shell {}", shell_name));
    const RunningCapture running(child.pid());
    platform::PipeReader* output = child.stdout_pipe();

    auto timed_out = [&]() -> base::Result<platform::EnvironmentMap> {
        if (auto killed = child.kill_group(); !killed)
            QM_WARN("stopping the login shell {} failed: {}", shell_name, killed.error());
        return base::fail(EnvErrorKind::Timeout,
                          fmt::format("The login shell {} did not print its environment within {} ms.", shell_name,
                                      capture.time_limit.count()));
    };

    std::string text;
    size_t body_start = std::string::npos;
    size_t body_end = std::string::npos;
    char buffer[16384];
    while (body_end == std::string::npos) {
        bool readable = QM_TRY(output->wait_readable(left()));
        if (!readable) return timed_out();
        size_t n = QM_TRY(output->read_some(buffer));
        if (n == 0) break;
        size_t searched_from = text.size() > end.size() ? text.size() - end.size() : 0;
        text.append(buffer, n);
        if (body_start == std::string::npos) {
            size_t at = text.find(begin, searched_from > begin.size() ? searched_from - begin.size() : 0);
            if (at != std::string::npos) body_start = at + begin.size();
        }
        if (body_start != std::string::npos) {
            size_t at = text.find(end, std::max(body_start, searched_from));
            if (at != std::string::npos) body_end = at;
        }
        if (body_end == std::string::npos && text.size() > max_shell_output) {
            (void)child.kill_group();
            return base::fail(EnvErrorKind::ShellFailed,
                              fmt::format("The login shell {} printed more than {} bytes without its environment.",
                                          shell_name, max_shell_output));
        }
    }

    if (body_end == std::string::npos) {
        // The output ended early: say how the shell ended, if it did in time.
        auto status = QM_TRY(child.wait_for(left()));
        if (!status) return timed_out();
        return base::fail(EnvErrorKind::ShellFailed,
                          fmt::format("The login shell {} ended with {} before it printed its environment.", shell_name,
                                      status->describe()));
    }

    // The environment is complete; the shell only has to end now. What it
    // started in the background is left alone unless it outstays the limit.
    auto status = child.wait_for(left());
    if (status && !*status) {
        if (auto killed = child.kill_group(); !killed)
            QM_WARN("stopping the login shell {} failed: {}", shell_name, killed.error());
    }

    platform::EnvironmentMap result = parse_env_block(std::string_view(text).substr(body_start, body_end - body_start));
    for (auto name : {"SHLVL", "_", "PWD", "OLDPWD"}) result.erase(name);
    return result;
}

}  // namespace env
