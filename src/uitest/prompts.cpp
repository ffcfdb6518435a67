/*
 * Builds the text that asks an agent to mend failing tests. For a project suite it lists the
 * failed cases with place and message, or falls back to the end of the command's output when no
 * failed case was picked. For a UI test it describes the step that broke and joins the remaining
 * steps into what is left to do.
 */
#include "uitest/prompts.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/path_text.h"

namespace uitest {

namespace {

constexpr std::size_t listed_cases = 12;
constexpr std::size_t message_chars = 1200;
constexpr std::size_t output_lines = 60;
constexpr std::string_view fence = "```";

// Splits the output into views of its lines and joins the last ones again. With 75 lines `first`
// is 15, so positions 15 to 74 are kept; a final newline adds no empty line.
std::string output_tail(const std::string& output) {
    std::vector<std::string_view> lines;
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Only a carriage return right before a newline is dropped; one at the very end of the
        // output stays.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const std::size_t first = lines.size() > output_lines ? lines.size() - output_lines : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) out += (i == first ? "" : "\n") + std::string(lines[i]);
    return out;
}

}  // namespace

AgentPrompt suite_fix_prompt(const Suite& suite, const SuiteResult& result, const std::optional<CaseKey>& only) {
    std::vector<const Case*> failed;
    for (const Case& c : result.cases) {
        if (c.outcome != CaseOutcome::Failed) continue;
        // Group and name must both match, so a case of the same name in another group is left out.
        if (only && (c.group != only->group || c.name != only->name)) continue;
        failed.push_back(&c);
    }
    std::string prompt = fmt::format("The project's tests fail. They are run with `{}` in `{}`.\n\n", suite.command,
                                     platform::path_text(suite.folder));
    const std::size_t n = failed.size();
    if (n > 0) {
        prompt += (n == 1 ? std::string("1 test") : fmt::format("{} tests", n)) + " failed:\n\n";
        for (std::size_t i = 0; i < std::min(n, listed_cases); ++i) {
            const Case& c = *failed[i];
            prompt += fmt::format("- `{}`", c.name);
            if (!c.group.empty()) prompt += fmt::format(" ({})", c.group);
            // The place is given only when both file and line are known.
            if (c.file && c.line) prompt += fmt::format(" at {}:{}", *c.file, *c.line);
            prompt += "\n";
            if (c.message)
                prompt += fmt::format("\n{}\n{}\n{}\n\n", fence, base::first_chars(*c.message, message_chars), fence);
        }
        // With 15 failed cases, 12 are listed and this adds "and 3 more"; `n` counts all picked
        // cases, not just the listed ones.
        if (n > listed_cases) prompt += fmt::format("\u2026and {} more.\n\n", n - listed_cases);
    } else {
        // Also reached when `only` names a case that is not among the failed ones.
        prompt +=
            fmt::format("The command failed before any test said why. The end of what it printed:\n\n{}\n{}\n{}\n\n",
                        fence, output_tail(result.output), fence);
    }
    prompt +=
        "Find out why: read the tests and the code they check before changing either. Fix the code when it is wrong, "
        "and the test only when it is the test that is wrong (say which, and why). Then run the tests again and say "
        "how they went.";
    return {.title = "Fix " + suite.label, .prompt = std::move(prompt)};
}

AgentPrompt repair_prompt(const TestCase& test, std::size_t broken, const StepResult& failed) {
    // `broken` is a position in this list, not in the test's own steps.
    const std::vector<Step> as_run = test.steps_with_start();
    std::string still;
    // With `broken` 2 of five steps, positions 2, 3 and 4 are joined by "; ", and the prompt calls
    // the first of them step 3.
    for (std::size_t i = broken; i < as_run.size(); ++i) still += (i == broken ? "" : "; ") + as_run[i].describe();
    const std::string prompt = fmt::format(
        "The UI test \u201c{}\u201d broke at step {} (\u201c{}\u201d): {}\n\nThe steps before it still work and the {} "
        "is in the state they left. Go on with what it should check from here, as the app is now: {}\n\nWhat it "
        "should check: {}\n\nUse the tools as when recording (act on the real control; test_expect for the checks). "
        "Quillmarch records what you do as a proposed fix. If the app is what is wrong, not the test, say so and "
        "change nothing. Reply with what changed in one line.",
        test.name, broken + 1, failed.step.describe(), failed.error.value_or(""),
        test.target.kind == TargetKind::Web ? "browser" : "device", still, test.description);
    return {.title = "Repair test: " + test.name, .prompt = prompt};
}

}  // namespace uitest
