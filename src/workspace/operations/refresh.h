#pragma once

// The workspace window's own upkeep, run on its root view: the loop that
// wakes once a second, closing the screens of workspaces left idle, the
// pinned and done chats with the chat lists of the screenless workspaces,
// and the check of which workspaces lie in git repositories. Store reads of
// many chats and every file-system walk run in the background, at most one
// job of each kind per window; a result that finds the view gone is dropped.

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/operations/housekeeping.h"
#include "workspace/root/workspace.h"

namespace workspace {

// What keeps a workspace busy beyond its chats, from the test runs and the
// terminals of later parts of the program: added to the chats' counts.
struct WorkspaceActivity {
    std::function<ActivitySummary(runtime::App&, std::int64_t)> of;
    // The agents running in terminals, as the fingerprint reads them.
    std::function<std::vector<TerminalAgentFacts>(runtime::App&)> terminal_agents;
};
QM_HOOK(workspace, WorkspaceActivity);
// The counts of the workspace's loaded chats and what `WorkspaceActivity`
// adds; a workspace neither knows is all zeros.
ActivitySummary activity_summary(runtime::App& app, std::int64_t workspace);
// Hands the listed workspaces' folders to the task facts under this window.
void gather_task_facts(Workspace& root, runtime::Context<Workspace>& cx);

// One refresh, run by the root view's once-a-second loop: idle screens closed, activity recomputed, every fifth time
// the chat lists reloaded in the background and the folder check forced,
// the agents' notices read; a redraw only when something shown changed.
void refresh_workspaces(Workspace& root, runtime::Context<Workspace>& cx);
void close_idle_screens(Workspace& root, runtime::Duration limit, runtime::Context<Workspace>& cx);

// Starts the background folder check when none runs and the folders
// changed since the last one (or always when forced).
void watch_workspace_folders(Workspace& root, bool force, runtime::Context<Workspace>& cx);
void apply_git_check(Workspace& root, std::set<std::int64_t> found, runtime::Context<Workspace>& cx);

// ----- Pinned and done chats

// Rebuilds the pinned chats from the setting; whether they changed.
bool reload_pinned_chats(Workspace& root, runtime::Context<Workspace>& cx);
// Reloads the pinned chats and the chat lists on this thread; whether
// anything changed (the caller redraws).
bool refresh_sidebar_chats(Workspace& root, runtime::Context<Workspace>& cx);
void toggle_pinned(Workspace& root, std::int64_t chat, runtime::Context<Workspace>& cx);
void toggle_settled_chat(Workspace& root, std::int64_t workspace, std::int64_t chat, runtime::Context<Workspace>& cx);
void mark_chats_settled(Workspace& root, const std::vector<std::pair<std::int64_t, std::int64_t>>& chats,
                        runtime::Context<Workspace>& cx);

// What telling a chat that it is done reaches beyond the root view: the
// chats of its workspace and the agent running it in a terminal.
struct ChatDoneHooks {
    std::function<void(runtime::App&, std::int64_t workspace, std::int64_t chat)> marked_done;
};
QM_HOOK(workspace, ChatDoneHooks);

}  // namespace workspace
