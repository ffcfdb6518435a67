#pragma once

// The test cases of a suite run, read from what its tool wrote: cargo test's
// text, go test's JSON lines, a Jest JSON report or JUnit XML files. Nothing
// here fails: input that does not fit gives fewer cases.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uitest/suite.h"
#include "uitest/suite_result.h"

namespace uitest {

// "src/lib.rs:10:5:" gives src/lib.rs and 10; none without a line.
std::optional<std::pair<std::string, std::uint32_t>> parse_location(std::string_view text);

// A reader of a tool's output that takes it one line at a time, as it
// arrives, so that the failures printed last are read however much came
// before them.
class CaseLineReader {
public:
    virtual ~CaseLineReader() = default;
    // How many lines are to come, when that is known beforehand.
    virtual void expect_lines(std::size_t) {}
    // One line without its line feed.
    virtual void add_line(std::string_view line) = 0;
    virtual std::vector<Case> finish() = 0;
};
std::unique_ptr<CaseLineReader> cargo_test_reader();
std::unique_ptr<CaseLineReader> go_test_reader();

std::vector<Case> read_cargo_test(std::string_view output);
std::vector<Case> read_go_test(std::string_view output);
std::vector<Case> read_jest(std::string_view report, const std::filesystem::path& folder);
std::vector<Case> read_junit(std::string_view xml);
// Adds every folder root/names... found in the root and up to `depth` levels
// below it, never entering hidden folders, src, build, target or node_modules.
void find_report_dirs(const std::filesystem::path& root, const std::vector<std::string>& names, int depth,
                      std::vector<std::filesystem::path>& found);
// The XML files of the folders, in path order; with `since`, only those
// written since then, so that a run that wrote none reads no earlier run's.
std::vector<Case> read_junit_folders(const std::vector<std::filesystem::path>& folders,
                                     std::optional<std::filesystem::file_time_type> since = std::nullopt);

// A message longer than 6000 bytes cut at a character start, then "\n…".
void limit_message(Case& c);
// The first "path:line" of a failed case's message that names a source file
// of the project sets its file and line.
void locate_from_message(Case& c, const std::filesystem::path& folder);

// The cases of one run of a suite: the output as it comes, then the report
// files once the command has ended.
class SuiteCaseReader {
public:
    // `since`, the run's start, leaves out the report files of earlier runs.
    SuiteCaseReader(Suite suite, std::filesystem::path report,
                    std::optional<std::filesystem::file_time_type> since = std::nullopt);
    ~SuiteCaseReader();
    SuiteCaseReader(SuiteCaseReader&&) noexcept;
    SuiteCaseReader& operator=(SuiteCaseReader&&) noexcept;

    // Cleaned output in pieces of any size.
    void add_output(std::string_view piece);
    std::vector<Case> finish();

private:
    Suite m_suite;
    std::filesystem::path m_report;
    std::optional<std::filesystem::file_time_type> m_since;
    std::unique_ptr<CaseLineReader> m_lines;
    std::string m_pending;
};

std::vector<Case> read_suite_cases(const Suite& suite, std::string_view output, const std::filesystem::path& report);

}  // namespace uitest
