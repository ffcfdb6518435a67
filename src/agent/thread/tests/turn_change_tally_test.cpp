/*
 * Checks that TurnChangeTally, told of entries as they are appended, changed or replaced, gives
 * the same start and file counts for a turn as a fresh walk over it. The first test compares the
 * two after each of up to 1500 random steps, the second uses figures counted by hand, and the
 * third counts the entries read. The tally is handed the list as it stands after a change, so the
 * vector is altered first and the matching call follows.
 */
#include "agent/thread/turn_change_tally.h"

#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

namespace agent {
namespace {

// What the footer of the turn ending at `last` showed by a walk from the
// user message before it.
TurnChangeCounts walked(const std::vector<ThreadEntry>& entries, std::size_t last) {
    // Kept one past the entry looked at, so it can reach 0 without wrapping when no user message
    // comes before. If last is itself a user message, start stays at last + 1 and the span is
    // empty.
    std::size_t start = last + 1;
    while (start > 0 && !std::holds_alternative<UserMessage>(entries[start - 1])) --start;
    return {.start = start, .summary = tally_turn_changes(std::span(entries).subspan(start, last + 1 - start))};
}

// A child is made only when it has diffs to carry, so edit(1, {}) names no file at all and still
// takes its place in the turn.
ThreadEntry edit(int id, std::vector<FileDiff> diffs, std::vector<FileDiff> child_diffs = {}) {
    ToolEntry tool;
    tool.id = fmt::format("call-{}", id);
    tool.kind = ToolKind::Edit;
    tool.diffs = std::move(diffs);
    if (!child_diffs.empty()) {
        ToolEntry child;
        child.id = fmt::format("child-{}", id);
        child.diffs = std::move(child_diffs);
        tool.children.push_back(std::move(child));
    }
    return ToolCallEntry{std::move(tool)};
}

// Every turn's last entry, where a footer is drawn, reads what a walk reads.
void expect_walks_agree(const TurnChangeTally& tally, const std::vector<ThreadEntry>& entries,
                        const std::string& step) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // In a list of message, call, message, entries 1 and 2 close a turn and entry 0 does not.
        // A user message followed by another closes an empty turn.
        const bool closes = i + 1 == entries.size() || std::holds_alternative<UserMessage>(entries[i + 1]);
        if (!closes) continue;
        EXPECT_EQ(tally.turn_of(i), walked(entries, i)) << step << ", entry " << i;
    }
}

TEST(TurnChangeTally, keeps_what_a_walk_of_each_turn_gives_through_any_mix_of_changes) {
    const std::vector<std::string> paths = {"a.rs", "b.rs", "src/c.rs", "d.md"};
    // The seed is fixed, so with the same standard library a failing step comes up again in the
    // next run.
    std::mt19937 random(179);
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap at zero.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto diffs = [&] {
        std::vector<FileDiff> out;
        // Up to two diffs from only four paths, so the same path often comes back within a turn,
        // and at times twice in one call.
        for (std::size_t n = pick(3); n > 0; --n)
            out.push_back(FileDiff{paths[pick(paths.size())], pick(20), pick(20), {}, 0});
        return out;
    };
    std::vector<ThreadEntry> entries;
    TurnChangeTally tally;
    int next_id = 0;
    for (int step = 0; step < 1500; ++step) {
        // An empty list has no entry to change, so the step is then an append. Otherwise half the
        // steps append a call, one in ten a message or reply, three in ten change an entry and one
        // in ten replace the tail.
        const std::size_t what = entries.empty() ? 0 : pick(10);
        std::string name;
        if (what <= 4) {
            name = "a call appended";
            entries.push_back(edit(next_id++, diffs(), pick(4) == 0 ? diffs() : std::vector<FileDiff>{}));
            tally.appended(entries);
        } else if (what == 5) {
            name = "a user message or a reply appended";
            if (pick(2) == 0)
                entries.push_back(UserMessage{"go on", {}, std::nullopt});
            else
                entries.push_back(AgentMessageEntry{"done"});
            tally.appended(entries);
        } else if (what <= 8) {
            // A call sent again or updated: its diffs, a child's, or none;
            // now and then an entry of another kind, which moves the turns.
            const std::size_t at = pick(entries.size());
            name = fmt::format("entry {} changed", at);
            if (pick(8) == 0)
                entries[at] = std::holds_alternative<UserMessage>(entries[at])
                                  ? edit(next_id++, diffs())
                                  : ThreadEntry(UserMessage{"instead", {}, std::nullopt});
            else if (std::holds_alternative<ToolCallEntry>(entries[at]))
                entries[at] = edit(next_id++, diffs(), pick(2) == 0 ? diffs() : std::vector<FileDiff>{});
            // Also reached when a message or reply was picked and left as it was, so a report
            // without any change must leave the counts right.
            tally.changed(entries, at);
        } else {
            // A retry or a restore puts a new tail in place of the old one.
            const std::size_t from = pick(entries.size() + 1);
            // from may equal the size, which makes this a plain append, or be 0, which replaces
            // the whole list. With no new entries after that the list is empty, and the next step
            // appends.
            name = fmt::format("the entries from {} replaced", from);
            entries.resize(from);
            for (std::size_t n = pick(4); n > 0; --n)
                entries.push_back(pick(3) == 0 ? ThreadEntry(UserMessage{"again", {}, std::nullopt})
                                               : edit(next_id++, diffs()));
            tally.replaced_from(entries, from);
        }
        expect_walks_agree(tally, entries, fmt::format("step {}: {}", step, name));
        // Stops at the first step that differs, as the steps after it build on the same state.
        if (testing::Test::HasFailure()) return;
    }
}

TEST(TurnChangeTally, counts_a_path_once_a_turn_and_drops_it_with_its_last_diff) {
    std::vector<ThreadEntry> entries = {UserMessage{"go", {}, std::nullopt}, edit(1, {FileDiff{"a.rs", 2, 1, {}, 0}}),
                                        edit(2, {FileDiff{"a.rs", 1, 0, {}, 0}}, {FileDiff{"b.rs", 0, 5, {}, 0}})};
    TurnChangeTally tally;
    tally.appended(entries);
    // The turn starts at entry 1 and names two files, a.rs and b.rs. The sums are 2 + 1 + 0 = 3
    // and 1 + 0 + 5 = 6, with the child's diff included.
    EXPECT_EQ(tally.turn_of(2), (TurnChangeCounts{1, {2, 3, 6}}));
    EXPECT_EQ(tally.turn_of(0), (TurnChangeCounts{1, {}})) << "a user message ends the turn before it";

    entries[1] = edit(1, {});
    tally.changed(entries, 1);
    EXPECT_EQ(tally.turn_of(2), (TurnChangeCounts{1, {2, 1, 5}})) << "a.rs is still named by the second call";
    entries[2] = edit(2, {FileDiff{"c.rs", 4, 0, {}, 0}});
    tally.changed(entries, 2);
    // The new diffs take the place of the call's old ones and its child's, so a.rs and b.rs both
    // go and c.rs alone is left with 4 and 0.
    EXPECT_EQ(tally.turn_of(2), (TurnChangeCounts{1, {1, 4, 0}}));

    entries.push_back(UserMessage{"more", {}, std::nullopt});
    entries.push_back(edit(3, {FileDiff{"c.rs", 1, 1, {}, 0}}));
    // One call takes in both new entries. The message is entry 3, so the new turn starts at 4.
    tally.appended(entries);
    EXPECT_EQ(tally.turn_of(2), (TurnChangeCounts{1, {1, 4, 0}})) << "the next turn counts apart";
    EXPECT_EQ(tally.turn_of(4), (TurnChangeCounts{4, {1, 1, 1}}));
}

// The footer is drawn at every frame the turn's last row changes: what
// keeps it reads each entry once as it comes, and one when it changes.
TEST(TurnChangeTally, reads_an_entry_once_as_it_comes_and_once_as_it_changes) {
    std::vector<ThreadEntry> entries = {UserMessage{"go", {}, std::nullopt}};
    TurnChangeTally tally;
    tally.appended(entries);
    for (int i = 0; i < 5000; ++i) {
        entries.push_back(edit(i, {FileDiff{fmt::format("f{}.rs", i % 7), 1, 0, {}, 0}}));
        tally.appended(entries);
    }
    EXPECT_EQ(tally.entries_read(), 5001u);
    for (std::size_t i = 1; i <= 5000; ++i) tally.changed(entries, i);
    // 5001 reads as the entries came, then one for each of the 5000 changes, though the entries
    // themselves stayed the same.
    EXPECT_EQ(tally.entries_read(), 10001u);
    // i % 7 gives seven paths, f0.rs to f6.rs, and 5000 diffs of 1 and 0 add up to 5000 and 0.
    EXPECT_EQ(tally.turn_of(5000), (TurnChangeCounts{1, {7, 5000, 0}}));
}

}  // namespace
}  // namespace agent
