#include "media/surface_view.h"

namespace media {

gui::Modifiers modifiers_of(Qt::KeyboardModifiers held) {
    return gui::Modifiers{.control = held.testFlag(Qt::ControlModifier),
                          .alt = held.testFlag(Qt::AltModifier),
                          .shift = held.testFlag(Qt::ShiftModifier),
                          .platform = held.testFlag(Qt::MetaModifier),
                          .function = false};
}

void SurfaceView::set_frame(std::shared_ptr<const QImage> picture, Cx& cx) {
    m_frame = std::move(picture);
    cx.notify();
}

void SurfaceView::clear_frame(Cx& cx) {
    if (!m_frame) return;
    m_frame.reset();
    cx.notify();
}

QPointF SurfaceView::picture_position(QPointF window_position) const {
    if (!m_frame || m_bounds.width() <= 0 || m_bounds.height() <= 0) return {};
    // The picture fills the area; its size follows the area's, one frame late.
    QPointF inside = window_position - m_bounds.topLeft();
    return QPointF(inside.x() * m_frame->width() / m_bounds.width(),
                   inside.y() * m_frame->height() / m_bounds.height());
}

void SurfaceView::pointer(PointerInput input, QPointF window_position, Cx& cx) {
    input.position = picture_position(window_position);
    cx.emit(SurfaceEvent(surface_event::Pointer{input}));
}

gui::Element SurfaceView::render(gui::Window&, Cx& cx) {
    auto weak = cx.weak_entity();
    gui::Element area = gui::div().id("surface").size_full().relative().overflow_hidden().track_focus(m_focus);
    area.on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) {
            if (bounds == s.m_bounds) return;
            const bool resized = bounds.size() != s.m_bounds.size();
            s.m_bounds = bounds;
            if (resized) cx.emit(SurfaceEvent(surface_event::Resized{bounds.size()}));
        });
    });
    area.on_mouse_down([weak](const gui::MouseDownEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) {
            s.pointer(PointerInput{.phase = PointerInput::Phase::Down,
                                   .position = {},
                                   .click_count = e.click_count,
                                   .button = e.button,
                                   .wheel_delta = {},
                                   .modifiers = modifiers_of(e.modifiers)},
                      e.position, cx);
        });
    });
    area.on_mouse_up([weak](const gui::MouseUpEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) {
            s.pointer(PointerInput{.phase = PointerInput::Phase::Up,
                                   .position = {},
                                   .click_count = e.click_count,
                                   .button = e.button,
                                   .wheel_delta = {},
                                   .modifiers = modifiers_of(e.modifiers)},
                      e.position, cx);
        });
    });
    area.on_mouse_move([weak](const gui::MouseMoveEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) {
            s.pointer(PointerInput{.phase = PointerInput::Phase::Move,
                                   .position = {},
                                   .click_count = 0,
                                   .button = e.pressed,
                                   .wheel_delta = {},
                                   .modifiers = modifiers_of(e.modifiers)},
                      e.position, cx);
        });
    });
    area.on_scroll_wheel([weak](const gui::ScrollWheelEvent& e, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](SurfaceView& s, Cx& cx) {
            if (e.pinch) return;
            s.pointer(PointerInput{.phase = PointerInput::Phase::Wheel,
                                   .position = {},
                                   .click_count = 0,
                                   .button = std::nullopt,
                                   .wheel_delta = e.delta,
                                   .modifiers = modifiers_of(e.modifiers)},
                      e.position, cx);
        });
    });
    area.on_key_down([weak](gui::KeyDownEvent& e, gui::Window&, runtime::App& app) {
        if (e.keystroke().is_modifier_key()) return;
        e.stop_propagation();
        weak.update_if_live(app,
                            [&](SurfaceView&, Cx& cx) { cx.emit(SurfaceEvent(surface_event::Key{e.keystroke()})); });
    });
    if (m_frame) area.child(gui::img(*m_frame).id("surface-picture").absolute().inset(gui::px(0)).size_full());
    return area;
}

}  // namespace media
