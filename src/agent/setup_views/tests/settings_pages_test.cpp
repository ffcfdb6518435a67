/*
 * Opens the agents page and then the tools page as dialogs over one test window, and checks that
 * each shows its content and goes away when closed. A probe placed in the app decides which agents
 * count as installed, and a store fixture supplies the settings and folders. The pages are opened
 * one after the other, the first closed by its button and the second by the escape key.
 */
#include "agent/setup_views/settings_pages.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/setup_views/tests/views_fixture.h"

namespace agent {
namespace {

struct SettingsPages : tests::ViewsTest {
    // An empty view that fills the window, since the dialogs need only a window to open over. Its
    // initializer uses the inherited app, which is constructed before this struct's own members.
    runtime::Entity<kit::tests::FnView> host =
        kit::tests::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    test_support::StoreFixture f;
};

TEST_F(SettingsPages, each_page_shows_in_a_dialog_until_it_is_closed) {
    gui::testing::TestWindow w(app, host, {900, 760});
    // Set before the page opens. Only cline reports a needed step, so it appears as an install row
    // while claude gets a normal agent row.
    app.set_global(SetupProbe{[](const SupportedAgent& agent) {
        return std::vector<SetupStep>{tests::step(agent.id == "cline" ? StepState::Needed : StepState::Done, "Program",
                                                  CommandAction{"npm install -g cline"})};
    }});
    open_agents_page(w.window(), app, {.store = f.store(), .install = std::nullopt});
    w.draw();
    EXPECT_EQ(w.text("agents-page-dialog-done"), "Done");
    EXPECT_TRUE(w.exists("agent-row-claude"));
    EXPECT_TRUE(w.exists("agent-install-row-cline"));
    w.click("agent-row-claude");
    EXPECT_TRUE(w.exists("agent-body-claude"));
    screenshots(w, "agents-page-dialog");
    w.click("agent-field-command-input");
    w.type("x");
    // Enter in a field keeps the page and what was typed.
    w.press("enter");
    EXPECT_TRUE(w.exists("agents-page-dialog"));
    EXPECT_EQ(w.get("agent-field-command-input").element->input->model.text(), "x");
    w.click("agents-page-dialog-done");
    EXPECT_FALSE(w.exists("agents-page-dialog"));
    EXPECT_FALSE(w.exists("agent-row-claude"));

    std::vector<std::filesystem::path> opened;
    // Both the project and the home folder come from the fixture, so the page works on test
    // folders.
    open_tools_page(
        w.window(), app,
        {.store = f.store(),
         .project = f.folder() / "work",
         .on_open = [&](std::filesystem::path path, gui::Window&, runtime::App&) { opened.push_back(std::move(path)); },
         .home = f.temp().mkdir("home")});
    w.draw();
    EXPECT_TRUE(w.exists("tools-page-dialog"));
    EXPECT_TRUE(w.exists("mcp-add"));
    EXPECT_TRUE(w.exists("skill-create"));
    screenshots(w, "tools-page-dialog");
    w.press("escape");
    EXPECT_FALSE(w.exists("tools-page-dialog"));
}

}  // namespace
}  // namespace agent
