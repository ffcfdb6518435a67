/*
 * Checks how stored preferences are read, written and upgraded, and how a font setup decides the
 * interface and code families. The preference tests go through JSON text or through the value
 * installed in a test app. The font tests must install a FontSetup global first; init_fonts and
 * load_builtin_fonts then work from it, and the outcome is read from the AppliedTheme global or
 * asked of font_families.
 */
#include "theme/preferences.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "theme/appearance.h"
#include "theme/fonts.h"

namespace theme {
namespace {

// The parse result is dereferenced unchecked, so the text has to be valid JSON.
base::Json json(std::string_view text) { return *base::parse_json(text); }

TEST(Preferences, DefaultsWhileNoGlobalIsInstalled) {
    runtime::TestApp app;
    Preferences p = preferences(app);
    EXPECT_EQ(p, Preferences{});
    // Comparing the whole text pins the key order and the number form too: a size is written as
    // 16.0, not 16.
    EXPECT_EQ(base::to_json_text(p.to_json()),
              R"({"ui_font":"","ui_font_size":16.0,"code_font":"","code_font_size":14.0,"terminal_font_size":14.0,)"
              R"("corners":"rounded","editor":{"tab_size":4,"soft_wrap":false,"line_numbers":true,)"
              R"("indent_guides":true,"folding":true,"auto_save":"off"},"dark_theme":"classic",)"
              R"("chat_width":"comfortable","rail_names":true,"accent":"theme","density":"comfortable",)"
              R"("sizes_version":2})");
    Preferences mine;
    mine.accent = Accent::Teal;
    app.set_global(mine);
    EXPECT_EQ(preferences(app).accent, Accent::Teal);
}

TEST(Preferences, ReadsTheStoredFormAndKeepsUnknownKeys) {
    auto narrow =
        Preferences::from_json(json(R"({"chat_width": "narrow", "future": [1, {"a": 2}], "accent": "graphite"})"));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->chat_width, ChatWidth::Comfortable);
    // A stored form without sizes_version reads as 0, while a default Preferences carries 2; that
    // difference marks the sizes as old.
    EXPECT_EQ(narrow->sizes_version, 0u);
    EXPECT_EQ(narrow->density, Density::Comfortable);
    base::Json written = narrow->to_json();
    EXPECT_EQ(written["chat_width"], "comfortable");
    // Keys the reader does not know are written after the known ones, so the last key here is the
    // unknown one.
    EXPECT_EQ((--written.end()).key(), "future");
    EXPECT_EQ(*Preferences::from_json(written), *narrow);

    EXPECT_EQ(Preferences::from_json(json(R"({"corners": "round"})")).error().message(),
              "unknown variant `round`, expected one of `square`, `subtle`, `rounded`");
    EXPECT_EQ(Preferences::from_json(json(R"({"editor": {"auto_save": true}})")).error().message(),
              "invalid type: boolean `true`, expected a string");
}

TEST(Preferences, OlderSizeDefaultsMoveToTheCurrentOnes) {
    // Without a version both older steps apply: 14 becomes 16 and 13 becomes 14, while the
    // terminal size stays at 12.
    Preferences v0 =
        *Preferences::from_json(json(R"({"ui_font_size": 14, "code_font_size": 13, "terminal_font_size": 12})"));
    EXPECT_TRUE(v0.upgrade_sizes());
    EXPECT_EQ(v0.ui_font_size, 16.0f);
    EXPECT_EQ(v0.code_font_size, 14.0f);
    EXPECT_EQ(v0.terminal_font_size, 12.0f);
    // From version 1 only the interface size moves, 18 to 16. The code size of 13, replaced at
    // version 0, now counts as the user's choice and stays.
    Preferences v1 = *Preferences::from_json(json(R"({"sizes_version": 1, "ui_font_size": 18, "code_font_size": 13})"));
    EXPECT_TRUE(v1.upgrade_sizes());
    EXPECT_EQ(v1.ui_font_size, 16.0f);
    EXPECT_EQ(v1.code_font_size, 13.0f);
    EXPECT_EQ(v1.sizes_version, 2u);
    // The first call raised the version to 2, so a second one finds nothing to do and says so.
    EXPECT_FALSE(v1.upgrade_sizes());
}

TEST(Fonts, BuiltInFontsRegisterOnceAndDecideTheFamilies) {
    runtime::TestApp app;
    auto text = std::make_shared<test::FakeTextSystem>();
    std::array<std::byte, 3> bytes{};
    app.set_global(FontSetup{text, {{"a.ttf", bytes}, {"b.ttf", bytes}}});
    init_fonts(app);
    // init_fonts has already registered the fonts; this call only reports that result, which is
    // why the count below stays at 1.
    EXPECT_TRUE(load_builtin_fonts(app));
    EXPECT_EQ(text->registrations, 1);
    EXPECT_EQ(text->registered, 2u);
    EXPECT_EQ(app.global<AppliedTheme>().font_family, "Inter");
    EXPECT_EQ(app.global<AppliedTheme>().mono_font_family, "JetBrains Mono NL");

    FontFamilies automatic = font_families(Preferences{}, app);
    EXPECT_EQ(automatic.ui, "Inter");
    EXPECT_EQ(automatic.code, "JetBrains Mono NL");
    Preferences named;
    // A font named by the user is passed on as it stands, even when it is not among the installed
    // families.
    named.ui_font = "Not Installed";
    named.code_font = ".SF Mono";
    EXPECT_EQ(font_families(named, app).ui, "Not Installed");
    EXPECT_EQ(font_families(named, app).code, ".SF Mono");
    // "System font" is the desktop's interface font, when the desktop names one.
    named.ui_font = std::string(system_ui_font);
    EXPECT_EQ(font_families(named, app).ui, ".SystemUIFont");
    text->desktop = "Cantarell";
    EXPECT_EQ(font_families(named, app).ui, "Cantarell");
    EXPECT_EQ(font_families(named, app).code, ".SF Mono");
}

TEST(Fonts, WithoutBuiltInFontsTheInstalledOnesDecide) {
    runtime::TestApp app;
    test::LogCapture log;
    auto text = std::make_shared<test::FakeTextSystem>();
    text->fail = true;
    app.set_global(FontSetup{text, {}});
    init_fonts(app);
    // A failed load leaves AppliedTheme unset and logs one warning instead of stopping the start.
    EXPECT_FALSE(app.has_global<AppliedTheme>());
    EXPECT_EQ(log.messages("WARN", "qm_theme"),
              std::vector<std::string>{"loading the bundled fonts failed: the fonts are broken"});
    // Failure is remembered as success is: the answer is false again, with no second registration.
    EXPECT_FALSE(load_builtin_fonts(app));
    EXPECT_EQ(text->registrations, 1);

    FontFamilies families = font_families(Preferences{}, app);
    // The interface font falls back to an installed family, but the code font keeps the built-in
    // name although the list below lacks it.
    EXPECT_EQ(families.ui, "Segoe UI");
    EXPECT_EQ(families.code, "JetBrains Mono NL");
    EXPECT_EQ(installed_font_families(app), (std::vector<std::string>{"Arial", "DejaVu Sans", "Segoe UI", "arial"}));
    text->families.push_back("Added Later");
    // The family list is read once and kept, so a family added later does not show.
    EXPECT_EQ(installed_font_families(app).size(), 4u);
}

}  // namespace
}  // namespace theme
