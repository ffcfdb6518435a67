#pragma once

// Building a workspace's screen the first time the workspace is shown in a
// window: the saved layout restored, the chat that was open reopened in a
// new chat panel, the screen subscribed to the panel and its chats, the
// watch loop on the active folder started, and the first pages made.

#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/projects.h"
#include "workspace/screen/signals.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

class Workspace;

// Runs inside the screen entity's construction.
WorkspaceScreen build_screen(store::Project project, store::StoreHandle store, gui::Window& window,
                             runtime::WeakEntity<Workspace> root, runtime::Context<WorkspaceScreen>& cx);

// The first pages and the active folder's repository model, once the
// screen is in its entity.
void start_screen(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx);

// What the watch loop looks at this tick; none while the screen is not the
// one shown, or its window is inactive on an ordinary tick.
std::optional<head_watch::WatchInputs> watch_inputs(const WorkspaceScreen& screen, bool forced,
                                                    const runtime::App& app);

}  // namespace workspace
