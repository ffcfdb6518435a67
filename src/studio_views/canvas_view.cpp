// The picture canvas as drawn: the measured area, the picture box with the
// document's last render (or the original while comparing), the chrome
// painted over it in window points, and the zoom bar.

#include <QPainter>
#include <QPainterPath>
#include <QPicture>

#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "studio_picture/picture_document.h"
#include "studio_picture/picture_work.h"
#include "studio_views/actions.h"
#include "studio_views/image_editor.h"

namespace studio {

namespace {

// Everything the chrome needs, copied out of the editor for the paint.
struct Chrome {
    CanvasLayout layout;
    // A copy of the edit, in which the dragged mark still stands where it was at the press.
    ImageEdit edit;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    StudioTool tool = tool_select;
    CanvasDrag drag;
    // An id and not an index, looked up among the edit's marks; it may match none of them.
    std::optional<std::uint32_t> selected;
    // The crop of a drag in progress; without one, paint_crop falls back to the crop held in the
    // edit.
    std::optional<Rect> crop;
    bool ratio_locked = false;
    QColor accent;
    QColor tool_colour;
};

// Takes a picture point through view space to window points, the unit in which all chrome is
// painted.
QPointF at(const Chrome& c, Point p) {
    const Point v = picture_to_view(p, c.layout.mode, c.edit, c.width, c.height);
    const Point w = view_to_window(c.layout, v);
    return {w.x, w.y};
}

// Maps two opposite corners and normalizes them, so the result has no negative width or height
// even if the rectangle had.
QRectF mapped(const Chrome& c, const Rect& r) {
    const QPointF a = at(c, {r.x, r.y});
    const QPointF b = at(c, {r.x + r.width, r.y + r.height});
    return QRectF(a, b).normalized();
}

// The extra point on each side is added after mapping, so the gap around the box stays the same at
// any zoom.
void outline(QPainter& painter, const QRectF& box, const QColor& accent) {
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(-1, -1, 1, 1));
}

// Eight window points wide whatever the zoom, because only the centre was mapped.
void handle_square(QPainter& painter, QPointF centre, const QColor& accent) {
    painter.setPen(QPen(accent, 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(centre.x() - 4, centre.y() - 4, 8, 8), 2, 2);
}

// The pen width is in window points too, so this preview does not show a mark's own stroke width.
void polyline(QPainter& painter, const Chrome& c, const std::vector<Point>& points, const QColor& colour) {
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            path.moveTo(at(c, points[i]));
        else
            path.lineTo(at(c, points[i]));
    }
    QPen pen(colour, 2.5);
    pen.setMiterLimit(4);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void paint_crop(QPainter& painter, const Chrome& c) {
    // Kept in picture space, since the handles below are computed from it before each is mapped.
    const Rect r = c.crop.value_or(visible_rect(c.edit, c.width, c.height));
    const QRectF box(c.layout.x, c.layout.y, c.layout.width * c.layout.scale, c.layout.height * c.layout.scale);
    const QRectF crop = mapped(c, r);
    const QColor shade(0, 0, 0, 140);
    // The upper and lower strips take the full width and the side strips only the crop's height.
    // They must not overlap, or the translucent shade would be darker where two meet.
    const QRectF parts[] = {
        QRectF(box.left(), box.top(), box.width(), crop.top() - box.top()),
        QRectF(box.left(), crop.bottom(), box.width(), box.bottom() - crop.bottom()),
        QRectF(box.left(), crop.top(), crop.left() - box.left(), crop.height()),
        QRectF(crop.right(), crop.top(), box.right() - crop.right(), crop.height()),
    };
    // A crop that touches the picture's border leaves strips without area, which are passed over.
    for (const QRectF& part : parts)
        if (part.width() > 0 && part.height() > 0) painter.fillRect(part, shade);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 89), 1));
    // Two lines each way divide the crop in thirds: for a width of 300 they stand at 100 and 200.
    for (int i = 1; i < 3; ++i) {
        const qreal x = crop.left() + crop.width() * i / 3, y = crop.top() + crop.height() * i / 3;
        painter.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
        painter.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
    }
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(crop);
    for (Handle h = 0; h < 8; ++h) {
        // The same rule as in crop_handle_at, so that no handle is shown that cannot be grabbed.
        if (c.ratio_locked && h % 2 == 1) continue;
        handle_square(painter, at(c, rect_handle(r, h)), c.accent);
    }
}

// Paints the preview of the current drag first and then the selection. Moving and resizing are
// shown on a copy of the mark, which leaves the edit untouched until other code applies the drag.
void paint_marks_chrome(QPainter& painter, const Chrome& c) {
    auto find = [&](std::uint32_t id) -> const Mark* {
        for (const Mark& m : c.edit.marks)
            if (m.id == id) return &m;
        return nullptr;
    };
    // Set even when the mark is not found. It holds back the selection's outline and handles,
    // which would otherwise appear at the mark's old place beside the preview.
    bool moving_or_resizing = false;
    if (const auto* d = std::get_if<DragDrawing>(&c.drag)) {
        const QColor colour = c.tool_colour;
        // Kinds 2 and 3 preview as a straight line, 4 as the path gathered so far, and the rest as
        // a box, with 1 drawn as an ellipse.
        if (d->kind == 2 || d->kind == 3) {
            polyline(painter, c, {d->start, d->current}, colour);
        } else if (d->kind == 4) {
            polyline(painter, c, d->points, colour);
        } else {
            // Sorting the corners lets the drag go in any direction: from (50,80) to (20,100)
            // gives a box at (20,80) of 30 by 20.
            const Rect box{std::min(d->start.x, d->current.x), std::min(d->start.y, d->current.y),
                           std::abs(d->current.x - d->start.x), std::abs(d->current.y - d->start.y)};
            const bool hiding = d->kind >= 8;
            const QColor border = hiding ? c.accent : colour;
            QColor fill = border;
            // Multiplied with the border's own alpha, so a half transparent colour gets a fill
            // that is fainter in proportion.
            fill.setAlphaF(border.alphaF() * (hiding ? 0.15f : 0.08f));
            painter.setPen(QPen(border, 2));
            painter.setBrush(fill);
            if (d->kind == 1)
                painter.drawEllipse(mapped(c, box));
            else
                painter.drawRect(mapped(c, box));
        }
    } else if (const auto* m = std::get_if<DragMoving>(&c.drag)) {
        moving_or_resizing = true;
        if (const Mark* mark = find(m->mark)) {
            MarkKind copy = mark->kind;
            // The offset counts from the press and not from the last move, because the mark in the
            // edit has not moved yet.
            offset_mark(copy, m->current.x - m->press.x, m->current.y - m->press.y);
            outline(painter, mapped(c, grown(copy.bounds(), 1)), c.accent);
        }
    } else if (const auto* r = std::get_if<DragResizing>(&c.drag)) {
        moving_or_resizing = true;
        if (const Mark* mark = find(r->mark)) {
            MarkKind copy = mark->kind;
            // The handle moves by the pointer's travel instead of jumping to the pointer. If the
            // handle is at 100, the press at 103 and the pointer now at 113, it goes to 110.
            drag_handle(
                copy, r->handle,
                {r->handle_origin.x + r->current.x - r->press.x, r->handle_origin.y + r->current.y - r->press.y});
            const Point* from = nullptr;
            const Point* to = nullptr;
            if (const auto* a = std::get_if<MarkKind::Arrow>(&copy.shape)) from = &a->from, to = &a->to;
            if (const auto* l = std::get_if<MarkKind::Line>(&copy.shape)) from = &l->from, to = &l->to;
            // An arrow or line shows its new course, as a bounding box would not tell which way it
            // runs.
            if (from) {
                QPen pen(c.accent, 2);
                pen.setCapStyle(Qt::FlatCap);
                painter.setPen(pen);
                painter.drawLine(at(c, *from), at(c, *to));
            } else {
                outline(painter, mapped(c, copy.bounds()), c.accent);
            }
        }
    }
    if (moving_or_resizing || !c.selected) return;
    const Mark* selected = find(*c.selected);
    if (!selected) return;
    const Rect b = selection_bounds(selected->kind);
    outline(painter, mapped(c, grown(b, 2)), c.accent);
    if (selected->kind.is_box()) {
        // The squares sit on the corners of bounds(), the ones mark_handle_at tests, and not on
        // the wider outline. Marks that are neither boxes, arrows nor lines get the outline alone.
        for (Handle h : {0, 2, 4, 6}) handle_square(painter, at(c, rect_handle(selected->kind.bounds(), h)), c.accent);
    } else if (const auto* a = std::get_if<MarkKind::Arrow>(&selected->kind.shape)) {
        handle_square(painter, at(c, a->from), c.accent);
        handle_square(painter, at(c, a->to), c.accent);
    } else if (const auto* l = std::get_if<MarkKind::Line>(&selected->kind.shape)) {
        handle_square(painter, at(c, l->from), c.accent);
        handle_square(painter, at(c, l->to), c.accent);
    }
}

// Gives a null image when the frame holds no picture.
QImage shown_image(const media::SurfaceFrame& frame) {
    if (!frame.picture) return {};
    return frame.picture->image;
}

}  // namespace

// Places the picture by the current layout and puts the chrome over it. The caller must have
// checked that the document has its source and a rendered view, since both are dereferenced here.
// The layout is in window points while children are placed from the canvas's corner, hence the
// subtraction of the bounds.
void ImageEditor::add_picture(gui::Element& root, const ImageDocument& doc, runtime::App& app) {
    const CanvasBounds& b = *m_canvas_bounds;
    const float w = m_layout.width * m_layout.scale, h = m_layout.height * m_layout.scale;
    auto box = gui::div()
                   .id("studio-picture-box")
                   .absolute()
                   .left(gui::px(m_layout.x - b.x))
                   .top(gui::px(m_layout.y - b.y))
                   .w(gui::px(w))
                   .h(gui::px(h))
                   .bg(kit::color(app, "popover.background"))
                   .shadow({QColor(0, 0, 0, 26), {0, 4}, 6, -1})
                   .shadow({QColor(0, 0, 0, 26), {0, 2}, 4, -2});
    const media::SurfaceFrame& frame = m_comparing ? doc.source->original_image : doc.work->view->image;
    auto image = gui::img(shown_image(frame), frame.id()).id("studio-picture").size_full();
    if (!m_comparing) {
        const float rw = float(frame.width), rh = float(frame.height);
        // Compares the render's proportions with the layout's, because the last render may still
        // belong to an earlier edit. An 800x600 render in a 400x300 layout gives 1 and fills the
        // box; in a 300x300 layout it gives 1.33 and is contained instead of distorted. The max
        // avoids dividing by zero.
        if (std::abs(rw * m_layout.height / std::max(rh * m_layout.width, 1.0f) - 1) >= 0.01f) image.object_contain();
    }
    box.child(std::move(image));
    root.child(std::move(box));
    // The original is shown without the edit, but picture_to_view would still apply its crop,
    // scale and frame in this mode, so chrome would land in the wrong place.
    if (m_comparing) return;
    if (std::optional<gui::Element> chrome = render_chrome(doc, app)) root.child(std::move(*chrome));
}

// Snapshots the editor's state, records the painting and returns an element just large enough for
// it, or none if nothing was painted. It needs the layout of the current render.
std::optional<gui::Element> ImageEditor::render_chrome(const ImageDocument& doc, runtime::App& app) {
    auto chrome = std::make_shared<Chrome>(Chrome{
        .layout = m_layout,
        .edit = doc.edit(),
        .width = doc.width,
        .height = doc.height,
        .tool = m_tool,
        .drag = m_drag,
        .selected = m_selected,
        .crop = crop_drag_rect(app),
        .ratio_locked = m_crop_ratio.has_value(),
        .accent = kit::color(app, "primary.background"),
        .tool_colour = m_tool == tool_highlight
                           ? QColor(0xFF, 0xD6, 0x0A)
                           : QColor(m_mark_color.r, m_mark_color.g, m_mark_color.b, m_mark_color.a),
    });
    // The chrome is recorded once and drawn in a box of its own
    // size, so that a pointer move repaints only where it changed.
    auto recorded = std::make_shared<QPicture>();
    {
        // The block matters: the painter's destructor ends the recording, which must be complete
        // before its bounds are read below.
        QPainter painter(recorded.get());
        painter.setRenderHint(QPainter::Antialiasing);
        if (chrome->tool == tool_crop)
            paint_crop(painter, *chrome);
        else
            paint_marks_chrome(painter, *chrome);
    }
    // Three points of room on each side for pen widths and smoothed edges that reach past the
    // recorded bounds.
    const QRectF extent = QRectF(recorded->boundingRect()).adjusted(-3, -3, 3, 3);
    // The margins alone come to 6, so an extent no larger than that held nothing.
    if (recorded->isNull() || extent.width() <= 6 || extent.height() <= 6) return std::nullopt;
    const CanvasBounds& b = *m_canvas_bounds;
    // A canvas may draw anywhere its box's ancestors let it: the
    // clipping box keeps its damage to the chrome's own size.
    return gui::div()
        .id("studio-chrome")
        .absolute()
        .left(gui::px(float(extent.x()) - b.x))
        .top(gui::px(float(extent.y()) - b.y))
        .w(gui::px(float(extent.width())))
        .h(gui::px(float(extent.height())))
        .overflow_hidden()
        .child(gui::canvas([recorded](QPainter& painter, const QRectF&, const gui::Window&) {
                   // The recording is in window points already, so it is replayed at the origin
                   // and not at the box's corner. The lambda shares ownership, which keeps the
                   // recording alive as long as the element may paint.
                   painter.drawPicture(0, 0, *recorded);
               }).size_full());
}

// Passes pointer events on to the editor through a weak handle, so a handler that outlives the
// editor does nothing. Presses and releases count for the left button only; moves are passed on
// without a button too, with a flag that tells a drag from hovering.
void ImageEditor::take_canvas_pointer(gui::Element& root, const runtime::WeakEntity<ImageEditor>& weak) {
    root.on_mouse_down([weak](const gui::MouseDownEvent& e, gui::Window& w, runtime::App& app) {
        if (e.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [&](ImageEditor& ed, Cx& cx) { ed.canvas_press(e.position, w, cx); });
    });
    root.on_mouse_move([weak](const gui::MouseMoveEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](ImageEditor& ed, Cx& cx) {
            const CanvasBounds& b = *ed.m_canvas_bounds;
            const QPointF p = e.position;
            // A drag that leaves the canvas keeps the last position seen over it.
            if (e.pressed && (p.x() < b.x || p.y() < b.y || p.x() >= b.x + b.width || p.y() >= b.y + b.height)) return;
            ed.canvas_move(p, e.pressed == gui::MouseButton::Left, cx);
        });
    });
    auto release = [weak](const gui::MouseUpEvent& e, gui::Window&, runtime::App& app) {
        if (e.button != gui::MouseButton::Left) return;
        weak.update_if_live(app, [](ImageEditor& ed, Cx& cx) { ed.canvas_release(cx); });
    };
    // Registered for both cases so that a drag also ends when the button is let go outside the
    // canvas.
    root.on_mouse_up(release);
    root.on_mouse_up_out(release);
    root.on_scroll_wheel([weak](const gui::ScrollWheelEvent& e, gui::Window& w, runtime::App& app) {
        weak.update_if_live(app, [&](ImageEditor& ed, Cx& cx) { ed.canvas_scroll(e, cx); });
        // Stops the event even if the editor is gone, so the wheel does not also scroll what lies
        // around the canvas.
        w.stop_propagation();
    });
}

gui::Element ImageEditor::render_zoom_bar(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    // Shows the scale in use, so in fit mode it is the fitted one: 0.4 reads as 40%. With nothing
    // placed it reads 100.
    const int percent = m_layout.mode == CanvasMode::Empty ? 100 : int(std::lround(100 * m_layout.scale));
    // Builds one icon button for a command given as a member function. The button is returned
    // unfinished so that the caller can still add to it, as the fit button does with its selected
    // state: no stored zoom means fit mode.
    auto zoom_button = [&](std::string id, const char* icon, std::string tip, void (ImageEditor::*command)(Cx&)) {
        return kit::icon_button(window, std::move(id), icon)
            .xsmall()
            .tooltip(std::move(tip))
            .on_click(gui::on_entity(weak, [command](ImageEditor& e, Cx& cx) { (e.*command)(cx); }));
    };
    return gui::div()
        .id("studio-zoom-bar")
        .absolute()
        .right(gui::rem(0.5f))
        .bottom(gui::rem(0.5f))
        .flex_row()
        .items_center()
        .p(gui::rem(0.125f))
        .gap(gui::rem(0.125f))
        .rounded(gui::rem(0.375f))
        .border()
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "popover.background"))
        .shadow({QColor(0, 0, 0, 26), {0, 1}, 3, 0})
        .shadow({QColor(0, 0, 0, 26), {0, 1}, 2, -1})
        .child(zoom_button("studio-zoom-out", "icons/minus.svg", "Zoom out (Ctrl and scroll)", &ImageEditor::zoom_out))
        .child(kit::button(window, "studio-zoom-actual")
                   .ghost()
                   .xsmall()
                   .label(fmt::format("{}%", percent))
                   .tooltip("Actual size")
                   .on_click(gui::on_entity(weak, [](ImageEditor& e, Cx& cx) { e.zoom_actual(cx); })))
        .child(zoom_button("studio-zoom-in", "icons/plus.svg", "Zoom in (Ctrl and scroll)", &ImageEditor::zoom_in))
        .child(zoom_button("studio-zoom-fit", "icons/minimize.svg", "Fit", &ImageEditor::zoom_fit).selected(!m_zoom));
}

gui::Element ImageEditor::render_canvas(gui::Window& window, Cx& cx) {
    // Comes first because the choice of content, the picture's box, the chrome and the zoom bar
    // all read the layout in this same render.
    lay_out(cx.app());
    const auto weak = cx.weak_entity();
    runtime::App& app = cx.app();
    // A change in the document, such as a finished render, thereby brings the canvas up again.
    window.observe(m_document);

    auto root = gui::div().id("studio-canvas").relative().overflow_hidden().track_focus(m_focus);
    QColor background = kit::color(app, "background");
    background.setAlphaF(background.alphaF() / 2);
    root.bg(background);
    if (m_tool == tool_text)
        root.cursor(Qt::IBeamCursor);
    else if (is_mark_tool(m_tool) || m_tool == tool_crop)
        root.cursor(Qt::CrossCursor);

    // The area's bounds, for the next layout: a new size settles a frame later.
    root.on_layout([weak, cell = m_canvas_bounds](const QRectF& bounds, gui::Window&, runtime::App& app) {
        const CanvasBounds now{float(bounds.x()), float(bounds.y()), float(bounds.width()), float(bounds.height())};
        // Without this test each layout would ask for another render, which lays out again, and so
        // on without end.
        if (now == *cell) return;
        *cell = now;
        // The cell is shared with the editor and written first, so the render asked for here
        // already finds the new bounds.
        weak.update_if_live(app, [](ImageEditor&, Cx& cx) { cx.notify(); });
    });

    // The renders no longer shown leave the windows' caches at once.
    const auto retired = m_document.update(app, [](ImageDocument& d) { return take_retired_images(d); });
    for (const media::SurfaceFrame& frame : retired)
        if (frame.id() != 0) gui::release_picture_everywhere(frame.id());
    const ImageDocument& doc = m_document.read(app);

    // The view may be missing while the work already exists, so both are tested before add_picture
    // uses them.
    const bool rendered = doc.work && doc.work->view;
    // An error goes before the waiting text, otherwise a picture that failed to open would seem to
    // be opening for ever. The last branch is reached only with a source, a view and a placed
    // layout.
    if (doc.open_error)
        root.child(canvas_message(*doc.open_error, app));
    else if (!rendered || m_layout.mode == CanvasMode::Empty || !doc.source)
        root.child(canvas_message("Opening\u2026", app));
    else
        add_picture(root, doc, app);
    // Attached whichever content was chosen, so the editor's handlers also get events while only a
    // message is shown.
    take_canvas_pointer(root, weak);
    root.child(render_zoom_bar(window, cx));
    return root;
}

}  // namespace studio
