/*
 * Pure functions that place the picture on the canvas and carry points between picture, view and
 * window space. canvas_picture picks the mode and size, and place_picture turns them into a
 * CanvasLayout by fitting or by a zoom with a limited pan. A pointer position then goes through
 * window_to_view and view_to_picture, while drawing takes the opposite path. The hit tests and
 * crop_from_drag work in picture space, with pointer_tolerance giving their reach in the same
 * unit. Nothing is kept between calls, so a layout is only good for the bounds, edit and picture
 * size it was made from.
 */
#include "studio_views/canvas_geometry.h"

#include <algorithm>
#include <cmath>

namespace studio {

namespace {

Point crop_origin(const ImageEdit& edit, std::uint32_t width, std::uint32_t height) {
    if (!edit.crop) return {0, 0};
    const auto [w, h] = edit.oriented_size(width, height);
    const Rect c = edit.crop->clamp_to(w, h);
    return {c.x, c.y};
}

// The padding counts output pixels, so the conversions add it after scaling and take it off before
// dividing.
float frame_padding(const ImageEdit& edit) { return edit.frame ? float(edit.frame->padding) : 0.0f; }

// Tested on one axis at a time, so two calls make a square reach around a point, not a round one.
bool near(float a, float b, float reach) { return std::abs(a - b) <= reach; }

// Projects p on the segment and holds the foot between its ends. For a (0,0), b (10,0) and p
// (3,4), u is 0.3 and the distance 4; for p (13,4), u is held at 1 and the distance is 5. A
// segment without length counts as the point a.
float segment_distance(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = dx * dx + dy * dy;
    float u = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
    u = std::clamp(u, 0.0f, 1.0f);
    return std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
}

// A negative grow shrinks the rectangle; once it takes more than half a side away, no point is
// inside.
bool inside(const Rect& r, Point p, float grow) {
    return p.x >= r.x - grow && p.x <= r.x + r.width + grow && p.y >= r.y - grow && p.y <= r.y + r.height + grow;
}

}  // namespace

std::pair<CanvasMode, std::pair<float, float>> canvas_picture(const CanvasScene& scene, const CanvasBounds& bounds) {
    if (!scene.picture || !scene.edit) return {CanvasMode::Empty, {0, 0}};
    const auto [w, h] = *scene.picture;
    std::pair<CanvasMode, std::pair<float, float>> shown;
    // Comparing wins over cropping and uses the decoded size as it is, without turning, crop or
    // frame.
    if (scene.comparing) {
        shown = {CanvasMode::Output, {float(w), float(h)}};
    } else if (scene.cropping) {
        shown = {CanvasMode::Oriented, scene.edit->oriented_size(w, h)};
    } else {
        const Size result = scene.edit->result_size(w, h);
        shown = {CanvasMode::Output, {float(result.width), float(result.height)}};
    }
    if (bounds.width <= 0 || bounds.height <= 0) return {CanvasMode::Empty, {0, 0}};
    return shown;
}

// The limit is the shift from the centre at which pan_keeps points still overlap. With an 800 wide
// area and a 1000 wide picture at scale 1 it is 900 - 64 = 836: the left edge moves from -100 to
// at most 736, which leaves 64 in view.
Point limited_pan(Point pan, const CanvasBounds& bounds, float width, float height, float scale) {
    const float lx = std::max((bounds.width + width * scale) / 2 - pan_keeps, 0.0f);
    const float ly = std::max((bounds.height + height * scale) / 2 - pan_keeps, 0.0f);
    return {std::clamp(pan.x, -lx, lx), std::clamp(pan.y, -ly, ly)};
}

CanvasLayout place_picture(const CanvasScene& scene, const CanvasBounds& bounds, std::optional<float> zoom, Point pan) {
    const auto [mode, size] = canvas_picture(scene, bounds);
    CanvasLayout layout;
    layout.mode = mode;
    if (mode == CanvasMode::Empty) return layout;
    const auto [w, h] = size;
    float scale = 1;
    Point used{0, 0};
    if (!zoom) {
        const float a = (bounds.width - 2 * fit_margin) / w;
        const float b = (bounds.height - 2 * fit_margin) / h;
        // A side is NaN only for 0/0, and then the other side decides alone.
        scale = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
        if (std::isnan(scale)) scale = 1;
        // Fitting never enlarges a picture, and an area smaller than its two margins gives a
        // negative scale that ends at 0.01. For 1600x1000 in 856x456 the sides give 0.5 and 0.4,
        // so the scale is 0.4.
        scale = std::clamp(scale, 0.01f, 1.0f);
    } else {
        scale = std::clamp(*zoom, zoom_least, zoom_most);
        used = limited_pan(pan, bounds, w, h, scale);
    }
    layout.scale = scale;
    layout.width = w;
    layout.height = h;
    // Pan is an offset from the centred position, which is why fit mode leaves it at zero.
    layout.x = bounds.x + (bounds.width - w * scale) / 2 + used.x;
    layout.y = bounds.y + (bounds.height - h * scale) / 2 + used.y;
    return layout;
}

// Scales the distance from the anchor to the picture's corner, then expresses the new corner as a
// pan from the centre. With an 800 wide area at 0, a 400 wide picture at x 200 and scale 1, anchor
// 300 and z 2, the corner goes to 100 and the pan is 100; the anchor stays over view pixel 100.
// The pan is not limited here, as place_picture does that.
std::pair<float, Point> zoom_about(const CanvasLayout& layout, const CanvasBounds& bounds, Point anchor, float z) {
    z = std::clamp(z, zoom_least, zoom_most);
    const float ratio = z / layout.scale;
    const float nx = anchor.x - (anchor.x - layout.x) * ratio;
    const float ny = anchor.y - (anchor.y - layout.y) * ratio;
    const Point pan{nx - bounds.x - (bounds.width - layout.width * z) / 2,
                    ny - bounds.y - (bounds.height - layout.height * z) / 2};
    return {z, pan};
}

Rect visible_rect(const ImageEdit& edit, std::uint32_t width, std::uint32_t height) {
    const auto [w, h] = edit.oriented_size(width, height);
    if (edit.crop) return edit.crop->clamp_to(w, h);
    return {0, 0, w, h};
}

// Only Output has crop, scale and frame applied, so the other modes pass the point through. With a
// crop starting at 100, scale 0.5 and padding 20, x 300 becomes 120. view_to_picture undoes these
// steps in reverse order, so the two must change together.
Point picture_to_view(Point p, CanvasMode mode, const ImageEdit& edit, std::uint32_t width, std::uint32_t height) {
    if (mode != CanvasMode::Output) return p;
    const Point origin = crop_origin(edit, width, height);
    const auto [sx, sy] = edit.output_scale(width, height);
    const float pad = frame_padding(edit);
    return {(p.x - origin.x) * sx + pad, (p.y - origin.y) * sy + pad};
}

Point view_to_picture(Point v, CanvasMode mode, const ImageEdit& edit, std::uint32_t width, std::uint32_t height) {
    if (mode != CanvasMode::Output) return v;
    const Point origin = crop_origin(edit, width, height);
    const auto [sx, sy] = edit.output_scale(width, height);
    const float pad = frame_padding(edit);
    return {(v.x - pad) / sx + origin.x, (v.y - pad) / sy + origin.y};
}

Point window_to_view(const CanvasLayout& layout, Point window) {
    return {(window.x - layout.x) / layout.scale, (window.y - layout.y) / layout.scale};
}

Point view_to_window(const CanvasLayout& layout, Point view) {
    return {layout.x + view.x * layout.scale, layout.y + view.y * layout.scale};
}

// Dividing by the layout scale gives view pixels; in Output the mean of the two output scales
// takes them on to picture pixels. At layout scale 0.5 and output scale 2 the result is 16 * 0.5 =
// 8.
float pointer_tolerance(const CanvasLayout& layout, const ImageEdit& edit, std::uint32_t width, std::uint32_t height) {
    float k = 1;
    if (layout.mode == CanvasMode::Output) {
        const auto [sx, sy] = edit.output_scale(width, height);
        k = 1 / ((sx + sy) / 2);
    }
    return 8 / layout.scale * k;
}

Rect grown(Rect r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

Rect selection_bounds(const MarkKind& kind) {
    Rect b = kind.bounds();
    if (const auto* text = std::get_if<MarkKind::Text>(&kind.shape); text && text->text.empty()) {
        b.width = 3 * text->size;
        b.height = 1.25f * text->size;
    }
    return b;
}

// Even numbers are corners and odd ones the middles of sides; the crop code relies on this when it
// tests h % 2.
Point rect_handle(const Rect& r, Handle handle) {
    const float l = r.x, t = r.y, rr = r.x + r.width, b = r.y + r.height;
    const float mx = r.x + r.width / 2, my = r.y + r.height / 2;
    switch (handle) {
        case 0:
            return {l, t};
        case 1:
            return {mx, t};
        case 2:
            return {rr, t};
        case 3:
            return {rr, my};
        case 4:
            return {rr, b};
        case 5:
            return {mx, b};
        case 6:
            return {l, b};
        default:
            return {l, my};
    }
}

// Boxes answer with corners only, in rect_handle's numbers; arrows and lines use 8 for the start
// and 9 for the end. The position returned is the handle's own, not the pointer's.
std::optional<std::pair<Handle, Point>> mark_handle_at(const MarkKind& kind, Point p, float reach) {
    if (kind.is_box()) {
        const Rect box = kind.bounds();
        const float x = box.x, y = box.y, right = box.x + box.width, bottom = box.y + box.height;
        if (near(x, p.x, reach) && near(y, p.y, reach)) return std::pair<Handle, Point>{0, {x, y}};
        // On a box so narrow that both sides are in reach, the right corners win here, so the
        // bottom gives 4 and not 6.
        if (!near(right, p.x, reach)) {
            if (near(x, p.x, reach) && near(bottom, p.y, reach)) return std::pair<Handle, Point>{6, {x, bottom}};
        } else {
            if (near(y, p.y, reach)) return std::pair<Handle, Point>{2, {right, y}};
            if (near(bottom, p.y, reach)) return std::pair<Handle, Point>{4, {right, bottom}};
        }
        return std::nullopt;
    }
    const Point* from = nullptr;
    const Point* to = nullptr;
    if (const auto* a = std::get_if<MarkKind::Arrow>(&kind.shape)) from = &a->from, to = &a->to;
    if (const auto* l = std::get_if<MarkKind::Line>(&kind.shape)) from = &l->from, to = &l->to;
    if (!from) return std::nullopt;
    // The end is tested before the start, so it is the one picked when a short line has both in
    // reach.
    if (near(to->x, p.x, reach) && near(to->y, p.y, reach)) return std::pair<Handle, Point>{9, *to};
    if (near(from->x, p.x, reach) && near(from->y, p.y, reach)) return std::pair<Handle, Point>{8, *from};
    return std::nullopt;
}

bool mark_hit(const MarkKind& kind, Point p, float t) {
    return std::visit(
        [&](const auto& k) -> bool {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, MarkKind::Rect> || std::is_same_v<K, MarkKind::Ellipse>) {
                const Rect box{k.x, k.y, k.width, k.height};
                if (k.fill) return inside(box, p, t);
                const float s = k.stroke + t;
                // Without a fill only a band around the border picks the mark, so what lies within
                // it stays reachable. With stroke 4 and tolerance 8 the band goes 12 to each side.
                // Ellipses are tested by their box as well.
                return inside(box, p, s) && !inside(box, p, -s);
            } else if constexpr (std::is_same_v<K, MarkKind::Arrow> || std::is_same_v<K, MarkKind::Line>) {
                return segment_distance(p, k.from, k.to) <= k.stroke / 2 + t;
            } else if constexpr (std::is_same_v<K, MarkKind::Pen>) {
                const auto& points = k.points.get();
                for (std::size_t i = 1; i < points.size(); ++i)
                    if (segment_distance(p, points[i - 1], points[i]) <= k.stroke / 2 + t) return true;
                return false;
            } else {
                return inside(kind.bounds(), p, t);
            }
        },
        kind.shape);
}

std::optional<Handle> crop_handle_at(const Rect& crop, Point p, float reach, bool ratio_locked) {
    for (Handle h = 0; h < 8; ++h) {
        // A locked ratio leaves out the side handles, matching what paint_crop draws.
        if (ratio_locked && h % 2 == 1) continue;
        const Point at = rect_handle(crop, h);
        if (near(at.x, p.x, reach) && near(at.y, p.y, reach)) return h;
    }
    return std::nullopt;
}

Rect crop_from_drag(const Rect& start, Point press, Point current, std::optional<Handle> handle, bool fresh,
                    std::optional<float> ratio, float width, float height) {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (fresh) {
        x1 = press.x, y1 = press.y, x2 = current.x, y2 = current.y;
        if (ratio) {
            // The width sets the height, and the pointer's vertical side of the press sets the
            // direction. With ratio 1.5, a press at (100,100) and the pointer at (250,90), the
            // side is 100 and y2 is 0.
            const float side = std::abs(current.x - press.x) / *ratio;
            y2 = current.y < press.y ? press.y - side : press.y + side;
        }
    } else if (!handle) {
        const float dx = current.x - press.x, dy = current.y - press.y;
        // Holding the position rather than the edges keeps the crop's size at the border; the
        // inner max keeps the upper limit from falling below zero, as std::clamp needs.
        const float x = std::clamp(start.x + dx, 0.0f, std::max(width - start.width, 0.0f));
        const float y = std::clamp(start.y + dy, 0.0f, std::max(height - start.height, 0.0f));
        return Rect{x, y, start.width, start.height}.clamp_to(width, height);
    } else {
        const float dx = current.x - press.x, dy = current.y - press.y;
        x1 = start.x, y1 = start.y, x2 = start.x + start.width, y2 = start.y + start.height;
        const Handle h = *handle;
        // Only the edges that belong to the handle move, so the opposite ones stay fixed.
        if (h == 0 || h == 6 || h == 7) x1 += dx;
        if (h == 2 || h == 3 || h == 4) x2 += dx;
        if (h == 0 || h == 1 || h == 2) y1 += dy;
        if (h == 4 || h == 5 || h == 6) y2 += dy;
        if (ratio && h % 2 == 0) {
            // Width leads again, taken as at least 1, and the sign keeps a crop that was pulled
            // past its opposite edge on that side. Handles 0 and 2 hold the bottom, 4 and 6 the
            // top. Pulling handle 4 of a 200x100 crop 100 to the right at ratio 2 gives 300x150.
            float side = std::max(std::abs(x2 - x1), 1.0f) / *ratio;
            if (y2 - y1 < 0) side = -side;
            if (h == 0 || h == 2)
                y1 = y2 - side;
            else
                y2 = y1 + side;
        }
    }
    // The corners may have crossed during the drag, so they are put in order before clamping.
    const Rect box{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
    return box.clamp_to(width, height);
}

}  // namespace studio
