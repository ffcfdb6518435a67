/*
 * Builds composer attachments that tell how a workspace's tests last went. The project's own
 * suites come first, each with its summary and failed cases, then the recorded UI tests with a
 * line per newest report. Both parts append to one shared list of lines, which is joined into a
 * single text snippet at the end. A screenshot of a failed UI step may follow as a second
 * attachment. When there is neither a suite result nor a UI test, a fixed sentence is returned
 * instead.
 */
#include "workspace/schedules/test_summary.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "base/utf8.h"
#include "uitest/runner/install.h"
#include "uitest/status.h"
#include "uitest/suite.h"
#include "uitest/suite_result.h"
#include "uitest/test_files.h"

namespace workspace {

namespace {

// Starts with a space so that it can follow the test's name directly, and is empty without a
// variant. A device named "Small_Phone" gives " on Small Phone". Anything but a Screen is read as
// a Device, and std::get throws on another kind, so a new kind needs its own branch.
std::string variant_suffix(const std::optional<uitest::Variant>& variant) {
    if (!variant) return {};
    if (const auto* screen = std::get_if<uitest::variants::Screen>(&*variant))
        return fmt::format(" on {} {}\u00d7{}", screen->name, screen->width, screen->height);
    std::string name = std::get<uitest::variants::Device>(*variant).name;
    std::replace(name.begin(), name.end(), '_', ' ');
    return " on " + name;
}

// The last lines of what a command printed, a carriage return before each
// line feed dropped.
std::string last_lines(std::string_view output, std::size_t count) {
    std::vector<std::string_view> lines;
    for (std::string_view line : base::split_lines(output)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    // The size check keeps the iterator from going before the start. Of 12 lines with a count of
    // 5, the first 7 go.
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

void add_suite_lines(const uitest::Suite& suite, const uitest::SuiteResult& result, std::vector<std::string>& lines) {
    lines.push_back(fmt::format("- {} (`{}`): {}", suite.label, suite.command, uitest::suite_summary(result)));
    std::size_t failed = 0;
    for (const uitest::Case& c : result.cases) {
        if (c.outcome != uitest::CaseOutcome::Failed) continue;
        // Counts before comparing, so failures past the cap still add to the total. With a cap of
        // 3, 5 failures would list three and then "and 2 more".
        if (++failed > listed_failed_cases) continue;
        const std::string at = c.file && c.line ? fmt::format(" at {}:{}", *c.file, *c.line) : std::string();
        // Cut first and trimmed after, so a cut that falls behind a space leaves none at the end.
        // The copy is made while the temporary from value_or still lives.
        const std::string message(
            base::trim_unicode_space(base::first_chars(c.message.value_or(""), case_message_chars)));
        lines.push_back(fmt::format("  - {}{}: {}", c.name, at, message));
    }
    if (failed > listed_failed_cases) lines.push_back(fmt::format("  - and {} more", failed - listed_failed_cases));
    // The command failed but no case did, so its output is what is left to explain the exit code.
    // A stopped run is left out.
    if (!result.stopped && result.exit != 0 && failed == 0)
        lines.push_back(fmt::format("  It printed last:\n{}", last_lines(result.output, printed_lines)));
}

}  // namespace

std::vector<agent::ComposerAttachment> test_run_attachments(const std::filesystem::path& folder,
                                                            std::int64_t project_id) {
    std::vector<std::string> lines;
    for (const uitest::Suite& suite : uitest::find_suites(folder)) {
        auto result = uitest::read_suite_result(project_id, suite.id);
        if (!result) continue;
        // Added with the first result found, so the heading never stands over an empty list.
        if (lines.empty()) lines.emplace_back("The project's own tests, by their newest run from the Tests tab:");
        add_suite_lines(suite, *result, lines);
    }
    const std::vector<uitest::ListedTest> tests = uitest::list_tests(folder);
    // Has to come before the UI heading is added, which would make the list non-empty.
    if (tests.empty() && lines.empty())
        return {agent::ComposerAttachment{
            .attachment =
                agent::SnippetAttachment{.label = "Tests",
                                         .content = "No test of this workspace was run from the Tests tab yet."},
            .image = false}};
    std::optional<agent::ComposerAttachment> screen;
    if (!tests.empty()) lines.emplace_back("UI tests in this workspace, by their newest run:");
    for (const uitest::ListedTest& listed : tests) {
        const std::string& name = listed.test.name;
        const auto runs = uitest::newest_reports(project_id, uitest::test_slug(name));
        // The loop below does nothing for an empty list, so this is the test's single line.
        if (runs.empty()) lines.push_back(fmt::format("- {}: not run yet", name));
        for (const auto& [run_folder, report] : runs) {
            const std::string suffix = variant_suffix(report.variant);
            const auto& steps = report.steps;
            auto failed = std::ranges::find(steps, uitest::StepOutcome::Failed, &uitest::StepResult::outcome);
            if (failed != steps.end()) {
                const auto k = failed - steps.begin() + 1;
                lines.push_back(fmt::format("- {}{}: failed at step {} ({}): {} (report: {})", name, suffix, k,
                                            failed->step.describe(), failed->error.value_or(""), run_folder.string()));
                // The first failed step that has a screenshot supplies the picture; a failure
                // without one leaves the place to a later run.
                if (!screen && failed->screenshot) {
                    const std::filesystem::path picture = run_folder / *failed->screenshot;
                    screen = agent::ComposerAttachment{
                        .attachment =
                            agent::FileAttachment{.display_name = fmt::format("{} step {}", name, k), .path = picture},
                        .image = true};
                }
                // A failed run gets no second line about its looks.
                continue;
            }
            // Counts the steps whose picture differs, not the runs: 2 such steps in one report
            // read "2 look different".
            const auto differ =
                std::ranges::count_if(steps, [](const auto& s) { return s.visual && s.visual->differs(); });
            lines.push_back(differ > 0 ? fmt::format("- {}{}: every step worked, but {} look different from what "
                                                     "was accepted",
                                                     name, suffix, differ)
                                       : fmt::format("- {}{}: passed", name, suffix));
        }
    }
    std::vector<agent::ComposerAttachment> out;
    out.push_back(agent::ComposerAttachment{
        .attachment =
            agent::SnippetAttachment{.label = "Test results", .content = fmt::format("{}", fmt::join(lines, "\n"))},
        .image = false});
    // The picture comes after the text, and its name repeats the test and step number of the
    // matching line.
    if (screen) out.push_back(std::move(*screen));
    return out;
}

}  // namespace workspace
