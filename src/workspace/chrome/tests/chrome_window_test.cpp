/*
 * Drives one workspace window with clicks, typed text and key presses, then checks what the rail,
 * title, switcher and next-step offer show for it. The fixture opens the window on the first of
 * three folder workspaces and draws it once. The tests find elements by their string ids in the
 * drawn frame and read the state behind them from the `Workspace` entity through `root()`. Input
 * can leave work for the app's loop, and a change shows only in a later frame, so many steps call
 * `run_until_idle()` and then `draw()` before they look again.
 */
#include <chrono>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "gui/events.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "theme/appearance.h"
#include "workspace/chrome/title_bar.h"
#include "workspace/root/keys.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/workspace_switcher.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

// A window over three workspaces, "app" in front, driven by clicks and keys.
class ChromeWindow : public testing::RootTest {
protected:
    // The workspaces and the keymap are in place before the window opens, and `a.id` picks the one
    // it opens on.
    ChromeWindow() {
        a = folder_workspace("app");
        b = folder_workspace("web");
        c = folder_workspace("docs-site");
        init_workspace(app);
        kit::use_builtin_icons();
        // The program's keys: the fields' own, the overlays', the window's.
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        keymap.add_bindings(bind_workspace_keys());
        app.set_global(std::move(keymap));
        auto entry = open_workspace_window(app, a.id);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        // Puts "app" in front explicitly, so each test can count on `current` being `a.id` at its
        // start.
        EXPECT_TRUE(update_in_window(
            app, id, [&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, a.id, win, cx); }));
        app.run_until_idle();
        w().draw();
    }
    // Both accessors look the window up by `id` on every call, so they work only once the
    // constructor has set `id` from the opened window.
    gui::testing::TestWindow& w() { return test_window(id); }
    const Workspace& root() { return root_of(id); }

    store::Project a, b, c;
    std::uint64_t id = 0;
};

TEST_F(ChromeWindow, the_rail_opens_the_switcher_and_a_folders_name_with_enter_switches) {
    EXPECT_EQ(w().window().title().toStdString(), "app \u2014 Quillmarch");
    EXPECT_EQ(w().text("workspace-switcher"), "Aapp");

    w().click("view-workspaces");
    ASSERT_TRUE(root().switcher_open);
    ASSERT_TRUE(w().exists("workspace-switcher-list"));
    EXPECT_TRUE(w().exists("switch-workspace-" + std::to_string(b.id)));
    // The field has the keys: part of a folder's name, then Enter.
    w().type("docs-s");
    // "docs-s" fits only "docs-site", so the new frame must have lost the row of "web"; Enter then
    // has just that row to open.
    w().draw();
    EXPECT_FALSE(w().exists("switch-workspace-" + std::to_string(b.id)));
    w().press("enter");
    app.run_until_idle();
    w().draw();
    EXPECT_FALSE(root().switcher_open);
    EXPECT_EQ(root().current, c.id);
    EXPECT_EQ(w().window().title().toStdString(), "docs-site \u2014 Quillmarch");

    // A second click on the item closes what the first opened.
    w().click("view-workspaces");
    EXPECT_TRUE(root().switcher_open);
    w().click("view-workspaces");
    EXPECT_FALSE(root().switcher_open);

    w().click("view-artifacts");
    EXPECT_EQ(root().front.kind, FrontView::Kind::Artifacts);
    // Without the artifact hub there is no view to show: the Bridge stands in.
    EXPECT_TRUE(w().exists("bridge"));
    w().click("view-bridge");
    EXPECT_EQ(root().front.kind, FrontView::Kind::Bridge);
    EXPECT_EQ(w().text("view-label"), "Bridge");
    EXPECT_EQ(w().window().title().toStdString(), "Bridge \u2014 Quillmarch");
    // Away from a workspace the item goes back to the one opened last.
    w().click("view-workspaces");
    // `current` stayed at `c.id` while Artifacts and the Bridge were in front, so the item only
    // has to bring the workspace back. It toggles the switcher only when a workspace is already in
    // front.
    EXPECT_EQ(root().front.kind, FrontView::Kind::Workspace);
    EXPECT_EQ(root().current, c.id);
    EXPECT_FALSE(root().switcher_open);
}

TEST_F(ChromeWindow, holding_ctrl_through_two_tabs_opens_the_row_after_the_previous_one) {
    w().window().activation_changed(true);
    // Each call passes the full set of modifiers now down, not the change, so `hold({})` means
    // that all keys were let go.
    const auto hold = [&](gui::Modifiers held) {
        w().window().dispatch_modifiers_changed(held);
        app.run_until_idle();
    };
    const std::vector<std::int64_t> rows = switcher_rows(root(), "");
    const std::optional<std::size_t> previous = previous_workspace_index(root());
    ASSERT_TRUE(previous);
    // The first Tab selects the previous workspace and the second moves one row on, wrapping at
    // the end: with three rows and a previous index of 2, (2 + 1) % 3 gives row 0. It is worked
    // out before the keys are pressed, while "app" is still in front.
    const std::int64_t expected = rows.at((*previous + 1) % rows.size());
    hold({.control = true});
    w().press("ctrl-tab");
    w().press("ctrl-tab");
    app.run_until_idle();
    ASSERT_TRUE(root().switcher_open);
    // Shift let go while Control stays held switches nothing.
    hold({.control = true, .shift = true});
    hold({.control = true});
    EXPECT_EQ(root().current, a.id);
    // Letting go of Control is what opens the selected row; until then the selection moves but
    // `current` does not.
    hold({});
    EXPECT_FALSE(root().switcher_open);
    EXPECT_EQ(root().current, expected);
}

TEST_F(ChromeWindow, a_right_press_on_an_entry_unfolds_its_menu_and_highlights_it) {
    w().click("workspace-switcher");
    const std::string row = "switch-workspace-" + std::to_string(b.id);
    // Taken once, before the menu unfolds, so that the move, the press and the release all land on
    // the same point.
    const QPointF at = w().bounds(row).center();
    w().window().dispatch_mouse_move(gui::MouseMoveEvent{at, std::nullopt, {}});
    w().window().dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Right, {}, 1});
    w().window().dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Right, {}, 1});
    app.run_until_idle();
    w().draw();
    const WorkspaceSwitcher& s = root().switcher.read(app);
    EXPECT_EQ(s.menu_for, b.id);
    const std::vector<std::int64_t> rows = switcher_rows(root(), "");
    // `selected` is an index into the rows and not a workspace id, so it has to go through
    // `switcher_rows` before it can be compared with `b.id`. The assertion guards the dereference
    // below.
    ASSERT_TRUE(s.selected);
    EXPECT_EQ(rows.at(*s.selected), b.id);
    EXPECT_TRUE(root().switcher_open) << "a right press opens nothing";
}

TEST_F(ChromeWindow, an_entrys_menu_folds_moves_and_recolours_its_workspace) {
    w().click("workspace-switcher");
    ASSERT_TRUE(root().switcher_open);
    const std::string more_b = "workspace-more-" + std::to_string(b.id);
    const std::string more_c = "workspace-more-" + std::to_string(c.id);
    w().click(more_b);
    EXPECT_EQ(root().switcher.read(app).menu_for, b.id);
    EXPECT_TRUE(w().exists("workspace-task-" + std::to_string(b.id)));
    EXPECT_FALSE(w().exists("workspace-finish-" + std::to_string(b.id))) << "not a task";
    EXPECT_TRUE(root().switcher_open) << "the button does not open the workspace";
    // `menu_for` holds a single id, so opening the menu of `c` folds that of `b`, and a second
    // click on the same button clears it.
    w().click(more_c);
    EXPECT_EQ(root().switcher.read(app).menu_for, c.id);
    w().click(more_c);
    EXPECT_FALSE(root().switcher.read(app).menu_for);

    w().click(more_b);
    // The colour action puts the swatches where the menu's actions were; picking one brings the
    // actions back with the menu still unfolded.
    w().click("workspace-colour-" + std::to_string(b.id));
    ASSERT_TRUE(w().exists("workspace-swatch-7"));
    EXPECT_EQ(w().tooltip_of("workspace-swatch-7").value_or(""), "Sea green");
    w().click("workspace-swatch-7");
    app.run_until_idle();
    w().draw();
    // The number at the end of the swatch's element id is the value stored as the workspace's
    // colour.
    EXPECT_EQ(root().find_workspace(b.id)->color, 7);
    EXPECT_FALSE(w().exists("workspace-swatch-7")) << "the actions show again";
    EXPECT_TRUE(w().exists("workspace-task-" + std::to_string(b.id)));

    // A menu action shows its workspace first and then acts on it.
    w().click("workspace-rename-" + std::to_string(b.id));
    app.run_until_idle();
    EXPECT_FALSE(root().switcher_open);
    EXPECT_EQ(root().current, b.id);
}

TEST_F(ChromeWindow, the_next_step_offers_the_changes_of_a_chat_that_changed_files) {
    // Read from the app's clock in milliseconds, the unit `updated_at` is filled with, so that the
    // ages below are relative to the app's own time.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().system_now().time_since_epoch()).count();
    // 24 × 60 × 60 × 1000 milliseconds. The last case is 8 days old, one day past the week after
    // which a chat counts as set aside.
    constexpr std::int64_t day = 86'400'000;
    struct Case {
        std::uint64_t files;
        bool changes_shown;
        bool settled;
        std::int64_t age;
        bool review;
    };
    const Case cases[] = {
        {3, false, false, day, true},
        {0, false, false, day, false},
        // The changes tool already open in the result pane.
        {3, true, false, day, false},
        // Set aside: marked done, or last touched more than a week ago.
        {3, false, true, day, false},
        {3, false, false, 8 * day, false},
    };
    auto screen = root().front_screen();
    ASSERT_TRUE(screen);
    // Inside the loop `c` is the case and hides the fixture's project `c`; only `a` is still used
    // as a project here.
    for (const Case& c : cases) {
        store::Session chat;
        // The same 42 has to appear as the chat's id, as the screen's `session_id` and in
        // `settled`, or the case would describe a chat that is not the open one.
        chat.id = 42;
        chat.project_id = a.id;
        chat.updated_at = now - c.age;
        chat.facts = store::SessionFacts{};
        chat.facts->files = c.files;
        screen.update(app, [&](WorkspaceScreen& s) {
            s.sessions = std::make_shared<const std::vector<store::Session>>(std::vector{chat});
            s.session_id = 42;
            // The cases change the panel and its tab together: open on Changes, or closed on
            // Files.
            s.context_panel_open = c.changes_shown;
            s.context_tab = c.changes_shown ? ContextTab::Changes : ContextTab::Files;
        });
        ASSERT_TRUE(update_in_window(app, id, [&](Workspace& w, gui::Window&, auto& cx) {
            // The settled chats are kept by the window's root and not by the screen, hence a
            // second update; `notify` announces the change before the next draw.
            w.settled = c.settled ? std::set<std::int64_t>{42} : std::set<std::int64_t>{};
            cx.notify();
        }));
        w().draw();
        // Asks the function directly and then looks for the drawn button, so the decision and the
        // frame have to agree in every case.
        EXPECT_EQ(next_step(root(), app).has_value(), c.review) << c.files << c.changes_shown << c.settled << c.age;
        EXPECT_EQ(w().exists("task-review"), c.review);
    }
}

// The window with a workspace, the switcher, the Bridge and Reviews in front, in both
// themes; written where QM_SCREENSHOTS says, for a person to look at.
TEST_F(ChromeWindow, draws_the_frame_around_each_view_in_both_themes) {
    // Null when the variable is not set; the views are then still drawn and checked, but no
    // picture is written.
    const char* out = std::getenv("QM_SCREENSHOTS");
    for (const bool dark : {false, true}) {
        theme::apply_appearance(app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), dark);
        const QString theme = dark ? "dark" : "light";
        w().window().redraw();
        w().draw();
        ASSERT_TRUE(w().exists("title-bar") && w().exists("view-rail") && w().exists("status-bar"));
        // Half a pixel of tolerance allows for rounding in the layout: the rail starts at the left
        // edge and not above the title bar's lower edge.
        EXPECT_NEAR(w().bounds("view-rail").left(), 0, 0.5);
        EXPECT_GE(w().bounds("view-rail").top(), w().bounds("title-bar").bottom() - 0.5);
        if (out) w().screenshot().save(QString(out) + "/window-workspace-" + theme + ".png");
        w().click("workspace-switcher");
        w().draw();
        if (out) w().screenshot().save(QString(out) + "/window-switcher-" + theme + ".png");
        // Closes the switcher before the Bridge comes up, so that it cannot cover the next
        // picture.
        w().press("escape");
        app.run_until_idle();
        EXPECT_FALSE(root().switcher_open);
        show_front_view_of_main(FrontView::bridge());
        w().draw();
        if (out) w().screenshot().save(QString(out) + "/window-bridge-" + theme + ".png");
        ASSERT_TRUE(update_in_window(
            app, id, [](Workspace& root, gui::Window& win, auto& cx) { show_github_view(root, win, cx); }));
        app.run_until_idle();
        w().draw();
        EXPECT_EQ(w().text("view-label"), "Reviews");
        EXPECT_TRUE(w().exists("toggle-sidebar"));
        if (out) w().screenshot().save(QString(out) + "/window-reviews-" + theme + ".png");
        // Returns to the workspace so that the dark pass starts from the same view as the light
        // one; its first picture is taken without choosing a view.
        show_front_view_of_main(FrontView::workspace());
        w().draw();
    }
}

}  // namespace
}  // namespace workspace
