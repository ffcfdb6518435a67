#pragma once

// What the window's actions and the screen's own controls do to the
// screen's layout. Each ends in layout_changed, which saves the state and
// redraws, unless it changed nothing.

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

using ScreenCx = runtime::Context<WorkspaceScreen>;

// The result pane takes the window, or gives it back.
void toggle_zoom(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);
// Folds the chat away to its rail, never while the result pane is closed.
void toggle_sidebar(WorkspaceScreen& screen, ScreenCx& cx);
// Opens or closes the result pane; closing it brings the chat back.
void toggle_context_panel(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);
void reset_layout(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);
// The close control of a pill: a fixed tab is hidden, a tool's tab goes;
// the tab to its left comes to the front when it was there.
void hide_tab(WorkspaceScreen& screen, ResultTab tab, gui::Window& window, ScreenCx& cx);
// The rail's button: the chat comes back with its composer focused.
void unfold_chat(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);
// After the zoom and fold toggles: the chat's composer when it shows, else
// the files panel; whether something took the focus.
bool focus_front(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);

}  // namespace workspace
