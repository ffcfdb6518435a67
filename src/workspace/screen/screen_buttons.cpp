#include "workspace/screen/screen_buttons.h"

#include "gui/window.h"
#include "kit/button.h"
#include "kit/notification.h"

namespace workspace {

void companion_window_failed(CompanionKind kind, const base::Error& error, const std::weak_ptr<gui::Window*>& window) {
    auto alive = window.lock();
    if (!alive || !*alive) return;
    const std::string_view lead =
        kind == CompanionKind::Board ? "The board could not be made: " : "The deck could not be made: ";
    kit::notify(**alive, kit::Notification{.id = kind == CompanionKind::Board ? "board-failed" : "deck-failed",
                                           .message = std::string(lead) + error.with_causes(),
                                           .kind = gui::NotificationKind::Error});
}

gui::Element agents_recheck_button(gui::Window& window, runtime::App& app) {
    const auto* recheck = app.try_global<AgentRecheck>();
    const bool can = recheck && recheck->run;
    return kit::button(window, "agents-recheck")
        .label("Check again")
        .tooltip("Look again for agents installed or signed in since")
        .disabled(!can)
        .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            if (const auto* r = a.try_global<AgentRecheck>(); r && r->run) r->run(w, a);
        });
}

}  // namespace workspace
