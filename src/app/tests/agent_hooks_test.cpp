// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/connection/agent_services.h"
#include "agent/terminal_agents/cli_launch.h"
#include "agent/terminal_agents/hook_events.h"
#include "control/registry.h"
#include "control/server.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "terminal/workspace_terminals.h"
#include "test_support/temp_dir.h"
#include "workspace/app/terminal_agents.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for Claude Code: it runs its settings' hook command through
// `/bin/sh -c`, as the real one does, once per event with Claude-style JSON
// on standard input, and then waits.
constexpr std::string_view fake_claude = R"sh(#!/bin/sh
settings=""
while [ $# -gt 0 ]; do
  case "$1" in --settings) settings="$2"; shift;; esac
  shift
done
cmd=$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$settings" | head -n 1 | sed 's/\\\\/\\/g; s/\\"/"/g')
for event in SessionStart UserPromptSubmit PreToolUse; do
  printf '{"hook_event_name":"%s","session_id":"s-1","prompt":"Fix it","tool_name":"Bash","tool_input":{"command":"make all"}}' "$event" | /bin/sh -c "$cmd"
done
echo hooks-sent
sleep 600
)sh";

// The running program's side: the control server with `agent.event`, a data
// folder whose path needs quoting in every hook command, and a list of
// agent terminals.
struct HookScene {
    qm_test::TempDir root;
    fs::path data = root.path() / "data dir" / "it's";
    fs::path name_file = data / "control.name";
    runtime::TestApp app{{.background_threads = 2}};
    runtime::Entity<terminal::WorkspaceTerminals> set;

    HookScene() {
        fs::create_directories(data);
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(root.path())));
        app.set_global(agent::TerminalAgents{});
        workspace::register_agent_event(app);
        auto started = control::start_control_server(name_file, app, root.path());
        EXPECT_TRUE(started) << started.error().with_causes();
        set = app.new_entity<terminal::WorkspaceTerminals>([&] {
            terminal::WorkspaceTerminals l;
            l.folder = root.path();
            l.base_env =
                platform::EnvironmentMap{{"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/"},
                                         {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
            return l;
        });
    }
    ~HookScene() {
        set.update(app, [](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
            std::vector<runtime::EntityId> ids;
            for (const auto& t : l.terminals) ids.push_back(t.entity_id());
            l.close(ids, cx);
        });
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }

    // Starts `program` as Claude Code and lists it in the registry.
    std::optional<agent::Launched> launch(const fs::path& program) {
        agent::LaunchInputs inputs{.files_dir = data / "terminal-agents",
                                   .exe = QM_PROGRAM_PATH,
                                   .socket_file = name_file,
                                   .profile = {.command = program.string()},
                                   .env = {},
                                   .mcp_server = agent::own_mcp_server(root.path(), "claude", 1,
                                                                       [](std::string_view) -> base::Result<fs::path> {
                                                                           return fs::path(QM_PROGRAM_PATH);
                                                                       }),
                                   .shell = {"/bin/sh", {}}};
        auto launched = agent::launch_terminal_agent(
            {.folder = root.path(), .chat_id = 3, .agent_id = "claude", .workspace_id = 1}, inputs, set, app);
        EXPECT_TRUE(launched) << launched.error().with_causes();
        if (!launched) return std::nullopt;
        app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& agents) {
            agents.entries.push_back(
                {.chat_id = 3, .pane = launched->pane, .terminal = launched->terminal.downgrade()});
        });
        return *launched;
    }
    agent::TerminalAgent entry() const { return app.global<agent::TerminalAgents>().entries.at(0); }
};

TEST(AgentHooks, a_fake_claude_reaches_the_running_program_through_agent_hook) {
    HookScene scene;
    const fs::path bin = scene.root.path() / "bin";
    fs::create_directories(bin);
    const fs::path claude = bin / "claude";
    std::ofstream(claude) << fake_claude;
    ::chmod(claude.c_str(), 0755);
    auto launched = scene.launch(claude);
    ASSERT_TRUE(launched);
    EXPECT_TRUE(launched->hooks);
    EXPECT_EQ(launched->label, "Claude Code");
    EXPECT_TRUE(fs::exists(scene.data / "terminal-agents" / (launched->pane + ".mcp.json")));
    // Each `agent-hook` is a start of the program, slow on a busy machine:
    // the wait is for the stand-in to have sent all three, and the bound is
    // there only for a hang. Each hook leaves right after writing; its event
    // is still carried out.
    const auto screen = [&] { return launched->terminal.read(scene.app).text_lines(50); };
    const bool sent = scene.app.run_until([&] { return screen().find("hooks-sent") != std::string::npos; },
                                          std::chrono::seconds(300));
    ASSERT_TRUE(sent) << screen();
    const bool reached =
        scene.app.run_until([&] { return scene.entry().activity == "Bash: make all"; }, std::chrono::seconds(300));
    EXPECT_TRUE(reached) << screen();
    EXPECT_EQ(scene.entry().session_id, "s-1");
    EXPECT_EQ(scene.entry().title, "Fix it");
    EXPECT_EQ(scene.entry().state, agent::TerminalAgentState::Working);
    EXPECT_EQ(launched->terminal.read(scene.app).activity, terminal::TerminalActivity::Working)
        << "the tab's mark moved";
}

// Opt-in: QM_TEST_CLAUDE_CLI names an installed, signed-in Claude Code.
TEST(AgentHooks, a_real_claude_code_reports_its_session_start) {
    const char* program = std::getenv("QM_TEST_CLAUDE_CLI");
    if (!program || !*program) GTEST_SKIP() << "QM_TEST_CLAUDE_CLI is not set: no real Claude Code to start";
    HookScene scene;
    auto launched = scene.launch(program);
    ASSERT_TRUE(launched);
    EXPECT_TRUE(scene.app.run_until([&] { return scene.entry().session_id.has_value(); }, std::chrono::seconds(60)))
        << launched->terminal.read(scene.app).text_lines(50);
}

}  // namespace
