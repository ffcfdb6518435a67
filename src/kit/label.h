#pragma once

// A line of text in the kit's type scale: the default colour, or the muted
// one for secondary text.
//
//   kit::label(window, "Branch").small().muted()

#include <string>

#include "gui/window.h"
#include "kit/size.h"

namespace kit {

class Label {
public:
    Label(const gui::Window& window, std::string text);

    Label& id(std::string id);
    Label& size(Size s);
    Label& xsmall() { return size(Size::xsmall()); }
    Label& small() { return size(Size::small()); }
    Label& large() { return size(Size::large()); }
    Label& muted(bool on = true);
    Label& weight(int w);
    // One line, cut with an ellipsis where it does not fit.
    Label& truncate(bool on = true);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    const gui::Window& m_window;
    std::string m_text;
    std::string m_id;
    Size m_size;
    bool m_muted = false;
    bool m_truncate = false;
    int m_weight = 400;
};

inline Label label(const gui::Window& window, std::string text) { return Label(window, std::move(text)); }

// The text sizes of the scale, in pixels at the standard rem.
inline float text_pixels(Size size) { return size.pick(12, 13, 14, 16); }

}  // namespace kit
