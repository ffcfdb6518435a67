#include "workspace/screen/screen_actions.h"

#include <gtest/gtest.h>

#include "agent/setup/installed.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

// A workspace window over the fixture's store, with the window's keys.
class ScreenActions : public testing::RootTest {
protected:
    ScreenActions() {
        agent::installed_list().replace({agent::supported_agent("claude")});
        workspace_id = folder_workspace("shop").id;
        init_workspace(app);
        auto entry = open_workspace_window(app, workspace_id);
        EXPECT_TRUE(entry);
        window_id = entry->window_id;
        app.run_until_idle();
    }
    ~ScreenActions() override { agent::installed_list().forget(); }
    const WorkspaceScreen& screen() { return root_of(window_id).screens.at(workspace_id).read(app); }

    std::int64_t workspace_id = 0;
    std::uint64_t window_id = 0;
};

TEST_F(ScreenActions, reach_the_screen_with_the_focus_in_the_chat_column_or_the_result_pane) {
    auto& w = test_window(window_id);
    w.draw();
    ASSERT_TRUE(w.exists("composer-input"));
    // In the chat's composer: the chat folds, and the pane's toggle brings it back.
    w.click("composer-input");
    w.press("ctrl-b");
    EXPECT_TRUE(screen().chat_folded);
    w.draw();
    EXPECT_TRUE(w.exists("unfold-chat"));
    w.press("ctrl-alt-b");
    EXPECT_FALSE(screen().context_panel_open);
    EXPECT_FALSE(screen().chat_folded);
    w.press("ctrl-shift-j");
    EXPECT_TRUE(screen().context_panel_open);
    EXPECT_TRUE(screen().chat_folded);

    // In the result pane: a pill was clicked last.
    w.press("ctrl-shift-j");
    EXPECT_FALSE(screen().chat_folded);
    w.draw();
    w.click("pill-tab-context-tab-files");
    w.press("ctrl-b");
    EXPECT_TRUE(screen().chat_folded);
    w.press("ctrl-b");
    EXPECT_FALSE(screen().chat_folded);
    w.press("ctrl-2");
    EXPECT_EQ(screen().context_tab, ContextTab::Changes);
    // Saved as it went.
    auto saved = store::load_ui_state(store(), workspace_id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->context_tab, "changes");
}

TEST_F(ScreenActions, the_zoom_the_fold_and_the_reset_follow_the_layout_rules) {
    const auto run = [&](const std::function<void(WorkspaceScreen&, gui::Window&, ScreenCx&)>& fn) {
        root_of(window_id).screens.at(workspace_id).update(app, [&](WorkspaceScreen& s, ScreenCx& cx) {
            fn(s, *find(window_id), cx);
        });
    };
    // With the pane closed nothing folds; the zoom opens it and folds the chat.
    run([](WorkspaceScreen& s, gui::Window& w, ScreenCx& cx) { toggle_context_panel(s, w, cx); });
    run([](WorkspaceScreen& s, gui::Window&, ScreenCx& cx) { toggle_sidebar(s, cx); });
    EXPECT_FALSE(screen().chat_folded);
    run([](WorkspaceScreen& s, gui::Window& w, ScreenCx& cx) { toggle_zoom(s, w, cx); });
    EXPECT_TRUE(screen().context_panel_open);
    EXPECT_TRUE(screen().chat_folded);
    // Closing the pane while the chat is folded unfolds it in the same step.
    run([](WorkspaceScreen& s, gui::Window& w, ScreenCx& cx) { toggle_context_panel(s, w, cx); });
    EXPECT_FALSE(screen().chat_folded);
    EXPECT_FALSE(screen().context_panel_open);

    run([](WorkspaceScreen& s, gui::Window& w, ScreenCx& cx) {
        s.show_tool(ContextTab::Devices, w, cx);
        s.chat_share = 0.3f;
        s.tree_open = false;
        reset_layout(s, w, cx);
    });
    EXPECT_EQ(screen().preview, ContextTab::Devices);
    EXPECT_EQ(screen().context_tab, ContextTab::Devices);
    EXPECT_EQ(screen().chat_share, std::nullopt);
    EXPECT_TRUE(screen().tree_open);
}

}  // namespace
}  // namespace workspace
