/*
 * Checks the user's list of tool servers as it is stored and edited, and the search for servers
 * that the agents' own settings files name. Saving and loading go through the store, while
 * read_mcp_servers gets its text directly and check_mcp_server gets a candidate with the list it
 * would join. The search takes a home and a project folder, which the tests build in a temporary
 * place, and its result is compared by file, agent and order.
 */
#include "agent/setup/mcp_servers.h"

#include <gtest/gtest.h>

#include "store/settings.h"
#include "store_fixture.h"
#include "test_support/temp_dir.h"

namespace agent {

// GoogleTest finds PrintTo through the namespace of the argument's type. It must stay outside the
// unnamed namespace below, where that lookup would not see it.
void PrintTo(const McpServerConfig& s, std::ostream* out) {
    *out << s.name << " (" << s.command;
    for (const auto& arg : s.args) *out << " " << arg;
    for (const auto& [name, value] : s.env) *out << " " << name << "=" << value;
    *out << (s.enabled ? ")" : ", off)");
}
// Only the file's name is printed, so the two settings.json of Gemini look alike in a failure; the
// temporary folder would make the line long.
void PrintTo(const FoundServer& f, std::ostream* out) {
    *out << f.agent << " " << f.path.filename() << ": ";
    PrintTo(f.server, out);
}

namespace {

McpServerConfig server(std::string name, std::string command, std::vector<std::string> args = {},
                       std::vector<std::pair<std::string, std::string>> env = {}, bool enabled = true) {
    return McpServerConfig{std::move(name), std::move(command), std::move(args), std::move(env), enabled};
}

TEST(McpServers, the_list_round_trips_in_its_compact_form) {
    test_support::StoreFixture f;
    // A store that never held the setting loads as an empty list.
    EXPECT_TRUE(load_mcp_servers(f.store()).empty());
    const std::vector<McpServerConfig> list = {
        server("memory", "npx", {"-y", "@mcp/memory"}, {{"B", "2"}, {"A", "1"}}, false),
        server("files", "/usr/bin/files"),
    };
    ASSERT_TRUE(save_mcp_servers(f.store(), list));
    // env is stored as a list of pairs and not as an object, so B stays before A and the loaded
    // list equals the saved one.
    EXPECT_EQ(store::get_setting(f.store(), "mcp.servers"),
              R"([{"name":"memory","command":"npx","args":["-y","@mcp/memory"],"env":[["B","2"],["A","1"]],)"
              R"("enabled":false},{"name":"files","command":"/usr/bin/files","args":[],"env":[],"enabled":true}])");
    EXPECT_EQ(load_mcp_servers(f.store()), list);
}

TEST(McpServers, a_stored_value_reads_all_or_nothing) {
    struct Case {
        const char* text;
        std::optional<std::vector<McpServerConfig>> expected;
    };
    // args, env and enabled may be left out and become empty, empty and true, and an unknown key
    // such as label is skipped. One bad entry refuses the whole text: the second server without a
    // command takes the valid first one with it. A repeated key, a pair with one part, a number
    // among the arguments and an object in place of the list are refused too.
    const std::vector<Case> cases = {
        {R"([{"name":"a","command":"c"}])", std::vector{server("a", "c")}},
        {R"([{"label":"x","name":"a","command":"c"}])", std::vector{server("a", "c")}},
        {R"([{"name":"a","command":"c"},{"name":"b"}])", std::nullopt},
        {R"([{"name":"a","command":"c","name":"b"}])", std::nullopt},
        {R"([{"name":"a","command":"c","enabled":"yes"}])", std::nullopt},
        {R"([{"name":"a","command":"c","env":[["A"]]}])", std::nullopt},
        {R"([{"name":"a","command":"c","args":["x",1]}])", std::nullopt},
        {R"({"name":"a","command":"c"})", std::nullopt},
        {"[", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_mcp_servers(c.text);
        if (c.expected) {
            // Stops the test before the result is dereferenced and shows why the text was refused.
            ASSERT_TRUE(read) << c.text << ": " << read.error().with_causes();
            EXPECT_EQ(*read, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(read) << c.text;
        }
    }
}

TEST(McpServers, a_candidate_is_checked_in_order) {
    const std::vector<McpServerConfig> list = {server("memory", "npx")};
    struct Case {
        McpServerConfig candidate;
        std::optional<std::string> message;
    };
    // Candidates with two faults show the order. A blank name with a bad variable is told about
    // the name, and a reserved name with a blank command about the command. The ideographic space
    // U+3000 counts as blank. Names are compared without outer spaces or case, so "  MEMORY "
    // clashes with memory and is reported trimmed. The name with a NUL needs its length of 3, as a
    // plain literal would end after the A.
    const std::vector<Case> cases = {
        {server("   ", "npx", {}, {{"=", ""}}), "A server needs a name and a command."},
        {server("quillmarch", " \u3000"), "A server needs a name and a command."},
        {server("QuillMarch", "x"), "“quillmarch” is Quillmarch's own server."},
        {server("  MEMORY ", "x"), "There is already a server named “MEMORY”."},
        {server("\xc3\x84rger", "x"), std::nullopt},
        {server("tools", "x", {}, {{"A=B", "1"}}), "Environment lines look like KEY=value."},
        {server("tools", "x", {}, {{"", "1"}}), "Environment lines look like KEY=value."},
        {server("tools", "x", {}, {{std::string("A\0B", 3), "1"}}), "Environment lines look like KEY=value."},
        {server("tools", "x", {}, {{"A", ""}}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(check_mcp_server(c.candidate, list), c.message) << c.candidate.name;
    // Case is ignored for ASCII letters only: Ä and ä make two different names.
    EXPECT_EQ(check_mcp_server(server("\xc3\xa4rger", "x"), {server("\xc3\x84rger", "x")}), std::nullopt);
}

TEST(McpServers, the_agents_own_servers_are_found_in_source_order) {
    qm_test::TempDir root;
    const auto home = root.mkdir("home");
    const auto project = root.mkdir("work/app");
    // The project is listed twice, and only the key without the trailing slash matches, so other
    // is not found. The number 5 is dropped from the arguments, while the variable B keeps its
    // name and gets an empty value.
    root.write("home/.claude.json", R"({"mcpServers": {"memory": {"command": "npx", "args": ["-y", 5, "m"]}},
        "projects": {")" + project.string() +
                                        R"(": {"mcpServers": {"db": {"command": "db", "env": {"A": "1", "B": 2}}}},
                     ")" + project.string() +
                                        R"(/": {"mcpServers": {"other": {"command": "x"}}}}})");
    // A server's command may sit under transport, but disabled counts only beside it: wrapped is
    // off, inner stays on. numbered has no text as its command and listed is no object, so both
    // are skipped.
    root.write("work/app/.mcp.json", R"({"mcpServers": {
        "wrapped": {"transport": {"command": "w", "disabled": true}, "disabled": true},
        "inner": {"transport": {"command": "i", "disabled": true}},
        "numbered": {"command": 7}, "listed": [], "memory": {"command": "npx"}}})");
    // The comment makes this invalid JSON, so the file gives nothing while the other sources are
    // still read.
    root.write("home/.gemini/settings.json",
               "// comments are not JSON\n{\"mcpServers\": {\"g\": {\"command\": \"g\"}}}");
    root.write("work/app/.gemini/settings.json", R"({"mcpServers": {"pg": {"command": "pg", "disabled": false}}})");
    root.write("home/.cline/data/settings/cline_mcp_settings.json", R"({"mcpServers": {"c": {"command": "c"}}})");
    root.write("home/.codex/config.toml", R"(# Codex's settings
model = "o3"
[mcp_servers.docs]
command = "docs"
args = ["serve", 3, "--port"]
enabled = false
[mcp_servers.docs.env]
TOKEN_FILE = "t"
LEVEL = 3
[mcp_servers.broken]
args = ["x"]
[mcp_servers.alpha]
command = "a"
)");
    const auto found = find_agent_mcp_servers(home, project);
    // Within a file the servers keep their written order, docs before alpha. memory is expected
    // twice, since servers of one name from two files are not merged.
    std::vector<FoundServer> expected = {
        {home / ".claude.json", server("memory", "npx", {"-y", "m"}), "Claude Code"},
        {home / ".claude.json", server("db", "db", {}, {{"A", "1"}, {"B", ""}}), "Claude Code"},
        {project / ".mcp.json", server("wrapped", "w", {}, {}, false), "Claude Code"},
        {project / ".mcp.json", server("inner", "i"), "Claude Code"},
        {project / ".mcp.json", server("memory", "npx"), "Claude Code"},
        {project / ".gemini/settings.json", server("pg", "pg"), "Gemini CLI"},
        {home / ".cline/data/settings/cline_mcp_settings.json", server("c", "c"), "Cline"},
        {home / ".codex/config.toml", server("docs", "docs", {"serve", "--port"}, {{"TOKEN_FILE", "t"}, {"LEVEL", ""}}),
         "Codex"},
        {home / ".codex/config.toml", server("alpha", "a"), "Codex"},
    };
    EXPECT_EQ(found, expected);

    // A folder the caller does not have is left out, rather than read as the
    // working folder: from inside the project, an empty project finds only
    // the home folder's servers, and an empty home only the project's.
    const auto was = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back right after the two
    // searches and before their results are checked.
    std::filesystem::current_path(project);
    const auto home_only = find_agent_mcp_servers(home, {});
    std::filesystem::current_path(home);
    const auto project_only = find_agent_mcp_servers({}, project);
    std::filesystem::current_path(was);
    // db needs both folders: it stands in the home file under the project's path, so a search with
    // only one of them cannot find it.
    auto from = [&](const std::filesystem::path& folder) {
        std::vector<FoundServer> kept;
        for (const auto& f : expected)
            if (f.path.string().starts_with(folder.string()) && f.server.name != "db") kept.push_back(f);
        return kept;
    };
    EXPECT_EQ(home_only, from(home));
    EXPECT_EQ(project_only, from(project));
}

TEST(McpServers, broken_or_missing_sources_give_nothing) {
    qm_test::TempDir root;
    const auto home = root.mkdir("home");
    root.write("home/.claude.json", R"({"mcpServers": []})");
    // The last has a character the TOML library mishandles where the text
    // allows none; the check before it turns that into a plain failure.
    for (std::string_view codex :
         {"[mcp_servers.docs\ncommand = 1", "mcp_servers = 5\n", "[mcp_servers.docs]\ncommand = \"d\"\ncafé = 1\n"}) {
        // The second text is valid TOML, but mcp_servers is no table. The third has a complete
        // docs server before its bad key, and even that one is not returned.
        root.write("home/.codex/config.toml", codex);
        EXPECT_TRUE(find_agent_mcp_servers(home, root.path() / "missing").empty()) << codex;
    }
}

}  // namespace
}  // namespace agent
