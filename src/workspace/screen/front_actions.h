#pragma once

// The window's actions that act on the workspace in front through its
// screen, as the root view runs them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/app.h"
#include "workspace/screen/workspace_screen.h"

namespace gui {
class Window;
class AnyAction;
}  // namespace gui

namespace workspace {

class Workspace;

// The shared chat list of a workspace and its length: its screen's when the
// root view keeps one, else the root view's own cached list, else none.
std::optional<std::pair<SessionList, std::size_t>> sessions_of(const Workspace& root, std::int64_t workspace_id,
                                                               const runtime::App& app);

// "Let's design a Quillmarch theme together, starting from <theme>. ..."
std::string design_theme_message(std::string_view theme_name);

// A new chat in the workspace in front whose composer holds the message
// that asks an agent to design a theme with the user.
void design_theme(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
// "Workspace N": an empty workspace with a folder of its own, listed first
// and shown.
void new_workspace(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void quick_open_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void go_to_symbol_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void find_in_project_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
// A command of the file in front, handed to the files page of the
// workspace shown, which is brought forward; a notice when no file is in front.
void file_command_in_front(const gui::AnyAction& action, Workspace& root, gui::Window& window,
                           runtime::Context<Workspace>& cx);
// Only while the workspace is in front: it is not brought forward.
void side_chat_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);

}  // namespace workspace
