#include <gtest/gtest.h>

#include "kit/appearance.h"
#include "kit/button.h"
#include "kit/tests/kit_fixture.h"
#include "kit/toggles.h"

namespace kit::tests {
namespace {

using gui::testing::TestWindow;

// A colour of a built-in theme as the kit shows it, accent aside.
QColor builtin_color(const runtime::App& app, std::string_view theme_name, std::string_view key) {
    theme::AppliedTheme t;
    t.apply_entry(*theme::Themes::find(app, theme_name));
    return qcolor(t.color(key));
}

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
    void choose(theme::AppearanceChoice c) {
        choice = std::move(c);
        apply_appearance(w->window(), choice);
        w->draw();
    }
};

TEST(WindowTheme, a_theme_switch_recolours_every_component_and_the_window_without_the_views_notifying) {
    Followed f;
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
    f.w->window().set_appearance(gui::Appearance::Light);
    f.w->draw();
    EXPECT_EQ(f.app.global<theme::AppliedTheme>().mode, theme::Mode::Light);
    EXPECT_EQ(background_of(f.w->get("save")), builtin_color(f.app, "Modern Light", "button.primary.background"));
    f.w->window().set_appearance(gui::Appearance::Dark);
    f.w->draw();
    EXPECT_EQ(f.app.global<theme::AppliedTheme>().mode, theme::Mode::Dark);

    f.choose(theme::AppearanceChoice::named("Modern Light"));  // light even on a dark window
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
    f.w->window().set_background(gui::WindowBackground::Transparent);

    apply_preferences(f.app);  // no window: the theme changes, no background does
    f.w->draw();
    EXPECT_EQ(f.w->window().background(), gui::WindowBackground::Transparent);
    EXPECT_EQ(f.w->window().rem_size(), 24.0f);  // held to 24
    EXPECT_FLOAT_EQ(f.w->size_in_rem("save").height(), 1.75f);
    EXPECT_EQ(f.w->bounds("save").height(), 28 * 24 / 16);
    const auto& applied = f.app.global<theme::AppliedTheme>();
    EXPECT_EQ(applied.radius, 3.0f);
    EXPECT_EQ(applied.radius_lg, 4.0f);
    const QColor blue = qcolor(*theme::accent_color(theme::Accent::Blue, true));
    EXPECT_EQ(background_of(f.w->get("wrap-box")).rgb(), color(f.app, "primary.background").rgb());
    EXPECT_EQ(f.w->get("wrap-box").style().border_color, color(f.app, "primary.background"));
    EXPECT_EQ(color(f.app, "ring"), blue);
    EXPECT_EQ(spacing(f.app, 16), gui::rem(0.75f));

    apply_preferences(f.app, &f.w->window());
    EXPECT_EQ(f.w->window().background(), gui::WindowBackground::Opaque);

    prefs.accent = theme::Accent::Theme;  // back to the theme's own colours
    f.app.set_global(prefs);
    apply_preferences(f.app, &f.w->window());
    f.w->draw();
    EXPECT_EQ(background_of(f.w->get("wrap-box")), builtin_color(f.app, "Modern Dark", "primary.background"));
}

}  // namespace
}  // namespace kit::tests
