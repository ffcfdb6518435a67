// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "terminal/colors.h"

namespace {

using terminal::from_rgb8;
using terminal::Rgb;
using terminal::to_rgb8;

// The background's three bytes all differ, so a swapped channel shows. The tests below expect them
// again, as 20, 22, 24 and as 1414/1616/1818 in a reply, so a change here must be made there too.
terminal::ThemeColors dark_ui() {
    return {.dark = true,
            .foreground = from_rgb8({200, 200, 200}),
            .background = from_rgb8({20, 22, 24}),
            .caret = from_rgb8({255, 255, 255}),
            .selection = from_rgb8({50, 60, 90})};
}

TEST(TerminalColors, palettes_overrides_and_the_256_colour_cube) {
    auto dark = terminal::color_set(dark_ui(), std::nullopt);
    EXPECT_EQ(to_rgb8(dark.entries[1]), (Rgb{0xe0, 0x6c, 0x75}));
    EXPECT_EQ(to_rgb8(dark.entries[15]), (Rgb{0xff, 0xff, 0xff}));
    // Only the flag changes and the background stays dark, so the other red comes from the flag
    // and not from how bright the colours are.
    auto light_ui = dark_ui();
    light_ui.dark = false;
    EXPECT_EQ(to_rgb8(terminal::color_set(light_ui, std::nullopt).entries[1]), (Rgb{0xcf, 0x22, 0x2e}));

    // A theme may set a single entry: 1 takes the theme's value, while 2 keeps the dark palette's
    // green.
    theme::TerminalColors only_red;
    only_red.colors[1] = from_rgb8({1, 2, 3});
    auto themed = terminal::color_set(dark_ui(), only_red);
    EXPECT_EQ(to_rgb8(themed.entries[1]), (Rgb{1, 2, 3}));
    EXPECT_EQ(to_rgb8(themed.entries[2]), (Rgb{0x98, 0xc3, 0x79}));
    EXPECT_EQ(to_rgb8(terminal::indexed_color(themed, 1)), (Rgb{1, 2, 3}));

    struct Case {
        int index;
        Rgb rgb;
    };
    // From 16 to 231 the index is 16 + 36r + 6g + b with steps 0 to 5. So 28 is 16 + 6 * 2, green
    // at step 2, which is 135. From 232 on the greys rise by 10 from 8: 255 gives 8 + 23 * 10 =
    // 238.
    for (auto [index, rgb] : {Case{16, {0, 0, 0}}, Case{21, {0, 0, 255}}, Case{28, {0, 135, 0}},
                              Case{231, {255, 255, 255}}, Case{232, {8, 8, 8}}, Case{255, {238, 238, 238}}}) {
        EXPECT_EQ(to_rgb8(terminal::indexed_color(themed, index)), rgb) << index;
        EXPECT_EQ(to_rgb8(terminal::indexed_color(dark, index)), rgb) << "overrides reach only 0 to 15";
    }
}

TEST(TerminalColors, answers_to_colour_questions) {
    auto set = terminal::color_set(dark_ui(), std::nullopt);
    terminal::ColorQuery palette{28, "4;28", "\x07"};
    EXPECT_EQ(terminal::color_reply(palette, terminal::answer_color(set, 28, std::nullopt)),
              "\x1b]4;28;rgb:0000/8787/0000\x07");
    terminal::ColorQuery background{terminal::background_slot, "11", "\x1b\\"};
    EXPECT_EQ(terminal::color_reply(background, terminal::answer_color(set, 257, std::nullopt)),
              "\x1b]11;rgb:1414/1616/1818\x1b\\");
    // A colour the program has set itself is answered before the theme's.
    EXPECT_EQ(terminal::answer_color(set, 257, Rgb{1, 2, 3}), (Rgb{1, 2, 3}));
}

TEST(TerminalColors, cells_take_the_programs_colours_first) {
    auto set = terminal::color_set(dark_ui(), std::nullopt);
    // Every slot starts empty, so the first two lookups fall back to the set.
    std::vector<std::optional<Rgb>> program(terminal::color_slot_count);
    using K = terminal::CellColor::Kind;
    EXPECT_EQ(to_rgb8(terminal::cell_color(set, {}, false, program)), (Rgb{20, 22, 24}));
    EXPECT_EQ(to_rgb8(terminal::cell_color(set, {.kind = K::Indexed, .index = 1, .rgb = {}}, true, program)),
              (Rgb{0xe0, 0x6c, 0x75}));
    program[1] = Rgb{9, 9, 9};
    program[terminal::background_slot] = Rgb{5, 6, 7};
    EXPECT_EQ(to_rgb8(terminal::cell_color(set, {.kind = K::Indexed, .index = 1, .rgb = {}}, true, program)),
              (Rgb{9, 9, 9}));
    EXPECT_EQ(to_rgb8(terminal::cell_color(set, {}, false, program)), (Rgb{5, 6, 7}));
    // A direct colour is taken as it stands, from neither the program's slots nor the set.
    EXPECT_EQ(to_rgb8(terminal::cell_color(set, {.kind = K::Rgb, .index = 0, .rgb = {1, 2, 3}}, true, program)),
              (Rgb{1, 2, 3}));
}

}  // namespace
