/*
 * Derives a chat's totals from its entries and keeps no state between calls. facts_of joins two
 * separate walks, diff_totals for the changed lines and tally_work for the finished calls; both go
 * through each_tool_and_child, so they cover the same tool entries. A call lands in at most one
 * place of the tally: as a screenshot, as a test run or as another command.
 */
#include "agent/records/chat_facts.h"

#include <limits>
#include <set>

#include "agent/connection/agent_services.h"
#include "agent/connection/unicode_text.h"
#include "agent/records/test_command.h"

namespace agent {

namespace {

// Goes one level deep: a call's own tool is visited first, then its direct children, but not the
// children of those.
template <typename Visit>
void each_tool_and_child(const std::vector<ThreadEntry>& entries, Visit&& visit) {
    for (const auto& entry : entries) {
        const auto* call = std::get_if<ToolCallEntry>(&entry);
        if (!call) continue;
        visit(call->tool);
        for (const auto& child : call->tool.children) visit(child);
    }
}

bool finished(const ToolEntry& tool) { return tool.status == ToolStatus::Done || tool.status == ToolStatus::Failed; }

// For an Execute call the word in the title is not enough: without images, a command titled "rm
// screenshot.png" stays a command.
bool took_screenshot(const ToolEntry& tool) {
    return text::to_lower(tool.title).find("screenshot") != std::string::npos &&
           (!tool.images.empty() || tool.kind == ToolKind::Think || tool.kind == ToolKind::Fetch ||
            tool.kind == ToolKind::Other);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

DiffTotals diff_totals(const std::vector<ThreadEntry>& entries) {
    DiffTotals totals;
    // The views point into the entries' own diffs, which outlive the set. A path edited twice
    // counts as one file, while both edits add to the line totals.
    std::set<std::string_view> paths;
    each_tool_and_child(entries, [&](const ToolEntry& tool) {
        for (const auto& diff : tool.diffs) {
            paths.insert(diff.path);
            totals.added = saturating_add(totals.added, diff.added);
            totals.removed = saturating_add(totals.removed, diff.removed);
        }
    });
    totals.files = paths.size();
    return totals;
}

WorkTally tally_work(const std::vector<ThreadEntry>& entries) {
    WorkTally tally;
    each_tool_and_child(entries, [&](const ToolEntry& tool) {
        if (!finished(tool)) return;
        if (took_screenshot(tool)) {
            ++tally.screenshots;
            return;
        }
        if (tool.kind != ToolKind::Execute) return;
        if (!is_test_command(tool.title)) {
            ++tally.commands;
            return;
        }
        TestRun run{tool.title, tool.status != ToolStatus::Failed, test_counts(tool.output, "passed"),
                    test_counts(tool.output, "failed")};
        // A rerun with the same title replaces the earlier result where it stands, so a failed run
        // followed by a passing one counts once, as passed.
        for (auto& earlier : tally.test_runs) {
            if (earlier.command == run.command) {
                earlier = std::move(run);
                return;
            }
        }
        tally.test_runs.push_back(std::move(run));
    });
    return tally;
}

bool ran_command(const ToolEntry& tool) {
    return finished(tool) && tool.kind == ToolKind::Execute && !took_screenshot(tool);
}

store::SessionFacts facts_of(const std::vector<ThreadEntry>& entries) {
    store::SessionFacts facts;
    DiffTotals totals = diff_totals(entries);
    facts.files = totals.files;
    facts.added = totals.added;
    facts.removed = totals.removed;
    WorkTally tally = tally_work(entries);
    if (!tally.test_runs.empty()) {
        bool ok = true;
        for (const auto& run : tally.test_runs) {
            ok = ok && run.ok;
            // The total stays unset unless some run gave a count, which keeps "not known" apart
            // from zero.
            if (run.passed) facts.tests_passed = saturating_add(facts.tests_passed.value_or(0), *run.passed);
            if (run.failed) facts.tests_failed = saturating_add(facts.tests_failed.value_or(0), *run.failed);
        }
        facts.tests_ok = ok;
    }
    facts.commands = tally.commands;
    facts.screenshots = tally.screenshots;
    return facts;
}

}  // namespace agent
