#pragma once

// The files tool until the files panel exists: the files the workspace
// opens (from the chat, the changes panel, explanations) as documents in
// tabs, each an editor that loads, saves and keeps its unsaved work. It
// follows the folders' watchers so that open files follow the disk.

#include <memory>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// The maker the program installs in `ToolPageMakers::files`.
// Tells the user, once in a run of the program, that a folder watcher
// reached the system's limit on followed folders.
void watch_limit_notice(gui::Window& window);

std::shared_ptr<FilesPage> make_document_tabs(const PageContext& context, gui::Window& window, runtime::App& app);

}  // namespace workspace
