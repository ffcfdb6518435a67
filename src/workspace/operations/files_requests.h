#pragma once

// What a workspace window asks of a workspace's Files panel: a file shown
// against a base text in the panel's one diff tab, and the project search
// with the cursor in its field. The panel does the showing; the root view
// brings the workspace and its Files tool to the front first, and says so
// when the program has no Files panel yet.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

class Workspace;

// The diff tab of the workspace screens' Files panels, a global that the
// program installs; until then a diff request says that it is not available.
struct FilesPanelDiffs {
    std::function<void(std::int64_t workspace_id, std::string path, std::shared_ptr<const std::string> base,
                       gui::Window&, runtime::App&)>
        show_diff;
};
QM_HOOK(workspace, FilesPanelDiffs);

// Installs the `FilesPanelDiffs` of the program: the workspace's Files panel
// in that window shows the unified diff of the base text against the file
// as it is now, computed in the background, in a tab named for the file. A
// relative path is looked for in each of the workspace's folders in turn.
void install_files_panel_diffs(runtime::App& app);

// `files::FindInProject`: the Files tool of the workspace in front, then its
// project search; nothing without a workspace in front.
void find_in_project(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
// The file (a path within the workspace) against the base text, in the
// Files tool of that workspace, which comes to the front.
void show_file_diff(Workspace& root, std::int64_t workspace_id, std::string path,
                    std::shared_ptr<const std::string> base, gui::Window& window, runtime::Context<Workspace>& cx);

}  // namespace workspace
