/*
 * Builds two buttons and one error notice for the workspace screen. Both buttons find their target
 * at click time, either through a weak handle to the screen or by looking up an app global, so a
 * click does nothing once that target is gone. The failure notice goes through a weak window
 * handle in the same way and is dropped when the window no longer exists.
 */
#include "workspace/screen/screen_buttons.h"

#include "gui/window.h"
#include "kit/button.h"
#include "kit/notification.h"

namespace workspace {

// A newline goes in only once there is some output: no text, then a line tagged "E" with "boom"
// and an untagged "at f", give "E: boom", a newline, "at f".
std::string crash_capture_text(const CrashCapture& capture) {
    std::string out = capture.text.value_or(std::string{});
    for (const CrashCapture::Line& line : capture.lines) {
        if (!out.empty()) out += "\n";
        out += line.tag.empty() ? line.text : line.tag + ": " + line.text;
    }
    return out;
}

gui::Element crash_to_chat_button(CrashCapture capture, runtime::WeakEntity<WorkspaceScreen> screen,
                                  gui::Window& window) {
    return kit::button(window, "crash-to-chat")
        .label("Send to chat")
        .on_click([capture = std::move(capture), screen](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            (void)screen.update(app, [&](WorkspaceScreen& s, WorkspaceScreen::Cx&) {
                if (!s.chat_panel) return;
                agent::ComposerAttachment attachment{
                    .attachment = agent::SnippetAttachment{.label = "Crash", .content = crash_capture_text(capture)},
                    .image = false};
                s.chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                    panel.add_attachment(std::move(attachment), pcx);
                });
            });
        });
}

void companion_window_failed(CompanionKind kind, const base::Error& error, const std::weak_ptr<gui::Window*>& window) {
    auto alive = window.lock();
    // The handle can fail in two ways, expired or still alive but holding a null window, and both
    // must be ruled out before the double dereference below.
    if (!alive || !*alive) return;
    const std::string_view lead =
        kind == CompanionKind::Board ? "The board could not be made: " : "The deck could not be made: ";
    kit::notify(**alive, kit::Notification{.id = kind == CompanionKind::Board ? "board-failed" : "deck-failed",
                                           .message = std::string(lead) + error.with_causes(),
                                           .kind = gui::NotificationKind::Error});
}

gui::Element agents_recheck_button(gui::Window& window, runtime::App& app) {
    const auto* recheck = app.try_global<AgentRecheck>();
    // The global can exist with an empty function, which would throw when called, so both are
    // tested.
    const bool can = recheck && recheck->run;
    return kit::button(window, "agents-recheck")
        .label("Check again")
        .tooltip("Look again for agents installed or signed in since")
        .disabled(!can)
        .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            // Looked up afresh, as the global may have changed since the button was drawn.
            if (const auto* r = a.try_global<AgentRecheck>(); r && r->run) r->run(w, a);
        });
}

}  // namespace workspace
