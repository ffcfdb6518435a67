#pragma once

// Input events as elements receive them, in window coordinates (logical
// pixels, the origin at the top left of the window's content).

#include <cstdint>
#include <optional>

#include <QPointF>
#include <Qt>

#include "gui/keys/keystroke.h"

namespace gui {

enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };

struct MouseDownEvent {
    QPointF position;
    MouseButton button = MouseButton::Left;
    Qt::KeyboardModifiers modifiers;
    int click_count = 1;
};

struct MouseUpEvent {
    QPointF position;
    MouseButton button = MouseButton::Left;
    Qt::KeyboardModifiers modifiers;
    int click_count = 1;
};

struct MouseMoveEvent {
    QPointF position;
    // The button held while moving, if any: drags are moves with a button.
    std::optional<MouseButton> pressed;
    Qt::KeyboardModifiers modifiers;
};

struct ClickEvent {
    QPointF down;
    QPointF up;
    MouseButton button = MouseButton::Left;
    Qt::KeyboardModifiers modifiers;
    int click_count = 1;
};

// Where a touch gesture's scrolling is; a wheel's notches have no phase.
enum class ScrollPhase : std::uint8_t { None, Started, Moved, Ended };

// Pixel deltas as Qt reports them: positive y moves the view towards the top
// of the content, as a wheel turned away from the user does.
struct ScrollWheelEvent {
    QPointF position;
    QPointF delta;
    Qt::KeyboardModifiers modifiers;
    bool precise = false;  // a touchpad rather than wheel notches
    ScrollPhase phase = ScrollPhase::None;
    // Set for a touchpad's pinch, which scrolls nothing: how much larger
    // the fingers ask the content to be since the last event (0.1 for a
    // tenth larger, negative for smaller).
    std::optional<float> pinch = std::nullopt;
};

// The modifier keys held changed: one went down or up, or the window lost
// the keyboard, which lets go of every one.
struct ModifiersChangedEvent {
    Modifiers modifiers;
    Modifiers previous;
};

}  // namespace gui
