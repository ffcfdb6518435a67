// Every multi-line input says where what is typed into it is kept, or why it
// is not. One made without it is refused where it is made, and the sources
// are read as well, so that a form no test opens is found too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/input.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

// The 1-based lines of the text where a multi-line input's options leave
// its keeping unsaid: a braced initialiser naming the mode without
// `.keeping`, or an options value given the mode whose `.keeping` is never
// set in the same text.
std::vector<int> unsaid_keepings(const std::string& text) {
    static const std::regex designated(R"(([{,(]\s*)\.mode\s*=\s*(gui::)?InputMode::MultiLine\b)");
    static const std::regex assigned(R"(\b(\w+)\.mode\s*=\s*(gui::)?InputMode::MultiLine\s*;)");
    const auto line_of = [&](std::size_t at) { return 1 + int(std::count(text.begin(), text.begin() + at, '\n')); };
    std::vector<int> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), designated); it != std::sregex_iterator(); ++it) {
        const std::size_t mode_at = std::size_t(it->position(0) + it->length(1));
        // The brace that opens these options, then the one that closes it.
        std::size_t open = text.rfind('{', mode_at);
        if (open == std::string::npos) continue;
        int depth = 0;
        std::size_t close = open + 1;
        for (; close < text.size(); ++close) {
            if (text[close] == '{') ++depth;
            if (text[close] == '}' && depth-- == 0) break;
        }
        if (text.substr(open, close - open).find(".keeping") == std::string::npos) found.push_back(line_of(mode_at));
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), assigned); it != std::sregex_iterator(); ++it) {
        const std::regex set(R"(\b)" + (*it)[1].str() + R"(\.keeping\s*=)");
        if (!std::regex_search(text, set)) found.push_back(line_of(std::size_t(it->position(0))));
    }
    return found;
}

// The 1-based lines of a form's inputs that leave their keeping unsaid,
// single-line ones too, in a text whose inputs keep what is typed (it says
// `kept_under`): such a text is a form, and a field it forgets to keep (a
// time beside a kept prompt) is what the user loses at a quit.
std::vector<int> unsaid_in_a_keeping_form(const std::string& text) {
    if (text.find("kept_under(") == std::string::npos) return {};
    static const std::regex made(
        R"((^|[^\w])(TextInputOptions\s*\{|TextInput\s*\(\s*\{|TextInput\s+\w+\s*\(\s*\{|TextInput\s+\w+\s*\{\s*\{))");
    const auto line_of = [&](std::size_t at) { return 1 + int(std::count(text.begin(), text.begin() + at, '\n')); };
    std::vector<int> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), made); it != std::sregex_iterator(); ++it) {
        const std::size_t at = std::size_t(it->position(2));
        // The type's own definition is no input.
        if (at >= 7 && text.compare(at - 7, 7, "struct ") == 0) continue;
        const std::size_t open = text.find('{', at);
        int depth = 0;
        std::size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '{') ++depth;
            if (text[close] == '}' && --depth == 0) break;
        }
        if (text.substr(open, close - open).find(".keeping") == std::string::npos) found.push_back(line_of(at));
    }
    return found;
}

TEST(InputKeeping, every_input_of_a_form_that_keeps_what_is_typed_says_its_own_keeping) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> found;
    };
    const std::vector<Case> cases = {
        {"a single line beside a kept field, unsaid",
         "p = TextInput({.mode = InputMode::MultiLine, .keeping = kept_under(\"f\")});\nt = TextInput({.placeholder = "
         "\"09:00\"});",
         {2}},
        {"each said",
         "a = TextInput({.keeping = kept_under(\"f\")});\nb = TextInput({.keeping = not_kept(\"a search\")});",
         {}},
        {"made by options and by name",
         "x{TextInputOptions{.placeholder = \"a\"}};\ngui::TextInput note({.placeholder = \"b\"});\nkept_under(\"k\");",
         {1, 2}},
        {"no form: nothing kept in the text", "gui::TextInput({.placeholder = \"Find\"});", {}},
        {"the options' own definition", "struct TextInputOptions {\n int a;\n};\nkept_under(\"k\");", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(unsaid_in_a_keeping_form(c.text), c.found) << c.name;

    std::vector<std::string> unsaid;
    for (const auto& entry : fs::recursive_directory_iterator(QM_SOURCE_DIR)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        // Tests make inputs of their own, kept nowhere.
        if (path.string().find("/tests/") != std::string::npos) continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        for (int line : unsaid_in_a_keeping_form(text.str()))
            unsaid.push_back(fs::relative(path, QM_SOURCE_DIR).string() + ":" + std::to_string(line));
    }
    EXPECT_TRUE(unsaid.empty()) << "inputs of forms that keep what is typed, which do not say where their own text "
                                   "is kept (gui::kept_under or gui::not_kept): "
                                << ::testing::PrintToString(unsaid);
}

TEST(InputKeeping, a_multi_line_input_that_does_not_say_where_its_text_is_kept_is_refused_where_it_is_made) {
    EXPECT_DEATH(TextInput({.mode = InputMode::MultiLine, .placeholder = "Describe it"}),
                 "multi_line_input_says_where_its_text_is_kept");
    // Said either way, or a single line: made.
    EXPECT_EQ(TextInput({.mode = InputMode::MultiLine, .placeholder = {}, .keeping = kept_under("form.{id}")}).text(),
              "");
    EXPECT_EQ(
        TextInput({.mode = InputMode::MultiLine, .placeholder = {}, .keeping = not_kept("a test's input")}).text(), "");
    EXPECT_EQ(TextInput({.placeholder = "Find"}).text(), "");
}

TEST(InputKeeping, the_source_reading_finds_each_way_of_leaving_the_keeping_unsaid) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> found;
    };
    const std::vector<Case> cases = {
        {"designated, unsaid", "a = gui::TextInput({.mode = gui::InputMode::MultiLine,\n .rows = {2, 6}});", {1}},
        {"designated, said after a nested brace",
         "a = gui::TextInput({.mode = gui::InputMode::MultiLine,\n .rows = {2, 6},\n .keeping = k});",
         {}},
        {"one said, the next not",
         "x{.mode = InputMode::MultiLine, .keeping = k};\ny{.mode = InputMode::MultiLine};",
         {2}},
        {"assigned, unsaid", "TextInputOptions o;\no.mode = gui::InputMode::MultiLine;\n", {2}},
        {"assigned, said", "o.mode = gui::InputMode::MultiLine;\no.keeping = gui::not_kept(\"r\");", {}},
        {"compared, not made", "if (options.mode == InputMode::MultiLine) {\n return;\n}", {}},
        {"single line", "gui::TextInput({.placeholder = \"Find\"});", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(unsaid_keepings(c.text), c.found) << c.name;
}

TEST(InputKeeping, every_multi_line_input_in_the_sources_says_where_its_text_is_kept) {
    std::vector<std::string> unsaid;
    for (const auto& entry : fs::recursive_directory_iterator(QM_SOURCE_DIR)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        if (path.filename() == "input_keeping_test.cpp") continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (text.str().find("MultiLine") == std::string::npos) continue;
        for (int line : unsaid_keepings(text.str()))
            unsaid.push_back(fs::relative(path, QM_SOURCE_DIR).string() + ":" + std::to_string(line));
    }
    EXPECT_TRUE(unsaid.empty()) << "multi-line inputs that do not say where their text is kept (gui::kept_under or "
                                   "gui::not_kept): "
                                << ::testing::PrintToString(unsaid);
}

}  // namespace
}  // namespace gui
