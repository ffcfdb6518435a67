// The timeline under the canvas: the ruler, the filmstrip with a box per
// kept part, the rows of the timed marks and the playhead, and the pointer
// on them: scrubbing, picking a part, dragging a part's edge or a mark bar.

#include <algorithm>
#include <cmath>

#include "documents/viewers/media_player.h"
#include "gui/entity_handler.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"
#include "studio_video/video_document.h"
#include "studio_video_views/timeline.h"
#include "studio_video_views/video_editor.h"

namespace studio {

using Cx = VideoEditor::Cx;

namespace {

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.9 ends at 0.45.
QColor with_alpha(QColor c, float factor) {
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

// A mark's own colour, or none for the kinds that hide or dim.
std::optional<QColor> bar_color(const MarkKind& kind) {
    // The requires test is settled at compile time for each shape type, so a shape that has a
    // `color` with r, g and b gets its bar colour here without being listed. A shape without one
    // gives none, and mark_bar then falls back on the muted foreground.
    return std::visit(
        [](const auto& s) -> std::optional<QColor> {
            if constexpr (requires { s.color; }) return QColor(s.color.r, s.color.g, s.color.b);
            return std::nullopt;
        },
        kind.shape);
}

// A frame may come without a picture; the empty image stands in so that the null pointer is not
// followed.
QImage thumbnail_image(const media::SurfaceFrame& frame) { return frame.picture ? frame.picture->image : QImage(); }

}  // namespace

// Turns a pointer's x into a time of the result, the inverse of timeline_x. With the track at x
// 20, 600 pixels wide, and a result of 30 seconds, a pointer at 320 gives 15. It relies on
// timeline_bounds, which the layout callback in render_timeline keeps up to date. A pointer beyond
// either end of the track holds at 0 or at the full length, so drags may leave the track.
double VideoEditor::timeline_time(QPointF position, const runtime::App& app) const {
    const Rect& b = *timeline_bounds;
    const double length = m_document.read(app).edit().result_length(duration(app));
    // The width is held at 1 or more so that a track not yet laid out does not divide by zero, and
    // the upper bound at 0 or more because std::clamp needs its bounds in order.
    return std::clamp((position.x() - b.x) / std::max(b.width, 1.0f) * length, 0.0, std::max(length, 0.0));
}

// Decides what a press on the track begins. In the filmstrip a part's edge comes first and starts
// an edge drag; otherwise the part under the pointer is selected. Presses that take no edge, on
// the ruler and beside the mark bars too, move the playhead and start a scrub.
void VideoEditor::timeline_mouse_down(QPointF position, gui::Window& window, Cx& cx) {
    focus_handle.focus(window);
    const runtime::App& app = cx.app();
    const VideoEdit& edit = m_document.read(app).edit();
    const double d = duration(app);
    const double length = edit.result_length(d);
    // Written as a negation so that a length that is not a number is turned away along with zero.
    if (!(length > 0)) return;
    const Rect& b = *timeline_bounds;
    const double o = timeline_time(position, app);
    // The tolerance is set in pixels, while the parts are compared in seconds. On a 600 pixel
    // track showing 30 seconds, 6 pixels come to 0.3 seconds.
    const double tolerance = edge_tolerance * length / std::max(b.width, 1.0f);
    const double y = position.y() - b.y;
    if (y >= strip_top && y < strip_top + strip_height) {
        const std::vector<Segment> parts = edit.kept_parts(d);
        // Edges are tried before whole parts because a press near an edge also lies inside a part,
        // which would otherwise win. The early return leaves the selection and the playhead as
        // they were.
        if (const auto edge = part_edge_at(parts, o, tolerance)) {
            drag.state = Drag::PartEdge{edge->first, o, edge->second};
            cx.notify();
            return;
        }
        // At the very end of the result part_at finds nothing, and the selection stays as it is.
        if (const auto part = part_at(parts, o)) select(SelectedPart{*part}, cx);
    }
    // The pointer's time is one of the result, while the player and the playhead run on the
    // video's own time, so it goes through source_time first.
    seek_source(m_document.read(app).edit().source_time(d, o).second, cx);
    drag.state = Drag::Scrub{};
}

// Selects a mark and starts dragging it by its start, its end or as a whole. `start` and `end` are
// the bar's span in time of the result, as they were when the bar was drawn.
void VideoEditor::mark_bar_mouse_down(QPointF position, std::uint32_t id, double start, double end, gui::Window& window,
                                      Cx& cx) {
    focus_handle.focus(window);
    const runtime::App& app = cx.app();
    const double d = duration(app);
    const double length = m_document.read(app).edit().result_length(d);
    if (!(length > 0)) return;
    const double o = timeline_time(position, app);
    const double tolerance = edge_tolerance * length / std::max(timeline_bounds->width, 1.0f);
    // The start is tested before the end, so on a bar so short that both are in reach the start
    // wins. With a tolerance of 0.3 seconds, a press anywhere on a bar of 0.2 seconds takes its
    // start.
    const BarPart mode = std::abs(o - start) <= tolerance ? BarPart::Start
                         : std::abs(o - end) <= tolerance ? BarPart::End
                                                          : BarPart::Whole;
    select(SelectedMark{id}, cx);
    const double at = output_playhead(app);
    // A playhead already within the mark, its two ends included, stays put; otherwise it goes to
    // the mark's start.
    if (at < start || at > end)
        seek_source(m_document.read(app).edit().source_time(d, std::max(start, 0.0)).second, cx);
    // The offset keeps the grabbed spot under the pointer when the whole bar moves. Pressing at 12
    // on a bar that starts at 10 stores 2, so a pointer at 15 later puts the start at 13.
    drag.state = Drag::MarkTime{o - start, o, id, mode};
    // The bar lies inside the track, whose own press handler would otherwise go on to seek and
    // replace this drag with a scrub.
    window.stop_propagation();
    cx.notify();
}

// Carries on the drag that a press began. Edge and mark drags only record where the pointer is,
// which add_parts and mark_bar draw as a preview; the edit itself is not touched until
// timeline_mouse_up. A scrub seeks at each move and needs no notify of its own, since seek_source
// gives one.
void VideoEditor::timeline_mouse_move(QPointF position, Cx& cx) {
    if (auto* edge = drag.as<Drag::PartEdge>()) {
        edge->pointer = timeline_time(position, cx.app());
        cx.notify();
    } else if (auto* bar = drag.as<Drag::MarkTime>()) {
        bar->pointer = timeline_time(position, cx.app());
        cx.notify();
    } else if (drag.as<Drag::Scrub>()) {
        const double d = duration(cx.app());
        seek_source(m_document.read(cx.app()).edit().source_time(d, timeline_time(position, cx.app())).second, cx);
    }
}

// Ends the drag and, for an edge or a mark, applies it to the edit in one step, however many moves
// it took.
void VideoEditor::timeline_mouse_up(Cx& cx) {
    // A copy, because `edge` and `bar` below point into it and must stay valid after `drag` has
    // been cleared.
    const Drag::State ended = drag.state;
    if (std::holds_alternative<Drag::Scrub>(ended)) {
        drag = {};
    } else if (const auto* edge = std::get_if<Drag::PartEdge>(&ended)) {
        drag = {};
        step(cx.app(), [e = *edge](VideoSteps& s) { return s.part_edge(e.part, e.end_edge, e.pointer); });
    } else if (const auto* bar = std::get_if<Drag::MarkTime>(&ended)) {
        drag = {};
        step(cx.app(), [b = *bar](VideoSteps& s) { return s.mark_time(b.mark, b.mode, b.pointer, b.grab_offset); });
    } else {
        // Releases are also reported from outside the track, so this is reached with no timeline
        // drag going on; returning here avoids a needless redraw.
        return;
    }
    cx.notify();
}

namespace {

// Where on the track a time of the result lies.
struct TrackScale {
    // `length` is in seconds of the result and `width` in pixels. One value serves a whole
    // rendering, so the tiles, parts, bars and playhead line up.
    double length = 0;
    float width = 0;
    float x(double t) const { return timeline_x(t, length, width); }
};

// The filmstrip: a thumbnail per tile, for the source time its middle
// shows; tiles whose thumbnail has not come are left bare.
void add_filmstrip(gui::Element& track, const VideoEditor& e, const runtime::Entity<VideoDocument>& document,
                   const VideoEdit& edit, double d, const TrackScale& scale, runtime::App& app) {
    std::optional<double> aspect;
    // Without known, non-zero dimensions the aspect stays empty, and tile_width uses its 16:9
    // width.
    if (const VideoFacts* f = e.facts(app); f && f->width > 0 && f->height > 0) {
        // The tiles take the shape of the picture after cropping, not of the whole frame.
        const Rect frame = edit.cropped_frame(f->width, f->height);
        aspect = std::max(frame.width, 1.0f) / std::max(frame.height, 1.0f);
    }
    const float tile = tile_width(aspect);
    std::vector<double> sources;
    // Tiles stand at times of the result, but thumbnails are asked for and looked up by source
    // time, so cuts and speeds are taken into account here.
    for (double t : tile_times(tile, scale.width, scale.length)) sources.push_back(edit.source_time(d, t).second);
    // Before the first layout the width is 0, yet tile_times still returns one tile. Holding the
    // request back avoids asking for a thumbnail that no laid out track needs.
    if (scale.width > 0) request_thumbnails(document, sources, app);
    const VideoDocument& doc = document.read(app);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto thumb = thumbnail_at(doc, sources[i]);
        if (!thumb) continue;
        // The place comes from the tile's index, so a missing thumbnail leaves a gap instead of
        // shifting those after it. It must use the same tile width as tile_times, or a picture
        // would stand at another time than the one it shows.
        track.child(gui::img(thumbnail_image(*thumb), thumb->id())
                        .id(fmt::format("video-thumb-{}", i))
                        .absolute()
                        .left(gui::px(static_cast<float>(i) * tile))
                        .top(gui::px(strip_top))
                        .w(gui::px(tile))
                        .h(gui::px(strip_height)));
    }
}

// A box over each kept part, with its speed when it is not 1, and the
// edge being dragged.
void add_parts(gui::Element& track, const VideoEditor& e, const std::vector<Segment>& parts, const TrackScale& scale,
               const runtime::App& app) {
    // Parts lie end to end in the result, whatever was cut between them, so each begins where the
    // lengths before it add up to.
    double begins = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Speed shortens a part's span on the track: 10 seconds of video at speed 2 take up 5.
        const double length = (parts[i].end - parts[i].start) / parts[i].speed;
        const bool selected = selected_part(e.selection) == i;
        auto box =
            gui::div()
                .id(fmt::format("video-part-{}", i))
                .absolute()
                .top(gui::px(strip_top))
                .left(gui::px(scale.x(begins)))
                .w(gui::px(scale.x(begins + length) - scale.x(begins)))
                .h(gui::px(strip_height))
                .rounded(gui::px(4))
                .border(2)
                .border_color(selected ? kit::color(app, "ring") : with_alpha(kit::color(app, "background"), 0.9f));
        if (parts[i].speed != 1.0f)
            box.child(gui::div()
                          .id(fmt::format("video-part-speed-{}", i))
                          .absolute()
                          .left(gui::px(4))
                          .top(gui::px(3))
                          .px(gui::rem(0.25f))
                          .rounded(gui::px(3))
                          .text_xs()
                          .text_color(QColor(Qt::white))
                          .bg(QColor(0, 0, 0, 178))
                          .child(gui::text(documents::speed_label(parts[i].speed))));
        track.child(std::move(box));
        begins += length;
    }
    // During an edge drag the boxes keep their places and only this marker follows the pointer. It
    // is 3 pixels wide, so starting 1 pixel to the left centres it on the time.
    if (const auto* edge = e.drag.as<Drag::PartEdge>())
        track.child(gui::div()
                        .id("video-edge-marker")
                        .absolute()
                        .left(gui::px(scale.x(edge->pointer) - 1))
                        .top(gui::px(strip_top))
                        .w(gui::px(3))
                        .h(gui::px(strip_height))
                        .bg(kit::color(app, "ring")));
}

// Builds one mark's bar and its press handler. While the mark is being dragged, the times under
// the pointer stand in for those of its row, and the row and the edit stay unchanged.
gui::Element mark_bar(const VideoEditor& e, const MarkRow& row, const Overlay& overlay, const TrackScale& scale,
                      const runtime::WeakEntity<VideoEditor>& weak, const runtime::App& app) {
    double start = row.start, end = row.end;
    if (const auto* moving = e.drag.as<Drag::MarkTime>(); moving && moving->mark == row.id) {
        if (moving->mode == BarPart::Whole) {
            // Moving the whole bar keeps its length: a bar from 10 to 14 grabbed at 12 has an
            // offset of 2, so with the pointer at 15 it is drawn from 13 to 17.
            start = moving->pointer - moving->grab_offset;
            end = start + (row.end - row.start);
        } else if (moving->mode == BarPart::Start) {
            start = moving->pointer;
        } else {
            end = moving->pointer;
        }
    }
    const bool selected = selected_mark(e.selection) == row.id;
    // Kinds without a colour of their own use the muted foreground, so their bars still show.
    const MarkBarLook look = mark_bar_look(bar_color(overlay.kind).value_or(kit::color(app, "muted.foreground")),
                                           kit::color(app, "background"), selected);
    // The width never goes below 4 pixels. That keeps a very short mark visible, and it also
    // covers a start dragged past the end, where the difference would be negative. The 16 pixel
    // height leaves a gap of 2 between rows.
    auto bar = gui::div()
                   .id(fmt::format("video-mark-bar-{}", row.id))
                   .absolute()
                   .top(gui::px(static_cast<float>(row.row) * mark_row_height))
                   .left(gui::px(scale.x(start)))
                   .w(gui::px(std::max(scale.x(end) - scale.x(start), 4.0f)))
                   .h(gui::px(16))
                   .flex_row()
                   .items_center()
                   .overflow_hidden()
                   .px(gui::rem(0.25f))
                   .rounded(gui::px(3))
                   .text_xs()
                   .text_color(look.label)
                   .bg(look.fill)
                   .border(1)
                   .border_color(selected ? kit::color(app, "foreground") : look.edge)
                   .child(gui::text(mark_bar_label(overlay.kind)));
    // The id and times are copied because the row belongs to a list that lasts only for this
    // rendering, while the handler runs later. The weak handle lets a press that comes after the
    // editor is gone do nothing.
    bar.on_mouse_down([weak, id = row.id, from = row.start, to = row.end](const gui::MouseDownEvent& ev,
                                                                          gui::Window& window, runtime::App& app) {
        if (ev.button != gui::MouseButton::Left) return;
        weak.update_if_live(
            app, [&](VideoEditor& ed, Cx& cx) { ed.mark_bar_mouse_down(ev.position, id, from, to, window, cx); });
    });
    return bar;
}

// The timed marks, on as many rows as they overlap, scrolled in a band
// of their own.
gui::Element mark_rows_band(VideoEditor& e, const VideoEdit& edit, double d, const TrackScale& scale,
                            gui::Window& window, Cx& cx) {
    // mark_rows takes the length of the video itself, not of the result; it works out the kept
    // parts from it.
    const std::vector<MarkRow> rows = mark_rows(edit, d);
    std::size_t row_count = 0;
    auto bars = gui::div().relative().w_full().flex_none();
    for (const MarkRow& row : rows) {
        // Row numbers start at 0, so the highest plus one gives the height of the scrolled
        // content. Four rows make 72 pixels, more than the 54 that the band shows.
        row_count = std::max(row_count, row.row + 1);
        // The search cannot fail as long as the rows were made from this same edit, since their
        // ids are taken from its overlays. The result is used below without a check, so rows of
        // another edit must not be passed in.
        auto o = std::find_if(edit.overlays.begin(), edit.overlays.end(),
                              [&row](const Overlay& x) { return x.id == row.id; });
        bars.child(mark_bar(e, row, *o, scale, cx.weak_entity(), cx.app()));
    }
    bars.h(gui::px(static_cast<float>(row_count) * mark_row_height));
    return gui::div()
        .absolute()
        .left(gui::px(0))
        .top(gui::px(mark_rows_top))
        .w_full()
        .h(gui::px(mark_rows_visible))
        .child(kit::scroll_area(window, "video-mark-rows", e.mark_rows_scroll, std::move(bars)).size_full());
}

// The A and B marks over the ruler, and the playhead.
void add_marks_and_playhead(gui::Element& track, const VideoEditor& e, const TrackScale& scale,
                            const runtime::App& app) {
    // A and B are kept in time of the result, as toggle_mark stores them, so they go on the scale
    // without conversion.
    for (const auto& [mark, letter] : {std::pair{e.mark_a, "A"}, std::pair{e.mark_b, "B"}})
        if (mark)
            track.child(gui::div()
                            .id(fmt::format("video-ruler-{}", letter))
                            .absolute()
                            .left(gui::px(scale.x(*mark) - 5))
                            .top(gui::px(0))
                            .w(gui::px(10))
                            .text_xs()
                            .text_color(kit::color(app, "info.background"))
                            .child(gui::text(letter)));
    // playback.playhead is in source time, and output_playhead converts it to the result time that
    // the scale expects.
    const float p = scale.x(e.output_playhead(app));
    const QColor red = kit::color(app, "danger.background");
    track.child(gui::div()
                    .id("video-playhead")
                    .absolute()
                    .left(gui::px(p - 1))
                    .top(gui::px(0))
                    .w(gui::px(2))
                    .h(gui::px(track_height))
                    .bg(red));
    track.child(gui::div()
                    .absolute()
                    .left(gui::px(p - 5))
                    .top(gui::px(0))
                    .w(gui::px(10))
                    .h(gui::px(10))
                    .rounded(gui::px(9999))
                    .bg(red));
}

// Connects the track's mouse events to the editor through a weak handle, so the handlers do not
// keep the editor alive. Only the left button begins, continues or ends a drag.
void take_track_pointer(gui::Element& track, const runtime::WeakEntity<VideoEditor>& weak) {
    track.on_mouse_down([weak](const gui::MouseDownEvent& ev, gui::Window& window, runtime::App& app) {
        if (ev.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [&](VideoEditor& ed, Cx& cx) { ed.timeline_mouse_down(ev.position, window, cx); });
    });
    track.on_mouse_move([weak](const gui::MouseMoveEvent& ev, gui::Window&, runtime::App& app) {
        // A move without the left button held must not carry on a drag.
        if (ev.pressed != gui::MouseButton::Left) return;
        weak.update_if_live(app, [&](VideoEditor& ed, Cx& cx) { ed.timeline_mouse_move(ev.position, cx); });
    });
    const auto up = [weak](const gui::MouseUpEvent& ev, gui::Window&, runtime::App& app) {
        if (ev.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [](VideoEditor& ed, Cx& cx) { ed.timeline_mouse_up(cx); });
    };
    track.on_mouse_up(up);
    // The same handler serves releases off the track; without it, letting go elsewhere would leave
    // the drag set.
    track.on_mouse_up_out(up);
}

}  // namespace

// Builds the track from back to front: the strip's background, thumbnails, part boxes, ruler
// ticks, mark rows, and last the A and B marks and the playhead. The order of the children
// matters, because they overlap at absolute positions.
gui::Element VideoEditor::render_timeline(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    m_window = window.weak_handle();
    window.observe(m_document);
    const auto weak = cx.weak_entity();
    const double d = duration(app);
    // A copy, so the tiles, parts and rows below all come from one state of the edit, whatever
    // request_thumbnails does to the document on the way.
    const VideoEdit edit = m_document.read(app).edit();
    const std::vector<Segment> parts = edit.kept_parts(d);
    // The width is the one the last layout reported. It can lag behind by one rendering, which the
    // layout callback below makes up for.
    const TrackScale scale{.length = edit.result_length(d), .width = timeline_bounds->width};

    auto track = gui::div().id("video-timeline-track").relative().w_full().h(gui::px(track_height));
    // Stores the track's bounds in the cell that the pointer handlers read, then asks for another
    // rendering, since this one was drawn to the old width. Stopping when the bounds are unchanged
    // is essential: otherwise each rendering would lay out, notify and render again without end.
    track.on_layout([weak, cell = timeline_bounds](const QRectF& bounds, gui::Window&, runtime::App& app) {
        const Rect now{float(bounds.x()), float(bounds.y()), float(bounds.width()), float(bounds.height())};
        if (now == *cell) return;
        *cell = now;
        weak.update_if_live(app, [](VideoEditor&, Cx& cx) { cx.notify(); });
    });
    track.child(gui::div()
                    .absolute()
                    .left(gui::px(0))
                    .top(gui::px(strip_top))
                    .w_full()
                    .h(gui::px(strip_height))
                    .rounded(gui::px(4))
                    .bg(kit::color(app, "muted.background")));
    add_filmstrip(track, *this, m_document, edit, d, scale, app);
    add_parts(track, *this, parts, scale, app);
    for (const RulerTick& tick : ruler_ticks(scale.length, scale.width))
        track.child(gui::div()
                        .absolute()
                        .top(gui::px(0))
                        .left(gui::px(tick.x))
                        .h(gui::px(ruler_height))
                        .border_l()
                        .border_color(kit::color(app, "border"))
                        .pl(gui::rem(0.25f))
                        .text_xs()
                        .text_color(kit::color(app, "muted.foreground"))
                        .child(gui::text(tick.label)));
    // The band is a child of the track, which is why a press on a bar has to be stopped before it
    // reaches the track's own handler.
    track.child(mark_rows_band(*this, edit, d, scale, window, cx));
    add_marks_and_playhead(track, *this, scale, app);
    take_track_pointer(track, weak);

    return gui::div()
        .id("video-timeline")
        .w_full()
        .flex_none()
        .px(gui::rem(0.75f))
        .pt(gui::rem(0.25f))
        .border_t()
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "background"))
        .child(std::move(track));
}

}  // namespace studio
