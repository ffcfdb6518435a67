#pragma once

// Building a picture's result from the original and its edit, in a fixed
// order: turn and mirror, crop, colours, blur and sharpen, hiding marks,
// resize, drawn marks, frame. Pure; runs on background threads.

#include <cstdint>
#include <utility>

#include "studio/edit/image_edit.h"
#include "studio_picture/picture.h"

namespace studio {

enum class RenderQuality { Final, Preview };

// `picture` may be a proportionally smaller copy of the original, whose
// size is given. Preview keeps the result, frame included, within 2048 a side.
Picture render_edit(const Picture& picture, std::uint32_t original_width, std::uint32_t original_height,
                    const ImageEdit& edit, RenderQuality quality);

// The size of the full-quality result, frame included.
std::pair<std::uint32_t, std::uint32_t> result_size(std::uint32_t original_width, std::uint32_t original_height,
                                                    const ImageEdit& edit);

Picture orient(const Picture& picture, bool flipped, std::uint8_t turns);
Rect clamp_crop(Rect crop, float width, float height);

}  // namespace studio
