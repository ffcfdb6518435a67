// Runs only when QM_TEST_AGENT_CMD holds the command line of a real agent
// program that speaks the protocol on its standard streams and needs no
// sign-in for a handshake and a new session, for example
//   QM_TEST_AGENT_CMD="gemini --acp" ctest -R RealAgent --output-on-failure

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "agent/connection/agent_session.h"
#include "agent/connection/connection.h"
#include "agent/connection/session_options.h"
#include "agent/protocol/config_option.h"
#include "env/program_lookup.h"
#include "fake_agent/fake_agent.h"
#include "fake_surroundings.h"
#include "runtime/test_app.h"
#include "test_support/command_line.h"

namespace agent {
namespace {

using base::Json;
namespace fs = std::filesystem;

using qm_test::split_command;

template <class T>
std::optional<T> run(runtime::TestApp& app, runtime::Task<T> task) {
    return app.block_on(task, std::chrono::seconds(120));
}

TEST(RealAgent, handshake_new_session_mode_and_close) {
    const char* command_line = std::getenv("QM_TEST_AGENT_CMD");
    if (!command_line || !*command_line) GTEST_SKIP() << "QM_TEST_AGENT_CMD is not set: no real agent to talk to";
    std::vector<std::string> words = split_command(command_line);
    ASSERT_FALSE(words.empty());

    // A row of the agents' table for this command, started the one way every
    // agent is started.
    const std::string program = words.front();
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    SupportedAgent row;
    row.id = "real";
    row.name = "The agent under test";
    row.command = program;
    CliLaunch launch{program, {}};
    for (const auto& argument : arguments) launch.args.push_back(argument);
    row.launch = launch;

    LaunchEnvironment surroundings = test_support::surroundings_with(
        platform::current_environment(), fs::path(std::getenv("HOME") ? std::getenv("HOME") : ""));

    test_support::TempFolder folder;
    runtime::TestApp app;
    std::shared_ptr<AgentConnection> connection =
        AgentConnection::new_standalone(app, row, folder.path(), {}, surroundings);
    auto wait_start = [](runtime::SharedTask<StartOutcome> s) -> runtime::Task<StartOutcome> {
        StartOutcome outcome = co_await s;
        co_return outcome;
    };
    std::optional<StartOutcome> started = run(app, wait_start(connection->start()));
    ASSERT_TRUE(started);
    ASSERT_TRUE(*started) << started->error();
    std::shared_ptr<const AgentHandshake> handshake = **started;
    const int pid = connection->rpc()->pid().value_or(0);

    std::optional<CallResult> created =
        run(app, connection->request("session/new", session_new_params(folder.path(), Json::array(), {})));
    ASSERT_TRUE(created);
    ASSERT_TRUE(*created) << created->error().text();
    base::Result<std::string> session_id = new_session_id(**created);
    ASSERT_TRUE(session_id) << session_id.error().with_causes();
    if (const Json* list = base::json_array(**created, "configOptions")) {
        for (const Json& element : *list) {
            auto read = acp::SessionConfigOption::from_json(element);
            EXPECT_TRUE(read) << base::to_json_text(element) << ": " << read.error().with_causes();
        }
    }

    // Old and new forms of modes alike: set the mode the agent is in, or its
    // first other one.
    std::vector<AgentOption> options = read_session_options(**created);
    for (const AgentOption& option : options) {
        if (option.category != OptionCategory::Mode || option.is_toggle()) continue;
        const auto& choices = std::get<OptionSelect>(option.kind).choices;
        if (choices.empty()) break;
        std::string value = choices.front().value;
        SessionRequest change = set_session_option(option, *session_id, value);
        std::optional<CallResult> changed = run(app, connection->request(change.method, change.params));
        ASSERT_TRUE(changed);
        EXPECT_TRUE(*changed) << change.method << ": " << changed->error().text();
        break;
    }

    if (handshake->session_close) {
        Json params = Json::object();
        params["sessionId"] = *session_id;
        std::optional<CallResult> closed = run(app, connection->request("session/close", params));
        ASSERT_TRUE(closed);
        EXPECT_TRUE(*closed) << closed->error().text();
    }

    handshake.reset();
    started.reset();
    connection.reset();
    // The process is killed and reaped on the reaper's thread; a generous
    // deadline, as a loaded machine may take its time.
    EXPECT_TRUE(app.run_until([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30)))
        << "the agent's process " << pid << " still runs";
}

}  // namespace
}  // namespace agent
