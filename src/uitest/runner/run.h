#pragma once

// One replay of a UI test, and the runs around it: the variants of a queued
// run, a single run for `test.run`, the screenshots and look checks after
// each step and the waiting checks of what the screen says.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "uitest/report.h"
#include "uitest/test_case.h"

namespace uitest {

// A copy of a step's result, handed on after each step that ran.
struct StepProgress {
    StepResult result;
    std::filesystem::path run_folder;
    std::size_t variant_index = 0;
    std::size_t step_index = 0;
};
using ProgressCallback = std::shared_ptr<const std::function<void(const StepProgress&, runtime::App&)>>;

// The screens a web test runs on; the first is every web run's default.
const std::array<variants::Screen, 3>& built_in_screens();

// "default", or the slug of the screen's name or of the device's serial.
std::string variant_key(const std::optional<Variant>& variant);
// "<index>.png", the index zero-padded to three digits.
std::string picture_name(std::size_t index);

struct Capture {
    std::string file;
    std::optional<Area> status_bar;
};
// A screenshot written as "<index>.png" in the folder; none when none came.
runtime::Task<std::optional<Capture>> capture_screen(runtime::App& app, std::int64_t project_id,
                                                     std::optional<std::string> serial, bool android, bool status_bar,
                                                     std::filesystem::path folder, std::size_t index);
// Reads the screen until the check holds, for at most 8 s.
runtime::Task<base::Result<void>> wait_for_screen_check(runtime::App& app, Step step, std::int64_t project_id,
                                                        std::optional<std::string> serial, bool android);

// One run of the test; its report is also written as "report.json". A
// failing step does not fail the run: only a run that could not start or
// whose report could not be written does.
runtime::Task<base::Result<Report>> run_test(runtime::App& app, TestCase test, std::int64_t project_id,
                                             std::optional<Variant> variant, std::size_t variant_index,
                                             std::filesystem::path run_folder, ProgressCallback on_step);
// Keeps the 20 newest runs beside this one, inside the data folder's runs.
runtime::Task<void> prune_runs(runtime::App& app, std::filesystem::path run_folder);

// The folder of a variant inside a run's folder: "00-desktop".
std::string variant_folder_name(std::size_t index, const Variant& variant);
// The test on each variant in turn, each in its own folder; the first run
// error stops the list.
runtime::Task<base::Result<std::vector<Report>>> run_variants(runtime::App& app, TestCase test, std::int64_t project_id,
                                                              std::filesystem::path run_folder,
                                                              std::vector<Variant> variants, ProgressCallback on_step);
// The test once, straight in the run folder.
runtime::Task<base::Result<Report>> run_once(runtime::App& app, TestCase test, std::int64_t project_id,
                                             std::filesystem::path run_folder, std::optional<Variant> variant,
                                             ProgressCallback on_step);
// The devices that `device.list` says are ready, as variants.
runtime::Task<base::Result<std::vector<Variant>>> list_ready_devices(runtime::App& app);
// The ready devices narrowed to the one `device.front` names.
runtime::Task<base::Result<std::vector<Variant>>> front_device(runtime::App& app);
// One run outside the queue: the first screen for a web test, the device
// in front for an Android one.
base::Result<runtime::Task<base::Result<Report>>> start_test_run(TestCase test, std::int64_t project_id,
                                                                 std::filesystem::path run_dir, runtime::App& app);

inline constexpr std::string_view kNoDeviceReady = "No Android device is ready: connect a phone or start an emulator.";

}  // namespace uitest
