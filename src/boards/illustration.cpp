/*
 * Draws a small static whiteboard from nested gui elements in the theme's colours, with each place
 * and size given in design points and scaled by the asked width.
 */
#include "boards/illustration.h"

#include "kit/theme.h"

namespace boards {

namespace {

// Multiplies the colour's own alpha and does not replace it: a colour at 0.5 faded by 0.5 ends at
// 0.25.
QColor faded(QColor colour, float opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

}  // namespace

gui::Element draw_illustration(float width, const runtime::App& app) {
    // At a width of 112 the scale is 0.5, so a note of 54 points is drawn 27 wide.
    const float s = width / illustration_design_width;
    const auto at = [s](gui::Element element, float left, float top, float w, float h) {
        return std::move(
            element.absolute().left(gui::px(left * s)).top(gui::px(top * s)).w(gui::px(w * s)).h(gui::px(h * s)));
    };
    const QColor ink = kit::color(app, "foreground");
    const QColor ground = kit::color(app, "background");
    const auto bar = [&](float w, float opacity) {
        return gui::div().w(gui::px(w * s)).h(gui::px(4 * s)).rounded(gui::px(9999)).bg(faded(ink, opacity));
    };
    const auto note = [&](float left, float top, const char* colour) {
        // The padding of 8 on each side leaves 38 of the 54 points, room enough for the longer bar
        // of 30.
        return at(gui::div()
                      .rounded(gui::px(4 * s))
                      .p(gui::px(8 * s))
                      .flex_col()
                      .gap(gui::px(5 * s))
                      .bg(kit::color(app, colour))
                      .child(bar(30, 0.55f))
                      .child(bar(20, 0.30f)),
                  left, top, 54, 54);
    };
    // The root fills its parent while the parts scale by `width`, so the caller must pass the
    // parent's real width or the drawing will not fit it.
    return gui::div()
        .id("whiteboard-illustration")
        .size_full()
        .relative()
        .overflow_hidden()
        .rounded(gui::px(kit::active_theme(app).radius))
        .bg(gui::Fill::linear(135.0f, kit::color(app, "muted.background"), kit::color(app, "secondary.background")))
        .child(note(26, 24, "base.yellow"))
        .child(note(46, 62, "base.blue"))
        .child(at(gui::div().rounded(gui::px(9999)).bg(faded(ground, 0.9f)), 104, 30, 69, 3))
        .child(at(gui::div().rounded(gui::px(28 * s)).bg(ground).flex_col().items_center().justify_center(), 138, 56,
                  42, 56))
        .child(at(bar(24, 1.0f).opacity(0.5f), 144, 84, 24, 4))
        .child(at(gui::div().rounded(gui::px(9999)).bg(ink), 152, 66, 10, 10))
        .child(at(gui::svg("icons/sticky-note.svg").text_color(ink), 184, 96, 13, 13));
}

}  // namespace boards
