#pragma once

// How the video canvas lays the frame out and how its spaces meet: source
// pixels of the upright frame (where marks and the crop live) and window
// points. Also the canvas's drags, the marks showing at the playhead, the
// pointer's tolerances and the crop a drag describes. Arithmetic only;
// nothing here draws.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "studio/steps.h"
#include "studio/video/edit.h"

namespace studio {

struct CanvasView {
    // The part of the frame shown, in source pixels.
    Rect region;
    // Window point of the region's top-left corner.
    Point origin;
    // Window points per source pixel.
    float scale = 1;
    friend bool operator==(const CanvasView&, const CanvasView&) = default;
};

// The frame shown whole with the crop tool or without a crop, else the
// crop; fitted into the bounds with 20 points of margin on each side. None
// without a frame size or without room.
std::optional<CanvasView> fit_canvas_view(const Rect& bounds, std::uint32_t width, std::uint32_t height,
                                          const std::optional<Rect>& crop, bool cropping);
Point window_to_source(const CanvasView& view, Point window);
Point source_to_window(const CanvasView& view, Point source);

// Eight screen points in source pixels: how near the pointer must come to a
// mark, and the least length of a drawing.
inline float mark_reach(const CanvasView& view) { return 8 / view.scale; }
// Twelve screen points: half the side of a handle's square.
inline float handle_reach(const CanvasView& view) { return 1.5f * mark_reach(view); }
// The spacing of a pen's recorded points.
inline float pen_spacing(const CanvasView& view) { return mark_reach(view) / 3; }
// The least side of a crop, in source pixels.
inline constexpr float least_crop_side = 16;

// The canvas's gestures, kept by the editor while the button is held.
struct DrawMarkDrag {
    // The pointer's path, from the press point.
    std::vector<Point> points;
    Point start;
    Point current;
    std::uint8_t tool = 0;
};
struct MoveMarkDrag {
    Point start;
    Point current;
    std::uint32_t id = 0;
};
struct ResizeMarkDrag {
    std::uint32_t id = 0;
    Point current;
    Handle handle = 0;
};
inline constexpr Handle whole_box = 255;
struct CropDrag {
    // The crop when pressed.
    Rect start_rect;
    Point start;
    Point current;
    // 0..7, or `whole_box` for a move or a new box.
    Handle handle = whole_box;
    bool new_box = false;
};

// How strongly the overlay shows at source time t: 0 outside its span,
// rising and falling over its fade at both ends.
float overlay_opacity(const Overlay& overlay, double t);
// The overlays shown at t, in the edit's order, with the selected one
// wherever its times lie.
std::vector<const Overlay*> visible_overlays(const VideoEdit& edit, double t, std::optional<std::uint32_t> selected);
const Overlay* find_overlay(const VideoEdit& edit, std::uint32_t id);

// The crop a crop drag describes at its current point, held in the frame;
// `ratio` is the locked width over height.
Rect crop_drag_rect(const CropDrag& drag, std::uint32_t width, std::uint32_t height, std::optional<float> ratio);

// The handle of the selected mark under the pointer: an arrow's or line's
// end first, else a box's corners.
std::optional<Handle> selected_mark_handle(const MarkKind& kind, Point p, float reach);
// The topmost of the overlays that the pointer picks.
std::optional<std::uint32_t> overlay_under(const std::vector<const Overlay*>& shown, Point p, float reach);
// The crop handle under the pointer: corners only with a locked ratio.
std::optional<Handle> crop_box_handle(const Rect& crop, Point p, float reach, bool ratio_locked);

}  // namespace studio
