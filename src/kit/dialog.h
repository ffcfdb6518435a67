#pragma once

// Modal dialogs on the window's dialog stack, in the kit's look: a title
// with a close button, a body rebuilt at every frame, and a row of buttons.
// Enter confirms and Escape (or the close button, or a click beside the
// dialog) cancels; the focus goes back to where it was.
//
//   kit::confirm(window, {.title = "Delete chat?",
//                         .message = "The chat and its history are removed.",
//                         .confirm_label = "Delete",
//                         .danger = true,
//                         .on_confirm = [](gui::Window&, runtime::App& app) { ... }});

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/overlay.h"
#include "gui/window.h"
#include "kit/button.h"

namespace kit {

struct DialogButton {
    // The button's element id.
    std::string id{};
    std::string label{};
    ButtonVariant variant = ButtonVariant::Secondary;
    // Runs after the dialog has closed.
    gui::OverlayCallback on_click{};
    // Keeps the dialog open (for a button that checks first and closes it
    // itself with Window::close_dialog).
    bool keeps_open = false;
};

struct Dialog {
    // The dialog's element id.
    std::string id = "dialog";
    std::string title{};
    gui::OverlayBuilder body{};
    // Absent: 28 rem.
    std::optional<gui::Length> width{};
    std::vector<DialogButton> buttons{};
    bool close_button = true;
    gui::OverlayCallback on_confirm{};
    gui::OverlayCallback on_cancel{};
    bool close_on_backdrop = true;
    std::optional<gui::FocusHandle> initial_focus{};
};

// Opens the dialog; what Window::close_dialog takes.
std::uint64_t open_dialog(gui::Window& window, Dialog dialog);

struct Confirmation {
    std::string id = "confirm-dialog";
    std::string title{};
    std::string message{};
    std::string confirm_label = "OK";
    std::string cancel_label = "Cancel";
    // The confirming button in the danger look, for what cannot be undone.
    bool danger = false;
    gui::OverlayCallback on_confirm{};
    gui::OverlayCallback on_cancel{};
};

// A dialog that asks one question: its buttons (ids "<id>-cancel" and
// "<id>-confirm"), Enter and Escape answer it.
std::uint64_t confirm(gui::Window& window, Confirmation confirmation);

}  // namespace kit
