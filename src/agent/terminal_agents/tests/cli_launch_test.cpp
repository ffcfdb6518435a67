// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/terminal_agents/cli_config.h"
#include "agent/terminal_agents/cli_launch.h"
#include "agent/terminal_agents/shell_quoting.h"

namespace {

using agent::ShellKind;

// What `/bin/sh -c <line>` prints.
std::string sh_output(const std::string& line) {
    // out[0] is the reading end and out[1] the writing end. The parent has to close its own
    // writing end before it reads, since end of file comes only when no writer is left; otherwise
    // the loop below would wait forever.
    int out[2];
    if (::pipe(out) != 0) return "<no pipe>";
    const pid_t pid = ::fork();
    // The child's standard output becomes the pipe. Should the exec fail, _exit leaves without
    // flushing buffers copied from the test process, which could otherwise print their content
    // twice.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // A read may return only part of the output, so pieces are added until it gives 0 at the end
    // or a negative value on error.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Waiting comes after reading: a child with more output than the pipe holds could not end
    // before someone reads it. The exit status is not looked at; the call only reaps the child.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// A file that cannot be opened reads as empty text, so a missing golden file shows up as a
// mismatch.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShellQuoting, every_hostile_text_survives_a_real_shell) {
    // None of these is made only of bare characters, so bare_argument has to quote them too. The
    // empty text must stay a word, and "~/x y" must keep its tilde instead of becoming a home
    // folder.
    const std::string texts[] = {"'", "\"", "$x", "`id`", "\\", "a\nb", "", "it's a \"b\" $(c) \\ `d`", "~/x y"};
    for (const auto& text : texts) {
        EXPECT_EQ(sh_output("printf %s " + agent::shell_quote(text, ShellKind::Posix)), text) << text;
        EXPECT_EQ(sh_output("printf %s " + agent::bare_argument(text, ShellKind::Posix)), text) << text;
    }
}

TEST(ShellQuoting, each_shell_kind_and_the_bare_rules) {
    // Nothing can be escaped inside POSIX single quotes, so the quoting closes, adds an escaped
    // quote and opens again: 'it' then \' then 's'.
    EXPECT_EQ(agent::shell_quote("it's", ShellKind::Posix), "'it'\\''s'");
    EXPECT_EQ(agent::shell_quote("it's", ShellKind::PowerShell), "'it''s'");
    EXPECT_EQ(agent::shell_quote("it's", ShellKind::Cmd), "\"it's\"");
    // The closing backslash is doubled, or it would be read as escaping the quote that ends the
    // word.
    EXPECT_EQ(agent::shell_quote("C:\\dir\\", ShellKind::Cmd), "\"C:\\dir\\\\\"");
    // A backslash before a quote is doubled and the quote itself is doubled, so a\"b becomes
    // a\\""b between the outer quotes.
    EXPECT_EQ(agent::shell_quote("a\\\"b", ShellKind::Cmd), "\"a\\\\\"\"b\"");
    EXPECT_EQ(agent::shell_kind_of("/usr/bin/pwsh"), ShellKind::PowerShell);
    EXPECT_EQ(agent::shell_kind_of("C:/Windows/CMD.EXE"), ShellKind::Cmd);
    EXPECT_EQ(agent::shell_kind_of("/bin/bash"), ShellKind::Posix);
    EXPECT_EQ(agent::cli_value(std::string("opus[1m]")), "opus[1m]");
    // The brackets pass cli_value but are still quoted for the shell, where opus[1m] is a pattern
    // that would match a file named opus1.
    EXPECT_EQ(agent::quote_if_needed("opus[1m]", ShellKind::Posix), "'opus[1m]'");
    EXPECT_FALSE(agent::cli_value(std::string("a b")));
    EXPECT_FALSE(agent::cli_value(std::string()));
    EXPECT_EQ(agent::bare_argument("--verbose", ShellKind::Posix), "--verbose");
    EXPECT_EQ(agent::bare_argument("a=b@c+d,e", ShellKind::Posix), "a=b@c+d,e");
    EXPECT_EQ(agent::bare_argument("a b", ShellKind::Posix), "'a b'");
    // Left bare, an empty argument would vanish and shift the ones after it.
    EXPECT_EQ(agent::bare_argument("", ShellKind::Posix), "''");
}

acp::McpServerStdio server(std::vector<acp::EnvVariable> env = {}) {
    return {.name = "quillmarch",
            .command = "/opt/Quill march/quillmarch",
            .args = {"mcp", "--project", "/w", "--agent", "claude", "--workspace", "7"},
            .env = std::move(env)};
}

// The golden files are rewritten with QM_TERMINAL_AGENTS_WRITE_GOLDEN=1; review the diff.
void expect_golden(const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(QM_TEST_SOURCE_DIR) / "tests/golden" / name;
    // The temporary stream is closed at the end of this statement, so the comparison that follows
    // reads the text just written.
    if (std::getenv("QM_TERMINAL_AGENTS_WRITE_GOLDEN")) std::ofstream(path) << text;
    EXPECT_EQ(text, read_file(path)) << name;
}

TEST(CliConfig, hooks_and_mcp_files_match_their_golden_forms) {
    // The program's path holds both a space and a single quote, which tests the quoting inside the
    // hook command; the pane key "p42" needs none.
    const std::string command =
        agent::hook_command("/opt/Quill march/it's/quillmarch", "/run/user/1/quill march/control.name", "p42");
    EXPECT_EQ(command,
              "'/opt/Quill march/it'\\''s/quillmarch' agent-hook --socket '/run/user/1/quill march/control.name' "
              "--pane p42");
    expect_golden("hooks.json", base::to_json_text_pretty(agent::hooks_settings(command)));
    expect_golden("mcp.json", base::to_json_text_pretty(*agent::mcp_config(server())));
    // Without variables the file still has an env object, an empty one, whereas the overrides
    // below leave env out.
    EXPECT_EQ(agent::mcp_config(server())->at("mcpServers").at("quillmarch").at("env"), base::Json::object());

    // An override is two words, "-c" and one quoted assignment. Here command, args and one
    // variable make six; without the variable four remain.
    const auto overrides =
        agent::codex_overrides(server({{.name = "QUILLMARCH_DATA_DIR", .value = "/d"}}), ShellKind::PowerShell);
    EXPECT_EQ(overrides, (std::vector<std::string>{
                             "-c", "'mcp_servers.quillmarch.command=\"/opt/Quill march/quillmarch\"'", "-c",
                             "'mcp_servers.quillmarch.args=[\"mcp\",\"--project\",\"/w\",\"--agent\",\"claude\","
                             "\"--workspace\",\"7\"]'",
                             "-c", "'mcp_servers.quillmarch.env.QUILLMARCH_DATA_DIR=\"/d\"'"}));
    EXPECT_EQ(agent::codex_overrides(server(), ShellKind::Posix).size(), 4u) << "no env, no env override";
    EXPECT_EQ(agent::pane_key(std::chrono::system_clock::time_point(std::chrono::nanoseconds(1234))), "p1234");
}

// The order is program, resume id, model, permission mode and then extra arguments; parts that do
// not apply leave no gap.
TEST(CliLaunch, command_lines_labels_and_resume_ids) {
    const auto* claude = agent::cli_row("claude");
    const auto* codex = agent::cli_row("codex");
    ASSERT_TRUE(claude && codex);
    EXPECT_FALSE(agent::cli_row("nobody"));
    // The model "default" adds no flag, and neither does "Plan", as modes are matched with their
    // case. The settings path arrives already quoted and is not quoted again.
    EXPECT_EQ(agent::agent_command_line(*claude, "claude", std::nullopt, std::string("default"), std::string("Plan"),
                                        {}, {"--settings", "'/d/p1.json'"}, ShellKind::Posix),
              "claude --settings '/d/p1.json'");
    EXPECT_EQ(agent::agent_command_line(*claude, "claude", std::string("abc-1"), std::string("opus[1m]"),
                                        std::string("plan"), {"--verbose", "a b"}, {}, ShellKind::Posix),
              "claude --resume abc-1 --model 'opus[1m]' --permission-mode plan --verbose 'a b'");
    // This agent resumes through a subcommand instead of a flag, and the mode "plan" adds nothing
    // to its line.
    EXPECT_EQ(agent::agent_command_line(*codex, "codex", std::string("s1"), std::nullopt, std::string("plan"), {}, {},
                                        ShellKind::Posix),
              "codex resume s1");
    EXPECT_FALSE(agent::usable_resume_id(std::string("a b")));
    EXPECT_EQ(agent::usable_resume_id(std::string("A_1-b")), "A_1-b");
    // The plain name is tried first, then numbers from 2 upwards: with the name and 2 taken, 3 is
    // the first free one.
    EXPECT_EQ(agent::free_label("Claude Code", {"Claude Code", "Claude Code 2"}), "Claude Code 3");
    EXPECT_EQ(agent::free_label("Claude Code", {"Codex"}), "Claude Code");
}

}  // namespace
