/*
 * Checks how an appearance choice, the window's darkness and the user's preferences combine into
 * the applied theme. Most tests set preferences on a test application, call apply_appearance or
 * apply_preferences, and then read the AppliedTheme global and the chosen entry. One test drives
 * AppliedTheme::apply_entry directly, without an application.
 */
#include "theme/appearance.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace theme {
namespace {

using test::ThemesFixture;

struct AppearanceFixture : ThemesFixture {
    // Edits a copy and installs it whole as the new global. The tests call apply_appearance or
    // apply_preferences afterwards, and only then look at the applied theme.
    void prefer(const std::function<void(Preferences&)>& change) {
        Preferences p = preferences(app);
        change(p);
        app.set_global(p);
    }
    const AppliedTheme& applied() const { return app.global<AppliedTheme>(); }
    std::string hex(std::string_view key) const { return color_to_hex(applied().color(key)); }
};

TEST(Appearance, TheChoiceDecidesTheThemeAndTheMode) {
    struct Row {
        AppearanceChoice choice;
        bool dark_window;
        DarkStyle style;
        std::string_view theme;
        Mode mode;
    };
    // A system choice follows the window and ignores the Warm style, which counts only when dark
    // is chosen outright. A named theme brings its own mode whatever the window is, and a name
    // that is not found falls back to the result a system choice would give for that window.
    const Row rows[] = {
        {AppearanceChoice::system(), true, DarkStyle::Warm, "Modern Dark", Mode::Dark},
        {AppearanceChoice::system(), false, DarkStyle::Classic, "Modern Light", Mode::Light},
        {AppearanceChoice::dark(), false, DarkStyle::Warm, "Warm Dark", Mode::Dark},
        {AppearanceChoice::light(), true, DarkStyle::Warm, "Modern Light", Mode::Light},
        {AppearanceChoice::named("One Light"), true, DarkStyle::Classic, "One Light", Mode::Light},
        {AppearanceChoice::named("Gone"), true, DarkStyle::Classic, "Modern Dark", Mode::Dark},
        {AppearanceChoice::named("Gone"), false, DarkStyle::Classic, "Modern Light", Mode::Light},
    };
    for (const auto& row : rows) {
        // A fresh application for each row, so that slots and preferences set by one row cannot
        // satisfy the next.
        AppearanceFixture f;
        f.prefer([&](Preferences& p) { p.dark_theme = row.style; });
        apply_appearance(f.app, row.choice, row.dark_window);
        EXPECT_EQ(f.themes().chosen->name, row.theme);
        EXPECT_EQ(f.applied().mode, row.mode) << row.theme;
        // Besides being chosen, the theme must sit in the slot of its own mode.
        const ThemeHandle& slot = row.mode == Mode::Dark ? f.applied().dark_slot : f.applied().light_slot;
        EXPECT_EQ(slot->name, row.theme);
    }
}

TEST(Appearance, ALightThemeByNameFillsOnlyTheLightSlot) {
    AppearanceFixture f;
    // Fills the dark slot first, so that the second call has something it could wrongly overwrite.
    // The window stays dark in both calls, which shows that the slot follows the theme's mode and
    // not the window's.
    apply_appearance(f.app, AppearanceChoice::named("Dracula"), true);
    apply_appearance(f.app, AppearanceChoice::named("One Light"), true);
    EXPECT_EQ(f.applied().light_slot->name, "One Light");
    EXPECT_EQ(f.applied().dark_slot->name, "Dracula");
    EXPECT_EQ(f.hex("background"), "#fafafaff");
}

TEST(Appearance, APreviewIsWhatOpeningAWindowShows) {
    AppearanceFixture f;
    // Taken by value, so the edits below change the draft and leave the registered entry alone.
    ThemeEntry draft = *Themes::find(f.app, "Dracula");
    draft.name = "Draft";
    draft.colors.set("background", "#123456");
    Themes::set_preview(f.app, ParsedTheme{draft, std::nullopt});
    // The named theme is still recorded as chosen, while the colours on show come from the
    // preview.
    apply_appearance(f.app, AppearanceChoice::named("One Dark"), true);
    EXPECT_EQ(f.themes().chosen->name, "One Dark");
    EXPECT_EQ(f.hex("background"), "#123456ff");
}

TEST(Appearance, PreferencesAreLaidOverTheTheme) {
    AppearanceFixture f;
    struct Row {
        float ui;
        float code;
        Corners corners;
        float want_ui, want_code, radius, radius_lg;
    };
    // Sizes are held within limits: an interface size of 8 rises to 11 and 30 drops to 24, a code
    // size of 9 rises to 10 and 40 drops to 24, and 16 and 14 pass unchanged. Each corner style
    // sets a pair of radii.
    const Row rows[] = {
        {8, 9, Corners::Square, 11, 10, 3, 4},
        {30, 40, Corners::Subtle, 24, 24, 6, 9},
        {16, 14, Corners::Rounded, 16, 14, 10, 14},
    };
    // One application serves every row; that works because each row sets all three preferences
    // again.
    for (const auto& row : rows) {
        f.prefer([&](Preferences& p) {
            p.ui_font_size = row.ui;
            p.code_font_size = row.code;
            p.corners = row.corners;
        });
        apply_appearance(f.app, AppearanceChoice::system(), true);
        EXPECT_EQ(f.applied().font_size, row.want_ui);
        EXPECT_EQ(f.applied().mono_font_size, row.want_code);
        EXPECT_EQ(f.applied().radius, row.radius);
        EXPECT_EQ(f.applied().radius_lg, row.radius_lg);
        EXPECT_EQ(f.applied().scrollbar_display, ScrollbarDisplay::Hover);
        EXPECT_EQ(f.applied().font_family, "Inter");
    }
}

TEST(Appearance, TheAccentOverlay) {
    struct Row {
        std::string_view theme;
        Accent accent;
        std::string_view primary, primary_foreground, link, selection, button;
    };
    // The last two hex digits are the alpha. The selection takes the accent's colour at 0x38
    // (56/255, about 22%) on the light theme and at 0x59 (89/255, about 35%) on the dark one. The
    // button of Modern Light keeps its own colour under the blue accent, and Accent::Theme lays
    // nothing over the entry.
    const Row rows[] = {
        // Already readable against white: the base colour fills and white text sits on it.
        {"Modern Light", Accent::Blue, "#2563ebff", "#ffffffff", "#2563ebff", "#2563eb38", "#14171cff"},
        // Light enough for dark text; the coloured primary buttons of the theme follow.
        {"Modern Dark", Accent::Graphite, "#9ca3afff", "#141414ff", "#9ca3afff", "#9ca3af59", "#9ca3afff"},
        {"Modern Dark", Accent::Theme, "#0078d4ff", "#ffffffff", "#4daafcff", "#0078d466", "#0078d4ff"},
    };
    for (const auto& row : rows) {
        AppearanceFixture f;
        f.prefer([&](Preferences& p) { p.accent = row.accent; });
        apply_appearance(f.app, AppearanceChoice::named(std::string(row.theme)), true);
        EXPECT_EQ(f.hex("primary.background"), row.primary) << row.theme;
        EXPECT_EQ(f.hex("primary.foreground"), row.primary_foreground) << row.theme;
        EXPECT_EQ(f.hex("link"), row.link) << row.theme;
        EXPECT_EQ(f.hex("selection.background"), row.selection) << row.theme;
        EXPECT_EQ(f.hex("button.primary.background"), row.button) << row.theme;
    }
}

TEST(Appearance, AccentsThatNeedAdjustingReachTheirContrast) {
    AppearanceFixture f;
    // Amber on a light theme is too light for white text: the fill darkens.
    f.prefer([](Preferences& p) { p.accent = Accent::Amber; });
    apply_appearance(f.app, AppearanceChoice::light(), false);
    Hsla fill = f.applied().color("primary.background");
    EXPECT_LT(fill.l, accent_color(Accent::Amber, false)->l);
    // The 1.0 is the luminance of white, the text colour expected below; 4.5 is the WCAG minimum
    // contrast for normal text.
    EXPECT_GE(contrast_ratio(relative_luminance(hsl_to_rgb(fill)), 1.0f), 4.5f);
    EXPECT_EQ(f.hex("primary.foreground"), "#ffffffff");

    // Blue on a dark theme is too dark as text on the background: links lighten.
    f.prefer([](Preferences& p) { p.accent = Accent::Blue; });
    apply_appearance(f.app, AppearanceChoice::dark(), true);
    Hsla link = f.applied().color("link");
    EXPECT_GT(link.l, accent_color(Accent::Blue, true)->l);
    EXPECT_GE(contrast_ratio(relative_luminance(hsl_to_rgb(link)), 0.014f), 4.5f);
    // The ring and the drop target share one colour, the latter at alpha 0x1f (31/255, about 12%).
    // Only the link had to be lightened for contrast.
    EXPECT_EQ(f.hex("ring"), "#3b82f6ff");
    EXPECT_EQ(f.hex("drop_target.background"), "#3b82f61f");

    // Back to the theme's own accent: step by step the entry's colours return.
    f.prefer([](Preferences& p) { p.accent = Accent::Theme; });
    // Applies the preferences again without naming a theme, so the dark theme from the call above
    // stays. The link must return to the entry's own value, which shows that overlays do not build
    // up on one another.
    apply_preferences(f.app);
    EXPECT_EQ(f.hex("link"), "#4daafcff");
    EXPECT_EQ(f.hex("ring"), "#0078d4ff");
}

TEST(Appearance, TheKitFillsWhatAnEntryLeavesOut) {
    AppliedTheme applied;
    ThemeEntry entry;
    entry.mode = Mode::Dark;
    entry.colors.set("primary.background", "#0078d4");
    entry.colors.set("link", "not a colour");
    entry.colors.set("background", "linear-gradient(135deg, #000, #fff)");
    entry.shadow = false;
    // The entry is deliberately incomplete. The primary button, not set, takes the primary
    // background; the foreground, not set, gets a default; and the unreadable link must not stop
    // the rest from being applied. The gradient is kept whole beside a plain background colour,
    // which is its first stop, #000.
    applied.apply_entry(entry);
    EXPECT_EQ(color_to_hex(applied.color("button.primary.background")), "#0078d4ff");
    EXPECT_EQ(color_to_hex(applied.color("foreground")), "#ccccccff");
    EXPECT_EQ(color_to_hex(applied.color("background")), "#000000ff");
    ASSERT_TRUE(applied.background_gradient);
    EXPECT_EQ(applied.background_gradient->angle, 135.0f);
    EXPECT_FALSE(applied.shadow);
    // A gradient is a background only.
    entry.colors.set("border", "linear-gradient(135deg, #000, #fff)");
    // A second application to the same object: the border gradient is refused and the border gets
    // its default colour instead of the gradient's first stop.
    applied.apply_entry(entry);
    EXPECT_EQ(color_to_hex(applied.color("border")), "#2b2b2bff");
}

TEST(Appearance, EveryChangeReachesTheObserversOfTheAppliedTheme) {
    AppearanceFixture f;
    int redraws = 0;
    // The callback refers to the counter, which is declared first and therefore outlives the
    // subscription.
    auto subscription = f.app.observe_global<AppliedTheme>([&] { ++redraws; });
    apply_preferences(f.app);
    f.app.run_until_idle();
    // At least one, since the number of notifications for a single change is not fixed here.
    EXPECT_GE(redraws, 1);
}

}  // namespace
}  // namespace theme
