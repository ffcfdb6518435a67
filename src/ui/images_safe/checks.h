#pragma once

// The checks of the two kinds of picture data that need their own: animated
// GIFs, whose frames are all held decoded, and drawings, which may come
// compressed or name other files.

#include <optional>
#include <string>
#include <string_view>

#include "ui/images_safe/picture.h"

namespace ui {

inline constexpr int gif_max_side = 8192;
inline constexpr std::size_t gif_frame_budget = 268'435'456;

struct DecodedGif {
    SharedPicture picture;
    // More frames than the budget holds: only the first is kept.
    bool cut = false;
};

// The frames within the budget (each counted as width x height x 4 + 128
// bytes); a GIF too big for even one frame within it still keeps its first.
base::Result<DecodedGif> decode_gif(std::string_view bytes, std::size_t budget = gif_frame_budget);

// The message when the drawing must not be drawn, or nothing.
std::optional<std::string> check_drawing(std::string_view bytes);

// Whether an href names anything outside the drawing other than data links
// and web addresses.
bool drawing_links_to_files(std::string_view text);

// Whether the SVG renderer would read anything outside the text: an href
// (with or without spaces around its "=") other than a data link, a web
// address or a fragment, a style's url() other than a fragment or a data
// link, or any @import. The renderer reads the local files an <image>
// names, so a drawing that fails here must not reach it.
bool svg_links_to_files(std::string_view text);

}  // namespace ui
