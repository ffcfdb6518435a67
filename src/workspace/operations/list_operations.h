#pragma once

// Changes of the workspace list that keep the store, the other windows and
// the screens in step: the folderless Chats workspace, and the colour the
// user picks for a workspace. The store is written first; only a write
// that worked changes what the windows show.

#include <cstdint>
#include <optional>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/root/workspace.h"

namespace workspace {

// The Chats workspace's id, made when missing; none after a logged failure.
// A Chats workspace another window made is listed here too.
std::optional<std::int64_t> ensure_chats_workspace(Workspace& root, runtime::Context<Workspace>& cx);

// Saves the colour (a palette index, none for no colour) on the store's
// writer lane and shows it in every window once the store took it; a refused
// save changes nothing, is logged, and the window says so.
void set_workspace_colour(Workspace& root, std::int64_t id, std::optional<std::uint8_t> colour,
                          runtime::Context<Workspace>& cx);

}  // namespace workspace
