/*
 * Tests the version rules directly, the lookups against shell scripts that play the CLIs and a
 * local registry, and then the record and its views on top of both. FakeAgents supplies the
 * scripts and the registry's answers, and its setup goes either straight to the lookups or into
 * AgentUpdates::install. The record tests call run_until_idle to let background checks finish, and
 * move the clock by hand where a watch has to wait.
 */
#include "workspace/agent_updates/agent_updates.h"

#include <gtest/gtest.h>

#include "github/testing/fake_github.h"
#include "gui/testing/fn_view.h"
#include "kit/appearance.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "workspace/agent_updates/updates_popover.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/updates/tests/https_front.h"

namespace workspace::agent_updates {
namespace {

namespace fs = std::filesystem;

TEST(AgentVersions, the_first_three_part_version_is_taken) {
    struct Case {
        std::string_view text;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"2.0.14 (Claude Code)", "2.0.14"},
        {"codex-cli 0.46.0", "0.46.0"},
        {"v1.2.3-beta.1", "1.2.3"},
        {"vv1.2.3", "1.2.3"},
        {"gemini 1.2.3, build 7", "1.2.3"},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.x", std::nullopt},
        {"", std::nullopt},
        {"3.0.0-next.1", "3.0.0"},
        {"x_1.2.3", "1.2.3"},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_version(c.text), c.version) << c.text;
    // As text "1.10.0" would sort before "1.9.9"; this holds only when the parts are compared as
    // numbers.
    EXPECT_TRUE(is_newer("1.10.0", "1.9.9"));
    EXPECT_FALSE(is_newer("1.3.0", "1.3.0"));
    // Twenty-one digits do not fit in 64 bits, so that side is unreadable and neither order counts
    // as newer.
    EXPECT_FALSE(is_newer("1.2.3", std::string(21, '9') + ".0.0"));
    EXPECT_FALSE(is_newer(std::string(21, '9') + ".0.0", "1.2.3"));
    EXPECT_TRUE(is_newer("1.2.3.1", "1.2.3"));
    EXPECT_EQ(update_command("gemini"), "npm install -g @google/gemini-cli@latest");
    EXPECT_EQ(update_command("antigravity"), std::nullopt);
}

// Fake CLIs on a scratch PATH and the registry on a loopback server behind
// HTTPS.
struct FakeAgents {
    qm_test::TempDir bin;
    // Must stand before https, which takes this server's port when it is constructed; members are
    // initialized in the order of their declaration.
    github::testing::FakeGitHub registry;
    updates::testing::HttpsFront https{registry.port()};

    // Each package gets a default answer, which a test can replace by registering the same path
    // again. The scripts are then written to report versions below or equal to these.
    FakeAgents() {
        for (auto [package, version] : {std::pair{"@anthropic-ai/claude-code", "2.0.20"},
                                        {"@openai/codex", "0.50.0"},
                                        {"@google/gemini-cli", "1.0.0"},
                                        {"cline", "3.0.0-next.1"}})
            registry.on("GET", std::string("/") + package + "/latest",
                        github::testing::FakeGitHub::json(200, std::string(R"({"version":")") + version + "\"}"));
    }
    // Writes an executable script under the CLI's name. The watch test calls it twice for one name
    // to play an update.
    void cli(const std::string& name, const std::string& body) { bin.write(name, "#!/bin/sh\n" + body + "\n", 0755); }
    // The env function is left unset, so installed_version adds nothing and the scripts run in the
    // test's own environment, where they find head, tr and sleep.
    AgentCheckSetup setup(std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) const {
        AgentCheckSetup s;
        // A name without a script gives none, just as a CLI that is not installed does.
        s.find_program = [dir = bin.path()](std::string_view name) -> std::optional<fs::path> {
            const fs::path p = dir / std::string(name);
            return fs::exists(p) ? std::optional(p) : std::nullopt;
        };
        s.registry = https.url();
        s.http.ca_file = https.ca_file();
        s.cli_limit = limit;
        return s;
    }
};

TEST(AgentCheck, each_cli_is_asked_and_compared_with_its_package) {
    FakeAgents agents;
    // This is more than a pipe holds by default on Linux, so the script could not finish if its
    // output were read only after its exit. The long run of x is a single token without dots and
    // is passed over.
    agents.cli("claude", "head -c 100000 /dev/zero | tr '\\0' x; echo; echo 2.0.14");  // much output first
    agents.cli("codex", "echo codex-cli 0.46.0; exit 3");                              // an error status
    // The read gets nothing from /dev/null, so $line is empty and the script prints 1.0.0, the
    // version the registry names.
    agents.cli("gemini", "read line; echo 1.0.0 $line");                               // stdin at its end; current
    // The sleep inherits the pipe and keeps it open for 30 s after the script itself has ended.
    agents.cli("cline", "echo 2.9.9; sleep 30 &");                                     // leaves a child behind
    const auto started = std::chrono::steady_clock::now();
    const std::vector<AgentUpdate> behind = check_all(agents.setup());
    // Below both the 30 s of the sleep and the 10 s limit for a CLI: no child was waited for and
    // no script ran into its deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    ASSERT_EQ(behind.size(), 3U);
    EXPECT_EQ(behind[0], (AgentUpdate{agent::supported_agent("claude"), "2.0.14", "2.0.20"}));
    EXPECT_EQ(behind[1], (AgentUpdate{agent::supported_agent("codex"), "0.46.0", "0.50.0"}));
    // The registry's answer was "3.0.0-next.1"; the suffix is gone by the time it is compared and
    // listed.
    EXPECT_EQ(behind[2], (AgentUpdate{agent::supported_agent("cline"), "2.9.9", "3.0.0"}));
}

TEST(AgentCheck, a_cli_past_its_limit_is_killed_and_not_listed) {
    FakeAgents agents;
    // The shell waits for its sleep, so the version would be printed only long after the 500 ms
    // given below.
    agents.cli("claude", "sleep 30; echo 1.0.0");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(installed_version("claude", agents.setup(std::chrono::milliseconds(500))), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Replaces the answer from the constructor with valid JSON that is not an object, which must
    // end in an error and not in a failed lookup.
    agents.registry.on("GET", "/@openai/codex/latest", github::testing::FakeGitHub::json(200, "[1]"));
    EXPECT_EQ(newest_version("@openai/codex", agents.setup()).error().message(), "the registry named no version");
}

class AgentUpdatesRecord : public workspace::testing::AppFixture {
protected:
    void SetUp() override { load(); }
    FakeAgents agents;
};

TEST_F(AgentUpdatesRecord, only_the_last_check_applies_and_switching_off_drops_it) {
    agents.cli("codex", "echo 0.46.0");
    AgentUpdates::install(app, agents.setup());
    // The daily task is still in its first 60 s wait, so only these two calls check, and the
    // second replaces the task of the first.
    check_now(app);
    check_now(app);
    EXPECT_TRUE(AgentUpdates::is_checking(app));
    app.run_until_idle();
    EXPECT_FALSE(AgentUpdates::is_checking(app));
    ASSERT_EQ(AgentUpdates::behind(app).size(), 1U);

    check_now(app);
    // Switched off while the check is under way: its result must not fill the list afterwards.
    set_agent_update_check(false, app);
    app.run_until_idle();
    EXPECT_TRUE(AgentUpdates::behind(app).empty());
    // With the switch off check_now returns before it touches the flag, so nothing shows as
    // checking.
    check_now(app);
    EXPECT_FALSE(AgentUpdates::is_checking(app));
}

TEST_F(AgentUpdatesRecord, a_watch_ends_when_the_new_version_shows) {
    agents.cli("codex", "echo 0.46.0");
    AgentUpdates::install(app, agents.setup());
    check_now(app);
    app.run_until_idle();
    watch_update(app, "codex", "codex");
    EXPECT_TRUE(AgentUpdates::is_updating(app, "codex"));
    // From here the script reports what the registry has, as if the updater had finished.
    agents.cli("codex", "echo 0.50.0");
    // One interval brings the watch to its first reading. That erases the entry, ends the loop,
    // and the deferred step then removes the watch as well.
    app.advance_clock(watch_interval);
    app.run_until_idle();
    EXPECT_TRUE(AgentUpdates::behind(app).empty());
    EXPECT_FALSE(AgentUpdates::is_updating(app, "codex"));
}

TEST_F(AgentUpdatesRecord, the_popover_lists_each_agent_with_its_update_button) {
    // The other agents have no script and are left out, so there is one row and the status item
    // shows 1.
    agents.cli("claude", "echo 2.0.14");
    AgentUpdates::install(app, agents.setup());
    check_now(app);
    app.run_until_idle();
    const std::vector<AgentUpdate> behind = AgentUpdates::behind(app);
    gui::testing::TestWindow shown(
        app, gui::testing::make_view(app, [&](gui::Window& w) { return updates_popover(behind, w, app); }),
        QSizeF(420, 220));
    // The texts of the row come joined without separators: name, both versions, then the button's
    // label.
    EXPECT_EQ(shown.text("agent-update-row-claude"), "Claude Code2.0.14 \u2192 2.0.20Update");
    EXPECT_EQ(shown.tooltip_of("agent-update-claude"), "Runs `claude update` in a terminal");
    EXPECT_TRUE(shown.exists("agent-updates-check"));
    gui::testing::TestWindow bar(
        app, gui::testing::make_view(app, [&](gui::Window& w) { return status_item(w, app).value_or(gui::div()); }),
        QSizeF(200, 40));
    EXPECT_EQ(bar.text("status-agent-updates"), "1");

    // Pictures in both themes are saved only when this variable names a directory; otherwise the
    // test goes straight on.
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        for (bool dark : {true, false}) {
            kit::WindowTheme follow(shown.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            shown.window().redraw();
            shown.draw();
            shown.screenshot().save(QString::fromStdString(
                std::string(out) + (dark ? "/agent-updates-dark.png" : "/agent-updates-light.png")));
        }

    // Without a workspace in front nothing runs and nothing is watched.
    shown.click("agent-update-claude");
    EXPECT_FALSE(AgentUpdates::is_updating(app, "claude"));
    // Called directly to get the busy state without a terminal. The list still holds claude, so
    // the row stays and only its label changes.
    watch_update(app, "claude", "claude");
    shown.window().redraw();
    shown.draw();
    EXPECT_EQ(shown.text("agent-update-claude"), "Updating\u2026");
}

}  // namespace
}  // namespace workspace::agent_updates
