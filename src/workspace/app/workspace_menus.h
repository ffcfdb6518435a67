#pragma once

// What the views outside a workspace's own screen offer about workspaces:
// the description of a workspace that the artifact hub asks for, and the
// menu of a whiteboard's or deck's window that moves its chat to another
// workspace.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/menu.h"
#include "runtime/app.h"
#include "store/projects.h"

namespace workspace {

struct WorkspaceDescription {
    std::string name;
    // Its own folders, then the working folder of each of its chats, newest
    // chat first; a folder may come more than once.
    std::vector<std::filesystem::path> folders;
};
// None for a workspace that is gone or does not read.
std::optional<WorkspaceDescription> describe_workspace_for_artifacts(std::int64_t workspace_id,
                                                                     const runtime::App& app);

// The workspaces a companion window's chat can work from: folder and empty
// ones, most recently opened first, at most twelve, and the window's own
// workspace after them when it is listed but not among those.
std::vector<store::Project> companion_workspace_choices(std::vector<store::Project> projects,
                                                        std::optional<std::int64_t> bound);
// "The agent works from", the choices ticked by the window's binding, and
// "No workspace: this <word> only"; a pick hands the window the workspace or none.
using WorkspaceUse = std::function<void(std::optional<store::Project>, gui::Window&, runtime::App&)>;
kit::PopupMenu fill_companion_workspace_menu(kit::PopupMenu menu, std::optional<std::int64_t> bound,
                                             std::string_view document_word, WorkspaceUse use, const runtime::App& app);

// ----- Menus of the rail, the title bar, the Bridge and the chat tabs

class Workspace;
class WorkspaceScreen;

// What can be done to one workspace; each item brings it to the front of
// the window first, and does nothing once the view is gone.
kit::PopupMenu fill_workspace_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root, std::int64_t workspace_id,
                                   const runtime::App& app);
// The commands the workspace menu sends, for the check that every command
// is reached; a command added to the menu joins here.
std::vector<gui::AnyAction> workspace_menu_actions();

struct ChatPlace {
    std::int64_t workspace_id = 0;
    std::string name;
};
// Where a new chat or task starts, from the Bridge's "bridge-new-chat".
kit::PopupMenu fill_new_chat_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root,
                                  const std::vector<ChatPlace>& chats, const std::vector<ChatPlace>& tasks);

enum class PinState : std::uint8_t { NotPinned, Pinned, NoPinItem };
struct ChatRef {
    std::int64_t id = 0;
    std::string title;
    std::int64_t workspace_id = 0;
};
// Pin, done, rename and delete for one chat; a reason text shows in the
// delete item's brackets.
kit::PopupMenu fill_chat_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root, ChatRef chat, PinState pin,
                              bool done, std::optional<std::string> reason);

// A chat tab's three closing items before its chat menu.
struct ChatTab {
    std::function<void(gui::Window&, runtime::App&)> close;
    std::function<void(gui::Window&, runtime::App&)> close_others;
    std::function<void(gui::Window&, runtime::App&)> close_all;
    bool single_tab = false;
    bool agent_working = false;
    bool done = false;
};
kit::PopupMenu fill_chat_tab_menu(kit::PopupMenu menu, runtime::WeakEntity<Workspace> root, ChatRef chat, ChatTab tab);

}  // namespace workspace
