#pragma once

// Writing a finished picture under its export settings: once, or under a
// size cap by cheaper encodings and then smaller sizes, saying what it gave
// up. The pen's point lists are thinned here too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "studio/edit/image_edit.h"
#include "studio_picture/picture.h"

namespace studio {

struct EncodedPicture {
    std::string bytes;
    std::optional<std::string> note;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

using StopCheck = std::function<bool()>;

base::Result<EncodedPicture> encode_for_export(const Picture& picture, const ExportSettings& settings,
                                               const StopCheck& stop);

inline constexpr std::size_t pen_most_points = 5000;
// At most 5000 points, the first and the last kept.
std::vector<Point> thin_stroke(std::vector<Point> points);

}  // namespace studio
