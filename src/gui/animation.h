#pragma once

// Animation over the application's clock (the fake one in tests): progress
// of a running or repeating animation, and transitions of a value. The
// window draws frames at the display rate while something animates; with
// reduced motion everything shows its end state and no frames are asked for.
//
//   const float turn = window.animation("spinner", {.duration = 1s, .repeat = true});
//   const float open = window.transition("panel-open", expanded ? 1.0f : 0.0f, 200ms, gui::Easing::EaseOut);

#include "runtime/clock.h"

namespace gui {

enum class Easing : std::uint8_t { Linear, EaseIn, EaseOut, EaseInOut };

// `t` in 0..1 mapped through the easing curve (cubic).
float ease(Easing easing, float t);

struct Animation {
    runtime::Duration duration{};
    Easing easing = Easing::Linear;
    bool repeat = false;
    // At most this many frames a second while it runs; 0 follows the display.
    int max_fps = 0;
};

// Element state behind an animation or a transition.
struct AnimationState {
    runtime::Instant start{};
    float from = 0.0f;
    float to = 0.0f;
    bool started = false;
};

}  // namespace gui
