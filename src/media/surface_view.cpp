/*
 * Shows a live picture fitted into the view, lets the user draw marks on it and passes other input
 * on as events. SurfaceFit, built from the last layout's bounds and the current frame, converts
 * both ways: the mouse handlers go from window to picture, painting goes back. Marks are kept in
 * picture coordinates and so stay in place when the view is resized. The tool decides where a
 * press goes: with none it becomes pointer events, otherwise a pick, a pin or a pending mark that
 * joins the finished ones on release. Replaced pictures wait in a retired list until they are
 * released, at the latest by the next render.
 */
#include "media/surface_view.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "kit/theme.h"
#include "media/annotate.h"
#include "ui/release_image.h"

namespace media {

namespace {

const QColor mark_colour(255, 59, 48);

// Compares the class alone, so two mark tools of different kinds count as the same here;
// toggle_tool checks the kind itself.
bool class_of_same(SurfaceTool a, SurfaceTool b) { return a.cls == b.cls; }

// Points are converted one by one while the pen keeps its width in window units, so lines look
// equally thick at any scale.
void paint_marks(QPainter& painter, const std::vector<LiveMark>& marks, const SurfaceFit& fit) {
    QPen pen(mark_colour, 3.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto at = [&](PicturePoint p) { return fit.to_window(p); };
    for (const LiveMark& m : marks) {
        QPainterPath path;
        if (const auto* box = std::get_if<mark::Box>(&m)) {
            // The two points are opposite corners in any order, so a box dragged up or to the left
            // needs no sorting.
            path.moveTo(at(box->a));
            path.lineTo(at({box->b.x, box->a.y}));
            path.lineTo(at(box->b));
            path.lineTo(at({box->a.x, box->b.y}));
            path.lineTo(at(box->a));
        } else if (const auto* arrow = std::get_if<mark::Arrow>(&m)) {
            path.moveTo(at(arrow->from));
            path.lineTo(at(arrow->to));
            // After a press without a drag both differences are 0 and so is the angle: the head
            // then points to the right.
            const float theta = std::atan2(arrow->to.y - arrow->from.y, arrow->to.x - arrow->from.x);
            // The head is measured in picture pixels but should look the same at any scale: at
            // scale 0.5 it is 28 pixels long, which is 14 in the window. The lower limit keeps the
            // division finite.
            const float length = 14.0f / std::max(fit.scale, 0.01f);
            // Two strokes run back from the tip, half a radian to either side of the shaft.
            for (float turn : {-0.5f, 0.5f}) {
                path.moveTo(at(arrow->to));
                path.lineTo(
                    at({arrow->to.x - length * std::cos(theta + turn), arrow->to.y - length * std::sin(theta + turn)}));
            }
        } else if (const auto* stroke = std::get_if<mark::Freehand>(&m)) {
            if (stroke->points.empty()) continue;
            path.moveTo(at(stroke->points.front()));
            for (std::size_t i = 1; i < stroke->points.size(); ++i) path.lineTo(at(stroke->points[i]));
        } else {
            // A numbered pin has no path; render adds it as an element of its own through
            // pin_label.
            continue;
        }
        painter.drawPath(path);
    }
}

// Places the pin relative to the view's own corner, because the element is a child of the view
// while the fit's origin is in window coordinates. Half the pin's size of 22 is taken off to
// centre it: with a picture 800 wide shown at 400, a pin at x = 200 gets its left edge at 100 - 11
// = 89 from the picture's edge.
gui::Element pin_label(const mark::NumberedPin& pin, const SurfaceFit& fit, QPointF bounds_origin) {
    const QPointF inside = fit.origin - bounds_origin;
    const double left = inside.x() + double(pin.at.x) / fit.width * fit.shown.width() - 11;
    const double top = inside.y() + double(pin.at.y) / fit.height * fit.shown.height() - 11;
    return gui::div()
        .absolute()
        .left(gui::px(float(left)))
        .top(gui::px(float(top)))
        .w(gui::px(22))
        .h(gui::px(22))
        .rounded(gui::px(9999))
        .bg(mark_colour)
        .shadow({QColor(0, 0, 0, 26), QPointF(0, 4), 6, -1})
        .shadow({QColor(0, 0, 0, 26), QPointF(0, 2), 4, -2})
        .flex()
        .items_center()
        .justify_center()
        .content_center()
        .text_color(Qt::white)
        .text_size(gui::rem(0.75f))
        .font_weight(700)
        .child(std::to_string(pin.number));
}

}  // namespace

// Qt's keyboard modifiers have no flag for a function key, so that field stays false.
gui::Modifiers modifiers_of(Qt::KeyboardModifiers held) {
    return gui::Modifiers{.control = held.testFlag(Qt::ControlModifier),
                          .alt = held.testFlag(Qt::AltModifier),
                          .shift = held.testFlag(Qt::ShiftModifier),
                          .platform = held.testFlag(Qt::MetaModifier),
                          .function = false};
}

// With a picture 1000 pixels wide shown at 500 from x = 50, window x = 300 gives 250 / 500 * 1000
// = 500. Nothing is clamped: a point beside the picture comes out below 0 or above its size, which
// on_picture relies on.
PicturePoint SurfaceFit::to_picture(QPointF window) const {
    const QPointF inside = window - origin;
    return {float(inside.x() / shown.width() * width), float(inside.y() / shown.height() * height)};
}

QPointF SurfaceFit::to_window(PicturePoint pixel) const {
    return QPointF(double(pixel.x) / width * shown.width(), double(pixel.y) / height * shown.height()) + origin;
}

bool SurfaceFit::on_picture(PicturePoint p) const {
    // Comparisons with a NaN are false, so a NaN counts as off.
    return p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height;
}

// Takes the smaller of the two scales and centres the rest: a 1600x900 picture in 800x600 gets
// min(0.5, 0.67) = 0.5, is shown at 800x450 and starts 75 below the top.
std::optional<SurfaceFit> fit_in(QRectF bounds, std::uint32_t width, std::uint32_t height) {
    const float bw = float(bounds.width()), bh = float(bounds.height());
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(bw > 0) || !(bh > 0) || width == 0 || height == 0) return std::nullopt;
    SurfaceFit fit;
    fit.width = float(width);
    fit.height = float(height);
    const float by_height = bh / fit.height;
    fit.scale = std::isnan(by_height) ? bw / fit.width : std::min(bw / fit.width, by_height);
    fit.shown = QSizeF(fit.width * fit.scale, fit.height * fit.scale);
    fit.origin =
        bounds.topLeft() + QPointF(bounds.width() - fit.shown.width(), bounds.height() - fit.shown.height()) * 0.5;
    return fit;
}

std::optional<SurfaceFit> SurfaceView::fit() const {
    if (!m_frame) return std::nullopt;
    return fit_in(m_bounds, m_frame->width, m_frame->height);
}

void SurfaceView::set_frame(SurfaceFrame frame, Cx& cx) {
    // Read before the frame is moved from below.
    const std::uint64_t id = frame.id();
    std::optional<SurfaceFrame> old = std::exchange(m_frame, std::move(frame));
    // A picture set again under the same id is still on show and must not be retired.
    if (old && old->picture && old->id() != id) m_retired.push_back(old->picture);
    // Without a render in between, the list would grow with every new frame. Going from A to B to
    // C leaves A and B retired; A is released here and B waits for the next render.
    if (m_retired.size() >= 2) {
        for (std::size_t i = 0; i + 1 < m_retired.size(); ++i) ui::release_image(cx.app(), m_retired[i]->id);
        m_retired.erase(m_retired.begin(), m_retired.end() - 1);
    }
    cx.notify();
}

void SurfaceView::set_frame(std::shared_ptr<const QImage> picture, Cx& cx) {
    if (!picture || picture->isNull()) {
        clear_frame(cx);
        return;
    }
    set_frame(frame_of_image(std::move(picture)), cx);
}

// Forgetting the held button means that no Up event follows for a picture that has gone, and a
// half-drawn mark is dropped. Finished marks and the outline stay.
void SurfaceView::clear_frame(Cx& cx) {
    if (m_frame && m_frame->picture) m_retired.push_back(m_frame->picture);
    m_frame.reset();
    m_held.reset();
    m_pending.reset();
    cx.notify();
}

std::shared_ptr<const QImage> SurfaceView::frame() const {
    if (!m_frame || !m_frame->picture) return nullptr;
    // The pointer leads to the image but shares ownership of the whole picture, so the image stays
    // valid after the view has moved on to another frame.
    return std::shared_ptr<const QImage>(m_frame->picture, &m_frame->picture->image);
}

std::vector<std::uint64_t> SurfaceView::retired() const {
    std::vector<std::uint64_t> ids;
    for (const auto& p : m_retired) ids.push_back(p->id);
    return ids;
}

// A mark still being drawn belongs to the old tool and is dropped; finished marks stay.
void SurfaceView::set_tool(SurfaceTool tool, Cx& cx) {
    m_tool = tool;
    m_pending.reset();
    cx.notify();
}

void SurfaceView::toggle_tool(SurfaceTool tool, Cx& cx) {
    // Choosing the active tool again switches it off. For mark tools the kind must match as well:
    // arrow while box is active changes to arrow, box while box is active ends in no tool.
    if (!class_of_same(m_tool, tool) || (tool.is_mark() && tool.kind != m_tool.kind)) {
        m_tool = tool;
    } else {
        m_tool = SurfaceTool::none();
    }
    m_pending.reset();
    cx.notify();
}

void SurfaceView::undo(Cx& cx) {
    // Affects finished marks alone; neither the outline nor a mark still being drawn is touched.
    if (!m_marks.empty()) m_marks.pop_back();
    cx.notify();
}

void SurfaceView::clear(Cx& cx) {
    m_marks.clear();
    m_outline.reset();
    cx.notify();
}

void SurfaceView::reset(Cx& cx) {
    clear(cx);
    m_tool = SurfaceTool::none();
    m_pending.reset();
}

// The outline is a single slot beside the list of marks: a new one replaces the old, undo passes
// it by, and a press without a tool removes it.
void SurfaceView::set_outline(std::optional<LiveMark> outline, Cx& cx) {
    m_outline = std::move(outline);
    cx.notify();
}

void SurfaceView::push_mark(LiveMark mark, Cx& cx) {
    m_marks.push_back(std::move(mark));
    cx.notify();
}

std::vector<LiveMark> SurfaceView::all_marks() const {
    std::vector<LiveMark> all = m_marks;
    // Last, so it is painted over the other strokes. A pending mark is left out, which keeps
    // half-drawn marks out of annotated_frame; render adds it for itself.
    if (m_outline) all.push_back(*m_outline);
    return all;
}

std::optional<SurfaceFrame> SurfaceView::annotated_frame() const {
    if (!m_frame) return std::nullopt;
    const std::vector<LiveMark> marks = all_marks();
    // With nothing to burn in, the frame is returned as it is and no new picture is made.
    if (marks.empty()) return m_frame;
    return annotate::burn_marks(*m_frame, marks);
}

// Gives (0, 0) while there is no fit. Otherwise the result may lie outside the picture, since
// on_picture is not asked here.
QPointF SurfaceView::picture_position(QPointF window_position) const {
    const auto f = fit();
    if (!f) return {};
    const PicturePoint p = f->to_picture(window_position);
    return {p.x, p.y};
}

// A press beside the picture is ignored whatever the tool, so nothing becomes held or pending
// there and the moves that follow have no effect.
void SurfaceView::mouse_down(const gui::MouseDownEvent& e, Cx& cx) {
    if (e.button != gui::MouseButton::Left && e.button != gui::MouseButton::Right) return;
    const auto f = fit();
    if (!f) return;
    const PicturePoint pixel = f->to_picture(e.position);
    if (!f->on_picture(pixel)) return;
    const bool right = e.button == gui::MouseButton::Right;
    if (m_tool.is_none()) {
        m_outline.reset();
        // Kept for the matching Up event, which may have to be sent when the release happens off
        // the picture or is not seen at all.
        m_last_pointer = pixel;
        m_held = e.button;
        PointerInput input;
        input.phase = PointerInput::Phase::Down;
        input.position = {pixel.x, pixel.y};
        input.click_count = e.click_count;
        input.button = e.button;
        input.modifiers = modifiers_of(e.modifiers);
        input.right = right;
        cx.emit(SurfaceEvent(surface_event::Pointer{input}));
    } else if (m_tool.is_pick()) {
        cx.emit(SurfaceEvent(surface_event::Pick{{pixel.x, pixel.y}}));
        // A pick is good for one press. The held button is not set, so the release that follows
        // finds no tool and nothing held, and mouse_up emits nothing for it.
        m_tool = SurfaceTool::none();
    } else {
        m_pending.reset();
        switch (m_tool.kind) {
            case LiveMarkKind::Box:
                // Both corners start at the press; mouse_move then pulls the second one along, as
                // it does with the arrow's tip.
                m_pending = mark::Box{pixel, pixel};
                break;
            case LiveMarkKind::Arrow:
                m_pending = mark::Arrow{pixel, pixel};
                break;
            case LiveMarkKind::Freehand:
                m_pending = mark::Freehand{{pixel}};
                break;
            case LiveMarkKind::NumberedPin: {
                // The number comes from the pins now in the list: after pins 1 and 2 the next is
                // 3, and if that one is undone, 3 is given out again. A pin in the outline does
                // not count.
                std::uint32_t pins = 0;
                for (const LiveMark& m : m_marks) pins += std::holds_alternative<mark::NumberedPin>(m) ? 1 : 0;
                m_marks.push_back(mark::NumberedPin{pixel, pins + 1});
                break;
            }
        }
    }
    cx.notify();
}

void SurfaceView::mouse_move(const gui::MouseMoveEvent& e, Cx& cx) {
    // A move without either button while something is still held or pending means that the release
    // was not seen. It is made up for here: the pending mark is finished, or an Up event is sent
    // from the last known position.
    const bool button_down =
        e.pressed && (*e.pressed == gui::MouseButton::Left || *e.pressed == gui::MouseButton::Right);
    if (!button_down) {
        if (m_pending) {
            m_marks.push_back(std::move(*m_pending));
            m_pending.reset();
            cx.notify();
        }
        // Cleared even when a tool has been chosen meanwhile; in that case no Up event is sent.
        const std::optional<gui::MouseButton> held = std::exchange(m_held, std::nullopt);
        if (held && m_tool.is_none()) {
            PointerInput input;
            input.phase = PointerInput::Phase::Up;
            input.position = {m_last_pointer.x, m_last_pointer.y};
            input.click_count = 1;
            input.button = held;
            input.modifiers = modifiers_of(e.modifiers);
            input.right = *held == gui::MouseButton::Right;
            cx.emit(SurfaceEvent(surface_event::Pointer{input}));
        }
        return;
    }
    const auto f = fit();
    if (!f) return;
    const PicturePoint pixel = f->to_picture(e.position);
    // Moves beside the picture are skipped, so a dragged corner or tip stays at its last point on
    // the picture, and a freehand stroke runs straight from where it left to where it comes back.
    if (!f->on_picture(pixel)) return;
    if (m_pending) {
        if (auto* box = std::get_if<mark::Box>(&*m_pending)) {
            box->b = pixel;
        } else if (auto* arrow = std::get_if<mark::Arrow>(&*m_pending)) {
            arrow->to = pixel;
        } else if (auto* stroke = std::get_if<mark::Freehand>(&*m_pending)) {
            stroke->points.push_back(pixel);
        }
        cx.notify();
        return;
    }
    // Moves are reported during a drag that began on the picture, not while the pointer merely
    // hovers. The event carries the button recorded at the press.
    if (m_tool.is_none() && m_held) {
        m_last_pointer = pixel;
        PointerInput input;
        input.phase = PointerInput::Phase::Move;
        input.position = {pixel.x, pixel.y};
        input.button = m_held;
        input.modifiers = modifiers_of(e.modifiers);
        cx.emit(SurfaceEvent(surface_event::Pointer{input}));
    }
}

void SurfaceView::mouse_up(const gui::MouseUpEvent& e, Cx& cx) {
    if (e.button != gui::MouseButton::Left && e.button != gui::MouseButton::Right) return;
    // Both are emptied before anything else, so a later move without a button cannot finish the
    // same mark or send a second Up event.
    std::optional<LiveMark> pending = std::exchange(m_pending, std::nullopt);
    const std::optional<gui::MouseButton> held = std::exchange(m_held, std::nullopt);
    if (pending) {
        // The mark ends where the last move on the picture left it; the position of the release is
        // not used.
        m_marks.push_back(std::move(*pending));
        cx.notify();
        return;
    }
    // A release needs a press that was reported: one that began beside the picture or was used up
    // by a pick ends here.
    if (!m_tool.is_none() || !held) return;
    // A release beside the picture is reported at the last position on it, so the receiver still
    // gets its Up event with valid coordinates.
    PicturePoint position = m_last_pointer;
    if (const auto f = fit()) {
        const PicturePoint pixel = f->to_picture(e.position);
        if (f->on_picture(pixel)) position = pixel;
    }
    PointerInput input;
    input.phase = PointerInput::Phase::Up;
    input.position = {position.x, position.y};
    input.click_count = e.click_count;
    input.button = e.button;
    input.modifiers = modifiers_of(e.modifiers);
    input.right = e.button == gui::MouseButton::Right;
    cx.emit(SurfaceEvent(surface_event::Pointer{input}));
}

void SurfaceView::wheel(const gui::ScrollWheelEvent& e, Cx& cx) {
    if (e.pinch || !m_tool.is_none()) return;
    const auto f = fit();
    if (!f) return;
    const PicturePoint pixel = f->to_picture(e.position);
    if (!f->on_picture(pixel)) return;
    // Turns window distances into picture pixels. One factor serves both axes because the fit
    // scales them alike: for a picture 1600 wide shown at 800 it is 2, and a wheel delta of 30
    // becomes -60. The unscaled value goes along in wheel_delta.
    const double factor = double(f->width) / f->shown.width();
    PointerInput input;
    input.phase = PointerInput::Phase::Wheel;
    input.position = {pixel.x, pixel.y};
    input.wheel_delta = e.delta;
    input.delta = -e.delta * factor;
    input.modifiers = modifiers_of(e.modifiers);
    cx.emit(SurfaceEvent(surface_event::Pointer{input}));
}

// Returns whether the key was used; render's handler then stops it from travelling further. While
// a tool is active, Escape puts the tool away and other keys are left to the rest of the program.
bool SurfaceView::key_down(const gui::Keystroke& keystroke, Cx& cx) {
    if (!m_tool.is_none()) {
        if (keystroke.key != "escape") return false;
        m_tool = SurfaceTool::none();
        m_pending.reset();
        cx.notify();
        return true;
    }
    // A modifier pressed alone is not passed on; it travels with the next key, in the keystroke's
    // modifiers.
    if (keystroke.is_modifier_key()) return false;
    const gui::Modifiers& held = keystroke.modifiers;
    if (held.platform) {
        // The page's own editing keys still reach it with the Windows key held.
        const bool secondary = held.control && !held.alt;
        // The length is tested first, so named keys such as "escape" and an empty key never reach
        // the look-up of the first character. With the platform key held, Control+V passes while a
        // plain D does not.
        const bool editing =
            keystroke.key.size() == 1 && std::string_view("acvxz").find(keystroke.key[0]) != std::string_view::npos;
        if (!(secondary && editing)) return false;
    }
    cx.emit(SurfaceEvent(surface_event::Key{keystroke}));
    return true;
}

gui::Element SurfaceView::render(gui::Window& window, Cx& cx) {
    // What is drawn below comes from the current frame, so the window can let go of the replaced
    // pictures now.
    for (const auto& picture : m_retired) window.images().release_picture(picture->id);
    m_retired.clear();

    // The handlers hold the view weakly, so they do not keep it alive and do nothing once it is
    // gone.
    auto weak = cx.weak_entity();
    QColor background = kit::color(cx.app(), "muted.background");
    background.setAlphaF(background.alphaF() / 2);
    gui::Element area = gui::div()
                            .id("surface")
                            .key_context("Surface")
                            .track_focus(m_focus)
                            .relative()
                            .size_full()
                            .overflow_hidden()
                            .bg(background)
                            .cursor(m_tool.is_none() ? Qt::ArrowCursor : Qt::CrossCursor);
    area.on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
        // A live frame is laid out where the last one was: nothing to tell.
        const runtime::Entity<SurfaceView> view = weak.upgrade();
        // Compared before the update, because a notification after every layout would ask for
        // another render, and that for another layout.
        if (!view || view.read(app).m_bounds == bounds) return;
        view.update(app, [&](SurfaceView& s, Cx& cx) {
            if (bounds == s.m_bounds) return;
            // A view that merely moved has new bounds and needs its marks placed again, but
            // Resized is sent for a change of size alone.
            const bool resized = bounds.size() != s.m_bounds.size();
            s.m_bounds = bounds;
            // Marks and pins are placed by the last layout.
            cx.notify();
            if (resized) cx.emit(SurfaceEvent(surface_event::Resized{bounds.size()}));
        });
    });
    area.on_mouse_down([weak](const gui::MouseDownEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) { s.mouse_down(e, cx); });
    });
    area.on_mouse_move([weak](const gui::MouseMoveEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) { s.mouse_move(e, cx); });
    });
    auto up = [weak](const gui::MouseUpEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) { s.mouse_up(e, cx); });
    };
    area.on_mouse_up(up);
    // The same handler serves a release outside the area, so a drag that leaves the view still
    // ends.
    area.on_mouse_up_out(up);
    area.on_scroll_wheel([weak](const gui::ScrollWheelEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) { s.wheel(e, cx); });
    });
    area.on_key_down([weak](gui::KeyDownEvent& e, gui::Window&, runtime::App& app) {
        bool taken = false;
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) { taken = s.key_down(e.keystroke(), cx); });
        if (taken) e.stop_propagation();
    });

    if (m_frame && m_frame->picture && !m_frame->picture->image.isNull()) {
        const SurfacePicture& shown = *m_frame->picture;
        // An opaque frame's bytes, read as a form without alpha, are copied
        // onto the window rather than blended, need no scan for alpha, and
        // let the window skip painting what the picture hides.
        QImage drawn = shown.image;
        if (shown.opaque) {
            // The image below borrows the picture's bytes. This heap-held reference keeps them
            // alive until Qt drops the last copy of the image and calls the cleanup function, even
            // if m_frame has been replaced by then.
            auto* keep = new std::shared_ptr<const SurfacePicture>(m_frame->picture);
            drawn = QImage(
                shown.image.constBits(), shown.image.width(), shown.image.height(), shown.image.bytesPerLine(),
                QImage::Format_RGB32,
                [](void* held) { delete static_cast<std::shared_ptr<const SurfacePicture>*>(held); }, keep);
        }
        // The marks are placed by fit_in, so the image has to be contained and centred in the same
        // way, or they would drift off what they point at.
        area.child(gui::img(std::move(drawn), shown.id)
                       .id("surface-picture")
                       .object_contain()
                       .absolute()
                       .inset(gui::px(0))
                       .size_full());
    } else {
        gui::Element empty =
            gui::div().absolute().inset(gui::px(0)).flex().items_center().justify_center().content_center();
        if (!m_placeholder.empty())
            empty.child(gui::text(m_placeholder)
                            .text_size(gui::rem(0.875f))
                            .text_color(kit::color(cx.app(), "muted.foreground")));
        area.child(std::move(empty));
    }
    if (const auto f = fit()) {
        // The canvas callback takes its own copy of the marks and the fit, so painting does not
        // reach back into the view.
        std::vector<LiveMark> marks = all_marks();
        if (m_pending) marks.push_back(*m_pending);
        const SurfaceFit at = *f;
        area.child(gui::canvas([marks = std::move(marks), at](QPainter& painter, const QRectF&, const gui::Window&) {
                       paint_marks(painter, marks, at);
                   })
                       .id("surface-marks")
                       .absolute()
                       .inset(gui::px(0))
                       .size_full());
        // Numbers the elements rather than the pins, across the list and the outline, so the ids
        // stay distinct even where two pins carry the same number.
        int n = 0;
        auto add_pin = [&](const LiveMark& m) {
            if (const auto* pin = std::get_if<mark::NumberedPin>(&m))
                area.child(pin_label(*pin, at, m_bounds.topLeft()).id("surface-pin-" + std::to_string(++n)));
        };
        for (const LiveMark& m : m_marks) add_pin(m);
        if (m_outline) add_pin(*m_outline);
    }
    return area;
}

}  // namespace media
