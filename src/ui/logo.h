#pragma once

// The program's logo, one decoded picture shared by every window.

#include <QByteArray>
#include <QImage>

#include "gui/element.h"

namespace ui {

struct LogoImage {
    // 80 by 80 pixels with alpha.
    QImage image;
    // A hash of the pixels, computed once.
    std::size_t id = 0;
};

// Built on first use and kept for the whole run.
const LogoImage& logo_image();
// The logo's PNG form, coded at each call: only a file written for the
// desktop needs it, and coding it loads every picture plugin Qt has.
QByteArray logo_png();
// The logo `size` rems square, neither growing nor shrinking in a row.
gui::Element logo(float size);

}  // namespace ui
