#include "settings_views/shortcut_recorder.h"

#include <cctype>

#include "gui/keys/dispatch.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "workspace/app/quick_chat_shortcut.h"
#include "workspace/app/settings_values.h"

namespace settings_views {

namespace {

// "space" is "Space", "k" is "K", "f5" is "F5".
std::string key_name(std::string key) {
    if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return key;
}

void stop(const std::shared_ptr<ShortcutRecorder>& recorder, gui::Window& window) {
    recorder->recording = false;
    window.request_frame();
}

}  // namespace

std::optional<std::string> recorded_combination(const gui::Keystroke& keystroke) {
    if (keystroke.is_modifier_key() || keystroke.key.empty()) return std::nullopt;
    const gui::Modifiers& held = keystroke.modifiers;
    if (!held.control && !held.alt && !held.platform) return std::nullopt;
    workspace::KeyCombination combination{.ctrl = held.control,
                                          .alt = held.alt,
                                          .shift = held.shift,
                                          .super = held.platform,
                                          .key = key_name(keystroke.key)};
    std::string text = workspace::key_combination_text(combination);
    if (!workspace::parse_key_combination(text)) return std::nullopt;
    return text;
}

gui::Element render_shortcut_recorder(const std::shared_ptr<ShortcutRecorder>& recorder, gui::Window& window,
                                      runtime::App& app) {
    const std::optional<std::string> saved = workspace::saved_quick_chat_shortcut(app);
    const bool recording = recorder->recording && recorder->focus.is_focused(window);
    gui::Element key = gui::div()
                           .id("quick-chat-shortcut")
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .min_w(gui::rem(9))
                           .h(gui::rem(1.75f))
                           .px(gui::rem(0.625f))
                           .border(1)
                           .border_color(kit::color(app, recording ? "ring" : "input.border"))
                           .rounded(gui::px(kit::active_theme(app).radius))
                           .text_sm()
                           .font_family("monospace")
                           .text_color(kit::color(app, recording || !saved ? "muted.foreground" : "foreground"))
                           .track_focus(recorder->focus)
                           .child(recording ? std::string("Press the keys…") : saved.value_or("Off"));
    key.capture_key_down([recorder](gui::KeyDownEvent& event, gui::Window& window, runtime::App& app) {
        if (!recorder->recording) return;
        const gui::Keystroke& pressed = event.keystroke();
        event.stop_propagation();
        if (pressed.key == "escape" && pressed.modifiers.none()) {
            stop(recorder, window);
            return;
        }
        if (auto combination = recorded_combination(pressed)) {
            workspace::record_quick_chat_shortcut(*combination, app);
            stop(recorder, window);
        }
    });
    gui::Element buttons = gui::div().flex_row().items_center().gap(gui::rem(0.375f));
    buttons.child(kit::button(window, "quick-chat-shortcut-record")
                      .small()
                      .label(recording ? "Cancel" : "Change")
                      .on_click([recorder, recording](const gui::ClickEvent&, gui::Window& window, runtime::App&) {
                          recorder->recording = !recording;
                          if (recorder->recording) recorder->focus.focus(window);
                          window.request_frame();
                      }));
    buttons.child(kit::button(window, "quick-chat-shortcut-reset")
                      .small()
                      .ghost()
                      .label("Back to " + std::string(workspace::default_quick_chat_shortcut))
                      .disabled(saved == std::string(workspace::default_quick_chat_shortcut))
                      .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          workspace::reset_quick_chat_shortcut(app);
                      }));
    buttons.child(kit::button(window, "quick-chat-shortcut-off")
                      .small()
                      .ghost()
                      .label("Turn off")
                      .disabled(!saved)
                      .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          workspace::turn_off_quick_chat_shortcut(app);
                      }));
    gui::Element control =
        gui::div().flex_col().items_end().gap(gui::rem(0.375f)).child(std::move(key)).child(std::move(buttons));
    const auto* state = app.try_global<workspace::QuickChatShortcutState>();
    if (state && state->problem)
        control.child(gui::div()
                          .id("quick-chat-shortcut-problem")
                          .max_w(gui::rem(20))
                          .text_xs()
                          .text_color(kit::color(app, "muted.foreground"))
                          .child(*state->problem));
    return control;
}

}  // namespace settings_views
