#pragma once

// What an SVG drawing's own text says of its size, read without an XML
// parser so that a half-written file costs nothing.

#include <optional>
#include <string_view>

namespace preview {

struct DrawingSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const DrawingSize&, const DrawingSize&) = default;
};

// The `width` and `height` of the first complete `svg` start tag (numbers
// above 0, "px" allowed), else the last two of its `viewBox`'s four
// numbers; none while the tag is not yet closed or gives neither.
std::optional<DrawingSize> svg_size(std::string_view text);

}  // namespace preview
