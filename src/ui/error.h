#pragma once

#include <string_view>

namespace ui {

// What went wrong in the shared widgets, for callers that branch on it.
enum class UiErrorKind {
    // A picture that was refused or did not decode.
    Picture,
    // A path, link or file that could not be opened or shown.
    Open,
    // A text that does not read.
    Format,
    // A picture file or response body that could not be read.
    PictureIo,
};
std::string_view error_domain(UiErrorKind);

}  // namespace ui
