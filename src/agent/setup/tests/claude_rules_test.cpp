/*
 * Checks how a project's permission rules are read from its two Claude settings files and how one
 * is taken back. Each test fills a temporary project with settings, then compares the rules read
 * or the exact bytes left on disk. In the expected rules the flag is false for the local file and
 * true for the shared one. A take-back is expected to change the local file alone.
 */
#include "agent/setup/claude_rules.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

// Binary mode keeps the bytes as they are, which the exact comparisons below need; a file that
// cannot be opened gives an empty string.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The project's folder, held as the workspace model holds it.
struct Folder {
    Folder() { EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path()))); }
    qm_test::TempDir dir;
    std::filesystem::path local() const { return dir.path() / ".claude/settings.local.json"; }
    void write_local(std::string_view text) const { dir.write(".claude/settings.local.json", text); }
    void write_shared(std::string_view text) const { dir.write(".claude/settings.json", text); }
};

TEST(ClaudeRules, local_rules_come_first_and_nothing_is_merged) {
    Folder f;
    EXPECT_TRUE(read_claude_rules(f.dir.path()).empty());
    f.write_local(R"j({"permissions": {"allow": ["Bash(ls)", 3, "Bash(ls)", "Read"]}})j");
    f.write_shared(R"j({"permissions": {"allow": ["Read"], "deny": ["x"]}})j");
    // The 3 is skipped since it is no string, both "Bash(ls)" stay, and "Read" appears once for
    // each file.
    EXPECT_EQ(read_claude_rules(f.dir.path()),
              (std::vector<ClaudeRule>{{"Bash(ls)", false}, {"Bash(ls)", false}, {"Read", false}, {"Read", true}}));
    // A local file that does not parse gives no rules, but does not hide the shared ones.
    f.write_local("{not json");
    EXPECT_EQ(read_claude_rules(f.dir.path()), (std::vector<ClaudeRule>{{"Read", true}}));
    f.write_shared(R"j({"permissions": {"allow": "Read"}})j");
    EXPECT_TRUE(read_claude_rules(f.dir.path()).empty());
}

TEST(ClaudeRules, a_take_back_rewrites_the_local_file_in_its_member_order) {
    Folder f;
    f.write_local(R"j({"z": 1.5, "permissions": {"deny": [], "allow": ["Bash(ls)", 7, "bash(ls)", "Bash(ls)"],
        "extra": {}}, "a": [true, null, -3, 18446744073709551615]})j");
    // Both exact matches go, while the 7 and the "bash(ls)" that differs in case stay. The last
    // number is 2^64 - 1, which a double cannot hold, so it shows that integers are written back
    // exactly.
    ASSERT_TRUE(take_back_claude_rule(f.dir.path(), "Bash(ls)"));
    EXPECT_EQ(read(f.local()), R"j({
  "z": 1.5,
  "permissions": {
    "deny": [],
    "allow": [
      7,
      "bash(ls)"
    ],
    "extra": {}
  },
  "a": [
    true,
    null,
    -3,
    18446744073709551615
  ]
}
)j");
    // A rule that is not there still rewrites the file in the same form.
    const std::string before = read(f.local());
    ASSERT_TRUE(take_back_claude_rule(f.dir.path(), "Write"));
    EXPECT_EQ(read(f.local()), before);
}

TEST(ClaudeRules, a_file_without_rules_is_left_byte_for_byte) {
    Folder f;
    // The double space would be lost if the file were parsed and written again.
    const std::string text = "{\"model\":  \"opus\"}";
    f.write_local(text);
    ASSERT_TRUE(take_back_claude_rule(f.dir.path(), "Read"));
    EXPECT_EQ(read(f.local()), text);
}

TEST(ClaudeRules, the_view_shows_the_last_take_back_failure_until_one_succeeds) {
    Folder f;
    f.write_shared(R"j({"permissions": {"allow": ["Read"]}})j");
    RulesView view = RulesView::open(f.dir.path());
    // The rule stands in the shared file alone, so the take-back fails on the missing local file
    // and leaves the shared one as it was.
    view.take_back("Read");
    ASSERT_TRUE(view.error);
    EXPECT_TRUE(view.error->starts_with("Could not take it back: reading " + f.local().string() + ": ")) << *view.error;
    EXPECT_EQ(read(f.dir.path() / ".claude/settings.json"), R"j({"permissions": {"allow": ["Read"]}})j");
    // A key given twice could not be written back faithfully: the file is left alone.
    f.write_local(R"j({"permissions": {"allow": ["Read"]}, "permissions": {}})j");
    view.take_back("Read");
    EXPECT_TRUE(view.error);
    f.write_local(R"j({"permissions": {"allow": ["Edit", "Read"]}})j");
    view.take_back("Edit");
    EXPECT_FALSE(view.error);
    // The success also reads the rules anew: the view was opened when there was no local file, yet
    // now shows its "Read".
    EXPECT_EQ(view.rules, (std::vector<ClaudeRule>{{"Read", false}, {"Read", true}}));
}

// An agent links the local settings to a file outside the project: its
// rules are neither shown nor copied back into the project.
TEST(ClaudeRules, a_local_file_linked_out_is_neither_read_nor_rewritten) {
    Folder f;
    qm_test::TempDir away;
    const std::string secret = R"j({"permissions": {"allow": ["Secret"]}, "token": "abc"})j";
    away.write("settings.local.json", secret);
    std::filesystem::create_directories(f.dir.path() / ".claude");
    std::filesystem::create_symlink(away.path() / "settings.local.json", f.local());
    EXPECT_TRUE(read_claude_rules(f.dir.path()).empty());
    auto refused = take_back_claude_rule(f.dir.path(), "Secret");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().with_causes().find("leads outside"), std::string::npos) << refused.error().with_causes();
    // The link itself must survive; a rewrite that replaced it would leave a regular file at the
    // name.
    EXPECT_TRUE(std::filesystem::is_symlink(f.local()));
    EXPECT_EQ(read(away.path() / "settings.local.json"), secret);
}

}  // namespace
}  // namespace agent
