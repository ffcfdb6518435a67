#include "workspace/screen/chat_column.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_fixture.h"
#include "agent/setup/installed.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"

namespace workspace {
namespace {

// The smallest root view a test window can draw: it passes the panel and the flag on to
// render_chat_panel.
struct Host {
    runtime::Entity<agent::ChatPanel> panel;
    bool cli_handoff = false;
    gui::Element render(gui::Window& window, runtime::Context<Host>& cx) {
        runtime::App& app = cx;
        return gui::div().size_full().child(render_chat_panel(panel, cli_handoff, window, app));
    }
};

TEST(ChatColumn, the_composer_sends_its_prompt_and_the_entries_show_the_chat) {
    // The environment the chat's services read comes from a plain shell,
    // which prints it at once.
    ::setenv("SHELL", "/bin/sh", 1);
    // The agent is known to be installed: nothing looks for it on this machine.
    agent::installed_list().replace({agent::supported_agent("claude")});
    runtime::TestApp app;
    agent::panel_test::StoreFixture f;
    // Shared with the starter below, so the test can still look at the requests after the panel
    // has used the connection.
    auto link = std::make_shared<agent::panel_test::SilentConnection>();
    // Set before the chats and the panel are made, so that a chat started by them gets this link
    // and no real agent is run.
    app.set_global(agent::ConnectionStarter{
        [link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
               std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    auto chats = agent::ChatHub::workspace_chats_for(app, f.store(), f.project());
    auto panel =
        agent::ChatPanel::create(app, agent::PanelSetup{.store = f.store(),
                                                        .chats = chats,
                                                        .workspace = agent::WorkspaceInfo::from_workspace(f.project()),
                                                        .folder = std::nullopt,
                                                        .sources = std::nullopt,
                                                        .artifact = std::nullopt,
                                                        .pull_requests = {},
                                                        .row_mark = {},
                                                        .done_source = {},
                                                        .offers_agent_menu = true});
    auto host = app.new_entity<Host>([&] { return Host{.panel = panel}; });
    {
        // The inner scope destroys the window before the host and the panel it draws are let go.
        gui::testing::TestWindow w(app, host, {600, 500});
        w.click("composer-input");
        w.type("Fix the build");
        EXPECT_EQ(panel.read(app).composer().text(), "Fix the build");
        w.press("enter");
        // Sending goes on in the app's queue, so the queue is emptied before the window is drawn
        // again and checked.
        app.run_until_idle();
        w.draw();
        EXPECT_TRUE(panel.read(app).composer().text().empty());
        // The prompt is the only entry, as the link adds no answer. If the count is wrong, the
        // panel's notice is printed to help tell why.
        EXPECT_EQ(panel.read(app).chat(app).entries().size(), 1u) << panel.read(app).notice().value_or("");
        ASSERT_TRUE(w.exists("entry-0"));
        EXPECT_NE(w.text("entry-0").find("Fix the build"), std::string::npos);
        EXPECT_TRUE(link->requests.size() >= 1u);
    }
    // The handles go first, then the hub's hold on the workspace; the last run lets the app finish
    // what this sets off while the store still exists.
    host = {};
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, f.project().id);
    app.run_until_idle();
    // The list is not part of this test's app, so without this the replaced entry would stay for
    // later tests in the same process.
    agent::installed_list().forget();
}

TEST(ChatColumn, a_screen_with_a_cli_form_draws_the_chat_cli_switch_and_its_click_asks_for_the_cli) {
    ::setenv("SHELL", "/bin/sh", 1);
    agent::installed_list().replace({agent::supported_agent("claude")});
    runtime::TestApp app;
    agent::panel_test::StoreFixture f;
    auto link = std::make_shared<agent::panel_test::SilentConnection>();
    app.set_global(agent::ConnectionStarter{
        [link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
               std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    auto chats = agent::ChatHub::workspace_chats_for(app, f.store(), f.project());
    auto panel =
        agent::ChatPanel::create(app, agent::PanelSetup{.store = f.store(),
                                                        .chats = chats,
                                                        .workspace = agent::WorkspaceInfo::from_workspace(f.project()),
                                                        .folder = std::nullopt,
                                                        .sources = std::nullopt,
                                                        .artifact = std::nullopt,
                                                        .pull_requests = {},
                                                        .row_mark = {},
                                                        .done_source = {},
                                                        .offers_agent_menu = true});
    // Declared before the listener, which writes to it by reference. Other panel events are passed
    // over.
    std::vector<bool> asked;
    auto listener = app.subscribe<agent::ChatPanelEvent>(panel, [&](const agent::ChatPanelEvent& event, runtime::App&) {
        if (const auto* view = std::get_if<agent::panel_event::CommandLineView>(&event)) asked.push_back(view->show);
    });
    // One panel serves both passes, with a new host and window each time, so the flag is all that
    // differs.
    for (const bool handoff : {false, true}) {
        auto host = app.new_entity<Host>([&] { return Host{.panel = panel, .cli_handoff = handoff}; });
        gui::testing::TestWindow w(app, host, {600, 500});
        // Without the flag there is no switch at all, not a disabled one.
        EXPECT_EQ(w.exists("session-form-cli"), handoff);
        if (handoff) {
            EXPECT_EQ(w.text("session-form-chat"), "Chat");
            EXPECT_EQ(w.text("session-form-cli"), "CLI");
            w.click("session-form-cli");
            app.run_until_idle();
        }
    }
    // Exactly one request to show the command line: the pass without the switch adds nothing and
    // the single click adds one.
    EXPECT_EQ(asked, std::vector<bool>{true});
    // The subscription ends before the panel it listens to is released.
    listener = {};
    panel = {};
    chats = {};
    agent::ChatHub::remove_workspace(app, f.project().id);
    app.run_until_idle();
    agent::installed_list().forget();
}

}  // namespace
}  // namespace workspace
