/*
 * Checks how chats, reviews and terminal agents become Bridge cards and which column each card
 * lands in. The fixture tests write real rows to a test store, read them back as workspace inputs,
 * add live states by hand and compare the card titles column by column. The remaining tests need
 * no store and call the single rules directly: the filter, age and done marks, automatic titles
 * and the layout widths. Time is a fixed constant passed in, so ages are exact and no result
 * depends on the clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "store/projects.h"
#include "store/sessions.h"
#include "workspace/bridge/bridge_items.h"
#include "workspace/bridge/bridge_view.h"
#include "workspace/root/workspace.h"
#include "workspace/tests/store_fixture.h"

namespace workspace::bridge {
namespace {

// Milliseconds, like every time here. Chats are placed by subtracting from this value, so five
// minutes ago is now minus 300,000.
constexpr std::int64_t now = 1'800'000'000'000;
constexpr std::int64_t minute = 60'000;

class BridgeItemsTest : public testing::StoreTest {
protected:
    // The folder is created before the project is opened on it, and each test uses its own names
    // so that projects stay apart.
    store::Project workspace(const std::string& name) {
        std::filesystem::create_directories(data.path() / name);
        auto made = store::open_project(store(), data.path() / name);
        EXPECT_TRUE(made) << made.error().with_causes();
        return *made;
    }
    // The row is touched after creation because the tests choose its update time. It is then read
    // back, so the returned session carries that time and the facts instead of the values from
    // creation.
    store::Session chat(const store::Project& project, const std::string& title, std::int64_t updated,
                        std::optional<store::SessionFacts> facts = std::nullopt) {
        auto made = store::create_session(store(), project.id, title, "claude");
        EXPECT_TRUE(made) << made.error().with_causes();
        EXPECT_TRUE(store::touch_session(store(), made->id, updated));
        if (facts) {
            EXPECT_TRUE(store::set_session_facts(store(), made->id, *facts));
        }
        return made->id ? read_back(project, made->id) : store::Session{};
    }
    store::Session read_back(const store::Project& project, std::int64_t id) {
        auto all = store::sessions_of_project(store(), project.id);
        EXPECT_TRUE(all);
        for (const auto& s : *all) {
            if (s.id == id) return s;
        }
        // Records a failure and hands back an empty session, so the test runs on and still reports
        // its other mismatches.
        ADD_FAILURE() << "no chat " << id;
        return {};
    }
    // The workspace with its stored chats newest first, as the window keeps them.
    WorkspaceInput input_of(const store::Project& project) {
        auto all = store::sessions_of_project(store(), project.id);
        EXPECT_TRUE(all);
        // Stable, so chats with the same update time keep the order the store gave them.
        std::ranges::stable_sort(*all, [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
        // The live chats are present but empty, which is what lets set_live write into them. A
        // test for a workspace with nothing loaded has to reset them itself.
        return {.project = project,
                .stored = std::make_shared<const std::vector<store::Session>>(std::move(*all)),
                .live = LiveChats{}};
    }
    // Needs the live chats to be present. The id goes into both the status map and the order list,
    // so call it once per chat: a second call would replace the status but list the id twice.
    static void set_live(WorkspaceInput& w, const store::Session& s, agent::ChatState state) {
        w.live->statuses[s.id] = {
            .chat_id = s.id, .text = std::nullopt, .title = s.title, .agent_id = "claude", .state = state};
        w.live->order.push_back(s.id);
    }
};

std::vector<std::string> titles(const std::vector<BridgeItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.title);
    return out;
}

using Titles = std::vector<std::string>;

// Each case changes one thing in a common starting point and gives the full expected content of
// all four columns, so a card that turns up in a second column fails as well.
TEST_F(BridgeItemsTest, ItemsFallIntoTheirColumnsInOrder) {
    const store::Project app_ws = workspace("app");
    const store::Project site_ws = workspace("site");
    const store::SessionFacts changes{.files = 2, .added = 10, .removed = 3};

    struct Case {
        std::string name;
        // Changes the fresh inputs, the filter or both before the items are built. The filter
        // starts empty, which shows every workspace.
        std::function<void(BridgeInputs&, std::optional<std::int64_t>&)> arrange;
        std::array<Titles, column_count> expected;
    };
    // Each case starts from the same two workspaces and their chats.
    const store::Session asking = chat(app_ws, "Asking", now - 5 * minute);
    const store::Session working = chat(app_ws, "Working", now - 4 * minute);
    const store::Session finished = chat(app_ws, "Finished", now - 3 * minute, changes);
    const store::Session idle = chat(site_ws, "Idle", now - 2 * minute);
    // Nine days is past the age limit, so this idle chat belongs in Done without being marked.
    const store::Session old_idle = chat(site_ws, "Old idle", now - 9 * 24 * 60 * minute);
    // The newest chat of all, yet expected in Done, because its title ends in "(scheduled)" and so
    // counts as automatic.
    const store::Session scheduled = chat(site_ws, "Nightly (scheduled)", now - minute);

    // Builds new inputs on every call, so what one case pins, settles or adds cannot reach the
    // next. Only the three chats of the first workspace get a live state; those of the second are
    // taken from their stored rows and count as idle.
    const auto base = [&] {
        BridgeInputs in;
        in.workspaces = {input_of(app_ws), input_of(site_ws)};
        set_live(in.workspaces[0], asking, agent::ChatState::Asking);
        set_live(in.workspaces[0], working, agent::ChatState::Working);
        set_live(in.workspaces[0], finished, agent::ChatState::Unseen);
        return in;
    };
    // Columns are listed as needs you, working, review and done. In review, Finished stands before
    // Idle although Idle is a minute newer, so age alone does not set the order there. In done,
    // the chat from a minute ago precedes the one from nine days ago.
    const std::vector<Case> cases = {
        {"every state in its column",
         [](BridgeInputs&, std::optional<std::int64_t>&) {},
         {Titles{"Asking"}, Titles{"Working"}, Titles{"Finished", "Idle"}, Titles{"Nightly (scheduled)", "Old idle"}}},
        {"a chat marked done goes to Done",
         [&](BridgeInputs& in, std::optional<std::int64_t>&) { in.settled.insert(idle.id); },
         {Titles{"Asking"}, Titles{"Working"}, Titles{"Finished"}, Titles{"Nightly (scheduled)", "Idle", "Old idle"}}},
        {"a pinned chat comes first in its column",
         [&](BridgeInputs& in, std::optional<std::int64_t>&) { in.pinned = {old_idle.id}; },
         {Titles{"Asking"}, Titles{"Working"}, Titles{"Finished", "Idle"}, Titles{"Old idle", "Nightly (scheduled)"}}},
        {"a running review preparation leads Working",
         [&](BridgeInputs& in, std::optional<std::int64_t>&) {
             ReviewWorkspaceInput review{
                 .id = 90, .repository = "o/r", .agent_id = "claude", .live = {}, .preparing = {}};
             // The preparation has no chat yet, only a title, a step and a start time. It is
             // expected ahead of the chat already in Working.
             review.preparing.push_back({.title = "Review #4", .step = "Cloning", .since = now - 3000});
             in.reviews.push_back(std::move(review));
         },
         {Titles{"Asking"}, Titles{"Review #4", "Working"}, Titles{"Finished", "Idle"},
          Titles{"Nightly (scheduled)", "Old idle"}}},
        {"a terminal agent of an unlisted workspace gives no card",
         [&](BridgeInputs& in, std::optional<std::int64_t>&) {
             // Workspace 999 is not among the inputs, so this agent gives no card even though it
             // is asking right now.
             in.terminal_agents.push_back({.key = "t1",
                                           .workspace_id = 999,
                                           .chat_id = std::nullopt,
                                           .title = "Elsewhere",
                                           .terminal_title = std::nullopt,
                                           .message = std::nullopt,
                                           .agent_id = "codex",
                                           .state = agent::ChatState::Asking,
                                           .time = now,
                                           .in_workspace_terminals = true});
             // This one belongs to a listed workspace and does give a card. It has no chat or
             // title and its agent id is unknown, so the card is named "Claude Code (terminal)".
             // Its time is now, which puts it before Asking from five minutes ago.
             in.terminal_agents.push_back({.key = "t2",
                                           .workspace_id = site_ws.id,
                                           .chat_id = std::nullopt,
                                           .title = std::nullopt,
                                           .terminal_title = std::nullopt,
                                           .message = std::nullopt,
                                           .agent_id = "nobody",
                                           .state = agent::ChatState::Asking,
                                           .time = now,
                                           .in_workspace_terminals = false});
         },
         {Titles{"Claude Code (terminal)", "Asking"}, Titles{"Working"}, Titles{"Finished", "Idle"},
          Titles{"Nightly (scheduled)", "Old idle"}}},
        {"a review marked done goes to Done",
         [&](BridgeInputs& in, std::optional<std::int64_t>&) {
             ReviewWorkspaceInput review{
                 .id = 90, .repository = "o/r", .agent_id = "claude", .live = {}, .preparing = {}};
             // Chat 500 has no stored row; the review's live data alone describes it, through
             // status, order and finish time together.
             review.live.statuses[500] = {.chat_id = 500,
                                          .text = std::nullopt,
                                          .title = "Review #5",
                                          .agent_id = "claude",
                                          .state = agent::ChatState::Idle};
             review.live.order.push_back(500);
             // The same time as the scheduled chat, so the two tie in Done and the review is
             // expected first.
             review.live.finished_at[500] = now - minute;
             in.reviews.push_back(std::move(review));
             in.settled.insert(500);
         },
         {Titles{"Asking"}, Titles{"Working"}, Titles{"Finished", "Idle"},
          Titles{"Review #5", "Nightly (scheduled)", "Old idle"}}},
        {"the filter narrows every column and hides reviews",
         [&](BridgeInputs& in, std::optional<std::int64_t>& filter) {
             // All asking and working chats are in the other workspace, so the first two columns
             // must come out empty. The preparation would otherwise fill Working, which shows that
             // reviews are hidden under a filter.
             filter = site_ws.id;
             ReviewWorkspaceInput review{
                 .id = 90, .repository = "o/r", .agent_id = "claude", .live = {}, .preparing = {}};
             review.preparing.push_back({.title = "Review #4", .step = "Cloning", .since = now});
             in.reviews.push_back(std::move(review));
         },
         {Titles{}, Titles{}, Titles{"Idle"}, Titles{"Nightly (scheduled)", "Old idle"}}},
    };
    for (const Case& c : cases) {
        BridgeInputs in = base();
        std::optional<std::int64_t> filter;
        c.arrange(in, filter);
        // Passing false keeps chats that are not loaded; with true, Idle and Old idle would be
        // missing.
        const BridgeColumns columns = file_into_columns(make_bridge_items(in, false, now), filter, now);
        // Uses EXPECT, so one run reports every wrong column of every case, with the case and
        // column named.
        for (std::size_t i = 0; i < column_count; ++i)
            EXPECT_EQ(titles(columns[i]), c.expected[i])
                << c.name << ", column " << column_texts(static_cast<BridgeColumn>(i)).title;
    }
}

TEST_F(BridgeItemsTest, PreparingCardsAndFallbacks) {
    const store::Project ws = workspace("app");
    store::Session stored = chat(ws, "Not loaded", now - minute);
    BridgeInputs in;
    // No chats loaded for the workspace at all.
    in.workspaces = {input_of(ws)};
    // No live chats at all, unlike the present but empty ones of the other test. The stored chat
    // must still get a card.
    in.workspaces[0].live.reset();
    ReviewWorkspaceInput review{.id = 90, .repository = "o/r", .agent_id = "claude", .live = {}, .preparing = {}};
    review.preparing.push_back({.title = "Review #4", .step = "Cloning", .since = now - 3000});
    in.reviews.push_back(std::move(review));
    const auto items = make_bridge_items(in, false, now);
    // Stops the test here on a wrong count, since the lines below index both items.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<PreparingCard>(items[0].kind));
    // A preparation carries this special time instead of its start time; the start time shows only
    // in the text.
    EXPECT_EQ(items[0].time, preparing_time);
    // Started at now minus 3000 ms, so three whole seconds are added to the step.
    EXPECT_EQ(items[0].status.text, "Cloning 3s");
    EXPECT_EQ(items[0].workspace_label, "Reviews \u00B7 o/r");
    EXPECT_TRUE(items[0].from_review);
    EXPECT_EQ(items[1].status.state, agent::ChatState::Idle);
    EXPECT_EQ(items[1].title, "Not loaded");
    EXPECT_TRUE(items[1].has_folder);
    // A chat that is not loaded is left out of the live list.
    EXPECT_EQ(make_bridge_items(in, true, now).size(), 1u);
}

// A filter counts only while its id is among the root's workspaces: 3 is listed and passes
// through, 999 is not and reads as no filter.
TEST(BridgeColumnRules, AFilterOnARemovedWorkspaceIsNoFilter) {
    Workspace root;
    root.workspaces.push_back(store::Project{});
    root.workspaces.back().id = 3;
    root.bridge.workspace = 3;
    EXPECT_EQ(effective_filter(root), 3);
    root.bridge.workspace = 999;
    EXPECT_EQ(effective_filter(root), std::nullopt);
}

TEST(BridgeColumnRules, AgeAndMarks) {
    struct Case {
        agent::ChatState state;
        std::int64_t age;
        bool done;
        bool automatic;
        BridgeColumn expected;
    };
    // At the age limit an idle chat stays in Review and a failed one in NeedsYou; one millisecond
    // more sends the idle chat to Done. An age of -5000 is a time five seconds ahead and counts as
    // new. Unseen, Working and Asking keep their column at three times the limit, even when marked
    // done.
    const Case cases[] = {
        {agent::ChatState::Idle, old_after_ms, false, false, BridgeColumn::Review},
        {agent::ChatState::Idle, old_after_ms + 1, false, false, BridgeColumn::Done},
        {agent::ChatState::Idle, -5000, false, false, BridgeColumn::Review},
        {agent::ChatState::Failed, old_after_ms, false, false, BridgeColumn::NeedsYou},
        {agent::ChatState::Failed, minute, true, false, BridgeColumn::Done},
        {agent::ChatState::Unseen, old_after_ms * 3, true, true, BridgeColumn::Review},
        {agent::ChatState::Idle, minute, false, true, BridgeColumn::Done},
        {agent::ChatState::Working, old_after_ms * 3, true, false, BridgeColumn::Working},
        {agent::ChatState::Asking, old_after_ms * 3, true, false, BridgeColumn::NeedsYou},
    };
    for (const Case& c : cases) {
        BridgeItem item;
        item.status.state = c.state;
        item.time = now - c.age;
        item.marked_done = c.done;
        item.automatic = c.automatic;
        EXPECT_EQ(column_of(item, now), c.expected) << static_cast<int>(c.state) << " " << c.age;
    }
    // The special preparation time must not be taken for a very old one: an idle item that has it
    // stays in Review instead of moving to Done.
    BridgeItem preparing;
    preparing.status.state = agent::ChatState::Idle;
    preparing.time = preparing_time;
    EXPECT_EQ(column_of(preparing, now), BridgeColumn::Review);
}

// The space after "Explain:" is part of the prefix, so the title without it is an ordinary chat.
// "Record test:" needs its colon, which "Record tests of x" lacks. The kind "review" decides
// alone, whatever the title says.
TEST(BridgeColumnRules, AutomaticTitles) {
    EXPECT_TRUE(is_automatic("", "Explain: the diff"));
    EXPECT_FALSE(is_automatic("", "Explain:the diff"));
    EXPECT_TRUE(is_automatic("", "(scheduled)"));
    EXPECT_TRUE(is_automatic("", "Record test:"));
    EXPECT_FALSE(is_automatic("", "Record tests of x"));
    EXPECT_TRUE(is_automatic("review", "Anything"));
}

// The steps are at 34 and 62 rem, and each belongs to the wider layout. With a rem of 16 that is
// 544 and 992 pixels: 542.4 gives one column, 544 gives two, 990.4 still two and 992 four.
TEST(BridgeLayout, ColumnsSideBySideByWidth) {
    EXPECT_EQ(grid_columns(std::nullopt, 16), 4u);
    EXPECT_EQ(grid_columns(33.9f * 16, 16), 1u);
    EXPECT_EQ(grid_columns(34 * 16, 16), 2u);
    EXPECT_EQ(grid_columns(40 * 16, 16), 2u);
    EXPECT_EQ(grid_columns(61.9f * 16, 16), 2u);
    EXPECT_EQ(grid_columns(62 * 16, 16), 4u);
}

}  // namespace
}  // namespace workspace::bridge
