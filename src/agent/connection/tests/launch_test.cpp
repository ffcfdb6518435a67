/*
 * Checks how a supported agent's row becomes a running process: finding its command, building its
 * environment and wording its failures. The parsing and resolving tests call those functions
 * directly, while tests that start an agent install scripted programs in a FakeAgent's bin folder
 * and search only surroundings built over it. What a started agent was given is read from its own
 * start record, so a Consumer takes its messages and one request is waited for before the record
 * is read. The Rpc is then released ahead of the Consumer, whose destructor joins its thread.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "agent/connection/launch.h"
#include "consumer.h"
#include "env/program_lookup.h"
#include "fake_agent/fake_agent.h"
#include "fake_surroundings.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

// Where the program itself is said to be installed in these tests.
const std::filesystem::path own_program = "/opt/quillmarch/quillmarch";

using base::Json;
using test_support::FakeAgent;
namespace fs = std::filesystem;

// The id must be one from the table, spelled exactly, because the result is dereferenced. EXPECT
// is used since gtest's ASSERT macros need a function that returns void.
const SupportedAgent& row(std::string_view id) {
    const SupportedAgent* agent = supported_agent(id);
    EXPECT_TRUE(agent) << id;
    return *agent;
}

// The stream is a temporary, so the file is closed before chmod and before anything runs it; Linux
// refuses to execute a file still open for writing.
void write_script(const fs::path& path, std::string_view body) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

TEST(SupportedAgents, rows_in_order_with_their_launches) {
    std::vector<std::string_view> ids;
    for (const auto& agent : supported_agents()) ids.push_back(agent.id);
    // Compares the whole list, so adding, removing or reordering a row means changing this line
    // too.
    EXPECT_EQ(ids, (std::vector<std::string_view>{"claude", "codex", "gemini", "antigravity", "cline"}));
    EXPECT_EQ(row("gemini").launch_args(), std::vector<std::string_view>{"--acp"});
    EXPECT_TRUE(row("cline").no_images && row("cline").no_resume);
    EXPECT_FALSE(row("claude").no_images || row("claude").no_resume);
    EXPECT_EQ(row("cline").mcp_settings_env, "CLINE_MCP_SETTINGS_PATH");
    // Ids match by exact case, and an id that matches no row gives null.
    EXPECT_EQ(supported_agent("Claude"), nullptr);
    EXPECT_EQ(supported_agent(""), nullptr);
}

TEST(SupportedAgents, resolving_each_launch_kind_and_its_failures) {
    FakeAgent fake;
    // PATH holds the fake bin folder alone, so programs installed on the machine cannot satisfy a
    // lookup. Each install below then removes exactly one reason to fail.
    auto surroundings = surroundings_for(fake, {{"PATH", fake.bin().string()}}, own_program);
    // Only for launches expected to fail, as it reads the error unconditionally. It holds the
    // surroundings by reference and so sees the replaced own_executable at the end of the test.
    auto failed = [&](std::string_view id) {
        return resolve_agent_command(row(id), surroundings.commands).error().message();
    };
    EXPECT_EQ(failed("claude"), "Claude Code is not installed (no `claude` on your PATH).");
    // With `claude` present the complaint moves on to `npx`: both are required, though only `npx`
    // is the program run.
    fake.install("claude");
    EXPECT_EQ(failed("claude"), "Claude Code needs Node.js: `npx` was not found on your PATH.");
    fake.install("npx");
    auto claude = resolve_agent_command(row("claude"), surroundings.commands);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->program, fake.bin() / "npx");
    EXPECT_EQ(claude->args, (std::vector<std::string>{"-y", "@agentclientprotocol/claude-agent-acp@0.95.0"}));

    fake.install("gemini");
    auto gemini = resolve_agent_command(row("gemini"), surroundings.commands);
    ASSERT_TRUE(gemini);
    EXPECT_EQ(gemini->program, fake.bin() / "gemini");
    EXPECT_EQ(gemini->args, std::vector<std::string>{"--acp"});

    // This row is found by the command `agy`, yet what gets started is the program itself with
    // `agy-acp` as its argument.
    fake.install("agy");
    auto agy = resolve_agent_command(row("antigravity"), surroundings.commands);
    ASSERT_TRUE(agy);
    EXPECT_EQ(agy->program, "/opt/quillmarch/quillmarch");
    EXPECT_EQ(agy->args, std::vector<std::string>{"agy-acp"});
    surroundings.commands.own_executable = [](std::string_view) -> base::Result<fs::path> {
        return base::fail("No such file or directory");
    };
    EXPECT_EQ(failed("antigravity"), "Quillmarch cannot find itself: No such file or directory");
}

TEST(SupportedAgents, the_program_starts_the_adapter_through_its_helper_link) {
    qm_test::TempDir data;
    const char* earlier = std::getenv("QUILLMARCH_DATA_DIR");
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    const std::optional<std::string> kept = earlier ? std::optional<std::string>(earlier) : std::nullopt;
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    CommandLookup lookup = default_command_lookup();
    // Reports every program as found, so the result does not depend on `agy` being installed on
    // the machine.
    lookup.find_program = [](std::string_view name) -> std::optional<fs::path> {
        return "/usr/bin/" + std::string(name);
    };
    // The variable is restored before any assertion, since a failed ASSERT returns at once and
    // would leave later tests with the temporary folder.
    auto agy = resolve_agent_command(row("antigravity"), lookup);
    if (kept)
        ::setenv("QUILLMARCH_DATA_DIR", kept->c_str(), 1);
    else
        ::unsetenv("QUILLMARCH_DATA_DIR");

    ASSERT_TRUE(agy) << agy.error().message();
    EXPECT_EQ(agy->program, data.path() / "helpers" / "quillmarch-agy-acp");
    EXPECT_EQ(agy->args, std::vector<std::string>{"agy-acp"});
    // canonical resolves symbolic links, so the path would come back changed if the helper were
    // one.
    EXPECT_EQ(fs::canonical(agy->program), agy->program) << "a link of the file itself, not a symbolic one";
    // Equivalence compares the file's identity, not its contents, so a mere copy of the running
    // executable would fail here.
    EXPECT_TRUE(fs::equivalent(agy->program, fs::read_symlink("/proc/self/exe")));
}

TEST(SupportedAgents, recognises_a_refused_editor_mode_argument) {
    struct Row {
        const char* agent;
        const char* text;
        std::optional<std::string> argument;
    };
    // The answer is the row's own spelling, `--acp`, even when the text says `acp` or `-acp` or
    // differs in case. A longer word such as `--acpx` does not count, but the search goes on past
    // `--xacp` to a later match. Rows started without that argument yield nothing.
    const Row rows[] = {
        {"gemini", "Error: Unknown argument: acp", "--acp"},
        {"gemini", "first line\nUNKNOWN ARGUMENT:acp\n", "--acp"},
        {"gemini", "unknown option: --acpx", std::nullopt},
        {"gemini", "unknown option: --xacp --acp", "--acp"},
        {"gemini", "acp is not known", std::nullopt},
        {"cline", "Flag provided but not defined: -acp", "--acp"},
        {"cline", "error: unexpected argument '--acp' found", "--acp"},
        {"claude", "unknown option --acp", std::nullopt},
        {"antigravity", "unknown option --acp", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(rejected_mode_argument(row(r.agent), r.text), r.argument) << r.text;
}

TEST(Launch, codex_versions_are_read_from_the_first_word_that_has_three_numbers) {
    struct Row {
        const char* output;
        std::optional<CodexVersion> version;
    };
    const Row rows[] = {
        {"tool-x 0.172.0", CodexVersion{0, 172, 0}},
        {"codex-cli v1.2.3-beta+7\n", CodexVersion{1, 2, 3}},
        {"1.2.3.4", std::nullopt},
        {"vv0.5.9", CodexVersion{0, 5, 9}},
        {"1.2 and then 3.4.5", CodexVersion{3, 4, 5}},
        {"99999999999999999999.1.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(parse_codex_version(r.output), r.version) << r.output;
    EXPECT_EQ(describe_codex_version(CodexVersion{0, 171, 9}), "Some([0, 171, 9])");
    EXPECT_EQ(describe_codex_version(std::nullopt), "None");
}

TEST(Launch, builds_the_environment_from_login_env_row_pairs_and_caller_pairs) {
    FakeAgent fake;
    fake.scenario(Json::object());
    fake.install("cline");
    auto environment = fake.environment();
    // Set to 0 here and expected as 1 below: the launch's own value overrides the login
    // environment, while FROM_LOGIN passes through untouched.
    environment["CLINE_NO_AUTO_UPDATE"] = "0";
    environment["FROM_LOGIN"] = "yes";
    auto surroundings = surroundings_for(fake, environment, own_program);
    auto started = start_agent(row("cline"), fake.work_root(),
                               {{"CLINE_SESSION_BACKEND_MODE", "remote"}, {"EXTRA", "1"}}, surroundings);
    ASSERT_TRUE(started) << started.error();
    test_support::Consumer consumer(std::move(started->incoming));
    // The agent records its start before it reads its first line.
    EXPECT_FALSE(started->rpc->request("ping", Json()).wait());
    Json env = fake.start_record()["env"];
    EXPECT_EQ(env["CLINE_NO_AUTO_UPDATE"], "1");
    EXPECT_EQ(env["CLINE_SESSION_BACKEND_MODE"], "remote");
    EXPECT_EQ(env["EXTRA"], "1");
    EXPECT_EQ(env["FROM_LOGIN"], "yes");
    EXPECT_EQ(fake.start_record()["argv"].back(), "--acp");
    // Locals are destroyed in reverse order, so the consumer would go first and wait for output
    // that has not ended. Releasing the Rpc here lets its thread finish.
    started->rpc.reset();
}

TEST(Launch, start_failures_name_the_agent) {
    FakeAgent fake;
    auto surroundings = surroundings_for(fake, fake.environment(), own_program);
    auto missing = start_agent(row("gemini"), fake.work_root(), {}, surroundings);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Gemini CLI is not installed (no `gemini` on your PATH).");
    // Installed first so that the next start gets past the command lookup and fails on the folder
    // instead.
    fake.install("gemini");
    // The root is taken before the rename, so it still stands for the moved folder while its path
    // no longer leads there.
    const platform::Root work = fake.work_root();
    std::filesystem::rename(fake.work(), fake.folder() / "moved");
    auto no_folder = start_agent(row("gemini"), work, {}, surroundings);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().message(),
              fmt::format("Could not start Gemini CLI: {}", platform::root_replaced_message(fake.work())));
}

struct CodexCase {
    const char* version_output;
    bool passed;
    const char* logged;  // with {path} for the program's path
};

TEST(Launch, the_users_codex_is_passed_when_at_least_as_new_as_the_adapters) {
    // Versions compare number by number: 0.171.9 loses to 0.172.0 on the second number despite its
    // larger third. An equal version passes, and an unreadable one counts as too old.
    const CodexCase cases[] = {
        {"codex-cli 0.172.0", true, "Codex chats run {path} (Some([0, 172, 0])), not the adapter's own ([0, 172, 0])"},
        {"codex-cli 1.0.0", true, "Codex chats run {path} (Some([1, 0, 0])), not the adapter's own ([0, 172, 0])"},
        {"codex-cli 0.171.9", false,
         "Codex chats run the adapter's own Codex ([0, 172, 0]): {path} is Some([0, 171, 9])"},
        {"no version here", false, "Codex chats run the adapter's own Codex ([0, 172, 0]): {path} is None"},
    };
    for (const auto& c : cases) {
        // Log capture and folder are new for each case, so no earlier message, program or start
        // record can satisfy the checks.
        qm_test::LogCapture log;
        FakeAgent fake;
        fake.scenario(Json::object());
        // The fake agent runs under the name `npx`, so its start record shows the environment that
        // the adapter receives.
        fake.install("npx");
        fs::path codex = fake.bin() / "codex";
        // A non-zero exit does not matter; the printed version does.
        write_script(codex, fmt::format("echo '{}'; exit 3", c.version_output));
        auto started =
            start_agent(row("codex"), fake.work_root(), {}, surroundings_for(fake, fake.environment(), own_program));
        ASSERT_TRUE(started) << started.error();
        test_support::Consumer consumer(std::move(started->incoming));
        (void)started->rpc->request("ping", Json()).wait();
        Json env = fake.start_record()["env"];
        if (c.passed)
            EXPECT_EQ(env["CODEX_PATH"], codex.string()) << c.version_output;
        else
            EXPECT_FALSE(env.contains("CODEX_PATH")) << c.version_output;
        std::string expected = c.logged;
        // The temporary folder's path is known only at run time; 6 is the length of `{path}`,
        // which each expected line holds once.
        expected.replace(expected.find("{path}"), 6, codex.string());
        EXPECT_EQ(log.messages("INFO", "qm_agent::codex"), std::vector<std::string>{expected});
        started->rpc.reset();
    }
}

TEST(Launch, a_codex_path_of_any_case_stands_without_a_probe) {
    qm_test::LogCapture log;
    FakeAgent fake;
    fake.scenario(Json::object());
    fake.install("npx");
    // Running the script would leave this file behind. Its version, 0.200.0, is new enough that a
    // probe would also have led to CODEX_PATH being set.
    fs::path marker = fake.folder() / "probed";
    write_script(fake.bin() / "codex", fmt::format("touch '{}'; echo 0.200.0", marker.string()));
    auto environment = fake.environment();
    environment["codex_path"] = "/mine/codex";
    auto started = start_agent(row("codex"), fake.work_root(), {}, surroundings_for(fake, environment, own_program));
    ASSERT_TRUE(started) << started.error();
    test_support::Consumer consumer(std::move(started->incoming));
    (void)started->rpc->request("ping", Json()).wait();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(fake.start_record()["env"]["codex_path"], "/mine/codex");
    EXPECT_FALSE(fake.start_record()["env"].contains("CODEX_PATH"));
    EXPECT_TRUE(log.messages("INFO", "qm_agent::codex").empty());
    started->rpc.reset();
}

TEST(Launch, cline_provider_pairs) {
    FakeAgent fake;
    // Three kinds of provider: one with a model and no credentials, one with an API key, and one
    // with neither.
    Json settings = Json::parse(R"({"lastUsedProvider":"ollama","providers":{
        "ollama":{"settings":{"model":"llama3"}},
        "vertex":{"settings":{"apiKey":"k"}},
        "lmstudio":{"settings":{}}}})");
    // The map is captured by value so the lookup outlives the temporary passed in. An absent name
    // gives nullopt, which stays distinct from a blank value.
    auto lookup_of = [](platform::EnvironmentMap map) {
        return VarLookup([map](std::string_view name) -> std::optional<std::string> {
            auto it = map.find(std::string(name));
            if (it == map.end()) return std::nullopt;
            return it->second;
        });
    };
    EnvPairs ollama = {{"CLINE_PROVIDER", "ollama"}, {"CLINE_API_KEY", "unused"}, {"CLINE_MODEL", "llama3"}};
    EXPECT_EQ(cline_provider_env(settings, lookup_of({}), std::nullopt), ollama);
    // A model already in the environment drops only the model pair; the provider and placeholder
    // key are still supplied.
    EXPECT_EQ(cline_provider_env(settings, lookup_of({{"CLINE_MODEL", "mine"}}), std::nullopt),
              (EnvPairs{{"CLINE_PROVIDER", "ollama"}, {"CLINE_API_KEY", "unused"}}));
    // A real key in the environment suppresses all the pairs, whereas a key of spaces counts as
    // unset.
    EXPECT_EQ(cline_provider_env(settings, lookup_of({{"CLINE_API_KEY", "k"}}), std::nullopt), EnvPairs{});
    EXPECT_EQ(cline_provider_env(settings, lookup_of({{"CLINE_API_KEY", "  "}}), std::nullopt), ollama);
    // Choosing `openai-codex`, which has no entry in the settings, gives no pairs and does not
    // fall back to the last used provider.
    EXPECT_EQ(cline_provider_env(settings, lookup_of({}), std::string("openai-codex")), EnvPairs{});
    EXPECT_EQ(cline_provider_env(settings, lookup_of({}), std::string("lmstudio")),
              (EnvPairs{{"CLINE_PROVIDER", "lmstudio"}, {"CLINE_API_KEY", "unused"}}));
    // A chosen provider with credentials falls back to the last used one.
    EXPECT_EQ(cline_provider_env(settings, lookup_of({}), std::string("vertex")), ollama);
    EXPECT_EQ(cline_provider_env(std::nullopt, lookup_of({}), std::nullopt), EnvPairs{});

    ClinePaths paths = cline_paths(fake.folder(), lookup_of({}));
    EXPECT_EQ(paths.providers, fake.folder() / ".cline/data/settings/providers.json");
    // CLINE_DATA_DIR takes the place of the whole `.cline/data` folder, so `/d` leads straight to
    // `/d/settings`.
    EXPECT_EQ(cline_paths("/h", lookup_of({{"CLINE_DATA_DIR", "/d"}})).mcp_settings,
              "/d/settings/cline_mcp_settings.json");
    // A blank CLINE_DIR is treated as unset and leaves the default under the home folder.
    EXPECT_EQ(cline_paths("/h", lookup_of({{"CLINE_DIR", " "}})).sessions, "/h/.cline/data/sessions");
}

}  // namespace
}  // namespace agent
