/*
 * Turns what Qt reports to a widget into the window's own event types and hands each to the Window
 * behind it. Mouse and wheel input goes one way, while for drag moves, drops and key presses the
 * window's answer decides whether the event is taken here or left to Qt. Painting runs the same
 * path, with the window drawing through a painter opened on this widget. Handlers test m_window
 * before using it, since detach() can clear it while Qt still delivers events.
 */
#include "gui/host.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include "gui/window.h"

namespace gui {

namespace {

MouseButton button_of(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        default:
            return MouseButton::Other;
    }
}

}  // namespace

HostWidget::HostWidget(Window& window) : m_window(&window) {
    // Qt no longer clears the background before paintEvent, so the window's paint has to cover the
    // whole region it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
}

void HostWidget::paintEvent(QPaintEvent* e) {
    if (!m_window) return;
    QPainter painter(this);
    m_window->paint(painter, e->region());
}

void HostWidget::resizeEvent(QResizeEvent*) {
    if (m_window) m_window->request_frame();
}

void HostWidget::mousePressEvent(QMouseEvent* e) {
    if (!m_window) return;
    m_window->dispatch_mouse_down(MouseDownEvent{e->position(), button_of(e->button()), e->modifiers(), 1});
}

// Qt sends this in place of the second press, so it is passed on as a mouse down with count 2; the
// release that follows still carries 1.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_window) return;
    m_window->dispatch_mouse_down(MouseDownEvent{e->position(), button_of(e->button()), e->modifiers(), 2});
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_window) return;
    m_window->dispatch_mouse_up(MouseUpEvent{e->position(), button_of(e->button()), e->modifiers(), 1});
}

void HostWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!m_window) return;
    std::optional<MouseButton> pressed;
    // Only a held left button is reported; a move with just the right one held leaves pressed
    // empty.
    if (e->buttons() & Qt::LeftButton) pressed = MouseButton::Left;
    m_window->dispatch_mouse_move(MouseMoveEvent{e->position(), pressed, e->modifiers()});
}

void HostWidget::wheelEvent(QWheelEvent* e) {
    if (!m_window) return;
    QPointF delta = e->pixelDelta();
    // Touchpads usually give pixels; a null pixelDelta means only the angle is known, so 120
    // becomes 48 px and a half step of 60 becomes 24.
    const bool precise = !delta.isNull();
    // A wheel notch (120 eighths of a degree) scrolls three lines of 16 px.
    if (!precise) delta = QPointF(e->angleDelta()) / 120.0 * 48.0;
    // Shift turns a purely vertical scroll sideways, (0, 48) into (48, 0); a delta that already
    // has an x part is left alone.
    if (e->modifiers() & Qt::ShiftModifier && delta.x() == 0) delta = QPointF(delta.y(), 0);
    ScrollPhase phase = ScrollPhase::None;
    switch (e->phase()) {
        case Qt::ScrollBegin:
            phase = ScrollPhase::Started;
            break;
        case Qt::ScrollUpdate:
        case Qt::ScrollMomentum:
            phase = ScrollPhase::Moved;
            break;
        case Qt::ScrollEnd:
            phase = ScrollPhase::Ended;
            break;
        case Qt::NoScrollPhase:
            break;
    }
    m_window->dispatch_scroll_wheel(ScrollWheelEvent{e->position(), delta, e->modifiers(), precise, phase});
}

void HostWidget::leaveEvent(QEvent*) {
    if (m_window) m_window->dispatch_mouse_leave();
}

void HostWidget::dragEnterEvent(QDragEnterEvent* e) {
    // Accepting the enter brings the moves, which decide place by place.
    if (m_window && e->mimeData() && e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void HostWidget::dragMoveEvent(QDragMoveEvent* e) {
    // The window is asked last, so it hears only of drags that carry URLs, and its answer holds
    // for this position alone.
    if (m_window && e->mimeData() && e->mimeData()->hasUrls() && m_window->dispatch_external_drag_move(e->position())) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void HostWidget::dragLeaveEvent(QDragLeaveEvent*) {
    if (m_window) m_window->dispatch_external_drag_leave();
}

void HostWidget::dropEvent(QDropEvent* e) {
    if (m_window && e->mimeData() && m_window->dispatch_external_drop(e->position(), dropped_paths(*e->mimeData()))) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void HostWidget::changeEvent(QEvent* e) {
    if (m_window && e->type() == QEvent::ActivationChange) m_window->activation_changed(isActiveWindow());
    if (m_window && (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)) {
        m_window->palette_changed();
    }
    QWidget::changeEvent(e);
}

void HostWidget::keyPressEvent(QKeyEvent* e) {
    // A key the window does not take goes to QWidget, whose handler ignores it so that the parent
    // widget gets it.
    if (!m_window || !m_window->dispatch_key_press(*e)) QWidget::keyPressEvent(e);
}

void HostWidget::keyReleaseEvent(QKeyEvent* e) {
    if (m_window) m_window->dispatch_key_release(*e);
    QWidget::keyReleaseEvent(e);
}

void HostWidget::inputMethodEvent(QInputMethodEvent* e) {
    if (m_window) m_window->dispatch_input_method(*e);
}

QVariant HostWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (!m_window) return {};
    return m_window->input_method_query(query);
}

// Tab moves focus between elements, not between Qt widgets.
bool HostWidget::focusNextPrevChild(bool) { return false; }

bool HostWidget::event(QEvent* e) {
    // Qt's own tooltips would fight the window's.
    if (e->type() == QEvent::ToolTip) return true;
    if (e->type() == QEvent::NativeGesture && m_window) {
        // Qt hands a touchpad's pinch over as a native gesture; the
        // elements under the pointer receive it with the wheel's events.
        const auto* gesture = static_cast<QNativeGestureEvent*>(e);
        // Other native gestures, such as rotation, keep Qt's handling.
        if (gesture->gestureType() != Qt::ZoomNativeGesture) return QWidget::event(e);
        m_window->dispatch_scroll_wheel(ScrollWheelEvent{.position = gesture->position(),
                                                         .delta = {},
                                                         .modifiers = gesture->modifiers(),
                                                         .precise = true,
                                                         .phase = ScrollPhase::Moved,
                                                         .pinch = static_cast<float>(gesture->value())});
        e->accept();
        return true;
    }
    // Accepting this event makes Qt deliver the key as a normal press instead of firing a matching
    // shortcut.
    if (e->type() == QEvent::ShortcutOverride && m_window) {
        // Every key reaches keyPressEvent first, so that bindings such as
        // ctrl-k win over application shortcuts.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace gui
