#pragma once

// What the views outside a workspace's own screen offer about workspaces:
// the description of a workspace that the artifact hub asks for, and the
// menu of a whiteboard's or deck's window that moves its chat to another
// workspace.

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

}  // namespace workspace
