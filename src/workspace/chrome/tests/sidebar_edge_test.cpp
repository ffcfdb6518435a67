/*
 * Checks how a pointer position becomes a sidebar width, when that width reaches storage, and
 * which moves count as a drag. The first test calls the calculation directly; the fixture's tests
 * send moves through the app and advance its clock by hand, so the pause before a save passes
 * without real waiting.
 */
#include "workspace/chrome/sidebar_edge.h"

#include <gtest/gtest.h>

#include "theme/preferences.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

TEST(SidebarEdgeWidth, the_pointer_sets_the_width_within_its_bounds_from_the_rails_edge) {
    runtime::TestApp app;
    const float names_on = rail_width(app, 16);
    EXPECT_FLOAT_EQ(names_on, 68);
    theme::Preferences off;
    off.rail_names = false;
    app.set_global(off);
    const float names_off = rail_width(app, 16);
    EXPECT_FLOAT_EQ(names_off, 42);

    struct Case {
        float pointer;
        float rail;
        float width;
    };
    // The width is the pointer less the window's left and the rail, then held to 180 through 520:
    // 368 - 0 - 68 is 300, while 100 - 68 = 32 is raised to 180. A fraction within the bounds is
    // kept.
    const Case cases[] = {
        {368, names_on, 300}, {368, names_off, 326}, {100, names_on, 180},
        {-50, names_on, 180}, {5000, names_on, 520}, {68 + 180.5f, names_on, 180.5f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sidebar_width_at(c.pointer, 0, c.rail), c.width) << c.pointer;
    // A window whose content does not start at the screen's left.
    EXPECT_FLOAT_EQ(sidebar_width_at(468, 100, names_on), 300);
}

class SidebarEdgeSave : public testing::RootTest {
protected:
    std::optional<std::string> saved() { return stored(sidebar_width_key); }
    void move_to(float x) { resize_sidebar(x, 0, 68, app); }
    void wait(runtime::Duration d) {
        app.advance_clock(d);
        app.run_until_idle();
    }
};

TEST_F(SidebarEdgeSave, a_drag_writes_once_after_the_pause_with_its_last_width) {
    set_sidebar_width(app, 0, 248);
    for (float x = 300; x < 400; x += 10) move_to(x);
    EXPECT_FLOAT_EQ(github_view::sidebar_width(app), 390 - 68);
    // Ten moves, x from 300 to 390, count as ten changes, yet storage stays empty until the pause
    // ends.
    EXPECT_EQ(app.global<SidebarWidth>().generation, 10u);
    wait(save_pause - std::chrono::milliseconds(1));
    EXPECT_FALSE(saved());
    wait(std::chrono::milliseconds(1));
    EXPECT_EQ(saved(), "322.0");

    // Two drags less than the pause apart: only the second's width is written.
    move_to(300.5f + 68);
    wait(std::chrono::milliseconds(200));
    move_to(450);
    // The first move's pause ends during this wait, 500 ms after it, but the second move is then
    // only 300 ms old.
    wait(std::chrono::milliseconds(300));
    EXPECT_EQ(saved(), "322.0") << "the first drag's save found a later change";
    wait(std::chrono::milliseconds(100));
    EXPECT_EQ(saved(), "382.0");
}

TEST_F(SidebarEdgeSave, the_edge_follows_only_a_drag_that_began_on_it) {
    set_sidebar_width(app, 0, 248);
    follow_sidebar_drag(true, 400, 0, 68, app);
    EXPECT_FLOAT_EQ(github_view::sidebar_width(app), 248) << "no press on the edge";
    app.set_global(SidebarDrag{.active = true});
    follow_sidebar_drag(true, 400, 0, 68, app);
    EXPECT_FLOAT_EQ(github_view::sidebar_width(app), 332);
    follow_sidebar_drag(false, 500, 0, 68, app);
    // The move with the button up ended the drag, so this one does not set 500 - 68 = 432.
    follow_sidebar_drag(true, 500, 0, 68, app);
    EXPECT_FLOAT_EQ(github_view::sidebar_width(app), 332) << "the button came up: the drag is over";
}

}  // namespace
}  // namespace workspace
