/*
 * Checks that theme and preference changes reach what is drawn: kit controls, the window
 * background, the scroll bars, shadows, tooltips and notifications of the framework, and a Qt menu
 * bar. The window tests change the theme or preferences, call draw, then read colours and bounds
 * from the new frame or pixels from a screenshot. Expected colours come from the applied theme or,
 * through builtin_color, from a theme's own entry. Followed serves the WindowTheme tests by
 * pairing a window with a WindowTheme that reads its choice member.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QMenuBar>

#include "kit/appearance.h"
#include "kit/button.h"
#include "kit/scrollbar.h"
#include "kit/tests/kit_fixture.h"
#include "kit/toggles.h"

namespace kit::tests {
namespace {

using gui::testing::TestWindow;

// A colour of a built-in theme as the kit shows it, accent aside.
QColor builtin_color(const runtime::App& app, std::string_view theme_name, std::string_view key) {
    // A fresh AppliedTheme keeps the app's applied theme and preferences out of the expected
    // value. The name must be a known theme, since the result of find is dereferenced.
    theme::AppliedTheme t;
    t.apply_entry(*theme::Themes::find(app, theme_name));
    return qcolor(t.color(key));
}

// Members are declared in the order they depend on each other, and follow is ended first, while
// window and app still exist. The callback given to WindowTheme holds this and reads choice at
// each call, so a Followed has to stay where it was made.
struct Followed {
    runtime::TestApp app;
    theme::AppearanceChoice choice = theme::AppearanceChoice::dark();
    runtime::Entity<FnView> view;
    std::unique_ptr<TestWindow> w;
    std::unique_ptr<WindowTheme> follow;
    Followed() {
        theme::Themes::init(app);
        view = make_view(app, [](gui::Window& w) {
            return gui::div()
                .p(gui::px(10))
                .gap(gui::px(8))
                .child(button(w, "save").label("Save").primary())
                .child(checkbox(w, "wrap").label("Wrap").checked());
        });
        w = std::make_unique<TestWindow>(app, view, QSizeF{300, 100});
        follow = std::make_unique<WindowTheme>(w->window(), [this](const runtime::App&) { return choice; });
        w->draw();
    }
    ~Followed() { follow.reset(); }
    // choice is set first so that the WindowTheme's callback and the direct call give the same
    // answer. Without the draw the tests would read the previous frame.
    void choose(theme::AppearanceChoice c) {
        choice = std::move(c);
        apply_appearance(w->window(), choice);
        w->draw();
    }
};

TEST(WindowTheme, a_theme_switch_recolours_every_component_and_the_window_without_the_views_notifying) {
    Followed f;
    // Taken before the first switch: the EXPECT_GT after the loop shows that the view rendered
    // again although nothing here notified it.
    const int renders = f.view.read(f.app).renders;
    struct Expect {
        std::string_view id;
        std::string_view key;
    };
    const Expect fills[] = {{"save", "button.primary.background"}, {"wrap-box", "primary.background"}};
    for (const char* name : {"Modern Dark", "Modern Light", "Warm Dark"}) {
        SCOPED_TRACE(name);
        f.choose(theme::AppearanceChoice::named(name));
        for (const auto& e : fills) EXPECT_EQ(background_of(f.w->get(e.id)), builtin_color(f.app, name, e.key)) << e.id;
        EXPECT_EQ(f.w->get("save").text.color, builtin_color(f.app, name, "button.primary.foreground"));
        EXPECT_EQ(f.w->window().look().background, builtin_color(f.app, name, "background"));
        // In a 300 by 100 window this point lies within the 10 px padding, clear of the controls,
        // so the pixel shows the painted window background.
        EXPECT_EQ(f.w->screenshot().pixelColor(295, 95), builtin_color(f.app, name, "background"));
    }
    EXPECT_GT(f.view.read(f.app).renders, renders);
    const auto& applied = f.app.global<theme::AppliedTheme>();
    EXPECT_EQ(applied.mode, theme::Mode::Dark);
    ASSERT_TRUE(applied.light_slot && applied.dark_slot);
    EXPECT_EQ(applied.light_slot->name, "Modern Light");  // the slot of the other mode keeps its entry
    EXPECT_EQ(applied.dark_slot->name, "Warm Dark");
}

TEST(WindowTheme, the_system_choice_follows_the_window_appearance_and_a_named_one_does_not) {
    Followed f;
    f.choose(theme::AppearanceChoice::system());
    // No choose here: the WindowTheme has to notice the window's change itself.
    f.w->window().set_appearance(gui::Appearance::Light);
    f.w->draw();
    EXPECT_EQ(f.app.global<theme::AppliedTheme>().mode, theme::Mode::Light);
    EXPECT_EQ(background_of(f.w->get("save")), builtin_color(f.app, "Modern Light", "button.primary.background"));
    f.w->window().set_appearance(gui::Appearance::Dark);
    f.w->draw();
    EXPECT_EQ(f.app.global<theme::AppliedTheme>().mode, theme::Mode::Dark);

    f.choose(theme::AppearanceChoice::named("Modern Light"));  // light even on a dark window
    // The window is already dark, so it goes to light first; setting dark alone would be no change
    // to react to.
    f.w->window().set_appearance(gui::Appearance::Light);
    f.w->window().set_appearance(gui::Appearance::Dark);
    f.w->draw();
    EXPECT_EQ(f.app.global<theme::AppliedTheme>().mode, theme::Mode::Light);
}

TEST(WindowTheme, preferences_reach_the_window_font_size_radii_accent_and_an_opaque_background) {
    Followed f;
    theme::Preferences prefs;
    prefs.ui_font_size = 30;
    prefs.corners = theme::Corners::Square;
    prefs.accent = theme::Accent::Blue;
    prefs.density = theme::Density::Compact;
    f.app.set_global(prefs);
    // Set so that the two ways of calling apply_preferences can be told apart: without a window
    // this stays transparent, with one it becomes opaque.
    f.w->window().set_background(gui::WindowBackground::Transparent);

    apply_preferences(f.app);  // no window: the theme changes, no background does
    f.w->draw();
    EXPECT_EQ(f.w->window().background(), gui::WindowBackground::Transparent);
    EXPECT_EQ(f.w->window().rem_size(), 24.0f);  // held to 24
    // 28 px at the standard 16 px rem is 1.75rem; at a rem of 24 that comes to 42 px.
    EXPECT_FLOAT_EQ(f.w->size_in_rem("save").height(), 1.75f);
    EXPECT_EQ(f.w->bounds("save").height(), 28 * 24 / 16);
    const auto& applied = f.app.global<theme::AppliedTheme>();
    EXPECT_EQ(applied.radius, 3.0f);
    EXPECT_EQ(applied.radius_lg, 4.0f);
    const QColor blue = qcolor(*theme::accent_color(theme::Accent::Blue, true));
    EXPECT_EQ(background_of(f.w->get("wrap-box")).rgb(), color(f.app, "primary.background").rgb());
    EXPECT_EQ(f.w->get("wrap-box").style().border_color, color(f.app, "primary.background"));
    EXPECT_EQ(color(f.app, "ring"), blue);
    // Compact density brings 16 px down to 12, and 12 / 16 is 0.75rem.
    EXPECT_EQ(spacing(f.app, 16), gui::rem(0.75f));

    apply_preferences(f.app, &f.w->window());
    EXPECT_EQ(f.w->window().background(), gui::WindowBackground::Opaque);

    // Corners and density stay as set. builtin_color has no accent applied, so equality below
    // shows that the blue is gone.
    prefs.accent = theme::Accent::Theme;  // back to the theme's own colours
    f.app.set_global(prefs);
    apply_preferences(f.app, &f.w->window());
    f.w->draw();
    EXPECT_EQ(background_of(f.w->get("wrap-box")), builtin_color(f.app, "Modern Dark", "primary.background"));
}

TEST(FrameworkLook, tooltips_notifications_scroll_bars_and_shadows_the_framework_draws_take_the_kits_look) {
    runtime::TestApp app;
    theme::Themes::init(app);
    gui::ScrollHandle rows;
    gui::ScrollHandle files;
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div()
            .w(gui::px(400))
            .h(gui::px(240))
            .relative()
            .child(gui::div()
                       .id("rows")
                       .absolute()
                       .left(gui::px(0))
                       .top(gui::px(0))
                       .w(gui::px(200))
                       .h(gui::px(100))
                       .overflow_y_scroll()
                       .track_scroll(rows)
                       .child(gui::div().h(gui::px(400)).flex_none()))
            .child(gui::div()
                       .absolute()
                       .left(gui::px(220))
                       .top(gui::px(0))
                       .w(gui::px(100))
                       .h(gui::px(100))
                       .flex_col()
                       .child(scroll_area(w, "files", files, gui::div().h(gui::px(400)).flex_none()).flex_1()))
            .child(gui::div()
                       .id("card")
                       .absolute()
                       .left(gui::px(40))
                       .top(gui::px(150))
                       .size(gui::px(40))
                       .bg(Qt::white)
                       .shadow(gui::BoxShadow{QColor(0, 0, 0, 200), QPointF(0, 6), 4, 0}))
            .child(gui::div()
                       .id("path")
                       .absolute()
                       .right(gui::px(0))
                       .top(gui::px(150))
                       .size(gui::px(20))
                       .bg(Qt::gray)
                       .tooltip("Copy the path of this file"));
    });
    TestWindow w(app, view, {400, 240});
    WindowTheme follow(w.window(), [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    w.draw();

    // A scroll area of plain elements gets the kit's bar, which pages and
    // drags; the kit's own scroll area keeps its bar and gets no second one.
    EXPECT_GT(files.max_offset().y(), 0);
    ASSERT_EQ(w.frame().scroll_bars.size(), 1u);
    // A copy from before any scrolling; the drag below fetches the bar again because the thumb has
    // moved by then.
    const gui::FrameScrollBar bar = w.frame().scroll_bars.front();
    EXPECT_EQ(w.frame().nodes[std::size_t(bar.node)].element->id, "rows");
    EXPECT_EQ(bar.track.right(), 200);
    EXPECT_EQ(bar.thumb.height(), 25);  // a quarter of the content shows
    w.click_at({bar.track.center().x(), bar.track.bottom() - 2});
    EXPECT_EQ(rows.offset().y(), 90);
    w.drag(w.frame().scroll_bars.front().thumb.center(), w.frame().scroll_bars.front().thumb.center() + QPointF(0, 25));
    // The thumb has 100 - 25 = 75 px to travel for 400 - 100 = 300 px of content, so a drag of 25
    // px scrolls 100 more, to 190.
    EXPECT_EQ(rows.offset().y(), 90 + 25 * 300 / 75);

    // The point is 4 px under the card's edge, inside the shadow, which is offset by 6 px.
    const QPointF below_card = w.bounds("card").bottomLeft() + QPointF(20, 4);
    EXPECT_NE(w.screenshot().pixelColor(below_card.toPoint()), color(app, "background"));
    // The card still asks for its shadow; switching the flag off in the applied theme must be
    // enough to leave it unpainted.
    theme::AppliedTheme flat = app.global<theme::AppliedTheme>();
    flat.shadow = false;
    app.set_global(flat);
    w.draw();
    EXPECT_EQ(w.screenshot().pixelColor(below_card.toPoint()), color(app, "background"));

    gui::Notification saved;
    saved.id = "saved";
    saved.text = "Saved the theme.";
    w.window().notify(saved);
    w.hover("path");
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.text("saved-message"), "Saved the theme.");
    EXPECT_TRUE(w.exists("saved-close"));
    EXPECT_EQ(w.text("tooltip-text"), "Copy the path of this file");
    // path touches the right edge of the 400 px window, so a tooltip placed without regard to the
    // edge could stick out.
    EXPECT_LE(w.bounds("tooltip").right(), 400);
    EXPECT_EQ(w.get("tooltip").children.size(), 1u);
    EXPECT_EQ(background_of(w.frame().nodes[std::size_t(w.get("tooltip").children.front())]),
              color(app, "popover.background"));
    // Pictures are written just when this variable is set. Before the second one the notification
    // is dismissed and the pointer moved to rows, whose scroll bar it shows.
    if (const char* dir = std::getenv("QM_GUI_SCREENSHOT_DIR")) {
        w.screenshot().save(QString(dir) + "/framework-look-dark.png");
        w.window().dismiss_notification("saved");
        w.hover("rows");
        w.screenshot().save(QString(dir) + "/framework-scroll-bar-dark.png");
    }
}

TEST(MenuBarTheme, qts_menu_bar_takes_the_applied_themes_colours_and_follows_a_switch) {
    runtime::TestApp app;
    install_themes(app, true);
    QMainWindow frame;
    frame.menuBar()->addMenu("File")->addAction("Open Folder");
    // Declared after the app and the menu bar it is given, so it is destroyed before them. The
    // palette is expected to be right straight after construction.
    MenuBarTheme follow(app, *frame.menuBar());
    const QColor dark = color(app, "background");
    EXPECT_EQ(frame.menuBar()->palette().color(QPalette::Window), dark);
    EXPECT_LT(dark.lightnessF(), 0.5);
    EXPECT_TRUE(frame.menuBar()->styleSheet().contains(dark.name(QColor::HexArgb)));
    // This is the theme's own function, called without a window: the menu bar has to follow the
    // applied theme alone.
    theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
    const QColor light = color(app, "background");
    // With the earlier check that dark is below 0.5, this proves the two backgrounds differ, so
    // the palette check cannot pass on the old colour.
    EXPECT_GT(light.lightnessF(), 0.5);
    EXPECT_EQ(frame.menuBar()->palette().color(QPalette::Window), light);
    EXPECT_EQ(frame.menuBar()->palette().color(QPalette::WindowText), color(app, "foreground"));
}

}  // namespace
}  // namespace kit::tests
