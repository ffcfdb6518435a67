#pragma once

// The default keys of a workspace window's commands, and the rule that keeps
// plain Ctrl keys away from a focused terminal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/keys/keymap.h"

namespace workspace {

// The context a binding of `keystroke` gets: a keystroke whose only modifier
// is Ctrl, that is no chord and whose key is neither Tab nor the backquote
// gets "Workspace && !Terminal" over the base "Workspace" and "!Terminal"
// without a base; every other keystroke keeps the base.
std::optional<std::string> context_outside_terminal(std::string_view keystroke, std::optional<std::string_view> base);

// One default binding as written: keystroke, action name and context.
struct DefaultKey {
    std::string_view keystroke;
    gui::AnyAction action;
    std::optional<std::string> context;
};

// The window's default keys and those that work in every window (quit and
// zoom), in the order they are bound, each with its context.
std::vector<DefaultKey> workspace_default_keys();

// The same as bindings of the application's key map.
std::vector<gui::KeyBinding> bind_workspace_keys();

// The bindings the start adds besides the window's: Ctrl+W closing a file
// outside a terminal, and the quick chat window's own two.
std::vector<gui::KeyBinding> start_up_bindings();

}  // namespace workspace
