/*
 * Answers the calls with which an agent lists, records, saves and runs the UI tests of a
 * workspace. A handler checks its parameters first and answers a bad one at once; work that has to
 * wait is left to a task. Files of the workspace are read and changed through
 * remote::look_handing_over, while recording and running go through the hooks of the app's
 * TestRunner. A recording spans several calls: test.record begins it, and test.expect and
 * test.save then act on it.
 */
#include "uitest/control.h"

#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/path_text.h"
#include "platform/remove_beneath.h"
#include "remote/look_handing_over.h"
#include "uitest/status.h"
#include "uitest/suite.h"
#include "uitest/suite_result.h"
#include "uitest/test_files.h"

namespace uitest {

namespace {

using base::Json;

constexpr std::string_view kNotRecording = "No test is being recorded in this workspace: start one with test_record.";

// For replies known without waiting, refusals above all; the other paths return a task that
// replies later.
control::MethodReply answer(base::Result<Json> value) { return control::MethodReply::ready(std::move(value)); }

std::optional<std::int64_t> project_id(const Json& params) { return base::json_i64(params, "project_id"); }

// A text parameter trimmed; missing or not a string counts as empty.
std::string text_param(const Json& params, std::string_view key) {
    return std::string(base::trim_unicode_space(base::json_string(params, key).value_or("")));
}

// Null when the app has no TestRunner. Single hooks can be empty as well, so callers test the
// pointer and then the hook before they use it.
const TestRunner* runner(runtime::App& app) { return app.try_global<TestRunner>(); }

// Without a describing hook the step's kind name has to do, so a reply has words for a step even
// with no runner set.
std::string describe(const Step& step, runtime::App& app) {
    const TestRunner* hooks = runner(app);
    if (hooks && hooks->describe) return hooks->describe(step);
    return std::string(step.kind_name());
}

// Does nothing when no one has set the hook, so callers need no test of their own.
void refresh(std::int64_t project, runtime::App& app) {
    const TestRunner* hooks = runner(app);
    if (hooks && hooks->refresh_test_runs) hooks->refresh_test_runs(project, app);
}

std::string curly_quoted(std::string_view text) { return fmt::format("\u201c{}\u201d", text); }

// Where a look at a workspace's tests belongs: the tests folder's lane
// when it lies on a drive of its own, else the workspace folder's.
std::vector<std::filesystem::path> test_paths(const std::filesystem::path& folder) {
    return {tests_folder(folder), folder};
}

}  // namespace

// Blocking: reads the workspace's folder, so runs where its looks belong.
Json list_of(std::int64_t project, const std::filesystem::path& folder) {
    Json tests = Json::array();
    for (const ListedTest& listed : list_tests(folder)) {
        // The status is looked up by the slug of the name, not the name itself: two tests whose
        // names give the same slug show the same status.
        const TestStatus status = ui_test_status(project, test_slug(listed.test.name));
        Json entry = Json::object();
        entry["name"] = listed.test.name;
        entry["description"] = listed.test.description;
        entry["steps"] = listed.test.steps.size();
        entry["passed"] = status.passed;
        entry["status"] = status.text;
        tests.push_back(std::move(entry));
    }
    Json suites = Json::array();
    for (const Suite& suite : find_suites(folder)) {
        // There is no stored result until a suite has been run, and the entry then says so in
        // place of a summary.
        const auto last = read_suite_result(project, suite.id);
        Json entry = Json::object();
        entry["name"] = suite.label;
        entry["command"] = suite.command;
        entry["status"] = last ? suite_summary(*last) : "not run from the Tests tab yet";
        suites.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["tests"] = std::move(tests);
    out["suites"] = std::move(suites);
    return out;
}

control::MethodReply list_method(const Json& params, const store::StoreHandle& store, runtime::App& app) {
    const auto project = project_id(params);
    if (!project) return answer(base::fail("missing `project_id`"));
    // The folder is looked up here, where the store is at hand. The look gets its own copies of
    // the number and the folder, because it may run on another thread after this call has
    // returned.
    auto folder = folder_for_agent(store, *project, params);
    if (!folder) return answer(base::fail(std::move(folder).error()));
    // A workspace on a network drive is read on the drive's own thread, any
    // other on the shared workers: never on the thread that answers calls.
    return remote::look_handing_over(
        app, test_paths(*folder),
        [project = *project, folder = *folder]() -> base::Result<Json> { return list_of(project, folder); });
}

control::MethodReply record_method(Json params, const store::StoreHandle& store, runtime::App& app) {
    const auto project = project_id(params);
    if (!project) return answer(base::fail("missing `project_id`"));
    const std::string checks = text_param(params, "checks");
    if (checks.empty()) return answer(base::fail("say what the test checks, in `checks`"));
    const std::string url = text_param(params, "url");
    const std::string package = text_param(params, "package");
    // The two are equal when both are given or both are missing, and each case is refused: a test
    // has exactly one starting place.
    if (url.empty() == package.empty())
        return answer(
            base::fail("say where it starts: `url` for a page, or `package` for an Android app (one of them)"));
    std::string name = text_param(params, "name");
    // The name is optional; without one, a title is made from the text of the checks, which is
    // known not to be empty here.
    if (name.empty()) name = short_title(checks);
    TestCase test;
    test.name = std::move(name);
    test.description = checks;
    test.target = package.empty() ? Target::web(url.find("://") != std::string::npos ? url : "http://" + url)
                                  : Target::android(package);

    const TestRunner* hooks = runner(app);
    // Holds the saving of a recording that this call ends, to be awaited further down once the new
    // test has its file. It stays empty when nothing was being recorded.
    std::optional<runtime::Task<base::Result<SavedRecording>>> earlier;
    if (hooks && hooks->recording_project) {
        if (auto recording = hooks->recording_project(app)) {
            // A recording in another workspace is left alone and the call refused. One in this
            // workspace is ended and saved, and the new one takes its place.
            if (*recording != *project)
                return answer(base::fail("A test is being recorded in another workspace: it has to end first."));
            if (hooks->end_recording) earlier = hooks->end_recording(app, RecordingEnd::save);
        }
    }
    auto folder = folder_for_agent(store, *project, params);
    if (!folder) return answer(base::fail(std::move(folder).error()));
    // The test's file is made, and taken back, where the workspace folder's
    // looks belong: on a network drive, on the drive's own thread.
    return app.spawn([earlier = std::move(earlier), test = std::move(test), project = *project, folder = *folder,
                      &app]() mutable -> control::MethodReply {
        // Removes the test file again when recording cannot start, so that a failed call leaves no
        // test without steps in the list. The inner function copies the folder and the file, as it
        // may run on another thread.
        const auto take_back = [&](const std::filesystem::path& file) {
            return remote::look_handing_over(
                app, {file, folder},
                [folder, file]() -> base::Result<void> {
                    // The tests folder is the agent's to change: the file goes
                    // from its folder as reached beneath the held project (or
                    // lane copy), never through a link out.
                    const platform::Root root = QM_TRY(platform::Root::held_folder(folder));
                    return platform::remove_beneath(root, file);
                },
                remote::Handover::Once);
        };
        // The file comes before the recording because begin_recording is given its path. If it
        // cannot be made, nothing has to be undone.
        auto making = remote::look_handing_over(
            app, test_paths(folder), [folder, test] { return create_test(folder, test); }, remote::Handover::Once);
        base::Result<std::filesystem::path> file = co_await std::move(making);
        if (!file) co_return base::fail(std::move(file).error());
        // Looked up afresh: the task has waited since the first look, and the pointer from before
        // is not carried across.
        const TestRunner* hooks = runner(app);
        if (!hooks || !hooks->begin_recording) {
            auto taking = take_back(*file);
            (void)co_await std::move(taking);
            co_return base::fail("recording UI tests needs the UI test runner, which this program does not have yet");
        }
        // The new recording is asked for first, but its task is awaited only after the earlier
        // recording has been saved. The result of that saving is dropped, so a failure there does
        // not stop the new recording.
        auto begin = hooks->begin_recording(project, *file, test, app);
        if (earlier) {
            auto saved = std::move(*earlier);
            (void)co_await std::move(saved);
        }
        base::Result<void> begun = co_await std::move(begin);
        // The reply carries the reason the recording did not begin; whether the file could be
        // removed is not reported.
        if (!begun) {
            auto taking = take_back(*file);
            (void)co_await std::move(taking);
            co_return base::fail(std::move(begun).error());
        }
        refresh(project, app);
        Json out = Json::object();
        out["name"] = test.name;
        out["file"] = platform::path_text(*file);
        out["android"] = test.target.kind == TargetKind::Android;
        co_return out;
    });
}

control::MethodReply save_method(Json params, runtime::App& app) {
    // A missing number becomes 0, which then has to match the recording's workspace like any other
    // number, so it needs no message of its own.
    const std::int64_t project = project_id(params).value_or(0);
    const TestRunner* hooks = runner(app);
    // With nothing being recorded the hook gives no number, and that is unequal to every project.
    // No recording and a recording elsewhere thus end in the same reply.
    if (!hooks || !hooks->recording_project || !hooks->end_recording || hooks->recording_project(app) != project)
        return answer(base::fail(std::string(kNotRecording)));
    // Only an explicit true discards; a missing value or false goes on to saving. Discarding is
    // tested first, so it wins when "leave_out_passwords" is set too.
    if (base::json_bool(params, "discard") == true) {
        if (!hooks->discard_recording || !hooks->discard_recording(project, app))
            return answer(base::fail(std::string(kNotRecording)));
        refresh(project, app);
        return answer(Json{{"discarded", true}});
    }
    const RecordingEnd how = base::json_bool(params, "leave_out_passwords") == true
                                 ? RecordingEnd::save_without_passwords
                                 : RecordingEnd::save;
    // The recording is ended at once, before the task is spawned. The hook may still find nothing
    // to end, and then there is no task to await.
    auto saving = hooks->end_recording(app, how);
    if (!saving) return answer(base::fail("No test is being recorded."));
    return app.spawn([saving = std::move(*saving), project, &app]() mutable -> control::MethodReply {
        base::Result<SavedRecording> saved = co_await std::move(saving);
        if (!saved) co_return base::fail(std::move(saved).error());
        // The recording is saved by now, so the view is refreshed before the file is read and
        // whatever that reading gives.
        refresh(project, app);
        // The file lies in the workspace, which may be on a drive: never read here.
        auto reading =
            remote::look_handing_over(app, {saved->file}, [file = saved->file] { return read_test_file(file); });
        base::Result<TestCase> test = co_await std::move(reading);
        Json steps = Json::array();
        for (const Step& step : saved->steps) steps.push_back(describe(step, app));
        Json out = Json::object();
        // The file is read just for the test's name. If that fails the save still counts: the name
        // is empty and the steps come from the saved recording.
        out["name"] = test ? test->name : std::string();
        out["steps"] = std::move(steps);
        co_return out;
    });
}

control::MethodReply run_method(Json params, const store::StoreHandle& store, runtime::App& app) {
    const auto project = project_id(params);
    if (!project) return answer(base::fail("missing `project_id`"));
    const auto name = base::json_string(params, "name");
    if (!name) return answer(base::fail("missing `name`"));
    auto folder = folder_for_agent(store, *project, params);
    if (!folder) return answer(base::fail(std::move(folder).error()));
    return app.spawn([project = *project, name = *name, folder = *folder, &app]() mutable -> control::MethodReply {
        // The listing is read anew on each call, so a test file added or changed since the last
        // one is seen.
        auto listing = remote::look_handing_over(
            app, test_paths(folder),
            [folder]() -> base::Result<std::vector<ListedTest>> { return list_tests(folder); });
        base::Result<std::vector<ListedTest>> listed = co_await std::move(listing);
        if (!listed) co_return base::fail(std::move(listed).error());
        const std::vector<ListedTest> tests = std::move(*listed);
        // Names are compared by slug, so a spelling that differs from the test's own still finds
        // it when both give the same slug. With several matches the first listed is run.
        const std::string wanted = test_slug(name);
        auto found = std::find_if(tests.begin(), tests.end(),
                                  [&](const ListedTest& listed) { return test_slug(listed.test.name) == wanted; });
        if (found == tests.end()) {
            // The error lists the names there are, as in "A, B", so that the caller can choose one
            // without a further call.
            std::string names;
            for (const ListedTest& listed : tests) names += (names.empty() ? "" : ", ") + listed.test.name;
            co_return base::fail(fmt::format("There is no UI test named {}. Tests: {}", curly_quoted(name),
                                             names.empty() ? "none yet" : names));
        }
        // Refused before a run folder is asked for: without steps the loop below would find
        // nothing wrong and report the test as passed.
        if (found->test.steps.empty())
            co_return base::fail(
                fmt::format("{} has no steps yet; record it in the Tests tab first.", curly_quoted(found->test.name)));
        const TestRunner* hooks = runner(app);
        if (!hooks || !hooks->start_test_run)
            co_return base::fail("running UI tests needs the UI test runner, which this program does not have yet");
        // Two things can fail apart from the steps: the run may not start, which shows here, or it
        // may end without a report, which shows after the wait. A failed step is neither; it is
        // part of a good report.
        auto run = hooks->start_test_run(found->test, project, new_run_dir(project, test_slug(found->test.name)), app);
        if (!run) co_return base::fail(std::move(run).error());
        base::Result<Report> report = co_await std::move(*run);
        if (!report) co_return base::fail(std::move(report).error());
        bool passed = true;
        Json failure = nullptr;
        for (std::size_t i = 0; i < report->steps.size(); ++i) {
            const StepResult& step = report->steps[i];
            // Stricter than the outcome alone: a step that passed but whose look differs makes the
            // test not passed. In that case "failure" stays null, since no step has failed.
            if (step.outcome != StepOutcome::Passed || (step.visual && step.visual->differs())) passed = false;
            // Only the first failed step is described. Its number counts from 1, so the step at
            // index 2 is reported as 3.
            if (step.outcome == StepOutcome::Failed && failure.is_null()) {
                failure = Json::object();
                failure["step"] = i + 1;
                failure["does"] = describe(step.step, app);
                failure["error"] = step.error ? Json(*step.error) : Json(nullptr);
            }
        }
        Json out = Json::object();
        out["test"] = report->test;
        out["passed"] = passed;
        out["failure"] = std::move(failure);
        out["looks_different"] = look_changes(report->steps);
        co_return out;
    });
}

// The handlers outlive this call, so those that need the store capture a copy of it. The app is
// handed to them on each call.
void register_methods(const store::StoreHandle& store, runtime::App& app) {
    using control::ControlRegistry;
    using control::MethodKind;
    ControlRegistry::register_method(
        app, "test.expect", MethodKind::Deferred,
        control::deferred_handler([](Json params, runtime::App& app) -> control::MethodReply {
            const TestRunner* hooks = runner(app);
            // Without this hook no check can be added, and the caller gets the same answer as when
            // nothing is being recorded. Otherwise the hook takes over the parameters and its
            // reply is passed on as it is.
            if (!hooks || !hooks->expect) return answer(base::fail(std::string(kNotRecording)));
            return (*hooks->expect)(std::move(params), app);
        }));
    ControlRegistry::register_method(app, "test.record", MethodKind::Deferred,
                                     control::deferred_handler([store](Json params, runtime::App& app) {
                                         return record_method(std::move(params), store, app);
                                     }));
    ControlRegistry::register_method(
        app, "test.save", MethodKind::Deferred,
        control::deferred_handler([](Json params, runtime::App& app) { return save_method(std::move(params), app); }));
    ControlRegistry::register_method(
        app, "test.list", MethodKind::Deferred,
        control::deferred_handler([store](Json params, runtime::App& app) { return list_method(params, store, app); }));
    ControlRegistry::register_method(app, "test.run", MethodKind::Deferred,
                                     control::deferred_handler([store](Json params, runtime::App& app) {
                                         return run_method(std::move(params), store, app);
                                     }));
}

}  // namespace uitest
