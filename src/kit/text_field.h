#pragma once

// The framework's text input in the kit's frame: a bordered box that shows
// the focus ring while its input has the keyboard, with an optional icon
// before the text. It takes the width of its parent (a share of a row).
// The text area is the same frame around a multi-line
// input; its rows come from the input's own options.
//
//   // made once and kept by the view:
//   gui::TextInput name({.placeholder = "Branch name"});
//   // in render:
//   kit::text_field(window, "branch-name", name).prefix_icon("icons/git-branch.svg")

#include <string>

#include <QString>

#include "gui/input.h"
#include "gui/window.h"
#include "kit/size.h"

namespace kit {

class TextField {
public:
    TextField(const gui::Window& window, std::string id, gui::TextInput input, bool multi_line);

    TextField& size(Size s);
    TextField& small() { return size(Size::small()); }
    TextField& large() { return size(Size::large()); }
    TextField& prefix_icon(QString path);
    TextField& disabled(bool d = true);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    const gui::Window& m_window;
    std::string m_id;
    gui::TextInput m_input;
    bool m_multi_line;
    Size m_size;
    QString m_icon;
    bool m_disabled = false;
};

// The input element inside the frame has the id "<id>-input".
inline TextField text_field(const gui::Window& window, std::string id, gui::TextInput input) {
    return TextField(window, std::move(id), std::move(input), false);
}
inline TextField text_area(const gui::Window& window, std::string id, gui::TextInput input) {
    return TextField(window, std::move(id), std::move(input), true);
}

}  // namespace kit
