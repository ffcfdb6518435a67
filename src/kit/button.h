#pragma once

// Buttons: a builder that becomes an element, coloured from the applied
// theme when it does.
//
//   div().child(kit::button(window, "save").label("Save").icon("icons/check.svg").primary().on_click(...))
//        .child(kit::icon_button(window, "close", "icons/close.svg").ghost().xsmall().tooltip("Close"));
//
// Hover and press change only paint, so a button keeps its size whatever the
// pointer does; a disabled button is dimmed and takes no clicks; a selected
// one shows the pressed look for good. With a focus handle it takes the
// keyboard: Enter and Space click it, and a focused button shows the ring.

#include <optional>
#include <string>

#include <QString>

#include "gui/element.h"
#include "gui/window.h"
#include "kit/size.h"

namespace kit {

enum class ButtonVariant : std::uint8_t { Secondary, Primary, Ghost, Outline, Danger };

class Button {
public:
    Button(gui::Window& window, std::string id);
    // Built where only a const window is at hand; a loading button then
    // shows a still mark in place of the turning spinner.
    Button(const gui::Window& window, std::string id);

    Button& label(std::string text);
    // An icon of the icon set ("icons/plus.svg"), before the label.
    Button& icon(QString path);
    Button& tooltip(std::string text);

    Button& variant(ButtonVariant v);
    Button& secondary() { return variant(ButtonVariant::Secondary); }
    Button& primary() { return variant(ButtonVariant::Primary); }
    Button& ghost() { return variant(ButtonVariant::Ghost); }
    Button& outline() { return variant(ButtonVariant::Outline); }
    Button& danger() { return variant(ButtonVariant::Danger); }

    Button& size(Size s);
    Button& xsmall() { return size(Size::xsmall()); }
    Button& small() { return size(Size::small()); }
    Button& medium() { return size(Size::medium()); }
    Button& large() { return size(Size::large()); }

    Button& disabled(bool d = true);
    Button& selected(bool s = true);
    Button& on_click(gui::ClickHandler handler);
    Button& track_focus(gui::FocusHandle handle);
    // Something the button started is under way: a spinner in place of its
    // icon, and no clicks until it ends.
    Button& loading(bool on = true);
    // Only the icon, in a square; set by icon_button.
    Button& icon_only(bool on = true);

    ButtonVariant current_variant() const { return m_variant; }
    const std::string& element_id() const { return m_id; }

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    const gui::Window& m_window;
    gui::Window* m_animating = nullptr;
    std::string m_id;
    std::string m_label;
    QString m_icon;
    std::optional<std::string> m_tooltip;
    ButtonVariant m_variant = ButtonVariant::Secondary;
    Size m_size;
    bool m_disabled = false;
    bool m_selected = false;
    bool m_icon_only = false;
    bool m_loading = false;
    gui::ClickHandler m_on_click;
    std::optional<gui::FocusHandle> m_focus;
};

inline Button button(gui::Window& window, std::string id) { return Button(window, std::move(id)); }
inline Button button(const gui::Window& window, std::string id) { return Button(window, std::move(id)); }

// A square button that shows only an icon; give it a tooltip, since the
// icon is all a user sees of what it does. Ghost unless told otherwise.
inline Button icon_button(gui::Window& window, std::string id, QString icon) {
    return Button(window, std::move(id)).icon(std::move(icon)).icon_only().ghost();
}
inline Button icon_button(const gui::Window& window, std::string id, QString icon) {
    return Button(window, std::move(id)).icon(std::move(icon)).icon_only().ghost();
}

}  // namespace kit
