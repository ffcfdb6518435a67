/*
 * Drives a workspace's queue of UI tests and suites from first job to closing notice. enqueue_runs
 * appends jobs and calls start_next, which moves the front job into `current` and spawns a task
 * for it. That task stores its outcome in `last_outcome` and calls finish_run, which either starts
 * the next job or turns the batch's counts into one pending notice. Tasks hold the queue weakly
 * and change it inside entity updates, so a queue that has gone away is skipped. stop_runs breaks
 * the chain by dropping the task, so finish_run does not run for that job.
 */
#include "uitest/runner/hub.h"
#include "base/log.h"

#include <system_error>

#include <fmt/format.h>

#include "base/error_text.h"
#include "control/registry.h"
#include "store/credentials.h"
#include "store/paths.h"
#include "uitest/runner/look.h"
#include "uitest/runner/requests.h"
#include "uitest/runner/support.h"
#include "uitest/secrets.h"
#include "uitest/status.h"
#include "uitest/test_files.h"

namespace uitest {

namespace {

using runtime::App;
using runtime::Context;
using runtime::WeakEntity;
using Runs = WorkspaceTestRuns;

constexpr std::size_t kNamedFailures = 3;

// The job's task gives its handle up before it ends the job, so that
// ending the job never destroys the task that is running.
void release_task(Runs& runs) {
    // Detaching lets the task run on without its handle; a bare reset would end it, which is what
    // stop_runs relies on.
    if (runs.task) runs.task->detach();
    runs.task.reset();
}

// Steps arrive through the callback that ui_test_task hands to run_variants. One that comes when
// no UI test is current is dropped.
void record_progress(const WeakEntity<Runs>& self, const StepProgress& progress, App& app) {
    self.update_if_live(app, [&](Runs& runs, Context<Runs>& cx) {
        auto* test = runs.current ? std::get_if<current::UiTest>(&*runs.current) : nullptr;
        if (!test) return;
        // The list holds one variant's steps at a time: after three steps of variant 0, the first
        // step of variant 1 clears them and becomes the only entry.
        if (!test->live_results.empty() && test->live_results.back().variant_index != progress.variant_index)
            test->live_results.clear();
        test->live_results.push_back(progress);
        cx.notify();
    });
}

// The parameters are taken by value, except for the app, so that they live in the coroutine's
// frame across each co_await.
runtime::Task<void> ui_test_task(WeakEntity<Runs> self, App& app, jobs::UiTest job, std::filesystem::path folder,
                                 std::int64_t project) {
    const std::string name = job.test.name;
    auto on_step = std::make_shared<const std::function<void(const StepProgress&, App&)>>(
        [self](const StepProgress& progress, App& app) { record_progress(self, progress, app); });
    // A starting value only: each branch below replaces it, with reports or with a more exact
    // error.
    base::Result<std::vector<Report>> reports = base::fail("no variant ran");
    if (job.test.target.kind == TargetKind::Android) {
        // Each co_await stands in a statement of its own: with the compiler
        // this project builds with, the result of a co_await in an arm of a
        // conditional is destroyed at the end of the statement while the
        // variable it made still holds its storage, which freed the device
        // list under the run and ended a phone run in a crash. No co_await
        // may stand in a conditional's arm.
        base::Result<std::vector<Variant>> devices = base::fail("no device was asked for");
        if (job.every_variant)
            devices = co_await list_ready_devices(app);
        else
            devices = co_await front_device(app);
        if (!devices) {
            reports = base::fail(std::move(devices).error().context("No Android device could be reached"));
        } else if (devices->empty()) {
            // An empty list is a successful answer with nothing to run on, so it gets its own
            // message instead of the connection error above.
            reports = base::fail(std::string(kNoDeviceReady));
        } else {
            reports = co_await run_variants(app, job.test, project, folder, std::move(*devices), on_step);
        }
    } else {
        std::vector<Variant> screens;
        for (const variants::Screen& screen : built_in_screens()) {
            screens.emplace_back(screen);
            // Without every_variant the loop ends after one pass, so the test runs on the first
            // built-in screen alone.
            if (!job.every_variant) break;
        }
        reports = co_await run_variants(app, job.test, project, folder, std::move(screens), on_step);
    }
    PanelNotice outcome;
    // Stays true when no reports came back, so a test that could not run counts among the failed
    // names.
    bool failed = true;
    if (!reports) {
        outcome = {"Could not run: " + base::error_sentence(reports.error()), true};
        // The notice carries no closing full stop here, so one brought along by the error sentence
        // is taken off.
        if (outcome.text.ends_with('.')) outcome.text.pop_back();
    } else {
        RunSummary summary = run_summary(*reports);
        outcome = {summary.text, summary.attention};
        failed = summary.attention;
    }
    self.update_if_live(app, [&](Runs& runs, Context<Runs>& cx) {
        // The handle goes first because finish_run may start the next job, which stores a new task
        // in the same field.
        release_task(runs);
        runs.last_outcome = outcome;
        finish_run(runs, cx, name, failed);
    });
}

runtime::Task<void> suite_task(WeakEntity<Runs> self, App& app, jobs::SuiteRun job,
                               runtime::Task<SuiteResult> running) {
    SuiteResult result = co_await std::move(running);
    // stop_runs has already cleared the current job and left its own notice; finishing here would
    // count the stopped suite as done.
    if (result.stopped) co_return;
    bool failed = false;
    PanelNotice outcome = suite_outcome(job.suite, result, failed);
    self.update_if_live(app, [&](Runs& runs, Context<Runs>& cx) {
        release_task(runs);
        runs.last_outcome = outcome;
        finish_run(runs, cx, job.suite.label, failed);
    });
}

// Does nothing while a job runs or when the queue is empty, so callers need not check first. Must
// be called inside an update of the queue.
void start_next(Runs& runs, Context<Runs>& cx) {
    if (runs.current || runs.queue.empty()) return;
    RunJob job = std::move(runs.queue.front());
    runs.queue.pop_front();
    const std::int64_t project = runs.project_id;
    if (auto* suite = std::get_if<jobs::SuiteRun>(&job)) {
        // Shared by `current`, through which stop_runs reaches it, and by the background job,
        // which keeps it alive even after `current` is cleared.
        auto handle = std::make_shared<SuiteRunHandle>();
        runs.current = current::SuiteRun{suite->suite.id, suite->suite.label, cx.now(), handle};
        release_task(runs);
        // The command starts now, not when the foreground next gets to the
        // task that waits for it.
        auto running = cx.app().background().spawn(
            [project, job = *suite, handle] { return suite_run_job(project, job.suite, job.only, *handle); });
        runs.task =
            cx.spawn([job = std::move(*suite), running = std::move(running)](WeakEntity<Runs> self, App& app) mutable {
                // This lambda is no coroutine itself: it moves its captures into suite_task's
                // parameters, so nothing in the running coroutine refers back to the closure.
                return suite_task(std::move(self), app, std::move(job), std::move(running));
            });
        return;
    }
    auto& test = std::get<jobs::UiTest>(job);
    // `test` refers into `job`, which is moved into the task below, so the path, the name and the
    // folder's slug are read before that.
    runs.current = current::UiTest{test.path, test.test.name, {}};
    std::filesystem::path folder = new_run_dir(project, test_slug(test.test.name));
    release_task(runs);
    runs.task =
        cx.spawn([job = std::move(test), folder = std::move(folder), project](WeakEntity<Runs> self, App& app) mutable {
            return ui_test_task(std::move(self), app, std::move(job), std::move(folder), project);
        });
}

}  // namespace

std::string job_name(const RunJob& job) {
    if (const auto* test = std::get_if<jobs::UiTest>(&job)) return test->test.name;
    return std::get<jobs::SuiteRun>(job).suite.label;
}

void enqueue_runs(const runtime::Entity<Runs>& entity, std::vector<RunJob> jobs, App& app) {
    if (jobs.empty()) return;
    entity.update(app, [&](Runs& runs, Context<Runs>& cx) {
        // Only an idle queue starts a new batch. Two jobs added while a single one runs join its
        // batch: total goes from 1 to 3 and earlier failures stay listed.
        if (!runs.current) {
            runs.done = 0;
            runs.total = 0;
            runs.failed_names.clear();
            runs.last_outcome.reset();
            runs.pending_notice.reset();
        }
        runs.total += jobs.size();
        for (RunJob& job : jobs) runs.queue.push_back(std::move(job));
        start_next(runs, cx);
        cx.notify();
    });
}

// The caller sets `last_outcome` beforehand, as it is read here when the batch ends.
void finish_run(Runs& runs, Context<Runs>& cx, const std::string& name, bool failed) {
    // Has to be cleared before start_next, which refuses to start while a job is current.
    runs.current.reset();
    release_task(runs);
    ++runs.done;
    ++runs.revision;
    if (failed) runs.failed_names.push_back(name);
    if (!runs.queue.empty()) {
        start_next(runs, cx);
        cx.notify();
        return;
    }
    runs.had_failures = !runs.failed_names.empty();
    // Stays set until note_screen_in_front reports the screen in front.
    runs.unseen = !runs.screen_in_front;
    std::optional<PanelNotice> last = std::move(runs.last_outcome);
    // Moving from an optional leaves it engaged, so it is reset to be truly empty.
    runs.last_outcome.reset();
    // A batch of one shows the job's own line, which says more than a count; in longer batches the
    // single outcomes give way to the totals.
    if (runs.total == 1 && last) {
        runs.pending_notice = std::move(last);
    } else if (runs.failed_names.empty()) {
        runs.pending_notice = PanelNotice{fmt::format("All {} passed.", runs.total), false};
    } else {
        // With 5 failures in 7 jobs the line reads "5 of 7 failed: a, b, c and 2 more."; with 2
        // failures the "and more" part is left out.
        const std::size_t n = runs.failed_names.size();
        std::string names;
        for (std::size_t i = 0; i < std::min(n, kNamedFailures); ++i) names += (i ? ", " : "") + runs.failed_names[i];
        const std::string rest = n > kNamedFailures ? fmt::format(" and {} more", n - kNamedFailures) : "";
        runs.pending_notice = PanelNotice{fmt::format("{} of {} failed: {}{}.", n, runs.total, names, rest), true};
    }
    cx.notify();
}

void stop_runs(const runtime::Entity<Runs>& entity, App& app) {
    std::optional<CurrentRun> stopped;
    std::int64_t project = 0;
    entity.update(app, [&](Runs& runs, Context<Runs>& cx) {
        // Cleared even when nothing is current; in that case no notice is left and the revision
        // stays as it was.
        runs.queue.clear();
        if (!runs.current) return;
        stopped = std::move(runs.current);
        runs.current.reset();
        project = runs.project_id;
        // The suite works on a background thread, so it is told to stop through its handle;
        // dropping the waiting task alone would not tell it.
        if (auto* suite = std::get_if<current::SuiteRun>(&*stopped)) stop_suite_run(*suite->handle);
        // Reset without detaching, unlike release_task: this ends the task, so it never reaches
        // finish_run.
        runs.task.reset();
        ++runs.revision;
        runs.pending_notice = PanelNotice{"Stopped.", false};
        cx.notify();
    });
    // A UI test cut off midway does not reach its own end, so the browser's emulation is reset
    // from here, once the queue's update is over. A reply still pending is left to finish by
    // itself.
    if (stopped && std::holds_alternative<current::UiTest>(*stopped)) {
        Json params = browser_params(project);
        params["reset"] = true;
        control::CallOutcome outcome = control::call_method("browser.emulate", std::move(params), app);
        if (outcome.pending) app.spawn(std::move(outcome.reply)).detach();
    }
}

PanelNotice suite_outcome(const Suite& suite, const SuiteResult& result, bool& failed) {
    // Either sign is enough: a non-zero exit fails the suite even if no case is marked failed, and
    // a failed case does so even with exit 0.
    failed = result.exit != 0 || std::any_of(result.cases.begin(), result.cases.end(),
                                             [](const Case& c) { return c.outcome == CaseOutcome::Failed; });
    std::string summary = suite_summary(result);
    // The summary follows "id: " in mid-sentence, so a leading ASCII capital is lowered: 'P' (80)
    // plus 32 gives 'p' (112). Other first characters stay.
    if (!summary.empty() && summary[0] >= 'A' && summary[0] <= 'Z') summary[0] = static_cast<char>(summary[0] + 32);
    return {fmt::format("{}: {}.", suite.id, summary), failed};
}

SuiteResult suite_run_job(std::int64_t project_id, const Suite& suite, const std::vector<Case>& only,
                          SuiteRunHandle& handle) {
    // The last result only matters to a run of some of its cases, which
    // merges into it; reading it for a whole run would cost its parse.
    const std::optional<SuiteResult> last = only.empty() ? std::nullopt : read_suite_result(project_id, suite.id);
    SuiteResult result = run_suite(suite, only, last, suite_result_dir(project_id, suite.id), handle);
    // A stopped run leaves the stored result untouched. A failed write is ignored, and the caller
    // still gets the result.
    if (!result.stopped) (void)write_suite_result(project_id, suite.id, result);
    return result;
}

// True only on the call that clears `unseen`; repeating it, or leaving the front, returns false
// and notifies nobody.
bool note_screen_in_front(Runs& runs, Context<Runs>& cx, bool in_front) {
    runs.screen_in_front = in_front;
    if (!in_front || !runs.unseen) return false;
    runs.unseen = false;
    cx.notify();
    return true;
}

runtime::Entity<Runs> TestRunHub::runs_for(std::int64_t project_id, App& app) {
    if (const auto* hub = app.try_global<TestRunHub>()) {
        auto found = hub->runs.find(project_id);
        if (found != hub->runs.end()) return found->second;
    }
    auto made = app.new_entity<Runs>([project_id] {
        Runs runs;
        runs.project_id = project_id;
        return runs;
    });
    // Set only when absent, so that queues already held for other workspaces are not replaced by
    // an empty hub.
    if (!app.has_global<TestRunHub>()) app.set_global(TestRunHub{});
    app.update_global<TestRunHub>([&](TestRunHub& hub) { hub.runs.insert_or_assign(project_id, made); });
    return made;
}

void TestRunHub::forget_workspace(std::int64_t project_id, App& app) {
    std::optional<runtime::Entity<Runs>> forgotten;
    if (app.has_global<TestRunHub>()) {
        app.update_global<TestRunHub>([&](TestRunHub& hub) {
            auto found = hub.runs.find(project_id);
            if (found == hub.runs.end()) return;
            // Taken out of the map first, so that the queue is stopped outside the hub's update
            // while this local still keeps it alive.
            forgotten = std::move(found->second);
            hub.runs.erase(found);
        });
    }
    if (forgotten) stop_runs(*forgotten, app);
    // The removal blocks on disk and credential store, so it runs in the background, detached
    // because nobody waits for it.
    app.background().spawn([project_id] { forget_project_tests(project_id); }).detach();
}

void TestRunHub::note_tests_changed(std::int64_t project_id, App& app) {
    // Makes the queue if the workspace has none yet. The raised revision marks the change for
    // watchers.
    runs_for(project_id, app).update(app, [](Runs& runs, Context<Runs>& cx) {
        ++runs.revision;
        cx.notify();
    });
}

void forget_project_tests(std::int64_t project_id) {
    // With an error code remove_all does not throw, and a folder that does not exist is no error.
    // The code is not read, so the second removal is tried whatever the first one did.
    std::error_code ec;
    const std::string id = std::to_string(project_id);
    std::filesystem::remove_all(store::data_dir() / "test-runs" / id, ec);
    std::filesystem::remove_all(store::data_dir() / "test-baselines" / id, ec);
    // The names are gathered in full before the first delete, with the "names" entry last. A
    // delete that fails is logged and the loop goes on to the others.
    std::vector<std::string> names;
    for (const std::string& name : secrets::password_names(project_id))
        names.push_back(secrets::credential_name(project_id, name));
    names.push_back(secrets::credential_name(project_id, "names"));
    // A secret left behind names a workspace that is gone; the log says so.
    for (const std::string& name : names)
        if (auto forgot = store::delete_credential(name); !forgot)
            QM_WARN("forgetting the test secret {} failed: {}", name, forgot.error().with_causes());
}

}  // namespace uitest
