/*
 * Checks which chats get a card and, through a whole screen, which get a tab. The ChatCards tests
 * call chat_cards with hand-made rows and callbacks, so state, age and done mark can be varied one
 * by one. The ScreenTabs tests write chats to a store, have the screen reread its list and compare
 * the ids of its tabs after each step.
 */
#include <gtest/gtest.h>

#include <map>

#include "agent/panel/chat_list.h"
#include "workspace/screen/chat_cards.h"
#include "workspace/screen/tests/screen_fixture.h"

namespace workspace {
namespace {

using agent::ChatState;

// Ten limits from zero, so that the times counted back from it stay positive.
constexpr std::int64_t now = 10 * card_age_limit_ms;
constexpr std::int64_t recent = now - 1000;
// One millisecond past the limit, the smallest age that is too old.
constexpr std::int64_t week_old = now - card_age_limit_ms - 1;

// With loaded empty the chat has only its stored row, and the cases expect it to be treated as
// idle.
struct CardCase {
    const char* what;
    std::string title;
    std::string kind;
    std::int64_t updated_at;
    std::optional<ChatState> loaded;
    bool done;
    bool has_card;
};

// Age and the done mark take the card from idle and failed chats, but not from asking, working or
// unseen ones. Reviews are told by their kind; explanations, scheduled runs, recordings and
// repairs are told by their title, since their kind is empty here. Such a chat rests without a
// card only while idle: a failed review has one.
TEST(ChatCards, which_chats_get_a_card) {
    const std::vector<CardCase> cases = {
        {"a recent idle chat", "Fix it", "", recent, std::nullopt, false, true},
        {"a week-old idle chat", "Fix it", "", week_old, std::nullopt, false, false},
        {"an idle chat marked done", "Fix it", "", recent, ChatState::Idle, true, false},
        {"an idle review chat", "Review", "review", recent, std::nullopt, false, false},
        {"an idle explanation", "Explain: the diff", "", recent, std::nullopt, false, false},
        {"an idle scheduled run", "Nightly (scheduled)", "", recent, std::nullopt, false, false},
        {"an idle test recording", "Record test: login", "", recent, std::nullopt, false, false},
        {"an idle test repair", "Repair test: login", "", recent, std::nullopt, false, false},
        {"a recent failed chat", "Fix it", "", recent, ChatState::Failed, false, true},
        {"a failed chat marked done", "Fix it", "", recent, ChatState::Failed, true, false},
        {"a week-old failed chat", "Fix it", "", week_old, ChatState::Failed, false, false},
        {"a failed review chat", "Review", "review", recent, ChatState::Failed, false, true},
        {"an old waiting chat marked done", "Fix it", "review", week_old, ChatState::Asking, true, true},
        {"an old working chat", "Explain: x", "", week_old, ChatState::Working, true, true},
        {"an old finished chat", "Fix it", "", week_old, ChatState::Unseen, true, true},
    };
    for (const CardCase& c : cases) {
        std::vector<store::Session> rows{store::Session{
            .id = 7, .title = c.title, .agent_id = "claude", .updated_at = c.updated_at, .kind = c.kind}};
        // The callbacks hold c by reference, which is enough because inputs does not outlive this
        // pass of the loop.
        CardInputs inputs{
            .sessions = &rows,
            .loaded = [&](std::int64_t id) -> std::optional<agent::ChatStatus> {
                if (!c.loaded) return std::nullopt;
                return agent::ChatStatus{
                    .chat_id = id, .text = {}, .title = c.title, .agent_id = "claude", .state = *c.loaded};
            },
            .done = [&](std::int64_t) { return c.done; },
            .front = std::nullopt,
            .now_ms = now,
        };
        EXPECT_EQ(chat_cards(inputs).size(), c.has_card ? 1u : 0u) << c.what;
        // The chat in front always has its card.
        inputs.front = 7;
        // Being in front outweighs age, kind and done mark alike, so even the rows that expect no
        // card give one here.
        EXPECT_EQ(chat_cards(inputs).size(), 1u) << c.what << " in front";
    }
}

// The rows go in as 9, 3 and the cards come out as 3, 9. Chat 3 takes title and state from its
// loaded status, while chat 9 has only its row and counts as idle.
TEST(ChatCards, cards_come_by_chat_id_with_the_loaded_title_and_a_default_agent_name) {
    std::vector<store::Session> rows{
        store::Session{.id = 9, .title = "Newer", .agent_id = "codex", .updated_at = recent},
        store::Session{.id = 3, .title = "Stored", .agent_id = "no-such-agent", .updated_at = recent},
    };
    auto cards = chat_cards(CardInputs{
        .sessions = &rows,
        .loaded = [](std::int64_t id) -> std::optional<agent::ChatStatus> {
            if (id != 3) return std::nullopt;
            return agent::ChatStatus{.chat_id = 3,
                                     .text = {},
                                     .title = "Renamed by the agent",
                                     .agent_id = "x",
                                     .state = ChatState::Working};
        },
        .done = {},
        .front = std::nullopt,
        .now_ms = now,
    });
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].session.id, 3);
    EXPECT_EQ(cards[0].title, "Renamed by the agent");
    EXPECT_EQ(cards[0].state, ChatState::Working);
    // Neither the stored "no-such-agent" nor the loaded "x" is a known agent, so the default name
    // is used.
    EXPECT_EQ(cards[0].agent_name, "Claude Code");
    EXPECT_EQ(cards[1].title, "Newer");
    EXPECT_EQ(cards[1].state, ChatState::Idle);
    EXPECT_NE(cards[1].agent_name, "codex");
}

class ScreenTabs : public testing::ScreenFixture {
protected:
    ScreenTabs() { make_screen(); }
    // The ids in tab order, so one comparison checks both which tabs exist and how they are
    // sorted.
    std::vector<std::int64_t> tabs() {
        std::vector<std::int64_t> ids;
        for (const auto& card : s().tab_cards(app)) ids.push_back(card.session.id);
        return ids;
    }
    // Needed after the store has been changed behind the screen's back, before the tabs are
    // compared.
    void reload() {
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.reload_sessions(cx); });
    }
};

TEST_F(ScreenTabs, the_tabs_follow_the_chats_opened_closed_marked_done_and_deleted_through_the_hub) {
    const auto a = chat("A"), b = chat("B"), c = chat("C");
    const auto review = chat("Review of main", "review");
    reload();
    // Every recent chat has a tab without being loaded; a review's chat rests without one.
    EXPECT_EQ(tabs(), (std::vector<std::int64_t>{a, b, c}));

    open(review);
    // The review comes last because it has the highest id, not because it was opened last.
    EXPECT_EQ(tabs(), (std::vector<std::int64_t>{a, b, c, review}));
    open(b);
    EXPECT_EQ(tabs(), (std::vector<std::int64_t>{a, b, c}));

    act([&](WorkspaceScreen& sc, Cx& cx) { sc.close_tab(a, cx); });
    EXPECT_EQ(tabs(), (std::vector<std::int64_t>{b, c}));

    // Marked done in the window: gone unless in front.
    root.update(app, [&](Workspace& w) { w.settled.insert(c); });
    EXPECT_EQ(tabs(), std::vector<std::int64_t>{b});
    root.update(app, [&](Workspace& w) { w.settled.insert(b); });
    EXPECT_EQ(tabs(), std::vector<std::int64_t>{b});

    // Deleted through the workspace's chats: the reread list has no card for it.
    open(c);
    auto deleted = app.block_on(agent::delete_chat<agent::ChatThread>(app, chats.downgrade(), b));
    // Two layers are checked: whether the call was answered at all, and whether the deletion
    // worked.
    ASSERT_TRUE(deleted && *deleted) << (deleted ? deleted->error().with_causes() : "no answer");
    reload();
    EXPECT_EQ(tabs(), std::vector<std::int64_t>{c});
}

TEST_F(ScreenTabs, a_chat_left_alone_for_a_week_loses_its_tab_until_it_is_opened) {
    const auto old = chat("Old"), fresh = chat("Fresh");
    {
        // The inner scope gives the connection back before the screen rereads the store.
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute("UPDATE sessions SET updated_at = ?2 WHERE id = ?1", old,
                                  store().now_ms() - card_age_limit_ms - 1));
    }
    reload();
    EXPECT_EQ(tabs(), std::vector<std::int64_t>{fresh});
    open(old);
    // The opened chat returns to its place by id, ahead of the newer one.
    EXPECT_EQ(tabs(), (std::vector<std::int64_t>{old, fresh}));
}

}  // namespace
}  // namespace workspace
