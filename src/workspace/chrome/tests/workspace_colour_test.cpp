/*
 * Pins down how a project gets its colour and its badge. The first two tests follow a project's id
 * or chosen index to a palette row, then to a colour that depends on the theme mode. The last two
 * check the badge: which character it takes from a name, and how strongly its background is
 * filled.
 */
#include "workspace/chrome/workspace_colour.h"

#include <gtest/gtest.h>

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/theme.h"
#include "runtime/test_app.h"

namespace workspace {
namespace {

store::Project project(std::int64_t id, std::optional<std::uint8_t> colour = std::nullopt) {
    store::Project p;
    p.id = id;
    p.color = colour;
    return p;
}

TEST(WorkspaceColour, the_id_or_the_chosen_index_picks_the_palette_row) {
    struct Case {
        std::int64_t id;
        std::optional<std::uint8_t> colour;
        std::string_view name;
    };
    // The row is the unsigned id minus one, or the chosen index as it stands, modulo 10. Id 11
    // gives 10 and so row 0, id -2 gives 2^64 - 3 and so row 3, and index 12 gives row 2.
    const Case cases[] = {
        {1, std::nullopt, "Blue"},
        {11, std::nullopt, "Blue"},
        {3, std::nullopt, "Teal"},
        {-2, std::nullopt, "Violet"},
        {5, 12, "Teal"},
        {5, 7, "Sea green"},
        // Zero minus one wraps round the unsigned range: 2^64 - 1 is 5 modulo 10.
        {0, std::nullopt, "Cyan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(WORKSPACE_COLOURS[colour_index(project(c.id, c.colour))].name, c.name);
    }
    // The lowest id is 2^63 once unsigned, so one less is 2^63 - 1, which ends in 7.
    EXPECT_EQ(colour_index(project(std::numeric_limits<std::int64_t>::min())), ((std::uint64_t{1} << 63) - 1) % 10);
}

TEST(WorkspaceColour, a_dark_theme_lightens_the_same_hue) {
    theme::AppliedTheme light;
    light.mode = theme::Mode::Light;
    theme::AppliedTheme dark;
    dark.mode = theme::Mode::Dark;
    const theme::Hsla on_light = workspace_colour(project(3), light);
    const theme::Hsla on_dark = workspace_colour(project(3), dark);
    EXPECT_FLOAT_EQ(on_light.h, 172.0f / 360.0f);
    EXPECT_FLOAT_EQ(on_light.s, 0.58f);
    EXPECT_FLOAT_EQ(on_light.l, 0.48f);
    EXPECT_FLOAT_EQ(on_dark.l, 0.62f);
    EXPECT_FLOAT_EQ(on_dark.h, on_light.h);
    EXPECT_FLOAT_EQ(on_dark.a, 1.0f);
}

TEST(WorkspaceColour, the_badge_shows_the_first_letter_or_digit_in_upper_case) {
    // Upper-casing may lengthen the text, as ß becomes SS, or change the script, as the micro sign
    // becomes the Greek capital mu. Punctuation and invalid bytes are skipped, and a middle dot
    // stands in when nothing is left.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"api", "A"},
        {"ßtraße", "SS"},
        {"- 9 -", "9"},
        {"--", "\u00B7"},
        {"", "\u00B7"},
        {"µ-service", "\u039C"},
        {"©2024", "2"},
        {"…émile", "\u00C9"},
        {"\xff"
         "b",
         "B"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(badge_text(name), text);
    }
}

TEST(WorkspaceColour, a_strong_badge_fills_more_of_the_colour) {
    runtime::TestApp app;
    const theme::Hsla colour{.h = 0.5f, .s = 0.58f, .l = 0.5f, .a = 1.0f};
    // The builder captures by reference, so app and colour have to outlive the view and its
    // window.
    auto view = gui::testing::make_view(app, [&](gui::Window&) {
        return gui::div()
            .child(workspace_badge("api", colour, true, 24, app).id("strong"))
            .child(workspace_badge("api", colour, false, 24, app).id("weak"));
    });
    gui::testing::TestWindow w(app, view, {200, 100});
    EXPECT_EQ(w.bounds("strong").size(), QSizeF(24, 24));
    EXPECT_EQ(w.text("strong"), "A");
    const auto alpha = [&](std::string_view id) { return w.get(id).element->style.background->color.alphaF(); };
    EXPECT_NEAR(alpha("strong"), 0.36, 0.01);
    EXPECT_NEAR(alpha("weak"), 0.2, 0.01);
}

}  // namespace
}  // namespace workspace
