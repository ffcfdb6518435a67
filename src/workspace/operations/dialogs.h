#pragma once

// The dialogs of the workspace window that ask before acting: the common
// footer, the name dialog, the delete and remove confirmations, the finish
// question, and the views shown in a dialog over the whole window. Widths
// are in rem, so a dialog follows the window's font size on every frame.
// Every confirm closes its dialog; what fails afterwards is told by the
// operation that the confirm started.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/overlay.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "runtime/app.h"

namespace workspace {

// Cancel ("dialog-cancel"), which only closes the dialog, and the confirm
// button ("dialog-ok"), which runs the dialog's own confirm handler.
std::vector<kit::DialogButton> dialog_footer(std::string confirm_label, gui::OverlayCallback on_confirm,
                                             kit::ButtonVariant confirm_look = kit::ButtonVariant::Primary);

// One line of text before a command acts: renaming a chat or the workspace,
// naming a new task; the kit's prompt with the id "name-dialog". `text` is
// shown selected; the handler gets what was typed.
struct NameDialog {
    std::string text = {};
    kit::PromptConfirm on_confirm = {};
    std::string title = {};
    std::string confirm_label = {};
    // Instead of `on_confirm`, for an action that may fail: the dialog stays
    // open, with the reason under the field, until the action succeeds.
    kit::PromptAct act = {};
};
// The answer of an action that finished at once, as `NameDialog::act` takes it.
runtime::Task<kit::PromptAnswer> answered_now(kit::PromptAnswer answer);
inline constexpr float name_dialog_width_rem = 26.25f;
// The dialog's number on the window's stack; the field has the focus.
std::uint64_t open_name_dialog(gui::Window& window, NameDialog dialog);

// ----- Delete and remove

std::string delete_chat_message(std::string_view title);
std::string remove_workspace_title(std::string_view name);
std::string remove_workspace_message(std::uint64_t chats);
std::uint64_t open_delete_chat_dialog(gui::Window& window, std::string_view title, gui::OverlayCallback on_confirm);
std::uint64_t open_remove_workspace_dialog(gui::Window& window, std::string_view name, std::uint64_t chats,
                                           gui::OverlayCallback on_confirm);

// ----- Finishing a task

// "Removes the worktree at <folder> and this workspace. <what the branch does>"
std::string finish_task_message(const std::filesystem::path& worktree, std::string_view branch, std::string_view base,
                                bool merged, const std::optional<std::filesystem::path>& home);
std::uint64_t open_finish_task_dialog(gui::Window& window, std::string message, gui::OverlayCallback on_confirm);

// ----- Views shown as dialogs

enum class ViewDialog : std::uint8_t {
    Usage,
    SearchChats,
    Instructions,
    Tour,
    RunWithSeveralAgents,
    ParallelRuns,
    Schedules,
};
struct ViewDialogLook {
    std::string_view title;
    float width_rem = 0;
};
ViewDialogLook view_dialog_look(ViewDialog kind);

struct ViewDialogOptions {
    // What the dialog's confirm key (Enter) does besides the default; for the
    // tour, the next card, and the dialog stays open.
    gui::OverlayCallback on_confirm = {};
    // Only the tour shown by itself at the first start sets it: then none of
    // the dialog's own ways of closing it work.
    bool first_start_tour = false;
};
// Shows the view as the dialog's only child.
std::uint64_t open_view_dialog(gui::Window& window, ViewDialog kind, gui::OverlayBuilder view,
                               ViewDialogOptions options = {});

}  // namespace workspace
