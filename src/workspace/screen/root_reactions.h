#pragma once

// The root view's answers to what its screens, the browser inbox, menus and
// other windows ask of it, each inside an update of the root view.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/panel/composer.h"
#include "base/error.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

class Workspace;

// The event of a workspace's screen: a redraw, a review for the window's
// review view, or a change of the workspace's folders, saved in the store
// first.
void on_screen_event(Workspace& root, std::int64_t workspace_id, const ScreenEvent& event, gui::Window& window,
                     runtime::Context<Workspace>& cx);

// Items from the browser go into the quick chat while it is the window in
// front; otherwise into the composer of the workspace in front (the Chats
// workspace when none is), in a new chat when asked or when the chat in
// front has not started. The window that takes them comes forward first
// when `bring_forward` asks it. The answer tells where they went.
[[nodiscard]] base::Result<std::string> send_browser_items(Workspace& root,
                                                           std::vector<agent::ComposerAttachment> items,
                                                           bool open_in_front, bool bring_forward, gui::Window& window,
                                                           runtime::Context<Workspace>& cx);

// The workspace's Browser tool in front; false without a screen or with the
// tool switched off.
bool show_browser_tool(Workspace& root, std::int64_t workspace_id, gui::Window& window,
                       runtime::Context<Workspace>& cx);
// A chat of the workspace, or the workspace itself without one.
void open_workspace_or_chat(Workspace& root, std::int64_t workspace_id, std::optional<std::int64_t> chat_id,
                            gui::Window& window, runtime::Context<Workspace>& cx);
// The list is read again only when it lacks the workspace.
void reload_when_not_listed(Workspace& root, std::int64_t workspace_id, gui::Window& window,
                            runtime::Context<Workspace>& cx);
void close_switcher_flag(Workspace& root, runtime::Context<Workspace>& cx);
// The new-task dialog for the first of the workspace's folders that lies in
// a git repository; without one the user is told a task needs one.
void new_task_for(Workspace& root, std::int64_t workspace_id, gui::Window& window, runtime::Context<Workspace>& cx);
// Every screen reads its repositories again.
void network_drives_changed(Workspace& root, runtime::Context<Workspace>& cx);

}  // namespace workspace
