// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/terminal_agents/cli_launch.h"
#include "agent/terminal_agents/hook_events.h"
#include "control/registry.h"
#include "control/server.h"
#include "platform/pty.h"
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
sleep 30
)sh";

TEST(AgentHooks, a_fake_claude_reaches_the_running_program_through_agent_hook) {
    qm_test::TempDir root;
    // A data folder whose path needs quoting in every hook command.
    const fs::path data = root.path() / "data dir" / "it's";
    fs::create_directories(data);
    const fs::path bin = root.path() / "bin";
    fs::create_directories(bin);
    const fs::path claude = bin / "claude";
    std::ofstream(claude) << fake_claude;
    ::chmod(claude.c_str(), 0755);

    runtime::TestApp app{{.background_threads = 2}};
    app.set_global(agent::CliAgents{});
    app.set_global(workspace::TerminalAgentHooks{agent::handle_agent_event});
    workspace::register_agent_event(app);
    const fs::path name_file = data / "control.name";
    auto started = control::start_control_server(name_file, app, root.path());
    ASSERT_TRUE(started) << started.error().with_causes();

    auto set = app.new_entity<terminal::WorkspaceTerminals>([&] {
        terminal::WorkspaceTerminals l;
        l.folder = root.path();
        l.base_env = platform::EnvironmentMap{{"HOME", root.path().string()}, {"PATH", "/usr/bin:/bin"}};
        return l;
    });
    agent::LaunchInputs inputs{.files_dir = data / "terminal-agents",
                               .exe = QM_PROGRAM_PATH,
                               .socket_file = name_file,
                               .profile = {.command = claude.string()},
                               .env = {},
                               .mcp_server = std::nullopt,
                               .shell = {"/bin/sh", {}}};
    auto launched = agent::launch_terminal_agent(
        {.folder = root.path(), .chat_id = 3, .agent_id = "claude", .workspace_id = 1}, inputs, set, app);
    ASSERT_TRUE(launched) << launched.error().with_causes();
    EXPECT_TRUE(launched->hooks);
    EXPECT_EQ(launched->label, "Claude Code");
    app.update_global<agent::CliAgents>([&](agent::CliAgents& agents) {
        agents.entries.push_back({.chat_id = 3, .pane = launched->pane, .terminal = launched->terminal.downgrade()});
    });

    auto entry = [&] { return app.global<agent::CliAgents>().entries.at(0); };
    const bool reached = app.run_until([&] { return entry().activity == "Bash: make all"; }, std::chrono::seconds(20));
    EXPECT_TRUE(reached) << launched->terminal.read(app).text_lines(50);
    EXPECT_EQ(entry().session_id, "s-1");
    EXPECT_EQ(entry().title, "Fix it");
    EXPECT_EQ(entry().state, agent::CliAgentState::Working);
    EXPECT_EQ(launched->terminal.read(app).activity, terminal::TerminalActivity::Working) << "the tab's mark moved";
    set.update(app, [](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        l.close({l.terminals.at(0).entity_id()}, cx);
    });
    launched = base::fail(std::string("closed"));
    app.run_until_idle();
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
}

}  // namespace
