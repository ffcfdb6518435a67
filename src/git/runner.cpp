#include "git/runner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "remote/ssh.h"

namespace git {

namespace fs = std::filesystem;

namespace {

std::atomic<SearchPath> g_search_path{SearchPath::LoginEnvironment};

platform::EnvironmentMap program_environment() {
    platform::EnvironmentMap environment = platform::current_environment();
    if (g_search_path.load() == SearchPath::LoginEnvironment) {
        if (auto path = env::get_var("PATH")) environment["PATH"] = std::string(*path);
    }
    environment["GIT_TERMINAL_PROMPT"] = "0";
    environment["GIT_OPTIONAL_LOCKS"] = "0";
    // Git's English words are read (its short statistics, a refused commit's
    // cause); with its translations installed a user's locale would change
    // them. Its texts the user is shown read in English like the program's.
    environment["LC_ALL"] = "C.UTF-8";
    environment.erase("LANGUAGE");
    return environment;
}

base::Error start_error(std::string_view message, const base::Error& cause) {
    return base::Error(GitErrorKind::NotStarted, std::string(message)).with_cause(cause);
}

// The gits being waited on, for the quit to end. A child is listed only
// while its waiter holds it, so the quit never reaches one already gone.
struct Running {
    std::mutex lock;
    std::unordered_set<platform::ChildProcess*> children;
    bool ended = false;
};
Running& running() {
    // Never destroyed: a worker may still finish a git as the process ends.
    static auto* all = new Running;
    return *all;
}

base::Error quitting_error() {
    return base::Error(GitErrorKind::Quitting, "The program is quitting, so git was stopped.");
}

// Lists the child for the time it is waited on; false when the quit came
// first, the child then killed.
class Waited {
public:
    explicit Waited(platform::ChildProcess& child) : m_child(child) {
        Running& all = running();
        std::lock_guard hold(all.lock);
        m_listed = !all.ended;
        if (m_listed) all.children.insert(&m_child);
    }
    ~Waited() {
        if (!m_listed) return;
        Running& all = running();
        std::lock_guard hold(all.lock);
        all.children.erase(&m_child);
    }
    Waited(const Waited&) = delete;
    Waited& operator=(const Waited&) = delete;
    bool listed() const { return m_listed; }

private:
    platform::ChildProcess& m_child;
    bool m_listed = false;
};

bool quit_came() {
    Running& all = running();
    std::lock_guard hold(all.lock);
    return all.ended;
}

base::Error timed_out(std::chrono::seconds limit) {
    return base::Error(GitErrorKind::TimedOut,
                       fmt::format("git did not finish within {} s, so it was stopped (a file it opens in the "
                                   "working tree may be a pipe that nothing writes).",
                                   limit.count()));
}

}  // namespace

void set_search_path(SearchPath source) { g_search_path.store(source); }

std::string join_arguments(const Args& arguments) {
    std::string out;
    for (const auto& argument : arguments) {
        if (!out.empty()) out += ' ';
        out += argument;
    }
    return out;
}

const std::vector<std::string_view>& fixed_settings() {
    // A repository's own configuration must not change what the readers are
    // given: each of these would re-encode, colour, quote, shorten, move or
    // decorate output that is read as machine text. Where git has a default
    // that reads as written, it is the one fixed here.
    static const std::vector<std::string_view> settings = {
        "core.fsmonitor=false",
        "diff.external=",
        "log.showSignature=false",
        "core.quotePath=false",
        "diff.noprefix=false",
        "diff.mnemonicPrefix=false",
        // Newer git reads these prefixes; older git ignores the names.
        "diff.srcPrefix=a/",
        "diff.dstPrefix=b/",
        "diff.relative=false",
        "diff.suppressBlankEmpty=false",
        // "log" or "diff" would write a submodule's commits or files as if
        // they were the repository's own.
        "diff.submodule=short",
        // Git re-encodes the whole formatted record, separators included, into
        // this encoding; the messages the program commits are UTF-8 too.
        "i18n.logOutputEncoding=UTF-8",
        "i18n.commitEncoding=UTF-8",
        "log.decorate=false",
        "status.relativePaths=true",
        "status.showUntrackedFiles=normal",
        // "always" in any one of them wins over the rest; error texts are
        // shown to the user, so the ones on standard error count too.
        "color.ui=never",
        "color.diff=never",
        "color.status=never",
        "color.branch=never",
        "color.grep=never",
        "color.showBranch=never",
        "color.interactive=never",
        "color.advice=never",
        "color.push=never",
        "color.remote=never",
        "color.transport=never",
    };
    return settings;
}

platform::ProcessSpec git_command(const fs::path& folder) {
    platform::ProcessSpec spec;
    spec.program = "git";
    for (std::string_view setting : fixed_settings()) {
        spec.arguments.emplace_back("-c");
        spec.arguments.emplace_back(setting);
    }
    spec.working_dir = folder;
    spec.environment = program_environment();
    return spec;
}

void end_running_git() {
    Running& all = running();
    std::lock_guard hold(all.lock);
    all.ended = true;
    // Each waiter sees its pipes end and fails with the quit's sentence.
    for (platform::ChildProcess* child : all.children) (void)child->kill_group();
}

base::Result<RunOutput> run_to_end(platform::ChildProcess& child, std::chrono::seconds limit) {
    const Waited waited(child);
    if (!waited.listed()) {
        (void)child.kill_group();
        return base::fail(quitting_error());
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    platform::PipeReader none_out, none_err;
    auto read = platform::read_both_to_end(out ? *out : none_out, err ? *err : none_err, deadline);
    if (!read) {
        (void)child.kill_group();
        if (quit_came()) return base::fail(quitting_error());
        if (read.error().is(platform::PlatformErrorKind::Timeout)) return base::fail(timed_out(limit));
        return std::unexpected(base::Error(GitErrorKind::Waiting, "waiting for git").with_cause(read.error()));
    }
    // Its outputs closed, git is ending; one that lingers (a child of its
    // own kept them open, then let go) is held to the same limit.
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                 std::chrono::milliseconds(100));
    auto ended = child.wait_for(left);
    if (!ended) return std::unexpected(base::Error(GitErrorKind::Waiting, "waiting for git").with_cause(ended.error()));
    if (!*ended) {
        (void)child.kill_group();
        return base::fail(timed_out(limit));
    }
    if (quit_came() && !(*ended)->success()) return base::fail(quitting_error());
    const std::optional<platform::ExitStatus> status = *ended;
    if (child.has_stdout_file()) {
        auto written = child.read_stdout_file();
        if (!written)
            return std::unexpected(
                base::Error(GitErrorKind::Waiting, "reading git's output").with_cause(written.error()));
        read->first = std::move(*written);
    }
    return RunOutput{
        .status = *status, .standard_output = std::move(read->first), .standard_error = std::move(read->second)};
}

base::Result<RunOutput> run_with_input(platform::ChildProcess& child, std::string_view input,
                                       std::chrono::seconds limit) {
    std::optional<platform::PipeWriter> stdin_pipe = child.take_stdin();
    std::optional<base::Error> writer_error;
    base::Result<RunOutput> collected = std::unexpected(base::Error());
    {
        // The writer owns git's input and closes it in every case, so that
        // git sees the end of its input; the scope ends only once it has ended.
        std::jthread writer([&writer_error, input, pipe = std::move(stdin_pipe)]() mutable {
            try {
                if (!pipe) {
                    writer_error = base::Error(GitErrorKind::Writing, "git stdin is not piped");
                    return;
                }
                auto written = pipe->write_all(input);
                pipe->close();
                if (!written) writer_error = std::move(written).error();
            } catch (...) {
                if (pipe) pipe->close();
                writer_error = base::Error(GitErrorKind::Writing, "writing to git panicked");
            }
        });
        // Past the limit git is killed, so the writer's pipe ends too.
        collected = run_to_end(child, limit);
    }
    if (!collected) return collected;
    if (writer_error && collected->success())
        return std::unexpected(base::Error(GitErrorKind::Writing, "writing to git").with_cause(*writer_error));
    return collected;
}

std::string failure_message(const fs::path& folder, std::string_view what, const RunOutput& output) {
    std::string error_text = base::lossy_utf8(output.standard_error);
    if (auto drive = remote::map_local_path(folder)) {
        if (auto message = remote::ssh_failure(output.status.code, error_text, drive->drive.host)) return *message;
    }
    return "git " + std::string(what) + " failed: " + std::string(base::trim_unicode_space(error_text));
}

namespace {

base::Result<platform::ChildProcess> spawn_command(platform::ProcessSpec command, bool piped_input,
                                                   std::string_view start_message) {
    if (auto replacement = remote::server_command(command)) command = std::move(*replacement);
    command.stdin_mode = piped_input ? platform::Stdio::Piped : platform::Stdio::Null;
    // Without input nothing waits on the output while git runs, so git
    // writes it into memory at once instead of a pipe's worth at a time.
    command.stdout_mode = piped_input ? platform::Stdio::Piped : platform::Stdio::MemoryFile;
    command.stderr_mode = platform::Stdio::Piped;
    if (quit_came()) return base::fail(quitting_error());
    auto child = platform::ChildProcess::spawn(command);
    if (!child) return std::unexpected(start_error(start_message, child.error()));
    return child;
}

}  // namespace

base::Result<RunOutput> run_command(platform::ProcessSpec command, std::optional<std::string_view> input,
                                    std::string_view start_message, std::chrono::seconds limit) {
    auto child = QM_TRY(spawn_command(std::move(command), input.has_value(), start_message));
    if (input) return run_with_input(child, *input, limit);
    return run_to_end(child, limit);
}

namespace {

base::Result<std::string> raw_output_or_failure(const fs::path& folder, std::string_view what,
                                                base::Result<RunOutput> run) {
    if (!run && run.error().is(GitErrorKind::TimedOut))
        return base::fail(GitErrorKind::TimedOut,
                          fmt::format("git {} {}", what, std::string_view(run.error().message()).substr(4)));
    if (!run) return std::unexpected(std::move(run).error());
    if (!run->success()) {
        // The drive's server is gone: the readers tell it apart from a git that failed.
        if (remote::server_lost(run->status.code, base::lossy_utf8(run->standard_error)) &&
            remote::map_local_path(folder))
            return base::fail(remote::RemoteErrorKind::Unreachable, failure_message(folder, what, *run));
        return base::fail(GitErrorKind::Failed, failure_message(folder, what, *run));
    }
    return std::move(run->standard_output);
}

base::Result<std::string> output_or_failure(const fs::path& folder, std::string_view what,
                                            base::Result<RunOutput> run) {
    std::string bytes = QM_TRY(raw_output_or_failure(folder, what, std::move(run)));
    if (base::is_valid_utf8(bytes)) return bytes;
    return base::lossy_utf8(bytes);
}

}  // namespace

base::Result<std::string> git_output(const fs::path& folder, const Args& arguments, std::chrono::seconds limit) {
    platform::ProcessSpec command = git_command(folder);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return output_or_failure(folder, join_arguments(arguments),
                             run_command(std::move(command), std::nullopt, "running git (is it installed?)", limit));
}

base::Result<std::string> git_output_bytes(const fs::path& folder, const Args& arguments) {
    platform::ProcessSpec command = git_command(folder);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return raw_output_or_failure(folder, join_arguments(arguments), run_command(std::move(command), std::nullopt));
}

base::Result<platform::ChildProcess> start_git(const fs::path& folder, const Args& arguments) {
    platform::ProcessSpec command = git_command(folder);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return spawn_command(std::move(command), true, "running git (is it installed?)");
}

base::Result<std::string> finish_git(const fs::path& folder, std::string_view what, platform::ChildProcess& child,
                                     std::string_view input, std::chrono::seconds limit) {
    return output_or_failure(folder, what, run_with_input(child, input, limit));
}

base::Result<std::string> git_output_with_input(const fs::path& folder, const Args& arguments, std::string_view input) {
    auto child = QM_TRY(start_git(folder, arguments));
    return finish_git(folder, arguments.empty() ? std::string_view() : std::string_view(arguments.front()), child,
                      input);
}

}  // namespace git
