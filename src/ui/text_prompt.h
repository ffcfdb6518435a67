#pragma once

// A small modal dialog that asks for one line of text in a field the caller
// made: Cancel ("dialog-cancel") and an OK button ("dialog-ok") labelled by
// the caller. The caller's handler decides whether the text will do; the
// dialog stays open, the text as typed, until it does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/input.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "runtime/app.h"

namespace ui {

using PromptConfirm = std::function<bool(const gui::TextInput& field, gui::Window&, runtime::App&)>;

struct PromptRequest {
    gui::TextInput field;
    std::string title;
    std::string ok_label;
    std::shared_ptr<PromptConfirm> on_confirm;
};

// Opens the prompt; what Window::close_dialog takes.
std::uint64_t prompt_dialog(gui::Window& window, PromptRequest request);

// The footer's buttons: "dialog-cancel" (when asked for) closes the dialog
// and runs nothing; "dialog-ok" runs `on_ok`, which closes the dialog itself
// when it should.
std::vector<kit::DialogButton> dialog_footer(std::string ok_label, bool with_cancel, gui::OverlayCallback on_ok);

}  // namespace ui
