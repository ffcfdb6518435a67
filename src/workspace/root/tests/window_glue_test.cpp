/*
 * Drives a real workspace window with modifier, key and activation events to check when Ctrl+Tab
 * stepping in the switcher commits a choice and when it is dropped. The fixture opens the window
 * on workspace a and moves it to b, so a switch shows up as current no longer being b. Tests read
 * the root view's switcher_stepping, switcher_open and current after each event. The last test
 * covers closing windows by id.
 */
#include <gtest/gtest.h>

#include "gui/events.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace_switcher.h"

namespace workspace {
namespace {

class SwitcherModifiers : public testing::RootTest {
protected:
    SwitcherModifiers() {
        a = folder_workspace("a").id;
        b = folder_workspace("b").id;
        init_workspace(app);
        auto entry = open_workspace_window(app, a);
        // ASSERT macros return from the function, which a constructor does not allow, so failures
        // here are recorded with EXPECT.
        EXPECT_TRUE(entry);
        id = entry->window_id;
        EXPECT_TRUE(update_in_window(
            app, id, [&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, b, win, cx); }));
        app.run_until_idle();
        // The window has the keyboard, as it has while the user types.
        window().activation_changed(true);
        test_window(id).draw();
    }
    const Workspace& root() { return root_of(id); }
    gui::Window& window() { return test_window(id).window(); }
    // Takes the whole set of modifiers still down, not the key that changed: ctrl_shift followed
    // by ctrl is Shift let go, and {} lets go of everything.
    void hold(gui::Modifiers held) {
        window().dispatch_modifiers_changed(held);
        app.run_until_idle();
    }
    // The workspace the switcher shows selected.
    std::int64_t selected() {
        // The switcher keeps a row index, so it needs the row list to become a workspace id. Call
        // this only while something is selected.
        const auto rows = switcher_rows(root(), "");
        return rows.at(*root().switcher.read(app).selected);
    }
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::uint64_t id = 0;
};

const gui::Modifiers ctrl{.control = true};
const gui::Modifiers ctrl_shift{.control = true, .shift = true};

TEST_F(SwitcherModifiers, letting_go_of_control_after_ctrl_tab_shows_the_selected_workspace) {
    hold(ctrl);
    test_window(id).press("ctrl-e");
    test_window(id).press("ctrl-tab");
    ASSERT_TRUE(root().switcher_stepping);
    // Read before the release, which closes the switcher. Being different from current, it keeps
    // the last check from passing without a switch.
    const std::int64_t chosen = selected();
    ASSERT_NE(chosen, root().current);
    hold(ctrl_shift);
    hold(ctrl);  // Shift let go, Control still held
    EXPECT_TRUE(root().switcher_open);
    EXPECT_EQ(root().current, b);
    hold({});
    EXPECT_FALSE(root().switcher_stepping);
    EXPECT_FALSE(root().switcher_open);
    EXPECT_EQ(root().current, chosen);
}

TEST_F(SwitcherModifiers, a_lost_keyboard_ends_the_cycling_without_a_switch) {
    hold(ctrl);
    test_window(id).press("ctrl-e");
    test_window(id).press("ctrl-tab");
    ASSERT_TRUE(root().switcher_stepping);
    // Control is still held here, so losing activation alone has to end the stepping.
    window().activation_changed(false);
    app.run_until_idle();
    EXPECT_FALSE(root().switcher_stepping);
    EXPECT_EQ(root().current, b);
}

TEST_F(SwitcherModifiers, control_let_go_without_a_ctrl_tab_switch_or_after_the_switcher_closed_switches_nothing) {
    hold(ctrl);
    test_window(id).press("ctrl-e");  // opened without Ctrl+Tab
    hold({});
    EXPECT_TRUE(root().switcher_open);
    EXPECT_EQ(root().current, b);

    // The switcher is still open from the first half, so Ctrl+Tab steps in it without another
    // ctrl-e.
    hold(ctrl);
    test_window(id).press("ctrl-tab");
    ASSERT_TRUE(root().switcher_stepping);
    root().switcher.update(app, [&](WorkspaceSwitcher& s, auto&) { close_switcher(s, app); });
    // Closing it ends the wait too; a wait left on by another road is
    // turned off by the release and shows nothing.
    ASSERT_TRUE(update_in_window(app, id, [](Workspace& w, gui::Window&, auto&) { w.switcher_stepping = true; }));
    hold({});
    EXPECT_FALSE(root().switcher_stepping);
    EXPECT_EQ(root().current, b);
}

TEST_F(SwitcherModifiers, a_window_is_closed_by_its_handle_and_another_handle_is_not_found) {
    EXPECT_TRUE(close_window(id, app));
    auto result = close_window(id + 1000, app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "window not found");
}

}  // namespace
}  // namespace workspace
