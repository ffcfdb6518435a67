#pragma once

// The result pane's files tool: the open files as documents in tabs (each an
// editor that loads, saves and keeps its unsaved work, with its folder's
// language servers), the find-in-project search (in the tree's pane while
// the tree is in sight, else in a column beside them), quick open and
// symbol search over the workspace's folders, and the folders' tree that the
// screen shows beside the page. It follows the folders' watchers so that open
// files and the tree follow the disk.

#include <memory>
#include <optional>
#include <vector>

#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// Tells the user, once in a run of the program, that a folder watcher
// reached the system's limit on followed folders.
void watch_limit_notice(gui::Window& window);

// The commands of the file in front: the document's own and its JSON
// layouts. The window hands each one to the files page wherever the
// keyboard is, so that they do not depend on the text having it.
const std::vector<gui::ActionTypeId>& front_file_commands();

// The maker the program installs in `ToolPageMakers::files`; the store keeps
// the tree's choices (none: nothing is kept).
std::shared_ptr<FilesPage> make_files_page(const PageContext& context, gui::Window& window, runtime::App& app,
                                           std::optional<store::StoreHandle> store = std::nullopt);

}  // namespace workspace
