#pragma once

// The window's modal dialogs and notifications: what each shows, in order
// (the dialog in front last, the newest notification last), the focus a
// dialog gives back when it closes, and the timers that dismiss
// notifications. The window moves the focus and asks for frames; this keeps
// the overlays and draws the notification list.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/overlay.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {

class Window;

struct OpenDialog {
    std::uint64_t id = 0;
    OverlayBuilder content;
    DialogOptions options;
    FocusHandle focus;
    std::shared_ptr<FocusState> focus_before;
};

class OverlayStack {
public:
    // ----- Dialogs

    // Puts a new dialog in front; `focus_before` is what has the focus now.
    const OpenDialog& push_dialog(OverlayBuilder content, DialogOptions options,
                                  std::shared_ptr<FocusState> focus_before);
    // What closing a dialog leaves to the window.
    struct ClosedDialog {
        DialogOptions options;
        std::shared_ptr<FocusState> focus_before;
        bool was_in_front = false;
    };
    // Takes the dialog out; none when it is not open.
    std::optional<ClosedDialog> remove_dialog(std::uint64_t id);
    const OpenDialog* find_dialog(std::uint64_t id) const;
    const OpenDialog* dialog_in_front() const { return m_dialogs.empty() ? nullptr : &m_dialogs.back(); }
    const std::vector<OpenDialog>& dialogs() const { return m_dialogs; }

    // ----- Notifications

    // Shows the notification in place of one with its id; one that
    // dismisses itself calls `dismiss` with its id once its time is over.
    void show_notification(Notification notification, runtime::App& app,
                           std::function<void(const std::string&)> dismiss);
    // Whether a notification with the id was shown.
    bool dismiss_notification(std::string_view id);
    std::size_t notification_count() const { return m_notifications.size(); }
    // The notification list at the window's top right, `top` pixels from
    // its top; none while empty.
    std::optional<Element> notification_list(bool dark, float top, Window& window, runtime::App& app) const;

    bool empty() const { return m_dialogs.empty() && m_notifications.empty(); }

private:
    struct ShownNotification {
        Notification notification;
        runtime::Task<void> timer;
    };
    std::vector<OpenDialog> m_dialogs;
    std::uint64_t m_next_dialog = 0;
    std::vector<ShownNotification> m_notifications;
};

}  // namespace gui
