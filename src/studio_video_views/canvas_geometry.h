#pragma once

// How the video canvas lays the frame out and how its spaces meet: source
// pixels of the upright frame (where marks and the crop live) and window
// points. Also the marks showing at the playhead, the
// pointer's tolerances and the crop a drag describes. The view and the
// drags are the editor's (video_editor.h). Arithmetic only;
// nothing here draws.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "studio/steps.h"
#include "studio/video/edit.h"
#include "studio_video_views/video_editor.h"

namespace studio {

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

// How strongly the overlay shows at source time t: 0 outside its span,
// rising and falling over its fade at both ends.
float overlay_opacity(const Overlay& overlay, double t);
// The overlays shown at t, in the edit's order, with the selected one
// wherever its times lie.
std::vector<const Overlay*> visible_overlays(const VideoEdit& edit, double t, std::optional<std::uint32_t> selected);
const Overlay* find_overlay(const VideoEdit& edit, std::uint32_t id);

// The crop a crop drag describes at its current point, held in the frame;
// `ratio` is the locked width over height.
Rect crop_drag_rect(const Drag::Crop& drag, std::uint32_t width, std::uint32_t height, std::optional<float> ratio);

// The handle of the selected mark under the pointer: an arrow's or line's
// end first, else a box's corners.
std::optional<Handle> selected_mark_handle(const MarkKind& kind, Point p, float reach);
// The topmost of the overlays that the pointer picks.
std::optional<std::uint32_t> overlay_under(const std::vector<const Overlay*>& shown, Point p, float reach);
// The crop handle under the pointer: corners only with a locked ratio.
std::optional<Handle> crop_box_handle(const Rect& crop, Point p, float reach, bool ratio_locked);

}  // namespace studio
