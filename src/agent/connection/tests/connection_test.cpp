/*
 * Drives whole connections against a scripted fake agent: the start and its handshake, requests in
 * both directions, sign-in, shutdown, and the folder, environment and tool servers a workspace
 * gives its agent. A test writes a scenario first, then connects, then awaits the start, because
 * the fake agent acts out that scenario once it is launched. What the agent received is then
 * compared line by line with the expected JSON. Some tests need no process and call the planning
 * or reading functions directly, with a temporary folder or store.
 */
#include <gtest/gtest.h>

#include "agent/connection/agent_session.h"
#include "agent/connection/connection.h"
#include "agent/connection/mcp_server_list.h"
#include "agent/connection/profiles.h"
#include "consumer.h"
#include "env/program_lookup.h"
#include "fake_agent/fake_agent.h"
#include "fake_surroundings.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/log_capture.h"

namespace agent {
namespace {

using base::Json;
using test_support::FakeAgent;
namespace fs = std::filesystem;

// The id must be one of the table's, since the null for an unknown one is not caught here.
const SupportedAgent& row(std::string_view id) { return *supported_agent(id); }

// Folder, data directory and surroundings all come from the fake agent, so a test's files stay
// within its own folder.
WorkspaceStart plan_for(const FakeAgent& fake, std::string account = {}) {
    WorkspaceStart plan;
    plan.folder = fake.work();
    plan.number = 7;
    plan.account = std::move(account);
    plan.data_dir = fake.folder() / "data";
    plan.surroundings = surroundings_for(fake);
    return plan;
}

// A small test world: the application, the fake agent installed under the
// agents' names, and what the last awaited start gave.
struct World {
    // `npx` is there because Claude Code is launched through it. `agy` is left out, which makes
    // "antigravity" the agent that is not installed in the tests below.
    World() {
        for (const char* name : {"claude", "npx", "gemini", "cline"}) fake.install(name);
    }

    StartOutcome await_start(const std::shared_ptr<AgentConnection>& connection) {
        runtime::SharedTask<StartOutcome> start = connection->start();
        // The waiter takes the shared task as a parameter and captures nothing: a coroutine's
        // frame keeps its parameters, but not the captures of a lambda that is already gone.
        auto waiter = [](runtime::SharedTask<StartOutcome> s) -> runtime::Task<StartOutcome> { co_return co_await s; };
        std::optional<StartOutcome> outcome = app.block_on(waiter(start), std::chrono::seconds(20));
        // A start that hangs becomes an ordinary failure after 20 seconds, so the test reports it
        // instead of reading an empty optional.
        if (!outcome) return base::fail("the start did not finish");
        return *outcome;
    }
    // The outer optional is empty when the time ran out, so callers check it before they look at
    // the result inside.
    template <class T>
    std::optional<T> run(runtime::Task<T> task) {
        return app.block_on(task, std::chrono::seconds(20));
    }
    std::shared_ptr<AgentConnection> connect(std::string_view id, std::string account = {},
                                             MessageHandler handler = {}) {
        return AgentConnection::start_for_workspace(app, row(id), plan_for(fake, std::move(account)),
                                                    std::move(handler));
    }

    runtime::TestApp app;
    FakeAgent fake;
};

// Compared byte for byte, so a change to the capabilities, the order of the keys or the client's
// version must be made here too.
const char* initialize_line =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false,"auth":{"terminal":false},"elicitation":{"form":{}},"_meta":{"terminal_output_delta":true}},"clientInfo":{"name":"quillmarch","version":"0.8.2"}}})";

TEST(Connection, starts_and_keeps_the_handshake_facts) {
    World w;
    w.fake.scenario(Json::parse(R"({"handlers": {"initialize": {"result": {
        "protocolVersion": 1,
        "agentCapabilities": {"loadSession": true, "promptCapabilities": {"image": true, "embeddedContext": true},
                              "sessionCapabilities": {"close": {}}},
        "authMethods": [{"id": "a", "name": "A"}, {"id": "t", "name": "T", "type": "terminal", "args": []},
                        {"type": "agent", "id": "b", "name": "B", "description": "D"}, {"id": "c"}, {"id": 5, "name": "N"}],
        "_meta": {"steering": {"supported": true}}}}}})"));
    auto connection = w.connect("gemini");
    StartOutcome outcome = w.await_start(connection);
    ASSERT_TRUE(outcome) << outcome.error();
    const AgentHandshake& handshake = **outcome;
    EXPECT_TRUE(handshake.load_session && handshake.image && handshake.embedded_context && handshake.session_close &&
                handshake.steering);
    // Two of the five methods remain. "t" is of type terminal, "c" has no name and the last one's
    // id is a number; "a" shows that a method without a type is accepted.
    EXPECT_EQ(handshake.sign_in_methods,
              (std::vector<SignInMethod>{{"a", "A", std::nullopt}, {"b", "B", std::string("D")}}));
    // The handshake is one line and nothing follows it, so a further message sent at the start
    // would fail here.
    EXPECT_EQ(w.fake.received_bytes(), std::string(initialize_line) + "\n");
    EXPECT_TRUE(connection->has_writer());
    EXPECT_EQ(connection->rpc(), handshake.rpc);
}

TEST(Connection, handshake_answers_are_read_for_their_flags) {
    // Reads an answer without an agent process; the null stands where the connection's Rpc would
    // go.
    auto read = [](const char* result) { return finish_handshake(row("gemini"), nullptr, Json::parse(result), {}); };
    auto plain = read(R"({"protocolVersion":1})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE((*plain)->image || (*plain)->load_session || (*plain)->session_close || (*plain)->steering ||
                 (*plain)->embedded_context);
    EXPECT_TRUE((*plain)->sign_in_methods.empty());
    // A higher protocol version is accepted; only its absence, checked at the end, fails the
    // handshake.
    EXPECT_TRUE(read(R"({"protocolVersion":2})"));
    // Steering needs a real boolean under "supported": neither the text "true" nor a bare true in
    // place of the object switches it on.
    EXPECT_FALSE((*read(R"({"protocolVersion":1,"_meta":{"steering":{"supported":"true"}}})"))->steering);
    EXPECT_FALSE((*read(R"({"protocolVersion":1,"_meta":{"steering":true}})"))->steering);
    // An object where a list belongs gives no sign-in methods, but the handshake still succeeds.
    EXPECT_TRUE((*read(R"({"protocolVersion":1,"authMethods":{"id":"a","name":"A"}})"))->sign_in_methods.empty());
    auto missing = read(R"({"authMethods":[{"id":"a","name":"A"}]})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Gemini CLI sent an unexpected handshake: missing field `protocolVersion`");
}

// One way for a start to fail: the scenario played, the id of the agent started with it and the
// whole message expected.
struct FailureRow {
    const char* name;
    const char* scenario;
    const char* agent;
    std::string message;
};

TEST(Connection, failed_handshakes_give_one_message_that_names_the_agent) {
    // The pause before each exit leaves time for the stderr lines to be read before the process
    // ends. Lines with text are added below the message, blank ones add nothing. The last agent
    // quits without answering, and its complaint names "acp" without dashes, the form that
    // rejected_mode_argument traces back to `--acp`.
    const FailureRow rows[] = {
        {"error answer, no stderr", R"({"handlers":{"initialize":{"error":{"code":-32603,"message":"boom"}}}})",
         "gemini", "Gemini CLI did not start: boom (code -32603)"},
        {"exit with stderr",
         R"({"handlers":{"initialize":{"before":[{"stderr":"first"},{"stderr":"second"},{"sleep":0.2},{"exit":1}]}}})",
         "claude", "Claude Code did not start: the agent process exited (code -32000)\nfirst\nsecond"},
        {"stderr only blank",
         R"({"handlers":{"initialize":{"before":[{"stderr_raw":"  \n\n"},{"sleep":0.2},{"exit":1}]}}})", "claude",
         "Claude Code did not start: the agent process exited (code -32000)"},
        {"refused editor mode", R"({"on_start":[{"stderr":"error: Unknown argument: acp"},{"sleep":0.2},{"exit":1}]})",
         "gemini",
         "Gemini CLI here cannot run in a chat: this build of it does not know `--acp`, its editor mode. It works in a "
         "terminal of a workspace, where Quillmarch follows it like a chat."},
    };
    for (const auto& r : rows) {
        // Each row gets its own world, so no scenario or received line carries over to the next.
        World w;
        w.fake.scenario(Json::parse(r.scenario));
        StartOutcome outcome = w.await_start(w.connect(r.agent));
        ASSERT_FALSE(outcome) << r.name;
        EXPECT_EQ(outcome.error().message(), r.message) << r.name;
    }
    // The refusal in the last row has left a mark that outlives its world, so these checks must
    // come after the loop. Marking the agent a second time must not list it twice.
    EXPECT_TRUE(has_no_editor_mode("gemini"));
    mark_no_editor_mode(row("gemini"));
    std::vector<std::string> listed = no_editor_mode_agents();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "gemini"), 1);
    // A start that succeeds takes the mark away again, which also leaves none behind for later
    // tests in the same process.
    World w;
    w.fake.scenario(Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}}}})"));
    ASSERT_TRUE(w.await_start(w.connect("gemini")));
    EXPECT_FALSE(has_no_editor_mode("gemini"));
}

TEST(Connection, a_failed_start_gives_every_waiter_the_same_text) {
    World w;
    w.fake.scenario(Json::object());
    auto first = w.connect("antigravity");
    StartOutcome outcome = w.await_start(first);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Antigravity is not installed (no `agy` on your PATH).");
    // Waiting again on the same connection gives the same text, so whoever asks late learns the
    // same reason. There is no writer, as there is no agent to write to.
    EXPECT_EQ(w.await_start(first).error().message(), outcome.error().message());
    EXPECT_FALSE(first->has_writer());
}

TEST(Connection, every_request_of_the_agent_gets_exactly_one_answer) {
    World w;
    // The first request comes while the handshake still waits for its answer.
    w.fake.scenario(Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1},
        "before":[{"notify":"x/early"},{"request":"x/early","id":0,"await":true}],
        "after":[{"request":"fs/read_text_file","id":"r1","params":{"path":"/x"},"await":true},
                 {"request":"terminal/create","id":null,"await":true},
                 {"notify":"x/ignored"}]}}})"));
    auto connection = w.connect("claude");
    ASSERT_TRUE(w.await_start(connection));
    // Four lines are the program's own initialize and one answer for each of the three requests.
    ASSERT_TRUE(w.app.run_until([&] { return w.fake.received().size() >= 4; }, std::chrono::seconds(20)));
    // Letting the remaining work run before the second count would bring a surplus answer to
    // light, such as one to a notification.
    w.app.run_until_idle();
    std::vector<std::string> lines = w.fake.received();
    ASSERT_EQ(lines.size(), 4u);
    // Ids come back exactly as sent: the number 0, a text and null. A null id still marks a
    // request that is owed an answer, unlike a notification, which has no id at all.
    EXPECT_EQ(lines[1],
              R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Quillmarch does not support `x/early`"}})");
    EXPECT_EQ(
        lines[2],
        R"({"jsonrpc":"2.0","id":"r1","error":{"code":-32601,"message":"Quillmarch does not support `fs/read_text_file`"}})");
    EXPECT_EQ(
        lines[3],
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Quillmarch does not support `terminal/create`"}})");
}

TEST(Connection, the_stop_text_keeps_the_agents_last_lines_as_written) {
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
    // Lines of white space alone leave the short sentence. As soon as one line has text, all are
    // added unchanged, with their indents, and the empty last one shows as the closing line feed.
    const std::vector<Case> cases = {
        {{}, "Gemini CLI stopped."},
        {{" ", "\t"}, "Gemini CLI stopped."},
        {{"  boom", "  at main.js:3", ""}, "Gemini CLI stopped:\n  boom\n  at main.js:3\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(stopped_message("Gemini CLI", c.lines), c.text);
}

TEST(Connection, the_handler_gets_every_update_in_order) {
    World w;
    // The agent writes its thousand updates before it answers the prompt, which sets the order
    // that the end of the test relies on.
    w.fake.scenario(Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}},
        "session/prompt":{"before":[{"updates":{"sessionId":"s1","count":1000,"text":"t"}}],
                          "result":{"stopReason":"end_turn"}}}})"));
    // Pieces still queued may reach the handler merged: every piece's text
    // arrives, in order, whatever the count of messages.
    auto text = std::make_shared<std::string>();
    // The handler shares ownership of the text, so it may still be called safely while the
    // connection lives on.
    auto connection =
        w.connect("claude", {}, [text](const std::shared_ptr<AgentConnection>&, AgentMessage m, runtime::App&) {
            // Other kinds of message and other sessions are passed over, so that only the pieces
            // of "s1" are counted.
            if (!m.is<AgentMessage::SessionUpdate>() || m.as<AgentMessage::SessionUpdate>().session_id != "s1") return;
            if (const auto* chunk = m.as<AgentMessage::SessionUpdate>().update.get<acp::ContentChunk>())
                if (const auto* piece = std::get_if<acp::TextContent>(&chunk->content.payload)) *text += piece->text;
        });
    ASSERT_TRUE(w.await_start(connection));
    std::optional<CallResult> result = w.run(connection->request("session/prompt", Json::object()));
    // The first test rules out a timeout, the second an error answered by the agent.
    ASSERT_TRUE(result && *result);
    // The reply comes after every update that the agent wrote before it.
    EXPECT_EQ(*text, std::string(1000, 't'));
    EXPECT_EQ(**result, Json::parse(R"({"stopReason":"end_turn"})"));
}

TEST(Connection, sign_in_waits_for_the_start_and_reports_failures) {
    World w;
    // The two "authenticate" answers are used in turn: the first call succeeds, the second is
    // refused.
    w.fake.scenario(Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}},
        "authenticate":[{"result":null},{"error":{"code":-32000,"message":"Authentication required"}}]}})"));
    auto connection = w.connect("gemini");
    // Asked for before the start has finished.
    std::optional<base::Result<void>> first = w.run(connection->authenticate("oauth \"personal\""));
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    std::optional<base::Result<void>> second = w.run(connection->authenticate("key"));
    ASSERT_TRUE(second && !*second);
    EXPECT_EQ(second->error().message(), "Sign-in failed: Authentication required (code -32000)");
    std::vector<std::string> lines = w.fake.received();
    ASSERT_EQ(lines.size(), 3u);
    // Id 2 follows the handshake's 1, and the quotes in the method id arrive escaped, so the id is
    // written as JSON and not pasted into the line.
    EXPECT_EQ(lines[1],
              R"({"jsonrpc":"2.0","id":2,"method":"authenticate","params":{"methodId":"oauth \"personal\""}})");

    // When the start itself failed, sign-in gives the start's own text, without "Sign-in failed:"
    // before it.
    World failed;
    failed.fake.scenario(Json::object());
    auto broken = failed.connect("antigravity");
    auto refused = failed.run(broken->authenticate("a"));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().message(), "Antigravity is not installed (no `agy` on your PATH).");
}

TEST(Connection, elicitation_answers) {
    // An Rpc made of nothing but a writer: whatever it sends lands in the queue, where the test
    // takes it out line by line.
    auto [sender, receiver] = make_writer_queue();
    Rpc::Parts parts;
    parts.writer = std::move(sender);
    auto rpc = std::make_shared<Rpc>(std::move(parts));
    // The id keeps its type, text or number, so the agent can match the answer. Only an accepted
    // form carries "content"; declining and cancelling leave the key out. Each message ends in one
    // line feed.
    AgentConnection::answer_elicitation({Json("e1"), rpc}, {ElicitationAction::Decline, {}});
    AgentConnection::answer_elicitation({Json(3u), rpc}, {ElicitationAction::Accept, Json::parse(R"({"name":"x"})")});
    AgentConnection::answer_elicitation({Json(4u), rpc}, {ElicitationAction::Cancel, {}});
    EXPECT_EQ(receiver.try_pop(), "{\"jsonrpc\":\"2.0\",\"id\":\"e1\",\"result\":{\"action\":\"decline\"}}\n");
    EXPECT_EQ(receiver.try_pop(),
              "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"action\":\"accept\",\"content\":{\"name\":\"x\"}}}\n");
    EXPECT_EQ(receiver.try_pop(), "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"action\":\"cancel\"}}\n");
}

TEST(Connection, a_connection_shut_down_while_starting_never_keeps_the_agent) {
    World w;
    w.fake.scenario(Json::parse(R"({"handlers":{"initialize":{"result":{"protocolVersion":1}}}})"));
    auto connection = w.connect("claude");
    // Comes before the start has been awaited. Whether that start then succeeds or fails is left
    // open; what counts is that no writer remains and that the given reason is kept.
    connection->shut_down("Claude Code restarted.");
    (void)w.await_start(connection);
    w.app.run_until_idle();
    EXPECT_FALSE(connection->has_writer());
    EXPECT_EQ(connection->stopped(), "Claude Code restarted.");
}

TEST(Connection, releasing_every_handle_ends_the_agent) {
    World w;
    w.fake.scenario(Json{{"handlers", {{"initialize", {{"result", {{"protocolVersion", 1}}}}}}}});
    auto connection = w.connect("claude");
    ASSERT_TRUE(w.await_start(connection));
    // Read while the connection still exists. Zero must be ruled out, because kill with pid 0
    // addresses the test's own process group and would always find it.
    const int pid = connection->rpc()->pid().value_or(0);
    ASSERT_GT(pid, 0);
    // Drops the test's only handle without shut_down, so the agent has to end through the release
    // alone.
    connection.reset();
    w.app.run_until_idle();
    // The reaper's thread ends and reaps it.
    EXPECT_TRUE(test_support::eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST(Connection, workspace_agents_get_their_folder_and_pairs) {
    FakeAgent fake;
    WorkspaceStart plan = plan_for(fake);
    auto working = agent_working_folder(plan);
    ASSERT_TRUE(working) << working.error().with_causes();
    EXPECT_EQ(working->path(), fake.work());
    // With a copied folder the agent starts in the data directory's "agents" folder instead, which
    // is created on demand.
    plan.folder_is_copy = true;
    working = agent_working_folder(plan);
    ASSERT_TRUE(working) << working.error().with_causes();
    EXPECT_EQ(working->path(), fake.folder() / "data" / "agents");
    EXPECT_TRUE(fs::is_directory(fake.folder() / "data" / "agents"));

    plan.profile_pairs = {{"CLINE_NO_AUTO_UPDATE", "9"}, {"Z", "1"}};
    plan.mcp_servers = {acp::McpServerStdio{"quillmarch", "/usr/bin/qm", {"mcp"}, {{"A", "1", {}}}, {}}};
    // The user's own settings file already has an entry under the program's server name, next to
    // one of the user's. The written file must replace the first and keep the second.
    fake.write_file(".cline/data/settings/cline_mcp_settings.json",
                    R"({"mcpServers":{"mine":{"command":"x"},"quillmarch":{"old":true}}})");
    EnvPairs pairs = agent_extra_pairs(row("cline"), plan);
    // Three is the settings path and the profile's two pairs. The pairs in Cline's own row are not
    // added here, so the profile's "9" stands where the row says "1".
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first, "CLINE_MCP_SETTINGS_PATH");
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"CLINE_NO_AUTO_UPDATE", "9"}));
    Json written = Json::parse(test_support::read_file(pairs[0].second));
    EXPECT_EQ(
        base::to_json_text(written),
        R"({"mcpServers":{"mine":{"command":"x"},"quillmarch":{"transport":{"type":"stdio","command":"/usr/bin/qm","args":["mcp"],"env":{"A":"1"}}}}})");
    // Only the start of the name is checked. The file is a separate one under the data directory;
    // the user's file is read but not used in its place.
    EXPECT_TRUE(fs::path(pairs[0].second).filename().string().starts_with("mcp-"));
    EXPECT_EQ(fs::path(pairs[0].second).parent_path(), fake.folder() / "data" / "agents" / "cline");
    // Claude's row names no variable for a settings file, so the profile's pairs come back alone.
    EXPECT_TRUE(agent_extra_pairs(row("claude"), plan) == plan.profile_pairs);

    qm_test::LogCapture log;
    // No folder can be made under /proc, so writing the settings fails. The agent still gets its
    // profile pairs; the lost servers show only as one warning in the log.
    plan.data_dir = "/proc/no-such-place";
    EnvPairs without = agent_extra_pairs(row("cline"), plan);
    EXPECT_EQ(without.size(), 2u);
    auto warnings = log.messages("WARN", "qm_agent::chats");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Cline gets no MCP servers: making a folder for Cline's settings: "));
}

TEST(Connection, a_workspace_start_reads_profiles_and_cline_provider_from_the_store) {
    FakeAgent fake;
    auto store = store::StoreHandle::open(fake.folder() / "quillmarch.db");
    ASSERT_TRUE(store) << store.error();
    Profiles profiles;
    Profile claude;
    claude.environment = {{"A", "1"}, {"B", "1"}};
    // The account repeats B with another value. Choosing "work" gives A=1 and B=2: the account's
    // pair wins over the profile's and A is kept.
    claude.accounts = {Account{"work", "Work", {{"B", "2"}}}};
    profiles.agents["claude"] = claude;
    ASSERT_TRUE(write_profiles(profiles, *store));
    set_agent_preference(*store, "cline", "provider", "ollama");

    WorkspaceStart work = plan_workspace_start(*store, row("claude"), {fake.work(), false, 3, "work"}, {});
    EXPECT_EQ(work.profile_pairs, (EnvPairs{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(work.number, 3);
    // The provider is stored for Cline and does not show up in another agent's plan.
    EXPECT_FALSE(work.cline_provider);
    // An account name the profile does not have is no error: the profile's own pairs are used, so
    // B is 1 again.
    WorkspaceStart other = plan_workspace_start(*store, row("claude"), {fake.work(), false, 3, "home"}, {});
    EXPECT_EQ(other.profile_pairs, (EnvPairs{{"A", "1"}, {"B", "1"}}));
    WorkspaceStart cline = plan_workspace_start(*store, row("cline"), {fake.work(), true, 3, ""}, {});
    EXPECT_EQ(cline.cline_provider, "ollama");
    EXPECT_TRUE(cline.keep_agents_out);
}

TEST(Connection, cline_gets_the_programs_own_tool_server_then_the_users_enabled_ones) {
    FakeAgent fake;
    auto store = store::StoreHandle::open(fake.folder() / "quillmarch.db");
    ASSERT_TRUE(store) << store.error();
    // Three servers that differ in what they leave out: "docs" is complete, "off" is disabled, and
    // "notes" has no arguments, environment or "enabled".
    ASSERT_TRUE(store::set_setting(*store, "mcp.servers",
                                   base::parse_json(R"([
        {"name": "docs", "command": "/usr/bin/docs-server", "args": ["--quiet"], "env": [["TOKEN_FILE", "/tmp/t"]]},
        {"name": "off", "command": "/usr/bin/off", "enabled": false},
        {"name": "notes", "command": "/usr/bin/notes"}])")
                                       .value()));
    // Gives the program's own server an executable to name, whatever helper is asked for.
    HelperProgramLookup helper = [&](std::string_view) -> base::Result<fs::path> { return fake.folder() / "helper"; };

    WorkspaceStart cline = plan_workspace_start(*store, row("cline"), {fake.work(), false, 3, ""}, helper);
    std::vector<std::string> names;
    for (const auto& server : cline.mcp_servers) names.push_back(server.name);
    // The program's own server comes first, then the user's in stored order. "off" is skipped, and
    // "notes" shows that a server without "enabled" counts as enabled.
    EXPECT_EQ(names, (std::vector<std::string>{"quillmarch", "docs", "notes"}));
    ASSERT_EQ(cline.mcp_servers.size(), 3u);
    EXPECT_EQ(cline.mcp_servers[1].command, "/usr/bin/docs-server");
    EXPECT_EQ(cline.mcp_servers[1].args, (std::vector<std::string>{"--quiet"}));
    // The stored pair ["TOKEN_FILE", "/tmp/t"] has become a record with a name.
    ASSERT_EQ(cline.mcp_servers[1].env.size(), 1u);
    EXPECT_EQ(cline.mcp_servers[1].env[0].name, "TOKEN_FILE");

    // Agents that are told of their servers when a session opens get none here.
    EXPECT_TRUE(plan_workspace_start(*store, row("claude"), {fake.work(), false, 3, ""}, helper).mcp_servers.empty());

    // The list reads all or nothing, as the set-up pages read it: one broken
    // entry leaves the program's own server alone.
    ASSERT_TRUE(store::set_setting(*store, mcp_servers_setting,
                                   base::parse_json(R"([{"name": "docs", "command": "/usr/bin/docs-server"},
        {"name": "broken", "command": "/usr/bin/x", "enabled": "yes"}])")
                                       .value()));
    // "enabled" holds the text "yes" where a boolean belongs, so the valid "docs" is lost together
    // with "broken".
    EXPECT_TRUE(load_mcp_servers(*store).empty());
    WorkspaceStart unread = plan_workspace_start(*store, row("cline"), {fake.work(), false, 3, ""}, helper);
    ASSERT_EQ(unread.mcp_servers.size(), 1u);
    EXPECT_EQ(unread.mcp_servers[0].name, own_mcp_server_name);
}

}  // namespace
}  // namespace agent
