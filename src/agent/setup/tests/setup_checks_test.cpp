/*
 * Checks the set-up steps worked out for an agent from the programs on the PATH, the files in the
 * home folder and the environment. The tests fill a temporary machine and compare the steps, which
 * come in a fixed order: the agent's program, then Node.js and the adapter where they apply, then
 * the sign-in. A step is Done, Needed or Info and may carry a command or a link for the user. The
 * cache in front of this work is tested with times passed in by hand.
 */
#include "agent/setup/setup_checks.h"

#include <gtest/gtest.h>

#include "machine.h"

namespace agent {
namespace {

using test_support::Machine;

// Dereferences the lookup at once, so the id must be one from the table.
const SupportedAgent& row(std::string_view id) { return *supported_agent(id); }

// Takes the action last, though SetupStep holds it first, so that steps without one can leave it
// out.
SetupStep step(std::string title, std::string detail, StepState state,
               std::optional<StepAction> action = std::nullopt) {
    return SetupStep{std::move(action), std::move(title), std::move(detail), state};
}

const LinkAction node_link{"Download Node.js", node_download_url};

TEST(SetupChecks, an_installed_and_signed_in_claude_waits_only_for_its_adapter) {
    Machine m;
    const auto claude = m.program("claude");
    m.program("npx");
    m.program("node");
    m.write(".claude.json", R"({"oauthAccount": {"emailAddress": "someone"}})");
    // No copy of the adapter is in the npm cache. That is Info and not Needed, because the first
    // chat fetches it.
    EXPECT_EQ(compute_setup_checks(row("claude"), m.surroundings()),
              (std::vector<SetupStep>{
                  step("Claude Code is installed", claude.string(), StepState::Done),
                  step("Node.js is installed", "Runs the agent's ACP adapter.", StepState::Done),
                  step("Adapter downloads on first start",
                       "The first chat downloads @agentclientprotocol/claude-agent-acp 0.95.0 from npm once (needs "
                       "internet).",
                       StepState::Info),
                  step("Signed in", "With your Claude account.", StepState::Done),
              }));
}

TEST(SetupChecks, a_missing_program_offers_the_unix_install_command_and_nothing_is_signed_in) {
    Machine m;
    // The machine is empty, and the steps for Codex and Node.js are both given at once instead of
    // one after the other. A missing sign-in gets no step of its own here.
    EXPECT_EQ(compute_setup_checks(row("codex"), m.surroundings()),
              (std::vector<SetupStep>{
                  step("Install Codex", "No `codex` on your PATH. Run this in a terminal:", StepState::Needed,
                       CommandAction{"npm install -g @openai/codex"}),
                  step("Install Node.js", "Codex runs through an adapter that needs Node.js (npx).", StepState::Needed,
                       node_link),
                  step("Adapter downloads on first start",
                       "The first chat downloads @agentclientprotocol/codex-acp 2.13.0 from npm once (needs internet).",
                       StepState::Info),
              }));
}

TEST(SetupChecks, npm_shims_without_node_say_so) {
    Machine m;
    // These shims are on the PATH but need node to run, so finding npx alone does not settle the
    // Node.js step.
    m.node_script("npx");
    m.node_script("claude");
    m.node_script("gemini");
    const auto claude = compute_setup_checks(row("claude"), m.surroundings());
    ASSERT_GE(claude.size(), 2u);
    EXPECT_EQ(claude[1], step("Install Node.js",
                              "Claude Code runs through an adapter that needs Node.js: `npx` is on your PATH, but "
                              "`node` is not.",
                              StepState::Needed, node_link));
    // An agent of its own command gets the step only because its program is a Node.js script.
    const auto gemini = compute_setup_checks(row("gemini"), m.surroundings());
    ASSERT_EQ(gemini.size(), 2u);
    EXPECT_EQ(gemini[1], step("Install Node.js", "`gemini` runs on Node.js, and there is no `node` on your PATH.",
                              StepState::Needed, node_link));
    m.program("node");
    // Only the program's step is left. For gemini a present Node.js is not listed as Done, as it
    // is for claude with its adapter.
    EXPECT_EQ(compute_setup_checks(row("gemini"), m.surroundings()).size(), 1u);
}

TEST(SetupChecks, the_adapter_counts_only_in_its_own_version) {
    Machine m;
    m.program("codex");
    m.program("npx");
    m.program("node");
    // The adapter comes third, after the program and Node.js. Each call works the steps out anew,
    // so files written in between are seen.
    const auto adapter = [&] { return compute_setup_checks(row("codex"), m.surroundings())[2]; };
    const std::string manifest = "_npx/1a2b/node_modules/@agentclientprotocol/codex-acp/package.json";
    // 2.12.9 is not the wanted 2.13.0, and the broken manifest after it is passed over without
    // ending the search.
    m.write(".npm/" + manifest, R"({"name": "@agentclientprotocol/codex-acp", "version": "2.12.9"})");
    m.write(".npm/_npx/broken/node_modules/@agentclientprotocol/codex-acp/package.json", "{not json");
    EXPECT_EQ(adapter().state, StepState::Info);
    // One matching copy among the three folders under _npx is enough.
    m.write(".npm/_npx/3c4d/node_modules/@agentclientprotocol/codex-acp/package.json", R"({"version": "2.13.0"})");
    EXPECT_EQ(adapter(), step("Adapter downloaded", "@agentclientprotocol/codex-acp 2.13.0", StepState::Done));
    // npm's own variable moves the cache away from the home folder.
    m.environment["npm_config_cache"] = (m.root() / "elsewhere").string();
    // The matching copy still lies in the home folder but no longer counts, since the cache is now
    // looked for elsewhere.
    EXPECT_EQ(adapter().state, StepState::Info);
}

TEST(SetupChecks, sign_in_comes_from_files_before_variables) {
    // Files are given relative to the home folder; detail is nullopt where no sign-in is expected.
    struct Case {
        const char* agent;
        std::vector<std::pair<const char*, const char*>> files;
        std::vector<std::pair<const char*, const char*>> variables;
        std::optional<std::string> detail;
    };
    // A null value is no sign-in, so codex with null tokens goes on to OPENAI_API_KEY, and a key
    // of two spaces counts as none. An empty object does count, as in the file under CODEX_HOME,
    // which takes the place of .codex. A claude file that starts with a comment is not valid JSON
    // and gives nothing. For gemini either the active account or the credentials file will do.
    const std::vector<Case> cases = {
        {"codex", {{".codex/auth.json", R"({"tokens": {"id": "x"}})"}}, {}, "With `codex login`."},
        {"codex", {{".codex/auth.json", R"({"OPENAI_API_KEY": "sk"})"}}, {}, "With `codex login`."},
        {"codex", {{".codex/auth.json", R"({"tokens": null})"}}, {{"OPENAI_API_KEY", "sk"}}, "With OPENAI_API_KEY."},
        {"codex", {{".codex/auth.json", R"({"tokens": null})"}}, {{"OPENAI_API_KEY", "  "}}, std::nullopt},
        {"codex", {{"other/auth.json", R"({"tokens": {}})"}}, {{"CODEX_HOME", "$HOME/other"}}, "With `codex login`."},
        {"claude", {{".claude/.credentials.json", "{}"}}, {}, "With your Claude account."},
        {"claude",
         {{".claude.json", R"({"oauthAccount": null})"}},
         {{"ANTHROPIC_API_KEY", "k"}},
         "With ANTHROPIC_API_KEY."},
        {"claude", {{".claude.json", "// a comment\n{\"oauthAccount\": {}}"}}, {}, std::nullopt},
        {"gemini",
         {{".gemini/google_accounts.json", R"({"active": "me@example.com"})"}},
         {},
         "With your Google account."},
        {"gemini", {{".gemini/oauth_creds.json", "{}"}}, {}, "With your Google account."},
        {"gemini",
         {{".gemini/google_accounts.json", R"({"active": null})"}},
         {{"GEMINI_API_KEY", "k"}},
         "With GEMINI_API_KEY."},
        {"gemini", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Machine m;
        // With the program and Node.js in place, the cases differ only in their files and
        // variables.
        m.program(row(c.agent).command);
        m.program("npx");
        m.program("node");
        for (const auto& [file, content] : c.files) m.write(file, content);
        for (const auto& [name, value] : c.variables) {
            std::string text = value;
            // The temporary home is known only at run time, so the five characters of $HOME are
            // replaced here: $HOME/other becomes the home path followed by /other.
            if (text.starts_with("$HOME")) text = m.home().string() + text.substr(5);
            m.environment[name] = text;
        }
        const auto steps = compute_setup_checks(row(c.agent), m.surroundings());
        std::optional<std::string> detail;
        // The sign-in step comes last, so any other title there leaves detail unset, which means
        // not signed in.
        if (steps.back().title == "Signed in") detail = steps.back().detail;
        EXPECT_EQ(detail, c.detail) << c.agent << " " << (c.files.empty() ? "" : c.files[0].second);
    }
}

TEST(SetupChecks, a_credentials_folder_or_a_missing_home_signs_nobody_in) {
    Machine m;
    m.program("claude");
    // A folder under the name of the credentials file must not pass for the file.
    std::filesystem::create_directories(m.home() / ".claude" / ".credentials.json");
    EXPECT_NE(compute_setup_checks(row("claude"), m.surroundings()).back().title, "Signed in");
    m.write(".claude.json", R"({"oauthAccount": {}})");
    m.environment["ANTHROPIC_API_KEY"] = "k";
    // The false passes an empty home folder. Neither the account file nor the key counts then,
    // although such a key alone signs claude in when there is a home.
    EXPECT_NE(compute_setup_checks(row("claude"), m.surroundings(false)).back().title, "Signed in");
}

TEST(SetupChecks, antigravity_never_has_a_sign_in_and_gemini_no_adapter) {
    Machine m;
    m.program("agy");
    m.program("gemini");
    m.environment["GEMINI_API_KEY"] = "k";
    // Only the program's step: antigravity gets neither a Node.js nor an adapter step, and the key
    // set above is gemini's.
    EXPECT_EQ(compute_setup_checks(row("antigravity"), m.surroundings()).size(), 1u);
    const auto gemini = compute_setup_checks(row("gemini"), m.surroundings());
    // The gemini program here is a plain shell script, so no Node.js step comes between its own
    // step and the sign-in.
    ASSERT_EQ(gemini.size(), 2u);
    EXPECT_EQ(gemini[1].title, "Signed in");
    // Antigravity's installer is its maker's own; no command line is offered for it.
    Machine empty;
    const auto missing = compute_setup_checks(row("antigravity"), empty.surroundings());
    EXPECT_EQ(missing[0].state, StepState::Needed);
    EXPECT_FALSE(missing[0].action.has_value());
}

TEST(SetupChecks, cline_set_up_with_an_api_key_provider_is_told_to_sign_in_for_editors) {
    Machine m;
    m.program("cline");
    // The provider last used is the one looked at, and its name goes into the text of the step
    // below.
    m.write(".cline/data/settings/providers.json",
            R"({"lastUsedProvider": "anthropic", "providers": {"anthropic": {"settings": {"apiKey": "sk"}}}})");
    const auto steps = compute_setup_checks(row("cline"), m.surroundings());
    ASSERT_EQ(steps.size(), 2u);
    // This is Info although it carries a command; the install steps that carry one are Needed.
    EXPECT_EQ(steps[1], step("Sign in to Cline for editors",
                             "`cline auth` set up anthropic with an API key, which Cline uses only in a terminal. Run "
                             "this and pick Cline or ChatGPT, or set CLINE_PROVIDER and CLINE_API_KEY in your shell:",
                             StepState::Info, CommandAction{"cline auth"}));
    // The variable goes before the stored provider: the key alone, without CLINE_PROVIDER, turns
    // the advice into a finished sign-in.
    m.environment["CLINE_API_KEY"] = "key";
    EXPECT_EQ(compute_setup_checks(row("cline"), m.surroundings())[1],
              step("Signed in", "With CLINE_API_KEY.", StepState::Done));
}

TEST(SetupChecks, answers_are_kept_for_five_seconds_until_cleared) {
    Machine m;
    SetupCheckCache cache;
    // Times are handed to setup_checks and not read from a clock, so the test crosses the five
    // seconds without waiting.
    const auto start = SetupCheckCache::Clock::time_point() + std::chrono::hours(1);
    const auto first = setup_checks(row("gemini"), m.surroundings(), cache, start);
    EXPECT_EQ(first[0].state, StepState::Needed);
    m.program("gemini");
    // The program is there by now, but at 4999 ms the first answer is still returned whole. At
    // 5000 ms it is worked out again and becomes Done.
    EXPECT_EQ(setup_checks(row("gemini"), m.surroundings(), cache, start + std::chrono::milliseconds(4999)), first);
    EXPECT_EQ(setup_checks(row("gemini"), m.surroundings(), cache, start + std::chrono::seconds(5))[0].state,
              StepState::Done);
    // The answer Done dates from second 5, so at second 6 it is one second old and outlasts the
    // removed program.
    std::filesystem::remove(m.bin() / "gemini");
    EXPECT_EQ(setup_checks(row("gemini"), m.surroundings(), cache, start + std::chrono::seconds(6))[0].state,
              StepState::Done);
    cache.clear();
    // The time is the same as in the call before, so only the clearing explains the new answer.
    EXPECT_EQ(setup_checks(row("gemini"), m.surroundings(), cache, start + std::chrono::seconds(6))[0].state,
              StepState::Needed);
}

TEST(SetupChecks, package_specs_split_at_the_version) {
    EXPECT_EQ(split_package_spec("@scope/name@1.2.3"), (std::pair<std::string, std::string>{"@scope/name", "1.2.3"}));
    EXPECT_EQ(split_package_spec("@scope/name"), (std::pair<std::string, std::string>{"@scope/name", ""}));
    EXPECT_EQ(split_package_spec("cline@2"), (std::pair<std::string, std::string>{"cline", "2"}));
}

}  // namespace
}  // namespace agent
