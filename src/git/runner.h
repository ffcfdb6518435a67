#pragma once

// Every git process of the program starts here: one base command with fixed
// configuration overrides and a quiet environment, run to its end in a
// folder, its standard output answered as text or its failure as an error
// that says what failed. Each call blocks until git has exited; callers run
// it as background work, never on the UI thread.
//
// No git is waited on for good: git opens the working tree's files itself
// (a FIFO an agent names ".gitignore" holds `git status` in its open), so
// each run has a limit, past which git is killed with its process group and
// the run fails with a sentence saying so; and the quit ends every git still
// running (`end_running_git`), so none outlives the program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace git {

enum class GitErrorKind {
    NotStarted = 1,  // git could not be started or its output not collected
    Failed,          // git ran and exited with a failing code
    Waiting,         // waiting for git or reading its output failed
    Writing,         // feeding git its input failed while git succeeded
    InvalidName,     // a value was refused before it reached git
    Gone,            // a checkpoint that git no longer has
    Changed,         // the stashes moved since the caller looked
    Files,           // a file of the working tree or the git folder
    EmptyMessage,
    NotRepository,
    PatchRefused,  // a patch that does not go in: the message names what is in its way
    TimedOut,      // git ran past its limit and was killed
    Quitting,      // the program is quitting, and starts no git
};
constexpr std::string_view error_domain(GitErrorKind) { return "git"; }

using Args = std::vector<std::string>;

// How long a git that only reads or writes this computer's repository may
// run; one that reaches a server or runs the repository's hooks (a push, a
// clone, a commit) is given `long_git_limit`.
inline constexpr std::chrono::seconds local_git_limit{120};
inline constexpr std::chrono::seconds long_git_limit{30 * 60};

// A finished run. A git ended by a signal has no exit code and never counts
// as a success.
struct RunOutput {
    platform::ExitStatus status;
    std::string standard_output;
    std::string standard_error;

    bool success() const { return status.success(); }
    // The exit code as the operating system reports it; 0xFFFFFFFF after a signal.
    std::uint32_t exit_code() const { return status.code ? static_cast<std::uint32_t>(*status.code) : 0xFFFFFFFFu; }
};

// Where git is looked up: the login environment's PATH (the program) or this
// process's own PATH (tests, which must not start a login shell).
enum class SearchPath { LoginEnvironment, OwnEnvironment };
void set_search_path(SearchPath source);

// The settings every git the program runs is given with "-c", whatever the
// repository's configuration says.
const std::vector<std::string_view>& fixed_settings();

// The base command in `folder`: "git" with a "-c" for each fixed setting, the
// program's environment plus GIT_TERMINAL_PROMPT=0 and GIT_OPTIONAL_LOCKS=0,
// and the three streams left for the caller to set.
platform::ProcessSpec git_command(const std::filesystem::path& folder);

// Runs git with `arguments` in `folder`, input from the null device, and
// answers its standard output decoded as UTF-8 with replacement, untrimmed.
[[nodiscard]] base::Result<std::string> git_output(const std::filesystem::path& folder, const Args& arguments,
                                                   std::chrono::seconds limit = local_git_limit);
// As git_output, with standard output answered byte for byte, for patches
// and file contents that need not be UTF-8.
[[nodiscard]] base::Result<std::string> git_output_bytes(const std::filesystem::path& folder, const Args& arguments);
// As git_output, with `input` written to git's standard input. A failure
// names only the first argument.
[[nodiscard]] base::Result<std::string> git_output_with_input(const std::filesystem::path& folder,
                                                              const Args& arguments, std::string_view input);

// Starts git with `arguments` in `folder`, its input and outputs piped, so
// that git gets going while the caller does something else (or learns what
// to feed it). A dropped child is killed with its process group.
[[nodiscard]] base::Result<platform::ChildProcess> start_git(const std::filesystem::path& folder,
                                                             const Args& arguments);
// Feeds a git from start_git its whole input (none for a command that
// reads none) and answers as git_output_with_input does; `what` names it in
// a failure.
[[nodiscard]] base::Result<std::string> finish_git(const std::filesystem::path& folder, std::string_view what,
                                                   platform::ChildProcess& child, std::string_view input,
                                                   std::chrono::seconds limit = local_git_limit);

// Writes `input` to the child's standard input from a writer thread while
// this thread reads both outputs to their end, then waits for the child.
[[nodiscard]] base::Result<RunOutput> run_with_input(platform::ChildProcess& child, std::string_view input,
                                                     std::chrono::seconds limit = local_git_limit);
// Reads both outputs of a child with no input to their end and waits for it;
// past `limit` the child is killed with its group and the run fails with an
// error of kind TimedOut.
[[nodiscard]] base::Result<RunOutput> run_to_end(platform::ChildProcess& child,
                                                 std::chrono::seconds limit = local_git_limit);

// The message of a run that ended with a failing code: "git " + what +
// " failed: " + its standard error trimmed, or the network drive's own text
// for a failure of ssh.
std::string failure_message(const std::filesystem::path& folder, std::string_view what, const RunOutput& output);

// Offers `command` to the network drives, starts it (stdin piped when `input`
// is given, else the null device; outputs piped) and runs it to its end. A
// start failure carries `start_message` with the system's error as cause.
[[nodiscard]] base::Result<RunOutput> run_command(platform::ProcessSpec command, std::optional<std::string_view> input,
                                                  std::string_view start_message = "running git (is it installed?)",
                                                  std::chrono::seconds limit = local_git_limit);

// The quit: every git being waited on is killed with its group (its waiter
// then fails with kind Quitting), and none starts after. Any thread.
void end_running_git();

// The arguments joined by single spaces, for failure messages.
std::string join_arguments(const Args& arguments);

}  // namespace git
