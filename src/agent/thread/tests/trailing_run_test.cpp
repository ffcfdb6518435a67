#include "agent/thread/trailing_run.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace agent {
namespace {

ThreadEntry call(int i) {
    ToolEntry tool;
    tool.id = fmt::format("call-{}", i);
    return ToolCallEntry{std::move(tool)};
}

// The run kept as entries come and change gives what a walk gives.
TEST(TrailingRun, gives_the_group_a_walk_would_give_as_entries_come_and_change) {
    std::vector<ThreadEntry> entries;
    TrailingRun run;
    auto add = [&](ThreadEntry entry) {
        entries.push_back(std::move(entry));
        run.appended(entries);
    };
    auto same_as_a_walk = [&](const char* step) {
        run.sync(entries);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(run.group(entries, i), group_range(entries, i)) << step << ", entry " << i;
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
    std::get<AgentMessageEntry>(entries[3]).text += "Done.";
    run.changed(entries, 3);
    same_as_a_walk("a reply in the middle with words");
    add(AgentMessageEntry{"Here it is."});
    same_as_a_walk("a reply after the run");
    add(call(4));
    add(call(5));
    same_as_a_walk("a new run");
    // An entry added past the run's own count is read back for.
    entries.push_back(call(6));
    same_as_a_walk("an entry added unseen");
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
    EXPECT_LE(read_per_thousand.back(), 1000u);
}

}  // namespace
}  // namespace agent
