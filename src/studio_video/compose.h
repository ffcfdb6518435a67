#pragma once

// One output frame of an edited video from one decoded source frame: the
// crop cut out, blur and pixelate marks applied to its pixels, the scale to
// the output size, and the marks showing at that time laid over it. The
// marks' layer is kept while the visible marks and their fade levels stay.

#include <cstdint>
#include <optional>
#include <vector>

#include "media/frame.h"
#include "studio/video/edit.h"
#include "studio_picture/picture.h"

namespace studio {

// How strongly an overlay shows at source time t: 1 without a fade, else
// rising and falling over `fade` seconds at both ends.
float fade_opacity(const Overlay& overlay, double t);
bool overlay_visible(const Overlay& overlay, double t);
// 0 to 20: the steps in which a fading mark is drawn again.
std::uint8_t fade_level(const Overlay& overlay, double t);
// The mark with its colours' alphas (and a spotlight's dim) times `factor`.
MarkKind faded(const MarkKind& kind, float factor);

struct OverlayKey {
    std::uint32_t id = 0;
    std::uint8_t level = 0;
    friend bool operator==(const OverlayKey&, const OverlayKey&) = default;
};

struct FrameComposer {
    VideoEdit edit;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    // The marks' layer as last drawn, for the keys and size it was drawn at.
    struct Cache {
        std::vector<OverlayKey> keys;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        Picture layer;
    };
    std::optional<Cache> cache;
    // How many times the marks were drawn, for the tests of the cache.
    std::uint64_t drawn_layers = 0;
};

// `frame` is the source frame on screen at t, possibly decoded smaller than
// the source size.
Picture render_output_frame(FrameComposer& composer, const Picture& frame, double t, std::uint32_t out_width,
                            std::uint32_t out_height);
// Whether `render_output_frame` would give a frame of that size back
// unchanged at t: nothing cut, nothing scaled, no mark showing.
bool leaves_frame_as_is(const FrameComposer& composer, std::uint32_t frame_width, std::uint32_t frame_height, double t,
                        std::uint32_t out_width, std::uint32_t out_height);
// The size the edit gives a still frame with its longer side at most
// `max_side`.
std::pair<std::uint32_t, std::uint32_t> still_frame_size(std::uint32_t source_width, std::uint32_t source_height,
                                                         const VideoEdit& edit, std::uint32_t max_side);
Picture compose_frame(const Picture& frame, std::uint32_t source_width, std::uint32_t source_height,
                      const VideoEdit& edit, double t, std::uint32_t max_side);

// One mark drawn alone for the editor's canvas, with the rectangle of the
// source frame it covers.
struct MarkSprite {
    media::SurfaceFrame image;
    Rect placement;
};
std::optional<MarkSprite> mark_sprite(const MarkKind& kind, std::uint32_t frame_width, std::uint32_t frame_height,
                                      float scale);
// The placement rectangle alone.
Rect sprite_placement(const MarkKind& kind, std::uint32_t frame_width, std::uint32_t frame_height);

// A pixel count from a float: negative and not-a-number 0, beyond 32 bits
// the largest.
std::uint32_t saturate_side(double value);
// Even, and 2 for what would be below 3: the encoders take even sides.
std::uint32_t even_side(std::uint32_t side);

// Red and blue swapped in place, for the UI's BGRA images.
void swap_red_blue(Picture& picture);

}  // namespace studio
