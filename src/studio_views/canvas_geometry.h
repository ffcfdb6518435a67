#pragma once

// Where the picture canvas lays the picture out and how its three spaces
// meet: picture space (pixels of the turned picture, where marks and the
// crop live), view space (pixels of what the canvas shows) and window
// points. Also the hit tests of the pointer and the crop a drag describes.
// All of it is arithmetic over the edit; nothing here draws.

#include <cstdint>
#include <optional>

#include "studio/edit/image_edit.h"
#include "studio/steps.h"

namespace studio {

enum class CanvasMode : std::uint8_t {
    // The edited result.
    Output,
    // The whole turned picture, while the crop is edited.
    Oriented,
    // Nothing could be placed.
    Empty,
};

// The canvas element's window bounds at the last layout.
using CanvasBounds = Rect;

struct CanvasLayout {
    // Window position of the shown picture's top-left corner.
    float x = 0;
    float y = 0;
    // Canvas points per view pixel.
    float scale = 1;
    // The shown picture in view pixels.
    float width = 0;
    float height = 0;
    CanvasMode mode = CanvasMode::Empty;
};

// What the canvas shows of its document at one render.
struct CanvasScene {
    // The picture's decoded size; none while it opens or after it failed.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> picture;
    const ImageEdit* edit = nullptr;
    bool cropping = false;
    bool comparing = false;
};

inline constexpr float fit_margin = 28;
inline constexpr float zoom_least = 0.02f;
inline constexpr float zoom_most = 32;
// How much of a zoomed picture a pan keeps in view.
inline constexpr float pan_keeps = 64;

// The mode and the picture's size in view pixels.
std::pair<CanvasMode, std::pair<float, float>> canvas_picture(const CanvasScene& scene, const CanvasBounds& bounds);
// The layout for fit mode (no zoom) or an explicit zoom with its pan.
CanvasLayout place_picture(const CanvasScene& scene, const CanvasBounds& bounds, std::optional<float> zoom, Point pan);
// The pan used for a frame: at most so far that a piece of the picture stays.
Point limited_pan(Point pan, const CanvasBounds& bounds, float width, float height, float scale);

// The zoom and pan that put `scale` at `z` with the window point `anchor`
// over the same picture point.
std::pair<float, Point> zoom_about(const CanvasLayout& layout, const CanvasBounds& bounds, Point anchor, float z);

// The crop held in the turned picture, or the whole turned picture.
Rect visible_rect(const ImageEdit& edit, std::uint32_t width, std::uint32_t height);

// Picture space to view space and back, for the mode.
Point picture_to_view(Point p, CanvasMode mode, const ImageEdit& edit, std::uint32_t width, std::uint32_t height);
Point view_to_picture(Point v, CanvasMode mode, const ImageEdit& edit, std::uint32_t width, std::uint32_t height);
// A window point's view point.
Point window_to_view(const CanvasLayout& layout, Point window);
Point view_to_window(const CanvasLayout& layout, Point view);

// Eight screen points in picture pixels: how near the pointer must come.
float pointer_tolerance(const CanvasLayout& layout, const ImageEdit& edit, std::uint32_t width, std::uint32_t height);

// The rectangle with `by` more on every side.
Rect grown(Rect r, float by);
// What the selection outlines: the mark's bounds, and for a text that has
// no letters yet a box of its size, so that it can still be seen.
Rect selection_bounds(const MarkKind& kind);

// The eight positions on a rectangle, clockwise from the top-left.
Point rect_handle(const Rect& r, Handle handle);
// The handle of the selected mark under the pointer, with its position.
std::optional<std::pair<Handle, Point>> mark_handle_at(const MarkKind& kind, Point p, float reach);
// Whether the pointer picks the mark.
bool mark_hit(const MarkKind& kind, Point p, float tolerance);
// The crop handle under the pointer (corners only with a locked ratio).
std::optional<Handle> crop_handle_at(const Rect& crop, Point p, float reach, bool ratio_locked);

// The crop that a drag from `press` to `current` makes of `start`, held in
// the turned picture of `width` by `height`. `handle` none moves the crop;
// `fresh` draws a new one from the press.
Rect crop_from_drag(const Rect& start, Point press, Point current, std::optional<Handle> handle, bool fresh,
                    std::optional<float> ratio, float width, float height);

}  // namespace studio
