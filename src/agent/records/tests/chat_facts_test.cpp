/*
 * Checks how the facts of a chat are worked out from its entries, and when they are stored. The
 * first two tests hand made-up tool calls to tally_work and facts_of and need no store. The last
 * one saves a growing chat through a store fixture and has the facts update refused, which shows
 * whether a save attempts it.
 */
#include "agent/records/chat_facts.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/records/entries.h"

namespace agent {
namespace {

// Every call gets the same id, so the tests here tell calls apart by title, kind and status alone.
ToolEntry call(std::string title, ToolKind kind, ToolStatus status = ToolStatus::Done, std::string output = "") {
    ToolEntry t;
    t.id = "t";
    t.title = std::move(title);
    t.kind = kind;
    t.status = status;
    t.output = std::move(output);
    return t;
}

ThreadEntry entry(ToolEntry t) { return ToolCallEntry{std::move(t)}; }

TEST(ChatFacts, the_latest_run_of_each_test_command_decides) {
    std::vector<ThreadEntry> entries = {
        entry(call("cargo test", ToolKind::Execute, ToolStatus::Failed, "2 passed 1 failed")),
        entry(call("npm test", ToolKind::Execute, ToolStatus::Done, "3 passed")),
        entry(call("cargo test", ToolKind::Execute, ToolStatus::Done, "12 passed")),
        entry(call("cargo test", ToolKind::Execute, ToolStatus::Running, "100 passed")),
    };
    auto tally = tally_work(entries);
    ASSERT_EQ(tally.test_runs.size(), 2u);
    // The run still going is passed over, so the finished one with 12 passes is the latest. Its
    // result replaces the first run's as a whole, which is why the earlier "1 failed" is gone.
    EXPECT_EQ(tally.test_runs[0], (TestRun{"cargo test", true, 12, std::nullopt}));
    auto facts = facts_of(entries);
    EXPECT_EQ(facts.tests_ok, true);
    // 12 from `cargo test` and 3 from `npm test`.
    EXPECT_EQ(facts.tests_passed, 15u);
    EXPECT_EQ(facts.tests_failed, std::nullopt);

    entries.push_back(entry(call("npm test", ToolKind::Execute, ToolStatus::Failed, "")));
    facts = facts_of(entries);
    // The failed run has no counts in its output, yet it replaces the earlier one: the 3 passes
    // drop out and 12 remain.
    EXPECT_EQ(facts.tests_ok, false);
    EXPECT_EQ(facts.tests_passed, 12u);
}

TEST(ChatFacts, commands_screenshots_and_diffs_are_counted_once_each) {
    ToolEntry shot_with_image = call("Screenshot of the page", ToolKind::Execute);
    shot_with_image.images = {"/tmp/a.png"};
    ToolEntry read_shot = call("Take Screenshot", ToolKind::Read);
    // The two Read calls differ in the image alone, so the count below depends on whether an image
    // came back.
    ToolEntry read_shot_image = read_shot;
    read_shot_image.images = {"/tmp/b.png"};
    ToolEntry parent = call("Edit", ToolKind::Edit);
    parent.diffs = {FileDiff{"a.rs", 2, 1, {}, 0}};
    ToolEntry child = call("ls", ToolKind::Execute);
    child.diffs = {FileDiff{"a.rs", 3, 4, {}, 0}, FileDiff{"b.rs", 1, 0, {}, 0}};
    ToolEntry grandchild = call("cargo test", ToolKind::Execute);
    child.children = {grandchild};
    // The children are copied in, so `child` must have its own diffs and children by now.
    parent.children = {child, call("pytest", ToolKind::Execute, ToolStatus::Done, "7 passed")};

    std::vector<ThreadEntry> entries = {
        entry(call("git status", ToolKind::Execute, ToolStatus::Failed)),
        entry(call("ls", ToolKind::Execute, ToolStatus::Running)),
        entry(call("Take Screenshot", ToolKind::Fetch)),
        entry(read_shot),
        entry(read_shot_image),
        entry(shot_with_image),
        entry(parent),
        AgentMessageEntry{"done"},
    };
    auto facts = facts_of(entries);
    EXPECT_EQ(facts.commands, 2u);  // git status, and ls as a child; the grandchild's test run is not seen
    // Four calls have a screenshot title, but one of them is a read that brought no image.
    EXPECT_EQ(facts.screenshots, 3u);
    // `a.rs` is changed by both the parent and the child but is one file. The line counts still
    // add up: 2 + 3 + 1 added and 1 + 4 + 0 removed.
    EXPECT_EQ(facts.files, 2u);
    EXPECT_EQ(facts.added, 6u);
    EXPECT_EQ(facts.removed, 5u);
    EXPECT_EQ(facts.tests_passed, 7u);

    auto none = facts_of({AgentMessageEntry{"hi"}});
    EXPECT_EQ(none, store::SessionFacts{});
}

TEST(ChatFacts, facts_are_written_only_when_they_change) {
    test_support::StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}};
    SavedEntries saved;
    save_entries(f.store(), session.id, entries, saved);
    ASSERT_TRUE(saved.facts);
    // Also gives nullopt when the session cannot be read, so the comparison below fails instead of
    // crashing.
    auto conn_facts = [&] {
        auto s = store::get_session(f.store(), session.id);
        return s && *s ? (*s)->facts : std::nullopt;
    };
    EXPECT_EQ(conn_facts(), store::SessionFacts{});

    // A write refused now would show if the unchanged facts were written again.
    f.refuse("no_facts", "UPDATE OF facts ON sessions");
    entries.push_back(AgentMessageEntry{"Hello"});
    save_entries(f.store(), session.id, entries, saved);
    EXPECT_EQ(saved.saved_count, 2u);

    entries.push_back(entry(call("make", ToolKind::Execute)));
    save_entries(f.store(), session.id, entries, saved);
    // The update was refused, so the remembered facts must stay at 0. Had they moved on, the next
    // save would see no change and leave the stored facts stale.
    EXPECT_EQ(saved.facts->commands, 0u);
    f.refuse("no_facts", "", false);
    // No entry is new here; the difference between remembered and current facts is enough to cause
    // the write.
    save_entries(f.store(), session.id, entries, saved);
    EXPECT_EQ(saved.facts->commands, 1u);
    EXPECT_EQ(conn_facts()->commands, 1u);
}

}  // namespace
}  // namespace agent
