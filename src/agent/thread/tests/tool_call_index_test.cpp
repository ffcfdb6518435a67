#include "agent/thread/tool_call_index.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace agent {
namespace {

ToolEntry tool_of(std::string id) {
    ToolEntry tool;
    tool.id = std::move(id);
    return tool;
}

ThreadEntry call(std::string id, std::vector<std::string> children = {}) {
    ToolEntry tool = tool_of(std::move(id));
    for (std::string& child : children) tool.children.push_back(tool_of(std::move(child)));
    return ToolCallEntry{std::move(tool)};
}

TEST(ToolCallIndex, finds_a_call_or_a_child_by_id_as_a_walk_from_the_end_would) {
    std::vector<ThreadEntry> entries = {call("a", {"a1"}), AgentMessageEntry{"words"}, call("b"), call("a")};
    ToolCallIndex index;
    struct Case {
        const char* id;
        std::optional<std::size_t> entry;
        bool child;
    };
    for (const Case& c :
         {Case{"a", 3, false}, Case{"a1", 0, true}, Case{"b", 2, false}, Case{"zz", std::nullopt, false}}) {
        const auto found = index.find(entries, c.id);
        ASSERT_EQ(found.has_value(), c.entry.has_value()) << c.id;
        if (!found) continue;
        EXPECT_EQ(found->index, *c.entry) << c.id;
        EXPECT_EQ(found->tool->id, c.id);
        EXPECT_EQ(found->tool != &std::get<ToolCallEntry>(entries[found->index]).tool, c.child) << c.id;
    }

    // A child added later, a call appended, and a call sent again without its children.
    std::get<ToolCallEntry>(entries[2]).tool.children.push_back(tool_of("b1"));
    index.add_child("b1", 2);
    entries.push_back(call("c"));
    EXPECT_EQ(index.find(entries, "b1")->index, 2u);
    EXPECT_EQ(index.find(entries, "c")->index, 4u);
    entries[0] = call("a");
    EXPECT_FALSE(index.find(entries, "a1"));
    // Entries read anew from fewer.
    entries = {call("x")};
    EXPECT_FALSE(index.find(entries, "c"));
    EXPECT_EQ(index.find(entries, "x")->index, 0u);
}

// Each call of a long turn comes as a new call, then an update: the entries
// read for the last thousand are as few as for the first thousand.
TEST(ToolCallIndex, an_update_reads_no_more_entries_late_in_a_long_turn_than_early) {
    std::vector<ThreadEntry> entries;
    ToolCallIndex index;
    std::vector<std::uint64_t> read_per_thousand;
    std::uint64_t before = 0;
    for (int i = 0; i < 20'000; ++i) {
        const std::string id = fmt::format("call-{}", i);
        EXPECT_FALSE(index.find(entries, id));
        entries.push_back(call(id));
        ASSERT_TRUE(index.find(entries, id));
        if ((i + 1) % 1000 == 0) {
            read_per_thousand.push_back(index.entries_read() - before);
            before = index.entries_read();
        }
    }
    EXPECT_EQ(read_per_thousand.front(), 1000u);
    EXPECT_EQ(read_per_thousand.back(), read_per_thousand.front());
}

}  // namespace
}  // namespace agent
