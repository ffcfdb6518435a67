#pragma once

// The program's logo, one decoded picture shared by every window.

#include <QByteArray>
#include <QImage>

#include "gui/element.h"

namespace ui {

struct LogoImage {
    // The PNG form, 80 by 80 pixels with alpha.
    QByteArray png;
    QImage image;
    // A hash of the PNG bytes, computed once.
    std::size_t id = 0;
};

// Built on first use and kept for the whole run.
const LogoImage& logo_image();
// The logo `size` rems square, neither growing nor shrinking in a row.
gui::Element logo(float size);

}  // namespace ui
