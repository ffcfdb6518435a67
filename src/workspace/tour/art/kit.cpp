/*
 * Supplies the tour pictures with their common parts: functions that turn the loop position into a
 * progress from 0 to 1, a helper for thinner colours, and builders for the pieces the scenes are
 * put together from. Nothing here keeps state; a builder returns a new element that the caller
 * goes on to position, fade or fill. Windows, chips, ripples and the pointer place themselves
 * absolutely, so they need a positioned parent such as backdrop(), while the other pieces follow
 * the layout they are put in.
 */
#include "workspace/tour/art/kit.h"

#include <algorithm>

namespace workspace::tour::art {

namespace {

constexpr float full_round = 9999.0f;

// Assigns the whole shadow list, so shadows an element had before are replaced, not added to.
gui::Element with_shadows(gui::Element element, gui::BoxShadow first, gui::BoxShadow second) {
    element.style([&](gui::Style& s) { s.shadows = {first, second}; });
    return element;
}

}  // namespace

// Scales the alpha the colour already has instead of setting it: 50 % applied twice leaves a
// quarter. The clamp keeps percentages above 100 from going past opaque. The colour is taken by
// value, so the caller's stays as it was.
QColor at(QColor colour, float percent) {
    colour.setAlphaF(std::clamp(colour.alphaF() * percent / 100.0f, 0.0f, 1.0f));
    return colour;
}

// Straight-line progress of t from s to e, held at 0 before and 1 after: seg(0.3, 0.2, 0.6) is
// 0.25. The two ends must differ, because the division has no guard here.
float seg(float t, float s, float e) { return std::clamp((t - s) / (e - s), 0.0f, 1.0f); }

// Starts and ends with no speed: 0.25 becomes about 0.16, while 0.5 stays 0.5. Expects x within 0
// to 1; beyond that the curve turns back, and 1.5 would give 0.
float ease(float x) { return x * x * (3.0f - 2.0f * x); }

// Clamps first and eases after, which keeps ease() within its range. The tiny lower bound on the
// divisor turns a span with equal ends into a sudden jump instead of a division by zero. With the
// span 0.02 to 0.10, t = 0.04 is a quarter of the way and gives about 0.16.
float ramp(float t, float s, float e) { return ease(std::clamp((t - s) / std::max(e - s, 1.1920929e-7f), 0.0f, 1.0f)); }

gui::Element bar(float w, float h, QColor colour) {
    return gui::div().w(px(w)).h(px(h)).rounded(gui::px(full_round)).flex_none().bg(colour);
}

// x and y are the centre, and s the progress. The circle grows from 10 to 46 px while it fades: at
// s = 0.5 it is 28 px wide, with the edge at 50 % and the fill at 9 % of the colour's alpha. At
// exactly 0 and 1 the strength is 0, so a caller can leave it in the scene before and after its
// moment.
gui::Element ripple(float x, float y, float s, QColor colour) {
    const float f = s > 0 && s < 1 ? 1 - s : 0;
    const float d = 10 + 36 * s;
    QColor edge = colour;
    edge.setAlphaF(colour.alphaF() * std::clamp(f, 0.0f, 1.0f));
    QColor fill = colour;
    fill.setAlphaF(colour.alphaF() * std::clamp(0.18f * f, 0.0f, 1.0f));
    return gui::div()
        .absolute()
        .left(px(x - d / 2))
        .top(px(y - d / 2))
        .w(px(d))
        .h(px(d))
        .rounded(gui::px(full_round))
        .border(2)
        .border_color(edge)
        .bg(fill);
}

// The window does not clip its children, which lets a badge hang over its corner. Callers chain
// their layout and opacity onto the returned element.
gui::Element floating_window(const ArtPalette& palette, float left, float top, float width, float height,
                             float radius_px) {
    return shadow_xl(gui::div()
                         .absolute()
                         .left(px(left))
                         .top(px(top))
                         .w(px(width))
                         .h(px(height))
                         .bg(palette.background)
                         .border(1)
                         .border_color(at(palette.border, 60))
                         .rounded(px(radius_px)));
}

// No width is set: the chip is as wide as its words, which do not wrap, so a caller has to leave
// enough room to the right of left.
gui::Element prompt_chip(const ArtPalette& palette, std::string words, float left, float top) {
    return shadow_md(gui::div()
                         .absolute()
                         .left(px(left))
                         .top(px(top))
                         .flex_row()
                         .items_center()
                         .gap(px(6))
                         .py(px(5))
                         .px(px(10))
                         .rounded(px(10))
                         .bg(palette.background))
        .child(gui::svg("icons/message-square.svg").size(px(12)).text_color(palette.primary))
        .child(text(std::move(words), 11, 500, palette.foreground));
}

// Being relative, it is what the scenes' absolute pieces are measured from, and it cuts them off
// at its edge. The sheen is its first child, so what a caller adds later lies above it. Both ends
// of the sheen use one colour at different alphas, so only its strength changes along the way.
gui::Element backdrop(QColor start, QColor end, QColor sheen, float radius_px) {
    // The fill's stops sit at its ends, so the sheen starts from nothing at
    // the corner rather than at 35 % of the way.
    return gui::div()
        .relative()
        .w_full()
        .h_full()
        .rounded(gui::px(radius_px))
        .overflow_hidden()
        .style([&](gui::Style& s) { s.background = gui::Fill::linear(135.0f, start, end); })
        .child(
            gui::div()
                .id("art-sheen")
                .absolute()
                .top(gui::px(0))
                .left(gui::px(0))
                .w_full()
                .h_full()
                .rounded(gui::px(radius_px))
                .style([&](gui::Style& s) { s.background = gui::Fill::linear(45.0f, at(sheen, 0), at(sheen, 55)); }));
}

// flex_none keeps the bar's height when the column below it is short of room. The title is a blank
// strip, so no text has to be fitted.
gui::Element window_bar(const ArtPalette& palette, bool with_title) {
    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .h(gui::rem(1.75))
                   .flex_none()
                   .px(gui::rem(0.625))
                   .gap(gui::rem(0.3125))
                   .border_b(1)
                   .border_color(palette.border);
    for (int i = 0; i < 3; ++i)
        row.child(gui::div().w(gui::rem(0.4375)).h(gui::rem(0.4375)).rounded(gui::px(full_round)).bg(palette.muted));
    if (with_title)
        row.child(gui::div()
                      .ml(gui::rem(0.5))
                      .w(gui::rem(6.875))
                      .h(gui::rem(0.875))
                      .rounded(gui::px(full_round))
                      .bg(palette.muted));
    return row;
}

// The text size is set on the pill itself, so a caller can still replace it with a later text_size
// call.
gui::Element pill(std::string label, QColor fill, QColor text_colour) {
    return gui::div()
        .flex_none()
        .py(gui::rem(0.1875))
        .px(gui::rem(0.5625))
        .rounded(gui::px(full_round))
        .bg(fill)
        .text_color(text_colour)
        .text_size(gui::rem(0.6875))
        .font_medium()
        .whitespace_nowrap()
        .child(std::move(label));
}

// The proportions are fixed by hand: the icon is 0.52 and the corner radius 0.28 of the side, so
// all three values need to change together.
gui::Element icon_tile(QString icon, QColor colour) {
    return gui::div()
        .w(gui::rem(2.625))
        .h(gui::rem(2.625))
        .flex_none()
        .rounded(gui::rem(0.735f))
        .bg(at(colour, 16))
        .flex_row()
        .items_center()
        .justify_center()
        .child(gui::svg(std::move(icon)).size(gui::rem(1.365f)).text_color(colour));
}

// Neither wraps nor shrinks, so a line that is being typed grows to the right without breaking or
// being squeezed by its neighbours.
gui::Element text(std::string content, float size_px, int weight, QColor colour) {
    return gui::div()
        .flex_none()
        .text_size(px(size_px))
        .font_weight(weight)
        .text_color(colour)
        .whitespace_nowrap()
        .child(std::move(content));
}

// Converts px to rem at 16 px per rem, so the badge grows with the root font size. A size of 22
// becomes 1.375 rem with a check mark of about 0.94 rem.
gui::Element check_badge(float size_px, const ArtPalette& palette) {
    const float side = size_px * 0.0625f;
    return gui::div()
        .w(gui::rem(side))
        .h(gui::rem(side))
        .flex_none()
        .rounded(gui::px(full_round))
        .bg(palette.success)
        .flex_row()
        .items_center()
        .justify_center()
        .child(gui::svg("icons/check.svg").size(gui::rem(0.68f * side)).text_color(palette.background));
}

// The position is the icon's top left corner, unlike ripple(), which takes a centre.
gui::Element pointer(float x_px, float y_px, const ArtPalette& palette) {
    return gui::div().absolute().left(px(x_px)).top(px(y_px)).child(
        gui::svg("icons/mouse-pointer-2.svg").size(gui::rem(1.375f)).text_color(palette.foreground));
}

// Both shadows fall straight down, by 4 and 2 px, for small pieces such as the chips that lie
// close to the backdrop.
gui::Element shadow_md(gui::Element element) {
    const QColor black = QColor::fromRgbF(0, 0, 0, 0.1f);
    return with_shadows(std::move(element), {black, {0, 4}, 6, -1}, {black, {0, 2}, 4, -2});
}

// The longer offsets of 20 and 8 px make the windows seem to float higher than the chips.
gui::Element shadow_xl(gui::Element element) {
    const QColor black = QColor::fromRgbF(0, 0, 0, 0.1f);
    return with_shadows(std::move(element), {black, {0, 20}, 25, -5}, {black, {0, 8}, 10, -6});
}

}  // namespace workspace::tour::art
