/*
 * Fits the frame or its crop into the canvas, converts points between window and source pixels,
 * and works out visible overlays, pointer hits and crop drags. The view from fit_canvas_view
 * carries the region, origin and scale that both conversions read, so a round trip needs the same
 * view both ways. Nothing is kept between calls.
 */
#include "studio_video_views/canvas_geometry.h"

#include <algorithm>
#include <cmath>

#include "studio_video/compose.h"
#include "studio_views/canvas_geometry.h"

namespace studio {

std::optional<CanvasView> fit_canvas_view(const Rect& bounds, std::uint32_t width, std::uint32_t height,
                                          const std::optional<Rect>& crop, bool cropping) {
    // The negated comparisons turn away NaN sizes as well as zero and negative ones.
    if (width == 0 || height == 0 || !(bounds.width > 0) || !(bounds.height > 0)) return std::nullopt;
    const Rect region =
        cropping || !crop ? Rect{0, 0, float(width), float(height)} : crop->clamp_to(float(width), float(height));
    // The 40 is both margins together. An 840 by 640 canvas with a 1600 by 900 frame gives 800 /
    // 1600 = 0.5 across and 600 / 900 = 0.67 down, so the scale is 0.5 and the frame starts 20
    // points in and 95 down.
    const float by_height = (bounds.height - 40) / region.height, by_width = (bounds.width - 40) / region.width;
    float scale = std::isnan(by_height) ? by_width : std::min(by_height, by_width);
    // A canvas narrower than its margins still shows a speck of the frame.
    scale = std::max(scale, 0.01f);
    // A region without width or height can make both quotients 0 / 0, and std::max hands back a
    // NaN first argument.
    if (std::isnan(scale)) scale = 0.01f;
    return CanvasView{
        .region = region,
        .origin = {bounds.x + (bounds.width - region.width * scale) / 2,
                   bounds.y + (bounds.height - region.height * scale) / 2},
        .scale = scale,
    };
}

Point window_to_source(const CanvasView& view, Point window) {
    return {(window.x - view.origin.x) / view.scale + view.region.x,
            (window.y - view.origin.y) / view.scale + view.region.y};
}

Point source_to_window(const CanvasView& view, Point source) {
    return {(source.x - view.region.x) * view.scale + view.origin.x,
            (source.y - view.region.y) * view.scale + view.origin.y};
}

float overlay_opacity(const Overlay& overlay, double t) {
    if (t < overlay.start || t > overlay.end) return 0;
    return fade_opacity(overlay, t);
}

std::vector<const Overlay*> visible_overlays(const VideoEdit& edit, double t, std::optional<std::uint32_t> selected) {
    std::vector<const Overlay*> out;
    // The selected overlay gets in even at opacity 0. The pointers lead into edit.overlays and
    // hold only until that vector changes.
    for (const Overlay& o : edit.overlays)
        if ((selected && o.id == *selected) || overlay_opacity(o, t) > 0) out.push_back(&o);
    return out;
}

const Overlay* find_overlay(const VideoEdit& edit, std::uint32_t id) {
    for (const Overlay& o : edit.overlays)
        if (o.id == id) return &o;
    return nullptr;
}

Rect crop_drag_rect(const Drag::Crop& drag, std::uint32_t width, std::uint32_t height, std::optional<float> ratio) {
    const float w = float(width), h = float(height);
    const Point s = drag.start, c = drag.current;
    const Rect& r = drag.start_rect;
    float left = 0, top = 0, right = 0, bottom = 0;
    if (drag.new_box) {
        left = s.x, top = s.y, right = c.x, bottom = c.y;
        if (ratio) {
            // With a locked ratio the width alone sets the height, and the pointer only picks up
            // or down: a drag from (100, 100) to (260, 50) at 16:9 gives a side of 90 and a bottom
            // of 10.
            const float side = std::abs(c.x - s.x) / *ratio;
            bottom = c.y < s.y ? s.y - side : s.y + side;
        }
    } else if (drag.handle == whole_box) {
        // A moved box keeps its size and stops at the frame's edge. The inner max keeps the upper
        // limit from falling below 0, which std::clamp does not allow.
        const float x = std::clamp(r.x + c.x - s.x, 0.0f, std::max(w - r.width, 0.0f));
        const float y = std::clamp(r.y + c.y - s.y, 0.0f, std::max(h - r.height, 0.0f));
        return Rect{x, y, r.width, r.height}.clamp_to(w, h);
    } else {
        const Handle k = drag.handle;
        left = r.x, top = r.y, right = r.x + r.width, bottom = r.y + r.height;
        // Handles run clockwise from the top-left corner, so corners are even and edges odd.
        if (k == 0 || k == 6 || k == 7) left = c.x;
        if (k == 2 || k == 3 || k == 4) right = c.x;
        if (k == 0 || k == 1 || k == 2) top = c.y;
        if (k == 4 || k == 5 || k == 6) bottom = c.y;
        if (ratio && k % 2 == 0) {
            // The edge opposite the corner stays put while the height follows the width, taken as
            // at least 1 pixel so that the box keeps some height.
            const float side = std::max(std::abs(right - left), 1.0f) / *ratio;
            if (k == 0 || k == 2)
                top = bottom - (bottom - c.y < 0 ? -side : side);
            else
                bottom = top + (c.y - top < 0 ? -side : side);
        }
    }
    // A handle dragged past the opposite edge leaves left beyond right or top beyond bottom; this
    // puts them in order again.
    const Rect box{std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top)};
    return box.clamp_to(w, h);
}

std::optional<Handle> selected_mark_handle(const MarkKind& kind, Point p, float reach) {
    if (const auto hit = mark_handle_at(kind, p, reach)) return hit->first;
    return std::nullopt;
}

std::optional<std::uint32_t> overlay_under(const std::vector<const Overlay*>& shown, Point p, float reach) {
    // Later overlays count as lying on top, so the search runs from the back.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (mark_hit((*it)->kind, p, reach)) return (*it)->id;
    return std::nullopt;
}

std::optional<Handle> crop_box_handle(const Rect& crop, Point p, float reach, bool ratio_locked) {
    return crop_handle_at(crop, p, reach, ratio_locked);
}

}  // namespace studio
