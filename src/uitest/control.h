#pragma once

// The `test.*` control methods through which agents and the command line
// make, record, list and run a workspace's UI tests. Recording and replay are
// the UI test runner's: it lends them through TestRunner, a global of the
// application; without it the methods that need it say so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "control/registry.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/handle.h"
#include "uitest/report.h"
#include "uitest/test_case.h"

namespace uitest {

// A recording saved into its test file: the file and the steps written.
struct SavedRecording {
    std::filesystem::path file = {};
    std::vector<Step> steps = {};
};

// How a recording under way ends and is saved.
enum class RecordingEnd : std::uint8_t {
    save,
    // Without the steps that type a password, when the secret store cannot
    // keep it.
    save_without_passwords,
};

// What the UI test runner lends the methods.
struct TestRunner {
    // The project whose test is being recorded, anywhere in the program.
    std::function<std::optional<std::int64_t>(runtime::App&)> recording_project;
    // Ends the recording under way at once (the device's recording too); the
    // task saves its steps into its test file, or puts the recording back
    // when it cannot. None when there was none.
    std::function<std::optional<runtime::Task<base::Result<SavedRecording>>>(runtime::App&, RecordingEnd)>
        end_recording;
    // Ends a project's recording under way and drops its steps; false when
    // none was.
    std::function<bool(std::int64_t project_id, runtime::App&)> discard_recording;
    // Begins recording a new test; ends once recording has begun.
    std::function<runtime::Task<base::Result<void>>(std::int64_t project_id, std::filesystem::path file, TestCase test,
                                                    runtime::App&)>
        begin_recording;
    // Starts one run of a test outside the Tests tab's queue.
    std::function<base::Result<runtime::Task<base::Result<Report>>>(TestCase test, std::int64_t project_id,
                                                                    std::filesystem::path run_dir, runtime::App&)>
        start_test_run;
    // A step in words, for the agent.
    std::function<std::string(const Step&)> describe;
    // Lets the views of a project's test runs know that they changed.
    std::function<void(std::int64_t project_id, runtime::App&)> refresh_test_runs;
    // `test.expect`: adds a check to the recording under way.
    control::MethodHandler expect;
};

// Registers `test.expect`, `test.record`, `test.save`, `test.list` and
// `test.run`; a later call replaces them.
void register_methods(const store::StoreHandle& store, runtime::App& app);

// The answer of `test.list` for a project: its UI tests and detected suites.
[[nodiscard]] base::Result<base::Json> list_method(const base::Json& params, const store::StoreHandle& store);
control::MethodReply record_method(base::Json params, const store::StoreHandle& store, runtime::App& app);
control::MethodReply save_method(base::Json params, runtime::App& app);
control::MethodReply run_method(base::Json params, const store::StoreHandle& store, runtime::App& app);

}  // namespace uitest
