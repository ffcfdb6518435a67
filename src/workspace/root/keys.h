#pragma once

// The default keys of a workspace window's commands, and the rule that keeps
// plain Ctrl keys away from a focused terminal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/keys/keystroke.h"
#include "ui/keystrokes.h"

namespace workspace {

// The context a binding of `keystroke` gets. A keystroke whose only modifier
// is Ctrl, that is no sequence and whose key is neither Tab nor the
// backquote belongs to the shell inside a terminal: it gets
// "Workspace && !Terminal" for the requested "Workspace" and "!Terminal"
// without one. Every other keystroke keeps the requested context.
std::optional<std::string> context_outside_terminal(std::string_view keystroke,
                                                    std::optional<std::string_view> requested);

// One default binding: the keystroke in this platform's form, its context
// chosen as above. A keystroke or context that does not read is an error.
[[nodiscard]] base::Result<gui::KeyBinding> default_binding(std::string_view keystroke, gui::AnyAction action,
                                                            std::optional<std::string_view> requested);

// The window's 34 default keys, quit and zoom among them, in the order they
// are bound: of two bindings of one action the later is the one menus and
// the shortcuts sheet show. A row that does not read stops the program.
std::vector<gui::KeyBinding> bind_workspace_keys();

// The bindings the start adds after the files tool's: Ctrl+W closing a file
// outside a terminal, and the quick chat window's own two.
std::vector<gui::KeyBinding> start_up_bindings();

// The made bindings, or the program stopped (a table of keys is a fixed one).
using ui::bindings_or_stop;

// Whether the desktop takes this keystroke before any window sees it: Super
// with any key, Alt with Tab, Space or an F-key, Ctrl+Alt with T, Delete, an
// arrow or an F-key.
bool taken_by_desktop(const gui::Keystroke& keystroke);

}  // namespace workspace
