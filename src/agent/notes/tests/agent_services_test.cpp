/*
 * Tests the services around agents: saved preferences, the entry for the program's own tool
 * server, provider names, the counting of test results and the folders scanned for usage. Stores
 * and scanned files live in temporary folders, and most folder rules are checked against a made-up
 * environment. Two tests change variables of the real process and put them back themselves, since
 * other tests share that process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/connection/agent_services.h"
#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/usage_roots.h"
#include "platform/environment.h"
#include "store/settings.h"
#include "test_support/environment.h"

namespace {

using namespace agent;
namespace fs = std::filesystem;

// An agent's options share one JSON object under its own key, so setting "model" again replaces
// "a" with "b", leaves "mode" alone and does not touch the other agent.
TEST(AgentPreferences, OneMemberPerOptionAndAgent) {
    test_support::TempFolder folder;
    auto store = store::StoreHandle::open(folder.path() / "q.db");
    ASSERT_TRUE(store) << store.error().with_causes();
    set_agent_preference(*store, "codex", "model", "a");
    set_agent_preference(*store, "codex", "model", "b");
    set_agent_preference(*store, "codex", "mode", "auto");
    set_agent_preference(*store, "claude", "model", "c");
    EXPECT_EQ(agent_preferences(*store, "codex"),
              (std::map<std::string, std::string>{{"mode", "auto"}, {"model", "b"}}));
    EXPECT_EQ(store::get_setting(*store, "agent.claude.prefs"), R"({"model":"c"})");

    // An array where an object belongs reads as no preferences, the same as an agent with nothing
    // saved.
    ASSERT_TRUE(store::set_setting(*store, "agent.gemini.prefs", base::Json::array({"x"})));
    EXPECT_TRUE(agent_preferences(*store, "gemini").empty());
    EXPECT_TRUE(agent_preferences(*store, "nobody").empty());

    // A failing write leaves the earlier value and is only logged.
    ASSERT_TRUE(store->lock_conn()->execute("DROP TABLE settings"));
    set_agent_preference(*store, "codex", "model", "z");
    // The table is gone by now, so the expected "b" cannot have been read from it.
    EXPECT_EQ(agent_preferences(*store, "codex").at("model"), "b");
}

// The entry names the helper to run and passes project, agent and workspace as separate arguments;
// a negative workspace id is passed on as it is.
TEST(OwnMcpServer, EntryForTheAgentsSession) {
    const auto helper = [](std::string_view name) -> base::Result<fs::path> {
        return fs::path("/data/helpers") / std::string(name);
    };
    // A value set on the machine running the tests would add an environment entry, so it is taken
    // out for the first half and put back at the end.
    auto saved = platform::env_var("QUILLMARCH_DATA_DIR");
    qm_test::remove_env_var("QUILLMARCH_DATA_DIR");
    auto entry = own_mcp_server("/w/app", "codex", -3, helper);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "quillmarch");
    EXPECT_EQ(entry->command, fs::path("/data/helpers/mcp"));
    EXPECT_EQ(entry->args,
              (std::vector<std::string>{"mcp", "--project", "/w/app", "--agent", "codex", "--workspace", "-3"}));
    EXPECT_TRUE(entry->env.empty());

    qm_test::set_env_var("QUILLMARCH_DATA_DIR", "/tmp/qm data");
    entry = own_mcp_server("/w/app", "codex", 5, helper);
    ASSERT_EQ(entry->env.size(), 1u);
    EXPECT_EQ(entry->env[0].name, "QUILLMARCH_DATA_DIR");
    // The space stays as it is: the value is handed over whole, without quoting.
    EXPECT_EQ(entry->env[0].value, "/tmp/qm data");
    if (saved)
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", *saved);
    else
        qm_test::remove_env_var("QUILLMARCH_DATA_DIR");

    const auto missing = [](std::string_view) -> base::Result<fs::path> { return base::fail("no helpers folder"); };
    // When the helper cannot be found there is no entry at all, not one with an empty command.
    EXPECT_FALSE(own_mcp_server("/w", "codex", 1, missing));
}

// Ids without a name of their own come back unchanged, the empty one included, so a new provider
// still shows something.
TEST(ClineProviderName, KnownIdsOnlyExactly) {
    EXPECT_EQ(cline_provider_name("openai-codex"), "ChatGPT subscription");
    EXPECT_EQ(cline_provider_name("lmstudio"), "LM Studio");
    EXPECT_EQ(cline_provider_name("Cline"), "Cline");
    EXPECT_EQ(cline_provider_name("cline"), "Cline");
    EXPECT_EQ(cline_provider_name("openrouter"), "openrouter");
    EXPECT_EQ(cline_provider_name(""), "");
}

TEST(TestCounts, SumsCountsBeforeTheWord) {
    // Counts from several summaries add up: 12 and 3 give 15.
    EXPECT_EQ(test_counts("test result: ok. 12 passed; 0 failed\n  3 passed", "passed"), 15u);
    EXPECT_EQ(test_counts("Tests: +4 passed, 1 failed", "failed"), 1u);
    // Suites and files are not tests, so their 2 and 3 are left out and only the 5 counts.
    EXPECT_EQ(test_counts("Test Suites: 2 passed\nTest Files  3 passed\nTests  5 passed", "passed"), 5u);
    // With no number before the word there is no count, which is kept apart from a count of zero.
    EXPECT_EQ(test_counts("+ passed - passed x passed", "passed"), std::nullopt);
    EXPECT_EQ(test_counts("4 pass", "passed"), std::nullopt);
    EXPECT_EQ(test_counts("7 passed.", "passed"), 7u);
    EXPECT_EQ(test_counts("", "passed"), std::nullopt);
}

UsageEnvironment environment(std::map<std::string, std::string> vars,
                             std::map<std::string, std::vector<fs::path>> accounts = {}) {
    return {[vars](std::string_view name) -> std::optional<std::string> {
                if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
                return std::nullopt;
            },
            "/home/u",
            [accounts](std::string_view agent, std::string_view variable) {
                auto it = accounts.find(fmt::format("{}:{}", agent, variable));
                return it == accounts.end() ? std::vector<fs::path>{} : it->second;
            }};
}

TEST(UsageRoots, DefaultsUnderHome) {
    UsageRoots roots = usage_roots(environment({}));
    EXPECT_EQ(roots.claude, (std::vector<fs::path>{"/home/u/.claude/projects", "/home/u/.config/claude/projects"}));
    EXPECT_EQ(roots.codex, (std::vector<fs::path>{"/home/u/.codex/sessions", "/home/u/.codex/archived_sessions"}));
    EXPECT_EQ(roots.gemini, (std::vector<fs::path>{"/home/u/.gemini/tmp"}));
    EXPECT_EQ(roots.cline, (std::vector<fs::path>{"/home/u/.cline/data/sessions"}));
    EXPECT_EQ(usage_cache_file("/d"), fs::path("/d/usage-files.json"));
}

TEST(UsageRoots, VariablesAndAccounts) {
    UsageRoots roots = usage_roots(
        environment({{"CLAUDE_CONFIG_DIR", "/a , /b/"},
                     {"GEMINI_CLI_HOME", "/g"},
                     {"CLINE_DIR", "   "},
                     {"CLINE_DATA_DIR", "/cd"},
                     {"CODEX_HOME", ""}},
                    {{"claude:CLAUDE_CONFIG_DIR", {"/b", "/c"}}, {"codex:CODEX_HOME", {"/home/u/work-codex"}}}));
    // The variable is a comma-separated list: spaces and the final slash go, and the account's
    // "/b" matches the "/b/" listed there, so three folders remain instead of four.
    EXPECT_EQ(roots.claude, (std::vector<fs::path>{"/a/projects", "/b/projects", "/c/projects"}));
    // An empty variable counts as unset, so the default folder stays and the account's folder
    // follows it.
    EXPECT_EQ(roots.codex,
              (std::vector<fs::path>{"/home/u/.codex/sessions", "/home/u/.codex/archived_sessions",
                                     "/home/u/work-codex/sessions", "/home/u/work-codex/archived_sessions"}));
    // This variable takes the place of the home folder, so ".gemini" is still added below it.
    EXPECT_EQ(roots.gemini, (std::vector<fs::path>{"/g/.gemini/tmp"}));
    // The data folder is used directly, with no "data" part added, and the blank CLINE_DIR has no
    // effect.
    EXPECT_EQ(roots.cline, (std::vector<fs::path>{"/cd/sessions"}));
}

TEST(AgentUsage, TheProgramsFoldersAreScannedWithTheCacheInTheDataFolder) {
    test_support::TempFolder folder;
    const char* old_home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer hold once HOME is set.
    const std::string kept = old_home ? old_home : "";
    ::setenv("HOME", folder.path().c_str(), 1);
    // One assistant message is the whole history, so exactly one record with its model and 10
    // input tokens is expected.
    folder.write(".claude/projects/-tmp-p/s.jsonl",
                 R"({"type":"assistant","timestamp":"2026-01-02T00:00:01Z","sessionId":"s","message":{"id":"m",)"
                 R"("model":"opus","usage":{"input_tokens":10,"output_tokens":3}}})"
                 "\n");
    UsageProgress progress;
    UsageScan scan = read_agent_usage(0, folder.path() / "data", progress);
    ::setenv("HOME", kept.c_str(), 1);
    // HOME is already restored here, so a failing assertion cannot leave later tests with the
    // temporary folder as home.
    ASSERT_EQ(scan.records.size(), 1u);
    EXPECT_EQ(scan.records[0].agent, "claude");
    EXPECT_EQ(scan.records[0].input, 10u);
    EXPECT_EQ(*scan.records[0].model, "opus");
}

}  // namespace
