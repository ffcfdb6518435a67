#include "workspace/screen/attention.h"

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"

namespace workspace::attention {
namespace {

using namespace std::chrono_literals;
using S = AttentionState;

WorkspaceItems workspace_with(std::vector<ChatItem> chats, bool on_screen = false,
                              std::optional<std::int64_t> active = std::nullopt) {
    return WorkspaceItems{.workspace_id = 3, .on_screen = on_screen, .active_chat = active, .chats = std::move(chats)};
}

ChatItem chat(std::int64_t id, S state, std::optional<std::string> text = std::nullopt) {
    return ChatItem{.chat_id = id, .text = std::move(text), .title = "Chat " + std::to_string(id), .state = state};
}

std::vector<std::string> titles(const TickOutput& out) {
    std::vector<std::string> t;
    for (const auto& n : out.notices) t.push_back(n.title);
    return t;
}

TEST(AttentionTracker, notifies_changes_the_user_is_not_looking_at) {
    struct Step {
        S state;
        bool looked_at;
        std::vector<std::string> notices;
        std::size_t ended;
    };
    // One chat through a series of ticks; the previous state of the first
    // is idle.
    const Step steps[] = {
        {S::Finished, false, {}, 0},  // idle -> finished: nothing
        {S::Waiting, false, {"Chat 41: needs your answer"}, 0},
        {S::Working, false, {}, 0},                              // answered
        {S::Waiting, false, {"Chat 41: needs your answer"}, 0},  // asks again
        {S::Working, false, {}, 0},
        {S::Finished, true, {}, 1},  // ended while looked at: the companion hears of it
        {S::Working, false, {}, 0},
        {S::Failed, false, {"Chat 41: stopped with an error"}, 1},
        {S::Working, false, {}, 0},
        {S::Idle, false, {}, 0},
    };
    AttentionTracker tracker;
    int index = 0;
    for (const Step& step : steps) {
        WorkspaceItems items = workspace_with({chat(41, step.state, "Allow the edit?")}, true,
                                              step.looked_at ? std::optional<std::int64_t>(41) : std::nullopt);
        const TickOutput out = tracker.tick({{.items = &items, .name = "Shop", .in_view = true}}, {});
        EXPECT_EQ(titles(out), step.notices) << "step " << index;
        EXPECT_EQ(out.companion.ended.size(), step.ended) << "step " << index;
        ++index;
    }
}

TEST(AttentionTracker, a_stopped_turn_is_told_by_the_chats_own_line) {
    const std::string line = "Codex was stopped from another chat. Send a message to go on.";
    AttentionTracker tracker;
    WorkspaceItems working = workspace_with({chat(41, S::Working, "Working on it")});
    (void)tracker.tick({{.items = &working, .name = "Shop", .in_view = true}}, {});
    ChatItem stopped = chat(41, S::Finished, "Working on it");
    stopped.stopped = line;
    WorkspaceItems ended = workspace_with({stopped});
    const TickOutput out = tracker.tick({{.items = &ended, .name = "Shop", .in_view = true}}, {});
    ASSERT_EQ(out.companion.ended.size(), 1u);
    EXPECT_EQ(out.companion.ended[0].text, line);
    EXPECT_TRUE(out.companion.ended[0].stopped);
    EXPECT_EQ(titles(out), std::vector<std::string>{"Chat 41: stopped"});
    ASSERT_EQ(out.notices.size(), 1u);
    EXPECT_EQ(out.notices[0].body, line);
}

TEST(AttentionTracker, fills_the_snapshots_and_forgets_keys_it_no_longer_sees) {
    AttentionTracker tracker;
    WorkspaceItems items = workspace_with({chat(1, S::Waiting, "Run it?"), chat(2, S::Working)});
    const std::vector<TerminalAgentItem> agents{{.terminal_id = "t7",
                                                 .workspace_id = 3,
                                                 .title = "Codex",
                                                 .message = std::nullopt,
                                                 .state = S::Waiting,
                                                 .looked_at = false}};
    TickOutput out = tracker.tick({{.items = &items, .name = "Shop", .in_view = false}}, agents);
    ASSERT_EQ(out.notices.size(), 2u);
    EXPECT_EQ(out.notices[0],
              (AttentionNotice{.id = "chat-3-1", .title = "Chat 1: needs your answer", .body = "Run it?"}));
    EXPECT_EQ(out.notices[1],
              (AttentionNotice{.id = "terminal-agent-3-t7", .title = "Codex: needs your answer", .body = ""}));
    EXPECT_EQ(out.chrome_waiting, (std::vector<AgentStatusItem>{{"chat-3-1", "Chat 1", "Shop", "Run it?"},
                                                                {"terminal-agent-3-t7", "Codex", "", ""}}));
    EXPECT_EQ(out.chrome_working, (std::vector<AgentStatusItem>{{"chat-3-2", "Chat 2", "Shop", ""}}));
    EXPECT_EQ(out.companion.waiting.size(), 2u);
    EXPECT_EQ(out.companion.working, 1u);

    // Chat 1 leaves the hub and comes back waiting: it is notified again.
    WorkspaceItems without = workspace_with({chat(2, S::Working)});
    EXPECT_TRUE(tracker.tick({{.items = &without, .name = "Shop", .in_view = false}}, agents).notices.empty());
    EXPECT_EQ(titles(tracker.tick({{.items = &items, .name = "Shop", .in_view = false}}, agents)),
              (std::vector<std::string>{"Chat 1: needs your answer"}));
}

TEST(Attention, a_waiting_chat_raises_a_notification_and_its_answer_clears_it) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto items = std::make_shared<std::vector<WorkspaceItems>>();
    std::vector<std::vector<AgentStatusItem>> waiting_lists;
    Attention::install(app,
                       {.chats = [items](runtime::App&) { return *items; },
                        .terminal_agents = {},
                        .chrome_status = [&](runtime::App&, const std::vector<AgentStatusItem>& waiting,
                                             const std::vector<AgentStatusItem>&) { waiting_lists.push_back(waiting); },
                        .companion_activity = {}});
    *items = {workspace_with({chat(41, S::Working)})};
    app.run_until_idle();
    EXPECT_TRUE(waiting_lists.empty());  // the first tick comes a second after the start
    app.advance_clock(1s);
    ASSERT_EQ(waiting_lists.size(), 1u);

    // The agent asks for a permission: one notification, and the popup lists it.
    *items = {workspace_with({chat(41, S::Waiting, "Allow the edit?")})};
    app.advance_clock(1s);
    app.advance_clock(1s);
    ASSERT_EQ(services.desktop->notifications.size(), 1u);
    EXPECT_EQ(services.desktop->notifications[0].tag, "chat-3-41");
    EXPECT_EQ(services.desktop->notifications[0].title, "Chat 41: needs your answer");
    EXPECT_EQ(waiting_lists.back().size(), 1u);

    // Answered: the chat works again and waits no more.
    *items = {workspace_with({chat(41, S::Working)})};
    app.advance_clock(1s);
    EXPECT_TRUE(waiting_lists.back().empty());
    EXPECT_EQ(services.desktop->notifications.size(), 1u);
}

}  // namespace
}  // namespace workspace::attention
