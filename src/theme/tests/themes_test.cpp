/*
 * Checks the theme registry that lives as a global in the app: setting it up from the built-in
 * text, finding and choosing themes by name, previewing a draft and picking a theme for an
 * appearance. Most tests start from a fixture with the built-in set loaded, while two call
 * init_with on a bare app to feed it other text. Terminal palettes are kept apart from the entries
 * and looked up by theme name, so theme and palette are checked separately.
 */
#include "theme/themes.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "theme/appearance.h"

namespace theme {
namespace {

using test::ThemesFixture;

// Marks user themes in the text, so that one comparison covers the names, the order and the
// origin.
std::vector<std::string> names_of(const std::vector<std::pair<ThemeHandle, bool>>& list) {
    std::vector<std::string> names;
    for (const auto& [entry, is_user] : list) names.push_back(entry->name + (is_user ? " (user)" : ""));
    return names;
}

TEST(Themes, SetUpWithTheBuiltInSetAndModernDarkChosen) {
    ThemesFixture f;
    EXPECT_EQ(names_of(Themes::all(f.app)),
              (std::vector<std::string>{"Modern Dark", "Modern Light", "Warm Dark", "Warm Light", "Dracula", "One Dark",
                                        "One Light", "Studio Dark"}));
    EXPECT_EQ(Themes::active_theme(f.app)->name, "Modern Dark");
    // Compares handles, so the chosen theme has to be the registry's own entry and not an equal
    // copy.
    EXPECT_EQ(f.themes().chosen, f.themes().builtin[0]);
    EXPECT_FALSE(f.themes().themes_dir);
    std::vector<std::string> palettes;
    for (const auto& [name, palette] : f.themes().terminal_palettes) palettes.push_back(name);
    // Sorted so that the check does not depend on the order in which the registry keeps its
    // palettes. Five of the eight built-in themes have one.
    std::sort(palettes.begin(), palettes.end());
    EXPECT_EQ(palettes, (std::vector<std::string>{"Dracula", "One Dark", "One Light", "Studio Dark", "Warm Light"}));

    const auto& applied = f.app.global<AppliedTheme>();
    // Both slots are filled at once, although only the dark theme is the active one.
    EXPECT_EQ(applied.dark_slot->name, "Modern Dark");
    EXPECT_EQ(applied.light_slot->name, "Modern Light");
    EXPECT_EQ(color_to_hex(applied.color("background")), "#1f1f1fff");
}

TEST(Themes, FindsByExactNameOnly) {
    ThemesFixture f;
    EXPECT_TRUE(Themes::find(f.app, "One Dark"));
    EXPECT_FALSE(Themes::find(f.app, "modern dark"));
    EXPECT_FALSE(Themes::find(f.app, "Modern Dark "));
    // Two lookups hand out the same shared entry, not two equal ones.
    EXPECT_EQ(Themes::find(f.app, "Dracula"), Themes::find(f.app, "Dracula"));

    EXPECT_FALSE(Themes::terminal_colors_of(f.app, "Modern Dark"));
    auto one_dark = Themes::terminal_colors_of(f.app, "One Dark");
    ASSERT_TRUE(one_dark);
    EXPECT_EQ(base::to_json_text(one_dark->to_json()),
              R"({"black":"#3f4451ff","red":"#e06c75ff","green":"#98c379ff","yellow":"#e5c07bff","blue":"#61afefff",)"
              R"("magenta":"#c678ddff","cyan":"#56b6c2ff","white":"#d7dae0ff","bright_black":"#4f5666ff",)"
              R"("bright_red":"#ff7b86ff","bright_green":"#b1e18bff","bright_yellow":"#efb074ff",)"
              R"("bright_blue":"#67cdffff","bright_magenta":"#e48bffff","bright_cyan":"#63d4e0ff",)"
              R"("bright_white":"#ffffffff"})");
}

TEST(Themes, ChoosingFallsBackByDarkness) {
    ThemesFixture f;
    struct Row {
        std::string_view name;
        bool dark;
        std::string_view chosen;
    };
    // Darkness matters only when the name is not found: Dracula is chosen even with dark set to
    // false, while an unknown or empty name falls back to Modern Dark or Modern Light.
    const Row rows[] = {
        {"Dracula", false, "Dracula"},
        {"gone", true, "Modern Dark"},
        {"gone", false, "Modern Light"},
        {"", true, "Modern Dark"},
    };
    for (const auto& row : rows) {
        ThemeHandle chosen = Themes::choose(f.app, row.name, row.dark);
        EXPECT_EQ(chosen->name, row.chosen) << row.name;
        EXPECT_EQ(f.themes().chosen, chosen);
    }
}

TEST(Themes, AnEmptyRegistryHandsOutAnEntryThatSetsNothing) {
    runtime::TestApp app;
    test::LogCapture log;
    // `themes` has the wrong type, so nothing loads. The error is logged and the registry stays
    // usable but empty.
    Themes::init_with(app, "{\"themes\": 5}");
    EXPECT_EQ(
        log.messages("ERROR", "qm_theme"),
        std::vector<std::string>{"the bundled themes do not parse: invalid type: integer `5`, expected a sequence"});
    EXPECT_TRUE(Themes::global(app).builtin.empty());
    // With no theme to fall back to, choose still returns an entry, one with no name and the
    // default light mode; callers get a handle to read in this case too.
    ThemeHandle chosen = Themes::choose(app, "Modern Dark", true);
    EXPECT_EQ(chosen->name, "");
    EXPECT_EQ(chosen->mode, Mode::Light);
    // With nothing chosen, each call makes a new empty entry, so two handles differ although both
    // entries are nameless.
    Themes::global_mut(app, [](Themes& t) { t.chosen.reset(); });
    EXPECT_NE(Themes::active_theme(app), Themes::active_theme(app));
    EXPECT_EQ(Themes::active_theme(app)->name, "");
}

TEST(Themes, TwoBuiltInEntriesOfOneName) {
    runtime::TestApp app;
    // Both entries stay in the list, and find returns the first, which has no radius. Palettes are
    // keyed by name, so there the second replaces the first: `#200` widens to `#220000ff`.
    Themes::init_with(app, R"({"themes": [
        {"name": "Twin", "terminal": {"red": "#100"}}, {"name": "Twin", "radius": 3, "terminal": {"red": "#200"}}]})");
    ASSERT_EQ(Themes::global(app).builtin.size(), 2u);
    EXPECT_FALSE(Themes::find(app, "Twin")->radius);
    EXPECT_EQ(color_to_hex(*Themes::terminal_colors_of(app, "Twin")->colors[1]), "#220000ff");
}

TEST(Themes, PreviewTakesPrecedenceWithItsOwnPalette) {
    ThemesFixture f;
    Themes::choose(f.app, "One Dark", true);
    EXPECT_TRUE(Themes::terminal_colors(f.app));

    ThemeEntry draft = *Themes::find(f.app, "Dracula");
    draft.name = "Draft";
    // The draft comes without a palette, and One Dark's must not show through: the preview
    // replaces theme and palette together.
    Themes::set_preview(f.app, ParsedTheme{draft, std::nullopt});
    EXPECT_EQ(Themes::active_theme(f.app)->name, "Draft");
    EXPECT_FALSE(f.themes().preview_terminal);
    EXPECT_FALSE(Themes::terminal_colors(f.app));

    // Clearing the preview uncovers the chosen theme, which the preview never changed.
    Themes::set_preview(f.app, std::nullopt);
    EXPECT_EQ(Themes::active_theme(f.app)->name, "One Dark");
    EXPECT_TRUE(Themes::terminal_colors(f.app));

    Themes::choose(f.app, "Modern Dark", true);
    EXPECT_FALSE(Themes::terminal_colors(f.app));
}

TEST(Themes, AppearanceChoicesAndTwins) {
    Preferences warm;
    warm.dark_theme = DarkStyle::Warm;
    Preferences classic;
    // The warm style counts only when dark is chosen outright. Following the system gives Modern
    // Dark even with warm preferences.
    EXPECT_EQ(theme_for_appearance(AppearanceChoice::system(), true, warm), "Modern Dark");
    EXPECT_EQ(theme_for_appearance(AppearanceChoice::system(), false, warm), "Modern Light");
    EXPECT_EQ(theme_for_appearance(AppearanceChoice::dark(), false, warm), "Warm Dark");
    EXPECT_EQ(theme_for_appearance(AppearanceChoice::dark(), true, classic), "Modern Dark");
    EXPECT_EQ(theme_for_appearance(AppearanceChoice::light(), true, warm), "Modern Light");
    // A named choice is passed through without asking whether such a theme exists; choose deals
    // with unknown names later.
    EXPECT_EQ(theme_for_appearance(AppearanceChoice::named("Nowhere"), true, warm), "Nowhere");

    // The flag asks for a light partner when true and a dark one when false. Only known pairs have
    // a twin, so Dracula and `My Light` get the Modern theme of the wanted darkness.
    EXPECT_EQ(counterpart("Dracula", true), "Modern Light");
    EXPECT_EQ(counterpart("My Light", false), "Modern Dark");
    EXPECT_EQ(counterpart("One Light", false), "One Dark");
    EXPECT_EQ(counterpart("Warm Dark", true), "Warm Light");
}

TEST(Themes, EveryWriteNotifiesTheRegistrysObservers) {
    ThemesFixture f;
    int notified = 0;
    auto subscription = f.app.observe_global<Themes>([&] { ++notified; });
    Themes::choose(f.app, "Dracula", true);
    // The count is read once the app has gone idle, when pending notifications have been
    // delivered. One choice must give exactly one.
    f.app.run_until_idle();
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace theme
