#pragma once

// The terminal's actions and their default keys, in the key context
// "Terminal" that only a terminal view declares. As in the terminals of
// this desktop, every plain Ctrl+letter belongs to the program (Ctrl+V is
// vim's block selection and the shell's literal next, Ctrl+L clears), so the
// terminal's own keys are held with Ctrl+Shift.

#include <string>
#include <vector>

#include "base/json.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"

namespace terminal {

QM_ACTION(terminal, TerminalPaste, "Paste the clipboard into the shell (Ctrl+Shift+V).");
QM_ACTION(terminal, TerminalSelectAll, "Select everything, the history too (the right-click menu).");
QM_ACTION(terminal, TerminalClear,
          "Clear the screen and the history (the right-click menu; no key,\nsince Ctrl+K is the command palette "
          "everywhere).");
QM_ACTION(terminal, TerminalCopy, "Copy the selected text (Ctrl+Shift+C, where Ctrl+C\nstays the interrupt).");
QM_ACTION(terminal, TerminalAsk, "Send the selected text (an error, a stack trace) to the chat (Ctrl+Shift+L).");
QM_ACTION(terminal, TerminalFind, "Find text in the terminal's history (Ctrl+Shift+F).");
QM_ACTION(terminal, TerminalSplit, "A new shell beside the one in front, both shown (Ctrl+Shift+5,\nas in VS Code).");

struct TerminalKey {
    static constexpr std::string_view action_name = "terminal::TerminalKey";
    static constexpr std::string_view action_description =
        "A key the terminal takes before anything around it does: in a dialog,\nEnter would confirm and Escape "
        "close it, instead of reaching the shell.";
    // Made only by the default bindings, never from a keymap file.
    static base::Result<TerminalKey> from_json(const base::Json& arguments);
    std::string key;
    friend bool operator==(const TerminalKey&, const TerminalKey&) = default;
};

// The default bindings: Ctrl+Shift+V, Ctrl+Shift+C, Ctrl+Shift+L,
// Ctrl+Shift+5 and Ctrl+Shift+F, then the keys the terminal takes first (Enter, Shift+Enter,
// Escape, Tab, Shift+Tab). No plain Ctrl+letter is bound.
std::vector<gui::KeyBinding> terminal_key_bindings();
// The commands of the terminal's right-click menu, for the check that every
// command is reached; a command added to the menu joins here.
std::vector<gui::AnyAction> terminal_menu_actions();

}  // namespace terminal
