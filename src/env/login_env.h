#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/environment.h"
#include "platform/process_environment.h"

namespace env {

enum class EnvErrorKind { ShellFailed = 1, Timeout };
constexpr std::string_view error_domain(EnvErrorKind) { return "env"; }

// The markers that outside coding-agent programs leave in the environment of
// programs started from their sessions, in the order they are removed.
inline constexpr std::array<std::string_view, 11> agent_session_variables = {
    "AI_AGENT",
    "CLAUDECODE",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_EFFORT",
    "CLAUDE_PID",
};

// The removals of the agent-session variables this process was given, for
// the start's one change of its own environment.
platform::EnvChanges agent_env_removals();
// Records a variable that the program set in its own environment for its own
// use; the login environment leaves it out.
void record_own_var(std::string_view name);
// Starts taking the login environment on the thread "shell-env". Lookups made
// meanwhile wait for it; if the thread cannot start, the first lookup takes it.
void start_env_capture();

// Whether the "shell-env" thread is taking the login environment and has
// not answered yet: a lookup now would wait for it, up to the shell's time
// limit. False before the capture starts, when a lookup takes it itself.
bool login_env_pending();
// Runs `then` once the login environment is there: at once on the calling
// thread when nothing is pending, else on the "shell-env" thread right
// after the capture ends (in time or not), so that a start can be queued
// without a thread that waits.
void when_login_env_taken(std::function<void()> then);
// While the capture is pending, the environment known without waiting: the
// program's own as the capture started from (without the agent and own
// variables). None once nothing is pending.
std::optional<platform::EnvironmentMap> env_while_pending();
// One variable as known without waiting: of `env_while_pending()` while the
// capture is pending, else of the login environment.
std::optional<std::string> get_var_known_so_far(std::string_view name);

// One variable of the login environment. The view stays valid for the life
// of the process: the environment is taken once and never changed.
std::optional<std::string_view> get_var(std::string_view name);
// The whole login environment, for the environment of child processes.
const platform::EnvironmentMap& login_env();
// Makes the next program lookups search the folders again. The login
// environment itself is not taken again.
void refresh_login_env();

// How long the login shell may take before it is killed with its group.
inline constexpr std::chrono::milliseconds login_shell_time_limit = std::chrono::seconds(10);

struct LoginShellCapture {
    std::filesystem::path shell;
    // The environment the shell starts with.
    platform::EnvironmentMap environment;
    std::chrono::milliseconds time_limit = login_shell_time_limit;
};

// Runs `shell -l -i -c` once, in a session of its own with standard input from
// the null device, to print its environment between two marker lines, and
// answers that environment without the variables that describe only the
// capturing shell itself (SHLVL, _, PWD, OLDPWD).
[[nodiscard]] base::Result<platform::EnvironmentMap> read_login_shell_env(const LoginShellCapture& capture);

// The process group of the capture that runs now (0 when none), which the
// program's end kills; a test that ends its program waits for it.
int running_capture_group();

// The variables of `env -0` output: NAME=VALUE entries each ended by a NUL
// byte (the last one may lack it). An entry without "=" or with an empty name
// is skipped; a name given twice keeps its last value.
platform::EnvironmentMap parse_env_block(std::string_view block);

// The user's login shell: SHELL from `environment` when it names an executable
// file by an absolute path, else the password database's shell when it is
// one, else /bin/sh.
std::filesystem::path login_shell(const platform::EnvironmentMap& environment);

}  // namespace env
