#pragma once

// Pictures as the shared widgets load and hand them to image elements: the
// encoded form (kind, bytes, id) and the decoded one (frames of 4-byte
// pixels with their delays). Refusals are errors whose whole message is a
// short lower-case text that the image shows in place of the picture.

#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "base/error.h"

namespace ui {

enum class PictureKind : std::uint8_t {
    Png,
    Jpeg,
    Gif,
    WebP,
    Tiff,
    Dds,
    Bmp,
    Ico,
    Radiance,
    Avif,
    OpenExr,
    Qoi,
    Pnm,
    Farbfeld,
    Svg,
};

struct EncodedPicture {
    PictureKind kind = PictureKind::Png;
    QByteArray bytes;
    std::uint64_t id = 0;
};

struct PictureFrame {
    QImage image;  // Format_ARGB32_Premultiplied: blue, green, red, alpha in memory
    std::chrono::milliseconds delay{0};
};

struct DecodedPicture {
    std::vector<PictureFrame> frames;
    std::uint64_t id = 0;
    float scale = 1.0f;
};
using SharedPicture = std::shared_ptr<const DecodedPicture>;

// A new id from the one counter of the process.
std::uint64_t next_picture_id();

// A refusal or a decoder's failure; `text` is the whole message.
base::Error picture_error(std::string text);
// A file or a response body that could not be read.
base::Error picture_io_error(std::string text);

using PictureResult = base::Result<SharedPicture>;

// What a picture source answers an image element at each frame.
struct PicturePending {};
using PictureState = std::variant<PicturePending, SharedPicture, base::Error>;

}  // namespace ui
