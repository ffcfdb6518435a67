// Every colour key the program's sources ask for by name is a key of the
// colour block, and every built-in theme gives it a colour: a key that is
// not there draws nothing and asserts each time it is asked for.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fixture.h"
#include "theme/appearance.h"
#include "theme/colors.h"

namespace theme {
namespace {

namespace fs = std::filesystem;

struct Asked {
    std::string key;
    std::string where;
};

// The keys named as text in calls of `color(<app>, "…")`, `hsla(<app>, "…")`
// and `.color("…")` in the sources outside the tests.
std::vector<Asked> asked_keys(const fs::path& root) {
    static const std::regex call(
        R"re((?:\bcolor|\bhsla)\(\s*[A-Za-z_][\w.()>*-]*\s*,\s*"([a-z_.]+)"|\.color\(\s*"([a-z_.]+)")re");
    std::vector<Asked> asked;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        const std::string text = (std::stringstream() << std::ifstream(path).rdbuf()).str();
        if (path.string().find("/tests/") != std::string::npos) continue;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
            const std::string key = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            asked.push_back({key, fs::relative(path, root).string()});
        }
    }
    return asked;
}

TEST(ViewKeys, every_colour_key_the_views_ask_for_is_in_every_theme) {
    const std::vector<Asked> asked = asked_keys(QM_SOURCE_DIR);
    ASSERT_GT(asked.size(), 100u) << "the sources were not found at " << QM_SOURCE_DIR;
    std::set<std::string> keys;
    for (const Asked& a : asked) {
        EXPECT_TRUE(color_key_index(a.key)) << a.where << " asks for \u201c" << a.key << "\u201d";
        keys.insert(a.key);
    }
    test::ThemesFixture fixture;
    const auto& builtin = fixture.themes().builtin;
    ASSERT_FALSE(builtin.empty());
    for (const ThemeHandle& entry : builtin) {
        AppliedTheme applied;
        applied.apply_entry(*entry);
        for (const std::string& key : keys) {
            if (!color_key_index(key)) continue;
            EXPECT_FALSE(applied.color(key) == Hsla{}) << entry->name << " gives \u201c" << key << "\u201d no colour";
        }
    }
}

}  // namespace
}  // namespace theme
