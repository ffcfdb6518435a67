/*
 * Checks the text shown for a keyboard shortcut and the file URL made from a path, both as tables
 * of input and expected output. Between them, a test reads the source tree under QM_SOURCE_ROOT
 * and fails for each file that spells a modifier symbol itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/file_url.h"
#include "ui/shortcut_label.h"

namespace {

TEST(ShortcutLabel, modifiers_get_their_linux_names_named_keys_their_words_and_others_capitals) {
    // Each modifier written gets its own part, even when two of them give the same name. In
    // "secondary--" the last dash is the key, and an unknown modifier such as hyper keeps its
    // spelling.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"secondary-shift-s", "Ctrl+Shift+S"},
        {"secondary-o", "Ctrl+O"},
        {"alt-k", "Alt+K"},
        {"escape", "Escape"},
        {"secondary-tab", "Ctrl+Tab"},
        {"super-k", "Super+K"},
        {"cmd-platform-ctrl-control-x", "Super+Super+Ctrl+Ctrl+X"},
        {"Shift-a", "Shift+A"},
        {"secondary--", "Ctrl+-"},
        {"secondary-shift-=", "Ctrl+Shift+="},
        {"hyper-k", "hyper+K"},
    };
    for (const auto& [keystroke, label] : cases) EXPECT_EQ(ui::shortcut_label(keystroke), label) << keystroke;
}

TEST(ShortcutLabel, no_source_writes_the_modifier_symbols_of_another_system) {
    // Written as UTF-8 or as an escape; tests may name them on purpose.
    const std::vector<std::string> symbols = {"\u2318",  "\u21e7",  "\u2325",  "\u2303", "\\u2318",
                                              "\\u21e7", "\\u21E7", "\\u2325", "\\u2303"};
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QM_SOURCE_ROOT)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        // Just the directory directly holding the file is compared, so a file in a folder below
        // tests is still searched.
        if (entry.path().parent_path().filename() == "tests") continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        for (const std::string& symbol : symbols)
            EXPECT_EQ(content.find(symbol), std::string::npos)
                << entry.path().string() << " names a key by " << symbol << "; use ui::shortcut_label";
    }
    // Without this count, a root with hardly any sources in it would pass with almost nothing
    // searched.
    EXPECT_GT(files, 100u);
}

TEST(FileUrl, escapes_four_characters_and_keeps_the_rest) {
    // A percent sign in the path is escaped once and the escapes added for other characters are
    // left alone: "100% done?" gives "100%25%20done%3F".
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
