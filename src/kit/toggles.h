#pragma once

// The toggles: a checkbox, a switch, a radio button and a group of radio
// buttons. Each shows the state its owner gives it and reports a change
// through `on_change`; the owner keeps the truth. With a focus handle they
// take the keyboard (Space toggles, the arrow keys move a radio group).
//
//   kit::checkbox(window, "soft-wrap").label("Soft wrap").checked(prefs.soft_wrap)
//       .on_change([weak](bool on, gui::Window&, runtime::App& app) { ... })

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "kit/size.h"

namespace kit {

using ToggleHandler = std::function<void(bool checked, gui::Window&, runtime::App&)>;

enum class ToggleKind : std::uint8_t { Checkbox, Switch, Radio };

class Toggle {
public:
    Toggle(gui::Window& window, std::string id, ToggleKind kind);

    Toggle& checked(bool on = true);
    Toggle& label(std::string text);
    Toggle& disabled(bool d = true);
    Toggle& size(Size s);
    Toggle& small() { return size(Size::small()); }
    Toggle& on_change(ToggleHandler handler);
    Toggle& track_focus(gui::FocusHandle handle);
    // Shows the focus ring without a focus of its own (a group's chosen item).
    Toggle& ring(bool on = true);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    gui::Element mark() const;

    gui::Window& m_window;
    std::string m_id;
    ToggleKind m_kind;
    bool m_checked = false;
    std::string m_label;
    bool m_disabled = false;
    Size m_size;
    ToggleHandler m_on_change;
    std::optional<gui::FocusHandle> m_focus;
    bool m_ring = false;
};

// The box is "<id>-box", the switch's track "<id>-track" and thumb
// "<id>-thumb", the radio's circle "<id>-circle".
inline Toggle checkbox(gui::Window& window, std::string id) {
    return Toggle(window, std::move(id), ToggleKind::Checkbox);
}
inline Toggle switch_(gui::Window& window, std::string id) { return Toggle(window, std::move(id), ToggleKind::Switch); }
inline Toggle radio(gui::Window& window, std::string id) { return Toggle(window, std::move(id), ToggleKind::Radio); }

// Radio buttons of which one is chosen; the items are "<id>-<index>".
class RadioGroup {
public:
    RadioGroup(gui::Window& window, std::string id);

    RadioGroup& items(std::vector<std::string> labels);
    RadioGroup& selected(std::optional<std::size_t> index);
    RadioGroup& horizontal(bool on = true);
    RadioGroup& disabled(bool d = true);
    RadioGroup& on_change(std::function<void(std::size_t index, gui::Window&, runtime::App&)> handler);
    // Up and Down (Left and Right) choose the previous and next item.
    RadioGroup& track_focus(gui::FocusHandle handle);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    gui::Window& m_window;
    std::string m_id;
    std::vector<std::string> m_items;
    std::optional<std::size_t> m_selected;
    bool m_horizontal = false;
    bool m_disabled = false;
    std::function<void(std::size_t, gui::Window&, runtime::App&)> m_on_change;
    std::optional<gui::FocusHandle> m_focus;
};

inline RadioGroup radio_group(gui::Window& window, std::string id) { return RadioGroup(window, std::move(id)); }

}  // namespace kit
