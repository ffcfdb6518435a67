/*
 * Checks the tab lists and the measures of the result pane as plain functions, then draws a whole
 * WorkspaceScreen in a test window and looks at which elements exist. A ScreenTest has no screen
 * until open is called, so act and s need that first. From then on a test changes the screen
 * through act, which also redraws, and compares the window's elements, the screen's fields and the
 * saved layout. The dark flag is shared with the theme follower, which asks for it through a
 * callback.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_fixture.h"
#include "agent/setup/installed.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/screen/screen_actions.h"
#include "workspace/screen/screen_construction.h"
#include "workspace/screen/screen_render.h"

namespace workspace {
namespace {

using C = ContextTab;
using R = ResultTab;

TEST(ResultTabLists, fill_the_strip_and_the_more_tools_menu) {
    // The argument names the tools to leave out, so an empty list gives the full set.
    const std::vector<C> all = tools_left_on({});
    // One flag for each tool by position. Relevant tools come first in the menu: Runs stands
    // before Pulls with these flags and after it in the case where all nine are false.
    const std::vector<bool> relevant_changes{true, true, false, false, false, false, true, false, false};
    struct Case {
        std::string name;
        // A tab in front is listed even when it is hidden, and Files stays while its panel is busy
        // although the tool is off. With front at nullopt nothing overrides hidden, so Terminal
        // moves from the strip to the menu.
        TabInputs in;
        TabLists expected;
    };
    // The strip keeps the order Changes, Preview, Terminal, Files, with added tools behind them.
    // Preview stands for both Browser and Devices, so neither is in the menu while that tab shows.
    // Logcat is enabled throughout but appears only in the case that adds it.
    const Case cases[] = {
        {"everything on, files in front",
         {.enabled = all,
          .hidden = {},
          .added = {},
          .preview = C::Browser,
          .front = C::Files,
          .relevant = relevant_changes,
          .files_panel_busy = false},
         {{R::Changes, R::Preview, R::Terminal, R::Files}, {C::Runs, C::Pulls, C::Tests}}},
        {"changes not relevant and not in front",
         {.enabled = all,
          .hidden = {},
          .added = {},
          .preview = C::Browser,
          .front = C::Files,
          .relevant = std::vector<bool>(9, false),
          .files_panel_busy = false},
         {{R::Preview, R::Terminal, R::Files}, {C::Pulls, C::Runs, C::Tests, C::Changes}}},
        {"a hidden tab in front stays",
         {.enabled = all,
          .hidden = {R::Changes},
          .added = {},
          .preview = C::Browser,
          .front = C::Changes,
          .relevant = relevant_changes,
          .files_panel_busy = false},
         {{R::Changes, R::Preview, R::Terminal, R::Files}, {C::Runs, C::Pulls, C::Tests}}},
        {"preview hidden with devices off offers the browser",
         {.enabled = tools_left_on({"devices"}),
          .hidden = {R::Preview},
          .added = {},
          .preview = C::Devices,
          .front = C::Files,
          .relevant = relevant_changes,
          .files_panel_busy = false},
         {{R::Changes, R::Terminal, R::Files}, {C::Runs, C::Browser, C::Pulls, C::Tests}}},
        {"files off but a file open",
         {.enabled = tools_left_on({"files"}),
          .hidden = {},
          .added = {},
          .preview = C::Browser,
          .front = C::Changes,
          .relevant = relevant_changes,
          .files_panel_busy = true},
         {{R::Changes, R::Preview, R::Terminal, R::Files}, {C::Runs, C::Pulls, C::Tests}}},
        {"logcat in front, an added tab",
         {.enabled = all,
          .hidden = {},
          .added = {C::Runs, C::Logcat},
          .preview = C::Browser,
          .front = C::Logcat,
          .relevant = relevant_changes,
          .files_panel_busy = false},
         {{R::Changes, R::Preview, R::Terminal, R::Files, tool_tab(C::Runs), tool_tab(C::Logcat)},
          {C::Pulls, C::Tests}}},
        {"pane closed: hidden tabs go to the menu",
         {.enabled = all,
          .hidden = {R::Terminal},
          .added = {},
          .preview = C::Browser,
          .front = std::nullopt,
          .relevant = relevant_changes,
          .files_panel_busy = false},
         {{R::Changes, R::Preview, R::Files}, {C::Runs, C::Terminal, C::Pulls, C::Tests}}},
    };
    // The loop goes on after a failed case, so the name tells which one it was.
    for (const Case& c : cases) EXPECT_EQ(result_tab_lists(c.in), c.expected) << c.name;
}

TEST(ScreenMeasures, chat_width_strip_estimate_and_away_labels) {
    // 1200 gives 0.4 of the width, 480. The same share of 2000 would be 800 and is held at 640,
    // and of 900 it would be 360 and is raised to 380. At 800 the chat gives way further, to 360.
    // A share of 0.05 of 1000 would be 50 and is raised to 380 as well.
    EXPECT_EQ(chat_width(800, 16, std::nullopt), 360.0f);
    EXPECT_EQ(chat_width(900, 16, std::nullopt), 380.0f);
    EXPECT_EQ(chat_width(1200, 16, std::nullopt), 480.0f);
    EXPECT_EQ(chat_width(2000, 16, std::nullopt), 640.0f);
    EXPECT_EQ(chat_width(1000, 16, 0.05f), 380.0f);
    const float estimate = strip_estimate({"Files", "Git", "Preview"}, true, true);
    EXPECT_FLOAT_EQ(estimate, 386.0f);
    // A strip exactly as wide as the estimate still fits; one pixel less makes it compact.
    EXPECT_FALSE(strip_compact(estimate, 386.0f, 16));
    EXPECT_TRUE(strip_compact(estimate, 385.0f, 16));
    // The estimate holds for a size of 16 and grows with the last argument: 386 × 20 / 16 is
    // 482.5, so 483 fits and 482 does not.
    EXPECT_FALSE(strip_compact(estimate, 483.0f, 20));
    EXPECT_TRUE(strip_compact(estimate, 482.0f, 20));
    EXPECT_FALSE(strip_compact(estimate, std::nullopt, 16));
    EXPECT_EQ(tab_label(R::Changes, 12), "Git 12");
    // 32 characters are left whole. 33 are cut to 31 plus the ellipsis, which makes 32 again.
    EXPECT_EQ(away_label(std::string(32, 'a')), std::string(32, 'a'));
    EXPECT_EQ(away_label(std::string(33, 'a')), std::string(31, 'a') + "\u2026");
    std::string accented;
    // The accented letter takes two bytes in UTF-8, so a cut that counted bytes would keep fewer
    // than 31 of them or split one.
    for (int i = 0; i < 40; ++i) accented += "\u00e9";
    std::string cut;
    for (int i = 0; i < 31; ++i) cut += "\u00e9";
    EXPECT_EQ(away_label(accented), cut + "\u2026");
}

// A screen built as a window shows it, over a store with one workspace and
// an agent that never answers.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() {
        ::setenv("SHELL", "/bin/sh", 1);
        // A fixed list keeps the result independent of the agents installed on the machine.
        agent::installed_list().replace({agent::supported_agent("claude")});
        // Whatever agent is asked for, the starter hands out the same connection. It captures the
        // shared pointer by value, so it does not reach back into the fixture.
        app.set_global(agent::ConnectionStarter{
            [link = link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
                          std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
        // init_fonts is given just the app, so the setup is put there before the call.
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        kit::use_builtin_icons();
    }
    ~ScreenTest() override {
        // The follower was made from the window and the window draws the screen, so they are let
        // go in that order.
        follow.reset();
        window.reset();
        screen = {};
        agent::ChatHub::remove_workspace(app, f.project().id);
        app.run_until_idle();
        agent::installed_list().forget();
    }
    void open(QSizeF size = {1200, 800}) {
        // Building a screen takes a window, and a window takes the view it draws. A first window
        // over a placeholder breaks that circle and is replaced once the real screen exists.
        window.emplace(app, placeholder(), size);
        screen = app.new_entity<WorkspaceScreen>([&](runtime::Context<WorkspaceScreen>& cx) {
            return build_screen(f.project(), f.store(), window->window(), {}, cx);
        });
        window.reset();
        window.emplace(app, screen, size);
        follow.emplace(window->window(), [this](const runtime::App&) {
            return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
        });
        // Started only now, because the window used for building is gone and this is the one that
        // stays.
        screen.update(app, [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& cx) {
            start_screen(s, window->window(), cx);
        });
        // The second draw puts on screen whatever the first one changed in the layout.
        window->draw();
        window->draw();
    }
    runtime::Entity<WorkspaceScreen> placeholder() {
        return app.new_entity<WorkspaceScreen>([&] { return WorkspaceScreen(f.project(), f.store()); });
    }
    // Draws after the change, so an exists() that follows looks at a frame that already contains
    // it.
    void act(const std::function<void(WorkspaceScreen&, gui::Window&, runtime::Context<WorkspaceScreen>&)>& fn) {
        screen.update(app,
                      [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& cx) { fn(s, window->window(), cx); });
        window->draw();
        window->draw();
    }
    // Pictures are taken only when QM_SCREEN_SHOTS names a folder; otherwise the call does
    // nothing.
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("QM_SCREEN_SHOTS"))
            window->screenshot().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
    const WorkspaceScreen& s() { return screen.read(app); }

    runtime::TestApp app;
    agent::panel_test::StoreFixture f;
    // Made in its initializer, so it exists when the constructor body passes it to the starter.
    std::shared_ptr<agent::panel_test::SilentConnection> link = std::make_shared<agent::panel_test::SilentConnection>();
    std::optional<gui::testing::TestWindow> window;
    bool dark = true;
    std::optional<kit::WindowTheme> follow;
    runtime::Entity<WorkspaceScreen> screen;
};

TEST_F(ScreenTest, draws_the_chat_beside_the_result_pane_and_folds_it_to_a_rail) {
    open();
    EXPECT_TRUE(window->exists("composer-input"));
    EXPECT_TRUE(window->exists("context-tabs"));
    // No files tool yet: its page says so once, with no tree beside it.
    EXPECT_FALSE(window->exists("files-split"));
    EXPECT_EQ(window->frame().find_all("tool-not-available").size(), 1u);
    EXPECT_TRUE(window->exists("pill-tab-context-tab-files"));
    screenshot("screen-dark");
    dark = false;
    // Making the follower anew has the choice read again with dark off, rather than relying on the
    // old one to notice the flag.
    follow.reset();
    follow.emplace(window->window(), [this](const runtime::App&) {
        return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
    });
    window->draw();
    screenshot("screen-light");
    act([](WorkspaceScreen& s, gui::Window&, auto& cx) { toggle_sidebar(s, cx); });
    EXPECT_TRUE(s().chat_folded);
    screenshot("screen-folded-light");
    EXPECT_FALSE(window->exists("composer-input"));
    EXPECT_TRUE(window->exists("unfold-chat"));
    EXPECT_EQ(window->tooltip_of("unfold-chat"), "Show the chat (Ctrl+B)");
    // A chat being got ready has no card yet and marks the rail as at work.
    EXPECT_FALSE(window->exists("rail-marker"));
    // Sets the starting chat directly on the chats the panel holds. This does not go through act,
    // so the test asks for the draw itself.
    s().chat_panel.read(app).chats().update(app, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& cx) {
        c.set_starting(cx, agent::StartingChat{"Getting a chat ready", "Copying the repository", app.now()});
    });
    window->draw();
    EXPECT_TRUE(window->exists("rail-marker"));
    screenshot("screen-folded-starting-light");
    window->click("unfold-chat");
    window->draw();
    EXPECT_FALSE(s().chat_folded);
    // Closing the pane leaves the chat alone, with no split.
    act([](WorkspaceScreen& s, gui::Window& w, auto& cx) { toggle_context_panel(s, w, cx); });
    EXPECT_FALSE(window->exists("context-tabs"));
    EXPECT_TRUE(window->exists("composer-input"));
    // The layout was saved each time.
    auto saved = store::load_ui_state(f.store(), f.project().id);
    // Stops the test here on a failed load, since saved is dereferenced next.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->context_panel_open, false);
}

TEST_F(ScreenTest, the_strip_offers_the_enabled_tools_and_hides_a_tab) {
    // Installed before open, so the first frame already leaves these tools out.
    install_disabled_features(app, {"terminal", "runs"});
    open();
    EXPECT_TRUE(window->exists("pill-tab-context-tab-preview"));
    EXPECT_FALSE(window->exists("pill-tab-context-tab-terminal"));
    EXPECT_TRUE(window->exists("more-tools"));
    act([](WorkspaceScreen& s, gui::Window& w, auto& cx) { s.show_tool(ContextTab::Browser, w, cx); });
    EXPECT_TRUE(window->exists("preview-kind"));
    EXPECT_TRUE(window->exists("tool-not-available"));
    screenshot("screen-preview-dark");
    // Closing the preview tab in front, the first of the strip outside a
    // repository, brings the second.
    const std::vector<ResultTab> before = result_tab_lists(tab_inputs(s(), app)).tabs;
    // Of the four standard tabs, Changes is absent outside a repository and Terminal is switched
    // off, which leaves two.
    ASSERT_EQ(before, (std::vector<ResultTab>{ResultTab::Preview, ResultTab::Files}));
    act([](WorkspaceScreen& s, gui::Window& w, auto& cx) { hide_tab(s, ResultTab::Preview, w, cx); });
    EXPECT_EQ(s().hidden_tabs, std::vector<ResultTab>{ResultTab::Preview});
    EXPECT_EQ(s().context_tab, ContextTab::Files);
    EXPECT_FALSE(window->exists("pill-tab-context-tab-preview"));
}

}  // namespace
}  // namespace workspace
