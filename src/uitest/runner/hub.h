#pragma once

// The run queues of the workspaces: one `WorkspaceTestRuns` a project, kept
// by the program-wide `TestRunHub`. A queue runs one job at a time (a UI
// test or a project suite), keeps the live steps of the running test and
// leaves one summary when a batch ends.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "runtime/app.h"
#include "runtime/task.h"
#include "uitest/runner/run.h"
#include "uitest/suite.h"
#include "uitest/suite_result.h"
#include "uitest/suite_run.h"
#include "uitest/test_case.h"

namespace uitest {

// The Tests panel's one-line message.
struct PanelNotice {
    std::string text;
    bool error = false;
    // The test it is about, shown only with that test; empty: whichever.
    std::filesystem::path test = {};
    friend bool operator==(const PanelNotice&, const PanelNotice&) = default;
};

namespace jobs {
struct UiTest {
    TestCase test;
    std::filesystem::path path;
    // Every built-in screen, or every ready device, instead of one.
    bool every_variant = false;
};
struct SuiteRun {
    Suite suite;
    // Narrows the run to these cases; empty runs the whole suite.
    std::vector<Case> only;
};
}  // namespace jobs
using RunJob = std::variant<jobs::UiTest, jobs::SuiteRun>;
// A UI test's name, a suite's label.
std::string job_name(const RunJob& job);

namespace current {
struct UiTest {
    std::filesystem::path path;
    std::string name;
    // The steps of the variant that runs now, as they end.
    std::vector<StepProgress> live_results;
};
struct SuiteRun {
    std::string id;
    std::string label;
    runtime::Instant started;
    std::shared_ptr<SuiteRunHandle> handle;
};
}  // namespace current
using CurrentRun = std::variant<current::UiTest, current::SuiteRun>;

struct WorkspaceTestRuns {
    std::deque<RunJob> queue = {};
    std::vector<std::string> failed_names = {};
    std::optional<CurrentRun> current = {};
    std::optional<PanelNotice> last_outcome = {};
    // The panel takes it when it shows it.
    std::optional<PanelNotice> pending_notice = {};
    std::optional<runtime::Task<void>> task = {};
    std::int64_t project_id = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Grows when a job ends, when the queue stops and when tests change.
    std::uint64_t revision = 0;
    bool had_failures = false;
    // A batch ended while the workspace's screen was not in front.
    bool unseen = false;
    // The workspace's screen is the view in front of its window.
    bool screen_in_front = false;
};

// The workspace screen tells whether it is in front of its window now; true
// when that brought a result left unseen into view, which the runs' watchers
// then redraw.
bool note_screen_in_front(WorkspaceTestRuns& runs, runtime::Context<WorkspaceTestRuns>& cx, bool in_front);

// Appends the jobs and starts the first when nothing runs.
void enqueue_runs(const runtime::Entity<WorkspaceTestRuns>& runs, std::vector<RunJob> jobs, runtime::App& app);
// Drops the waiting jobs and ends the running one.
void stop_runs(const runtime::Entity<WorkspaceTestRuns>& runs, runtime::App& app);
// Inside an update: ends the current job and starts the next or ends the
// batch with its summary.
void finish_run(WorkspaceTestRuns& runs, runtime::Context<WorkspaceTestRuns>& cx, const std::string& name, bool failed);

// The line of a suite run that ended, and whether it failed.
PanelNotice suite_outcome(const Suite& suite, const SuiteResult& result, bool& failed);
// Runs the suite on this thread and keeps its result unless it was stopped.
SuiteResult suite_run_job(std::int64_t project_id, const Suite& suite, const std::vector<Case>& only,
                          SuiteRunHandle& handle);

struct TestRunHub {
    std::unordered_map<std::int64_t, runtime::Entity<WorkspaceTestRuns>> runs;

    // The workspace's queue, made on first use.
    static runtime::Entity<WorkspaceTestRuns> runs_for(std::int64_t project_id, runtime::App& app);
    // Stops and forgets the queue and removes the project's runs, accepted
    // looks and kept passwords in the background.
    static void forget_workspace(std::int64_t project_id, runtime::App& app);
    // The queue's watchers reload their lists.
    static void note_tests_changed(std::int64_t project_id, runtime::App& app);
};

// Removes the project's run and look folders and its kept passwords;
// failures are ignored. Blocking.
void forget_project_tests(std::int64_t project_id);

}  // namespace uitest
