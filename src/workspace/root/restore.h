#pragma once

// Building a workspace window's root view from what the user left at the
// last run.

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/app.h"
#include "workspace/records.h"  // front_view_key
#include "workspace/root/workspace.h"

namespace gui {
class Window;
}

namespace workspace {

// The scratch folders checked and the Chats workspace made, once a run: by
// the start before its first window (`Now`), else by the first workspace
// window opened later (the program started with a lone file's window),
// which never waits on a lock for it (`AtOnce`: a refusal leaves it to the
// next window). The Chats workspace's id, or none when refused.
enum class ScratchCheck { Now, AtOnce };
std::optional<std::int64_t> check_scratch_workspace(runtime::App& app, ScratchCheck how);

// Fills a new root view in its window: the list of workspaces, the chats
// marked done, the folded sidebar, the switcher, the one-second refresh,
// then the workspace to show (`show`, else the last one, else the first
// listed) and whether the board comes back to the front. Never fails: what
// cannot be read is logged or left at its default.
void restore_workspaces(Workspace& workspace, std::optional<std::int64_t> show, gui::Window& window,
                        runtime::Context<Workspace>& cx);

}  // namespace workspace
