/*
 * Draws one frame of two stories from the loop position t, with no state between calls. In the
 * first half the deck on the left fades in, and the page starts drive its thumbnails, the page on
 * show and that page's fade. In the second half the dashboard on the right appears, and a single
 * progress value raises its bars and its amount together. Each window follows its prompt chip, and
 * the export and sharing rows come in below once their window has played.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "workspace/tour/art/pictures.h"

// Two prompts become artifacts: a slide deck whose pages appear one after the
// other and are offered for export, then a budget dashboard, shared last.

namespace workspace::tour::art {

namespace {

// Read by the thumbnails and by the fade of the page on show. The choice of the page in
// artifacts() repeats the second and third values as literals, so they have to be changed
// together.
constexpr float page_starts[] = {0.08f, 0.22f, 0.36f};

// Used as an index into the page starts, i must stay within 0 to 2. The border is 2 px wide
// whether the tile is chosen or not and only changes colour, so the highlight moves without
// resizing anything.
gui::Element artifact_tile(const ArtPalette& p, float t, int i, int page, QColor accent) {
    return gui::div()
        .id("artifacts-tile-" + std::to_string(i))
        .w(px(46))
        .h(px(28))
        .flex_none()
        .rounded(px(4))
        .bg(at(accent, 30))
        .border(2)
        .border_color(i == page ? p.primary : p.background)
        .opacity(ramp(t, page_starts[i], page_starts[i] + 0.05f))
        .flex_row()
        .items_center()
        .justify_center()
        .child(bar(22, 3, at(p.foreground, 50)));
}

// Values are heights in px at k = 1, and items_end stands the bars on a common floor so that they
// grow upwards. At k = 0.5 a value of 76 gives 38 px; at k = 0 each bar keeps 2 px and the row
// does not vanish. The parameter accepts only an array of three colours, which is what the i % 3
// relies on.
gui::Element bar_chart(std::span<const float> values, const QColor (&cycle)[3], float w, float k) {
    auto row = gui::div().flex_row().items_end().gap(px(5));
    for (std::size_t i = 0; i < values.size(); ++i)
        row.child(gui::div().w(px(w)).h(px(std::max(values[i] * k, 2.0f))).flex_none().rounded(px(3)).bg(cycle[i % 3]));
    return row;
}

gui::Element next_step_row(const ArtPalette& p, float width) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(px(6))
        .child(check_badge(11, p))
        .child(bar(width, 5, at(p.muted_foreground, 70)));
}

// Only the chart page uses f, to let its bars grow while the page fades in. A page number other
// than 0 or 1 ends up at the next steps.
gui::Element deck_page(const ArtPalette& p, int page, float f, const QColor (&cycle)[3]) {
    auto holder = gui::div().id("artifacts-page-" + std::to_string(page)).w_full().h_full().p(px(16));
    if (page == 0)
        return holder.flex_col()
            .justify_center()
            .gap(px(8))
            .child(bar(34, 4, p.red))
            .child(text("Launch plan", 19, 700, p.foreground))
            .child(bar(120, 5, at(p.muted_foreground, 70)))
            .child(bar(84, 5, at(p.muted_foreground, 45)));
    if (page == 1) {
        // Heights in px. The window's 176 less two paddings of 10 and two of 16 leaves at most 124
        // for heading and bars, so the tallest value has to stay well under that.
        static constexpr float signups[] = {22, 38, 30, 52, 40, 64, 76};
        return holder.flex_col()
            .gap(px(6))
            .child(text("Sign-ups", 13, 700, p.foreground))
            .child(gui::div().flex_1())
            .child(bar_chart(signups, cycle, 15, f));
    }
    auto steps = gui::div().flex_col().flex_1().gap(px(9)).child(text("Next steps", 13, 700, p.foreground));
    for (float width : {92.0f, 74.0f, 84.0f}) steps.child(next_step_row(p, width));
    return holder.flex_row()
        .items_center()
        .gap(px(12))
        .child(std::move(steps))
        .child(gui::div().w(px(62)).h(px(62)).flex_none().rounded(px(8)).bg(at(p.magenta, 35)));
}

// The circle hangs 26 px over the top right corner and is cut off there by overflow_hidden. It is
// added before the page so that the page's content lies over it.
gui::Element preview_pane(const ArtPalette& p, QColor accent, float f, gui::Element page) {
    return gui::div()
        .relative()
        .w_full()
        .h_full()
        .rounded(px(6))
        .overflow_hidden()
        .opacity(f)
        .style([&](gui::Style& s) { s.background = gui::Fill::linear(135.0f, at(accent, 34), at(p.green, 14)); })
        .child(gui::div()
                   .absolute()
                   .top(px(-26))
                   .right(px(-26))
                   .w(px(84))
                   .h(px(84))
                   .rounded(gui::px(9999))
                   .bg(at(accent, 30)))
        .child(std::move(page));
}

// Counts from 1,180 at d = 0 through 1,232 at 0.5 to 1,284 at 1. The three padded digits keep the
// zeros of a number such as 1,005, and the lower bound of 0 keeps a minus sign out of the
// remainder.
std::string amount_text(float d) {
    const int n = std::max(0, int(std::trunc(1180.0f + 104.0f * d)));
    return fmt::format("{},{:03}", n / 1000, n % 1000);
}

}  // namespace

gui::Element artifacts(gui::Element container, const ArtPalette& p, float t) {
    // In the order of the pages: a thumbnail and the pane it opens take the same accent.
    const QColor accents[] = {p.red, p.yellow, p.magenta};
    const QColor cycle[] = {p.red, p.green, p.yellow};
    // The latest start already passed wins, and the last page stays until the loop ends. Before
    // 0.08 this is page 0 as well, but its fade is still at 0 and the pane cannot be seen.
    const int page = t >= 0.36f ? 2 : t >= 0.22f ? 1 : 0;
    // Falls back to 0 at each page change, so each page fades in from nothing. At t = 0.25 page 1
    // is halfway through its 0.06: f is 0.5, the pane is half opaque and the tallest bar is 38 px
    // high.
    const float f = ramp(t, page_starts[page], page_starts[page] + 0.06f);
    // Starts while the dashboard is finishing its own fade at 0.62 and drives both amount and
    // bars, so the two stay in step.
    const float d = ramp(t, 0.60f, 0.76f);

    auto tiles = gui::div().flex_col().gap(px(7));
    for (int i = 0; i < 3; ++i) tiles.child(artifact_tile(p, t, i, page, accents[i]));
    auto deck =
        floating_window(p, 24, 52, 318, 176)
            .id("artifacts-deck")
            .flex_row()
            .gap(px(10))
            .p(px(10))
            .opacity(ramp(t, 0.05f, 0.10f))
            .child(std::move(tiles))
            .child(gui::div().flex_1().h_full().child(preview_pane(p, accents[page], f, deck_page(p, page, f, cycle))));

    static constexpr float spending[] = {26, 44, 34, 58, 70};
    // The bars begin at 15 % of their height, 10.5 px for the value 70, so the chart is not empty
    // when the window appears. They hold still until d has passed 0.15, while the amount counts
    // from the start.
    auto dashboard =
        floating_window(p, 354, 52, 234, 176)
            .id("artifacts-dashboard")
            .flex_col()
            .opacity(ramp(t, 0.56f, 0.62f))
            .child(window_bar(p, true))
            .child(gui::div()
                       .flex_row()
                       .flex_1()
                       .items_end()
                       .p(px(14))
                       .gap(px(10))
                       .child(gui::div()
                                  .flex_col()
                                  .h_full()
                                  .gap(px(4))
                                  .child(text("Spent this month", 10.5f, 400, p.muted_foreground))
                                  .child(text(amount_text(d), 24, 700, p.foreground).id("artifacts-amount"))
                                  .child(gui::div().flex_1())
                                  .child(pill("Under budget", at(p.success, 18), p.success)))
                       .child(gui::div().flex_1())
                       .child(bar_chart(spending, cycle, 12, std::max(d, 0.15f))));

    // Waits until 0.44, just after the last page has finished fading in at 0.42, so the deck is
    // offered for export only when it is complete.
    auto exports = gui::div()
                       .id("artifacts-export")
                       .absolute()
                       .left(px(24))
                       .top(px(244))
                       .flex_row()
                       .items_center()
                       .gap(px(7))
                       .opacity(ramp(t, 0.44f, 0.50f))
                       .child(gui::svg("icons/download.svg").size(px(15)).text_color(p.background))
                       .child(pill("PowerPoint", p.background, p.foreground))
                       .child(pill("PDF", p.background, p.foreground));

    // The negative margin makes the second circle overlap the first by 6 px, and the border in the
    // background colour keeps them apart. It shifts the first one too, from 360 to 354, which is
    // the dashboard's left edge.
    auto person = [&](QColor fill, float a) {
        return gui::div()
            .w(px(22))
            .h(px(22))
            .flex_none()
            .rounded(gui::px(9999))
            .border(2)
            .border_color(p.background)
            .ml(px(-6))
            .bg(fill)
            .opacity(ramp(t, a, a + 0.05f));
    };
    // Begins at 0.78, after the amount has stopped counting at 0.76. The label leads, the circles
    // follow at 0.80 and 0.83, and from 0.88 on the picture stands still.
    auto share = gui::div()
                     .id("artifacts-share")
                     .absolute()
                     .left(px(360))
                     .top(px(242))
                     .flex_row()
                     .items_center()
                     .child(person(p.yellow, 0.80f))
                     .child(person(p.magenta, 0.83f))
                     .child(gui::div()
                                .flex_row()
                                .items_center()
                                .ml(px(8))
                                .gap(px(5))
                                .py(px(3))
                                .px(px(9))
                                .rounded(gui::px(9999))
                                .bg(p.background)
                                .opacity(ramp(t, 0.78f, 0.84f))
                                .child(gui::svg("icons/wifi.svg").size(px(12)).text_color(p.success))
                                .child(text("Shared on your network", 11, 500, p.foreground)));

    // Each chip starts a little ahead of its window, 0.01 against 0.05 and 0.50 against 0.56, so
    // the prompt is seen before its result.
    return container.child(
        backdrop(p.blue, p.red, p.green, p.radius)
            .child(prompt_chip(p, "Make slides about our launch", 24, 16).opacity(ramp(t, 0.01f, 0.06f)))
            .child(prompt_chip(p, "Build a budget dashboard", 354, 16).opacity(ramp(t, 0.50f, 0.55f)))
            .child(std::move(deck))
            .child(std::move(dashboard))
            .child(std::move(exports))
            .child(std::move(share)));
}

}  // namespace workspace::tour::art
