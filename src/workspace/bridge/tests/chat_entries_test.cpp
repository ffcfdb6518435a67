/*
 * Checks how classify_chats sorts stored sessions into the buckets of the board and which ones it
 * leaves out. The first test runs a table with one session per row, so the presence and the bucket
 * of the single entry tell the whole result. The second covers chats tied to terminals and the
 * optional inputs left null.
 */
#include <gtest/gtest.h>

#include "workspace/bridge/chat_entries.h"

namespace workspace {
namespace {

// A fixed clock in milliseconds, handed to classify_chats as its now, so the ages in the table do
// not depend on when the test runs.
constexpr std::int64_t now = 1'800'000'000'000;
constexpr std::int64_t day = 86'400'000;

TEST(ChatEntries, BucketsAndWhatDropsOut) {
    using Bucket = ChatEntry::Bucket;
    struct Case {
        std::string title;
        std::string kind;
        std::int64_t age;
        agent::ChatState state;
        bool done;
        bool in_front;
        std::optional<Bucket> expected;
    };
    // Age hides failed and idle chats, but not an unseen one, even when it is 30 days old and
    // marked done. The chat in front stays whatever its age or title. The limit itself still
    // counts as recent: old_after_ms is kept and one millisecond more is dropped. A review is
    // hidden while idle but shown when it asks.
    const Case cases[] = {
        {"Failed yesterday", "", day, agent::ChatState::Failed, false, false, Bucket::NeedsYou},
        {"Failed last week", "", 8 * day, agent::ChatState::Failed, false, false, std::nullopt},
        {"Failed last week, in front", "", 8 * day, agent::ChatState::Failed, false, true, Bucket::InFront},
        {"Explain: the diff", "", 0, agent::ChatState::Idle, false, false, std::nullopt},
        {"Repair test: login", "", 0, agent::ChatState::Idle, false, false, std::nullopt},
        {"Repair test: login", "", 0, agent::ChatState::Idle, false, true, Bucket::InFront},
        {"(scheduled)", "", 0, agent::ChatState::Idle, false, false, std::nullopt},
        {"Seven days", "", bridge::old_after_ms, agent::ChatState::Idle, false, false, Bucket::Ready},
        {"Seven days and a bit", "", bridge::old_after_ms + 1, agent::ChatState::Idle, false, false, std::nullopt},
        {"Finished long ago", "", 30 * day, agent::ChatState::Unseen, true, false, Bucket::Ready},
        {"Review", "review", 0, agent::ChatState::Idle, false, false, std::nullopt},
        {"Review asking", "review", 0, agent::ChatState::Asking, false, false, Bucket::NeedsYou},
        {"Working", "", 0, agent::ChatState::Working, true, false, Bucket::Working},
    };
    std::int64_t id = 0;
    for (const Case& c : cases) {
        // The age is turned into a time of last change, so a row with age 0 was changed exactly
        // now.
        store::Session session{
            .id = ++id, .project_id = 1, .title = c.title, .agent_id = "claude", .updated_at = now - c.age};
        session.kind = c.kind;
        bridge::LiveChats live;
        live.statuses[session.id] = {
            .chat_id = session.id, .text = std::nullopt, .title = c.title, .agent_id = "claude", .state = c.state};
        std::set<std::int64_t> settled;
        if (c.done) settled.insert(session.id);
        const auto entries =
            classify_chats({session}, {.live = &live,
                                       .settled = &settled,
                                       .terminal_agents = nullptr,
                                       .now = now,
                                       .in_front = c.in_front ? std::optional(session.id) : std::nullopt});
        // An assert and not an expect, because entries[0] is read next and must exist.
        ASSERT_EQ(entries.size(), c.expected ? 1u : 0u) << c.title;
        if (c.expected) {
            EXPECT_EQ(entries[0].bucket, *c.expected) << c.title;
        }
    }
}

TEST(ChatEntries, AChatWhoseTerminalIsGoneIsSkippedAndAnUnknownAgentReadsAsTheDefault) {
    store::Session gone{.id = 1, .project_id = 1, .title = "In a terminal", .agent_id = "claude", .updated_at = now};
    gone.kind = "terminal";
    store::Session plain{.id = 2, .project_id = 1, .title = "Plain", .agent_id = "nobody", .updated_at = now};
    plain.kind = "terminal";
    bridge::TerminalAgentInput agent;
    agent.key = "p";
    agent.workspace_id = 1;
    agent.chat_id = 1;
    // This ties chat 1 to a terminal that is no longer among the workspace's own. Chat 2 is of the
    // same kind but has no agent entry, and it is kept.
    agent.in_workspace_terminals = false;
    const std::vector<bridge::TerminalAgentInput> agents = {agent};
    const auto entries = classify_chats(
        {gone, plain}, {.live = nullptr, .settled = nullptr, .terminal_agents = &agents, .now = now, .in_front = 1});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].session.id, 2);
    // The session names the agent "nobody", and the entry shows the default in its place.
    EXPECT_EQ(entries[0].status.agent_id, "claude");
    EXPECT_EQ(entries[0].bucket, ChatEntry::Bucket::Ready);
}

}  // namespace
}  // namespace workspace
