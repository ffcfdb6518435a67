/*
 * Connects the test recorder and replayer to the rest of the app. It fills one `TestRunner` with
 * callbacks that forward to the recording and run functions, then stores it as a global next to
 * the built-in browser's answer on who types passwords. The callbacks hold no state: what is being
 * recorded is read from the `TestRecordingSlot` global.
 */
#include "uitest/runner/install.h"

#include "uitest/runner/password_typist.h"

#include "uitest/control.h"
#include "uitest/runner/hub.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/run.h"

namespace uitest {

void install_test_runner(runtime::App& app) {
    TestRunner runner;
    runner.recording_project = [](runtime::App& app) -> std::optional<std::int64_t> {
        const auto* slot = app.try_global<TestRecordingSlot>();
        if (!slot || !slot->current) return std::nullopt;
        return slot->current->project;
    };
    runner.end_recording = [](runtime::App& app, RecordingEnd how) {
        // The way of ending just picks the save function: here the steps that type a kept password
        // are dropped first, so none is left for the secret store.
        if (how == RecordingEnd::save_without_passwords)
            return end_recording(app, [](TestRecording recording) {
                return save_recording_into_test(without_password_steps(std::move(recording)));
            });
        return end_recording(app, save_recording_into_test);
    };
    runner.discard_recording = discard_recording;
    runner.begin_recording = [](std::int64_t project, std::filesystem::path file, TestCase test, runtime::App& app) {
        return begin_recording(project, std::move(file), std::move(test), app);
    };
    runner.start_test_run = [](TestCase test, std::int64_t project, std::filesystem::path run_dir, runtime::App& app) {
        return start_test_run(std::move(test), project, std::move(run_dir), app);
    };
    runner.describe = [](const Step& step) { return step.describe(); };
    runner.refresh_test_runs = [](std::int64_t project, runtime::App& app) {
        TestRunHub::note_tests_changed(project, app);
    };
    runner.expect =
        control::deferred_handler([](Json params, runtime::App& app) { return expect(std::move(params), app); });
    app.set_global(std::move(runner));
    app.set_global(browser::PasswordTyping{password_typist});
}

}  // namespace uitest
