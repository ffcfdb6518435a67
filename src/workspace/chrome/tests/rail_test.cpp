/*
 * Draws the rail alone from a `Workspace` filled by hand and checks its marks, tooltips, dot,
 * counts and widths. The view reads the entity anew each time it is built, so a test changes the
 * entity through `set`, which also draws a fresh frame, and then inspects the elements by id.
 * Expected colours are looked up by theme key in the same app, so the checks hold whatever values
 * the theme gives those keys.
 */
#include "workspace/chrome/rail.h"
#include "workspace/chrome/status_bar.h"

#include <functional>

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/preferences.h"
#include "theme/themes.h"
#include "workspace/root/workspace.h"

namespace workspace {
namespace {

// The rail over a root view that is never shown, read through its elements.
class Rail : public ::testing::Test {
protected:
    // Fonts, theme, icons and services are set up before the window exists, because the first draw
    // at the end already uses them.
    Rail() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
        kit::use_builtin_icons();
        services.install(app);
        root = app.new_entity<Workspace>([] {
            Workspace w;
            // Project 2 is also the `scratch_id`, which makes it the workspace behind the chats
            // item and not one of the ordinary workspaces.
            w.workspaces = {project(1, "api"), project(2, "Chats"), project(3, "web")};
            w.scratch_id = 2;
            return w;
        });
        // The view captures `this` and reads `root` on each build, so the fixture's members must
        // outlive the window.
        auto view = gui::testing::make_view(app, [this](gui::Window& w) {
            return gui::div().size_full().child(render_rail(root.read(w.app()), root.downgrade(),
                                                            attention_counts(root.read(w.app()), w.app()).needs_you, w,
                                                            w.app()));
        });
        window.emplace(app, view, QSizeF(400, 700));
        window->draw();
    }

    static store::Project project(std::int64_t id, std::string name) {
        store::Project p;
        p.id = id;
        p.name = std::move(name);
        return p;
    }
    // The change itself notifies nobody, so `redraw()` asks for a new frame and `draw()` builds
    // it; without them the checks would read the old elements.
    void set(const std::function<void(Workspace&)>& change) {
        root.update(app, [&](Workspace& w) { change(w); });
        window->window().redraw();
        window->draw();
    }
    QColor colour(std::string_view key) { return kit::color(app, key); }

    // The order matters: members are destroyed from last to first, so the window goes before the
    // entity, the services and the app it draws from.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<Workspace> root;
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(Rail, marks_the_view_in_front_and_says_what_the_workspaces_item_does) {
    struct Case {
        FrontView front;
        std::optional<std::int64_t> current;
        std::vector<std::int64_t> listed;
        std::string_view active;
        std::string_view workspaces_tip;
    };
    // With `current` at 2, the scratch workspace, the chats item is marked although the front is a
    // workspace. The named view has no item of its own, so none may be marked, and the list
    // holding only 2 has no ordinary workspace to switch to.
    const Case cases[] = {
        {FrontView::workspace(), 1, {1, 2, 3}, "view-workspaces", "Switch to another workspace"},
        {FrontView::workspace(), 2, {1, 2, 3}, "view-chats", "The workspace used last"},
        {FrontView::bridge(), 1, {1, 2, 3}, "view-bridge", "The workspace used last"},
        {FrontView::github(), 1, {1, 2, 3}, "view-github", "The workspace used last"},
        {FrontView::artifacts(), 1, {1, 2, 3}, "view-artifacts", "The workspace used last"},
        {FrontView::workspaces(), std::nullopt, {2}, "view-workspaces", "What a workspace is, and how to make one"},
        {FrontView::named("notes"), 1, {1, 2, 3}, "", "The workspace used last"},
    };
    const std::string_view items[] = {"view-workspaces", "view-chats", "view-bridge", "view-github", "view-artifacts"};
    for (const Case& c : cases) {
        set([&](Workspace& w) {
            // The list is rebuilt for each case, while `scratch_id` stays 2 from the constructor,
            // so id 2 keeps its role.
            std::erase_if(w.workspaces, [](const store::Project&) { return true; });
            for (std::int64_t id : c.listed) w.workspaces.push_back(project(id, id == 2 ? "Chats" : "w"));
            w.front = c.front;
            w.current = c.current;
        });
        for (std::string_view id : items) {
            const gui::FrameNode* item = window->find(std::string(id));
            // An item counts as marked when its text has the full foreground colour; one that is
            // not in the frame counts as unmarked.
            const bool active = item && item->text.color == colour("foreground");
            EXPECT_EQ(active, id == c.active) << c.active << " " << id;
        }
        EXPECT_EQ(window->tooltip_of("view-workspaces").value_or(""), c.workspaces_tip);
    }
    EXPECT_EQ(*window->tooltip_of("view-chats"), "Chats that need no folder (Ctrl+Shift+D)");
    EXPECT_EQ(*window->tooltip_of("open-settings"), "Settings (Ctrl+,)");
    EXPECT_EQ(*window->tooltip_of("view-artifacts"), "Pages agents made for you, kept on this computer");
}

TEST_F(Rail, colours_the_dot_by_waiting_then_failed_then_finished_then_working) {
    struct Case {
        ActivitySummary a;
        ActivitySummary b;
        std::optional<std::string_view> colour;
    };
    // `a` belongs to workspace 1 and `b` to workspace 3. In the first case 1 waits and 3 has
    // failed tests, and the waiting colour wins, so the ranking runs across workspaces. No value
    // means that no dot is drawn.
    const Case cases[] = {
        {{.running = 0, .waiting = 1, .marked = 0, .tests_flag = 0},
         {.running = 0, .waiting = 0, .marked = 0, .tests_flag = tests_failed_bit},
         "warning.background"},
        {{}, {.running = 0, .waiting = 0, .marked = 0, .tests_flag = tests_failed_bit}, "danger.background"},
        {{.running = 0, .waiting = 0, .marked = 2, .tests_flag = 0}, {}, "success.background"},
        {{.running = 3, .waiting = 0, .marked = 0, .tests_flag = 0}, {}, "info.background"},
        {{}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        set([&](Workspace& w) {
            // With the Bridge in front no workspace is left out, so both summaries count towards
            // the dot.
            w.front = FrontView::bridge();
            w.activity = {{1, c.a}, {3, c.b}};
        });
        if (!c.colour) {
            EXPECT_FALSE(window->exists("rail-dot"));
            continue;
        }
        ASSERT_TRUE(window->exists("rail-dot")) << *c.colour;
        const auto& fill = window->get("rail-dot").style().background;
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->color, colour(*c.colour)) << *c.colour;
    }
    // The workspace in front does not colour the dot over the others.
    set([](Workspace& w) {
        w.front = FrontView::workspace();
        w.current = 1;
        // Four waiting would give the warning colour, but they belong to workspace 1, which is in
        // front, so there is no dot at all.
        w.activity = {{1, ActivitySummary{.running = 0, .waiting = 4, .marked = 0, .tests_flag = 0}}};
    });
    EXPECT_FALSE(window->exists("rail-dot"));
}

TEST_F(Rail, counts_show_up_to_99_and_then_99_plus) {
    // 99 is the last count written in full; 100 is the first to be cut to "99+".
    const std::pair<std::uint64_t, std::string_view> cases[] = {{9, "9"}, {10, "10"}, {99, "99"}, {100, "99+"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(rail_count_text(count), text);
}

TEST_F(Rail, without_names_the_rail_and_its_items_are_narrow) {
    // Widths are multiples of 16 pixels: 68 for the rail and 64 for an item with names, 42 and 38
    // without. The item is 4 pixels narrower than the rail both times.
    EXPECT_FLOAT_EQ(window->bounds("view-rail").width(), 4.25f * 16);
    EXPECT_FLOAT_EQ(window->bounds("view-bridge").width(), 4.0f * 16);
    EXPECT_EQ(window->text("view-bridge"), "Bridge");
    theme::Preferences preferences;
    preferences.rail_names = false;
    app.set_global(preferences);
    // The new preferences are set on the app and not through the window, so a frame is asked for
    // before measuring again.
    window->window().redraw();
    window->draw();
    EXPECT_FLOAT_EQ(window->bounds("view-rail").width(), 2.625f * 16);
    EXPECT_FLOAT_EQ(window->bounds("view-bridge").width(), 2.375f * 16);
    // The item is still there, as its width above shows; only its name is gone.
    EXPECT_EQ(window->text("view-bridge"), "");
}

}  // namespace
}  // namespace workspace
