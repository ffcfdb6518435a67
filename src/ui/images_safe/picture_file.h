#pragma once

// A picture file the user opens to look at, read whole and told apart by
// its content (never its name), refused above the sizes a preview can hold,
// and decoded off the UI thread: at its own size up to 4096 pixels a side,
// else at a reduced size whose longer side is 4096, so a huge photo never
// costs more than 64 MiB of pixels. Blocking.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <QSizeF>

#include "ui/images_safe/picture.h"

namespace ui {

inline constexpr std::uint64_t picture_file_limit = 268'435'456;
inline constexpr std::uint32_t picture_max_side = 16384;
inline constexpr std::uint64_t picture_max_pixels = 100'000'000;
// The longer side of a picture decoded at a reduced size.
inline constexpr int reduced_picture_side = 4096;

struct PictureFile {
    SharedPicture picture;
    PictureKind kind = PictureKind::Png;
    // The bytes read.
    std::uint64_t bytes = 0;
    // The size it is drawn at at 100%: turned by its orientation, and the
    // full size even when it was decoded reduced.
    QSizeF size;
    // An animation too large to hold: only its first frame was kept.
    bool first_frame_only = false;
};

// The kind's name in the facts line ("PNG", "WebP"...).
std::string_view picture_kind_name(PictureKind kind);

// A picture file, or why it cannot be shown: the error's message is the
// whole sentence to show.
base::Result<PictureFile> load_picture_file(const std::filesystem::path& path);

// The same over bytes already read.
base::Result<PictureFile> decode_picture_file(std::string bytes);

// A picture of `stored` pixels decoded so that its longer side is 4096,
// turned by its orientation tag; none when it does not decode.
SharedPicture decode_reduced(const QByteArray& bytes, PictureKind kind, QSize stored);

}  // namespace ui
