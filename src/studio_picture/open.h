#pragma once

// Opening a picture for the studio: the format from the file's first bytes,
// the size limits checked from the header before any pixel is decoded, the
// pixels as 8-bit RGBA with the EXIF orientation applied, a display copy,
// and what writing the picture back in its own format would lose.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "media/frame.h"
#include "platform/root.h"
#include "studio/edit/image_edit.h"
#include "studio_picture/picture.h"

namespace studio {

inline constexpr std::uint64_t picture_most_file_bytes = 268'435'456;
inline constexpr std::uint32_t picture_most_side = 16'384;
inline constexpr std::uint64_t picture_most_pixels = 100'000'000;
inline constexpr std::uint32_t preview_side = 2048;

struct LoadedPicture {
    SharedPicture full;
    SharedPicture preview;
    media::SurfaceFrame image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    std::optional<std::string_view> loss;
    // What the file holds, also for the kinds only read ("QOI", "PPM").
    std::optional<Format> format;
    std::string_view kind;
};

// Blocking; for a background thread.
base::Result<LoadedPicture> load_picture(const std::filesystem::path& path);
// The same for the file at `path` reached from `root` without leaving it
// (a document's held folder), as `platform::open_beneath` reaches it.
base::Result<LoadedPicture> load_picture_beneath(const platform::Root& root, const std::filesystem::path& path);

// The display copy's size: the longer side brought to 2048, each side
// rounded and at least 1.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);

}  // namespace studio
