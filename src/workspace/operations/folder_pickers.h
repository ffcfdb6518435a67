#pragma once

// Asking the user for folders with the platform's folder dialog: one folder
// to open as a workspace, or folders to add to the workspace in front. The
// dialog answers later; its answer reaches the root view through a weak
// handle and is dropped when the window closed meanwhile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <QString>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/root/workspace.h"

namespace workspace {

// The dialog's answer: the chosen paths, or none when the user cancelled.
using PickedFolders = std::optional<std::vector<QString>>;

// `workspace::AddProject`.
void ask_open_as_workspace(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void finish_open_as_workspace(Workspace& root, const PickedFolders& answer, gui::Window& window,
                              runtime::Context<Workspace>& cx);
// `workspace::AddFolderToWorkspace`; without a folder workspace in front it
// asks for a folder to open instead.
void ask_add_folders(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void finish_add_folders(Workspace& root, std::int64_t workspace, const PickedFolders& answer, gui::Window& window,
                        runtime::Context<Workspace>& cx);

// Adds one folder to a workspace; a failure is told and changes nothing.
void add_folder(Workspace& root, std::int64_t workspace, const std::filesystem::path& folder, gui::Window& window,
                runtime::Context<Workspace>& cx);

}  // namespace workspace
