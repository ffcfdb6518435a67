// The video canvas as drawn: the frame at the playhead fitted into the
// area, the marks showing at that moment at their fade, the gesture's
// preview, the selection with its handles or the crop box; and the pointer
// handlers that draw, pick, move and resize marks and drag the crop.

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <fmt/format.h>

#include "gui/images.h"
#include "kit/theme.h"
#include "studio_video/compose.h"
#include "studio_video/video_document.h"
#include "studio_video_views/canvas_geometry.h"
#include "studio_video_views/canvas_marks.h"
#include "studio_video_views/video_editor.h"
#include "studio_views/actions.h"
#include "studio_views/canvas_geometry.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

// Never above 1280 pixels on the long side: the canvas only scales them.
constexpr float sprite_longest = 1280;

// Scales the alpha the colour already has instead of setting it: a theme colour at 0.8 with factor
// 0.5 ends at 0.4. The colour comes in by value, so the caller's own stays as it was.
QColor with_alpha_times(QColor c, float factor) {
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

QColor qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }

// Marks with the same description share a fingerprint, so a change that the description leaves out
// never leads refresh_mark_sprites to draw a new picture.
std::uint64_t fingerprint(const MarkKind& kind) { return std::hash<std::string>{}(kind.description()); }

// Blur and pixelate marks get no picture job. add_marks shows them as plain boxes, and they split
// the runs of mark pictures.
bool is_hidden_area(const MarkKind& kind) {
    return std::holds_alternative<MarkKind::Blur>(kind.shape) || std::holds_alternative<MarkKind::Pixelate>(kind.shape);
}

// Places canvas children in canvas points from source pixels.
struct Placer {
    CanvasView view;
    // The canvas's own place in the window, which `at` takes off again.
    Rect bounds;

    // Children are placed from the canvas's corner while the view maps to window points. With the
    // canvas at x = 200, a source point that falls on window x = 350 gets left = 150.
    Point at(Point source) const {
        const Point w = source_to_window(view, source);
        return {w.x - bounds.x, w.y - bounds.y};
    }
    gui::Element box(const Rect& r, std::string id) const {
        const Point a = at({r.x, r.y});
        return gui::div()
            .id(std::move(id))
            .absolute()
            .left(gui::px(a.x))
            .top(gui::px(a.y))
            .w(gui::px(r.width * view.scale))
            .h(gui::px(r.height * view.scale));
    }
    // A 1-point ring just outside the rectangle.
    gui::Element outline_box(const Rect& r, const QColor& ring) const {
        // Both corners are mapped and then sorted, so a rectangle of negative width or height
        // still gives a proper box. One mapped to 10..50 across gets left 9 and width 42, the ring
        // taking the extra point on each side.
        const Point a = at({r.x, r.y}), b = at({r.x + r.width, r.y + r.height});
        return gui::div()
            .id("video-outline")
            .absolute()
            .left(gui::px(std::min(a.x, b.x) - 1))
            .top(gui::px(std::min(a.y, b.y) - 1))
            .w(gui::px(std::abs(b.x - a.x) + 2))
            .h(gui::px(std::abs(b.y - a.y) + 2))
            .border(1)
            .border_color(ring);
    }
    // The square is centred on the point and keeps its 8 points at any zoom: a point at 100 is
    // covered from 96 to 104. The index goes only into the element's id, so it has to differ among
    // the handles shown together.
    gui::Element handle_square(Point p, std::size_t index, const QColor& ring) const {
        const Point a = at(p);
        return gui::div()
            .id(fmt::format("video-handle-{}", index))
            .absolute()
            .left(gui::px(a.x - 4))
            .top(gui::px(a.y - 4))
            .w(gui::px(8))
            .h(gui::px(8))
            .bg(Qt::white)
            .border(1)
            .border_color(ring)
            .rounded(gui::px(2));
    }
};

// The move and release handlers act on these four drags only. With another state, or no drag at
// all, they return without touching it.
bool is_canvas_drag(const Drag& drag) {
    return drag.as<Drag::DrawMark>() || drag.as<Drag::MoveMark>() || drag.as<Drag::ResizeMark>() ||
           drag.as<Drag::Crop>();
}

Rect frame_rect(std::uint32_t w, std::uint32_t h) { return {0, 0, float(w), float(h)}; }

// The stored crop is clamped to the frame before use. Without a crop the whole frame stands in, so
// the crop tool has a box to show and drag from the start.
Rect crop_or_frame(const VideoEdit& edit, std::uint32_t w, std::uint32_t h) {
    return edit.crop ? edit.crop->clamp_to(float(w), float(h)) : frame_rect(w, h);
}

// Fewer lines than the painter spreads over its threads.
constexpr int backdrop_run_lines = 64;

// The backdrop around the stage only: the opaque stage would paint over it
// at once, and a translucent fill of the whole canvas costs about as much as
// the frame. The hole lies a little inside the stage, whose edge blends
// over the backdrop as it did over a whole one, and its edges lie on whole
// device pixels, so that the four bands meet without a seam.
void paint_backdrop(QPainter& painter, const QRectF& canvas, const QRectF& stage, const QColor& color) {
    const QTransform to_device = painter.deviceTransform();
    // The stage can reach past the canvas, so the hole is cut to it. A stage from 100 to 500
    // across, inside the canvas, leaves a hole from 102 to 498.
    const QRectF inner = stage.adjusted(2, 2, -2, -2).intersected(canvas);
    // A stage this small, or one outside the canvas, leaves no useful hole: 5 points of width
    // minus 4 of inset is 1. The plain fill is then right, as the stage is painted later and
    // covers its own part.
    if (inner.width() < 2 || inner.height() < 2) {
        painter.fillRect(canvas, color);
        return;
    }
    // The rounding below allows for an offset only, so a painter that also scales or rotates takes
    // this path. Under the odd-even rule the area inside both rectangles counts as outside, which
    // leaves the hole unpainted.
    if (to_device.type() > QTransform::TxTranslate) {
        QPainterPath ring;
        ring.addRect(canvas);
        ring.addRect(inner);
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, color);
        return;
    }
    // Edges are rounded in device pixels and then moved back by the offset. With dx = 0.25 a left
    // edge of 102.5 becomes ceil(102.75) - 0.25 = 102.75. Left and top round up, right and bottom
    // down, so the hole can only shrink and no gap opens beside the stage.
    const double dx = to_device.dx(), dy = to_device.dy();
    const double left = std::ceil(inner.left() + dx) - dx, top = std::ceil(inner.top() + dy) - dy;
    const double right = std::floor(inner.right() + dx) - dx, bottom = std::floor(inner.bottom() + dy) - dy;
    // The upper and lower bands span the whole width, and the side bands run only from `top` to
    // `bottom`. No spot is filled twice, which would show as a darker patch with a translucent
    // colour.
    const QRectF across[] = {
        {canvas.left(), canvas.top(), canvas.width(), top - canvas.top()},
        {canvas.left(), bottom, canvas.width(), canvas.bottom() - bottom},
    };
    for (const QRectF& band : across)
        if (band.width() > 0 && band.height() > 0) painter.fillRect(band, color);
    // The painter hands a fill of many lines to its threads a few lines
    // each, which for the narrow bands beside the stage costs many times
    // the filling: they go in runs of lines short enough to stay here,
    // cut on whole device pixels like their ends.
    for (const auto& [from, to] : {std::pair(canvas.left(), left), std::pair(right, canvas.right())}) {
        if (!(to > from)) continue;
        // A side band 150 lines high goes in runs of 64, 64 and 22; the min keeps the last run
        // from passing `bottom`.
        for (double y = top; y < bottom; y += backdrop_run_lines)
            painter.fillRect(QRectF(from, y, to - from, std::min(double(backdrop_run_lines), bottom - y)), color);
    }
}

// Starts a picture job for every mark whose picture is missing or out of
// date, and lets go of the pictures of marks that are gone.
void refresh_mark_sprites(VideoEditor& e, const VideoEdit& edit, std::uint32_t fw, std::uint32_t fh, Cx& cx) {
    // Called at each render before the marks are drawn. It only compares, clears out and starts
    // jobs; a finished picture comes in later through store_overlay_picture.
    runtime::App& app = cx.app();
    // Scales the longer side down to the limit and never up: 1920 by 1080 gives 1280 / 1920, about
    // 0.67, while 1000 by 600 would give 1.28 and is held at 1.
    const float raster = std::min(sprite_longest / float(std::max(fw, fh)), 1.0f);
    std::vector<const Overlay*> stale;
    for (const Overlay& o : edit.overlays) {
        if (is_hidden_area(o.kind)) continue;
        // A mark with no picture is stale at once. When the kind differs but its fingerprint does
        // not, the picture is kept and only the stored kind is brought up to date, so the next
        // render finds them equal and needs no hash.
        const auto have = e.overlay_pictures.find(o.id);
        if (have == e.overlay_pictures.end()) {
            stale.push_back(&o);
        } else if (have->second.kind != o.kind) {
            if (have->second.fingerprint != fingerprint(o.kind))
                stale.push_back(&o);
            else
                have->second.kind = o.kind;
        }
    }
    std::erase_if(e.scaled_sprites, [&](const auto& entry) { return !find_overlay(edit, entry.first); });
    // The picture of a deleted mark may still be on screen, so it moves to the released list,
    // which release_old_pictures empties later. The entry is taken by mutable reference because
    // the picture is moved out just before the entry is erased.
    std::erase_if(e.overlay_pictures, [&](auto& entry) {
        if (find_overlay(edit, entry.first)) return false;
        e.playback.released_pictures.push_back(std::move(entry.second.picture));
        return true;
    });
    for (const Overlay* o : stale) {
        // One job per mark at a time. A mark edited while its job is listed starts no second one;
        // the comparison above is made again at each render and picks the change up then.
        if (e.overlay_jobs.contains(o->id)) continue;
        const std::uint32_t id = o->id;
        const std::uint64_t print = fingerprint(o->kind);
        // The job gets its own copy of the kind: the pointers in `stale` lead into the document's
        // edit, which may change while the background thread draws.
        auto job =
            app.background().spawn([kind = o->kind, fw, fh, raster] { return mark_sprite(kind, fw, fh, raster); });
        // Waits for the background job and hands its picture to the editor if that still lives.
        // The picture is stored with the kind and fingerprint it was drawn from, not the mark's
        // present ones, so an edit made meanwhile still shows up as a difference.
        e.overlay_jobs[id] =
            cx.spawn([job = std::move(job), id, kind = o->kind, print](
                         runtime::WeakEntity<VideoEditor> weak, runtime::App& app) mutable -> runtime::Task<void> {
                auto sprite = co_await std::move(job);
                std::optional<OverlayPicture> picture;
                // When no sprite could be made the picture stays empty, and store_overlay_picture
                // is called all the same so that the editor learns the job has ended.
                if (sprite)
                    picture = OverlayPicture{std::move(sprite->image), sprite->placement, std::move(kind), print};
                weak.update_if_live(
                    app, [&](VideoEditor& e, Cx& cx) { e.store_overlay_picture(id, std::move(picture), cx); });
            });
    }
}

// The backdrop around the stage, and the stage with the player's frame or
// the still over it.
void add_stage(gui::Element& root, const VideoEditor& e, const Placer& place, std::uint32_t fw, std::uint32_t fh,
               const ShownFrame* still, QColor backdrop) {
    // The part of the source on view, in source pixels; every size here is multiplied by the scale
    // to get canvas points.
    const Rect& region = place.view.region;
    const float s = place.view.scale;
    const Point corner = place.at({region.x, region.y});
    const QRectF stage_box(corner.x, corner.y, region.width * s, region.height * s);
    root.child(gui::canvas([stage_box, backdrop](QPainter& painter, const QRectF& r, const gui::Window&) {
                   paint_backdrop(painter, r, stage_box.translated(r.topLeft()), backdrop);
               })
                   .id("video-backdrop")
                   .absolute()
                   .left(gui::px(0))
                   .top(gui::px(0))
                   .size_full());
    // Clipping matters here: the player's frame below is laid out at full size and sticks out of
    // the stage wherever a crop hides part of it.
    auto stage = place.box(region, "video-stage")
                     .overflow_hidden()
                     .bg(Qt::black)
                     .shadow({QColor(0, 0, 0, 26), {0, 4}, 6, -1})
                     .shadow({QColor(0, 0, 0, 26), {0, 2}, 4, -2});
    // The player gives the uncropped frame, so it is shifted until the region's corner meets the
    // stage's corner. With region.x = 100 and a scale of 0.5 its left is -50.
    const auto& frame = e.playback.player_frame;
    if (frame && frame->picture)
        stage.child(gui::img(frame->picture->image, frame->id())
                        .id("video-player-frame")
                        .absolute()
                        .left(gui::px(-region.x * s))
                        .top(gui::px(-region.y * s))
                        .w(gui::px(float(fw) * s))
                        .h(gui::px(float(fh) * s)));
    // The still was rendered from the edit, crop included, so it fills the stage with no shift. It
    // comes after the player's frame and so covers it.
    if (still && still->image.picture)
        stage.child(gui::img(still->image.picture->image, still->image.id()).id("video-still").size_full());
    root.child(std::move(stage));
}

// A video the media engine refused still shows, frame by frame, through
// the editor's own reader: only playing is off.
gui::Element player_refused(std::string failure, float canvas_width) {
    // The note keeps 8 points free on either side, hence the 16 taken from the width; on a
    // narrower canvas the limit stops at 0 instead of going negative.
    QColor shade(Qt::black);
    shade.setAlphaF(0.7f);
    return gui::div()
        .id("video-player-refused")
        .absolute()
        .left(gui::px(8))
        .bottom(gui::px(8))
        .max_w(gui::px(std::max(0.0f, canvas_width - 16)))
        .px(gui::rem(0.5f))
        .py(gui::rem(0.25f))
        .rounded(gui::rem(0.25f))
        .bg(shade)
        .text_xs()
        .whitespace_normal()
        .text_color(QColor(Qt::white))
        .child(std::move(failure));
}

// The marks showing at the playhead at their fade. Consecutive mark
// pictures are drawn by one canvas child, between the boxes of hidden
// areas, which keep their places in the order.
void add_marks(gui::Element& root, VideoEditor& e, const Placer& place, const VideoEdit& edit, double playhead,
               std::optional<std::uint32_t> chosen, bool still, const runtime::App& app) {
    std::vector<MarkDraw> marks;
    // Counts the runs drawn so far and picks each run's entry in mark_layers, so the run at the
    // same position gets the same layers again at the next render.
    std::size_t mark_children = 0;
    // Closes the current run of pictures into one canvas child. For an arrow, a blur and a line,
    // in that order, it makes child 0, then comes the blur's box, then child 1. An empty run adds
    // nothing and uses up no index.
    auto add_pictures = [&] {
        if (marks.empty()) return;
        if (e.mark_layers.size() <= mark_children) e.mark_layers.push_back(std::make_shared<MarkLayers>());
        root.child(gui::canvas([marks = std::move(marks), layers = e.mark_layers[mark_children]](
                                   QPainter& painter, const QRectF& r, const gui::Window&) {
                       paint_marks(painter, r.topLeft(), marks, *layers);
                   })
                       .id(fmt::format("video-marks-{}", mark_children))
                       .absolute()
                       .left(gui::px(0))
                       .top(gui::px(0))
                       .size_full());
        // The vector was moved into the painting closure; clearing it makes it a known empty one
        // for the next run.
        marks.clear();
        ++mark_children;
    };
    for (const Overlay* o : visible_overlays(edit, playhead, chosen)) {
        float m = overlay_opacity(*o, playhead);
        if (chosen) {
            const bool is_chosen = o->id == *chosen;
            // A still already holds the marks at their fade, so drawing them again would double
            // them. The one exception is a chosen mark that is not fully opaque: it is drawn over
            // the still at no less than 0.6, so one faded to 0.2 can still be seen and edited.
            // Without a still every visible mark passes here.
            if (!((is_chosen && m < 0.99f) || !still)) continue;
            if (is_chosen)
                m = std::max(m, 0.6f);
            else if (m <= 0)
                continue;
        } else if (still || m <= 0) {
            // With nothing chosen, the still shows all there is to show, and a fully faded mark
            // needs no drawing.
            continue;
        }
        if (is_hidden_area(o->kind)) {
            // The pictures gathered so far lie below this box, so they have to become a child
            // before it does.
            add_pictures();
            root.child(place.box(o->kind.bounds(), fmt::format("video-overlay-{}", o->id))
                           .bg(with_alpha_times(kit::color(app, "muted.background"), 0.92f))
                           .border(1)
                           .border_color(kit::color(app, "border"))
                           .opacity(m));
        } else if (const auto have = e.overlay_pictures.find(o->id);
                   have != e.overlay_pictures.end() && have->second.picture.picture) {
            // Scaled once for the canvas's size and painted as it is: a
            // window's picture cache keeps a few entries only, and a frame
            // of many marks would scale every one of them at each paint.
            const media::SurfaceFrame& picture = have->second.picture;
            // The placement is in source pixels, whatever size the picture was drawn at. A
            // placement 200 wide at a scale of 0.5 becomes 100 points, and very small marks keep
            // at least one pixel.
            const Rect& at = have->second.placement;
            const QSize size(std::max(int(std::lround(at.width * place.view.scale)), 1),
                             std::max(int(std::lround(at.height * place.view.scale)), 1));
            VideoEditor::ScaledSprite& sprite = e.scaled_sprites[o->id];
            // Scaling is repeated only for a new picture, a new size or a first showing. A change
            // of fade or of playhead alone uses the same sprite again.
            if (sprite.picture != picture.id() || !sprite.shown || sprite.shown->image.size() != size) {
                sprite.picture = picture.id();
                sprite.shown = std::make_shared<const ShownSprite>(
                    shown_sprite(picture.picture->image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            }
            const Point a = place.at({at.x, at.y});
            marks.push_back({sprite.shown, QPointF(a.x, a.y), m});
        }
    }
    // The last run has no box after it to close it. Only then is the count final, and the layers
    // of runs that no longer exist can be dropped.
    add_pictures();
    e.mark_layers.resize(mark_children);
}

// The gesture's preview, or the chosen mark's outline and handles.
void add_gesture(gui::Element& root, const VideoEditor& e, const Placer& place, const VideoEdit& edit,
                 std::optional<std::uint32_t> chosen, QColor ring) {
    if (const auto* d = e.drag.as<Drag::DrawMark>()) {
        const Point a = place.at(d->start), b = place.at(d->current);
        const bool line_like =
            d->tool == EditorTool::Arrow || d->tool == EditorTool::Line || d->tool == EditorTool::Pen;
        // The box spans start and current point in either direction, so dragging up or left works
        // too. It is at least 2 points each way: a level drag would otherwise have no height.
        // Line-like tools get this box in the ring colour, as it is not the shape they will draw.
        auto preview = gui::div()
                           .id("video-draw-preview")
                           .absolute()
                           .left(gui::px(std::min(a.x, b.x)))
                           .top(gui::px(std::min(a.y, b.y)))
                           .w(gui::px(std::max(std::abs(b.x - a.x), 2.0f)))
                           .h(gui::px(std::max(std::abs(b.y - a.y), 2.0f)))
                           .border(1)
                           .border_color(line_like ? with_alpha_times(ring, 0.6f) : qcolor(e.color));
        if (d->tool == EditorTool::Ellipse) preview.rounded(gui::px(9999));
        root.child(std::move(preview));
    } else if (const auto* mv = e.drag.as<Drag::MoveMark>()) {
        if (const Overlay* o = find_overlay(edit, mv->mark)) {
            // Works on a copy: the document keeps the old mark until canvas_mouse_up makes the
            // step, so only the outline follows the pointer.
            MarkKind moved = o->kind;
            offset_mark(moved, mv->current.x - mv->start.x, mv->current.y - mv->start.y);
            root.child(place.outline_box(grown(moved.bounds(), 1), ring));
        }
    } else if (const auto* rs = e.drag.as<Drag::ResizeMark>()) {
        if (const Overlay* o = find_overlay(edit, rs->mark)) {
            MarkKind resized = o->kind;
            // The same handle and point go to resize_mark on release.
            drag_handle(resized, rs->handle, rs->current);
            root.child(place.outline_box(resized.bounds(), ring));
        }
    } else if (chosen) {
        if (const Overlay* o = find_overlay(edit, *chosen)) {
            const MarkKind& k = o->kind;
            const auto* arrow = std::get_if<MarkKind::Arrow>(&k.shape);
            const auto* line = std::get_if<MarkKind::Line>(&k.shape);
            // Arrows and lines are held by their two ends and get no outline. Their squares take
            // the numbers 8 and 9, apart from the 0 to 7 of a rectangle's handles.
            if (arrow || line) {
                root.child(place.handle_square(arrow ? arrow->from : line->from, 8, ring));
                root.child(place.handle_square(arrow ? arrow->to : line->to, 9, ring));
            } else {
                root.child(place.outline_box(grown(selection_bounds(k), 2), ring));
                // Marks that are not boxes, such as pen strokes, show the outline without handles.
                if (k.is_box())
                    for (Handle h : {0, 2, 4, 6}) root.child(place.handle_square(rect_handle(k.bounds(), h), h, ring));
            }
        }
    }
}

// The crop box over the stage, the rest shaded, with its handles.
void add_crop_box(gui::Element& root, const VideoEditor& e, const Placer& place, const VideoEdit& edit,
                  std::uint32_t fw, std::uint32_t fh, QColor ring) {
    const Rect& region = place.view.region;
    const float s = place.view.scale;
    const auto* crop_drag = e.drag.as<Drag::Crop>();
    const std::optional<float> ratio = e.crop_ratio_locked ? std::optional(e.crop_ratio) : std::nullopt;
    // During a drag the box comes from crop_drag_rect with the same ratio rule that
    // canvas_mouse_up uses, so the box on screen is the one that gets applied.
    const Rect r = crop_drag ? crop_drag_rect(*crop_drag, fw, fh, ratio) : crop_or_frame(edit, fw, fh);
    const Point st = place.at({region.x, region.y});
    const float sw = region.width * s, sh = region.height * s;
    const Point a = place.at({r.x, r.y}), b = place.at({r.x + r.width, r.y + r.height});
    const QColor shade(0, 0, 0, 140);
    // Upper and lower strips take the full width, the side strips only the crop's height, so the
    // translucent shades never overlap. For a 400 by 300 stage at 0, 0 and a crop from 100, 50 to
    // 300, 200 they measure 400 by 50, 400 by 100 and twice 100 by 150.
    const Rect shades[] = {
        {st.x, st.y, sw, a.y - st.y},
        {st.x, b.y, sw, st.y + sh - b.y},
        {st.x, a.y, a.x - st.x, b.y - a.y},
        {b.x, a.y, st.x + sw - b.x, b.y - a.y},
    };
    for (std::size_t i = 0; i < std::size(shades); ++i) {
        const Rect& part = shades[i];
        // A crop that touches the stage's edge leaves a strip of no size there, which is skipped.
        if (!(part.width > 0) || !(part.height > 0)) continue;
        root.child(gui::div()
                       .id(fmt::format("video-crop-shade-{}", i))
                       .absolute()
                       .left(gui::px(part.x))
                       .top(gui::px(part.y))
                       .w(gui::px(part.width))
                       .h(gui::px(part.height))
                       .bg(shade));
    }
    root.child(place.box(r, "video-crop-frame").border(1).border_color(Qt::white));
    // With a locked ratio only the even handles are shown; canvas_mouse_down passes the same lock
    // to crop_box_handle.
    for (Handle h = 0; h < 8; ++h)
        if (!e.crop_ratio_locked || h % 2 == 0) root.child(place.handle_square(rect_handle(r, h), h, ring));
}

// The handlers hold the editor weakly: they do not keep it alive, and an event that comes after it
// is gone does nothing.
void take_pointer(gui::Element& root, const runtime::WeakEntity<VideoEditor>& weak) {
    root.on_mouse_down([weak](const gui::MouseDownEvent& e, gui::Window& w, runtime::App& app) {
        if (e.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [&](VideoEditor& ed, Cx& cx) { ed.canvas_mouse_down(e.position, w, cx); });
    });
    root.on_mouse_move([weak](const gui::MouseMoveEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](VideoEditor& ed, Cx& cx) {
            ed.canvas_mouse_move(e.position, e.pressed == gui::MouseButton::Left, cx);
        });
    });
    auto release = [weak](const gui::MouseUpEvent& e, gui::Window&, runtime::App& app) {
        if (e.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [](VideoEditor& ed, Cx& cx) { ed.canvas_mouse_up(cx); });
    };
    // The same handler serves a release outside the canvas. Without it a drag that ends there
    // would stay open and follow the next press.
    root.on_mouse_up(release);
    root.on_mouse_up_out(release);
}

// The pictures the document retired, and every released one but the
// newest, which may still be on screen in this frame.
void release_old_pictures(PlayheadState& playback, const std::vector<media::SurfaceFrame>& retired) {
    for (const media::SurfaceFrame& frame : retired)
        if (frame.id() != 0) gui::release_picture_everywhere(frame.id());
    // With three released pictures the first two go and the third stays until a newer one is added
    // behind it.
    if (playback.released_pictures.size() > 1) {
        for (std::size_t i = 0; i + 1 < playback.released_pictures.size(); ++i)
            if (playback.released_pictures[i].id() != 0)
                gui::release_picture_everywhere(playback.released_pictures[i].id());
        playback.released_pictures.erase(playback.released_pictures.begin(), playback.released_pictures.end() - 1);
    }
}

}  // namespace

gui::Element VideoEditor::render_canvas(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // Ties the window to the document, so that a frame finished in the background brings a new
    // render.
    window.observe(m_document);
    const VideoDocument& doc = m_document.read(app);
    const VideoProbe* probe = doc.work ? doc.work->probe() : nullptr;
    const std::uint32_t fw = probe ? probe->width : 0, fh = probe ? probe->height : 0;
    const VideoEdit& edit = doc.edit();
    const bool cropping = tool == EditorTool::Crop;
    // Fitted to the bounds of the previous layout and kept in the editor, since the pointer
    // handlers convert positions with it between renders. Without an opened video it is empty and
    // they start nothing.
    view = probe ? fit_canvas_view(*canvas_bounds, fw, fh, edit.crop, cropping) : std::nullopt;
    if (probe && fw != 0) refresh_mark_sprites(*this, edit, fw, fh, cx);

    VideoPlayer* player = ready_player();
    const bool playing = player && player->is_playing();
    const double playhead = playback.playhead;
    const ShownFrame* still = nullptr;
    // The still counts only while nothing moves and it matches both the edit and the playhead to
    // within 0.0001 s. In all other cases the player's frame shows, with the marks drawn live
    // above it.
    if (!cropping && !playing && drag.none() && doc.work && doc.work->frame &&
        std::abs(doc.work->frame->time - playhead) < 1e-4 && doc.work->frame->edit == edit)
        still = &*doc.work->frame;

    auto root = gui::div()
                    .id("video-canvas")
                    .relative()
                    .flex_1()
                    .basis(gui::px(0))
                    .w_full()
                    .min_h(gui::px(0))
                    .overflow_hidden()
                    .track_focus(focus_handle);
    if (tool == EditorTool::Text)
        root.cursor(Qt::IBeamCursor);
    else if (cropping || is_mark_tool(tool))
        root.cursor(Qt::CrossCursor);

    // The bounds of this paint, for the next render's fit: a new size takes
    // one render more.
    root.on_layout([weak = cx.weak_entity(), cell = canvas_bounds](const QRectF& b, gui::Window&, runtime::App& app) {
        const Rect now{float(b.x()), float(b.y()), float(b.width()), float(b.height())};
        // Stops the cycle: a notify after every layout would lead to another render and another
        // layout without end.
        if (now == *cell) return;
        *cell = now;
        weak.update_if_live(app, [](VideoEditor&, Cx& cx) { cx.notify(); });
    });

    const QColor backdrop = with_alpha_times(kit::color(app, "muted.background"), 0.5f);
    const auto failure = player_failure();
    // The order decides what is said: a failed opening comes first, then a player failure with no
    // view to draw in, then the picture itself. What remains, an opening under way or a view not
    // fitted yet, shows the waiting text.
    if (const auto* failed = doc.work ? std::get_if<OpenFailed>(&doc.work->source) : nullptr) {
        root.bg(backdrop).child(canvas_message(failed->text, app));
    } else if (probe && failure && !view) {
        root.bg(backdrop).child(canvas_message(*failure, app));
    } else if (view) {
        const Placer place{*view, *canvas_bounds};
        add_stage(root, *this, place, fw, fh, still, backdrop);
        if (failure) root.child(player_refused(*failure, float(canvas_bounds->width)));
        const std::optional<std::uint32_t> chosen = selected_mark(selection);
        // Follows the stage and precedes the gesture or crop box, since later children lie on top
        // and the handles must stay visible over the marks.
        add_marks(root, *this, place, edit, playhead, chosen, still != nullptr, app);
        const QColor ring = kit::color(app, "ring");
        if (!cropping)
            add_gesture(root, *this, place, edit, chosen, ring);
        else
            add_crop_box(root, *this, place, edit, fw, fh, ring);
    } else {
        root.bg(backdrop).child(canvas_message("Opening\u2026", app));
    }
    take_pointer(root, cx.weak_entity());

    // The still is asked for only while the playhead rests; the document
    // skips a request for the frame it shows or is making.
    if (probe && !cropping && !playing && drag.none()) request_frame(m_document, playhead, app);
    // Taking the list also empties the document's hold on it, so each retired picture is released
    // once; this comes last, after this render has chosen what it shows.
    release_old_pictures(playback, m_document.update(app, [](VideoDocument& d) { return take_retired_images(d); }));
    return root;
}

void VideoEditor::canvas_mouse_down(QPointF position, gui::Window& window, Cx& cx) {
    focus_handle.focus(window);
    if (!view) return;
    const runtime::App& app = cx.app();
    const VideoDocument& doc = m_document.read(app);
    const VideoProbe* probe = doc.work ? doc.work->probe() : nullptr;
    const std::uint32_t fw = probe ? probe->width : 0, fh = probe ? probe->height : 0;
    // Gestures are kept in source pixels, so they stay right if the canvas is resized or fitted
    // anew during a drag.
    const Point p = window_to_source(*view, {float(position.x()), float(position.y())});
    const float reach = mark_reach(*view);
    const VideoEdit& edit = doc.edit();

    if (tool == EditorTool::Crop) {
        const Rect r = crop_or_frame(edit, fw, fh);
        // Three outcomes: a press near a handle drags that handle, one elsewhere inside the box
        // moves it whole, and one outside starts a new box. With a crop from 100 to 300 across, a
        // press at 400 away from the handles sets new_box.
        Drag::Crop crop{.start_rect = r, .start = p, .current = p, .handle = whole_box, .new_box = false};
        if (const auto h = crop_box_handle(r, p, 1.5f * reach, crop_ratio_locked))
            crop.handle = *h;
        else
            crop.new_box = !(r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height);
        drag.state = crop;
    } else if (is_mark_tool(tool)) {
        // The canvas also shows backdrop around the frame, and a press there starts no mark.
        if (p.x < 0 || p.y < 0 || p.x > float(fw) || p.y > float(fh)) return;
        if (tool == EditorTool::Text) {
            // Text is placed by the press alone, with no drag. The tool then returns to selecting,
            // and focus_text_next asks for the text to take the focus so that typing can begin.
            add_mark(MarkKind(MarkKind::Text{p.x, p.y, "", 0, color, text_box_color(color), true, TextAlign::Left}),
                     cx);
            choose_select_tool(cx);
            focus_text_next = true;
        } else if (tool == EditorTool::Step) {
            add_mark(MarkKind(MarkKind::Step{p.x, p.y, 0, color, 0}), cx);
        } else {
            // Nothing is added to the document yet; the mark is made on release. The first point
            // is recorded now so that a pen stroke starts where the button went down.
            drag.state = Drag::DrawMark{.points = {p}, .start = p, .current = p, .tool = tool};
        }
    } else {
        const std::optional<std::uint32_t> chosen = selected_mark(selection);
        // The chosen mark's handles are tried before any mark, since they can lie outside it or
        // over another mark that would otherwise be picked instead.
        if (const Overlay* o = chosen ? find_overlay(edit, *chosen) : nullptr) {
            if (const auto h = selected_mark_handle(o->kind, p, 1.5f * reach)) {
                drag.state = Drag::ResizeMark{.mark = o->id, .current = p, .handle = *h};
                cx.notify();
                return;
            }
        }
        if (const auto hit = overlay_under(visible_overlays(edit, playback.playhead, chosen), p, reach)) {
            if (chosen != hit) select(SelectedMark{*hit}, cx);
            // A plain click starts a move as well; canvas_mouse_up makes no step of it if the
            // pointer stayed in place.
            drag.state = Drag::MoveMark{.start = p, .current = p, .mark = *hit};
        } else {
            select(NoSelection{}, cx);
        }
    }
    cx.notify();
}

void VideoEditor::canvas_mouse_move(QPointF position, bool left_held, Cx& cx) {
    if (!view || !left_held || !is_canvas_drag(drag)) return;
    const Point p = window_to_source(*view, {float(position.x()), float(position.y())});
    if (auto* d = drag.as<Drag::DrawMark>()) {
        d->current = p;
        const Point last = d->points.empty() ? p : d->points.back();
        // The distance is taken from the last point kept, not the last event, so slow movement
        // still adds up. At a spacing of 3, moves of 2 and 2 in one direction keep only the
        // second.
        if (d->points.empty() || std::hypot(p.x - last.x, p.y - last.y) > pen_spacing(*view)) d->points.push_back(p);
    } else if (auto* m = drag.as<Drag::MoveMark>()) {
        m->current = p;
    } else if (auto* r = drag.as<Drag::ResizeMark>()) {
        r->current = p;
    } else if (auto* c = drag.as<Drag::Crop>()) {
        c->current = p;
    }
    cx.notify();
}

void VideoEditor::canvas_mouse_up(Cx& cx) {
    if (!view || !is_canvas_drag(drag)) return;
    // The gesture is cleared before any step is made, so the render that follows shows the
    // document's marks and may use a still again. The local copy keeps the data the branches need.
    const Drag ended = std::exchange(drag, Drag{});
    runtime::App& app = cx.app();
    if (const auto* m = ended.as<Drag::MoveMark>()) {
        const float dx = m->current.x - m->start.x, dy = m->current.y - m->start.y;
        // The step gets the total offset from press to last move; the preview had changed nothing
        // in the document.
        if (dx != 0 || dy != 0) step(app, [&](VideoSteps& s) { return s.move(m->mark, dx, dy); });
    } else if (const auto* r = ended.as<Drag::ResizeMark>()) {
        step(app, [&](VideoSteps& s) { return s.resize_mark(r->mark, r->handle, r->current); });
    } else if (const auto* c = ended.as<Drag::Crop>()) {
        const VideoDocument& doc = m_document.read(app);
        const VideoProbe* probe = doc.work ? doc.work->probe() : nullptr;
        const std::optional<float> ratio = crop_ratio_locked ? std::optional(crop_ratio) : std::nullopt;
        const Rect rect = crop_drag_rect(*c, probe ? probe->width : 0, probe ? probe->height : 0, ratio);
        // A crop too small on either side is dropped, and the earlier crop, if there was one,
        // stays.
        if (rect.width >= least_crop_side && rect.height >= least_crop_side)
            step(app, [&](VideoSteps& s) { return s.crop(rect); });
    } else if (const auto* d = ended.as<Drag::DrawMark>()) {
        // The ends must lie at least the reach apart, so a stray click adds nothing. From 10, 10
        // to 13, 14 is 5 source pixels, enough only if the reach at this zoom is 5 or less.
        if (std::hypot(d->current.x - d->start.x, d->current.y - d->start.y) >= mark_reach(*view)) {
            if (d->tool == EditorTool::Pen)
                add_mark(MarkKind(MarkKind::Pen{SharedPoints(d->points), color, 0}), cx);
            else
                add_mark(MarkKind::from_drag(static_cast<std::size_t>(d->tool), d->start, d->current, color), cx);
        }
    }
    cx.notify();
}

}  // namespace studio
