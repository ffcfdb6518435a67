// Text handed to the composer never replaces what the user typed: every door
// goes through `hand_in_text` or an undo step, and only three functions of
// the panel may replace the composer's text outright. A prompt handed in
// never takes the user's attachments with it: only the composer's own send
// (and a chat's draft put aside) takes them out of the composer, and no
// door outside the panel replaces them. This check reads the sources, so
// that the next door written the old way fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace composer_writers {

namespace fs = std::filesystem;

// The functions that may replace the composer's text, dropping its undo
// history: the one replacing edit itself, an empty composer taking a handed
// text, a chat's own draft coming back, the composer emptied once its text
// went, and a panel just made taking what the last run left unsent (nothing
// can have been typed into it yet).
const std::set<std::string> replacers = {"put_composer_text", "hand_in_text", "switch_draft", "clear_sent_composer",
                                         "make_panel"};
// The functions that may take the composer's attachments out of it: the
// composer's own send (and its message taken again with the edits made while
// it was being composed), and a chat's draft put aside when another is shown.
const std::set<std::string> attachment_takers = {"send", "composed", "switch_draft"};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fmt_where(const fs::path& root, const fs::path& path, int line) {
    return fs::relative(path, root).string() + ":" + std::to_string(line);
}

// "file:line: why" for every write of the composer's text the rules above
// do not allow, in the sources under `root`.
std::vector<std::string> composer_bypasses(const fs::path& root) {
    // The names of the replacing calls that were public once.
    static const std::regex old_names(R"(\b(set_composer_text|replace_composer_text|composer_replaced)\b)");
    // Any write of the input model reached through the composer.
    static const std::regex model_write(
        R"(\b(m_composer|composer\(\))\s*\.\s*input\s*\.\s*model\(\)\s*\.\s*(set_text|replace_range|insert_text)\b)");
    // In the panel's own files: the replacing edit, and set_text on a model.
    static const std::regex replacing(R"(\bput_composer_text\s*\(|\bset_text\s*\()");
    static const std::regex definition(R"(^\S.*\bChatPanel::(\w+)\s*\()");
    // The composer's attachments moved or exchanged out of it, or copied
    // into another list of attachments.
    static const std::regex attachments_taken(
        R"((std::exchange|std::move)\s*\(\s*(\w+\s*(\.|->)\s*)?(m_composer|composer\(\))\s*\.\s*attachments\s*[,)])"
        R"(|\.attachments\s*=\s*(\w+\s*(\.|->)\s*)?(m_composer|composer\(\))\s*\.\s*attachments\s*[,;}])");
    // The door that sent a handed text with the composer's attachments, and
    // a door outside the panel replacing what the user attached.
    static const std::regex old_send(R"(\bsubmit_text\s*\()");
    static const std::regex attachments_replaced(R"((\.|->)\s*set_attachments\s*\()");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        if (path.filename() == "composer_writers_test.cpp") continue;
        const bool panel_source = path.parent_path().filename() == "panel" &&
                                  path.filename().string().starts_with("chat_panel") && path.extension() == ".cpp";
        // Every form looked for names the composer; the rest of the tree
        // is passed over unread by the patterns.
        const bool test_source = path.parent_path().filename() == "tests";
        const std::string text = read_file(path);
        if (!panel_source && text.find("composer") == std::string::npos &&
            text.find("ChatPanel") == std::string::npos && text.find("attachments") == std::string::npos &&
            text.find("submit_text") == std::string::npos)
            continue;
        std::istringstream lines(text);
        std::string line;
        std::string function;
        for (int number = 1; std::getline(lines, line); ++number) {
            const bool names_composer = line.find("composer") != std::string::npos;
            const bool sets_text = line.find("set_text") != std::string::npos;
            const bool names_attachments = line.find("attachments") != std::string::npos;
            const bool old_door = line.find("submit_text") != std::string::npos;
            if (!names_composer && !sets_text && !names_attachments && !old_door &&
                line.find("ChatPanel::") == std::string::npos)
                continue;
            const std::string where = fmt_where(root, path, number);
            std::smatch match;
            if (panel_source && std::regex_search(line, match, definition)) function = match[1];
            if (names_composer && std::regex_search(line, old_names))
                found.push_back(where + ": a replacing call the composer no longer has");
            if (names_composer && std::regex_search(line, model_write))
                found.push_back(where + ": writes the composer's input model past the panel");
            if (panel_source && std::regex_search(line, replacing) && !replacers.contains(function))
                found.push_back(where + ": replaces the composer's text in " + function +
                                "; use hand_in_text or an undo step");
            if (names_composer && std::regex_search(line, attachments_taken) &&
                !(panel_source && attachment_takers.contains(function)))
                found.push_back(where +
                                ": takes the user's attachments out of the composer; a handed prompt carries "
                                "its own (send_handed)");
            if (old_door && std::regex_search(line, old_send))
                found.push_back(where +
                                ": the old door sent the composer's attachments with a handed text; use "
                                "send_handed");
            if (!panel_source && !test_source && names_attachments && std::regex_search(line, attachments_replaced))
                found.push_back(where + ": replaces what the user attached from outside the panel");
        }
    }
    return found;
}

}  // namespace composer_writers

using composer_writers::composer_bypasses;
namespace fs = std::filesystem;

TEST(ComposerWriters, the_sources_replace_the_composers_text_only_where_nothing_typed_is_lost) {
    const fs::path root = QM_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "agent/panel/chat_panel.cpp")) << "the sources were not found at " << root;
    const std::vector<std::string> found = composer_bypasses(root);
    std::string listed;
    for (const std::string& one : found) listed += one + "\n";
    EXPECT_TRUE(found.empty()) << listed;
}

TEST(ComposerWriters, a_door_written_the_old_way_is_found) {
    struct Source {
        const char* name;
        const char* file;
        const char* text;
        bool bypass;
    };
    const std::vector<Source> sources = {
        {"the old public setter", "workspace/screen/cards.cpp", "    p.set_composer_text(prompt, cx);\n", true},
        {"the input model written from outside", "workspace/companion/frame.cpp",
         "    panel.composer().input.model().set_text(prompt);\n", true},
        {"a new panel door that replaces", "agent/panel/chat_panel_cards.cpp",
         "void ChatPanel::take_card(std::string text, Cx& cx) {\n    put_composer_text(text, text.size());\n}\n", true},
        {"a panel door that sets the model itself", "agent/panel/chat_panel_cards.cpp",
         "void ChatPanel::take_card(std::string text, Cx& cx) {\n    m_composer.input.model().set_text(text);\n}\n",
         true},
        {"the door that hands text in", "agent/panel/chat_panel.cpp",
         "void ChatPanel::hand_in_text(std::string_view text, Cx& cx) {\n    put_composer_text(text, 0);\n}\n", false},
        {"an undo step", "agent/panel/chat_panel_cards.cpp",
         "void ChatPanel::take_card(std::string text, Cx& cx) {\n    change_composer(0, 0, text);\n}\n", false},
        {"a panel door that sends the user's attachments with its prompt", "agent/panel/chat_panel_cards.cpp",
         "void ChatPanel::take_card(std::string text, Cx& cx) {\n    send_message({.text = text, .attachments = "
         "std::exchange(m_composer.attachments, {})}, cx);\n}\n",
         true},
        {"a door that copies the user's attachments into its message", "workspace/screen/cards.cpp",
         "    handed.attachments = p.composer().attachments;\n", true},
        {"the old door", "workspace/screen/cards.cpp", "    p.submit_text(prompt, title, cx);\n", true},
        {"a door that swaps the user's attachments for its own", "workspace/screen/cards.cpp",
         "    p.set_attachments({std::move(reference)}, cx);\n", true},
        {"the composer's own send", "agent/panel/chat_panel.cpp",
         "void ChatPanel::send(Cx& cx) {\n    send_message({.text = t, .attachments = "
         "std::exchange(m_composer.attachments, {})}, cx);\n}\n",
         false},
        {"a handed prompt with its own attachment", "workspace/screen/cards.cpp",
         "    p.send_handed({.text = t, .attachments = std::move(handed)}, cx);\n", false},
    };
    for (const Source& source : sources) {
        qm_test::TempDir tree;
        tree.write(source.file, source.text);
        EXPECT_EQ(composer_bypasses(tree.path()).empty(), !source.bypass) << source.name;
    }
}
