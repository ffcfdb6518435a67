/*
 * Draws one frame of the scene from the loop position t and keeps nothing between calls. The
 * search word is typed first, and the result row fades in as the typing ends. The four tiles stand
 * there from the start; only their contents come to life, from left to right at 0.34, 0.46, 0.58
 * and 0.70.
 */
#include <fmt/format.h>

#include <cmath>

#include "workspace/tour/art/pictures.h"

// The command palette finds the schedules, and four tiles below it play the
// small tools of every day: quick chat, schedules, themes and usage.

namespace workspace::tour::art {

namespace {

// Tiles are 132 px wide at a step of 144, which leaves gaps of 12 and ends the fourth at 588. The
// content sits in a slot of fixed height, so icons and titles line up across the tiles whatever is
// put below them.
gui::Element everyday_tile(const ArtPalette& p, float index, QString icon, QColor colour, std::string title,
                           gui::Element content) {
    return floating_window(p, 24 + 144 * index, 132, 132, 146)
        .id("everyday-tile-" + std::to_string(int(index)))
        .flex_col()
        .items_center()
        .justify_center()
        .gap(px(9))
        .child(icon_tile(std::move(icon), colour))
        .child(text(std::move(title), 12, 600, p.foreground))
        .child(gui::div().flex_row().items_center().h(px(22)).child(std::move(content)));
}

// An unmarked swatch has the same border in the background colour, so moving the mark does not
// change any size.
gui::Element swatch(const ArtPalette& p, QColor colour, bool marked) {
    return gui::div()
        .w(px(16))
        .h(px(16))
        .flex_none()
        .rounded(gui::px(9999))
        .bg(colour)
        .border(2)
        .border_color(marked ? p.foreground : p.background);
}

}  // namespace

gui::Element everyday(gui::Element container, const ArtPalette& p, float t) {
    const std::string word = "sched";
    // 5 is the length of the word and has to change with it. The first letter appears when the
    // eased value reaches 0.1, as lround takes 0.5 up to 1; until then the count is 0 and the
    // placeholder shows instead.
    const auto typed = std::size_t(std::lround(5.0f * eased(t, 0.04f, 0.18f)));
    gui::Element query = typed > 0 ? text(word.substr(0, std::min(typed, word.size())), 12.5f, 500, p.foreground)
                                   : text("Search or run a command", 12.5f, 400, p.muted_foreground);
    // The palette covers 22 to 70 px from the top, the result 76 to 116, and the tiles start at
    // 132, so a taller palette means moving the other two.
    auto palette = floating_window(p, 96, 22, 420, 48)
                       .id("everyday-palette")
                       .flex_row()
                       .items_center()
                       .gap(px(11))
                       .px(px(16))
                       .child(gui::svg("icons/search.svg").size(px(16)).text_color(p.muted_foreground))
                       .child(gui::div().flex_1().child(std::move(query.id("everyday-query"))))
                       .child(gui::div().py(px(3)).px(px(8)).rounded(px(6)).bg(p.muted).child(
                           text("Ctrl K", 11.5f, 600, p.foreground)));
    // The fade starts at 0.18, exactly where the typing ends. The row has a fixed place, so its
    // arrival pushes nothing down.
    auto result = floating_window(p, 96, 76, 420, 40)
                      .id("everyday-result")
                      .flex_row()
                      .items_center()
                      .gap(px(9))
                      .px(px(16))
                      .opacity(eased(t, 0.18f, 0.24f))
                      .child(gui::svg("icons/calendar-clock.svg").size(px(14)).text_color(p.primary))
                      .child(text("Schedules", 11.5f, 600, p.foreground))
                      .child(text("run an agent at set times", 11, 400, p.muted_foreground));

    // -1 matches no swatch, so none is marked before 0.58. From then on the mark moves every 1/14
    // of the loop: 0 at t = 0.60, 1 at 0.66, 2 at 0.73 and 0 again at 0.80. It rests on the third
    // swatch when the loop ends.
    const int marked = t >= 0.58f ? int(std::floor(14.0f * (t - 0.58f))) % 3 : -1;
    auto swatches = gui::div()
                        .id("everyday-swatches")
                        .flex_row()
                        .items_center()
                        .gap(px(5))
                        .child(swatch(p, p.green, marked == 0))
                        .child(swatch(p, p.cyan, marked == 1))
                        .child(swatch(p, p.red, marked == 2));
    // Feeds both the bar and the number, so they agree: at 0.5 the bar is 31 % full and the text
    // reads 31%, and both finish at 62.
    const float u = eased(t, 0.70f, 0.84f);
    // The filled part never drops below 3 %, about 2 px of the 62, so a stub of colour remains
    // while the number still says 0%. The number is rounded before formatting so that no decimals
    // flicker by.
    auto usage = gui::div()
                     .flex_row()
                     .items_center()
                     .gap(px(6))
                     .child(gui::div()
                                .w(px(62))
                                .h(px(5))
                                .flex_none()
                                .rounded(gui::px(9999))
                                .bg(p.muted)
                                .child(gui::div()
                                           .h_full()
                                           .w(gui::fraction(std::max(0.62f * u, 0.03f)))
                                           .rounded(gui::px(9999))
                                           .bg(p.yellow)))
                     .child(text(fmt::format("{}%", std::nearbyint(100.0f * (0.62f * u))), 10, 500, p.foreground)
                                .id("everyday-usage"));

    // Set after pill() has applied its own text size, which this smaller one replaces so that the
    // long question suits a tile of 132 px. The calls change the element in place, before it is
    // moved into its tile.
    auto ask = pill("How do I undo a commit?", at(p.green, 18), p.foreground);
    ask.text_size(px(8.5f)).opacity(eased(t, 0.34f, 0.40f));
    auto daily = pill("Every day · 9:00", at(p.red, 18), p.foreground);
    daily.text_size(px(9.5f)).opacity(eased(t, 0.46f, 0.52f));

    return container.child(
        backdrop(p.green, p.red, p.yellow, p.radius)
            .child(everyday_tile(p, 0, "icons/message-square.svg", p.green, "Quick chat", std::move(ask)))
            .child(everyday_tile(p, 1, "icons/calendar-clock.svg", p.red, "Schedules", std::move(daily)))
            .child(everyday_tile(p, 2, "icons/palette.svg", p.cyan, "Themes", std::move(swatches)))
            .child(everyday_tile(p, 3, "icons/gauge.svg", p.yellow, "Usage", std::move(usage)))
            .child(std::move(palette))
            .child(std::move(result)));
}

}  // namespace workspace::tour::art
