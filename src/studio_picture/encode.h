#pragma once

// The picture encoder: one finished picture to the bytes of a file in one
// of the seven export formats, in memory only, and the multi-size icon
// writer beside it. Stateless; any thread may call it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "studio/edit/image_edit.h"
#include "studio_picture/picture.h"

namespace studio {

inline constexpr std::array<std::uint32_t, 7> ICO_SIZES{16, 24, 32, 48, 64, 128, 256};

// Width × height × 3 bytes, R, G, B.
struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

RgbPicture flatten_to_rgb(const Picture& picture);
Picture square_canvas(const Picture& picture);

enum class PngCompression { Best, Fast };

base::Result<std::string> encode_picture(const Picture& picture, Format format, std::uint8_t quality, bool palette);
base::Result<std::string> encode_ico(const Picture& picture, std::span<const std::uint32_t> sizes);
// An 8-bit RGBA PNG, unchanged, for the icon images and agents' views.
base::Result<std::string> encode_rgba_png(const Picture& picture, PngCompression compression);

}  // namespace studio
