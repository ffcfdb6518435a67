#pragma once

// Deleting a chat, removing a workspace and renaming either, each behind a
// dialog of the workspace window. Confirming always closes the dialog; a
// failure of what it started is told by a notification in the window, and
// a window closed meanwhile changes nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/root/workspace.h"

namespace workspace {

// What a chat's deletion and renaming reach beyond the store: the chats of
// its workspace, which stop a running chat and refuse one that is working.
// Without them the stored row is changed directly. Either is written on the
// store's writer lane and answers on the UI thread.
using ChatChange = runtime::Task<base::Result<void>>;
struct ChatOperations {
    std::function<ChatChange(runtime::App&, std::int64_t workspace, std::int64_t chat)> delete_chat;
    std::function<ChatChange(runtime::App&, std::int64_t workspace, std::int64_t chat, const std::string&)> rename_chat;
};
QM_HOOK(workspace, ChatOperations);
// What else lets go of a removed workspace: its chats, terminals, test runs,
// built-in browser and schedules.
struct WorkspaceRemovalHooks {
    std::function<void(runtime::App&, std::int64_t workspace)> released;
};
QM_HOOK(workspace, WorkspaceRemovalHooks);

// Removes the workspace from the store and the window; the Chats workspace
// stays. When it was in front, the one shown before it comes back, else the
// first listed, else the board.
void remove_workspace(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);
// Asks first when the window lists chats of the workspace.
void confirm_remove_workspace(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);

// `workspace::RemoveWorkspace` for the workspace in front: one that another
// window shows is handed to that window instead of being removed.
void request_remove_workspace(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);
void remove_workspace_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);

// The screen leaves the chat at once; the chat leaves the lists once the
// store has deleted it, and a refusal is told in the window.
void delete_chat(Workspace& root, std::int64_t workspace, std::int64_t chat, gui::Window& window,
                 runtime::Context<Workspace>& cx);
void confirm_delete_chat(Workspace& root, std::int64_t workspace, std::int64_t chat, std::string title,
                         gui::Window& window, runtime::Context<Workspace>& cx);

// Answers, once the store has answered, why the chat could not be renamed.
runtime::Task<std::optional<std::string>> rename_chat(runtime::WeakEntity<Workspace> root, std::int64_t workspace,
                                                      std::int64_t chat, std::string title, runtime::App& app);
// The "Rename chat" dialog with the chat's title in its field.
void ask_rename_chat(Workspace& root, std::int64_t workspace, std::int64_t chat, std::string title, gui::Window& window,
                     runtime::Context<Workspace>& cx);
// The "Rename workspace" dialog for the workspace in front; nothing without one.
void ask_rename_workspace(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
// What confirming the workspace rename does with the typed text: the store
// first, on its writer lane, the window's list only after the store took it.
// Answers why the store refused it.
runtime::Task<kit::PromptAnswer> rename_workspace_confirmed(const store::Project& captured, std::string_view typed,
                                                            const runtime::WeakEntity<Workspace>& root,
                                                            runtime::App& app);

}  // namespace workspace
