// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "workspace/app/terminal_cli_form.h"

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "agent/terminal_agents/registry.h"
#include "app_fixture.h"
#include "platform/pty.h"
#include "store/projects.h"
#include "terminal/terminal_hub.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

class TerminalCliForm : public testing::AppFixture {
protected:
    void SetUp() override {
        load();
        open_window();
        project = *store::open_project(store(), folder.path());
        (void)terminal::TerminalHub::get(app);
        app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
            hub.prepare = [](terminal::WorkspaceTerminals& l) {
                l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
            };
        });
        app.set_global(agent::TerminalAgents{});
    }
    void TearDown() override {
        terminal::TerminalHub::forget(app, project.id);
        app.set_global(agent::TerminalAgents{});
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }
    std::size_t set_size() {
        auto set = terminal::TerminalHub::cli_terminals_of(app, project.id);
        return set ? set->read(app).terminals.size() : 0;
    }
    qm_test::TempDir folder;
    store::Project project;
};

TEST_F(TerminalCliForm, a_chats_program_starts_once_and_its_view_is_made_once_and_goes_with_its_terminal) {
    auto row = *store::create_session(store(), project.id, "Port the parser", "gemini");
    CliTerminals form(project.id, folder.path());
    ASSERT_TRUE(form.open_in_terminal(row, folder.path(), std::nullopt, true, std::nullopt, std::nullopt, app));
    EXPECT_TRUE(form.observes_terminals());
    auto live = live_cli_terminal(project.id, row.id, app);
    ASSERT_TRUE(live);
    ASSERT_TRUE(form.open_in_terminal(row, folder.path(), std::nullopt, true, std::nullopt, std::nullopt, app));
    EXPECT_EQ(set_size(), 1u) << "a chat whose program runs starts nothing";

    auto& w = window->window();
    EXPECT_TRUE(form.views()->terminal_for(row.id, w, app));
    EXPECT_TRUE(form.views()->terminal_for(row.id, w, app));
    EXPECT_EQ(form.views()->size(), 1u);
    auto view = form.views()->view_of(live->entity_id());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->read(app).focus_handle().is_focused(w)) << "the first drawing focuses it";
    EXPECT_FALSE(form.views()->terminal_for(row.id + 1, w, app)) << "another chat has no terminal";

    // A terminal that leaves the set takes its view along.
    view.reset();
    live.reset();
    auto set = *terminal::TerminalHub::cli_terminals_of(app, project.id);
    set.update(app, [](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        l.remove_at(0, cx);
    });
    app.run_until_idle();
    EXPECT_EQ(form.views()->size(), 0u);
    EXPECT_FALSE(live_cli_terminal(project.id, row.id, app));

    ASSERT_TRUE(form.open_in_terminal(row, folder.path(), std::nullopt, true, std::nullopt, std::nullopt, app));
    EXPECT_TRUE(form.views()->terminal_for(row.id, w, app));
    form.close_cli_terminal(row.id, app);
    EXPECT_EQ(set_size(), 0u);
    EXPECT_EQ(form.views()->size(), 0u);
}

TEST_F(TerminalCliForm, a_start_reports_every_cause_of_its_failure_and_a_success_clears_the_line) {
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), project);
    auto panel = agent::ChatPanel::create(app, agent::PanelSetup{
                                                   .store = store(),
                                                   .chats = chats,
                                                   .workspace = agent::WorkspaceInfo::from_workspace(project),
                                                   .folder = std::nullopt,
                                                   .sources = std::nullopt,
                                                   .artifact = std::nullopt,
                                                   .pull_requests = {},
                                                   .row_mark = {},
                                                   .done_source = {},
                                                   .offers_agent_menu = true,
                                               });
    const base::Result<void> failed =
        std::unexpected(base::Error("the start failed")
                            .with_cause(base::Error("no terminal").with_cause(base::Error("the shell is missing"))));
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { report_cli_start(p, failed, cx); });
    EXPECT_EQ(panel.read(app).notice(), "the start failed: no terminal: the shell is missing");
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { report_cli_start(p, {}, cx); });
    EXPECT_EQ(panel.read(app).notice(), std::nullopt);
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, project.id);
}

}  // namespace
}  // namespace workspace
