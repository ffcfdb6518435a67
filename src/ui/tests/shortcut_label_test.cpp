#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/file_url.h"
#include "ui/shortcut_label.h"

namespace {

TEST(ShortcutLabel, modifiers_get_their_labels_and_the_key_is_upper_cased) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"secondary-shift-s", "Ctrl+Shift+S"},
        {"secondary-o", "Ctrl+O"},
        {"alt-k", "Alt+K"},
        {"escape", "ESCAPE"},
        {"super-k", "super+K"},
        {"cmd-platform-ctrl-control-x", "Win+Win+Ctrl+Ctrl+X"},
        {"Shift-a", "Shift+A"},
        {"ctrl-\xC3\xA9", "Ctrl+\xC3\x89"},
    };
    for (const auto& [keystroke, label] : cases) EXPECT_EQ(ui::shortcut_label(keystroke), label) << keystroke;
}

TEST(FileUrl, escapes_four_characters_and_keeps_the_rest) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Program Files\\a#1.txt", "file:///C:/Program%20Files/a%231.txt"},
        {"/home/me/notes.md", "file:///home/me/notes.md"},
        {"/tmp/100% done?.txt", "file:///tmp/100%25%20done%3F.txt"},
        {"/tmp/caf\xC3\xA9.txt", "file:///tmp/caf\xC3\xA9.txt"},
        {"relative/x", "file:///relative/x"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(ui::file_url(path), url) << path;
}

}  // namespace
