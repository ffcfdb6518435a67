#pragma once

// The last result of a project's test-suite command: "result.json" in the
// suite's result folder, compact JSON with every key, absent values as null.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace uitest {

using base::Json;

enum class CaseOutcome { Passed, Failed, Skipped };
std::string_view case_outcome_word(CaseOutcome outcome);

// One test case of a suite run, known by its group and name together.
struct Case {
    std::string group = {};
    std::string name = {};
    CaseOutcome outcome = CaseOutcome::Passed;
    std::optional<std::uint64_t> millis = {};
    std::optional<std::string> message = {};
    std::optional<std::string> file = {};
    std::optional<std::uint32_t> line = {};
    friend bool operator==(const Case&, const Case&) = default;
};

struct SuiteResult {
    std::int64_t started_at = 0;
    std::uint64_t millis = 0;
    std::optional<std::int32_t> exit = {};
    bool stopped = false;
    std::vector<Case> cases = {};
    std::string output = {};
    bool partial = false;
    friend bool operator==(const SuiteResult&, const SuiteResult&) = default;
};

Json case_json(const Case& c);
[[nodiscard]] base::Result<Case> read_case(const Json& value);
Json suite_result_json(const SuiteResult& result);
std::string suite_result_text(const SuiteResult& result);
[[nodiscard]] base::Result<SuiteResult> read_suite_result_json(const Json& value);
[[nodiscard]] base::Result<SuiteResult> parse_suite_result(std::string_view text);

// A folder name for a suite's key: its letters and digits, "-" for the rest,
// the first 40 characters, "-" and the hash of the whole key.
std::string suite_key(std::string_view key);
// The data folder's "test-runs", the project id, "_suites" and the suite key.
std::filesystem::path suite_result_dir(std::int64_t project_id, std::string_view key);
// None when the file is missing or does not read.
std::optional<SuiteResult> read_suite_result(std::int64_t project_id, std::string_view key);
// Creates the result folder and replaces "result.json" in it in one step,
// without waiting for the disk: a reader never finds half a result, and
// after a power cut the suite at worst shows its older result or none until
// it runs again, while a sync would keep a finished run showing as running
// as long as the disk is busy (a build beside it: tenths of a second).
[[nodiscard]] base::Result<void> write_suite_result(std::int64_t project_id, std::string_view key,
                                                    const SuiteResult& result);
// One line: "2 failed, 10 passed", "Stopped", "Passed", "Could not run" ...
std::string suite_summary(const SuiteResult& result);

}  // namespace uitest
