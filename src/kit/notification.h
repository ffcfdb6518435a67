#pragma once

// Notifications in the kit's look, on the window's notification list: a
// kind (information, success, warning, error) with its icon, an optional
// title, the message, buttons for actions and a close button. They stack in
// the order they came and hide themselves after a while unless told not to.

#include <optional>
#include <string>
#include <vector>

#include "gui/overlay.h"
#include "gui/window.h"

namespace kit {

struct NotificationAction {
    std::string id{};
    std::string label{};
    // Runs after the notification was dismissed.
    gui::OverlayCallback on_click{};
};

struct Notification {
    // A notification with the same id replaces it; one of its own when empty.
    std::string id{};
    std::optional<std::string> title{};
    std::string message{};
    gui::NotificationKind kind = gui::NotificationKind::Info;
    std::vector<NotificationAction> actions{};
    // Absent: stays until dismissed.
    std::optional<runtime::Duration> auto_hide = std::chrono::seconds(5);
};

// Shows the notification; its id.
std::string notify(gui::Window& window, Notification notification);

// The kit's card for a framework notification that brings none (its text,
// or its content as the body): what the installed look draws them with.
gui::Element notification_card(const gui::Notification& notification, gui::Window& window, runtime::App& app);

}  // namespace kit
