/*
 * Drives ChatThread turns from prompt to stored transcript, with a FakeConnection standing in for
 * the agent process. A test submits a prompt, answers the waiting "session/new" through `open`,
 * streams updates, then answers or fails "session/prompt" by hand. Effects are read back from the
 * thread's phase, entries and queue, from the store, from the connection's record of what was
 * sent, and from the shared `events` list. Time moves just when a test advances the app's clock,
 * so the order of answers, `run_until_idle` and clock steps decides which outcome a test sees.
 * Many expectations count entries from the end, because a turn's closing lines are appended last.
 */
#include <functional>

#include <gtest/gtest.h>

#include "agent/records/entries.h"
#include "agent/records/tests/scroll_probe.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConnection;
using test_support::json;
using test_support::row_created_event;
using test_support::turn_ended_event;

// GoogleTest builds a new fixture object for each test, so members such as `events` start anew.
// Within one test they are shared by every chat it creates, which is why tests clear `events`
// before checking an exact list.
class Turns : public test_support::ThreadFixture {
protected:
    // A chat whose first turn has come to its end, with the events so far forgotten.
    runtime::Entity<ChatThread> after_one_turn(const std::shared_ptr<FakeConnection>& connection) {
        auto thread = new_thread();
        submit(thread, "start", connection);
        // The prompt goes out once the session is open, so this has to come before the answer
        // below; otherwise there would be no "session/prompt" request waiting to be answered.
        open(connection);
        connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
        // With the first turn's events gone, a later comparison with a list of one
        // turn_ended_event proves that the next turn ended exactly once.
        events.clear();
        return thread;
    }
};

// Gives one comparable string for an entry whatever its kind: the text where the entry has one,
// the title for a tool call. Other kinds give an empty string, so comparing them with a sentence
// fails the expectation instead of the build.
std::string text_of(const ThreadEntry& entry) {
    // The lambda names std::string as its return type because the branches return different types,
    // and std::visit needs the same result type for every alternative.
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // `if constexpr` is needed here: a plain `if` would compile `e.text` for alternatives
            // that have no such member.
            if constexpr (std::is_same_v<T, UserMessage> || std::is_same_v<T, AgentMessageEntry> ||
                          std::is_same_v<T, ThoughtEntry> || std::is_same_v<T, NoticeEntry> ||
                          std::is_same_v<T, ErrorEntry> || std::is_same_v<T, RestoredEntry>)
                return std::string(std::string_view(e.text));
            else if constexpr (std::is_same_v<T, ToolCallEntry>)
                return e.tool.title;
            else
                return "";
        },
        entry);
}

// Follows one turn through its four stations: starting, running, waiting for the agent's quiet,
// idle. The transcript is then rebuilt from the store and compared entry by entry, so a field lost
// in saving shows up here.
TEST_F(Turns, a_whole_turn_is_sent_streamed_saved_and_read_back) {
    // The checkpoint looked for further down is taken in this repository, so it has to exist
    // before the prompt is submitted.
    make_repository();
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "Fix the bug", connection);

    EXPECT_EQ(read(thread).phase(), TurnPhase::Starting);
    // Comparing the whole list shows that submitting announced the new row once and nothing else,
    // before the agent had answered anything.
    ASSERT_EQ(events, (std::vector<std::size_t>{row_created_event}));
    auto new_params = connection->sent("session/new");
    ASSERT_EQ(new_params.size(), 1u);
    // Compares the serialized text, so an extra or missing parameter fails too. The doubled braces
    // are fmt's escape for single ones in the JSON.
    EXPECT_EQ(base::to_json_text(new_params[0]),
              fmt::format(R"({{"cwd":"{}","mcpServers":[]}})", spec().folder.string()));
    open(connection);

    const auto made = checkpoints();
    // One prompt makes one checkpoint, labelled with the prompt's text. Its id is kept to be
    // matched with the user message's `checkpoint`, both in memory and after reading back.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].second, "Fix the bug");
    const std::string checkpoint = made[0].first;
    EXPECT_EQ(read(thread).phase(), TurnPhase::Running);
    auto prompt_params = connection->sent("session/prompt");
    ASSERT_EQ(prompt_params.size(), 1u);
    EXPECT_EQ(prompt_params[0]["sessionId"], "s1");
    // Looks at the last block of the prompt, so the check holds whatever blocks may stand before
    // the user's text.
    EXPECT_EQ(prompt_params[0]["prompt"].back()["text"], "Fix the bug");
    EXPECT_EQ(read(thread).acp_session_id(), "s1");

    // The updates that follow fold into three entries. The thought becomes entry 1, the tool call
    // and its update share entry 2 through the id "t1", and the two message chunks join as "Fixed
    // it." in entry 3. With the prompt as entry 0 that makes the 4 entries expected below.
    update(connection, "s1", R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"Looking"}})");
    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Run ls","kind":"execute","status":"in_progress"})");
    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed","content":[{"type":"content","content":{"type":"text","text":"a.txt"}}]})");
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Fixed "}})");
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"it."}})");
    // This notice adds no entry to the transcript: the count below stays at 4, and entry 3 is
    // still the agent's message.
    update(connection, "s1", R"({"sessionUpdate":"notice","severity":"error","title":"Slow down"})");
    // One connection can serve several sessions, so updates are matched by session id. If this one
    // were taken in, the last entry would read "Fixed it.not ours".
    update(connection, "other",
           R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"not ours"}})");

    // The count of -1 tests a value that doesn't fit an unsigned field. It comes out as absent,
    // not as a huge number, and the two good counts beside it are kept.
    connection->answer(
        "session/prompt",
        R"({"stopReason":"end_turn","usage":{"inputTokens":12,"outputTokens":3,"cachedReadTokens":-1}})");
    app.run_until_idle();
    // The tool changed a moment ago: the turn waits for the agent a while longer.
    EXPECT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    EXPECT_NE(events.back(), turn_ended_event);
    // Eleven seconds is longer than the quiet after which an agent's turn ends;
    // an_agent_turn_ends_after_quiet_unless_a_tool_still_runs shows that end at nine seconds.
    app.advance_clock(11s);

    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    EXPECT_EQ(events.back(), turn_ended_event);
    ASSERT_EQ(t.entries().size(), 4u);
    EXPECT_EQ(std::get<UserMessage>(t.entries()[0]).checkpoint, checkpoint);
    EXPECT_EQ(text_of(t.entries()[1]), "Looking");
    const ToolEntry& tool = std::get<ToolCallEntry>(t.entries()[2]).tool;
    EXPECT_EQ(tool.status, ToolStatus::Done);
    EXPECT_EQ(tool.output, "a.txt");
    EXPECT_EQ(text_of(t.entries()[3]), "Fixed it.");
    ASSERT_TRUE(t.usage());
    EXPECT_EQ(t.usage()->input_tokens, 12u);
    EXPECT_EQ(t.usage()->output_tokens, 3u);
    EXPECT_FALSE(t.usage()->cached_read_tokens);
    // The saved count equals the number of entries, so nothing of the finished turn is still open
    // to change.
    EXPECT_EQ(t.saved().saved_count, 4u);

    // What was saved reads back as the same transcript.
    auto row = t.session();
    ASSERT_TRUE(row);
    // Builds a second thread from the stored row, so what it shows comes from the store and not
    // from the first thread's memory.
    auto again = stored_thread(*row);
    const ChatThread& back = read(again);
    ASSERT_EQ(back.entries().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        auto a = stored_entry_of(t.entries()[i]);
        auto b = stored_entry_of(back.entries()[i]);
        // An entry may have no stored form, and the next line dereferences both values, so this
        // must stop the test rather than merely record a failure.
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(same_saved_entry(*a, *b)) << i;
    }
    EXPECT_EQ(std::get<UserMessage>(back.entries()[0]).checkpoint, checkpoint);
    // The usage saved with the turn comes back with the chat.
    ASSERT_TRUE(t.session_usage());
    EXPECT_EQ(t.session_usage()->input_tokens, 12u);
    EXPECT_EQ(back.session_usage(), t.session_usage());
}

// The queue hands over one prompt per finished turn. With "two" and "three" waiting, the first
// end_turn sends "two" and leaves "three", which then stays put because the second turn is
// cancelled.
TEST_F(Turns, prompts_sent_during_a_turn_wait_and_go_out_in_order) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "one", connection);
    open(connection);
    submit(thread, "two", connection);
    submit(thread, "three", connection);
    EXPECT_EQ(read(thread).queue().size(), 2u);
    EXPECT_EQ(connection->sent("session/prompt").size(), 1u);

    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    auto prompts = connection->sent("session/prompt");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1]["prompt"].back()["text"], "two");
    // Still one "session/new": a later prompt reuses the session opened for the first.
    EXPECT_EQ(connection->sent("session/new").size(), 1u);

    // A cancelled turn leaves the rest waiting.
    connection->answer("session/prompt", R"({"stopReason":"cancelled"})");
    app.run_until_idle();
    // Both counts matter. Two prompts sent and one waiting shows that "three" was neither sent nor
    // dropped when the turn was cancelled.
    EXPECT_EQ(connection->sent("session/prompt").size(), 2u);
    EXPECT_EQ(read(thread).queue().size(), 1u);
    EXPECT_EQ(text_of(read(thread).entries().back()), "Stopped.");
}

TEST_F(Turns, the_stop_reasons_and_errors_end_the_turn_with_their_notices) {
    // `reply` is the raw result of "session/prompt" and `notice` the exact line it must leave in
    // the chat. The cases cover known reasons, one of them with an unknown extra field that is
    // ignored, a reply without the required field, and a reason outside the known set.
    struct Case {
        const char* reply;
        const char* notice;
        bool is_error;
    } cases[] = {
        {R"({"stopReason":"max_tokens"})", "The agent hit its output limit.", true},
        {R"({"stopReason":"refusal","extra":1})", "The agent declined to continue.", true},
        {R"({"usage":{"inputTokens":5}})", "Unexpected prompt reply: missing field `stopReason`", true},
        {R"({"stopReason":"paused"})",
         "Unexpected prompt reply: unknown variant `paused`, expected one of `end_turn`, `max_tokens`, "
         "`max_turn_requests`, `refusal`, `cancelled`",
         true},
    };
    // A new thread and connection per case keep one case's notice from satisfying the next.
    for (const Case& c : cases) {
        auto connection = std::make_shared<FakeConnection>();
        auto thread = new_thread();
        submit(thread, "go", connection);
        open(connection);
        connection->answer("session/prompt", c.reply);
        app.run_until_idle();
        const ChatThread& t = read(thread);
        EXPECT_EQ(t.phase(), TurnPhase::Idle) << c.reply;
        // A pointer from get_if lets a wrong kind of entry fail with the case's reply in the
        // message; std::get would throw and lose which case it was.
        const auto* last = std::get_if<NoticeEntry>(&t.entries().back());
        ASSERT_TRUE(last) << c.reply;
        EXPECT_EQ(last->text, c.notice);
        EXPECT_EQ(last->is_error, c.is_error);
    }
}

// An error on "session/new" ends the turn with a notice and clears the session task. If that task
// stayed, the next prompt would wait on a request that has already failed.
TEST_F(Turns, a_failed_opening_ends_the_turn_and_the_next_prompt_opens_again) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "hello", connection);
    connection->fail("session/new", -32000, "Authentication required");
    app.run_until_idle();
    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    const auto& last = std::get<NoticeEntry>(t.entries().back());
    // The notice joins the agent's message and the error code, and this failure also gets a hint
    // on how to log in.
    EXPECT_EQ(last.text,
              "Could not start a session: Authentication required (code -32000)\n\nRun `claude` in a terminal once "
              "and log in.");
    EXPECT_TRUE(last.is_error);
    EXPECT_FALSE(t.has_session_task());

    submit(thread, "again", connection);
    // Two requests in total: the failed one, and a new one made for "again" on the same
    // connection.
    EXPECT_EQ(connection->sent("session/new").size(), 2u);
}

// Cuts a turn off while a message is half streamed and a tool is still running. Both entries must
// stay in the chat and in the store, followed by a notice that carries the process's last stderr
// lines.
TEST_F(Turns, the_agent_process_ending_mid_turn_loses_no_finished_entry) {
    auto connection = std::make_shared<FakeConnection>();
    connection->stderr_lines = {"boom", "trace"};
    auto thread = new_thread();
    submit(thread, "work", connection);
    open(connection);
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Half"}})");
    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Build","kind":"execute","status":"in_progress"})");
    // Reports the exit through the connection, not to one chat, as the process belongs to the
    // connection and the chats on it hear of it from there.
    app.update([&](runtime::App& a) { route_agent_exit(*connection, a); });
    app.run_until_idle();

    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    // The session ended with the process, so its id must go; a later prompt that kept using it
    // would address a session the new process doesn't have.
    EXPECT_FALSE(t.acp_session_id());
    // Four entries: the prompt, the half message, the tool call and the closing notice. The same
    // four are counted as rows in the store below.
    ASSERT_EQ(t.entries().size(), 4u);
    EXPECT_EQ(text_of(t.entries()[3]), "Claude Code stopped:\nboom\ntrace");
    EXPECT_EQ(connection->exit_message(), "Claude Code stopped:\nboom\ntrace");
    auto rows = store::messages_of_session(store(), t.session()->id);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 4u);
    // A chat whose agent ended has no tool call at work, in memory or stored.
    EXPECT_EQ(std::get<ToolCallEntry>(t.entries()[2]).tool.status, ToolStatus::Failed);
    auto again = stored_thread(*t.session());
    EXPECT_EQ(std::get<ToolCallEntry>(read(again).entries()[2]).tool.status, ToolStatus::Failed);
}

TEST_F(Turns, a_running_turn_is_saved_as_it_goes_and_its_end_leaves_one_row_an_entry) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "work", connection);
    open(connection);
    // Reads the rows from the store again on every call, so comparing it before and after a step
    // shows what that step wrote.
    const auto bodies = [&] {
        std::vector<std::string> out;
        auto rows = store::messages_of_session(store(), read(thread).session()->id);
        // EXPECT_TRUE and not ASSERT_TRUE, since a fatal assertion returns without a value and
        // wouldn't compile in a lambda that returns a vector.
        EXPECT_TRUE(rows);
        if (rows)
            for (const auto& row : *rows) out.push_back(row.body);
        return out;
    };
    // The bodies the rows would have if the entries in memory were written now. Equal to
    // `bodies()` means the store is up to date; different means a save is still due.
    const auto saved_bodies = [&] {
        std::vector<std::string> out;
        for (const ThreadEntry& entry : read(thread).entries()) out.push_back(stored_row(entry)->body);
        return out;
    };
    // The user's message already has its row while the turn is running.
    ASSERT_EQ(bodies().size(), 1u);

    // A new entry is saved at once; a piece streamed into it waits a moment
    // and then rewrites the same row.
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Reading "}})");
    EXPECT_EQ(bodies(), saved_bodies());
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"it."}})");
    // Memory holds "Reading it." while the row still says "Reading ", because the second chunk
    // waits for the save interval.
    EXPECT_NE(bodies(), saved_bodies());
    app.advance_clock(ChatThread::turn_save_interval);
    EXPECT_EQ(bodies(), saved_bodies());
    // Two rows, not three: the delayed save replaced the message's row instead of adding another.
    ASSERT_EQ(bodies().size(), 2u);
    // A new entry ends the one before it: saved at once.
    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Run ls","kind":"execute","status":"in_progress"})");
    EXPECT_EQ(bodies(), saved_bodies());
    update(connection, "s1", R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})");
    // Having a row and being counted as saved are different things. Several entries are in the
    // store by now, but the count stays at 1, the prompt, because the rest can still change while
    // the turn runs.
    EXPECT_EQ(read(thread).saved().saved_count, 1u) << "nothing of the turn is settled yet";

    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    // The tool changed just before the reply, so the turn needs the quiet time to pass before it
    // is idle and its entries are settled.
    app.advance_clock(11s);
    ASSERT_EQ(read(thread).phase(), TurnPhase::Idle);
    EXPECT_EQ(bodies(), saved_bodies());
    EXPECT_EQ(read(thread).saved().saved_count, read(thread).entries().size());
    // Nothing is saved after the turn.
    const std::vector<std::string> at_end = bodies();
    // Three intervals give a save left over from the turn enough time to run and show itself as a
    // changed row.
    app.advance_clock(ChatThread::turn_save_interval * 3);
    EXPECT_EQ(bodies(), at_end);
}

TEST_F(Turns, a_call_id_an_earlier_turn_used_is_a_new_call_that_its_updates_go_to) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    // Plays one full turn that reuses the call id "t1" each time. The ASSERT at its end leaves
    // just this lambda, not the test that calls it.
    const auto turn = [&](std::string text, std::string_view title) {
        submit(thread, std::move(text), connection);
        // A request for a session is waiting in the first turn alone; the second goes out on the
        // session already open, where `open` would have nothing to answer.
        if (connection->waiting("session/new") > 0) open(connection);
        update(connection, "s1",
               fmt::format(R"({{"sessionUpdate":"tool_call","toolCallId":"t1","title":"{}","kind":"execute",)"
                           R"("status":"in_progress"}})",
                           title));
        update(connection, "s1", R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})");
        connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
        app.advance_clock(11s);
        ASSERT_EQ(read(thread).phase(), TurnPhase::Idle);
    };
    turn("first", "Run ls");
    // Marks where the second turn's entries begin. The redraw ranges collected so far are drained
    // right after, so those read later come from the second turn.
    const std::size_t second_starts = read(thread).entries().size();
    (void)test_support::take_unmeasured(rows_of(thread).read(app).list());
    turn("second", "Run make");

    const ChatThread& t = read(thread);
    const auto calls = [&](const std::vector<ThreadEntry>& entries) {
        std::vector<std::pair<std::string, ToolStatus>> out;
        for (const ThreadEntry& entry : entries)
            if (const auto* call = std::get_if<ToolCallEntry>(&entry))
                out.emplace_back(call->tool.title, call->tool.status);
        return out;
    };
    // Two pairs are expected because the id counts within its turn. If it were looked up across
    // the whole chat, the second "t1" would change the first call's entry and leave a single one.
    const std::vector<std::pair<std::string, ToolStatus>> both = {{"Run ls", ToolStatus::Done},
                                                                  {"Run make", ToolStatus::Done}};
    EXPECT_EQ(calls(t.entries()), both);
    // The first turn's rows were left alone.
    for (const auto& [start, end] : test_support::take_unmeasured(rows_of(thread).read(app).list()))
        EXPECT_GE(start, second_starts - 1) << start << ".." << end;
    // The store holds both calls, as a chat read back shows them.
    auto again = stored_thread(*t.session());
    EXPECT_EQ(calls(read(again).entries()), both);
}

// A command's output arrives as pieces in `_meta`, beside the ordinary content. The pieces are
// appended to the entry's output, cleaned of terminal control codes, and the exit code comes with
// the last one.
TEST_F(Turns, a_commands_terminal_output_and_exit_code_reach_its_entry) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "build it", connection);
    open(connection);
    update(connection, "s1",
           R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"make","kind":"execute","status":"in_progress",)"
           R"("_meta":{"terminal_output_delta":{"data":"\u001b[32mcompiling\u001b[0m\n"}}})");
    // The carriage return makes "100%" overwrite "10%" on its line, as a terminal would show it.
    // Added to the first piece this gives "compiling\n100%\n"; the empty `content` doesn't clear
    // it.
    update(connection, "s1",
           R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","content":[],)"
           R"("_meta":{"terminal_output_delta":{"data":"10%\r100%\n"},"terminal_exit":{"exit_code":2}}})");
    const ToolEntry& tool = std::get<ToolCallEntry>(read(thread).entries().back()).tool;
    EXPECT_EQ(tool.output, "compiling\n100%\n");
    EXPECT_EQ(tool.exit_code, 2);

    update(connection, "s1",
           R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"failed","content":[)"
           R"({"type":"diff","path":"a.txt","oldText":"a\nb\n","newText":"a\nc\n"}]})");
    // Fetched again instead of reusing `tool`, since an update may replace or move the entry that
    // reference points to.
    const ToolEntry& done = std::get<ToolCallEntry>(read(thread).entries().back()).tool;
    EXPECT_EQ(done.output, "compiling\n100%\n") << "a content without text keeps the terminal's";
    ASSERT_EQ(done.diffs.size(), 1u);
    // The diff is worked out from the two texts line by line: "a" is in both and gets a space, "b"
    // is just in the old text and gets a minus, "c" just in the new and gets a plus.
    EXPECT_EQ(done.diffs[0].lines, (std::vector<std::string>{" a", "-b", "+c"}));
}

TEST_F(Turns, the_ticker_redraws_the_last_entry_each_second_while_the_turn_runs) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "work", connection);
    open(connection);
    auto scroll = rows_of(thread);
    (void)test_support::take_unmeasured(scroll.read(app).list());
    // The turn is running and nothing else happens, so a range found after this second comes from
    // the ticker. The prompt is the chat's one entry, which gives the range {0, 1}.
    app.advance_clock(1s);
    EXPECT_EQ(test_support::take_unmeasured(scroll.read(app).list()), (test_support::RowRanges{{0, 1}}));

    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    (void)test_support::take_unmeasured(scroll.read(app).list());
    // The ranges the turn's end itself caused were drained just before, so one found after these
    // three seconds would mean the ticker outlived the turn.
    app.advance_clock(3s);
    EXPECT_TRUE(test_support::take_unmeasured(scroll.read(app).list()).empty());
}

// An update that arrives with no prompt outstanding starts a turn of the agent's own. No reply
// will come to end it, so silence has to, and how much silence depends on whether a tool is still
// at work.
TEST_F(Turns, an_agent_turn_ends_after_quiet_unless_a_tool_still_runs) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = after_one_turn(connection);

    // The agent goes on by itself.
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"More"}})");
    EXPECT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    app.advance_clock(8s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    // Eight seconds left the turn open and the ninth closes it.
    app.advance_clock(1s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
    EXPECT_EQ(events, (std::vector<std::size_t>{turn_ended_event}));

    // A tool that keeps running holds the turn until 90 s without updates.
    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call","toolCallId":"t9","title":"Build","kind":"execute","status":"in_progress"})");
    EXPECT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    // Sixty seconds is far past the nine that ended the turn before, so it is the unfinished tool
    // that holds this one. The 31 seconds after it bring the silence to 91, past the limit of 90.
    app.advance_clock(60s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    app.advance_clock(31s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
}

// An agent's own turn has no reply to wait for, so stopping it must end it directly. The running
// tool would otherwise keep it open for the long limit.
TEST_F(Turns, an_agent_turn_ends_at_once_on_a_stop_or_a_lost_connection) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = after_one_turn(connection);

    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Watch","kind":"execute","status":"in_progress"})");
    ASSERT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    submit(thread, "next", connection);
    // The agent takes no steering: its turn is stopped and the message goes next.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.steer(cx); });
    app.run_until_idle();
    // The queued "next" is sent without a "cancelled" reply from the agent, unlike in a turn
    // started by a prompt, where the stop waits for that reply.
    EXPECT_EQ(events, (std::vector<std::size_t>{turn_ended_event}));
    ASSERT_EQ(connection->notifications.size(), 1u);
    auto prompts = connection->sent("session/prompt");
    // The first of the two is the "start" prompt from after_one_turn.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1]["prompt"].back()["text"], "next");
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);

    update(
        connection, "s1",
        R"({"sessionUpdate":"tool_call","toolCallId":"t2","title":"Watch","kind":"execute","status":"in_progress"})");
    ASSERT_EQ(read(thread).phase(), TurnPhase::AgentTurn);
    events.clear();
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.connection_lost("Claude Code stopped.", ChatThread::Loss::Failed, cx);
    });
    // A hundred seconds is past both quiet limits. A timer left over from the lost turn would fire
    // in that time and add a second turn_ended_event.
    app.advance_clock(100s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
    EXPECT_EQ(events, (std::vector<std::size_t>{turn_ended_event}));
    EXPECT_EQ(text_of(read(thread).entries().back()), "Claude Code stopped.");
}

// A lane whose copy is discarded while its agent works, in a turn of its own
// or signing in: the work is told as stopped, in the discard's sentence.
TEST_F(Turns, a_lane_discarded_while_its_agent_works_tells_that_work_stopped_in_its_sentence) {
    const std::string sentence = lane_copy_discarded(folder());
    // Both kinds of work make the chat busy by different routes, and losing the copy has to end
    // either one with the same sentence and a single event.
    for (bool signing_in : {false, true}) {
        ChatSpec lane = spec();
        lane.lane = true;
        auto connection = std::make_shared<FakeConnection>();
        // Keeps the sign-in unanswered, so that the chat is still busy with it when the copy is
        // lost.
        connection->hold_sign_in();
        // The program the chat's services give it when it has none.
        ChatServices given = services();
        given.connect = [connection](const ChatThread&, runtime::App&) { return connection; };
        // Created directly, not with new_thread, because both the spec and the services differ
        // here. It therefore has to be watched by hand for its events to reach `events`.
        auto thread = ChatThread::create(app, std::move(given), lane, claude());
        watch(thread);
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) {
            if (signing_in)
                t.sign_in(SignInMethod{"oauth", "Google", std::nullopt}, cx);
            else
                t.watch_agent_turn(0, cx);
        });
        if (signing_in) {
            EXPECT_EQ(connection->sign_ins, std::vector<std::string>{"oauth"});
        }
        ASSERT_TRUE(read(thread).busy());
        events.clear();
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.lose_copy(sentence, ChatThread::Told::InChat, cx); });
        app.run_until_idle();
        const ChatThread& t = read(thread);
        EXPECT_FALSE(t.busy()) << signing_in;
        ASSERT_TRUE(t.stopped_line()) << signing_in;
        EXPECT_EQ(*t.stopped_line(), sentence) << signing_in;
        if (!signing_in) {
            // The turn leaves "Stopped." as the entry before the last. The check is kept to this
            // case, as a sign-in is not a turn that was stopped.
            EXPECT_EQ(text_of(t.entries()[t.entries().size() - 2]), "Stopped.");
        }
        EXPECT_EQ(events, std::vector<std::size_t>{turn_ended_event}) << signing_in;
    }
}

// A stop escalates with time. The first presses ask the agent to cancel, and a press made after
// the agent has had time to react ends the process, which also ends the turns of other chats on
// it.
TEST_F(Turns, stopping_asks_the_agent_and_a_later_press_ends_its_process) {
    AgentHandshake channel;
    auto connection = std::make_shared<FakeConnection>(channel);
    auto other = new_thread();
    auto thread = new_thread();
    submit(thread, "long work", connection);
    open(connection);
    // Another chat on the same program hears about the stop.
    submit(other, "side", connection);
    open(connection, "s2");

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    // One second is too soon to force anything: the second press sends another notification, which
    // makes two, and the process goes on.
    app.advance_clock(1s);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    ASSERT_EQ(connection->notifications.size(), 2u);
    EXPECT_EQ(connection->notifications[0].first, "session/cancel");
    EXPECT_EQ(base::to_json_text(connection->notifications[0].second), R"({"sessionId":"s1"})");
    EXPECT_FALSE(read(thread).offers_force_stop(app.now()));

    // Now three seconds after the first press, with the agent still silent, the next press is
    // allowed to end the process.
    app.advance_clock(2s);
    EXPECT_TRUE(read(thread).offers_force_stop(app.now()));
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();

    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    // The chat lets go of the ended connection, so that the next message gets a new process
    // instead of a dead one.
    EXPECT_FALSE(t.connection());
    EXPECT_EQ(connection->stops, 1);
    // The stop adds two closing lines, "Stopped." and then the reason, so both are found by
    // counting back from the end.
    const auto n = t.entries().size();
    EXPECT_EQ(text_of(t.entries()[n - 2]), "Stopped.");
    EXPECT_EQ(text_of(t.entries()[n - 1]),
              "Claude Code did not stop when asked, so its process was ended. Your next message starts it again.");
    const ChatThread& o = read(other);
    EXPECT_EQ(o.phase(), TurnPhase::Idle);
    EXPECT_EQ(text_of(o.entries().back()), "Claude Code was stopped from another chat. Send a message to go on.");
    // The plain explanation of what the user did, not a failure.
    EXPECT_FALSE(std::get<NoticeEntry>(o.entries().back()).is_error);
    // What others show of the chat's ending (the companion's bubble) reads the same line.
    ASSERT_TRUE(o.stopped_line());
    EXPECT_EQ(*o.stopped_line(), text_of(o.entries().back()));
    // Its own stop is told by why the process was ended, the line after "Stopped.".
    ASSERT_TRUE(t.stopped_line());
    EXPECT_EQ(*t.stopped_line(), text_of(t.entries().back()));
}

// The session has no id yet, so there is nothing to cancel at the agent. The turn ends on the
// chat's side alone, and the prompt must not go out afterwards.
TEST_F(Turns, a_stop_while_starting_sends_nothing_and_ends_at_once) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "wait", connection);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
    const auto& entries = read(thread).entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(text_of(entries[entries.size() - 2]), "Stopped.");
    EXPECT_TRUE(connection->notifications.empty());
    EXPECT_TRUE(connection->sent("session/prompt").empty());
}

TEST_F(Turns, a_stop_of_a_start_that_never_answered_ends_the_program_and_the_next_message_starts_anew) {
    auto hung = std::make_shared<FakeConnection>();
    // Holds back the program's own start, a step before the session, so the chats haven't even
    // been able to send "session/new"; the last check of this test confirms that.
    hung->hold_start();
    auto thread = new_thread();
    auto other = new_thread();
    submit(thread, "hello", hung);
    submit(other, "me too", hung);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Starting);
    EXPECT_TRUE(read(thread).start_unanswered());
    // Passing the limit doesn't end the start by itself: the phase stays Starting until the user
    // presses stop.
    app.advance_clock(ChatThread::silent_start_limit + 1s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Starting);

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    // One press is enough here, without the wait a running turn needs, because a program that
    // hasn't answered its start can't act on a request to cancel.
    EXPECT_EQ(hung->stops, 1);
    EXPECT_TRUE(hung->exit_message());
    EXPECT_FALSE(t.connection());
    EXPECT_FALSE(t.has_session_task());
    const auto n = t.entries().size();
    // At least the prompt and the two closing lines, which also keeps `n - 2` from wrapping around
    // on a short list.
    ASSERT_GE(n, 3u);
    EXPECT_EQ(text_of(t.entries()[n - 2]), "Stopped.");
    EXPECT_EQ(text_of(t.entries()[n - 1]),
              "Claude Code had not finished starting, so its process was ended. Your next message starts it again.");
    ASSERT_TRUE(t.stopped_line()) << "told as stopped, not as finished";
    EXPECT_EQ(*t.stopped_line(), text_of(t.entries()[n - 1]));
    // The closing lines were added after the turn had ended and must be saved too, so the count
    // has to reach the very last entry.
    EXPECT_EQ(t.saved().saved_count, n);
    // The other chat waiting on the same start is let go as well.
    EXPECT_EQ(read(other).phase(), TurnPhase::Idle);
    EXPECT_EQ(text_of(read(other).entries().back()),
              "Claude Code was stopped from another chat. Send a message to go on.");

    // The next message goes out on the program started for it.
    auto fresh = std::make_shared<FakeConnection>();
    submit(thread, "again", fresh);
    open(fresh);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Running);
    ASSERT_EQ(fresh->sent("session/prompt").size(), 1u);
    EXPECT_EQ(fresh->sent("session/prompt")[0]["prompt"].back()["text"], "again");
    EXPECT_TRUE(hung->sent("session/new").empty());
}

TEST_F(Turns, a_session_that_never_opens_is_a_start_that_stop_ends_and_the_next_message_asks_again) {
    // The handshake answered; "session/new" never does.
    auto hung = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    auto other = new_thread();
    submit(thread, "hello", hung);
    submit(other, "me too", hung);
    // Unlike a held start, the handshake is done and each of the two chats has sent its own
    // request, so here it is the sessions that hang.
    EXPECT_EQ(hung->sent("session/new").size(), 2u);
    EXPECT_TRUE(read(thread).start_unanswered());
    app.advance_clock(ChatThread::silent_start_limit + 1s);
    EXPECT_EQ(read(thread).phase(), TurnPhase::Starting);

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    EXPECT_EQ(hung->stops, 1);
    // Were the task for the hung request kept, "again" would wait on it and the request counted on
    // `fresh` below would not be sent.
    EXPECT_FALSE(t.has_session_task());
    EXPECT_EQ(text_of(t.entries().back()),
              "Claude Code had not finished starting, so its process was ended. Your next message starts it again.");
    // The chat waiting on the same program hears why, not that it failed.
    EXPECT_EQ(read(other).phase(), TurnPhase::Idle);
    EXPECT_EQ(text_of(read(other).entries().back()),
              "Claude Code was stopped from another chat. Send a message to go on.");

    auto fresh = std::make_shared<FakeConnection>();
    submit(thread, "again", fresh);
    EXPECT_EQ(fresh->sent("session/new").size(), 1u);
    open(fresh);
    ASSERT_EQ(fresh->sent("session/prompt").size(), 1u);
}

// Ending the process is the way out of a hung opening just when no other chat is working with it.
// Here `busy` has a turn running, so the stop gives up this chat's request and leaves the process
// alone.
TEST_F(Turns, a_stop_of_a_session_that_never_opens_keeps_the_program_other_chats_are_at_work_with) {
    auto shared = std::make_shared<FakeConnection>();
    auto busy = new_thread();
    submit(busy, "work", shared);
    open(shared, "busy");
    ASSERT_EQ(read(busy).phase(), TurnPhase::Running);

    auto thread = new_thread();
    submit(thread, "hello", shared);
    EXPECT_TRUE(read(thread).start_unanswered());
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
    // No stop reached the program, and the other chat's turn is still running.
    EXPECT_EQ(shared->stops, 0);
    EXPECT_EQ(read(busy).phase(), TurnPhase::Running);
    EXPECT_EQ(text_of(read(thread).entries().back()),
              "Claude Code had not opened this chat's session; it goes on for the other chats. Your next message "
              "asks it again.");

    // The next message asks for a session again rather than waiting on the old request.
    submit(thread, "again", shared);
    // Three requests: the one for `busy`, the abandoned one, and the new one for "again".
    EXPECT_EQ(shared->sent("session/new").size(), 3u);
    open(shared, "s2");  // the abandoned request's late answer
    // Still the one prompt of `busy`. Had the late "s2" been accepted, "again" would have gone out
    // in a session the chat had already given up.
    EXPECT_EQ(shared->sent("session/prompt").size(), 1u);
    open(shared, "s3");
    ASSERT_EQ(shared->sent("session/prompt").size(), 2u);
    EXPECT_EQ(shared->sent("session/prompt")[1]["sessionId"], "s3");
}

TEST_F(Turns, a_message_left_unanswered_by_a_quit_says_so_when_the_chat_is_read_again) {
    const std::string note = "Claude Code had not answered this message when the program quit. Send it again to go on.";
    // `told` says whether the note must be the last entry when the chat is read back. It is
    // expected when the agent wrote nothing, whether the start hung or the prompt was already
    // sent.
    struct Case {
        std::string name;
        bool hung_start;
        bool agent_wrote;
        bool told;
    };
    const Case cases[] = {
        {"a start that never answered", true, false, true},
        {"a prompt the agent said nothing to", false, false, true},
        {"a reply under way", false, true, false},
    };
    for (const Case& c : cases) {
        auto connection = std::make_shared<FakeConnection>();
        // Has to be set before the prompt is submitted, since submitting is what starts the
        // program.
        if (c.hung_start) connection->hold_start();
        auto thread = new_thread();
        submit(thread, "hello", connection);
        if (!c.hung_start) open(connection);
        if (c.agent_wrote) {
            update(connection, "s1",
                   R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Work"}})");
            update(
                connection, "s1",
                R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Build","kind":"execute","status":"pending"})");
        }
        // Saves with the turn still open, as at a quit: no reply is given before or after, and the
        // chat is then rebuilt from its row.
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.save_at_quit(cx); });
        app.run_until_idle();
        auto again = stored_thread(*read(thread).session());
        const auto& entries = read(again).entries();
        ASSERT_FALSE(entries.empty()) << c.name;
        // Comparing the result with `told` covers both directions, so a note shown after a reply
        // was under way fails as well as a missing one.
        EXPECT_EQ(text_of(entries.back()) == note, c.told) << c.name;
        EXPECT_EQ(text_of(entries.front()), "hello") << c.name;
        for (const ThreadEntry& entry : entries) {
            if (const auto* call = std::get_if<ToolCallEntry>(&entry)) {
                // A call stored as pending can't go on once the program has quit, so it must read
                // back as failed and not as still at work. Just the third case has such a call.
                EXPECT_EQ(call->tool.status, ToolStatus::Failed) << c.name;
            }
        }
    }
}

// Covers the three outcomes of a steering request: sent into the running turn, turned into a
// prompt because that turn was over, and put back into the queue on an error.
TEST_F(Turns, steering_joins_the_running_turn_or_starts_one_when_the_turn_was_over) {
    AgentHandshake channel;
    // The handshake announces that the agent takes steering; with the default one, `can_steer` is
    // false and a steer becomes a stop.
    channel.steering = true;
    auto connection = std::make_shared<FakeConnection>(channel);
    auto thread = new_thread();
    submit(thread, "first", connection);
    open(connection);
    submit(thread, "also this", connection);
    EXPECT_TRUE(read(thread).can_steer());

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.steer(cx); });
    app.run_until_idle();
    auto steering = connection->sent("_session/steering");
    ASSERT_EQ(steering.size(), 1u);
    EXPECT_EQ(
        base::to_json_text(steering[0]),
        R"({"sessionId":"s1","prompt":[{"type":"text","text":"also this"}],"_meta":{"steering":{"idleBehavior":"promptRequired"}}})");
    EXPECT_TRUE(read(thread).queue().empty());
    // The message moves from the queue to the transcript as soon as it is sent, before the agent
    // has answered.
    const std::size_t entry = read(thread).entries().size() - 1;
    EXPECT_EQ(text_of(read(thread).entries()[entry]), "also this");

    // The turn ended before the request arrived: the message goes as a prompt.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    connection->answer("_session/steering", R"({"outcome":"promptRequired"})");
    app.run_until_idle();
    auto prompts = connection->sent("session/prompt");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1]["prompt"].back()["text"], "also this");
    std::size_t users = 0;
    for (const ThreadEntry& e : read(thread).entries())
        if (std::holds_alternative<UserMessage>(e)) ++users;
    // Two user messages, "first" and "also this". Sending the steered one again as a prompt must
    // reuse its entry, not show it twice.
    EXPECT_EQ(users, 2u);

    // A failed steering puts the message back at the front.
    submit(thread, "third", connection);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.steer(cx); });
    app.run_until_idle();
    connection->fail("_session/steering", -32603, "busy");
    app.run_until_idle();
    EXPECT_EQ(read(thread).queue().size(), 1u);
    EXPECT_EQ(text_of(read(thread).entries().back()), "Could not add the message to the turn: busy (code -32603)");
}

TEST_F(Turns, steering_an_agent_that_cannot_take_it_stops_the_turn_and_sends_next) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "first", connection);
    open(connection);
    submit(thread, "instead", connection);
    EXPECT_FALSE(read(thread).can_steer());
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.steer(cx); });
    app.run_until_idle();
    ASSERT_EQ(connection->notifications.size(), 1u);
    // A "cancelled" reply normally leaves the queue waiting. After a steer the first waiting
    // message goes out all the same, as the cancel was made for its sake.
    connection->answer("session/prompt", R"({"stopReason":"cancelled"})");
    app.run_until_idle();
    auto prompts = connection->sent("session/prompt");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1]["prompt"].back()["text"], "instead");
}

// Runs short scripts of user actions and checks the same three results after each: the phase, the
// prompts left in the queue and the prompts the agent got. Together they show that no prompt is
// lost or sent twice.
TEST_F(Turns, the_turn_moves_through_its_phases_with_what_the_user_does) {
    struct Case {
        std::string name;
        std::function<void(const runtime::Entity<ChatThread>&, const std::shared_ptr<FakeConnection>&)> act;
        TurnPhase phase;
        // Prompts still waiting, and prompts the agent was sent.
        std::size_t queued;
        std::size_t prompts;
    };
    auto stop = [&](const runtime::Entity<ChatThread>& thread) {
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
        app.run_until_idle();
    };
    const Case cases[] = {
        {"a stop during the start keeps the waiting prompt",
         [&](const auto& thread, const auto& connection) {
             submit(thread, "one", connection);
             submit(thread, "two", connection);
             stop(thread);
         },
         TurnPhase::Idle, 1, 0},
        {"a steer during the start stops it and sends the waiting prompt",
         [&](const auto& thread, const auto& connection) {
             submit(thread, "one", connection);
             submit(thread, "two", connection);
             // "one" is stopped before it was sent and "two" takes its place. It has left the
             // queue but has no session yet, hence the phase Starting with 0 queued and 0 sent.
             with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.steer(cx); });
             app.run_until_idle();
         },
         TurnPhase::Starting, 0, 0},
        {"a forced stop ends the process and keeps the waiting prompt",
         [&](const auto& thread, const auto& connection) {
             submit(thread, "one", connection);
             open(connection);
             submit(thread, "two", connection);
             stop(thread);
             // Three seconds after the first press the second one is a forced stop. "one" had
             // already gone out, which gives 1 sent, and "two" stays as 1 queued.
             app.advance_clock(3s);
             stop(thread);
         },
         TurnPhase::Idle, 1, 1},
        {"a prompt during a restore waits for it",
         [&](const auto& thread, const auto& connection) {
             with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.restore_checkpoint("cp-0", "Earlier", cx); });
             with(thread,
                  [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt("later"), connection, cx); });
             // Checked before the app runs on, while the restore is still under way. Running it to
             // idle lets the restore finish, and the waiting prompt then starts the turn that
             // `open` answers.
             EXPECT_EQ(read(thread).phase(), TurnPhase::Restoring);
             EXPECT_EQ(read(thread).queue().size(), 1u);
             app.run_until_idle();
             open(connection);
         },
         TurnPhase::Running, 0, 1},
    };
    for (const Case& c : cases) {
        auto connection = std::make_shared<FakeConnection>();
        auto thread = new_thread();
        c.act(thread, connection);
        EXPECT_EQ(read(thread).phase(), c.phase) << c.name;
        EXPECT_EQ(read(thread).queue().size(), c.queued) << c.name;
        EXPECT_EQ(connection->sent("session/prompt").size(), c.prompts) << c.name;
    }
}

// Indexes count the waiting prompts alone: "first" already has the turn, so 0 is "a". Taking it
// moves "b" to the front, and an index past the end, such as 5, gives an empty result and changes
// nothing.
TEST_F(Turns, taking_a_queued_prompt_back) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    submit(thread, "first", connection);
    submit(thread, "a", connection);
    submit(thread, "b", connection);
    auto taken = with(thread, [](ChatThread& t, ChatThread::Cx& cx) { return t.take_queued(0, cx); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, "a");
    EXPECT_FALSE(with(thread, [](ChatThread& t, ChatThread::Cx& cx) { return t.take_queued(5, cx); }));
    EXPECT_EQ(read(thread).queue().front().text, "b");
}

TEST_F(Turns, closing_the_chat_during_a_turn_ends_its_tasks_quietly) {
    auto connection = std::make_shared<FakeConnection>();
    {
        // The test's handle on the chat ends with this scope, while the prompt is still
        // unanswered.
        auto thread = new_thread();
        submit(thread, "work", connection);
        open(connection);
    }
    app.run_until_idle();
    // The reply comes after the chat was closed, so what still waits for it must cope with the
    // chat being gone. The clock step after it gives leftover timers the same chance to run.
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    app.advance_clock(5s);
    // The agent learns nothing of the close beyond what it announced it can take.
    EXPECT_TRUE(connection->sent("session/close").empty());
}

}  // namespace
}  // namespace agent
