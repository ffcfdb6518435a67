#pragma once

// The one test being recorded, anywhere in the program: what opens and ends
// it, the steps that an agent's successful control calls become while it is
// open, `test.expect`, and saving it into its test file with the typed
// passwords kept aside.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "control/registry.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "uitest/control.h"
#include "uitest/test_case.h"

namespace uitest {

struct TestRecording {
    std::int64_t project = 0;
    // The test file the recording fills.
    std::filesystem::path file = {};
    // Where a password was typed, the text is "{{secret:?N}}", N its position
    // in `secrets`.
    std::vector<Step> steps = {};
    std::vector<std::string> secrets = {};
};

// The application global that holds the recording under way, or none.
struct TestRecordingSlot {
    std::optional<TestRecording> current;
};

// Told on the UI thread when a recording opens (its project) or ends (none),
// so the screen can bind the chat that records.
struct RecordingWatch {
    std::function<void(std::optional<std::int64_t> project, runtime::App& app)> changed;
};

// Clears the sites of a web test (unless `clean` is false) or relaunches
// an Android app, then opens the recording; refused at once while one is open.
runtime::Task<base::Result<void>> begin_recording(std::int64_t project, std::filesystem::path file, TestCase test,
                                                  runtime::App& app);
// Puts back a recording whose save failed, with every step it held, unless
// another recording opened meanwhile.
void reopen_recording(TestRecording recording, runtime::App& app);
// Opens the recording and hooks the control calls into it.
[[nodiscard]] base::Result<void> open_recording(std::int64_t project, std::filesystem::path file,
                                                std::vector<Step> steps, runtime::App& app);
// Ends the device's recording and takes the recording out, leaving none.
// Only the doors below call it: a recording taken out and not put back is
// lost.
std::optional<TestRecording> stop_device_recording(runtime::App& app);
// Keeps a recording somewhere (its test file, the secret store); blocking.
using RecordingSave = std::function<base::Result<SavedRecording>(TestRecording)>;
// The one way to end a recording that keeps it: takes the recording under
// way, runs `save` on it on a background thread, and puts it back with every
// step when that fails (unless another recording opened meanwhile), so that
// a later save loses nothing. None when no test is being recorded.
[[nodiscard]] std::optional<runtime::Task<base::Result<SavedRecording>>> end_recording(runtime::App& app,
                                                                                       RecordingSave save);
// Ends the recording under way of `project` and drops its steps; false when
// none was.
bool discard_recording(std::int64_t project, runtime::App& app);
// The recording without the steps that type a kept password, and without
// those passwords: what is saved when the secret store cannot keep them.
TestRecording without_password_steps(TestRecording recording);

// Reading the `element` of a browser or a device reply.
std::optional<Element> read_element(const Json& value);
std::optional<Mark> read_mark(const Json& value);

// The step a successful control call stands for, if any.
std::optional<Step> step_from_call(const std::string& method, const Json& params, const Json& reply);
// The call observer while a recording is open.
void on_call(const std::string& method, const Json& params, const Json& reply, runtime::App& app);
// The check that `test.expect`'s parameters ask for.
[[nodiscard]] base::Result<Step> expectation(const Json& params);
// `test.expect`: checks at once; the observer records the check.
control::MethodReply expect(Json params, runtime::App& app);

// A text that a replay types from its placeholders (a kept password, a test
// variable), held by the step while it types it.
struct KeptTextTyping {
    std::int64_t project = 0;
    std::string text;
};
// The texts replays type now; an entry whose step is over has expired.
struct KeptTextsTyped {
    std::vector<std::weak_ptr<const KeptTextTyping>> now;
};
// Marks `text` as typed by a replay of `project` until the answer is dropped.
[[nodiscard]] std::shared_ptr<const KeptTextTyping> typing_kept_text(std::int64_t project, std::string text,
                                                                     runtime::App& app);

// Keeps the passwords first, then writes the steps into the test file, so a
// test never types a password that was not kept. Blocking.
[[nodiscard]] base::Result<SavedRecording> save_recording_into_test(TestRecording recording);

}  // namespace uitest
