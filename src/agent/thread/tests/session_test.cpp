/*
 * Checks how a chat opens, resumes, configures, signs in to and closes its session with an agent,
 * using a fake connection that records requests and gets its session answers from the test. The
 * usual path is to attach a connection or submit a message, pump the app so that the request goes
 * out, answer or fail that request by method name, and pump again before looking at the chat or
 * the store. The order matters, since an answer needs a request that is already waiting. Tests
 * with a table of cases share one fixture and its store, but make a new connection and a new chat
 * for each case.
 */
#include <gtest/gtest.h>

#include "agent/connection/agent_services.h"
#include "store/settings.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConnection;
using test_support::json;

// Adds stored chats to the common fixture, so a test can start from a session that was opened in
// an earlier run.
class Sessions : public test_support::ThreadFixture {
protected:
    // Each value is written both to the store and to the returned row, so the two agree when a
    // thread is built from the row. Passing nullopt gives a chat that never had a session with the
    // agent. The checks are EXPECT because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    store::Session make_row(std::optional<std::string> acp_id, std::map<std::string, std::string> options = {}) {
        auto row = store::create_session(store(), project().id, "Earlier", "claude");
        EXPECT_TRUE(row);
        if (acp_id) {
            EXPECT_TRUE(store::set_acp_session_id(store(), row->id, acp_id));
        }
        row->acp_session_id = acp_id;
        if (!options.empty()) {
            EXPECT_TRUE(store::set_session_options(store(), row->id, options));
        }
        row->options = std::move(options);
        return *row;
    }
    // The handshake of an agent that can reopen its sessions. A default AgentHandshake stands for
    // one that can't.
    static AgentHandshake loads() {
        AgentHandshake h;
        h.load_session = true;
        return h;
    }
    // The texts in the order of the entries, errors and plain notices alike.
    std::vector<std::string> notices(const runtime::Entity<ChatThread>& thread) {
        std::vector<std::string> texts;
        for (const ThreadEntry& e : read(thread).entries())
            if (const auto* n = std::get_if<NoticeEntry>(&e)) texts.push_back(n->text);
        return texts;
    }
    // The agent's current picks here are "ask" and "big". Tests rely on this: asking for "code" is
    // a change, asking for "big" is not.
    static constexpr const char* modes_answer =
        R"({"sessionId":"s1","modes":{"currentModeId":"ask","availableModes":[{"id":"ask","name":"Ask"},{"id":"code","name":"Code"}]},)"
        R"("models":{"currentModelId":"big","availableModels":[{"modelId":"big","name":"Big"},{"modelId":"small","name":"Small"}]}})";
};

TEST_F(Sessions, the_users_tool_servers_go_to_the_agent_as_stored) {
    struct Case {
        const char* stored;
        const char* sent;
    };
    // In the first case the stored env pair becomes a name and value object, the disabled server
    // is left out, and "web" counts as enabled though it doesn't say so. Its label is not sent,
    // and its missing args and env go out as empty arrays. The other cases each have one fault: a
    // server without a command, "enabled" as a string, an env pair with one part, and an object
    // where a list belongs.
    const Case cases[] = {
        {R"([{"name":"files","command":"/bin/files","args":["-v"],"env":[["ROOT","/r"]],"enabled":true},)"
         R"({"name":"off","command":"/bin/off","enabled":false},{"name":"web","command":"/bin/web","label":"W"}])",
         R"([{"name":"files","command":"/bin/files","args":["-v"],"env":[{"name":"ROOT","value":"/r"}]},)"
         R"({"name":"web","command":"/bin/web","args":[],"env":[]}])"},
        // One fault anywhere makes the whole list unreadable.
        {R"([{"name":"a","command":"/bin/a"},{"name":"b"}])", "[]"},
        {R"([{"name":"a","command":"/bin/a","enabled":"yes"}])", "[]"},
        {R"([{"name":"a","command":"/bin/a","env":[["ONLY"]]}])", "[]"},
        {R"({"a":{"command":"/bin/a","enabled":true}})", "[]"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store::set_setting(store(), "mcp.servers", base::Json::parse(c.stored)));
        auto connection = std::make_shared<FakeConnection>();
        // The setting is replaced for each case, so each needs a new chat whose opening sends the
        // new list.
        auto thread = new_thread();
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        app.run_until_idle();
        auto sent = connection->sent("session/new");
        ASSERT_EQ(sent.size(), 1u) << c.stored;
        // Compared as text, so the order of the keys and the servers counts too.
        EXPECT_EQ(base::to_json_text(sent[0]["mcpServers"]), c.sent) << c.stored;
    }
}

TEST_F(Sessions, the_programs_own_tool_server_goes_first) {
    ASSERT_TRUE(store::set_setting(store(), "mcp.servers",
                                   base::Json::parse(R"([{"name":"files","command":"/bin/files","enabled":true}])")));
    // Once the helper can be found, the program's own server joins the list. The test above leaves
    // this hook alone and sees only the user's servers.
    helper_program = [](std::string_view name) -> base::Result<std::filesystem::path> {
        return std::filesystem::path("/opt/qm/helpers/quillmarch-" + std::string(name));
    };
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    auto sent = connection->sent("session/new");
    ASSERT_EQ(sent.size(), 1u);
    const base::Json& servers = sent[0]["mcpServers"];
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0]["name"], "quillmarch");
    // The hook was asked for "mcp", which it appends to its own prefix.
    EXPECT_EQ(servers[0]["command"], "/opt/qm/helpers/quillmarch-mcp");
    // The server is told which chat it works for by its arguments: folder, agent and workspace.
    // The workspace id is a number and has to be passed as text.
    EXPECT_EQ(base::to_json_text(servers[0]["args"]),
              base::to_json_text(base::Json::array({"mcp", "--project", spec().folder.string(), "--agent", "claude",
                                                    "--workspace", std::to_string(spec().workspace_id)})));
    // The user's server keeps its place in the list, only moved down by one.
    EXPECT_EQ(servers[1]["name"], "files");
}

TEST_F(Sessions, an_empty_stored_chat_is_filled_from_the_replay_and_saved) {
    auto connection = std::make_shared<FakeConnection>(loads());
    // The row has an agent session id but no messages. That combination makes the chat ask for
    // session/load and take its entries from the replay.
    auto thread = stored_thread(make_row("old-1"));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    auto load = connection->sent("session/load");
    ASSERT_EQ(load.size(), 1u);
    EXPECT_EQ(base::to_json_text(load[0]),
              fmt::format(R"({{"sessionId":"old-1","cwd":"{}","mcpServers":[]}})", spec().folder.string()));
    // Updates that arrive between the load request and its answer are the replay, so they have to
    // be sent before the answer below.
    update(connection, "old-1", R"({"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"Hi"}})");
    update(connection, "old-1", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hello"}})");
    // Replayed messages are history and must not look like a running turn.
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
    connection->answer("session/load", "{}");
    app.run_until_idle();

    const ChatThread& t = read(thread);
    EXPECT_EQ(t.acp_session_id(), "old-1");
    ASSERT_EQ(t.entries().size(), 2u);
    EXPECT_EQ(std::get<UserMessage>(t.entries()[0]).text, "Hi");
    // Both replayed entries are in the store, so the next start finds the chat filled.
    EXPECT_EQ(t.saved().saved_count, 2u);
    // The answer to the load ends the replay state. If it stayed set, the chat would go on
    // treating updates as history.
    EXPECT_EQ(t.turn().state.replay(), Replay::None);
    EXPECT_TRUE(connection->sent("session/new").empty());
}

TEST_F(Sessions, a_chat_with_entries_skips_the_replay) {
    auto connection = std::make_shared<FakeConnection>(loads());
    auto row = make_row("old-1");
    // One saved message is enough to make the chat count as filled when the thread is built.
    auto body = agent::stored_row(ThreadEntry{UserMessage{"Hi", {}, std::nullopt}});
    ASSERT_TRUE(body);
    ASSERT_TRUE(store::add_messages(store(), row.id, {*body}));
    auto thread = stored_thread(row);
    ASSERT_EQ(read(thread).entries().size(), 1u);
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    // The agent repeats the message the chat already holds. Taking it in would show "Hi" twice.
    update(connection, "old-1", R"({"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"Hi"}})");
    connection->answer("session/load", "{}");
    app.run_until_idle();
    EXPECT_EQ(read(thread).entries().size(), 1u);
    EXPECT_TRUE(notices(thread).empty());
}

TEST_F(Sessions, a_chat_that_cannot_be_resumed_starts_fresh_and_says_why) {
    // Three ways to the same fresh start: the load is tried and refused, the handshake doesn't
    // offer it, or the agent's no_load flag rules it out although the handshake does. Only the
    // first has its own reason, since the user sees no difference between the other two.
    struct Case {
        AgentHandshake handshake;
        bool no_load;
        bool load_fails;
        const char* reason;
    } cases[] = {
        {loads(), false, true, "could not open its own record of this chat"},
        {AgentHandshake{}, false, false, "cannot pick a chat up where it left off"},
        {loads(), true, false, "cannot pick a chat up where it left off"},
    };
    for (const Case& c : cases) {
        auto connection = std::make_shared<FakeConnection>(c.handshake);
        ChatAgent agent = claude();
        // Set on the agent description, not the handshake, and it wins over what the agent claims.
        agent.no_load = c.no_load;
        auto thread = stored_thread(make_row("old-1"), agent);
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        app.run_until_idle();
        if (c.load_fails) {
            // The request for a new session goes out only after this failure is handled, so the
            // app has to be pumped before session/new can be answered.
            connection->fail("session/load", -32002, "Session not found");
            app.run_until_idle();
        } else {
            EXPECT_TRUE(connection->sent("session/load").empty()) << c.reason;
        }
        connection->answer("session/new", R"({"sessionId":"fresh"})");
        app.run_until_idle();
        EXPECT_EQ(read(thread).acp_session_id(), "fresh");
        // The reason fills the middle of the sentence, and the notice must be the only one.
        EXPECT_EQ(notices(thread), (std::vector<std::string>{fmt::format(
                                       "Claude Code {}, so it starts fresh here. It is given a summary of what was "
                                       "said, not all it knew.",
                                       c.reason)}));
        // The summary is only marked as owed here. It goes out with the next prompt, as the test
        // below shows.
        EXPECT_TRUE(read(thread).turn().history_summary_due);
        // The new id replaces "old-1" in the chat's row. With the old one left there, the next
        // start would try to load a session the agent could not resume.
        EXPECT_EQ(read(thread).session()->acp_session_id, "fresh");
    }
}

TEST_F(Sessions, a_reopened_chat_recaps_only_when_the_agent_lost_the_conversation) {
    struct Case {
        bool load_fails;
        // One block is the user's text alone. Two are the recap followed by the text.
        std::size_t first_prompt_blocks;
    } cases[] = {{false, 1}, {true, 2}};
    for (const Case& c : cases) {
        auto connection = std::make_shared<FakeConnection>(loads());
        auto row = make_row("old-1");
        auto asked = agent::stored_row(ThreadEntry{UserMessage{"Hi", {}, std::nullopt}});
        auto answered = agent::stored_row(ThreadEntry{AgentMessageEntry{"Hello"}});
        ASSERT_TRUE(asked && answered);
        ASSERT_TRUE(store::add_messages(store(), row.id, {*asked, *answered}));
        auto thread = stored_thread(row);

        // No connection was attached before, so the message itself starts the opening, and its
        // prompt waits until the session is loaded or replaced.
        submit(thread, "next", connection);
        if (c.load_fails) {
            connection->fail("session/load", -32002, "Session not found");
            app.run_until_idle();
            connection->answer("session/new", R"({"sessionId":"fresh"})");
        } else {
            connection->answer("session/load", "{}");
        }
        app.run_until_idle();
        auto prompts = connection->sent("session/prompt");
        ASSERT_EQ(prompts.size(), 1u) << c.load_fails;
        const base::Json& blocks = prompts[0]["prompt"];
        ASSERT_EQ(blocks.size(), c.first_prompt_blocks) << c.load_fails;
        if (c.load_fails) {
            EXPECT_TRUE(blocks[0]["text"].get<std::string>().starts_with(
                "Context: this continues an earlier conversation in Quillmarch."));
        }
        // Holds in both cases, because the recap goes in front and the user's own words stay last.
        EXPECT_EQ(blocks.back()["text"], "next");

        // The recap is owed once: the next prompt goes out alone.
        connection->answer("session/prompt", R"({"stopReason":"end_turn"})");
        app.run_until_idle();
        submit(thread, "again", connection);
        // This assignment replaces the list that blocks refers into, so blocks must not be read
        // from here on.
        prompts = connection->sent("session/prompt");
        ASSERT_EQ(prompts.size(), 2u) << c.load_fails;
        EXPECT_EQ(prompts[1]["prompt"].size(), 1u) << c.load_fails;
        EXPECT_FALSE(read(thread).turn().history_summary_due);
    }
}

TEST_F(Sessions, remembered_choices_are_sent_back_and_a_refused_one_is_dropped) {
    // The preference says "small" and the chat's row below says "big", so the model that is sent
    // shows which of the two won.
    ASSERT_TRUE(store::set_setting(store(), "agent.claude.prefs", json(R"({"mode":"code","model":"small"})")));
    auto connection = std::make_shared<FakeConnection>();
    // The chat's own choice wins over the agent's preference; "big" is current already.
    auto row = make_row(std::nullopt, {{"model", "big"}, {"mode", "code"}});
    auto thread = stored_thread(row);
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    // The choices can only be sent now: this answer brings the session id and the list they are
    // checked against.
    connection->answer("session/new", modes_answer);
    app.run_until_idle();
    auto mode = connection->sent("session/set_mode");
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(base::to_json_text(mode[0]), R"({"sessionId":"s1","modeId":"code"})");
    // Nothing to send, as "big" is already the current model. Had the preference won, a request
    // for "small" would be here.
    EXPECT_TRUE(connection->sent("session/set_model").empty());
    // The mode is refused, which must not fail the opening: the session id below is still "s1".
    connection->fail("session/set_mode", -32000, "no such mode");
    app.run_until_idle();

    const ChatThread& t = read(thread);
    EXPECT_EQ(t.acp_session_id(), "s1");
    ASSERT_EQ(t.options().size(), 2u);
    for (const AgentOption& option : t.options()) {
        if (option.id == "mode") {
            // Back to the mode the agent reported, since "code" was never accepted.
            EXPECT_EQ(option.current, "ask");
        } else if (option.id == "model") {
            EXPECT_EQ(option.current, "big");
        }
    }
    // The agent's list is remembered for the next new chat.
    EXPECT_EQ(load_agent_options(store(), "claude").size(), 2u);
}

TEST_F(Sessions, a_model_the_agent_no_longer_offers_is_let_go_with_a_notice) {
    auto connection = std::make_shared<FakeConnection>();
    // The model "retired" is not in modes_answer, which lists only "big" and "small".
    auto row = make_row(std::nullopt, {{"model", "retired"}});
    auto thread = stored_thread(row);
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    connection->answer("session/new", modes_answer);
    app.run_until_idle();
    // The lost model appears by its stored id, as the agent's list no longer has a name for it.
    // The model that takes over is shown by its name, "Big".
    EXPECT_EQ(notices(thread), (std::vector<std::string>{"Claude Code no longer offers retired, the model chosen for "
                                                         "this chat. It goes on with Big."}));
    auto again = store::get_session(store(), row.id);
    // Two checks: the first for a failed read, the second for a row that isn't there.
    ASSERT_TRUE(again && *again);
    // The choice is also gone from the store, so the next opening doesn't bring it up again.
    EXPECT_FALSE((*again)->options.contains("model"));
}

TEST_F(Sessions, one_opening_is_shared_and_late_results_of_a_dropped_one_change_nothing) {
    auto connection = std::make_shared<FakeConnection>();
    auto other = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    // The opening on the first connection is still waiting. The message joins it and doesn't start
    // a second one on the connection it was given.
    submit(thread, "go", other);
    EXPECT_EQ(connection->sent("session/new").size(), 1u);
    EXPECT_TRUE(other->sent("session/new").empty());

    // The connection is lost while the opening runs; its answer comes too late.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) {
        t.connection_lost("Claude Code stopped.", ChatThread::Loss::Failed, cx);
    });
    app.run_until_idle();
    // The answer belongs to the opening that was dropped. If it were taken, the chat would hold
    // the id of a session on a lost connection.
    connection->answer("session/new", R"({"sessionId":"late"})");
    app.run_until_idle();
    EXPECT_FALSE(read(thread).acp_session_id());
    // The message that waited for this opening must not leave the chat stuck in a turn.
    EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
    EXPECT_EQ(std::get<NoticeEntry>(read(thread).entries().back()).text, "Claude Code stopped.");
}

TEST_F(Sessions, extra_folders_go_to_the_agent_and_a_missing_session_id_fails_the_opening) {
    auto connection = std::make_shared<FakeConnection>();
    ChatSpec folders = spec();
    // Set before the thread is created, because the spec is moved into it and session/new is built
    // from it.
    folders.extra_folders = {"/srv/lib", "/srv/docs"};
    auto thread = ChatThread::create(app, services(), std::move(folders), claude());
    watch(thread);
    submit(thread, "hi", connection);
    auto sent = connection->sent("session/new");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(base::to_json_text(sent[0]["additionalDirectories"]), R"(["/srv/lib","/srv/docs"])");
    // Well-formed JSON, but the key is "session" where "sessionId" is expected, so the request
    // succeeds and the opening still has to fail.
    connection->answer("session/new", R"({"session":"x"})");
    app.run_until_idle();
    EXPECT_EQ(std::get<NoticeEntry>(read(thread).entries().back()).text, "The agent did not return a session id");
    // The failed opening is cleared away. A task left here would look like an opening still under
    // way.
    EXPECT_FALSE(read(thread).has_session_task());
}

TEST_F(Sessions, a_chat_whose_first_prompt_has_not_gone_takes_a_folder_added_to_the_workspace) {
    // Each way the chat's session stands when the folder is added: opened
    // ahead, still being opened, or not asked for yet.
    for (int opened : {2, 1, 0}) {
        // Here 2 means the session is open before the folder is added, 1 that its request is still
        // unanswered, and 0 that nothing was asked.
        auto connection = std::make_shared<FakeConnection>();
        auto thread = new_thread();
        if (opened > 0) {
            with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
            app.run_until_idle();
        }
        if (opened == 2) open(connection, "early");
        // take_workspace gets the old and the new spec, so both are kept and differ only in the
        // extra folder.
        const ChatSpec before = spec();
        ChatSpec after = before;
        after.extra_folders = {"/srv/lib"};
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.take_workspace(before, after, cx); });
        EXPECT_EQ(read(thread).spec().extra_folders, after.extra_folders) << opened;

        submit(thread, "hi", connection);
        if (opened == 1) open(connection, "late");  // the abandoned opening's answer
        // Answers the request that carries the new folder. In the case above it, "late" has to
        // come first, since it answers the older request.
        open(connection, "s1");
        const auto sent = connection->sent("session/new");
        // With 2 and 1 the first request went out without the folder, so a second one is needed.
        // With 0 the only request already has it.
        ASSERT_EQ(sent.size(), opened > 0 ? 2u : 1u) << opened;
        EXPECT_EQ(base::to_json_text(sent.back()["additionalDirectories"]), R"(["/srv/lib"])") << opened;
        ASSERT_EQ(connection->sent("session/prompt").size(), 1u) << opened;
        // The prompt must go to the session that knows the folder, not to "early" or "late".
        EXPECT_EQ(connection->sent("session/prompt")[0]["sessionId"], "s1") << opened;
    }
}

TEST_F(Sessions, a_closed_chat_closes_its_session_only_with_an_agent_that_can) {
    for (bool can_close : {true, false}) {
        AgentHandshake handshake;
        handshake.session_close = can_close;
        auto connection = std::make_shared<FakeConnection>(handshake);
        {
            // The inner block lets go of the thread while the connection lives on. Releasing the
            // chat is what closes its session, so the check has to come after the block and a
            // pump.
            auto thread = new_thread();
            with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
            open(connection, "s9");
        }
        app.run_until_idle();
        auto closes = connection->sent("session/close");
        EXPECT_EQ(closes.size(), can_close ? 1u : 0u);
        // EXPECT doesn't stop the test, so the list is checked again before its first element is
        // read.
        if (can_close && !closes.empty()) {
            EXPECT_EQ(base::to_json_text(closes[0]), R"({"sessionId":"s9"})");
        }
    }
    // A chat that never opened one sends nothing.
    auto connection = std::make_shared<FakeConnection>();
    { auto thread = new_thread(); }
    app.run_until_idle();
    EXPECT_TRUE(connection->log.empty());
}

TEST_F(Sessions, a_failure_that_signing_in_may_cure_offers_the_agents_methods) {
    const SignInMethod google{"oauth", "Google", std::nullopt};
    // The card needs both parts: an error that signing in can cure and at least one method to
    // offer. The second and third cases each lack one of them.
    struct Case {
        std::vector<SignInMethod> methods;
        const char* error;
        bool offered;
    } cases[] = {
        {{google}, "Authentication required", true},
        // Nothing to offer, or nothing that signing in cures: the turn's own notice.
        {{}, "Authentication required", false},
        {{google}, "Rate limit reached", false},
    };
    for (const Case& c : cases) {
        AgentHandshake handshake;
        handshake.sign_in_methods = c.methods;
        auto connection = std::make_shared<FakeConnection>(handshake);
        auto thread = new_thread();
        submit(thread, "hi", connection);
        connection->fail("session/new", -32000, c.error);
        app.run_until_idle();

        const std::vector<ThreadEntry>& entries = read(thread).entries();
        // The user's message comes first, then either the card or a plain notice.
        ASSERT_EQ(entries.size(), 2u) << c.error;
        // For the last case this gives "Could not start a session: Rate limit reached (code
        // -32000)".
        const std::string text = fmt::format("Could not start a session: {} (code -32000)", c.error);
        if (c.offered) {
            const auto* offer = std::get_if<ErrorEntry>(&entries[1]);
            ASSERT_NE(offer, nullptr) << c.error;
            EXPECT_EQ(offer->text, text);
            EXPECT_EQ(offer->sign_in_methods, c.methods);
        } else {
            const auto* shown = std::get_if<NoticeEntry>(&entries[1]);
            ASSERT_NE(shown, nullptr) << c.error;
            // Only the start is compared, as the notice may go on after the error.
            EXPECT_TRUE(shown->text.starts_with(text)) << shown->text;
        }
        EXPECT_EQ(read(thread).phase(), TurnPhase::Idle);
        // The shown chat's own opening failing the same way adds no second card.
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        // The first opening is over, so attaching starts another, and its request has to be out
        // before it can be failed.
        app.run_until_idle();
        connection->fail("session/new", -32000, c.error);
        app.run_until_idle();
        // Still the message and one line about the error, also in the two cases that show a notice
        // and no card.
        EXPECT_EQ(read(thread).entries().size(), 2u) << c.error;
    }
}

TEST_F(Sessions, a_need_to_sign_in_shows_one_card_after_the_users_message_until_a_sign_in_answers_it) {
    const SignInMethod google{"oauth", "Google", std::nullopt};
    AgentHandshake handshake;
    handshake.sign_in_methods = {google};
    // The cards drawn, and the lines drawn as failures.
    const auto cards = [&](const runtime::Entity<ChatThread>& thread) {
        std::vector<std::size_t> at;
        const std::vector<ThreadEntry>& entries = read(thread).entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (const auto* card = std::get_if<ErrorEntry>(&entries[i]); card && !card->given_way) at.push_back(i);
        return at;
    };
    // Sign-in notices are plain lines, so they don't count here. Only those marked as errors do.
    const auto error_lines = [&](const runtime::Entity<ChatThread>& thread) {
        std::size_t count = 0;
        for (const ThreadEntry& entry : read(thread).entries())
            if (const auto* line = std::get_if<NoticeEntry>(&entry); line && line->is_error) ++count;
        return count;
    };
    struct Case {
        bool signed_in_between;
        std::string second_failure;
    };
    // The third case words the second failure differently. It must still be taken as a need to
    // sign in, and the new card must carry the new text.
    for (const Case& c : {Case{false, "Authentication required"}, Case{true, "Authentication required"},
                          Case{false, "Login expired"}}) {
        const bool signed_in_between = c.signed_in_between;
        auto connection = std::make_shared<FakeConnection>(handshake);
        auto thread = new_thread();
        // The shown chat's own opening fails for want of sign-in, then the
        // user's message does too.
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
        app.run_until_idle();
        connection->fail("session/new", -32000, "Authentication required");
        app.run_until_idle();
        // Nobody has written anything yet, so the card is the very first entry.
        ASSERT_EQ(cards(thread), std::vector<std::size_t>{0});
        if (signed_in_between) {
            // The sign-in adds lines of its own to the chat, which is why the position of the
            // second card is worked out from the end below.
            with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.sign_in(google, cx); });
            app.run_until_idle();
        }
        submit(thread, "hello", connection);
        connection->fail("session/new", -32000, c.second_failure);
        app.run_until_idle();

        const std::vector<ThreadEntry>& entries = read(thread).entries();
        // The least is the first card, the message and the second card. The check also keeps the
        // index size - 2 in range.
        ASSERT_GE(entries.size(), 3u) << c.second_failure;
        // The card has to come directly under the message it concerns, so these two are the last
        // entries in each case.
        const auto* message = std::get_if<UserMessage>(&entries[entries.size() - 2]);
        ASSERT_NE(message, nullptr) << c.second_failure;
        EXPECT_EQ(message->text, "hello");
        const auto* card = std::get_if<ErrorEntry>(&entries.back());
        ASSERT_NE(card, nullptr) << c.second_failure;
        EXPECT_EQ(card->sign_in_methods, handshake.sign_in_methods);
        EXPECT_NE(card->text.find(c.second_failure), std::string::npos) << card->text;
        if (signed_in_between) {
            // A sign-in answered the first card: the new need has its own.
            EXPECT_EQ(cards(thread), (std::vector<std::size_t>{0, entries.size() - 1}));
        } else {
            // A sign-in still needed is no failure: the first card gave way,
            // keeping its place, and no line above the user's message says
            // it as an error; the card under it says what to do.
            EXPECT_EQ(cards(thread), std::vector<std::size_t>{2});
            // Entry 0 is still the first card with its old text, so nothing moved: the message is
            // at 1 and the new card at 2.
            const auto* earlier = std::get_if<ErrorEntry>(&entries[0]);
            ASSERT_NE(earlier, nullptr);
            EXPECT_TRUE(earlier->given_way);
            EXPECT_NE(earlier->text.find("Authentication required"), std::string::npos) << earlier->text;
        }
        // Checked with and without a sign-in in between: neither the failed openings nor the
        // sign-in lines are shown as errors.
        EXPECT_EQ(error_lines(thread), 0u) << c.second_failure;
    }
}

TEST_F(Sessions, signing_in_tells_the_user_and_drops_the_opening) {
    auto connection = std::make_shared<FakeConnection>();
    auto thread = new_thread();
    const SignInMethod method{"oauth", "Google", std::nullopt};
    // Without a connection there is nobody to sign in with, so the call leaves no trace in the
    // chat.
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.sign_in(method, cx); });
    EXPECT_TRUE(read(thread).entries().empty());

    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    // The result is set before the call, so the sign-in below ends in this failure as soon as the
    // app is pumped.
    connection->sign_in_result = base::fail(std::string("Sign-in failed: denied (code 1)"));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.sign_in(method, cx); });
    app.run_until_idle();
    // One sign-in, though sign_in was called twice: the call without a connection never got here.
    EXPECT_EQ(connection->sign_ins, (std::vector<std::string>{"oauth"}));
    EXPECT_EQ(notices(thread), (std::vector<std::string>{"Signing in: Google\u2026 finish in your browser if it opens.",
                                                         "Sign-in failed: denied (code 1)"}));
    // A refused sign-in is told as a plain line, not as an error.
    EXPECT_FALSE(std::get<NoticeEntry>(read(thread).entries().back()).is_error);
    // The opening that attach_connection began is given up for the sign-in and not left waiting.
    EXPECT_FALSE(read(thread).has_session_task());
}

TEST_F(Sessions, a_sign_in_that_never_answers_holds_messages_back_and_stop_ends_it_as_a_start) {
    auto connection = std::make_shared<FakeConnection>();
    // Keeps the sign-in unanswered, so the chat stays in the state this test is about until stop
    // is called.
    connection->hold_sign_in();
    auto thread = new_thread();
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.attach_connection(connection, cx); });
    app.run_until_idle();
    const SignInMethod method{"oauth", "Log in with Google", std::nullopt};
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.sign_in(method, cx); });
    // A second press while it waits asks nothing more.
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.sign_in(method, cx); });
    app.run_until_idle();
    // Two presses, one request: the second is ignored while the first one waits.
    EXPECT_EQ(connection->sign_ins, (std::vector<std::string>{"oauth"}));
    EXPECT_EQ(notices(thread).back(), "Signing in: Log in with Google\u2026 finish in your browser if it opens.");
    // The app's clock moves only when the test moves it, so the start time can be compared
    // exactly.
    EXPECT_EQ(read(thread).signing_in_since(), app.now());

    // A message sent meanwhile waits; a minute later nothing has changed.
    submit(thread, "hello", connection);
    // Goes 40 seconds past the limit for a start that stays silent. A sign-in waits for a person
    // in a browser, so that limit must not end it.
    app.advance_clock(ChatThread::silent_start_limit + 40s);
    app.run_until_idle();
    // The message is held in the queue and not lost, and no prompt has been sent for it.
    EXPECT_EQ(read(thread).queue().size(), 1u);
    EXPECT_TRUE(connection->sent("session/prompt").empty());
    EXPECT_TRUE(read(thread).signing_in_since());

    // A single stop is enough here. There is no turn the agent could be asked to cancel, so its
    // process is ended at once.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();
    const ChatThread& t = read(thread);
    EXPECT_FALSE(t.signing_in_since());
    EXPECT_EQ(connection->stops, 1);
    // The chat lets go of the connection, so the next message has to start the agent anew.
    EXPECT_FALSE(t.connection());
    EXPECT_EQ(notices(thread).back(),
              "Claude Code had not finished starting, so its process was ended. Your next message starts it again.");
    // The message waits to be edited or sent again; nothing went to the dead program.
    EXPECT_EQ(t.queue().size(), 1u);
    EXPECT_TRUE(connection->sent("session/prompt").empty());
}

}  // namespace
}  // namespace agent
