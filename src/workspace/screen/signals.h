#pragma once

// The watch on a workspace screen's active folder: its HEAD commit, the
// checks GitHub ran on it, and for a task workspace whether the task's
// branch has reached its base. The loop asks the screen what to watch every
// 10 seconds, runs the git checks on the background executor when they are
// due, and hands the results back; the screen redraws only on a change.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"
#include "workspace/operations/tasks.h"

namespace workspace::head_watch {

// One check run of a commit as GitHub reports it.
struct CommitCheck {
    std::string name = {};
    std::string state = {};
    std::string url = {};
};

struct FailedCheck {
    std::string name = {};
    std::string url = {};
    friend bool operator==(const FailedCheck&, const FailedCheck&) = default;
};

struct CheckSummary {
    std::vector<FailedCheck> failed = {};
    // The first failed check's address, else the first pending one's.
    std::optional<std::string> link = {};
    std::uint32_t passed = 0;
    std::uint32_t pending = 0;
    friend bool operator==(const CheckSummary&, const CheckSummary&) = default;
};

// The checks were not looked at this time: keep what is shown.
struct ChecksNotRead {
    friend bool operator==(ChecksNotRead, ChecksNotRead) = default;
};
// No checks are known for the commit.
struct NoChecks {
    friend bool operator==(NoChecks, NoChecks) = default;
};
using ChecksOutcome = std::variant<ChecksNotRead, NoChecks, CheckSummary>;

// Counted by state in the order given; none when there are no checks.
std::optional<CheckSummary> summarize_checks(const std::vector<CommitCheck>& checks);

// Where the checks of a commit come from: the folder's GitHub repository
// with a saved account. Until the GitHub client is installed as this global,
// no folder has checks. The reader runs on the background executor and
// answers none when the folder has no repository or account, or a request
// failed.
struct CommitChecksSource {
    std::function<std::optional<std::vector<CommitCheck>>(const std::filesystem::path& folder, const std::string& head,
                                                          const store::StoreHandle& store)>
        read;
};
QM_HOOK(workspace::head_watch, CommitChecksSource);

struct HeadProbe {
    // Trimmed; empty when git failed or the repository has no commit.
    std::string head = {};
    ChecksOutcome checks = {};
};

// Background: the folder's HEAD, and its checks when the head is new or the
// look is forced. `checks` may be empty (no source installed).
HeadProbe probe_head(const std::filesystem::path& folder, const std::string& last_head, const store::StoreHandle& store,
                     bool forced, const CommitChecksSource& checks);

// Background: whether the task's branch has commits of its own that its
// base branch contains.
bool probe_merged(const Task& task);

// The value of the active folder's repository model that the watch
// compares: its HEAD commit; known to be absent (a finished reading without
// a commit); or no model (none kept, or its first reading not done).
struct WatchAbsent {
    friend bool operator==(WatchAbsent, WatchAbsent) = default;
};
struct WatchNoModel {
    friend bool operator==(WatchNoModel, WatchNoModel) = default;
};
using WatchedValue = std::variant<std::string, WatchAbsent, WatchNoModel>;

struct WatchInputs {
    std::optional<std::filesystem::path> folder = {};
    std::optional<Task> task = {};
    WatchedValue watched = WatchNoModel{};
};

// What a screen keeps of the watch for its views.
struct WatchState {
    std::optional<CheckSummary> checks = {};
    bool merged = false;
    // Takes a tick's results (`merged` none: the test did not run); whether
    // anything shown changed, so the screen redraws.
    bool apply(const ChecksOutcome& outcome, std::optional<bool> merged_now);
};

// How the loop reaches its screen. Each hook answers none once the screen
// is gone, which ends the loop.
struct WatchHooks {
    // The inputs of a tick: the outer none when the screen is gone, the
    // inner none when it is not watched now.
    std::function<std::optional<std::optional<WatchInputs>>(runtime::App&, bool forced)> inputs;
    // Hands back a tick's results; false when the screen is gone.
    std::function<bool(runtime::App&, const ChecksOutcome&, std::optional<bool> merged)> apply;
};

inline constexpr runtime::Duration watch_interval = std::chrono::seconds(10);
// Every sixth tick is forced, the first one too.
inline constexpr std::uint32_t forced_every = 6;

// The loop of one screen; it never holds the screen, and ends at the first
// tick at which a hook reports it gone.
runtime::Task<void> watch_loop(runtime::App& app, WatchHooks hooks, store::StoreHandle store);

}  // namespace workspace::head_watch
