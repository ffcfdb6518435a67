/*
 * Tests how a chat's entries are shown, summed up and stored. The first tests change entries
 * through the thread and check the rows to measure again, the tool call groups, the title, the
 * reply summary and the explained sign-in failure. The later ones follow entries into the store:
 * saves queue in the background, are tried again while the store refuses them, and at a quit go to
 * a file that the next start stores. Many of these depend on when the app is run or its clock
 * moved, since queued work stays undone until then.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "agent/records/entries.h"
#include "agent/records/tests/scroll_probe.h"
#include "agent/thread/kept_chats.h"
#include "agent/thread/text_rules.h"
#include "runtime/thread_lane.h"
#include "store/kept_beside.h"
#include "store/reviews.h"
#include "test_support/held_database.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

class Entries : public test_support::ThreadFixture {
protected:
    // Gives each call the same title and no children, so only the id and status tell them apart.
    static ThreadEntry tool(std::string id, ToolStatus status = ToolStatus::Done) {
        ToolEntry t;
        t.id = std::move(id);
        t.title = "Run";
        t.status = status;
        return ToolCallEntry{std::move(t)};
    }
    // Returns the rows this one push left to measure. Taking them empties the list, so the next
    // call reports its own change alone.
    Ranges push(const runtime::Entity<ChatThread>& thread, ThreadEntry entry) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(std::move(entry), cx); });
        return take(thread);
    }
    // Same as push() for a change in place: the entry itself is not altered here, the thread is
    // only told that it was.
    Ranges changed(const runtime::Entity<ChatThread>& thread, std::size_t index) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.entry_updated(index, cx); });
        return take(thread);
    }
    // Ranges are half open: {1, 3} means rows 1 and 2. What is taken here is not reported again by
    // the next call.
    Ranges take(const runtime::Entity<ChatThread>& thread) {
        return test_support::take_unmeasured(rows_of(thread).read(app).list());
    }
};

TEST_F(Entries, a_run_of_tool_calls_is_measured_whole_once_and_then_by_its_header_and_the_row_that_changed) {
    auto thread = new_thread();
    // A new row is measured when it is first laid out, and the row before it
    // again: it no longer draws what only the last row draws.
    EXPECT_EQ(push(thread, UserMessage{"go", {}, std::nullopt}), (Ranges{{0, 1}}));
    // Row 0 is listed again together with the new row 1, and the two adjoining rows come back as
    // one range.
    EXPECT_EQ(push(thread, ThoughtEntry{"hm"}), (Ranges{{0, 2}}));
    // The first tool call of a run makes no group yet.
    EXPECT_EQ(push(thread, tool("a")), (Ranges{{1, 3}}));
    // The second one folds the run: every row of it is measured again.
    EXPECT_EQ(push(thread, tool("b")), (Ranges{{1, 4}}));
    // Later ones change the run's header row, the row before and their own,
    // not the rows between: a turn of thousands of calls measures three.
    EXPECT_EQ(push(thread, tool("c")), (Ranges{{1, 2}, {3, 5}}));
    // The run now covers rows 1 to 5. Row 1 is its header, row 4 was the last one until now and
    // row 5 is new; rows 2 and 3 are left alone.
    EXPECT_EQ(push(thread, tool("d")), (Ranges{{1, 2}, {4, 6}}));
    // Folding hides no entry from the count: one prompt, one thought and four calls make six rows.
    EXPECT_EQ(rows_of(thread).read(app).row_count(), 6u);
    // A change of the third entry of the group spanning 1 to 5 measures its header row and itself.
    EXPECT_EQ(changed(thread, 3), (Ranges{{1, 2}, {3, 4}}));
    // The prompt stands outside the group, so no header row is measured with it.
    EXPECT_EQ(changed(thread, 0), (Ranges{{0, 1}}));
    // There are only six entries, so index 9 is past the end and changes nothing.
    EXPECT_TRUE(changed(thread, 9).empty());
    EXPECT_FALSE(group_range(read(thread).entries(), 0));
}

TEST_F(Entries, a_blank_agent_message_keeps_a_group_and_any_text_breaks_it) {
    // The message holds only spaces and a line break. Asking from its own index 1 still finds the
    // whole group, entries 0 to 2.
    std::vector<ThreadEntry> entries = {tool("a"), AgentMessageEntry{" \n "}, tool("b")};
    EXPECT_EQ(group_range(entries, 1), (std::optional<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    entries[1] = AgentMessageEntry{"x"};
    // With text between them each side has a single tool call, and one call alone makes no group.
    EXPECT_FALSE(group_range(entries, 0));
}

TEST_F(Entries, title_agent_calls_activity_and_handover) {
    auto thread = new_thread();
    EXPECT_EQ(read(thread).title(), "New chat");
    EXPECT_FALSE(read(thread).handover());

    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) {
        // An empty prompt goes first, so the handover has to pass over it and take its line from
        // the second prompt, cut at the "\r\n".
        t.push_entry(UserMessage{"", {}, std::nullopt}, cx);
        t.push_entry(UserMessage{"First line\r\nsecond", {}, std::nullopt}, cx);
        ToolEntry think;
        think.id = "k";
        // A finished thinking call is a tool entry as well, but agent_calls() must leave it out.
        think.kind = ToolKind::Think;
        think.status = ToolStatus::Done;
        t.push_entry(ToolCallEntry{think}, cx);
        ToolEntry spawn;
        spawn.id = "s";
        spawn.title = "spawnAgent";
        spawn.status = ToolStatus::Running;
        ToolEntry child;
        child.id = "s.1";
        child.title = "mcp__files__read_file";
        child.status = ToolStatus::Running;
        // The child is copied into its parent, so its fields have to be set before this line.
        spawn.children.push_back(child);
        t.push_entry(ToolCallEntry{spawn}, cx);
        t.watch_agent_turn(t.entries().size(), cx);
    });
    const ChatThread& t = read(thread);
    auto calls = t.agent_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The index counts all entries: two prompts at 0 and 1, the thinking call at 2, the spawned
    // agent at 3.
    EXPECT_EQ(calls[0].first, 3u);
    // The running call is followed by its running child. "mcp__files__read_file" is split at the
    // double underscores: the tool "read_file" is shown with a space, and "files" comes after it.
    EXPECT_EQ(t.current_activity(), "spawnAgent › read file · files");
    auto handover = t.handover();
    ASSERT_TRUE(handover);
    EXPECT_EQ(handover->second, "First line");
    EXPECT_NE(handover->first.find("Claude Code"), std::string::npos);
}

TEST_F(Entries, the_kept_reply_summary_follows_every_change_of_the_last_reply) {
    auto thread = new_thread();
    // What is kept must read as the summary worked out afresh.
    const auto fresh = [&]() -> std::optional<std::string> {
        const auto& entries = read(thread).entries();
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (const auto* message = std::get_if<AgentMessageEntry>(&*entry)) return summary_line(message->text);
        return std::nullopt;
    };
    // The step's name is printed on a mismatch, as the same check runs after each change.
    const auto check = [&](const char* step) { EXPECT_EQ(read(thread).reply_summary(), fresh()) << step; };
    check("no reply");
    EXPECT_FALSE(read(thread).reply_summary());
    (void)push(thread, AgentMessageEntry{"# First"});
    check("a reply");
    EXPECT_EQ(read(thread).reply_summary(), "First");
    // The text becomes "# First line\nsecond". The summary drops the heading mark and stops at the
    // line break, so a piece that arrives late can still change it.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.append_agent_text(0, " line\nsecond", cx); });
    check("a streamed piece");
    EXPECT_EQ(read(thread).reply_summary(), "First line");
    (void)push(thread, UserMessage{"next", {}, std::nullopt});
    // The last entry is now a prompt, yet the summary must still come from the reply before it.
    check("a prompt after it");
    (void)push(thread, AgentMessageEntry{"Other"});
    check("a newer reply");
    // Replacing from 0 drops all three entries for a single one. A summary that kept the old text,
    // or the old reply's place at index 2, would be wrong now.
    with(thread,
         [](ChatThread& t, ChatThread::Cx& cx) { t.replace_entries_from(0, {AgentMessageEntry{"Again"}}, cx); });
    check("the transcript replaced");
    EXPECT_EQ(read(thread).reply_summary(), "Again");
}

TEST_F(Entries, a_sign_in_failure_in_a_folder_the_agent_distrusts_explains_the_saved_key) {
    const std::filesystem::path home = folder() / "home";
    std::filesystem::create_directories(home / ".gemini");
    // The saved key lies in the home folder, while the chat works in the folder of spec(). The
    // environment below is empty, so the key can come only from this file.
    std::ofstream(home / ".gemini" / ".env") << "GEMINI_API_KEY=abc\n";
    ChatServices with_home = services();
    with_home.surroundings = LaunchEnvironment{.current_env = [] { return platform::EnvironmentMap{}; },
                                               .commands = {},
                                               .home_folder = [home] { return home; }};
    const std::vector<SignInMethod> methods = {SignInMethod{"key", "Use an API key", std::nullopt}};
    // Each call makes a thread of its own, so the entries hold just what this failure added. They
    // are returned as a copy, because the thread is local to the lambda.
    auto fail = [&](ChatAgent agent, std::string_view error) {
        auto thread = ChatThread::create(app, with_home, spec(), std::move(agent));
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.explain_agent_failure(error, methods, cx); });
        return read(thread).entries();
    };
    const ChatAgent gemini{AgentInfo{"gemini", "Gemini CLI", "", false}, false};

    auto entries = fail(gemini, "Authentication required");
    ASSERT_EQ(entries.size(), 1u);
    const auto& explained = std::get<ErrorEntry>(entries[0]);
    EXPECT_EQ(explained.title, "Gemini CLI does not trust this folder");
    EXPECT_NE(explained.text.find(spec().folder.string()), std::string::npos);
    // The sign-in methods stay on the explained error, so the user can still choose one.
    EXPECT_EQ(explained.sign_in_methods.size(), 1u);

    // The same error and the same home, but another agent: the text is passed on as it came,
    // without a title.
    entries = fail(claude(), "Authentication required");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::get<ErrorEntry>(entries[0]).text, "Authentication required");
    EXPECT_FALSE(std::get<ErrorEntry>(entries[0]).title);
    // A failure that signing in does not cure leaves it to the turn's end.
    EXPECT_TRUE(fail(gemini, "Network unreachable").empty());
}

TEST_F(Entries, stored_review_rounds_come_back_with_a_card_each) {
    auto row = store::create_session(store(), project().id, "Review", "claude");
    ASSERT_TRUE(row);
    auto review = store::insert_review(store(), project().id, store::PullKey{"github.com", "o", "r", 4}, "T", "sha",
                                       "full", "claude");
    ASSERT_TRUE(review);
    // The review is stored by its id and the card is left null, so the cards checked below must
    // have been made on loading.
    auto body = agent::stored_row(ThreadEntry{ReviewEntry{review->id, nullptr}});
    ASSERT_TRUE(body);
    // The same review is stored twice. The third row has text after its JSON, cannot be read as an
    // entry and is skipped on loading.
    ASSERT_TRUE(store::add_messages(store(), row->id, {*body, *body, {"agent", "{\"entry\":\"notice\"} trailing"}}));
    auto thread = stored_thread(*row);
    const auto& entries = read(thread).entries();
    ASSERT_EQ(entries.size(), 2u);
    const auto& first = std::get<ReviewEntry>(entries[0]);
    const auto& second = std::get<ReviewEntry>(entries[1]);
    ASSERT_TRUE(first.card && second.card);
    // Two entries of one review must not share a card, even though both show the same stored
    // round.
    EXPECT_NE(first.card, second.card);
    ASSERT_TRUE(first.card->data());
    EXPECT_EQ(first.card->data()->review.id, review->id);
    // The list has a row for each loaded entry and none for the skipped one.
    EXPECT_EQ(rows_of(thread).read(app).list().item_count(), 2u);
}

TEST_F(Entries, a_stored_call_still_open_is_closed_as_failed_at_the_start_since_its_program_is_gone) {
    auto row = store::create_session(store(), project().id, "Killed", "claude");
    ASSERT_TRUE(row);
    ToolEntry call;
    call.id = "t1";
    call.title = "Build";
    call.kind = ToolKind::Execute;
    call.status = ToolStatus::Running;
    // Copied before the call gets children, so the child has none of its own.
    ToolEntry child = call;
    child.id = "t2";
    child.status = ToolStatus::Pending;
    ToolEntry done = call;
    done.id = "t3";
    done.status = ToolStatus::Done;
    // One open child and one finished child in an open call: closing has to reach into the
    // children and still leave the finished one as it is.
    call.children = {child, done};
    auto open_row = agent::stored_row(ThreadEntry{ToolCallEntry{call}});
    // Rows that only look open are left byte for byte as they were.
    auto quoting = agent::stored_row(ThreadEntry{UserMessage{R"(why is it "status":"running"?)", {}, std::nullopt}});
    auto done_row = agent::stored_row(ThreadEntry{ToolCallEntry{done}});
    ASSERT_TRUE(open_row && quoting && done_row);
    // Confirms that a stored open call spells its status this way, so that the prompt above really
    // quotes the words a plain text search would hit.
    ASSERT_NE(open_row->body.find(R"("status":"running")"), std::string::npos);
    ASSERT_TRUE(store::add_messages(store(), row->id, {*open_row, *quoting, *done_row}));

    // The lane is held while the start's close is handed in, so that a call
    // of this run, stored after the start and still at work, is there when
    // the close runs; a job after the close sees it done.
    std::promise<void> hold;
    // Jobs posted after this one wait until the promise is set. Should an assertion end the test
    // early, destroying the promise wakes the job as well.
    store().writer_lane().post([held = hold.get_future().share()] { held.wait(); });
    // Taken before the live call is stored, so that the second close further down covers the same
    // older rows.
    const auto up_to = store::last_message_id(store());
    ASSERT_TRUE(up_to);
    ASSERT_TRUE(agent::close_calls_left_open_later(store()).has_value());
    auto live = store::create_session(store(), project().id, "Live", "claude");
    ASSERT_TRUE(live);
    // The same body as the old open call. Only its later place in the store tells it from a call
    // whose program is gone.
    ASSERT_TRUE(store::add_messages(store(), live->id, {*open_row}));
    hold.set_value();
    std::promise<void> lane_passed;
    // The lane runs its jobs in order, so once this one has run the close before it is finished
    // and the store can be read.
    store().writer_lane().post([&] { lane_passed.set_value(); });
    lane_passed.get_future().wait();
    // The expected result: the running call and its pending child have failed, while children[1]
    // keeps Done.
    ToolEntry failed = call;
    failed.status = ToolStatus::Failed;
    failed.children[0].status = ToolStatus::Failed;
    auto stored = store::messages_of_session(store(), row->id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ((*stored)[0].body, agent::stored_row(ThreadEntry{ToolCallEntry{failed}})->body);
    EXPECT_EQ((*stored)[1].body, quoting->body);
    EXPECT_EQ((*stored)[2].body, done_row->body);
    auto live_rows = store::messages_of_session(store(), live->id);
    ASSERT_TRUE(live_rows);
    ASSERT_EQ(live_rows->size(), 1u);
    EXPECT_EQ(live_rows->front().body, open_row->body) << "a call stored after the start is left at work";
    // Closing again up to the same message finds nothing left to change, and the live call stored
    // later is not counted either.
    auto again = agent::close_calls_left_open(store(), *up_to);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);

    // Loading the chat shows the same states as the stored rows, children included.
    auto thread = stored_thread(*row);
    const ToolEntry& back = std::get<ToolCallEntry>(read(thread).entries().at(0)).tool;
    EXPECT_EQ(back.status, ToolStatus::Failed);
    ASSERT_EQ(back.children.size(), 2u);
    EXPECT_EQ(back.children[0].status, ToolStatus::Failed);
    EXPECT_EQ(back.children[1].status, ToolStatus::Done);
}

TEST_F(Entries, saves_are_written_in_order_on_the_background_and_outlive_their_thread) {
    auto row = store::create_session(store(), project().id, "Saving", "claude");
    ASSERT_TRUE(row);
    // Reads from the store and not from the thread, so it shows what was really written.
    const auto rows = [&] {
        auto read_back = store::messages_of_session(store(), row->id);
        EXPECT_TRUE(read_back);
        std::vector<std::string> bodies;
        if (read_back)
            for (const auto& message : *read_back) bodies.push_back(message.body);
        return bodies;
    };
    auto thread = stored_thread(*row);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(UserMessage{"first", {}, std::nullopt}, cx);
        t.save_entries(cx);
        t.push_entry(AgentMessageEntry{"second"}, cx);
        t.save_entries(cx);
        // Known only after its entry was handed on: the row is rewritten behind the two saves.
        t.set_user_checkpoint(0, "cp-1", cx);
        t.push_entry(AgentMessageEntry{"third"}, cx);
        t.save_entries(cx);
    });
    // Only foreground work is run here, so the saves handed on above are still waiting for the
    // background.
    app.run_foreground_until_idle();
    EXPECT_TRUE(rows().empty());
    // The count goes up when a write is done, not when it is handed on; otherwise a failed save
    // would pass for a stored one.
    EXPECT_EQ(read(thread).saved().saved_count, 0u);

    app.run_until_idle();
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          R"({"entry":"user","text":"first","attachments":[],"checkpoint":"cp-1"})",
                          R"({"entry":"agent","text":"second"})", R"({"entry":"agent","text":"third"})"}));
    EXPECT_EQ(read(thread).saved().saved_count, 3u);
    // One of the three entries is a prompt, and a single prompt row is remembered.
    EXPECT_EQ(read(thread).saved().user_rows.size(), 1u);

    // A save handed on just before the thread goes is written all the same.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(AgentMessageEntry{"fourth"}, cx);
        t.save_entries(cx);
    });
    // Lets go of the thread while its last save is still queued. The save must carry all it needs,
    // as no thread is there to ask.
    thread = {};
    app.run_until_idle();
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows().back(), R"({"entry":"agent","text":"fourth"})");
}

TEST_F(Entries, a_turn_whose_saves_failed_is_written_once_the_store_takes_it) {
    using namespace std::chrono_literals;
    auto connection = std::make_shared<test_support::FakeConnection>();
    auto thread = new_thread();
    // Only message rows are refused. The chat's own row still goes in, which is why the session id
    // can be read below.
    refuse("no_rows", "INSERT ON messages");
    submit(thread, "hello", connection);
    open(connection);
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})");
    connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
    app.run_until_idle();
    app.advance_clock(11s);
    ASSERT_EQ(read(thread).phase(), TurnPhase::Idle);
    const std::int64_t id = read(thread).session()->id;
    const auto stored = [&] { return store::messages_of_session(store(), id).value().size(); };
    // The turn is over and nothing went in: the chat says so and keeps trying.
    ASSERT_TRUE(read(thread).unsaved());
    EXPECT_EQ(stored(), 0u);
    // One retry comes due while the store still refuses, so the chat must go on saying that it is
    // unsaved.
    app.advance_clock(ChatThread::save_retry_interval);
    EXPECT_TRUE(read(thread).unsaved());

    // The same name with false lifts the refusal, and the next retry has to succeed without a new
    // prompt or any other push.
    refuse("no_rows", "", false);
    app.advance_clock(ChatThread::save_retry_interval);
    EXPECT_FALSE(read(thread).unsaved());
    // The whole turn goes in at once: as many rows as the thread has entries, none missing and
    // none twice.
    EXPECT_EQ(stored(), read(thread).entries().size());
    EXPECT_EQ(read(thread).saved().saved_count, read(thread).entries().size());
    // Nothing is tried again once all is in.
    app.advance_clock(ChatThread::save_retry_interval * 3);
    EXPECT_EQ(stored(), read(thread).entries().size());
}

TEST_F(Entries, a_new_chats_first_message_goes_on_while_its_row_is_refused_and_is_stored_with_the_row) {
    auto connection = std::make_shared<test_support::FakeConnection>();
    auto thread = new_thread();
    // Refuses the chat's own row this time. Messages are stored under that row's id, so they have
    // to wait for it too.
    refuse("no_chat", "INSERT ON sessions");
    submit(thread, "hello", connection);
    open(connection);
    // The agent has the prompt; the chat has no row yet and says so.
    const auto prompts = connection->sent("session/prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(base::to_json_text(prompts.front()).find("hello"), std::string::npos);
    EXPECT_FALSE(read(thread).session());
    EXPECT_TRUE(read(thread).row_unmade());
    ASSERT_TRUE(read(thread).unsaved());
    // The notice carries the store's own reason, not just the fact that saving failed.
    EXPECT_NE(read(thread).unsaved()->find("refused for the test"), std::string::npos) << *read(thread).unsaved();
    app.advance_clock(ChatThread::save_retry_interval);
    EXPECT_FALSE(read(thread).session()) << "tried again and refused again";

    refuse("no_chat", "", false);
    // One retry makes the row and stores the waiting messages with it, so all three signs of
    // trouble are gone together.
    app.advance_clock(ChatThread::save_retry_interval);
    ASSERT_TRUE(read(thread).session());
    EXPECT_FALSE(read(thread).row_unmade());
    EXPECT_FALSE(read(thread).unsaved());
    EXPECT_EQ(read(thread).session()->acp_session_id, "s1") << "the session opened meanwhile is kept with the row";
    auto stored = store::messages_of_session(store(), read(thread).session()->id);
    ASSERT_TRUE(stored);
    ASSERT_FALSE(stored->empty());
    EXPECT_NE(stored->front().body.find("hello"), std::string::npos);
    // Read back from the store, since the thread's copy alone would not show that the session id
    // was written.
    auto row = store::get_session(store(), read(thread).session()->id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->acp_session_id, "s1");
}

TEST_F(Entries, a_save_at_once_lands_after_the_saves_still_queued) {
    auto row = store::create_session(store(), project().id, "Quitting", "claude");
    ASSERT_TRUE(row);
    auto thread = stored_thread(*row);
    // Both saves are made in one step, so the first is still queued when the second has to be
    // written at once.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(UserMessage{"queued", {}, std::nullopt}, cx);
        t.save_entries(cx);
        t.push_entry(AgentMessageEntry{"at quit"}, cx);
        t.save_entries_now(cx);
    });
    // Written before the loop runs again, in entry order.
    auto stored = store::messages_of_session(store(), row->id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    // The prompt must come first. Had the save at once overtaken the queued one, the agent's
    // message would stand here.
    EXPECT_EQ((*stored)[0].role, "user");
    EXPECT_EQ((*stored)[1].body, R"({"entry":"agent","text":"at quit"})");
    EXPECT_EQ(read(thread).saved().saved_count, 2u);
    // Running the loop afterwards must not write the queued entry a second time: there are still
    // two rows.
    app.run_until_idle();
    EXPECT_EQ(store::messages_of_session(store(), row->id)->size(), 2u);
}

// Gives an empty list when the read fails, after marking the test as failed. The error is asked
// for only in that case, as the text after the check is not worked out when it holds.
std::vector<std::string> bodies_of(const store::StoreHandle& store, std::int64_t chat) {
    std::vector<std::string> bodies;
    auto rows = store::messages_of_session(store, chat);
    EXPECT_TRUE(rows) << rows.error().with_causes();
    if (rows)
        for (const auto& row : *rows) bodies.push_back(row.body);
    return bodies;
}

// A folder that does not exist gives an empty list, because the error code takes the place of an
// exception. The order of the names is not fixed, so sort them before comparing.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(Entries, what_a_locked_database_refuses_at_the_quit_is_kept_beside_it_and_stored_at_the_next_start) {
    auto row = store::create_session(store(), project().id, "Kept", "claude");
    ASSERT_TRUE(row);
    auto thread = stored_thread(*row);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(UserMessage{"stored", {}, std::nullopt}, cx);
        t.save_entries(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(bodies_of(store(), row->id).size(), 1u);
    const std::filesystem::path folder = *kept_chats_folder(store());
    {
        // Another process holds the database through the quit.
        qm_test::HeldDatabase held(*store().file_name());
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
            t.push_entry(AgentMessageEntry{"said under the lock"}, cx);
            t.save_entries(cx);
            t.push_entry(UserMessage{"typed under the lock", {}, std::nullopt}, cx);
            // One entry has been handed on and refused or still queued, the other was never handed
            // on. Both must end up in the one file.
            t.save_at_quit(cx);
        });
        EXPECT_TRUE(read(thread).unsaved());
        ASSERT_EQ(files_in(folder).size(), 1u);
        // The next start while it is still held: nothing stored, the file stays.
        const KeptChatsStored refused = store_kept_chats(store());
        EXPECT_EQ(refused.stored, 0u);
        EXPECT_EQ(refused.refused, 1u);
        EXPECT_EQ(files_in(folder).size(), 1u);
    }
    // A file there that is not ours is neither read nor removed.
    { std::ofstream(folder / "notes.txt") << "the user's"; }
    { std::ofstream(folder / "chat-1-1-1.json") << R"({"kept":"someone else's"})"; }

    const KeptChatsStored stored = store_kept_chats(store());
    EXPECT_EQ(stored.stored, 1u);
    EXPECT_EQ(stored.refused, 0u);
    // The kept entries follow the row stored before the lock, in the order they were said.
    EXPECT_EQ(bodies_of(store(), row->id),
              (std::vector<std::string>{R"({"entry":"user","text":"stored","attachments":[]})",
                                        R"({"entry":"agent","text":"said under the lock"})",
                                        R"({"entry":"user","text":"typed under the lock","attachments":[]})"}));
    auto names = files_in(folder);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"chat-1-1-1.json", "notes.txt"}));
    // Stored once: a second start finds nothing more to store.
    EXPECT_EQ(store_kept_chats(store()).stored, 0u);
    EXPECT_EQ(bodies_of(store(), row->id).size(), 3u);

    // The folder beside refuses the file too (as on a full disk): the
    // runtime folder takes it, and the next start stores it from there.
    std::filesystem::rename(folder, folder.string() + ".aside");
    { std::ofstream(folder) << "full"; }
    KeptChat kept;
    kept.chat = row->id;
    kept.changes.added.push_back(store::NewMessage{"agent", R"({"entry":"agent","text":"said on a full disk"})"});
    ASSERT_TRUE(keep_chat(store(), kept));
    const std::filesystem::path elsewhere = *store::kept_elsewhere_folder(store());
    EXPECT_EQ(files_in(elsewhere).size(), 1u);
    // The folder beside is still blocked, so this chat can only have come from the other one.
    EXPECT_EQ(store_kept_chats(store()).stored, 1u);
    EXPECT_EQ(bodies_of(store(), row->id).size(), 4u);
    EXPECT_TRUE(files_in(elsewhere).empty());
    // remove() takes a folder only when it is empty, which the check before it makes sure of.
    std::filesystem::remove(elsewhere);
}

TEST_F(Entries, a_new_chat_whose_row_the_store_refused_until_the_quit_is_made_with_its_entries_at_the_next_start) {
    auto connection = std::make_shared<test_support::FakeConnection>();
    auto thread = new_thread();
    refuse("no_chat", "INSERT ON sessions");
    submit(thread, "hello", connection);
    open(connection);
    update(connection, "s1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})");
    ASSERT_TRUE(read(thread).row_unmade());
    // The store still refuses the row, so the quit cannot make it either. What is kept has to hold
    // the chat itself, not just messages for an existing id.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.save_at_quit(cx); });
    EXPECT_TRUE(read(thread).row_unmade());
    EXPECT_TRUE(store::sessions_of_project(store(), project().id)->empty());

    refuse("no_chat", "", false);
    EXPECT_EQ(store_kept_chats(store()).stored, 1u);
    // Looked up by project, since the chat had no id before this start.
    auto chats = store::sessions_of_project(store(), project().id);
    ASSERT_TRUE(chats);
    ASSERT_EQ(chats->size(), 1u);
    // The agent's session id survives the quit, so the new row still belongs to the same session.
    EXPECT_EQ(chats->front().acp_session_id, "s1");
    const std::vector<std::string> bodies = bodies_of(store(), chats->front().id);
    // Only the first and last bodies are checked below, so other entries may stand between the
    // prompt and the reply.
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_NE(bodies.front().find("hello"), std::string::npos);
    EXPECT_NE(bodies.back().find("Hi"), std::string::npos) << bodies.back();
    // The file goes once its chat is stored; if it stayed, the next start would make the chat
    // again.
    EXPECT_TRUE(files_in(*kept_chats_folder(store())).empty());
}

}  // namespace
}  // namespace agent
