// Which keys a focused terminal leaves to its program and which the program
// around it takes, read from the key map that the program's own start builds:
// a binding that any component adds there for a plain Ctrl+letter in a
// context around the terminal shows up here.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/tests/started_program.h"
#include "gui/keys/keymap.h"
#include "gui/keys/keystroke.h"

namespace app {
namespace {

// The action that a key pressed with the focus where `stack` says runs
// first, "" when none does (the key goes to the focused element itself, the
// terminal's program), "pending" when it waits for a second key.
std::string taken(const gui::Keymap& keymap, std::string_view keys, const std::vector<std::string>& stack) {
    auto typed = gui::parse_keystrokes(keys);
    EXPECT_TRUE(typed) << keys;
    if (!typed) return "unreadable";
    std::vector<gui::KeyContext> contexts;
    for (const std::string& name : stack) contexts.emplace_back(name);
    const gui::KeymapMatch match = keymap.match(*typed, contexts);
    if (match.pending) return "pending";
    if (match.actions.empty()) return "";
    return std::string(match.actions.front().name());
}

TEST(TerminalKeys, plain_ctrl_letters_reach_the_program_and_the_terminal_s_own_keys_hold_shift) {
    testing::start_and_check(
        [](const store::StoreHandle&) {},
        [](runtime::App& app) {
            const gui::Keymap& keymap = app.global<gui::Keymap>();

            // A terminal of the terminals tool, one in the chat panel (an agent's
            // own program), and the code editor of the files tool.
            const std::vector<std::string> tool_terminal = {"Workspace", "Terminal"};
            const std::vector<std::string> chat_terminal = {"Workspace", "ChatPanel", "Terminal"};
            const std::vector<std::string> editor = {"Workspace", "FilesPanel", "FileView", "Input"};

            struct Row {
                std::string_view keys;
                std::string_view in_terminal;
                std::string_view in_editor;
            };
            const Row rows[] = {
                {"ctrl-shift-c", "terminal::TerminalCopy", ""},
                {"ctrl-shift-v", "terminal::TerminalPaste", ""},
                {"ctrl-shift-l", "terminal::TerminalAsk", ""},
                {"ctrl-shift-f", "terminal::TerminalFind", "files::FindInProject"},
                {"ctrl-c", "", "editor::Copy"},
                {"ctrl-v", "", "editor::Paste"},
                {"ctrl-l", "", "files::AskAboutSelection"},
                // Quit and zoom with Ctrl alone are the program's in a
                // terminal; with Shift, zooming in works there too.
                {"ctrl-q", "", "workspace::Quit"},
                {"ctrl-=", "", "workspace::ZoomIn"},
                {"ctrl--", "", "workspace::ZoomOut"},
                {"ctrl-0", "", "workspace::ResetZoom"},
                {"ctrl-shift-=", "workspace::ZoomIn", "workspace::ZoomIn"},
                {"ctrl-shift-p", "workspace::ToggleCommandPalette", "workspace::ToggleCommandPalette"},
                {"ctrl-k", "", "workspace::ToggleCommandPalette"},
                {"ctrl-`", "workspace::ToggleTerminal", "workspace::ToggleTerminal"},
            };
            for (const Row& row : rows) {
                EXPECT_EQ(taken(keymap, row.keys, tool_terminal), row.in_terminal) << row.keys << " in a terminal";
                EXPECT_EQ(taken(keymap, row.keys, chat_terminal), row.in_terminal)
                    << row.keys << " in the chat's terminal";
                EXPECT_EQ(taken(keymap, row.keys, editor), row.in_editor) << row.keys << " in the editor";
            }
            // Outside its terminal the chat has Ctrl+C for what is selected in
            // it, a button focused or the composer.
            EXPECT_EQ(taken(keymap, "ctrl-c", {"Workspace", "ChatPanel"}), "text_input::Copy");
            EXPECT_EQ(taken(keymap, "ctrl-c", {"Workspace", "ChatPanel", "TextInput"}), "text_input::Copy");
            // Every other plain Ctrl+letter is the program's: no binding takes it
            // or waits on it for a second key.
            for (char letter = 'a'; letter <= 'z'; ++letter) {
                const std::string keys = std::string("ctrl-") + letter;
                EXPECT_EQ(taken(keymap, keys, tool_terminal), "") << keys;
                EXPECT_EQ(taken(keymap, keys, chat_terminal), "") << keys;
            }
        });
}

}  // namespace
}  // namespace app
