/*
 * Finds the key bound to an action and draws it as a small bordered label. The lookup and the
 * drawing also work apart, so a fixed key can be drawn without a key map. Without a binding no
 * element is made, and the caller must check for that.
 */
#include "kit/key_hint.h"

#include <array>

#include "gui/keys/key_context.h"
#include "kit/theme.h"

namespace kit {

std::optional<std::string> action_key_label(const gui::Keymap& keymap, const gui::AnyAction& action,
                                            std::string_view context) {
    // The lookup sees a stack of just the named context, whatever has the focus at the time.
    const std::array<gui::KeyContext, 1> stack{gui::KeyContext(std::string(context))};
    const gui::KeyBinding* binding = keymap.binding_for_action_in(action, stack);
    if (!binding) return std::nullopt;
    return gui::keystrokes_label(binding->keystrokes);
}

gui::Element key_hint(const gui::Window& window, std::string label) {
    const runtime::App& app = window.app();
    return gui::div()
        .flex_none()
        .px(gui::rem(0.375f))
        .py(gui::px(1))
        .rounded(gui::rem(0.25f))
        .border()
        .border_color(color(app, "border"))
        .text_xs()
        .text_color(color(app, "muted.foreground"))
        .child(std::move(label));
}

std::optional<gui::Element> action_key_hint(const gui::Window& window, const gui::AnyAction& action,
                                            std::string_view context) {
    std::optional<std::string> label = action_key_label(window.keymap(), action, context);
    if (!label) return std::nullopt;
    return key_hint(window, std::move(*label));
}

}  // namespace kit
