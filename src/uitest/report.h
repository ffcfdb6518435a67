#pragma once

// The run report of a UI test ("report.json" in the run's folder): which test
// ran, when, on which screen or device, and how each step went. Every key is
// written, absent values as null; a report that does not read counts as none.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "uitest/test_case.h"

namespace uitest {

enum class StepOutcome { Passed, Failed, Skipped };
std::string_view step_outcome_word(StepOutcome outcome);

namespace hints {
// Nothing answered at the address: the app under test is not running.
struct StartApp {
    std::string address = {};
    friend bool operator==(const StartApp&, const StartApp&) = default;
};
// The step types a kept password that this computer does not have.
struct Secret {
    std::string name = {};
    friend bool operator==(const Secret&, const Secret&) = default;
};
}  // namespace hints
using Hint = std::variant<hints::StartApp, hints::Secret>;

namespace variants {
struct Screen {
    std::string name = {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool mobile = false;
    friend bool operator==(const Screen&, const Screen&) = default;
};
struct Device {
    std::string serial = {};
    std::string name = {};
    friend bool operator==(const Device&, const Device&) = default;
};
}  // namespace variants
// The screen size or the device a run used.
using Variant = std::variant<variants::Screen, variants::Device>;

// How a look check's screen compared with the accepted look.
struct Visual {
    float changed = 0;
    std::uint32_t pixels = 0;
    std::optional<std::string> diff = {};
    std::optional<std::string> accepted = {};
    std::vector<Area> areas = {};
    std::vector<Area> ignorable = {};
    bool resized = false;

    // The look differs: other size, or more than 12 pixels changed.
    bool differs() const { return resized || pixels > 12; }
    friend bool operator==(const Visual&, const Visual&) = default;
};

struct StepResult {
    Step step = {};
    StepOutcome outcome = StepOutcome::Passed;
    std::optional<std::string> error = {};
    std::optional<Hint> hint = {};
    std::uint64_t millis = 0;
    std::optional<std::string> screenshot = {};
    std::optional<Visual> visual = {};
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

struct Report {
    std::string test = {};
    std::int64_t started_at = 0;
    std::optional<std::string> device = {};
    std::optional<Variant> variant = {};
    std::optional<std::array<std::uint32_t, 2>> picture = {};
    std::vector<StepResult> steps = {};
    friend bool operator==(const Report&, const Report&) = default;
};

Json report_json(const Report& report);
// The text of "report.json": two-space indentation, every key.
std::string report_text(const Report& report);
[[nodiscard]] base::Result<Report> read_report_json(const Json& value);
[[nodiscard]] base::Result<Report> parse_report(std::string_view text);
// "report.json" in a run's folder; none when missing or unreadable.
std::optional<Report> read_report(const std::filesystem::path& run_folder);
// Writes "report.json" into a run's folder, replacing it in one step.
[[nodiscard]] base::Result<void> write_report(const std::filesystem::path& run_folder, const Report& report);

}  // namespace uitest
