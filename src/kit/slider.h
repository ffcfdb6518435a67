#pragma once

// A horizontal slider over a range: the filled part of the track and the
// thumb show the value its owner gives it; a press or a drag on the track,
// or Left and Right with the focus, report the new value (held to the
// range and snapped to the step) through `on_change`, and the button coming
// up at the end of a press or drag through `on_release`.
//
//   kit::slider(window, "font-size").range(11, 24).step(1).value(prefs.ui_font_size)
//       .on_change([weak](float v, gui::Window&, runtime::App& app) { ... })

#include <functional>
#include <optional>
#include <string>

#include "gui/window.h"

namespace kit {

using SliderHandler = std::function<void(float value, gui::Window&, runtime::App&)>;

class Slider {
public:
    Slider(gui::Window& window, std::string id);

    Slider& range(float min, float max);
    // 0 for any value.
    Slider& step(float step);
    Slider& value(float v);
    Slider& disabled(bool d = true);
    Slider& on_change(SliderHandler handler);
    // With the value the owner gave at the last render.
    Slider& on_release(SliderHandler handler);
    Slider& track_focus(gui::FocusHandle handle);

    // The value at a point of the track: held to the range, snapped to the step.
    static float value_at(float x, float track_left, float track_width, float min, float max, float step);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    gui::Window& m_window;
    std::string m_id;
    float m_min = 0;
    float m_max = 1;
    float m_step = 0;
    float m_value = 0;
    bool m_disabled = false;
    SliderHandler m_on_change;
    SliderHandler m_on_release;
    std::optional<gui::FocusHandle> m_focus;
};

// Its parts are "<id>-fill" and "<id>-thumb".
inline Slider slider(gui::Window& window, std::string id) { return Slider(window, std::move(id)); }

}  // namespace kit
