#pragma once

// Opening paths given on the command line, by a second start of the
// program, by the control method and by the folder pickers: a folder becomes
// a workspace (an already listed one is reused), a file opens in the
// workspace that holds it, and a file that none holds opens alone in a
// window of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "store/projects.h"
#include "workspace/root/workspace.h"

namespace gui {
class Window;
}

namespace workspace {

// What opening one path hands to the main window.
struct OpenTarget {
    enum class Kind : std::uint8_t {
        // A folder no listed workspace has.
        Folder,
        // A folder that is one of a listed workspace's folders.
        KnownWorkspace,
        // A file inside a folder of a listed workspace.
        FileInWorkspace,
        // A file that no listed workspace holds.
        LoneFile,
    };
    Kind kind = Kind::Folder;
    std::filesystem::path path;
    std::int64_t workspace = 0;
    friend bool operator==(const OpenTarget&, const OpenTarget&) = default;
};

// The target of a normalised path among the listed workspaces: for a file
// held by several, the workspace whose holding folder is the longest path,
// the later one in the list on equal lengths.
OpenTarget choose_open_target(const std::vector<store::Project>& listed, const std::filesystem::path& path,
                              bool is_folder);

// Shows one target in the window's root view; a lone file never comes here.
void open_target(Workspace& workspace, const OpenTarget& target, gui::Window& window, runtime::Context<Workspace>& cx);
// The last step of the "Open as workspace" picker.
void open_picked_folder(Workspace& workspace, const std::filesystem::path& folder, gui::Window& window,
                        runtime::Context<Workspace>& cx);

// Finds or makes the folder's workspace in the store, lists it first when
// it is new here (and tells the other windows), and shows it. A store
// failure is shown in the window ("Could not open the folder: ...") and
// gives none.
std::optional<std::int64_t> open_folder_workspace(Workspace& workspace, const std::filesystem::path& folder,
                                                  gui::Window& window, runtime::Context<Workspace>& cx);

// Has every other window's root view read its list of workspaces again.
void reload_other_windows(runtime::Context<Workspace>& cx);
// Reads the list again, forgetting the screens of workspaces no longer listed.
void reload_workspaces(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx);

// Shows a file in the workspace: switches to it, then its screen opens the
// path relative to the folder that holds it; a path that no folder of the
// workspace holds opens nothing.
void open_file_in_workspace(Workspace& workspace, std::int64_t id, const std::filesystem::path& file,
                            gui::Window& window, runtime::Context<Workspace>& cx);

// Opens each path in the main window (opening one when none is open) or,
// for a file of no workspace, in its lone-file window; goes on past a path
// that fails, then brings the program to the front. One error names every
// failure, joined by "; ".
[[nodiscard]] base::Result<void> open_paths(runtime::App& app, const std::vector<std::string>& paths);
// The same for one path once the current update has finished; a failure is
// logged.
void open_path_deferred(runtime::App& app, std::filesystem::path path);

}  // namespace workspace
