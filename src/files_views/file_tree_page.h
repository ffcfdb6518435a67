#pragma once

// The workspace folders' tree beside the files tool: the folders listed in
// the background as they open, the ignored entries dimmed, git's marks at the
// end of each row, the disk followed through the folders' watchers, and the
// entry commands of the "FileTree" key context (open, new file and folder,
// rename, duplicate, trash, reveal, copy the path). Rows drag into folders
// (a move asked about first, a copy with Ctrl) and take files dropped from
// outside the program. While the files tool shows its search, the search
// takes the whole pane.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/display_paths.h"
#include "files_views/files_page.h"
#include "files_views/files_panel_events.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace files {
QM_ACTION(files, OpenSelected, "Open the file selected in the tree (Enter; arrows move and fold).");
QM_ACTION(files, NewFile, "A new file in the selected folder of the tree.");
QM_ACTION(files, NewFolder, "A new folder in the selected folder of the tree.");
QM_ACTION(files, RenameEntry, "Rename the selected file or folder (F2).");
QM_ACTION(files, TrashEntry, "Move the selected file or folder to the trash.");
QM_ACTION(files, DuplicateEntry, "Copy the selected file or folder beside itself.");
QM_ACTION(files, RevealEntry, "Show the selected file or folder in the system's file manager.");
QM_ACTION(files, CopyEntryPath, "Copy the selected file's full path.");
QM_ACTION(files, CopyRelativePath, "Copy the selected file's path within its folder.");
QM_ACTION(files, CopyEntry, "Pick the selected file or folder to paste elsewhere.");
QM_ACTION(files, CutEntry, "Pick the selected file or folder to move elsewhere.");
QM_ACTION(files, PasteEntry, "Paste what was copied or cut into the selected folder.");
QM_ACTION(files, FormatJson, "Indent the JSON file in front two spaces a level.");
QM_ACTION(files, MinifyJson, "Put the JSON file in front on one line.");
}  // namespace files

namespace workspace {

inline constexpr std::string_view file_tree_key_context = "FileTree";
inline constexpr std::string_view files_panel_key_context = "FilesPanel";
// The result pane while it shows the files tool: the tree, the tabs and the
// document together.
inline constexpr std::string_view files_tool_key_context = "FilesTool";
// The tree's entry keys (Enter opens in the kit tree's own context) and the
// files tool's own: a new file beside the one in front, back and forward,
// and the commands of the document in front (save, find, go to line) from
// anywhere in the tool.
std::vector<gui::KeyBinding> file_tree_key_bindings();
// The commands the tree's right-click menus send, for the check that every
// command is reached; a command added to a menu joins here.
std::vector<gui::AnyAction> file_tree_menu_actions();

class FileTreePage : public ToolPage {
public:
    virtual void show_git_marks(GitMarks marks, runtime::App& app) = 0;
    // Opens the folders down to the entry, then selects it and scrolls it into view.
    virtual void reveal(const std::string& display_path, runtime::App& app) = 0;
    // The new-file dialog for the folder of that display path ("" for the top).
    virtual void new_file_in(const std::string& folder, gui::Window& window, runtime::App& app) = 0;
};

// Opens a display path in the files tool.
using OpenInFiles = std::function<void(const std::string& display_path, gui::Window&, runtime::App&)>;

// Only the JSON value false here turns the question before a drag moves entries off.
inline constexpr std::string_view confirm_drag_move_setting = "files.confirm_drag_move";
// How long a drag rests on a closed folder before the folder opens.
inline constexpr std::chrono::milliseconds drag_open_delay{700};

// What the tree asks of the files tool around it.
struct FileTreeHooks {
    OpenInFiles open;
    // The title of an open file with unsaved changes at the path or under it.
    std::function<std::optional<std::string>(const std::filesystem::path&, const runtime::App&)> unsaved_under = {};
    // Entries the tree moved on disk, as (old, new) absolute paths.
    std::function<void(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>&, runtime::App&)>
        moved = {};
    // Where "Don't ask again" is kept; without it every drag-move asks.
    std::optional<store::StoreHandle> store = {};
    // What the entry menu asks of the screen (a chat, a terminal, a window, a diff).
    std::function<void(FilesPanelEvent, runtime::App&)> event = {};
    // Find in project, limited to the folder of that display path (none: the whole workspace).
    std::function<void(std::optional<std::string> folder, gui::Window&, runtime::App&)> find_in_folder = {};
    // What sits above the rows (the files tool's search box).
    std::function<gui::Element(gui::Window&, runtime::App&)> header = {};
    // What takes the whole pane in the tree's place while the files tool
    // shows its search there (none: the tree), and the call that tells the
    // tree when that may have changed.
    std::function<std::optional<gui::Element>(gui::Window&, runtime::App&)> in_place = {};
    std::function<runtime::Subscription(std::function<void(runtime::App&)>)> watch_in_place = {};
    // The screen shows the tree, or stopped showing it.
    std::function<void(bool shown, runtime::App&)> shown = {};
};

std::shared_ptr<FileTreePage> make_file_tree_page(std::vector<files::WorkspaceRoot> roots, FileTreeHooks hooks,
                                                  runtime::App& app);

}  // namespace workspace
