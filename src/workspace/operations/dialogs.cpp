/*
 * Puts one question or view at a time before the user as a dialog on the given window, and returns
 * the number under which the window knows it. The name and finish questions use the kit's
 * ready-made prompt and confirm, while the delete and remove questions share a local helper that
 * draws the message and a danger-styled footer. Larger views are wrapped in an element that holds
 * the focus and handles the confirm and cancel keys. The wording comes from functions of plain
 * values, which need no window.
 */
#include "workspace/operations/dialogs.h"

#include <memory>

#include <fmt/format.h>

#include "gui/view.h"
#include "ui/home_path.h"

namespace workspace {

std::vector<kit::DialogButton> dialog_footer(std::string confirm_label, gui::OverlayCallback on_confirm,
                                             kit::ButtonVariant confirm_look) {
    // Cancel is given no `on_click`, so nothing of the caller's runs when it is pressed. Only the
    // confirm button carries the caller's look and handler.
    return {{.id = "dialog-cancel", .label = "Cancel", .variant = kit::ButtonVariant::Secondary},
            {.id = "dialog-ok",
             .label = std::move(confirm_label),
             .variant = confirm_look,
             .on_click = std::move(on_confirm)}};
}

std::uint64_t open_name_dialog(gui::Window& window, NameDialog dialog) {
    // Both handlers are passed on as they came; the caller fills in either `on_confirm` or `act`,
    // and nothing here chooses between them.
    return kit::prompt(window, kit::Prompt{.id = "name-dialog",
                                           .title = std::move(dialog.title),
                                           .text = std::move(dialog.text),
                                           .confirm_label = std::move(dialog.confirm_label),
                                           .width = gui::rem(name_dialog_width_rem),
                                           .on_confirm = std::move(dialog.on_confirm),
                                           .act = std::move(dialog.act)});
}

// The answer is taken by value so that it lives in the coroutine's own frame; a reference could
// dangle if the task ran after the caller's expression had ended. There is nothing to await, so
// the task completes in a single run.
runtime::Task<kit::PromptAnswer> answered_now(kit::PromptAnswer answer) { co_return answer; }

std::string delete_chat_message(std::string_view title) {
    // The title is an argument and not part of the format string, so braces in a chat's name come
    // out unchanged.
    return fmt::format("\u201c{}\u201d and its transcript will be deleted. This cannot be undone.", title);
}

std::string remove_workspace_title(std::string_view name) { return fmt::format("Remove {}?", name); }

std::string remove_workspace_message(std::uint64_t chats) {
    // Only exactly one chat takes the singular: 1 gives "Its chat is deleted with it.", 3 gives
    // "Its 3 chats are deleted with it.", and 0 gives "Its 0 chats are deleted with it."
    const std::string count = chats == 1 ? std::string("chat is") : fmt::format("{} chats are", chats);
    return fmt::format("Its {} deleted with it. The folders on disk are not touched.", count);
}

namespace {

// Shared by the two questions whose action cannot be taken back; they differ only in id, texts,
// width and handler. The body owns its message, because the builder is called after this function
// has returned.
std::uint64_t open_confirmation(gui::Window& window, std::string id, std::string title, std::string message,
                                float width_rem, std::string confirm_label, gui::OverlayCallback on_confirm) {
    // The handler is copied to the button and again to the dialog, so that a click and the
    // dialog's own confirm do the same thing. Moving it into the footer would leave the second one
    // empty.
    return kit::open_dialog(
        window,
        kit::Dialog{.id = std::move(id),
                    .title = std::move(title),
                    .body = [message = std::move(message)](
                                gui::Window&, runtime::App&) { return gui::div().id("dialog-message").child(message); },
                    .width = gui::rem(width_rem),
                    .buttons = dialog_footer(std::move(confirm_label), on_confirm, kit::ButtonVariant::Danger),
                    .close_button = false,
                    .on_confirm = on_confirm});
}

}  // namespace

std::uint64_t open_delete_chat_dialog(gui::Window& window, std::string_view title, gui::OverlayCallback on_confirm) {
    return open_confirmation(window, "delete-chat-dialog", "Delete chat?", delete_chat_message(title), 26.25f, "Delete",
                             std::move(on_confirm));
}

std::uint64_t open_remove_workspace_dialog(gui::Window& window, std::string_view name, std::uint64_t chats,
                                           gui::OverlayCallback on_confirm) {
    // At a font size of 16 pixels, 28.75 rem is 460 pixels; the chat question's 26.25 rem is 420.
    return open_confirmation(window, "remove-workspace-dialog", remove_workspace_title(name),
                             remove_workspace_message(chats), 28.75f, "Remove", std::move(on_confirm));
}

std::string finish_task_message(const std::filesystem::path& worktree, std::string_view branch, std::string_view base,
                                bool merged, const std::optional<std::filesystem::path>& home) {
    // `base` is used only for a merged branch: "fix is merged into main, so it is deleted too."
    // Otherwise the text promises that the branch stays, so `merged` has to match what the
    // confirmed operation will do with it.
    const std::string sentence = merged ? fmt::format("{} is merged into {}, so it is deleted too.", branch, base)
                                        : fmt::format("The branch {} stays.", branch);
    return fmt::format("Removes the worktree at {} and this workspace. {}", ui::home_path_label(worktree, home),
                       sentence);
}

std::uint64_t open_finish_task_dialog(gui::Window& window, std::string message, gui::OverlayCallback on_confirm) {
    // The message arrives finished, and no width or button look is set, so the kit's defaults
    // apply here, unlike in the two delete questions.
    return kit::confirm(window, {.id = "finish-task-dialog",
                                 .title = "Finish the task?",
                                 .message = std::move(message),
                                 .confirm_label = "Finish task",
                                 .on_confirm = std::move(on_confirm)});
}

ViewDialogLook view_dialog_look(ViewDialog kind) {
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // kind without a look. The titles are literals, which keeps the returned string views valid.
    switch (kind) {
        case ViewDialog::Usage:
            return {"Usage", 37.5f};
        case ViewDialog::SearchChats:
            return {"Search chats", 40.0f};
        case ViewDialog::Instructions:
            return {"Agent instructions", 35.0f};
        case ViewDialog::Tour:
            return {"", 41.25f};
        case ViewDialog::RunWithSeveralAgents:
            return {"Run with several agents", 35.0f};
        case ViewDialog::ParallelRuns:
            return {"Parallel runs", 40.0f};
        case ViewDialog::Schedules:
            return {"Schedules", 41.25f};
    }
    // Reached only by a value that is none of the enumerators; it yields an empty title and a
    // width of 0.
    return {};
}

std::uint64_t open_view_dialog(gui::Window& window, ViewDialog kind, gui::OverlayBuilder view,
                               ViewDialogOptions options) {
    const ViewDialogLook look = view_dialog_look(kind);
    const bool closes_on_confirm = kind == ViewDialog::SearchChats;
    // Both conditions count: a tour opened without the flag can be closed like any other view.
    // When locked, the cancel key, the close button and the backdrop are all switched off
    // together.
    const bool locked = kind == ViewDialog::Tour && options.first_start_tour;
    // The same handle is tracked by the content and given to the dialog as its first focus, so key
    // actions reach the wrapper as soon as the dialog shows.
    gui::FocusHandle focus;
    // The body has to exist before `open_dialog` can return the number, so the key handlers share
    // this cell and read it when a key is pressed. It holds 0 until the assignment below.
    auto number = std::make_shared<std::uint64_t>(0);
    gui::OverlayCallback confirm = options.on_confirm;
    // The confirm key reaches the dialog only through this wrapper, which
    // holds the focus: it closes the chat search and does nothing else in
    // the others (the tour moves on and stays open).
    gui::OverlayBuilder body = [view = std::move(view), focus, number, confirm, closes_on_confirm, locked](
                                   gui::Window& w, runtime::App& app) -> gui::Element {
        return gui::div()
            .id("view-dialog-content")
            .flex_col()
            .track_focus(focus)
            .on_action<gui::menu::Confirm>(
                [number, confirm, closes_on_confirm](const gui::menu::Confirm&, gui::Window& w, runtime::App& app) {
                    // Closed before the handler runs, so whatever the handler opens or focuses
                    // comes after the search has gone. Closing by number hits this dialog even
                    // when another lies above it.
                    if (closes_on_confirm) w.close_dialog(*number);
                    if (confirm) confirm(w, app);
                })
            .on_action<gui::menu::Cancel>([number, locked](const gui::menu::Cancel&, gui::Window& w, runtime::App&) {
                if (!locked) w.close_dialog(*number);
            })
            .child(view(w, app));
    };
    *number = kit::open_dialog(window, kit::Dialog{.id = "view-dialog",
                                                   .title = std::string(look.title),
                                                   .body = std::move(body),
                                                   .width = gui::rem(look.width_rem),
                                                   .close_button = !locked,
                                                   .close_on_backdrop = !locked,
                                                   .initial_focus = focus});
    return *number;
}

}  // namespace workspace
