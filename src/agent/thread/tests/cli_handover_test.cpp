/*
 * Tests how a chat lets go of its agent session, mostly when it moves to the agent's command-line
 * program through hand_over_to_cli(). A fake connection records what is sent and replies when the
 * test says so, which lets a test hold a turn, an opening or a close at a chosen point. Work runs
 * when the app is run until idle, and time passes when the clock is advanced. The cases cover the
 * refusals, the closing of a single session, the restart of the whole agent, and what is stored.
 */
#include <gtest/gtest.h>

#include "agent/connection/agent_session.h"
#include "runtime/queue.h"
#include "test_support/held_database.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConnection;
using test_support::json;

class Handover : public test_support::ThreadFixture {
protected:
    // Sets whether the agent can close a single session. That decides what happens while another
    // chat is at work: the hand-over goes ahead or is refused.
    static AgentHandshake closes(bool can) {
        AgentHandshake h;
        h.session_close = can;
        return h;
    }
    base::Result<CliHandover> hand_over(const runtime::Entity<ChatThread>& thread) {
        // The preset error is what a test sees if the callback does not run.
        base::Result<CliHandover> out = base::fail("The chat is gone.");
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { out = t.hand_over_to_cli(cx); });
        return out;
    }
    std::string refusal(const runtime::Entity<ChatThread>& thread) {
        auto out = hand_over(thread);
        // An unexpected success becomes plain text, so the comparison in the test fails with a
        // readable message instead of reading an error that is not there.
        return out ? std::string("handed over") : out.error().message();
    }
    // A second chat of the connection whose turn runs: its prompt waits for the agent.
    runtime::Entity<ChatThread> busy_chat(const std::shared_ptr<FakeConnection>& connection) {
        auto other = new_thread();
        submit(other, "work", connection);
        open(connection, "other");
        // Makes sure the prompt has gone out and is unanswered; without that the chat would not
        // count as being at work, and the tests built on it would prove nothing.
        EXPECT_EQ(connection->waiting("session/prompt"), 1u);
        return other;
    }
};

TEST_F(Handover, a_busy_chat_or_one_with_something_pending_is_refused) {
    {
        auto connection = std::make_shared<FakeConnection>();
        auto thread = new_thread();
        submit(thread, "hi", connection);
        // The session is not even open yet: a submitted message counts as work from the start.
        EXPECT_EQ(refusal(thread), "Claude Code is still working. Stop it, or wait, then switch to its CLI.");
        // Being stopped still counts as working.
        open(connection);
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop_turn(cx); });
        EXPECT_EQ(refusal(thread), "Claude Code is still working. Stop it, or wait, then switch to its CLI.");
    }
    {
        auto connection = std::make_shared<FakeConnection>();
        auto thread = new_thread();
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        open(connection);
        // The request finds its chat by the session id, so "s1" has to be the session opened
        // above. With an unknown id it would be answered "cancelled" at once and no question would
        // be pending.
        app.update([&](runtime::App& a) {
            route_agent_request(connection, "session/request_permission", 1,
                                json(R"({"sessionId":"s1","toolCall":{"toolCallId":"t1","title":"Run ls"},)"
                                     R"("options":[{"optionId":"y","name":"Allow","kind":"allow_once"}]})"),
                                a);
        });
        app.run_until_idle();
        EXPECT_EQ(refusal(thread), "Claude Code waits for an answer. Answer it, then switch.");
    }
    {
        // A prompt left waiting by a stop while its turn was starting.
        auto connection = std::make_shared<FakeConnection>();
        auto thread = new_thread();
        submit(thread, "first", connection);
        // The first message's turn is still starting, so this one goes into the queue, and
        // stopping the turn leaves it there.
        submit(thread, "second", connection);
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop_turn(cx); });
        app.run_until_idle();
        // Checks the setup: with an empty queue the refusal below would not be about waiting
        // messages.
        ASSERT_EQ(read(thread).queue().size(), 1u);
        EXPECT_EQ(refusal(thread), "Messages are still waiting to be sent in this chat.");
    }
    {
        // Another chat at work on an agent that cannot close one session.
        auto connection = std::make_shared<FakeConnection>(closes(false));
        // The agent cannot close one session, so letting go would mean stopping the program under
        // the other chat.
        auto other = busy_chat(connection);
        auto thread = new_thread();
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        open(connection, "mine");
        EXPECT_EQ(refusal(thread),
                  "Claude Code cannot let go of this conversation while another of its chats here is "
                  "at work. Wait for that chat, then switch.");
        // A refusal changes nothing: the chat keeps its session.
        EXPECT_EQ(read(thread).acp_session_id(), "mine");
    }
}

TEST_F(Handover, with_another_chat_at_work_only_this_session_is_closed_within_five_seconds) {
    // One round has the agent answer the close; in the other it stays silent and the time limit
    // has to end the task.
    for (bool answered : {true, false}) {
        auto connection = std::make_shared<FakeConnection>(closes(true));
        auto thread = new_thread();
        submit(thread, "hi", connection);
        open(connection, "mine");
        // Ends this chat's turn, as it would be refused while working. The message it sent also
        // gives the session something to continue, so its id is handed over.
        connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
        auto other = busy_chat(connection);

        auto handover = hand_over(thread);
        ASSERT_TRUE(handover) << handover.error().message();
        EXPECT_EQ(handover->session_id, "mine");
        EXPECT_EQ(handover->folder, spec().folder);
        ASSERT_TRUE(handover->stored_chat);
        EXPECT_FALSE(handover->close_task.is_empty());
        // The caller owns the close. It is kept in a local because dropping the task would drop
        // the work with it.
        runtime::Task<void> close = std::move(handover->close_task);
        app.run_until_idle();
        auto closes_sent = connection->sent("session/close");
        ASSERT_EQ(closes_sent.size(), 1u);
        EXPECT_EQ(base::to_json_text(closes_sent[0]), R"({"sessionId":"mine"})");
        // The request is out but unanswered, and no time has passed yet.
        EXPECT_TRUE(close.is_pending());
        if (answered)
            connection->answer("session/close", "{}");
        else
            app.advance_clock(5s);
        app.run_until_idle();
        EXPECT_FALSE(close.is_pending()) << answered;

        // The program goes on for the other chat; this one holds nothing.
        EXPECT_EQ(connection->stops, 0);
        // The session is gone from the chat in both rounds, whether or not the agent confirmed the
        // close.
        EXPECT_FALSE(read(thread).acp_session_id());
        EXPECT_EQ(read(other).phase(), TurnPhase::Running);
    }
}

TEST_F(Handover, alone_on_its_connection_the_chat_restarts_the_agent) {
    auto connection = std::make_shared<FakeConnection>(closes(true));
    // A second chat on the same connection with no turn running, so it does not stand in the way
    // of a restart.
    auto idle = new_thread();
    with(idle, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    open(connection, "idle");
    auto thread = new_thread();
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    // Answered by hand to supply the modes and models. The current mode "plan" is what the
    // hand-over has to carry along.
    connection->answer(
        "session/new",
        R"({"sessionId":"mine","modes":{"currentModeId":"plan","availableModes":[{"id":"plan","name":"Plan"}]},)"
        R"("models":{"currentModelId":"","availableModels":[{"modelId":"big","name":"Big"}]}})");
    app.run_until_idle();

    auto handover = hand_over(thread);
    ASSERT_TRUE(handover) << handover.error().message();
    // Nothing the user wrote: no session to continue.
    EXPECT_FALSE(handover->session_id);
    EXPECT_FALSE(handover->model);
    EXPECT_EQ(handover->mode, "plan");
    // The agent could close a single session, but stopping the whole program makes that needless,
    // so there is no close task and no request.
    EXPECT_TRUE(handover->close_task.is_empty());
    app.run_until_idle();
    EXPECT_TRUE(connection->sent("session/close").empty());
    EXPECT_EQ(connection->stops, 1);
    EXPECT_EQ(connection->exit_message(), "Claude Code restarted.");
    // The other chat loses its session as well, because a stop empties the connection's table and
    // tells its chats.
    EXPECT_FALSE(read(idle).acp_session_id());
}

TEST_F(Handover, a_stored_chat_without_a_live_session_hands_over_its_recorded_one) {
    auto row = store::create_session(store(), project().id, "Earlier", "claude");
    ASSERT_TRUE(row);
    ASSERT_TRUE(store::set_acp_session_id(store(), row->id, "old-1"));
    // The id is written to the store and to this copy, since the chat is built from the copy.
    row->acp_session_id = "old-1";
    auto body = agent::stored_row(ThreadEntry{UserMessage{"Hi", {}, std::nullopt}});
    ASSERT_TRUE(body);
    ASSERT_TRUE(store::add_messages(store(), row->id, {*body}));
    auto thread = stored_thread(*row);
    // Pushed but not stored by the test itself: the hand-over has to see to it. One row stored
    // above and this one make the two expected at the end.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(AgentMessageEntry{"Hello"}, cx); });
    auto handover = hand_over(thread);
    ASSERT_TRUE(handover) << handover.error().message();
    EXPECT_EQ(handover->session_id, "old-1");
    // On the writer lane, ahead of what the program appends to the same rows.
    app.run_until_idle();
    auto rows = store::messages_of_session(store(), row->id);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2u);
}

// Another process holds the database while the chat moves into its program:
// the hand-over waits for nothing, and what the chat said is stored once the
// lock goes, also when the chat was let go meanwhile.
TEST_F(Handover, under_another_processs_lock_the_hand_over_waits_for_nothing_and_the_rows_follow) {
    auto row = store::create_session(store(), project().id, "Earlier", "claude");
    ASSERT_TRUE(row);
    auto thread = stored_thread(*row);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(UserMessage{"Hi", {}, std::nullopt}, cx);
        t.push_entry(AgentMessageEntry{"Hello"}, cx);
    });
    const auto stored_rows = [&] {
        auto rows = store::messages_of_session(store(), row->id);
        // A failed read counts as no rows, which keeps the helper usable in a plain comparison.
        return rows ? rows->size() : 0u;
    };
    // Locked after the entries are pushed and before the app runs, so their writes meet the lock.
    qm_test::HeldDatabase held(*store().file_name());
    {
        // As the window's key does: the checked build stops any store call
        // made here.
        runtime::detail::UiDispatch in_the_window;
        auto handover = hand_over(thread);
        ASSERT_TRUE(handover) << handover.error().message();
    }
    // The lane's tries under the lock are refused, each after the busy wait.
    app.run_until_idle();
    // The refused rows are still marked as owed to the store.
    EXPECT_TRUE(read(thread).unsaved());
    // Lets go of the test's handle while the rows are unsaved; they must reach the store without
    // it.
    thread = {};
    app.run_until_idle();
    held.release();
    // The lock is gone, but the clock has not moved, so no new try has been made. Advancing it by
    // two seconds brings the retry that stores both entries.
    EXPECT_EQ(stored_rows(), 0u);
    app.advance_clock(2s);
    app.run_until_idle();
    EXPECT_EQ(stored_rows(), 2u);
}

TEST_F(Handover, a_new_account_closes_the_session_before_the_connection_goes) {
    auto connection = std::make_shared<FakeConnection>(closes(true));
    auto thread = new_thread();
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    open(connection, "s1");
    // Changing the account gives up the session held under the old one. The close must still go
    // out on the old connection, which the test's own pointer keeps at hand for checking.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.set_account("work", cx); });
    app.run_until_idle();
    auto closes_sent = connection->sent("session/close");
    ASSERT_EQ(closes_sent.size(), 1u);
    EXPECT_EQ(base::to_json_text(closes_sent[0]), R"({"sessionId":"s1"})");
    // The close was not answered here, so the chat drops its session without waiting for the
    // agent.
    EXPECT_FALSE(read(thread).acp_session_id());
    EXPECT_EQ(read(thread).turn().account, "work");
}

}  // namespace
}  // namespace agent
