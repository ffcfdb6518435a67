#pragma once

// What the command palette lists, made afresh at each opening from the
// window's root view: the chats running or waiting and the newest stored
// ones, the window's commands, the result pane's tools, the other
// workspaces, the utilities, the appearance choices and every other
// registered command.

#include <span>
#include <string>
#include <string_view>

#include "runtime/app.h"
#include "workspace/palette/entries.h"

namespace workspace {
class Workspace;
}

namespace workspace::palette {

// At most this many stored chats are listed, the newest.
inline constexpr std::size_t stored_chat_limit = 40;

// The groups in their order; building it only reads and cannot fail:
// what is missing leaves entries or groups out.
PaletteCatalogue build_catalogue(const Workspace& workspace, runtime::App& app);

// A registered command, or every one whose name begins with a prefix
// ending in "::", that the "Commands" group does not list, and why.
struct LeftOutAction {
    std::string_view name;
    std::string_view reason;
};
std::span<const LeftOutAction> left_out_actions();
bool is_left_out(std::string_view action_name);

// The words of an action's name as the palette finds it by them:
// "files::FormatJson" gives "files format json".
std::string action_name_words(std::string_view name);

}  // namespace workspace::palette
