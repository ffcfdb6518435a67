#pragma once

// The result pane's changes tool: the repository views' changes panel over
// the active folder's `Repo`, as the screen's `ChangesPage`. The panel's
// requests reach the screen as its `ChangesEvent`s; until the program has
// a files tool, opening a file shows it in the file manager instead.

#include <memory>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// The maker the program installs in `ToolPageMakers::changes`; none without
// the folder's repository model.
std::shared_ptr<ChangesPage> make_changes_page(const PageContext& context, gui::Window& window, runtime::App& app);

// Puts the repository views' file-history dialog in `FileHosts::file_history`,
// keeping whatever else the hosts hold.
void install_file_history(runtime::App& app);

}  // namespace workspace
