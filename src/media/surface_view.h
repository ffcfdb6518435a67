#pragma once

// The view of a captured surface: a browser's page or a device's screen,
// drawn fitted from the latest picture its host gives it. With no tool it is
// a remote screen, handing keys and pointer input to its host in picture
// pixels; with a mark tool the pointer draws marks that stay over the
// picture; with the pick tool the next press is reported as a point.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "gui/element.h"
#include "gui/events.h"
#include "gui/keys/keystroke.h"
#include "gui/window.h"
#include "media/frame.h"
#include "media/marks.h"
#include "runtime/app.h"

namespace media {

struct PointerInput {
    enum class Phase : std::uint8_t { Down, Up, Move, Wheel };
    Phase phase = Phase::Move;
    // In pixels of the picture shown.
    QPointF position;
    // The framework's click count of a press or release; 1 for a release
    // the view makes up itself, 0 for moves and wheels.
    int click_count = 0;
    // The button pressed or released; for a move, the one held.
    std::optional<gui::MouseButton> button;
    // The wheel as the window reported it, in window pixels.
    QPointF wheel_delta;
    gui::Modifiers modifiers;
    // The wheel's movement in picture pixels, towards the content's end.
    QPointF delta;
    // The right button pressed or released.
    bool right = false;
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
// A press with the pick tool, in picture pixels.
struct Pick {
    QPointF position;
};
}  // namespace surface_event
using SurfaceEvent =
    std::variant<surface_event::Pointer, surface_event::Key, surface_event::Resized, surface_event::Pick>;

// Where the current frame lies in the view: centred, as large as fits.
struct SurfaceFit {
    QPointF origin;
    QSizeF shown;
    float scale = 0;
    float width = 0;
    float height = 0;

    PicturePoint to_picture(QPointF window) const;
    QPointF to_window(PicturePoint pixel) const;
    bool on_picture(PicturePoint pixel) const;
};
std::optional<SurfaceFit> fit_in(QRectF bounds, std::uint32_t width, std::uint32_t height);

class SurfaceView {
public:
    using Cx = runtime::Context<SurfaceView>;

    // The pictures of replaced frames wait here to leave the windows' caches.
    void set_frame(SurfaceFrame frame, Cx& cx);
    // A decoded picture, shared as it is where its form allows.
    void set_frame(std::shared_ptr<const QImage> picture, Cx& cx);
    void clear_frame(Cx& cx);
    void set_tool(SurfaceTool tool, Cx& cx);
    // The same tool again turns it off; another kind of mark switches to it.
    void toggle_tool(SurfaceTool tool, Cx& cx);
    void undo(Cx& cx);
    // Stored marks and the outline; the mark being drawn stays.
    void clear(Cx& cx);
    // Everything: marks, outline, the mark being drawn, and the tool.
    void reset(Cx& cx);
    void set_outline(std::optional<LiveMark> outline, Cx& cx);
    void push_mark(LiveMark mark, Cx& cx);

    // The stored marks, then the outline; not the one being drawn.
    std::vector<LiveMark> all_marks() const;
    // The current frame with the marks burned in; the frame itself without
    // marks, none without a frame.
    std::optional<SurfaceFrame> annotated_frame() const;

    SurfaceTool tool() const { return m_tool; }
    std::size_t mark_count() const { return m_marks.size(); }
    const std::vector<LiveMark>& marks() const { return m_marks; }
    bool has_outline() const { return m_outline.has_value(); }
    const std::optional<LiveMark>& pending() const { return m_pending; }
    const std::optional<SurfaceFrame>& current_frame() const { return m_frame; }
    // The ids of replaced pictures not yet released.
    std::vector<std::uint64_t> retired() const;
    // The current picture as a QImage; none without a frame.
    std::shared_ptr<const QImage> frame() const;
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    // The picture area's size at the last layout, in logical pixels.
    QSizeF laid_out_size() const { return m_bounds.size(); }
    std::optional<SurfaceFit> fit() const;

    gui::Element render(gui::Window& window, Cx& cx);

    // Where a window position falls on the picture, in its pixels.
    QPointF picture_position(QPointF window_position) const;

    void mouse_down(const gui::MouseDownEvent& e, Cx& cx);
    void mouse_move(const gui::MouseMoveEvent& e, Cx& cx);
    void mouse_up(const gui::MouseUpEvent& e, Cx& cx);
    void wheel(const gui::ScrollWheelEvent& e, Cx& cx);
    // Whether the key was taken (and should go no further).
    bool key_down(const gui::Keystroke& keystroke, Cx& cx);

private:
    std::vector<std::shared_ptr<const SurfacePicture>> m_retired;
    std::vector<LiveMark> m_marks;
    std::optional<LiveMark> m_outline;
    std::optional<LiveMark> m_pending;
    gui::FocusHandle m_focus;
    std::string m_placeholder;
    QRectF m_bounds;
    std::optional<SurfaceFrame> m_frame;
    PicturePoint m_last_pointer;
    std::optional<gui::MouseButton> m_held;
    SurfaceTool m_tool;
};

gui::Modifiers modifiers_of(Qt::KeyboardModifiers held);

}  // namespace media
