/*
 * Checks that TrailingRun, told of entries as they are appended or changed, gives the same groups
 * and tallies as group_range and tally_run work out from the list itself. The first test grows one
 * transcript step by step and compares the two after each step; the second counts the entries read
 * while a single run grows to 20,000 calls. The test owns the list: it changes the list first and
 * reports the change after, and it calls sync before it asks for a group or a tally.
 */
#include "agent/thread/trailing_run.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace agent {
namespace {

ThreadEntry call(int i, ToolKind kind = ToolKind::Other, ToolStatus status = ToolStatus::Pending) {
    ToolEntry tool;
    tool.id = fmt::format("call-{}", i);
    tool.kind = kind;
    tool.status = status;
    return ToolCallEntry{std::move(tool)};
}

// Throws std::bad_variant_access when entry i is no tool call. The reference points into the
// vector, so it must not be kept across a push_back.
ToolEntry& tool_at(std::vector<ThreadEntry>& entries, std::size_t i) {
    return std::get<ToolCallEntry>(entries[i]).tool;
}

bool same_tally(const RunTally& a, const RunTally& b) {
    return a.kinds == b.kinds && a.failed == b.failed && a.running == b.running;
}

// The run kept as entries come and change gives what a walk gives.
TEST(TrailingRun, gives_the_group_a_walk_would_give_as_entries_come_and_change) {
    std::vector<ThreadEntry> entries;
    TrailingRun run;
    auto add = [&](ThreadEntry entry) {
        entries.push_back(std::move(entry));
        run.appended(entries);
    };
    // Asks for the group of every entry, not only the last, so runs that ended earlier are
    // compared as well. The list must hold an entry, or size() - 1 below would wrap.
    auto same_as_a_walk = [&](const char* step) {
        run.sync(entries);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(run.group(entries, i), group_range(entries, i)) << step << ", entry " << i;
        // The header's tally of the run at the end is the walk's too.
        if (const auto group = group_range(entries, entries.size() - 1)) {
            const auto kept = run.tally(entries, *group);
            ASSERT_TRUE(kept) << step;
            EXPECT_TRUE(same_tally(*kept, tally_run(entries, *group))) << step;
        }
    };
    add(UserMessage{"go", {}, std::nullopt});
    add(call(1));
    same_as_a_walk("one call is no group");
    add(ThoughtEntry{"hm"});
    add(AgentMessageEntry{"  "});
    add(call(2));
    add(call(3));
    same_as_a_walk("a run of calls, a thought and a blank reply");
    // The blank reply gets words: it ends the run before it and starts none.
    std::get<AgentMessageEntry>(entries[3]).text.append("Done.");
    // The reply is entry 3, after the user message, call-1 and the thought. The text changes in
    // place and the list keeps its length, so the run is told the index.
    run.changed(entries, 3);
    same_as_a_walk("a reply in the middle with words");
    add(AgentMessageEntry{"Here it is."});
    same_as_a_walk("a reply after the run");
    add(call(4));
    add(call(5));
    same_as_a_walk("a new run");
    // An entry added past the run's own count is read back for.
    entries.push_back(call(6));
    // The push above goes round add, so appended never hears of call-6 and the sync inside this
    // check has to pick it up.
    same_as_a_walk("an entry added unseen");

    // Calls of several kinds that end, fail and start other agents.
    add(call(7, ToolKind::Read));
    add(call(8, ToolKind::Execute));
    add(call(9, ToolKind::Read));
    same_as_a_walk("calls of three kinds, all open");
    // There are 13 entries by now, so last is 12: call-9 is there, call-8 at 11, call-7 at 10 and
    // call-6 at 9.
    const std::size_t last = entries.size() - 1;
    const struct {
        const char* step;
        std::size_t at;
        void (*change)(ToolEntry&);
    } changes[] = {
        {"the last open call ends", last, [](ToolEntry& t) { t.status = ToolStatus::Done; }},
        {"one fails", last - 1, [](ToolEntry& t) { t.status = ToolStatus::Failed; }},
        {"a failed call runs again", last - 1, [](ToolEntry& t) { t.status = ToolStatus::Running; }},
        {"a call becomes another kind", last - 2, [](ToolEntry& t) { t.kind = ToolKind::Edit; }},
        {"a call starts another agent", last - 3, [](ToolEntry& t) { t.agent_text = "working"; }},
        {"the first of its kind ends its agent", last - 3, [](ToolEntry& t) { t.agent_text.clear(); }},
    };
    // The changes pile up in this order. Call-8 first fails and then runs again, so a failure that
    // was counted has to be taken back.
    for (const auto& c : changes) {
        c.change(tool_at(entries, c.at));
        run.changed(entries, c.at);
        same_as_a_walk(c.step);
    }
}

TEST(TrailingRun, a_call_late_in_a_long_run_reads_no_more_entries_than_an_early_one) {
    std::vector<ThreadEntry> entries;
    TrailingRun run;
    std::vector<std::uint64_t> read_per_thousand;
    std::uint64_t before = 0;
    for (int i = 0; i < 20'000; ++i) {
        entries.push_back(call(i));
        run.appended(entries);
        run.changed(entries, entries.size() - 1);
        run.sync(entries);
        const auto group = run.group(entries, entries.size() - 1);
        if (i > 0) {
            ASSERT_TRUE(group);
            EXPECT_EQ(group->first, 0u);
        }
        if ((i + 1) % 1000 == 0) {
            read_per_thousand.push_back(run.entries_read() - before);
            before = run.entries_read();
        }
    }
    EXPECT_EQ(read_per_thousand.back(), read_per_thousand[1]);
    // Appending, changing, syncing and asking for the group may together read one entry per call
    // on average, however long the run is.
    EXPECT_LE(read_per_thousand.back(), 1000u);
}

}  // namespace
}  // namespace agent
