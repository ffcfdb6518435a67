/*
 * Checks the decisions taken about an agent's tool calls: whether a call goes to one of the
 * program's own tools, what label its title is shortened to, whether a command line runs tests,
 * and whether a permission request is approved, refused or left to the user. The first three work
 * on names, titles and arguments alone, mostly as tables of cases. The approval tests add the
 * marks of a chat and a temporary working folder, and change one mark or option at a time to show
 * which of them carries the verdict.
 */
#include <gtest/gtest.h>

#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/auto_approval.h"
#include "agent/notes/own_tools.h"
#include "agent/notes/tool_label.h"
#include "agent/records/test_command.h"

namespace {

using agent::ToolKind;
using base::Json;

TEST(OwnTools, NameSets) {
    EXPECT_TRUE(agent::allowed_own_tool("browser_snapshot"));
    EXPECT_TRUE(agent::allowed_own_tool("deck_look"));
    EXPECT_TRUE(agent::allowed_own_tool("test_run_all"));
    // The prefix "browser_" is not enough to be allowed, as this name and the next show.
    EXPECT_FALSE(agent::allowed_own_tool("browser_evaluate"));
    EXPECT_FALSE(agent::allowed_own_tool("browser_evaluate_js"));
    EXPECT_FALSE(agent::allowed_own_tool("device_shell"));
    // Refused here although deck_tool_name accepts it below: the two name sets are separate, and
    // callers choose one.
    EXPECT_FALSE(agent::allowed_own_tool("deck_list"));
    EXPECT_FALSE(agent::allowed_own_tool("browser-snapshot"));
    EXPECT_FALSE(agent::allowed_own_tool("browser_snap shot"));
    EXPECT_TRUE(agent::deck_tool_name("deck_list"));
    // The whole name has to match, not just its beginning.
    EXPECT_FALSE(agent::deck_tool_name("deck_lookx"));
    EXPECT_TRUE(agent::board_tool_name("board_guide"));
}

TEST(OwnTools, RecognisesEveryFormOfAnOwnToolCall) {
    struct Case {
        ToolKind kind;
        std::string_view title;
        bool own;
    };
    // A title may join server and tool with double underscores, a dot, "::", brackets or a middle
    // dot, and its case and outer blanks do not matter. A bare tool name without the server is not
    // enough, nor is a server without a tool. The kind outranks the title: the same name fails as
    // Execute or Edit.
    const Case cases[] = {
        {ToolKind::Other, "mcp__quillmarch__browser_snapshot", true},
        {ToolKind::Execute, "mcp__quillmarch__browser_snapshot", false},
        {ToolKind::Edit, "mcp__quillmarch__browser_snapshot", false},
        {ToolKind::Other, "mcp__quillmarch__browser_evaluate", false},
        {ToolKind::Other, "  MCP__Quillmarch__Browser_Snapshot ", true},
        {ToolKind::Other, "mcp__quillmarch__", false},
        {ToolKind::Read, "quillmarch.device_screenshot", true},
        {ToolKind::Read, "quillmarch::ports_list", true},
        {ToolKind::Other, "browser snapshot (quillmarch)", true},
        {ToolKind::Other, "browser snapshot \xC2\xB7 quillmarch", true},
        {ToolKind::Other, " \xC2\xB7 quillmarch", false},
        {agent::unknown_tool_kind, "quillmarch.run_list", true},
        {ToolKind::Other, "browser_snapshot", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(agent::is_own_tool_call(c.kind, c.title, std::nullopt, agent::allowed_own_tool), c.own) << c.title;

    // The title "Tool" names nothing, so the answer must come from the input. There the match is
    // stricter than for titles: case counts, and a key beyond server, tool and arguments spoils
    // it.
    const auto by_input = [](Json input) {
        return agent::is_own_tool_call(ToolKind::Other, "Tool", input, agent::allowed_own_tool);
    };
    EXPECT_TRUE(by_input({{"server", "quillmarch"}, {"tool", "browser_click"}, {"arguments", Json::object()}}));
    EXPECT_FALSE(by_input({{"server", "quillmarch"}, {"tool", "browser_click"}, {"extra", 1}}));
    EXPECT_FALSE(by_input({{"server", "Quillmarch"}, {"tool", "browser_click"}}));
    EXPECT_FALSE(by_input({{"server", "quillmarch"}, {"tool", "Browser_Click"}}));
    // The predicate passed in decides which names count, so deck_list is recognised here though
    // allowed_own_tool refuses it.
    EXPECT_TRUE(agent::is_own_tool_call(ToolKind::Other, "x", Json{{"server", "quillmarch"}, {"tool", "deck_list"}},
                                        agent::deck_tool_name));
}

TEST(ToolCallLabel, TurnsToolNameAndArgumentsIntoVerbAndSubject) {
    struct Case {
        std::string_view title;
        ToolKind kind;
        std::string_view label;
    };
    // One character over the limit of 120 and, below, exactly at it.
    const std::string long_word(121, 'x');
    const std::string exact(120, 'y');
    const std::string long_path = "/" + std::string(120, 'p');
    // The titles and labels are kept in named strings because Case holds string_views, which would
    // dangle if they pointed into temporaries.
    const std::string title_word = "run: {\"command\":\"" + long_word + "\"}";
    const std::string title_exact = "run: {\"command\":\"" + exact + "\"}";
    const std::string title_path = "read: {\"path\":\"" + long_path + "\"}";
    // The path has 121 characters. Its last 119 are kept and the ellipsis makes 120, so the end of
    // a path, where the file name is, survives. An overlong command is cut to 120 without an
    // ellipsis.
    const std::string label_path = "Read \xE2\x80\xA6" + long_path.substr(2);
    const std::string label_word = "Run " + long_word.substr(1);
    const std::string label_exact = "Run " + exact;
    // A title changes only if it is a tool name without blanks, a colon and arguments that parse.
    // The subject is the first line of the first usable string, searched for inside nested arrays
    // and objects too; a number under "path" is passed over for "file". Without a subject the verb
    // stands alone. Kinds such as Other and Think use the tool's name as verb, with spaces for
    // underscores.
    const Case cases[] = {
        {"Bash: {\"command\":\"npm test\\r\\nnext\"}", ToolKind::Execute, "Run npm test"},
        {"run shell: {\"command\":\"ls\"}", ToolKind::Execute, "run shell: {\"command\":\"ls\"}"},
        {"read_file: src/a.rs", ToolKind::Read, "read_file: src/a.rs"},
        {"read_file: {broken", ToolKind::Read, "read_file: {broken"},
        {"read_file: {\"x\": 1", ToolKind::Read, "read_file: {\"x\": 1"},
        {"grep: {\"other\":1}", ToolKind::Search, "Search"},
        {"list_dir: {\"paths\":[[\"deep\",\"b\"],\"c\"]}", ToolKind::Other, "list dir deep"},
        {"open: {\"files\":[{\"file\":\"f.txt\"}]}", ToolKind::Think, "open f.txt"},
        {"fetch:   [1]", ToolKind::Fetch, "Fetch"},
        {"edit: {\"path\":7,\"file\":\"b.txt\"}", ToolKind::Edit, "Edit b.txt"},
        {"Plain title", ToolKind::Read, "Plain title"},
        {title_word, ToolKind::Execute, label_word},
        {title_exact, ToolKind::Execute, label_exact},
        {title_path, ToolKind::Read, label_path},
    };
    for (const Case& c : cases) EXPECT_EQ(agent::tool_call_label(c.title, c.kind, std::nullopt), c.label) << c.title;

    // The raw input stands in for arguments that do not parse.
    EXPECT_EQ(agent::tool_call_label("read_file: {\"x\": 1", ToolKind::Read, Json{{"path", "a.rs"}}), "Read a.rs");
    // Scalar values count, not bytes: 120 two-byte letters stay whole.
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(agent::tool_call_label("q: {\"query\":\"" + wide + "\"}", ToolKind::Search, std::nullopt),
              "Search " + wide);
}

TEST(TestCommand, RecognisesTestRunsBehindWrappersAndShells) {
    // A test run must be found behind variable assignments, timeout with its number, docker and
    // its options, and a shell's -c string, and also after ";", "&&" or a line break. The
    // program's folder and case are ignored, as in "/usr/bin/pytest" and "PYTEST".
    const std::string_view tests[] = {
        "cargo test -p core",
        "LOG_LEVEL=debug cargo +nightly test",
        "CI=1 npx vitest run",
        "npm run test:watch",
        "./gradlew test",
        "timeout 300 go test ./...",
        "docker compose run --rm app pytest -q",
        "docker run -e X=1 --rm image cargo test",
        "echo done; pytest",
        "PYTEST",
        "bash -lc 'cd web && npm test'",
        "sh -c \"make check\"",
        "uv run python -m pytest",
        "yarn jest",
        "cd a\nctest",
        "/usr/bin/pytest",
    };
    for (std::string_view line : tests) EXPECT_TRUE(agent::is_test_command(line)) << line;
    // A runner's name counts only where a command stands, so "echo pytest" is no test. Wrappers
    // with nothing behind them give false instead of reading past the end, and "makes" is not
    // "make". In 'cargo test'x the quotes and the x form a single word.
    const std::string_view others[] = {
        "cargo build",    "npm run lint", "gradlew.bat test", "echo pytest", "",           "bash -lc",
        "bash script.sh", "timeout 300",  "'cargo test'x",    "sudo",        "makes test",
    };
    for (std::string_view line : others) EXPECT_FALSE(agent::is_test_command(line)) << line;
}

acp::PermissionOption option(std::string id, acp::PermissionOptionKind kind) {
    acp::PermissionOption o;
    o.option_id = std::move(id);
    o.name = "name";
    o.kind = kind;
    return o;
}

class AutoApproval : public ::testing::Test {
protected:
    agent::test_support::TempFolder workspace;
    agent::ApprovalMarks marks;

    void SetUp() override {
        // The calls below use relative paths such as "a.txt", which mean something only against
        // this working folder.
        workspace.write("a.txt");
        marks.working_folder = workspace.path();
    }

    // The lasting permission comes first in the list, so a verdict of "once" shows that the option
    // was picked by its kind and not by its position.
    static agent::PermissionCall call(ToolKind kind, Json input, std::string title = "Tool") {
        return {std::move(title),
                kind,
                std::move(input),
                {option("always", acp::PermissionOptionKind::AllowAlways),
                 option("once", acp::PermissionOptionKind::AllowOnce),
                 option("no", acp::PermissionOptionKind::RejectOnce)}};
    }
};

TEST_F(AutoApproval, ApprovesOnlyWithAnAllowOnceOption) {
    marks.read_only_work = true;
    auto read = call(ToolKind::Read, Json{{"path", "a.txt"}});
    auto verdict = agent::judge_permission(read, marks);
    ASSERT_TRUE(std::holds_alternative<agent::ApproveWith>(verdict));
    EXPECT_EQ(std::get<agent::ApproveWith>(verdict).option_id, "once");

    auto without_once = read;
    // A lasting permission would reach beyond this one call, so it is no substitute and the user
    // is asked.
    without_once.options = {option("always", acp::PermissionOptionKind::AllowAlways),
                            option("no", acp::PermissionOptionKind::RejectOnce)};
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(agent::judge_permission(without_once, marks)));

    auto everything = read;
    // The same harmless read, but a title that speaks of every permission is enough to hand it to
    // the user.
    everything.title = "Run with every permission";
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(agent::judge_permission(everything, marks)));

    marks.read_only_work = false;
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(agent::judge_permission(read, marks)));
}

TEST_F(AutoApproval, OwnToolsOwnFolderAndDeckFolders) {
    // There is no input, so the title alone has to identify the tool.
    auto own = call(ToolKind::Other, nullptr, "mcp__quillmarch__browser_click");
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(agent::judge_permission(own, marks)));
    marks.own_tools = true;
    EXPECT_TRUE(std::holds_alternative<agent::ApproveWith>(agent::judge_permission(own, marks)));

    auto edit = call(ToolKind::Edit, Json{{"path", "deck/slide.md"}});
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(agent::judge_permission(edit, marks)));
    // Creates the folder and makes it one the chat may write to. The slide itself is never
    // created, so approval does not need the file to exist.
    marks.own_file_folders = {workspace.mkdir("deck")};
    EXPECT_TRUE(std::holds_alternative<agent::ApproveWith>(agent::judge_permission(edit, marks)));
    // own_tools is still set, but allowed_own_tool refuses deck_list, so the deck folder above is
    // what should let this through.
    auto deck_tool = call(ToolKind::Other, nullptr, "quillmarch.deck_list");
    EXPECT_TRUE(std::holds_alternative<agent::ApproveWith>(agent::judge_permission(deck_tool, marks)));
    // Cleared so that own_folder alone can account for the approval that follows.
    marks.own_file_folders.clear();
    marks.own_folder = workspace.path();
    EXPECT_TRUE(std::holds_alternative<agent::ApproveWith>(agent::judge_permission(edit, marks)));
}

TEST_F(AutoApproval, GithubViewRefusesChangesAndReadsFreely) {
    marks.github_view = true;
    marks.own_file_folders = {workspace.mkdir("deck")};
    // read_only_work is not set here, so the GitHub view by itself lets a reading command through.
    EXPECT_TRUE(std::holds_alternative<agent::ApproveWith>(
        agent::judge_permission(call(ToolKind::Execute, Json{{"command", "git log"}}), marks)));
    // Deck tools are not for chats of the GitHub view.
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(
        agent::judge_permission(call(ToolKind::Other, nullptr, "quillmarch.deck_list"), marks)));
    // A refusal is an answer too: it takes the reject option's id, "no", and its notice quotes the
    // call's title.
    auto verdict = agent::judge_permission(call(ToolKind::Edit, Json{{"path", "a.txt"}}, "Edit a.txt"), marks);
    ASSERT_TRUE(std::holds_alternative<agent::RefuseWith>(verdict));
    EXPECT_EQ(std::get<agent::RefuseWith>(verdict).option_id, "no");
    EXPECT_EQ(std::get<agent::RefuseWith>(verdict).notice,
              "Refused \xE2\x80\x9C"
              "Edit a.txt\xE2\x80\x9D: chats in the GitHub view only read. Make changes from a "
              "workspace.");
    auto no_reject = call(ToolKind::Delete, Json{{"path", "a.txt"}});
    // With no reject option there is nothing to refuse with. The question goes to the user, and
    // the allow option on offer is not taken.
    no_reject.options = {option("once", acp::PermissionOptionKind::AllowOnce)};
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(agent::judge_permission(no_reject, marks)));
    // A shell command that is not known to read only is put to the user, whereas the edit above is
    // refused outright.
    EXPECT_TRUE(std::holds_alternative<agent::AskUser>(
        agent::judge_permission(call(ToolKind::Execute, Json{{"command", "rm a.txt"}}), marks)));
}

}  // namespace
