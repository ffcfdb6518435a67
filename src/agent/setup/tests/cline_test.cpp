/*
 * Checks what is derived from Cline's own files and variables: the sign-in line, the provider
 * option, the variables of a start and the MCP settings file. Each test sets up a pretend machine
 * with files and environment variables and compares the results. The provider tests belong
 * together: the option offers providers set up in providers.json, and the choice saved in the
 * store decides which variables a start gets.
 */
#include "agent/setup/cline.h"

#include <gtest/gtest.h>

#include "fake_agent/fake_agent.h"
#include "machine.h"
#include "store/settings.h"
#include "store_fixture.h"

namespace agent {
namespace {

using test_support::Machine;

// The copy of the environment is a named local, so it outlives the lookup made from it.
std::optional<std::string> sign_in(const Machine& m) {
    const platform::EnvironmentMap environment = m.environment;
    const VarLookup lookup = lookup_in(environment);
    return cline_sign_in(cline_paths(m.home(), lookup), lookup);
}

void providers(const Machine& m, std::string_view json) { m.write(".cline/data/settings/providers.json", json); }

TEST(Cline, sign_in_takes_the_first_way_that_holds) {
    struct Case {
        const char* file;
        const char* api_key;
        std::optional<std::string> expected;
    };
    // CLINE_API_KEY beats a stored account, but a key of blanks counts as unset. ollama needs no
    // key, the accounts need a token or key that is not empty, and anthropic is not accepted even
    // with one.
    const std::vector<Case> cases = {
        {R"({"lastUsedProvider": "cline", "providers": {"cline": {"settings": {"auth": {"accessToken": "t"}}}}})",
         "key", "With CLINE_API_KEY."},
        {R"({"lastUsedProvider": "ollama", "providers": {"ollama": {"settings": {"model": "llama3"}}}})", " \t",
         "With ollama, as in your terminal (`cline auth`)."},
        {R"({"providers": {"cline": {"settings": {"auth": {"accessToken": "t"}}}}})", nullptr,
         "With your Cline account."},
        {R"({"providers": {"cline-pass": {"settings": {"apiKey": "k"}}}})", nullptr, "With ClinePass."},
        {R"({"lastUsedProvider": "openai-codex", "providers": {"openai-codex": {"settings": {"auth": {"apiKey": "k"}}}}})",
         nullptr, "With your ChatGPT subscription."},
        {R"({"lastUsedProvider": "openai-codex", "providers": {"openai-codex": {"settings": {}}}})", nullptr,
         std::nullopt},
        {R"({"lastUsedProvider": "anthropic", "providers": {"anthropic": {"settings": {"apiKey": "k"}}}})", nullptr,
         std::nullopt},
        {R"({"providers": {"cline": {"settings": {"apiKey": ""}}}})", nullptr, std::nullopt},
        {"not json", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        Machine m;
        providers(m, c.file);
        if (c.api_key) m.environment["CLINE_API_KEY"] = c.api_key;
        EXPECT_EQ(sign_in(m), c.expected) << c.file;
    }
}

// ADD_FAILURE marks the test as failed without stopping it, so an empty option is returned for the
// comparisons that follow.
AgentOption provider_option(const std::vector<AgentOption>& options) {
    for (const AgentOption& option : options)
        if (option.id == "provider") return option;
    ADD_FAILURE() << "no provider option";
    return {};
}

std::vector<std::string> choice_values(const AgentOption& option) {
    std::vector<std::string> values;
    for (const OptionChoice& choice : std::get<OptionSelect>(option.kind).choices) values.push_back(choice.value);
    return values;
}

TEST(Cline, the_provider_option_lists_the_providers_set_up_last_used_first) {
    Machine m;
    providers(m, R"({"lastUsedProvider": "ollama", "providers": {
        "vertex": {"settings": {}}, "ollama": {"settings": {"model": "llama3"}}, "bedrock": {"settings": {}},
        "anthropic": {"settings": {"apiKey": "k"}}, "cline": {"settings": {}}}})");
    std::vector<AgentOption> options;
    cline_provider(options, std::nullopt, m.surroundings());
    AgentOption option = provider_option(options);
    EXPECT_EQ(option.name, "Provider");
    // The two accounts lead, openai-codex even without an entry in the file. Then comes the last
    // used ollama, and the others alphabetically, bedrock before vertex although the file has them
    // the other way round. anthropic is left out.
    EXPECT_EQ(choice_values(option),
              (std::vector<std::string>{"cline", "openai-codex", "ollama", "bedrock", "vertex"}));
    EXPECT_EQ(std::get<OptionSelect>(option.kind).choices[2],
              (OptionChoice{"ollama", "Ollama", "Set up with `cline auth`, as in your terminal"}));
    // The start picks the last used provider, so it is the option's value.
    EXPECT_EQ(option.current, "ollama");

    // A second pass adds no second ollama, and an account choice leaves the start to Cline.
    cline_provider(options, std::string("cline"), m.surroundings());
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(choice_values(options[0]).size(), 5u);
    // The option from the first pass keeps its value; a list built anew, as below, starts at the
    // choice passed in.
    EXPECT_EQ(options[0].current, "ollama");
    std::vector<AgentOption> fresh;
    cline_provider(fresh, std::string("openai-codex"), m.surroundings());
    EXPECT_EQ(fresh[0].current, "openai-codex");
}

TEST(Cline, a_start_gets_the_provider_variables_of_the_saved_choice) {
    test_support::StoreFixture f;
    Machine m;
    providers(m, R"({"lastUsedProvider": "ollama", "providers": {"ollama": {"settings": {"model": "llama3"}},
        "lmstudio": {"settings": {}}}})");
    // Nothing is saved yet, so the last used provider is taken, with its model and a filler key,
    // as the file holds none for it.
    EXPECT_EQ(cline_start_environment(f.store(), m.surroundings()),
              (EnvPairs{{"CLINE_PROVIDER", "ollama"}, {"CLINE_API_KEY", "unused"}, {"CLINE_MODEL", "llama3"}}));
    ASSERT_TRUE(store::set_setting(f.store(), "agent.cline.prefs", base::Json::parse(R"({"provider": "lmstudio"})")));
    // The saved choice beats the last used provider. lmstudio has no model in the file, so
    // CLINE_MODEL is left out.
    EXPECT_EQ(cline_start_environment(f.store(), m.surroundings()),
              (EnvPairs{{"CLINE_PROVIDER", "lmstudio"}, {"CLINE_API_KEY", "unused"}}));
    m.environment["CLINE_MODEL"] = "mine";
    m.environment["CLINE_PROVIDER"] = "  ";
    ASSERT_TRUE(store::set_setting(f.store(), "agent.cline.prefs", base::Json::parse(R"({})")));
    // The empty prefs bring ollama back, and a CLINE_PROVIDER of blanks counts as unset. The
    // user's own CLINE_MODEL holds, so llama3 is not set over it.
    EXPECT_EQ(cline_start_environment(f.store(), m.surroundings()),
              (EnvPairs{{"CLINE_PROVIDER", "ollama"}, {"CLINE_API_KEY", "unused"}}));
}

TEST(Cline, the_mcp_settings_file_lays_the_programs_servers_over_the_users) {
    Machine m;
    m.write(".cline/data/settings/cline_mcp_settings.json", R"({"mcpServers": {
        "quillmarch": {"command": "old"}, "mine": {"command": "mine", "disabled": true}}, "other": 1})");
    const platform::EnvironmentMap environment = m.environment;
    const ClinePaths paths = cline_paths(m.home(), lookup_in(environment));
    acp::McpServerStdio own;
    own.name = "quillmarch";
    own.command = "/data/helpers/quillmarch-mcp";
    own.args = {"mcp", "--agent", "cline"};
    own.env = {acp::EnvVariable{"B", "2", {}}, acp::EnvVariable{"A", "1", {}}};
    const std::filesystem::path data = m.root() / "data";
    auto written = write_cline_mcp_settings(paths, {own}, "workspace-1", data);
    ASSERT_TRUE(written) << written.error().with_causes();
    EXPECT_EQ(written->parent_path(), data / "agents" / "cline");
    // The program's server takes the place of the user's of the same name, "mine" is carried over
    // unchanged, and "other" is dropped because the result holds mcpServers alone. The env pairs
    // keep the order given, B before A.
    EXPECT_EQ(test_support::read_file(*written), R"({
  "mcpServers": {
    "quillmarch": {
      "transport": {
        "type": "stdio",
        "command": "/data/helpers/quillmarch-mcp",
        "args": [
          "mcp",
          "--agent",
          "cline"
        ],
        "env": {
          "B": "2",
          "A": "1"
        }
      }
    },
    "mine": {
      "command": "mine",
      "disabled": true
    }
  }
})");
    // The path follows the workspace, not the servers: the same id gives the same file even with
    // an empty list.
    auto again = write_cline_mcp_settings(paths, {}, "workspace-1", data);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *written);
    auto second = write_cline_mcp_settings(paths, {}, "workspace-2", data);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *written);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data / "agents" / "cline")) {
        EXPECT_EQ(entry.path().extension(), ".json");
        ++files;
    }
    // Three writes for two workspaces leave two files, so the second write replaced the first
    // one's file and left no temporary one beside it.
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace agent
