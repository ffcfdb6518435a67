#pragma once

// The workspace folders' tree beside the files tool: the folders listed in
// the background as they open, the ignored entries dimmed, git's marks at the
// end of each row, the disk followed through the folders' watchers, and the
// entry commands of the "FileTree" key context (open, new file and folder,
// rename, copy or cut and paste, duplicate, trash, reveal, copy the path).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/display_paths.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/tool_pages.h"

namespace files {
QM_ACTION(files, OpenSelected, "Open the file selected in the tree (Enter; arrows move and fold).");
QM_ACTION(files, NewFile, "A new file in the selected folder of the tree.");
QM_ACTION(files, NewFolder, "A new folder in the selected folder of the tree.");
QM_ACTION(files, RenameEntry, "Rename the selected file or folder (F2).");
QM_ACTION(files, TrashEntry, "Move the selected file or folder to the trash.");
QM_ACTION(files, CopyEntry, "Pick the selected file or folder to paste elsewhere.");
QM_ACTION(files, CutEntry, "Pick the selected file or folder to move elsewhere.");
QM_ACTION(files, PasteEntry, "Paste what was copied or cut into the selected folder.");
QM_ACTION(files, DuplicateEntry, "Copy the selected file or folder beside itself.");
QM_ACTION(files, RevealEntry, "Show the selected file or folder in the system's file manager.");
QM_ACTION(files, CopyEntryPath, "Copy the selected file's full path.");
QM_ACTION(files, CopyRelativePath, "Copy the selected file's path within its folder.");
}  // namespace files

namespace workspace {

inline constexpr std::string_view file_tree_key_context = "FileTree";
// The tree's entry keys; Enter opens in the kit tree's own context.
std::vector<gui::KeyBinding> file_tree_key_bindings();

class FileTreePage : public ToolPage {
public:
    virtual void show_git_marks(GitMarks marks, runtime::App& app) = 0;
    // Opens the folders down to the entry, then selects it and scrolls it into view.
    virtual void reveal(const std::string& display_path, runtime::App& app) = 0;
};

// Opens a display path in the files tool.
using OpenInFiles = std::function<void(const std::string& display_path, gui::Window&, runtime::App&)>;

// `compare` shows an entry's changes since the last commit; without it the
// tree does not offer them.
std::shared_ptr<FileTreePage> make_file_tree_page(std::vector<files::WorkspaceRoot> roots, OpenInFiles open,
                                                  runtime::App& app, OpenInFiles compare = {});

}  // namespace workspace
