/*
 * Exercises actions and lookups that span the main window, its root view and the screens inside
 * it. The fixture opens a window on one project, remembers it as the main one and switches its
 * root to that project. Tests then dispatch actions as a user would, let the app run until idle,
 * and read the outcome from the root's front view, the screen or the workspace list. The idle run
 * matters because part of the work is queued, not done inside the dispatch.
 */
#include "workspace/screen/front_actions.h"

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "agent/setup/installed.h"
#include "store/waits.h"
#include "theme/themes.h"
#include "workspace/root/actions.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/windows.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

// Setup order counts: the window must be open before it can be remembered, and id must be set
// before in_root, which finds the window by it.
class ScreenActions : public testing::RootTest {
protected:
    ScreenActions() {
        // The installed list is reached without the app, so it is emptied before and after a test
        // to keep one test's entries out of the next.
        agent::installed_list().forget();
        project = folder_workspace("a");
        init_workspace(app);
        auto entry = open_workspace_window(app, project.id);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        in_root([&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, project.id, win, cx); });
    }
    ~ScreenActions() override {
        // Drops the chats that give_chat_panel asked the hub for. A derived destructor runs before
        // its base's, so app can still be used here.
        agent::ChatHub::remove_workspace(app, project.id);
        agent::installed_list().forget();
    }
    template <class F>
    void in_root(F&& fn) {
        // A failed assertion here returns from this helper, not from the test that called it.
        ASSERT_TRUE(update_in_window(app, id, fn));
        app.run_until_idle();
    }
    // Looked up afresh on each call, since tests can change the root's screens. The project must
    // have an entry there.
    runtime::Entity<WorkspaceScreen> screen() { return root_of(id).screens.at(project.id); }
    const WorkspaceScreen& s() { return screen().read(app); }
    gui::Window& win() { return test_window(id).window(); }
    // The chat panel the screen's construction makes.
    void give_chat_panel() {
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
        // The panel is put straight into the screen, so tests that need no chat can run without
        // one.
        screen().update(app, [&](WorkspaceScreen& sc, auto&) { sc.chat_panel = panel; });
    }

    store::Project project;
    std::uint64_t id = 0;
};

TEST_F(ScreenActions, the_terminal_toggle_reaches_the_screen_in_front_and_brings_the_workspace_forward) {
    // Starting with the bridge in front makes the toggle prove two things: it finds the screen
    // behind, and it brings the workspace forward.
    show_front_view_of_main(FrontView::bridge());
    win().dispatch_action(ToggleTerminal{});
    app.run_until_idle();
    EXPECT_EQ(root_of(id).front, FrontView::workspace());
    EXPECT_EQ(s().context_tab, ContextTab::Terminal);
    // With the terminal already showing, the same action goes back to the files tab.
    win().dispatch_action(ToggleTerminal{});
    app.run_until_idle();
    EXPECT_EQ(s().context_tab, ContextTab::Files);
}

TEST_F(ScreenActions, a_side_chat_needs_the_workspace_in_front) {
    give_chat_panel();
    show_front_view_of_main(FrontView::bridge());
    // The thread is noted before the action, so an ignored side chat shows as the same thread
    // afterwards and not merely as an unchanged front view.
    const auto before = s().chat_panel.read(app).thread();
    win().dispatch_action(SideChat{});
    app.run_until_idle();
    EXPECT_EQ(root_of(id).front, FrontView::bridge());
    EXPECT_EQ(s().chat_panel.read(app).thread(), before);
}

TEST_F(ScreenActions, designing_a_theme_starts_a_chat_whose_composer_names_the_theme_in_use) {
    give_chat_panel();
    show_front_view_of_main(FrontView::bridge());
    win().dispatch_action(DesignTheme{});
    app.run_until_idle();
    EXPECT_EQ(root_of(id).front, FrontView::workspace());
    // No session id means the screen is on a fresh chat, not on an existing one opened again.
    EXPECT_EQ(s().session_id, std::nullopt);
    const auto& panel = s().chat_panel.read(app);
    EXPECT_EQ(panel.composer().text(), design_theme_message(theme::Themes::active_theme(app)->name));
    // The message stops mid-sentence with a trailing space, and the composer has the focus, so the
    // user can type the rest straight on.
    EXPECT_TRUE(panel.composer().text().ends_with("I'd like "));
    EXPECT_EQ(panel.focus(), agent::PanelFocus::Composer);
}

TEST_F(ScreenActions, a_new_workspace_is_numbered_after_the_list_listed_first_and_shown) {
    const auto listed = root_of(id).workspaces.size();
    // Two rounds show that the number follows the list as it grows. With one workspace listed at
    // first, the rounds make "Workspace 2" and then "Workspace 3", and the newer one ends up at
    // index 0.
    for (int i = 0; i < 2; ++i) {
        {
            // The row is made on the writer lane.
            const store::UiThreadWritesStop stop;
            win().dispatch_action(NewWorkspace{});
        }
        // The guard covers the dispatch alone. The queued work finishes here, so the next round
        // counts a list that already holds the new row.
        app.run_until_idle();
    }
    const Workspace& w = root_of(id);
    ASSERT_EQ(w.workspaces.size(), listed + 2);
    EXPECT_EQ(w.workspaces[0].name, "Workspace " + std::to_string(listed + 2));
    EXPECT_EQ(w.workspaces[1].name, "Workspace " + std::to_string(listed + 1));
    EXPECT_EQ(w.workspaces[0].kind, store::ProjectKind::Empty);
    EXPECT_EQ(w.current, w.workspaces[0].id);
}

TEST_F(ScreenActions, a_workspace_s_chats_come_from_its_screen_else_the_cached_list_else_none) {
    auto chat = store::create_session(store(), project.id, "A", "claude");
    ASSERT_TRUE(chat);
    // The session was written straight to the store, so the screen has to be told to read its list
    // again.
    screen().update(app, [](WorkspaceScreen& sc, auto& cx) { sc.reload_sessions(cx); });
    auto found = sessions_of(root_of(id), project.id, app);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, 1u);
    // Comparing pointers shows that the caller gets the screen's own list, not an equal one built
    // for the question.
    EXPECT_EQ(found->first.get(), s().sessions.get());

    const auto other = folder_workspace("b");
    EXPECT_FALSE(sessions_of(root_of(id), other.id, app));
    in_root([&](Workspace& w, gui::Window&, auto&) {
        // A cached list that is empty is still an answer, with a count of 0. That differs from the
        // check above, where neither a screen nor a cached list gives no result.
        w.chat_lists[other.id] = std::make_shared<const std::vector<store::Session>>();
    });
    EXPECT_EQ(sessions_of(root_of(id), other.id, app)->second, 0u);
}

TEST_F(ScreenActions, a_window_that_let_go_of_the_workspaces_screen_does_not_show_it) {
    auto second = open_workspace_window(app, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(Windows::window_showing(app, project.id, second->window_id), id);
    // Asked by the very window that shows it: none.
    EXPECT_EQ(Windows::window_showing(app, project.id, id), std::nullopt);
    // The window stays open and the root's other fields are untouched, so the lookup has to depend
    // on the screen being held.
    in_root([&](Workspace& w, gui::Window&, auto&) { w.screens.erase(project.id); });
    EXPECT_EQ(Windows::window_showing(app, project.id, second->window_id), std::nullopt);
}

}  // namespace
}  // namespace workspace
