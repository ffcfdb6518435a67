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
#include "runtime/app.h"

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
    // An icon of the icon set before the label, or none.
    QString icon{};
    // Given, the button takes the focus by Tab, and Enter or Space presses it.
    std::optional<gui::FocusHandle> focus{};
};

struct Dialog {
    // The dialog's element id.
    std::string id = "dialog";
    std::string title{};
    // Drawn after the title on its line (a version, a count).
    gui::OverlayBuilder title_extra{};
    gui::OverlayBuilder body{};
    // Absent: 28 rem.
    std::optional<gui::Length> width{};
    // A width that follows the window, asked at every draw; it wins over
    // `width`, and the dialog keeps the window's edges by its own sizes
    // (gui::DialogOptions::own_size).
    std::function<gui::Length(const gui::Window&)> fit_width{};
    std::vector<DialogButton> buttons{};
    bool close_button = true;
    gui::OverlayCallback on_confirm{};
    gui::OverlayCallback on_cancel{};
    bool close_on_backdrop = true;
    std::optional<gui::FocusHandle> initial_focus{};
};

// The card a dialog is drawn in, with the kit's room around its content.
gui::Element dialog_card(const runtime::App& app, gui::Length width);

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
    // The button that has the focus as the question opens, which Enter
    // presses: Cancel for a question whose Enter should not lose work.
    enum class Default : std::uint8_t { Confirm, Cancel };
    Default default_button = Default::Confirm;
};

// A dialog that asks one question: its buttons (ids "<id>-cancel" and
// "<id>-confirm"), Enter (the default button, or the one Tab moved to) and
// Escape (Cancel) answer it.
std::uint64_t confirm(gui::Window& window, Confirmation confirmation);

using PromptCheck = std::function<std::optional<std::string>(const std::string& text, runtime::App&)>;
using PromptConfirm = std::function<void(std::string text, gui::Window&, runtime::App&)>;
// An action's answer.
struct PromptAnswer {
    // Why the action failed; none once it has succeeded.
    std::optional<std::string> failure{};
    // After a success, runs once the dialog has closed (so that what the
    // action opened can take the focus the dialog gives back).
    gui::OverlayCallback then{};
};
// The action the text is for, run while the dialog stays open; a task that
// answers at once serves an action that finishes synchronously.
using PromptAct = std::function<runtime::Task<PromptAnswer>(std::string text, gui::Window&, runtime::App&)>;

struct Prompt {
    // The dialog's element id. Its field is "<id>-field" (the input inside
    // it "<id>-field-input"), the line under it "<id>-error", and its
    // buttons "<id>-cancel" and "<id>-confirm".
    std::string id = "prompt";
    std::string title{};
    // The field's first text, all of it selected so that typing replaces it.
    std::string text{};
    std::string placeholder{};
    std::string confirm_label = "OK";
    std::string cancel_label = "Cancel";
    // Absent: 24 rem.
    std::optional<gui::Length> width{};
    // Asked before the text is taken: a message refuses it, and the dialog
    // stays open with the message under the field.
    PromptCheck check{};
    // Runs with the text once the dialog has closed.
    PromptConfirm on_confirm{};
    // Instead of `on_confirm`: the dialog closes once the action has
    // succeeded, and a failure stays under the field with the text as typed
    // (told as a notification when the dialog was closed meanwhile). Enter
    // does nothing while the action runs.
    PromptAct act{};
    gui::OverlayCallback on_cancel{};
};

// A dialog that asks for one line of text: the confirm button and Enter
// take it, the cancel button and Escape do not.
std::uint64_t prompt(gui::Window& window, Prompt prompt);

}  // namespace kit
