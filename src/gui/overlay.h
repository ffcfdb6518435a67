#pragma once

// The window's overlay layers, above the root view: a stack of modal
// dialogs, a list of notifications, and tooltips (drawn by the window).
// Nothing waits: a dialog answers through its callbacks.
//
//   window.open_dialog([](Window&, App&) { return confirm_card(); },
//                      {.id = "discard-dialog",
//                       .on_confirm = [](Window& w, App& app) { discard(app); },
//                       .on_cancel = [](Window&, App&) {}});

#include <functional>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "runtime/clock.h"

namespace gui {

namespace menu {
QM_ACTION(menu, Confirm, "Confirm the dialog or the menu item in front.");
QM_ACTION(menu, Cancel, "Close the dialog or the menu in front.");
}  // namespace menu

using OverlayBuilder = std::function<Element(Window&, runtime::App&)>;
using OverlayCallback = std::function<void(Window&, runtime::App&)>;

struct DialogOptions {
    std::string id = "dialog";
    // Enter (when nothing inside takes it): the dialog closes, then this runs.
    OverlayCallback on_confirm;
    // Escape or a click on the backdrop: the dialog closes, then this runs.
    OverlayCallback on_cancel;
    bool close_on_backdrop = true;
    // What takes the focus inside the dialog; the dialog itself otherwise.
    std::optional<FocusHandle> initial_focus;
    // The content keeps the window's edges itself (a size made from the
    // window's), so the layer's own limits of 90 % and 85 % of the window
    // do not apply.
    bool sized_by_content = false;
};

enum class NotificationKind : std::uint8_t { Info, Success, Warning, Error };

struct Notification {
    std::string id;  // kebab-case; a notification with the same id replaces it
    std::string text;
    NotificationKind kind = NotificationKind::Info;
    // Absent: stays until dismissed.
    std::optional<runtime::Duration> auto_dismiss = std::chrono::seconds(5);
    // Drawn instead of the text when given.
    OverlayBuilder content;
    // The content draws the whole card (a themed component library does);
    // the list adds no frame of its own around it.
    bool own_card = false;
};

}  // namespace gui
