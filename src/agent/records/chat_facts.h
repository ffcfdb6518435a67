#pragma once

// What a chat's agent did, summed up from its entries: the changed files and
// lines, how its test runs went, how many other commands it ran and how many
// screenshots it took. Kept in the chat's `sessions` row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/thread_entry.h"
#include "store/sessions.h"

namespace agent {

// The latest run of one test command.
struct TestRun {
    std::string command;
    bool ok = false;
    std::optional<std::uint64_t> passed;
    std::optional<std::uint64_t> failed;
    friend bool operator==(const TestRun&, const TestRun&) = default;
};

struct WorkTally {
    // In the order in which each command was first seen.
    std::vector<TestRun> test_runs;
    std::uint64_t commands = 0;
    std::uint64_t screenshots = 0;
};

struct DiffTotals {
    std::uint64_t files = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
};

// Over the file diffs of every tool entry and of its direct children.
DiffTotals diff_totals(const std::vector<ThreadEntry>& entries);

// The finished tool calls of the entries and of their direct children.
WorkTally tally_work(const std::vector<ThreadEntry>& entries);

// Whether the call is one that the tally counts as a command run (a test
// run among them): a finished command that took no screenshot.
bool ran_command(const ToolEntry& tool);

store::SessionFacts facts_of(const std::vector<ThreadEntry>& entries);

}  // namespace agent
