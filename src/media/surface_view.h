#pragma once

// The view of a captured surface: a browser's page or a device's screen,
// drawn from the latest picture its host gives it. It takes the keyboard
// with its own focus handle and hands every key and pointer input on to its
// host as an event, with positions in picture pixels.

#include <memory>
#include <optional>
#include <variant>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "gui/element.h"
#include "gui/events.h"
#include "gui/keys/keystroke.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace media {

struct PointerInput {
    enum class Phase : std::uint8_t { Down, Up, Move, Wheel };
    Phase phase = Phase::Move;
    // In pixels of the picture shown.
    QPointF position;
    int click_count = 0;
    // The button pressed or released; for a move, the one held, if any.
    std::optional<gui::MouseButton> button;
    QPointF wheel_delta;
    gui::Modifiers modifiers;
};

namespace surface_event {
struct Pointer {
    PointerInput input;
};
struct Key {
    gui::Keystroke keystroke;
};
// The picture area's laid-out size changed.
struct Resized {
    QSizeF size;
};
}  // namespace surface_event
using SurfaceEvent = std::variant<surface_event::Pointer, surface_event::Key, surface_event::Resized>;

class SurfaceView {
public:
    using Cx = runtime::Context<SurfaceView>;

    void set_frame(std::shared_ptr<const QImage> picture, Cx& cx);
    void clear_frame(Cx& cx);
    const std::shared_ptr<const QImage>& frame() const { return m_frame; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    // The picture area's size at the last layout, in logical pixels.
    QSizeF laid_out_size() const { return m_bounds.size(); }

    gui::Element render(gui::Window& window, Cx& cx);

    // Where a window position falls on the picture, in its pixels.
    QPointF picture_position(QPointF window_position) const;

private:
    void pointer(PointerInput input, QPointF window_position, Cx& cx);

    std::shared_ptr<const QImage> m_frame;
    gui::FocusHandle m_focus;
    QRectF m_bounds;
};

gui::Modifiers modifiers_of(Qt::KeyboardModifiers held);

}  // namespace media
