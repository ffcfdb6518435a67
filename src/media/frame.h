#pragma once

// The one picture record of live surfaces and the conversions every user of
// them shares: raw buffers in either byte order, encoded files, scaling to a
// size limit, and PNG files without metadata.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QImage>

#include "base/error.h"

namespace media {

// The pixels of a frame, never changed once made: 4 bytes a pixel in the
// order B, G, R, A, rows packed (`Format_ARGB32` on this little-endian
// machine). `id` comes from the process-wide picture counter, so two frames
// with one id show the same pixels.
struct SurfacePicture {
    QImage image;
    // The length of the buffer behind `image`, which may be longer than the
    // picture needs.
    std::size_t byte_count = 0;
    std::uint64_t id = 0;
    // Known to have an alpha of 255 in every pixel (a decoded picture
    // without alpha), so it may be drawn as premultiplied over its bytes.
    bool opaque = false;

    std::span<const std::uint8_t> bytes() const {
        return {image.isNull() ? nullptr : image.constBits(), image.isNull() ? 0 : byte_count};
    }
};

// Cheap to copy: copies share the picture.
struct SurfaceFrame {
    std::shared_ptr<const SurfacePicture> picture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint64_t id() const { return picture ? picture->id : 0; }
};

// Pixels in the order R, G, B, A, rows packed.
struct RgbaBuffer {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Swaps bytes 0 and 2 of every whole 4-byte pixel: R, G, B, A to B, G, R, A
// and back.
void swap_red_blue(std::span<std::uint8_t> pixels);

// Takes the buffer over. A buffer shorter than the size needs (or a size
// whose byte count overflows) becomes one transparent black pixel.
SurfaceFrame bgra_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);
SurfaceFrame rgba_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);
SurfaceFrame rgba_slice_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);
// A picture decoded elsewhere, shared without copying when it is already in
// 32-bit form (an opaque `Format_RGB32` picture is the same bytes).
SurfaceFrame frame_of_image(std::shared_ptr<const QImage> image);

// PNG, JPEG and the other raster formats Qt reads; up to 512 MiB a picture.
// Vector formats are refused: a page could hand over SVG that names local
// files for the decoder to read.
[[nodiscard]] base::Result<SurfaceFrame> decode_image(std::span<const std::uint8_t> bytes);
RgbaBuffer frame_rgba(const SurfaceFrame& frame);
// The same frame when its longer side is at most `max_side`, else a new
// picture scaled down to it (a side never below 1).
SurfaceFrame fit_frame(const SurfaceFrame& frame, std::uint32_t max_side);
// A PNG file: IHDR (8-bit RGBA, not interlaced), IDAT at the fastest
// compression with adaptive filters, IEND, nothing else.
[[nodiscard]] base::Result<std::vector<std::uint8_t>> encode_frame(const SurfaceFrame& frame);
// The same for pixels already in R, G, B, A order.
[[nodiscard]] base::Result<std::vector<std::uint8_t>> encode_rgba(const RgbaBuffer& rgba);

// The sizes `fit_frame` scales to.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

}  // namespace media
