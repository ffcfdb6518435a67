/*
 * Builds a backdrop with three stacked panes, each holding a small sketch drawn from the same
 * phase t. Nothing is kept between calls: opacities, widths and offsets are worked out anew, so
 * any phase can be drawn on its own. The segments share one clock: the panes are up by 0.18, the
 * workspace bars grown by 0.30, the chat answered by 0.54 and the card moved by 0.74.
 */
#include "workspace/tour/art/places.h"

#include <algorithm>

// Three panes, one per place where work lives, rise in turn; then the
// workspace fills with chats, a chat gets its reply and a Bridge card moves
// to the column of what waits for the user.

namespace workspace::tour::art {

namespace {

// The travelling card in bridge_sketch repeats this height and corner, so the two must change
// together.
gui::Element row_box(QColor colour) { return gui::div().w_full().h(px(13)).rounded(gui::px(3)).bg(colour); }

gui::Element workspaces_sketch(const ArtPalette& p, float t) {
    auto card = [&](float w) {
        return gui::div().flex_col().w(px(w)).h(px(44)).p(px(6)).gap(px(4)).rounded(px(5)).bg(p.muted).flex_none();
    };
    auto folder = card(54)
                      .child(gui::div()
                                 .flex_row()
                                 .items_center()
                                 .gap(px(3))
                                 .child(gui::svg("icons/folder-open.svg").size(px(9)).text_color(p.muted_foreground))
                                 .child(bar(26, 4, at(p.muted_foreground, 70))))
                      .child(bar(22, 4, at(p.muted_foreground, 50)))
                      .child(bar(30, 4, at(p.muted_foreground, 50)));
    // The bars start 0.07 apart and take 0.10 each, so one begins while the one before is still
    // growing.
    auto chats = card(88)
                     .child(bar(64 * eased(t, 0.06f, 0.16f), 4, at(p.green, 85)))
                     .child(bar(48 * eased(t, 0.13f, 0.23f), 4, at(p.cyan, 85)))
                     .child(bar(56 * eased(t, 0.20f, 0.30f), 4, at(p.red, 85)));
    return gui::div()
        .id("places-workspaces")
        .flex_row()
        .items_center()
        .gap(px(6))
        .child(std::move(folder))
        .child(std::move(chats));
}

// The message has faded in by 0.36 and the first reply starts at 0.38, so the answer follows the
// question. Rows keep their 12 px height while transparent or zero wide, which holds the column
// still.
gui::Element chats_sketch(const ArtPalette& p, float t) {
    return gui::div()
        .id("places-chats")
        .flex_col()
        .w(px(148))
        .flex_none()
        .gap(px(5))
        .child(gui::div().flex_row().items_center().justify_end().child(
            bar(72, 12, at(p.green, 35)).id("places-message").opacity(eased(t, 0.30f, 0.36f))))
        .child(bar(108 * eased(t, 0.38f, 0.48f), 12, p.muted).id("places-reply-1"))
        .child(bar(68 * eased(t, 0.46f, 0.54f), 12, p.muted).id("places-reply-2"));
}

// One value drives the move: at v = 0 the old row shows, at v = 1 the new one, and in between both
// are hidden while a floating card stands in. Opacity hides the rows without giving up their
// space, so the columns keep their height.
gui::Element bridge_sketch(const ArtPalette& p, float t) {
    const float v = eased(t, 0.62f, 0.74f);
    auto first = place_column(p.warning)
                     .child(row_box(p.muted))
                     .child(row_box(at(p.warning, 35)).id("places-new-row").opacity(v >= 1 ? 1 : 0));
    auto second = place_column(p.green)
                      .child(row_box(p.muted))
                      .child(row_box(p.muted).id("places-old-row").opacity(v > 0 ? 0 : 1));
    auto third = place_column(p.success).child(row_box(p.muted));
    auto sketch = gui::div()
                      .id("places-bridge")
                      .flex_row()
                      .items_start()
                      .gap(px(6))
                      .relative()
                      .child(std::move(first))
                      .child(std::move(second))
                      .child(std::move(third));
    // The top is header 4 + gap 3 + row 13 + gap 3 = 23, and 52 is a column's 46 plus the gap of
    // 6. At v = 0.5 the card is at left 26.
    if (v > 0 && v < 1)
        sketch.child(shadow_md(gui::div()
                                   .id("places-moving")
                                   .absolute()
                                   .top(px(23))
                                   .left(px(52 * (1 - v)))
                                   .w(px(46))
                                   .h(px(13))
                                   .rounded(gui::px(3))
                                   .bg(at(p.warning, 50))));
    return sketch;
}

}  // namespace

// The panes start 0.04 apart: index 2 runs from 0.08 to 0.18 and rises from top 206 to 196 as it
// fades in. The step of 86 is the height of 76 plus a gap of 10.
gui::Element place_pane(float t, const ArtPalette& palette, float index, QString icon, QColor accent, std::string title,
                        gui::Element sketch) {
    const float s = 0.04f * index;
    const float e = 0.04f * index + 0.1f;
    const float p = ramp(t, s, e);
    return shadow_xl(gui::div()
                         .id("places-pane-" + std::to_string(int(index)))
                         .absolute()
                         .left(px(86))
                         .top(px(24 + 86 * index + 10 * (1 - p)))
                         .w(px(440))
                         .h(px(76))
                         .rounded(px(10))
                         .bg(palette.background)
                         .border(1)
                         .border_color(at(palette.border, 60))
                         .opacity(p)
                         .flex_row()
                         .items_center()
                         .gap(px(14))
                         .px(px(16)))
        .child(icon_tile(std::move(icon), accent))
        .child(gui::div().flex_1().min_w(gui::px(0)).child(text(std::move(title), 15, 600, palette.foreground)))
        .child(std::move(sketch));
}

gui::Element place_column(QColor header) {
    return gui::div().flex_col().w(px(46)).flex_none().gap(px(3)).child(
        gui::div().w(px(24)).h(px(4)).rounded(gui::px(9999)).flex_none().bg(header));
}

gui::Element places(gui::Element container, const ArtPalette& p, float t) {
    auto scene = backdrop(p.green, p.yellow, p.red, p.radius)
                     .child(place_pane(t, p, 0, "icons/folders.svg", p.green, "Workspaces", workspaces_sketch(p, t)))
                     .child(place_pane(t, p, 1, "icons/messages-square.svg", p.red, "Chats", chats_sketch(p, t)))
                     .child(place_pane(t, p, 2, "icons/ship-wheel.svg", p.yellow, "Bridge", bridge_sketch(p, t)));
    return container.child(std::move(scene));
}

}  // namespace workspace::tour::art
