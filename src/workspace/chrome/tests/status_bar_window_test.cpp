#include "workspace/chrome/status_bar.h"

#include <gtest/gtest.h>

#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

class StatusBarWindow : public testing::RootTest {
protected:
    StatusBarWindow() {
        a = folder_workspace("app");
        init_workspace(app);
        auto entry = open_workspace_window(app, a.id);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        EXPECT_TRUE(update_in_window(
            app, id, [&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, a.id, win, cx); }));
        app.run_until_idle();
        test_window(id).draw();
    }
    gui::testing::TestWindow& w() { return test_window(id); }

    store::Project a;
    std::uint64_t id = 0;
};

TEST_F(StatusBarWindow, the_bar_describes_the_workspace_in_front_and_only_app_wide_items_elsewhere) {
    EXPECT_EQ(w().text("status-folders"), "app");
    EXPECT_EQ(w().text("status-usage"), "Usage");
    EXPECT_FALSE(w().exists("status-tasks")) << "nothing waits or works";
    // The bar is the last row of the window, under the view in front.
    EXPECT_GE(w().bounds("status-bar").top(), w().bounds("workspace-front").bottom());
    EXPECT_NEAR(w().bounds("status-bar").bottom(), 800, 0.5);

    agent::record_rate_window(
        app, "Codex", {.label = "5h", .used = 0.9f, .resets_at = std::nullopt, .level = agent::RateLevel::Warning});
    w().draw();
    EXPECT_EQ(w().text("status-usage"), "Codex 5h 90%");
    w().click("status-usage");
    EXPECT_TRUE(w().exists("agent-limits"));
    EXPECT_EQ(w().text("status-usage-all"), "All usage");

    show_front_view_of_main(FrontView::bridge());
    w().draw();
    ASSERT_TRUE(w().exists("status-folders"));
    EXPECT_EQ(w().text("status-folders"), "") << "the folders element stays, empty";
    EXPECT_TRUE(w().exists("status-usage"));
}

}  // namespace
}  // namespace workspace
