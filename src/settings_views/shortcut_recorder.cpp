/*
 * Draws the quick chat shortcut's control and runs its recording. A click on the field starts a
 * recording and grabs the window's keys; each key then goes through the grab to the quick chat's
 * own recorder, which decides whether it is consumed and whether the recording is over. The
 * recording ends there, on a key that finds the focus gone, or on a mouse press outside the field,
 * and the grab must be cleared each time. Drawing takes its label and message from the recording
 * first and from the application's shortcut state second.
 */
#include "settings_views/shortcut_recorder.h"

#include <string>

#include "gui/keys/keystroke.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "workspace/app/settings_values.h"

namespace settings_views {

namespace {

namespace quick_chat = workspace::quick_chat;

// Every key goes to the recorder first, also those the window binds
// (Escape, Ctrl+Tab), until the recording ends.
void start(const std::shared_ptr<ShortcutRecorder>& recorder, gui::Window& window, runtime::App& app) {
    quick_chat::start_recording(recorder->recording, app);
    // The grab below ends the recording at a key that finds the field unfocused, so the field
    // needs the focus before the first key arrives.
    recorder->focus.focus(window);
    window.set_key_grab([recorder](const gui::Keystroke& pressed, gui::Window& w, runtime::App& a) {
        // The focus left the field (its dialog closed): the recording ends.
        if (recorder->recording.recording && !recorder->focus.is_focused(w))
            quick_chat::end_recording_outside(recorder->recording, a);
        // The recording is tested again because the check above may just have ended it. In that
        // case `record_key` is not called and the key is reported as not taken.
        const bool taken = recorder->recording.recording &&
                           quick_chat::record_key(recorder->recording, pressed, a) == quick_chat::KeyVerdict::Consumed;
        // `record_key` can end the recording as well, so the flag is read afresh here. A grab left
        // in place would keep seeing the window's keys.
        if (!recorder->recording.recording) w.clear_key_grab();
        w.request_frame();
        return taken;
    });
    window.request_frame();
}

}  // namespace

gui::Element render_shortcut_recorder(const std::shared_ptr<ShortcutRecorder>& recorder, gui::Window& window,
                                      runtime::App& app) {
    // Drawing happens many times but the recorder lives between frames, so the observer is added
    // only while none is active. It holds the window weakly and does nothing once the window has
    // gone.
    if (!recorder->answered.is_active())
        recorder->answered = app.observe_global<workspace::QuickChatShortcutState>([shown = window.weak_handle()] {
            if (auto window = shown.lock()) (*window)->request_frame();
        });
    const auto* state = app.try_global<workspace::QuickChatShortcutState>();
    // A state without a shortcut means the key is off and is shown as "Off". The saved value is
    // read only when there is no state at all, not when the state's shortcut is empty.
    const std::optional<std::string> shortcut = state ? state->shortcut : workspace::saved_quick_chat_shortcut(app);
    const bool recording = recorder->recording.recording;
    std::string label = recording  ? std::string("Press the keys…")
                        : shortcut ? quick_chat::shortcut_label(*shortcut)
                                   : std::string("Off");
    // Where the desktop has the last word, the keys it bound are the truth.
    if (!recording && shortcut && state && state->registered_id) {
        // The service can answer only for a key that was registered, hence the id. If it has no
        // text for it, the label made from the shortcut stays.
        const auto* hot_keys = app.try_global<workspace::HotKeys>();
        if (hot_keys && hot_keys->service)
            if (auto bound = hot_keys->service->trigger_text(*state->registered_id)) label = std::move(*bound);
    }
    gui::Element field = gui::div()
                             .id("quick-chat-shortcut")
                             .flex_row()
                             .items_center()
                             .justify_center()
                             .min_w(gui::rem(8.75f))
                             .px(gui::rem(0.75f))
                             .py(gui::rem(0.25f))
                             .border(1)
                             .border_color(kit::color(app, recording ? "ring" : "input.border"))
                             .rounded(gui::px(kit::active_theme(app).radius))
                             .bg(kit::color(app, "background"))
                             .cursor_pointer()
                             .text_sm()
                             .text_color(kit::color(app, recording || !shortcut ? "muted.foreground" : "foreground"))
                             .track_focus(recorder->focus)
                             .on_click([recorder](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                                 start(recorder, window, app);
                             })
                             .child(std::move(label));
    field.on_mouse_down_out([recorder](const gui::MouseDownEvent&, gui::Window& window, runtime::App& app) {
        // This handler stays on the field between recordings too. Without the check, a press
        // elsewhere would clear a key grab that the recorder had not set.
        if (!recorder->recording.recording) return;
        // Reset and "Turn off" lie outside the field, so pressing either of them also ends a
        // recording.
        quick_chat::end_recording_outside(recorder->recording, app);
        window.clear_key_grab();
        window.request_frame();
    });

    gui::Element row =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.25f))
            .child(std::move(field))
            .child(kit::button(window, "quick-chat-shortcut-reset")
                       .small()
                       .ghost()
                       .label("Reset")
                       .tooltip("Back to " + quick_chat::shortcut_label(workspace::default_quick_chat_shortcut))
                       .on_click([](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                           workspace::reset_quick_chat_shortcut(app);
                           window.request_frame();
                       }))
            .child(kit::button(window, "quick-chat-shortcut-off")
                       .small()
                       .ghost()
                       .label("Turn off")
                       .on_click([](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                           workspace::turn_off_quick_chat_shortcut(app);
                           window.request_frame();
                       }));
    gui::Element control = gui::div().flex_col().items_end().gap(gui::rem(0.25f)).child(std::move(row));
    // A refusal of the recorder covers the desktop's own message.
    std::optional<std::string> message;
    if (recorder->recording.message)
        message = std::string(*recorder->recording.message);
    else if (state && state->problem)
        message = *state->problem;
    // With neither message there is no second line, and the control is just its row.
    if (message)
        control.child(gui::div()
                          .id("quick-chat-shortcut-message")
                          .max_w(gui::rem(22.5f))
                          .text_xs()
                          .text_color(kit::color(app, "muted.foreground"))
                          .child(std::move(*message)));
    return control;
}

}  // namespace settings_views
