#pragma once

// What every tour picture is drawn with: the palette taken from the theme,
// the timing helpers, and the pieces several pictures share. Lengths given
// as px numbers become rems of px/16, so the pictures follow the window's
// rem size; border widths, full rounding and shadows stay pixels.

#include <QColor>
#include <QString>
#include <string>

#include "gui/element.h"

namespace workspace::tour::art {

struct ArtPalette {
    QColor background;
    QColor foreground;
    QColor muted_foreground;
    QColor muted;
    QColor border;
    QColor primary;
    QColor primary_foreground;
    QColor success;
    QColor danger;
    QColor warning;
    QColor red;
    QColor green;
    QColor yellow;
    QColor cyan;
    QColor magenta;
    QColor blue;
    float radius = 14;  // px
    bool still = false;
};

// A px number as the rem length it stands for.
inline gui::Length px(float value) { return gui::rem(value * 0.0625f); }
// The colour with its alpha scaled to `percent` of what it was.
QColor at(QColor colour, float percent);
// clamp((t − s) / (e − s), 0, 1) in single precision.
float seg(float t, float s, float e);
// Smoothstep.
float ease(float x);
inline float eased(float t, float s, float e) { return ease(seg(t, s, e)); }
// The same for segments whose ends are computed: the divisor is kept off zero.
float ramp(float t, float s, float e);
// A box fully rounded and neither growing nor shrinking, `w` × `h` px.
gui::Element bar(float w, float h, QColor colour);

// A click or tap ring centred on (x, y) px that grows with `s` and fades,
// fully transparent outside its segment (0 < s < 1).
gui::Element ripple(float x, float y, float s, QColor colour);
// An absolutely placed mock window on the backdrop: `background`, a 1 px
// frame in `border` at 60 %, rounded by `radius_px` rem-px, the large shadow.
gui::Element floating_window(const ArtPalette& palette, float left, float top, float width, float height,
                             float radius_px = 10);

// A message the user sent, floating on the backdrop at (left, top) px: the
// chat icon and the words on `background` with the middle shadow.
gui::Element prompt_chip(const ArtPalette& palette, std::string words, float left, float top);

gui::Element backdrop(QColor start, QColor end, QColor sheen, float radius_px);
gui::Element window_bar(const ArtPalette& palette, bool with_title);
gui::Element pill(std::string text, QColor fill, QColor text_colour);
gui::Element icon_tile(QString icon, QColor colour);
gui::Element text(std::string text, float size_px, int weight, QColor colour);
gui::Element check_badge(float size_px, const ArtPalette& palette);
gui::Element pointer(float x_px, float y_px, const ArtPalette& palette);
gui::Element shadow_md(gui::Element element);
gui::Element shadow_xl(gui::Element element);

}  // namespace workspace::tour::art
