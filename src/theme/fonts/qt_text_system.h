#pragma once

// The text system of Qt's GUI and the built-in font files it registers.

#include <memory>
#include <vector>

#include "theme/fonts.h"

namespace theme {

// Needs a QGuiApplication when its operations run.
std::shared_ptr<TextSystem> qt_text_system();
// The built-in font files carried in the program, in the order they are
// registered; empty when this build does not carry them.
std::vector<FontFile> builtin_font_files();

}  // namespace theme
