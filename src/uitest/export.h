#pragma once

// A UI test written out for a test tool that runs it without the program: a
// web test as a Playwright test ("e2e/<slug>.spec.ts"), an Android test as
// a Maestro flow (".maestro/<slug>.yaml"). The file is a copy, rewritten on
// every export; one it did not write is never replaced.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "uitest/secrets.h"
#include "uitest/test_case.h"

namespace uitest {

// Looked for in the first line of a file before it is replaced.
inline constexpr std::string_view EXPORT_MARK = "Exported from a UI test in ";

// "e2e/<slug>.spec.ts" or ".maestro/<slug>.yaml", relative to the project.
std::string export_file_path(const TestCase& test);
// The environment variable that stands for a kept-out value: an `env` name
// unchanged, a kept password's as "TEST_" and its name upper-cased, with
// every character but ASCII letters and digits turned into "_".
std::string kept_value_variable(secrets::KeptKind kind, std::string_view name);
void append_kept_variable(std::string& out, secrets::KeptKind kind, std::string_view name);
// The variables of the typed kept-out values, each once, in step order.
std::vector<std::string> kept_value_variables(const std::vector<Step>& steps);

std::string js_quote(std::string_view text);
// The same, written onto the end of `out`.
void append_quoted(std::string& out, std::string_view text);
std::string playwright_locator(const Element& element, bool for_secret);
void append_locator(std::string& out, const Element& element, bool for_secret);
// `accepted_looks`: the look ids whose accepted picture goes beside the test file.
std::string playwright_test_text(const TestCase& test, std::string_view shown_path,
                                 std::span<const std::string> accepted_looks = {});

std::string yaml_quote(std::string_view text);
std::string flow_text_pattern(std::string_view text);
std::string maestro_flow(const TestCase& test, std::string_view shown_path);

// Writes the test's export into the project, with the accepted looks of a
// web test beside the test file, and gives the file's path. Blocking.
[[nodiscard]] base::Result<std::filesystem::path> export_test(const std::filesystem::path& project_folder,
                                                              const TestCase& test,
                                                              const std::filesystem::path& test_file,
                                                              std::int64_t project_id);

}  // namespace uitest
