#pragma once

// The result pane's changes tool: the repository views' changes panel over
// the active folder's `Repo`, as the screen's `ChangesPage`. The panel's
// requests reach the screen as its `ChangesEvent`s; until the program has
// a files tool, opening a file shows it in the file manager instead.

#include <memory>

#include "gui/window.h"
#include "repo/commit_box.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// How the changes tool has an agent answer one prompt (the commit message,
// the changelog, a conflict block's merge): a one-shot job of the saved
// default agent, else the first of the supported agents that is installed.
// With none installed the job fails with a message that says so.
std::shared_ptr<const repo::MessageWriter> changes_agent_runner(store::StoreHandle store);

// What the program installs in `ToolPageMakers::changes`, with the runner
// above; none without the folder's repository model. The page makes the
// view of the changes' explanation with it, and one for each commit the
// history opens; they read the explanations from the store.
std::shared_ptr<ChangesPage> make_changes_page(store::StoreHandle store,
                                               std::shared_ptr<const repo::MessageWriter> agent_runner,
                                               const PageContext& context, gui::Window& window, runtime::App& app);

// Puts the repository views' file-history dialog in `FileHosts::file_history`,
// keeping whatever else the hosts hold.
void install_file_history(runtime::App& app);

}  // namespace workspace
