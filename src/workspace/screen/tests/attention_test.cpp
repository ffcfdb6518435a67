/*
 * Checks how the states of chats and terminal agents become desktop notices, status lists and
 * companion activity. The tracker tests feed hand-made items into successive ticks, and since a
 * tick is judged against the states kept from earlier ones, the order of ticks is part of each
 * test. The Attention test runs the installed service on a test application with a clock moved by
 * hand and a fake desktop. The ChatEndings tests drive a chat panel over a fake connection, and
 * those that look at the tracker tick once while the work runs and once after its end.
 */
#include "workspace/screen/attention.h"

#include <functional>

#include <gtest/gtest.h>

#include "agent/connection/agent_session.h"
#include "agent/hub/workspace_chats.h"
#include "agent/panel/tests/panel_harness.h"
#include "agent/thread/tests/thread_fixture.h"
#include "git/runner.h"
#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"

namespace workspace::attention {
namespace {

using namespace std::chrono_literals;
using S = AttentionState;

// The workspace id is always 3, which is the first number in the expected notice ids, such as
// "chat-3-41".
WorkspaceItems workspace_with(std::vector<ChatItem> chats, bool on_screen = false,
                              std::optional<std::int64_t> active = std::nullopt) {
    return WorkspaceItems{.workspace_id = 3, .on_screen = on_screen, .active_chat = active, .chats = std::move(chats)};
}

// The title comes from the id, so chat 41 is "Chat 41" in the expected notices.
ChatItem chat(std::int64_t id, S state, std::optional<std::string> text = std::nullopt) {
    return ChatItem{.chat_id = id, .text = std::move(text), .title = "Chat " + std::to_string(id), .state = state};
}

// Keeps the order of the notices, so comparing with a list checks their order and number as well.
std::vector<std::string> titles(const TickOutput& out) {
    std::vector<std::string> t;
    for (const auto& n : out.notices) t.push_back(n.title);
    return t;
}

// Each of the ten steps is judged against the one before. Finishing without work seen first tells
// nothing; ending while looked at gives the companion an entry but no notice; failing unseen gives
// both; going from working to idle gives neither.
TEST(AttentionTracker, notifies_changes_the_user_is_not_looking_at) {
    struct Step {
        S state;
        bool looked_at;
        std::vector<std::string> notices;
        // How many endings the companion is told of in this tick.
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
    // Lives outside the loop, because a new tracker for each step would have no earlier state to
    // compare with.
    AttentionTracker tracker;
    int index = 0;
    for (const Step& step : steps) {
        // The workspace is on screen and in view in every step, so the active chat alone decides
        // whether chat 41 is looked at.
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
    // This tick makes the tracker know the chat as working. Without it the finish below would be a
    // first sighting, which tells nothing, as step 0 of the test above shows.
    WorkspaceItems working = workspace_with({chat(41, S::Working, "Working on it")});
    (void)tracker.tick({{.items = &working, .name = "Shop", .in_view = true}}, {});
    ChatItem stopped = chat(41, S::Finished, "Working on it");
    // The text still reads "Working on it" and the state is Finished, so the checks below prove
    // that the stopped line wins over the text and turns the notice's word into "stopped".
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
    // Not looked at and without a message: the first lets its notice through, the second shows
    // that a missing message becomes an empty body.
    const std::vector<TerminalAgentItem> agents{{.terminal_id = "t7",
                                                 .workspace_id = 3,
                                                 .title = "Codex",
                                                 .message = std::nullopt,
                                                 .state = S::Waiting,
                                                 .looked_at = false}};
    // Waiting is told even at first sight, unlike finishing, so both waiting items give a notice
    // in the tracker's very first tick.
    TickOutput out = tracker.tick({{.items = &items, .name = "Shop", .in_view = false}}, agents);
    ASSERT_EQ(out.notices.size(), 2u);
    // The id is built from the workspace and the chat: 3 and 1 give "chat-3-1". The terminal
    // agent's takes 3 and "t7" behind its own prefix, so the two kinds cannot collide.
    EXPECT_EQ(out.notices[0],
              (AttentionNotice{.id = "chat-3-1", .title = "Chat 1: needs your answer", .body = "Run it?"}));
    EXPECT_EQ(out.notices[1],
              (AttentionNotice{.id = "terminal-agent-3-t7", .title = "Codex: needs your answer", .body = ""}));
    // A chat carries the name of its workspace, while a terminal agent has an empty one here.
    EXPECT_EQ(out.chrome_waiting, (std::vector<AgentStatusItem>{{"chat-3-1", "Chat 1", "Shop", "Run it?"},
                                                                {"terminal-agent-3-t7", "Codex", "", ""}}));
    EXPECT_EQ(out.chrome_working, (std::vector<AgentStatusItem>{{"chat-3-2", "Chat 2", "Shop", ""}}));
    // The two waiting are chat 1 and the terminal agent; the one working is chat 2.
    EXPECT_EQ(out.companion.waiting.size(), 2u);
    EXPECT_EQ(out.companion.working, 1u);

    // Chat 1 leaves the hub and comes back waiting: it is notified again.
    WorkspaceItems without = workspace_with({chat(2, S::Working)});
    // The terminal agent still waits in this tick and the next, but its key was never gone, so it
    // stays silent.
    EXPECT_TRUE(tracker.tick({{.items = &without, .name = "Shop", .in_view = false}}, agents).notices.empty());
    // Had the tracker kept chat 1 as waiting while it was away, this tick would see no change and
    // give no notice.
    EXPECT_EQ(titles(tracker.tick({{.items = &items, .name = "Shop", .in_view = false}}, agents)),
              (std::vector<std::string>{"Chat 1: needs your answer"}));
}

TEST(Attention, a_waiting_chat_raises_a_notification_and_its_answer_clears_it) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    // Shared with the `chats` function, so replacing its contents is what the next tick reads.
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
    // The status is reported on the first tick even though nothing waits yet.
    ASSERT_EQ(waiting_lists.size(), 1u);

    // The agent asks for a permission: one notification, and the popup lists it.
    *items = {workspace_with({chat(41, S::Waiting, "Allow the edit?")})};
    app.advance_clock(1s);
    // The second tick sees the same waiting chat again; the count of 1 below shows that an
    // unchanged state is not notified twice.
    app.advance_clock(1s);
    ASSERT_EQ(services.desktop->notifications.size(), 1u);
    EXPECT_EQ(services.desktop->notifications[0].tag, "chat-3-41");
    EXPECT_EQ(services.desktop->notifications[0].title, "Chat 41: needs your answer");
    EXPECT_EQ(waiting_lists.back().size(), 1u);

    // Answered: the chat works again and waits no more.
    *items = {workspace_with({chat(41, S::Working)})};
    app.advance_clock(1s);
    // The waiting list empties with the answer, and going back to work adds no further
    // notification.
    EXPECT_TRUE(waiting_lists.back().empty());
    EXPECT_EQ(services.desktop->notifications.size(), 1u);
}

// A chat of the hub driven as its panel and its agent drive it, the attention
// tick reading it as the companion and the desktop hear of it.
class ChatAtWork : public agent::panel_test::PanelHarness<agent::test_support::FakeConnection> {
public:
    ChatAtWork() {
        agent::AgentHandshake handshake;
        // The only sign-in method, and so the one behind button 0 that `press_card` presses.
        handshake.sign_in_methods = {{"oauth", "Log in with Google", std::nullopt}};
        link = std::make_shared<agent::test_support::FakeConnection>(handshake);
        // A turn's checkpoint runs git, which must not start a login shell here.
        git::set_search_path(git::SearchPath::OwnEnvironment);
        make_panel();
    }
    // Reads the chats from the hub as they really are. The workspace is given as out of view, so
    // no ending is held back as already seen. The views point into `items`, which therefore has to
    // stay alive until the tracker is done.
    TickOutput tick() {
        const std::vector<WorkspaceItems> items = hub_chats(app);
        std::vector<AttentionTracker::WorkspaceView> views;
        for (const WorkspaceItems& each : items) views.push_back({.items = &each, .name = "Shop", .in_view = false});
        return tracker.tick(views, {});
    }
    // The prompt's turn, its session opened, still running.
    void prompt_turn() {
        send("hello");
        // Only the opening of the session is answered. The prompt itself stays open, which keeps
        // the turn running.
        link->answer("session/new", R"({"sessionId":"s1"})");
        app.run_until_idle();
    }
    // A turn of the agent's own after the prompt's turn ended.
    void own_turn() {
        prompt_turn();
        // The prompt's turn has to end first: text arriving while it is open would belong to that
        // turn, and only text without an open prompt starts one of the agent's own.
        link->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
        auto more = acp::SessionUpdate::from_json(agent::test_support::json(
            R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"More work"}})"));
        ASSERT_TRUE(more);
        app.update(
            [&](runtime::App& a) { agent::route_session_update(*link, "s1", *more, std::nullopt, std::nullopt, a); });
        app.run_until_idle();
        // Makes sure the chat really is in the agent's own turn, since the endings tested from
        // here depend on it.
        ASSERT_EQ(chat().phase(), agent::TurnPhase::AgentTurn);
    }
    // A sign-in from the card that the agent never answers.
    void silent_sign_in() {
        send("hello");
        // Refusing the session for want of a sign-in is what puts the card with the sign-in
        // methods into the chat.
        link->fail("session/new", -32000, "Authentication required");
        app.run_until_idle();
        // Has to come before the press, or the fake would answer the sign-in at once and nothing
        // would be left under way.
        link->hold_sign_in();
        press_card();
        ASSERT_TRUE(chat().signing_in_since());
    }
    // Its first button, as the user presses it.
    void press_card() {
        const std::size_t at = card();
        act([&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.sign_in(at, 0, cx); });
    }
    std::size_t card() {
        const auto& entries = chat().entries();
        // Searches from the end for the newest card. The index runs one ahead, so that the
        // unsigned counter stops at 0 without wrapping: three entries are looked at as 2, 1, 0.
        for (std::size_t i = entries.size(); i > 0; --i)
            if (const auto* e = std::get_if<agent::ErrorEntry>(&entries[i - 1]); e && !e->sign_in_methods.empty())
                return i - 1;
        // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
        // and 0 is returned.
        ADD_FAILURE() << "no sign-in card";
        return 0;
    }
    void stop() {
        act([](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.stop_agent(cx); });
    }
    // Goes through the connection and not this chat's panel, as a stop made elsewhere does, and
    // brings along the line the chat is to show.
    void stopped_from_another_chat() {
        app.update([&](runtime::App& a) {
            agent::stop_agent(*link, std::nullopt, agent::stopped_from_other_chat("Claude Code"), a);
        });
        app.run_until_idle();
    }
    void program_ends() {
        app.update([&](runtime::App& a) { agent::route_agent_exit(*link, a); });
        app.run_until_idle();
    }
    // Needs at least one entry. Any entry other than a notice or an error gives a text that
    // matches no expected line.
    std::string last_line() {
        const agent::ThreadEntry& last = chat().entries().back();
        if (const auto* line = std::get_if<agent::NoticeEntry>(&last)) return line->text;
        if (const auto* error = std::get_if<agent::ErrorEntry>(&last)) return error->text;
        return "(not a line)";
    }
    // True only for a notice marked as an error; an error entry such as the sign-in card gives
    // false.
    bool last_is_error() {
        const auto* line = std::get_if<agent::NoticeEntry>(&chat().entries().back());
        return line && line->is_error;
    }

    // One for each chat at work, so the tick before an ending and the tick after it share their
    // states.
    AttentionTracker tracker;
};

// Every way a chat's work ends, whatever the work was (a prompt's turn, the
// agent's own, a sign-in): the chat's line, the companion's bubble and the
// desktop notice tell the same ending in the same words.
TEST(ChatEndings, every_way_a_chats_work_ends_is_told_alike_by_the_chat_the_companion_and_the_notice) {
    // These lines come from the functions the chat itself uses, so the test checks which line is
    // told and not how it is worded.
    const std::string stuck = agent::stuck_agent_notice("Claude Code");
    const std::string unanswered = agent::unanswered_start_notice("Claude Code");
    const std::string elsewhere = agent::stopped_from_other_chat("Claude Code");
    // Stopped and Failed each have a flag in the companion's entry; Finished is the case where
    // both are false.
    enum class Told : std::uint8_t { Stopped, Finished, Failed };
    // `work` has to leave the chat busy, which the first tick checks, and `end` has to finish that
    // work. Both take member functions as well as lambdas.
    struct Road {
        const char* name;
        std::function<void(ChatAtWork&)> work;
        std::function<void(ChatAtWork&)> end;
        std::string line;
        Told told;
    };
    const Road roads[] = {
        {"a stop of the agent's own turn", &ChatAtWork::own_turn, &ChatAtWork::stop, "Stopped.", Told::Stopped},
        {"a force stop of a prompt's turn", &ChatAtWork::prompt_turn,
         [](ChatAtWork& c) {
             // The first stop alone leaves the prompt's turn open, as the agent never answers it.
             // The second, three seconds later, ends the turn without the agent, and the chat says
             // that it was stuck.
             c.stop();
             c.app.advance_clock(std::chrono::seconds(3));
             c.stop();
         },
         stuck, Told::Stopped},
        {"giving up a silent sign-in", &ChatAtWork::silent_sign_in, &ChatAtWork::stop, unanswered, Told::Stopped},
        {"a sign-in the agent answers", &ChatAtWork::silent_sign_in,
         [](ChatAtWork& c) {
             // An empty result is a success, so this is the one road that ends as finished.
             c.link->answer_sign_in(base::Result<void>{});
             c.app.run_until_idle();
         },
         "Signed in. Send your message again.", Told::Finished},
        {"a stop from another chat in the agent's own turn", &ChatAtWork::own_turn,
         &ChatAtWork::stopped_from_another_chat, elsewhere, Told::Stopped},
        {"a stop from another chat during a sign-in", &ChatAtWork::silent_sign_in,
         &ChatAtWork::stopped_from_another_chat, elsewhere, Told::Stopped},
        {"the agent's process ending in its own turn", &ChatAtWork::own_turn, &ChatAtWork::program_ends,
         "Claude Code stopped.", Told::Failed},
        {"the agent's process ending during a sign-in", &ChatAtWork::silent_sign_in, &ChatAtWork::program_ends,
         "Claude Code stopped.", Told::Failed},
    };
    for (const Road& road : roads) {
        // A new chat and tracker for each road, so that no entry or state of the road before can
        // pass for this one's.
        ChatAtWork chat;
        road.work(chat);
        // Besides checking that the work is under way, this tick gives the tracker the working
        // state that the ending is measured against.
        ASSERT_EQ(chat.tick().companion.working, 1u) << road.name;
        road.end(chat);
        const TickOutput out = chat.tick();

        EXPECT_EQ(chat.last_line(), road.line) << road.name;
        EXPECT_EQ(chat.last_is_error(), road.told == Told::Failed) << road.name;
        EXPECT_EQ(out.companion.working, 0u) << road.name;
        ASSERT_EQ(out.companion.ended.size(), 1u) << road.name;
        EXPECT_EQ(out.companion.ended[0].text, road.line) << road.name;
        EXPECT_EQ(out.companion.ended[0].stopped, road.told == Told::Stopped) << road.name;
        EXPECT_EQ(out.companion.ended[0].error, road.told == Told::Failed) << road.name;
        const char* words = road.told == Told::Stopped    ? "stopped"
                            : road.told == Told::Finished ? "finished"
                                                          : "stopped with an error";
        // Exactly one notice: its title is the chat's title with the word for the ending, and its
        // body is the very line the chat shows.
        ASSERT_EQ(out.notices.size(), 1u) << road.name;
        EXPECT_EQ(out.notices[0].title, chat.chat().title() + ": " + words) << road.name;
        EXPECT_EQ(out.notices[0].body, road.line) << road.name;
    }
}

// The quit stops the agents after every chat was saved: a chat is left as it
// was, and nothing tells of an ending that did not happen.
TEST(ChatEndings, the_quit_leaves_a_turn_or_a_sign_in_as_it_was_and_tells_nothing) {
    for (bool signing_in : {false, true}) {
        ChatAtWork chat;
        if (signing_in)
            chat.silent_sign_in();
        else
            chat.prompt_turn();
        ASSERT_EQ(chat.tick().companion.working, 1u);
        // Saving for the quit comes before the program ends. Without it, the same exit would add
        // "Claude Code stopped." and be told as a failure, as in the roads above.
        chat.p().thread().update(chat.app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) { t.save_at_quit(cx); });
        // Counted after the save, so the comparison covers only what the program's end might add.
        const std::size_t entries = chat.chat().entries().size();
        chat.program_ends();
        const TickOutput out = chat.tick();
        EXPECT_EQ(chat.chat().entries().size(), entries) << signing_in;
        EXPECT_TRUE(out.companion.ended.empty()) << signing_in;
        EXPECT_TRUE(out.notices.empty()) << signing_in;
    }
}

// Giving up a sign-in ends the program, which cannot call it off; the card
// still signs in, on the program the chat's next press starts.
TEST(ChatEndings, the_card_of_a_sign_in_given_up_signs_in_again_on_a_new_program) {
    ChatAtWork chat;
    chat.silent_sign_in();
    chat.stop();
    // Keeps the first connection within reach, since `link` is about to be replaced.
    const auto ended = chat.link;
    EXPECT_EQ(ended->stops, 1);
    EXPECT_FALSE(chat.chat().connection());

    // This connection does not hold back sign-ins, so the press below is answered at once.
    chat.link = std::make_shared<agent::test_support::FakeConnection>();
    chat.press_card();
    EXPECT_EQ(chat.link->sign_ins, std::vector<std::string>{"oauth"});
    // Still only the first press: the second went to the new connection alone.
    EXPECT_EQ(ended->sign_ins, std::vector<std::string>{"oauth"});
    EXPECT_EQ(chat.last_line(), "Signed in. Send your message again.");
}

}  // namespace
}  // namespace workspace::attention
