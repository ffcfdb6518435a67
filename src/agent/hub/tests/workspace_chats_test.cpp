/*
 * Runs a workspace's chats over real child processes that play a scripted agent. A test asks
 * WorkspaceChats for a connection; the starter set as an app global launches the fake program, and
 * the connection is then shared under a key made of agent and account until it stops. The tests
 * follow that sharing, failed and unanswered starts, the folder and environment an agent gets, and
 * a lane's chat that works in its own copy. The last test restores stored chats without any agent.
 * Starts and ends happen in the background, so the tests wait with run_until or block_on.
 */
#include "agent/hub/workspace_chats.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "agent/connection/connection.h"
#include "agent/connection/profiles.h"
#include "agent/connection/tests/store_fixture.h"
#include "agent/notes/prompt_block.h"
#include "agent/thread/live_connection.h"
#include "fake_agent/fake_agent.h"
#include "fake_surroundings.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/parallel.h"
#include "store/settings.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// The program's starter over the scripted fake agent, for one workspace.
class LiveChats : public ::testing::Test {
protected:
    LiveChats() {
        // The command agy is left out on purpose of this list, which gives the test of a failed
        // start its missing program.
        for (const char* name : {"claude", "npx", "gemini"}) fake.install(name);
        fake.scenario(base::Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}}}})"));
        // The starter must be in place before the first connection is asked for.
        app.set_global(live_connection_starter(test_support::surroundings_for(fake)));
        chats = ChatHub::workspace_chats_for(app, f.store(), f.project());
    }
    ~LiveChats() override {
        // Lets go of the chats and takes the workspace out of the hub while the app and the fake
        // agent still exist, then runs what that queued. Members are destroyed only after this
        // body.
        chats = {};
        ChatHub::remove_workspace(app, f.project().id);
        app.run_until_idle();
    }

    // Gives null when the hub has no connection to hand out, as for an unknown agent id.
    std::shared_ptr<LiveConnection> get(std::string_view agent, std::string_view account = {}) {
        auto held = chats.update(app, [&](WorkspaceChats& c) { return c.connection(app, agent, account); });
        return std::dynamic_pointer_cast<LiveConnection>(held);
    }
    StartOutcome await_start(const std::shared_ptr<LiveConnection>& connection) {
        // The shared task is a parameter, so the coroutine's own frame keeps it across the wait.
        // Being shared, the start can be awaited here as well as by the chats that use it.
        auto waiter = [](runtime::SharedTask<ReadyValue> s) -> runtime::Task<StartOutcome> { co_return co_await s; };
        std::optional<StartOutcome> outcome = app.block_on(waiter(connection->ready()), 20s);
        // A start that hangs becomes an ordinary failure after 20 seconds instead of blocking the
        // test run.
        if (!outcome) return base::fail("the start did not finish");
        return *outcome;
    }
    // Needs a connection whose program has been launched, since rpc() is null before that. A
    // missing pid reads as 0.
    int pid(const std::shared_ptr<LiveConnection>& connection) {
        return connection->connection()->rpc()->pid().value_or(0);
    }
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const auto& [key, connection] : chats.read(app).connections) out.push_back(key);
        // Sorted, so the comparisons do not depend on the order in which the connections are kept.
        std::sort(out.begin(), out.end());
        return out;
    }

    test_support::StoreFixture f;
    test_support::FakeAgent fake;
    runtime::TestApp app;
    runtime::Entity<WorkspaceChats> chats;
};

TEST_F(LiveChats, chats_of_one_agent_and_account_share_one_agent_until_it_stops) {
    auto first = get("claude");
    ASSERT_TRUE(first);
    EXPECT_EQ(get("claude"), first);
    auto work = get("claude", "work");
    EXPECT_NE(work, first);
    // The default account's key is the bare agent id; a named account is added after a "#".
    EXPECT_EQ(keys(), (std::vector<std::string>{"claude", "claude#work"}));
    ASSERT_TRUE(await_start(first));
    ASSERT_TRUE(await_start(work));
    const int first_pid = pid(first);
    EXPECT_GT(first_pid, 0);
    EXPECT_NE(pid(work), first_pid);

    // The end of the agent's output stops the connection; a chat that still
    // holds it sees why, and the next ask for the key starts a new agent.
    first->connection()->rpc()->stop(StopForm::Immediate);
    ASSERT_TRUE(app.run_until([&] { return !first->is_usable(); }, 20s));
    EXPECT_EQ(first->exit_message(), "Claude Code stopped.");
    auto again = get("claude");
    EXPECT_NE(again, first);
    ASSERT_TRUE(await_start(again));
    EXPECT_NE(pid(again), first_pid);
    // Replacing the stopped connection leaves the other account's agent alone.
    EXPECT_EQ(get("claude", "work"), work);
    EXPECT_EQ(keys(), (std::vector<std::string>{"claude", "claude#work"}));

    // An id the table does not know starts nothing.
    EXPECT_FALSE(chats.update(app, [&](WorkspaceChats& c) { return c.connection(app, "no-such-agent", ""); }));
    // The refused ask must not leave an entry behind.
    EXPECT_EQ(keys().size(), 2u);
}

TEST_F(LiveChats, a_failed_start_is_handed_out_again_until_it_is_stopped) {
    auto first = get("antigravity");
    StartOutcome outcome = await_start(first);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Antigravity is not installed (no `agy` on your PATH).");
    // The failed connection stays under its key, so a second chat sees the same error and no new
    // start is tried. Only shutting it down frees the key for a fresh attempt.
    EXPECT_EQ(get("antigravity"), first);
    first->shut_down("Antigravity restarted.");
    EXPECT_NE(get("antigravity"), first);
}

TEST_F(LiveChats, a_stop_of_a_start_that_never_answers_ends_the_agent_and_the_next_ask_starts_another) {
    // The program runs and reads but does not answer initialize, so the start stays open.
    fake.scenario(base::Json::parse(R"({"handlers":{"initialize":{"no_reply":true}}})"));
    auto thread = ChatThread::create(app, chat_services(app, f.store()), chat_spec_of(chats.read(app).info),
                                     chat_agent_of(*supported_agent("claude")));
    // The thread's prompt below goes through this same connection, so stopping the thread meets
    // the unfinished start.
    auto hung = get("claude");
    ASSERT_TRUE(hung);
    thread.update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
        QueuedPrompt prompt;
        prompt.text = "hello";
        prompt.title = "hello";
        prompt.content = {text_block("hello")};
        t.submit_message(std::move(prompt), hung, cx);
    });
    // Wait only for the launch. Waiting for ready() would not end, as the agent does not answer.
    ASSERT_TRUE(app.run_until([&] { return hung->connection()->rpc() != nullptr; }, 20s));
    const int hung_pid = pid(hung);
    // A pid of 0 would make kill below ask about the test's own process group, which exists, and
    // the wait for its end would time out.
    ASSERT_GT(hung_pid, 0);
    EXPECT_TRUE(thread.read(app).start_unanswered());

    thread.update(app, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    // The chat is idle and the connection unusable as soon as stop returns. Only the end of the
    // process is waited for afterwards.
    EXPECT_EQ(thread.read(app).phase(), TurnPhase::Idle);
    EXPECT_FALSE(hung->is_usable());
    // The process goes, reaped off this thread.
    ASSERT_TRUE(app.run_until([&] { return ::kill(hung_pid, 0) != 0; }, 20s));
    // The next message, or another chat of the agent, gets a program of its own.
    fake.scenario(base::Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}}}})"));
    auto fresh = get("claude");
    ASSERT_NE(fresh, hung);
    ASSERT_TRUE(await_start(fresh));
    EXPECT_NE(pid(fresh), hung_pid);
}

TEST_F(LiveChats, the_agent_starts_in_the_workspace_with_the_accounts_pairs) {
    Profiles profiles;
    Profile claude;
    // The agent's own pairs come first and the account's are laid over them: QM_A stays 1, while
    // QM_B goes from 1 to 2.
    claude.environment = {{"QM_A", "1"}, {"QM_B", "1"}};
    claude.accounts = {Account{"work", "Work", {{"QM_B", "2"}}}};
    profiles.agents["claude"] = claude;
    // The profiles are stored before the connection is asked for, because the environment is fixed
    // when the program starts.
    ASSERT_TRUE(write_profiles(profiles, f.store()));

    auto work = get("claude", "work");
    ASSERT_TRUE(await_start(work));
    base::Json record = fake.start_record();
    EXPECT_EQ(record["cwd"], f.project().path.string());
    EXPECT_EQ(record["env"]["QM_A"], "1");
    EXPECT_EQ(record["env"]["QM_B"], "2");

    // A workspace without a folder of its own keeps its agents in the data folder.
    const std::filesystem::path data = f.folder() / "data-home";
    ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
    chats.update(app, [](WorkspaceChats& c) { c.info.empty = true; });
    // Another agent is asked for because claude#work is already running and would be handed out as
    // it is, in its old folder.
    auto gemini = get("gemini");
    // The variable stays set until the start is over, as the data folder is looked up on the way.
    StartOutcome started = await_start(gemini);
    ::unsetenv("QUILLMARCH_DATA_DIR");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(fake.start_record()["cwd"], (data / "agents").string());
}

// A lane's chat stored before its row knew it (a plain chat named by its
// lane) is restored in its copy, on an agent started for the copy: the
// session, the program and its tool server are the copy's. Discarding the
// lane ends that agent and the chat says so; at the next start the chat
// refuses every prompt and starts nothing.
TEST_F(LiveChats, a_lanes_chat_works_in_its_copy_across_a_restart_and_never_in_the_project) {
    fake.scenario(base::Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}},
        "session/new":{"result":{"sessionId":"L1"}},
        "session/prompt":{"result":{"stopReason":"end_turn"}}}})"));
    // Replaces the program's services with a plain set. The helper program is only a path here,
    // enough to see which arguments the agent is given for its tool server.
    app.set_global(ChatServicesGlobal{[](const store::StoreHandle& s) {
        return ChatServices{.store = s,
                            .review_answers = nullptr,
                            .reviews = nullptr,
                            .helper_program = [](std::string_view name) -> base::Result<std::filesystem::path> {
                                return std::filesystem::path("/opt/qm/quillmarch-" + std::string(name));
                            },
                            .own_files = {},
                            .release_images = {}};
    }});
    const std::filesystem::path copy = f.folder() / "worktrees" / "1-run1-claude";
    std::filesystem::create_directories(copy);
    // Held as a lane's copy is from its making.
    ASSERT_TRUE(platform::Root::hold_made(platform::NamedFolder::user_named(copy)));
    // The row is left as a plain chat; only the lane record below ties this session to the copy.
    auto session = f.new_session("Port \u00b7 Claude Code", "claude");
    auto run = store::add_parallel_run(f.store(), f.project().id, "Port", "main");
    ASSERT_TRUE(run);
    // The lane belongs to the run and names the copy's folder. set_lane_session then links it to
    // the chat, which is how a restore can find the copy.
    auto lane = store::add_parallel_lane(f.store(), *run, "claude", copy.string());
    ASSERT_TRUE(lane && store::set_lane_session(f.store(), *lane, session.id));

    // Reads everything afresh from the store, as a new start of the program would, so nothing held
    // in memory by an earlier thread can help.
    auto restore = [&]() {
        auto row = **store::get_session(f.store(), session.id);
        auto stored = read_stored_chat(f.store(), row);
        EXPECT_TRUE(stored);
        return restore_chat_thread(app, f.store(), chats.read(app).info, std::move(row), std::move(*stored));
    };
    auto send = [&](const runtime::Entity<ChatThread>& thread, const char* text) {
        const ChatThread& t = thread.read(app);
        ASSERT_TRUE(t.spec().lane);
        auto link = chats.update(app, [&](WorkspaceChats& c) {
            // Asks with the thread's own folder, so the lane gets an agent apart from the
            // workspace's, even for the same agent and account.
            return c.lane_connection(app, t.agent_id(), t.turn().account, t.spec().folder);
        });
        thread.update(app, [&](ChatThread& tt, ChatThread::Cx& cx) {
            QueuedPrompt prompt;
            prompt.text = text;
            prompt.title = text;
            prompt.content = {text_block(text)};
            tt.submit_message(std::move(prompt), link, cx);
        });
    };
    // Collects the parameters of each session/new the fake agent has been sent, in order of
    // arrival. The count also shows later that no further session was opened.
    auto sessions_asked = [&] {
        std::vector<base::Json> asked;
        for (const std::string& line : fake.received())
            if (line.find(R"("method":"session/new")") != std::string::npos)
                asked.push_back(base::Json::parse(line)["params"]);
        return asked;
    };

    auto thread = restore();
    EXPECT_EQ(thread.read(app).spec().folder, copy);
    // The project must not come in as an extra folder either, or the lane's agent could reach it.
    EXPECT_TRUE(thread.read(app).spec().extra_folders.empty());
    send(thread, "continue after restart");
    // The session id shows that session/new was answered; Idle after it shows that the turn has
    // ended.
    ASSERT_TRUE(app.run_until([&] { return thread.read(app).turn().agent_session_id.has_value(); }, 20s));
    ASSERT_TRUE(app.run_until([&] { return thread.read(app).phase() == TurnPhase::Idle; }, 20s));
    std::vector<base::Json> asked = sessions_asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["cwd"], copy.string());
    const base::Json& args = asked[0]["mcpServers"][0]["args"];
    // Checked before the indexed reads below. The folder has to match in three places: the
    // session, the tool server's --project and the process itself.
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[1], "--project");
    EXPECT_EQ(args[2], copy.string());
    EXPECT_EQ(fake.start_record()["cwd"], copy.string());
    // The workspace's own chats do not share the lane's program.
    EXPECT_EQ(std::ranges::count_if(keys(), [](const std::string& k) { return k == "claude"; }), 0);

    // Discard: the agent ends first and the chat says why.
    auto link = thread.read(app).connection();
    ASSERT_TRUE(link);
    // end_lane is given only ids, so the thread has to be listed under its session for the notice
    // to reach it.
    chats.update(app, [&](WorkspaceChats& c, WorkspaceChats::Cx& cx) { c.insert(cx, session.id, thread); });
    end_lane(app, f.project().id, session.id, copy, lane_copy_gone(copy));
    EXPECT_TRUE(link->exit_message().has_value());
    // The lane's agent was the only one running, so no key may be left.
    EXPECT_TRUE(keys().empty());
    ASSERT_TRUE(thread.read(app).copy_gone());
    EXPECT_EQ(std::get<NoticeEntry>(thread.read(app).entries().back()).text, lane_copy_gone(copy));
    // The folder goes only after end_lane, when no agent is working in it any more.
    std::filesystem::remove_all(copy);
    app.run_until_idle();

    // The next start: the chat still names its copy, and starts nothing.
    chats.update(app, [&](WorkspaceChats& c, WorkspaceChats::Cx& cx) { c.forget_thread(cx, session.id); });
    auto again = restore();
    // The missing copy must not be swapped for the project's folder, as is done for a plain chat
    // whose folder is gone. The lane would otherwise write into the project.
    EXPECT_EQ(again.read(app).spec().folder, copy);
    EXPECT_EQ(again.read(app).copy_gone(), lane_copy_gone(copy));
    const std::size_t before = again.read(app).entries().size();
    again.update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
        QueuedPrompt prompt;
        prompt.text = "still there?";
        prompt.title = "still there?";
        prompt.content = {text_block("still there?")};
        // No connection is passed, since a chat whose copy is gone has to refuse before it would
        // use one.
        t.submit_message(std::move(prompt), nullptr, cx);
    });
    app.run_until_idle();
    // One entry more: the notice. The refused prompt itself is not added.
    EXPECT_EQ(again.read(app).entries().size(), before + 1);
    EXPECT_EQ(std::get<NoticeEntry>(again.read(app).entries().back()).text, lane_copy_gone(copy));
    EXPECT_EQ(sessions_asked().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(f.project().path / "continue after restart"));
}

TEST(WorkspaceChats, a_stored_chat_is_restored_with_what_can_be_read) {
    test_support::StoreFixture f;
    runtime::TestApp app;
    // Three things in this chat cannot be used: the agent id is unknown, the working folder does
    // not exist, and the middle one of its three messages is not valid JSON.
    auto session = f.new_session("Old chat", "no-such-agent");
    const auto gone = f.folder() / "deleted";
    ASSERT_TRUE(store::set_session_kind(f.store(), session.id, "chat", gone.string()));
    ASSERT_TRUE(store::add_messages(f.store(), session.id,
                                    {{"user", R"({"entry":"user","text":"Hi","attachments":[]})"},
                                     {"agent", "{broken"},
                                     {"agent", R"({"entry":"agent","text":"Hello"})"}}));
    auto stored = store::get_session(f.store(), session.id);
    ASSERT_TRUE(stored && *stored);

    auto chats = ChatHub::workspace_chats_for(app, f.store(), f.project());
    // The chats are passed as a weak handle, so a pending open does not keep the workspace alive.
    // What comes back is an optional around a result, hence the two checks and the double
    // dereference.
    auto opened = app.block_on(WorkspaceChats::open_stored(app, chats.downgrade(), **stored));
    ASSERT_TRUE(opened && *opened);
    auto thread = std::move(**opened);
    app.run_until_idle();
    const ChatThread& t = thread.read(app);
    // The unknown agent is replaced by claude and the missing folder by the project's.
    EXPECT_EQ(t.agent_id(), "claude");
    EXPECT_EQ(t.spec().folder, f.project().path);
    // The broken message is dropped and its neighbours are kept. The saved count goes by the
    // entries that were read, 2, and not by the 3 stored rows.
    ASSERT_EQ(t.entries().size(), 2u);
    EXPECT_EQ(t.saved().saved_count, 2u);
    EXPECT_EQ(t.title(), "Old chat");

    auto status = chats.read(app).chat_status(app, session.id);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, ChatState::Idle);
    // The status text comes from the last entry that could be read.
    EXPECT_EQ(status->text, "Hello");

    // A working folder that exists is where the chat works.
    auto second = f.new_session("Elsewhere", "codex");
    const auto there = f.folder() / "there";
    std::filesystem::create_directories(there);
    ASSERT_TRUE(store::set_session_kind(f.store(), second.id, "chat", there.string()));
    // Read after set_session_kind, so the row carries the folder. The messages are read next,
    // before the row is moved into the restore.
    auto second_row = **store::get_session(f.store(), second.id);
    auto second_read = read_stored_chat(f.store(), second_row);
    ASSERT_TRUE(second_read);
    auto restored = restore_chat_thread(app, f.store(), WorkspaceInfo::from_workspace(f.project()),
                                        std::move(second_row), std::move(*second_read));
    EXPECT_EQ(restored.read(app).spec().folder, there);
    EXPECT_EQ(restored.read(app).agent_id(), "codex");
    // A chat without messages restores as an empty thread, not as an error.
    EXPECT_TRUE(restored.read(app).entries().empty());
}

}  // namespace
}  // namespace agent
