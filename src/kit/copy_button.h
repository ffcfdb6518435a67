#pragma once

// A button that puts a text on the clipboard and confirms it in place: for
// 1.5 s after a click its icon is a check mark and its label (when it has
// one) reads "Copied". The text is asked for only at the click.
//
//   kit::copy_button(window, "diagram-copy").tooltip("Copy the diagram's source").xsmall()
//       .value([source](gui::Window&, runtime::App&) { return source; })

#include <functional>
#include <optional>
#include <string>

#include "gui/window.h"
#include "kit/size.h"

namespace kit {

// How long the check mark shows after a copy.
inline constexpr runtime::Duration copied_duration = std::chrono::milliseconds(1500);

class CopyButton {
public:
    CopyButton(gui::Window& window, std::string id);

    CopyButton& label(std::string text);
    CopyButton& tooltip(std::string text);
    CopyButton& value(std::function<std::string(gui::Window&, runtime::App&)> fn);
    // Where the check mark is kept, the id when not given: buttons that
    // share an id in one view (one in each code block) keep theirs apart.
    CopyButton& state_key(std::string key);
    CopyButton& size(Size s);
    CopyButton& xsmall() { return size(Size::xsmall()); }
    CopyButton& small() { return size(Size::small()); }
    // The primary look; the ghost look otherwise.
    CopyButton& primary(bool on = true);
    CopyButton& disabled(bool d = true);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    gui::Window& m_window;
    std::string m_id;
    std::string m_state_key;
    std::optional<std::string> m_label;
    std::optional<std::string> m_tooltip;
    std::function<std::string(gui::Window&, runtime::App&)> m_value;
    Size m_size = Size::small();
    bool m_primary = false;
    bool m_disabled = false;
};

inline CopyButton copy_button(gui::Window& window, std::string id) { return CopyButton(window, std::move(id)); }

}  // namespace kit
