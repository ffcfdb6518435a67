#pragma once

// Marks burned into a copy of a picture, sized by the picture rather than
// by the view, without blending or anti-aliasing: what leaves the program
// shows the marks in every pixel they cover.

#include <span>

#include "media/frame.h"
#include "media/marks.h"

namespace media::annotate {

inline constexpr std::array<std::uint8_t, 4> mark_red{255, 59, 48, 255};
inline constexpr std::array<std::uint8_t, 4> label_white{255, 255, 255, 255};

// A new frame of the same size with the marks drawn in list order.
SurfaceFrame burn_marks(const SurfaceFrame& frame, std::span<const LiveMark> marks);

}  // namespace media::annotate
