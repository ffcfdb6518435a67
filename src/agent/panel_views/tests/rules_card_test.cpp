// The always-allowed rules card over real settings files in a temporary folder.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "agent/panel_views/rules_card.h"
#include "agent/panel_views/tests/panel_views_fixture.h"
#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

// Writes settings files below ".claude" in a temporary folder, opens the card on that folder and
// reads the drawn rows by their element ids. Rules from settings.local.json come first and can be
// taken back; those from settings.json follow, marked as the project's. One row count runs through
// both lists, so the ids shift after each take-back.
class RulesCardTest : public PanelViewTest {
protected:
    // As the workspace model holds the project's folder.
    void SetUp() override {
        PanelViewTest::SetUp();
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
    }
    void write(const std::string& name, const std::string& text) { folder.write(".claude/" + name, text); }
    // Read as binary, so the comparison covers the file's exact line ends; a file that does not
    // open gives an empty text.
    std::string local() {
        std::ifstream in(folder.path() / ".claude/settings.local.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ::qm_test::TempDir folder;
};

TEST_F(RulesCardTest, lists_local_rules_with_take_back_and_the_projects_without) {
    // The 7 is no rule and gets no row, so the local rows are 0 to 2 and the project's rule is row
    // 3.
    write("settings.local.json", R"j({"permissions":{"allow":["Bash(ls)",7,"Read(*)","Bash(ls)"]},"other":1})j");
    write("settings.json", R"j({"permissions":{"allow":["Read(*)"]}})j");
    auto w = window({700, 600});
    open_rules_card(w.window(), app, folder.path());
    w.draw();
    EXPECT_FALSE(w.exists("claude-rules-none"));
    EXPECT_EQ(w.text("claude-rule-text-0"), "Bash(ls)");
    EXPECT_EQ(w.text("claude-rule-text-1"), "Read(*)");
    EXPECT_EQ(w.text("claude-rule-text-2"), "Bash(ls)");
    EXPECT_EQ(w.text("claude-rule-3"), "Read(*)the project's");
    EXPECT_TRUE(w.exists("rule-take-back-2"));
    EXPECT_FALSE(w.exists("rule-take-back-3"));
    screenshots(w, "rules-card");

    // Both copies go, the project's rule stays, the file keeps its other members.
    w.click("rule-take-back-0");
    EXPECT_EQ(w.text("claude-rule-text-0"), "Read(*)");
    EXPECT_EQ(w.text("claude-rule-1"), "Read(*)the project's");
    EXPECT_FALSE(w.exists("claude-rule-2"));
    EXPECT_EQ(
        local(),
        "{\n  \"permissions\": {\n    \"allow\": [\n      7,\n      \"Read(*)\"\n    ]\n  },\n  \"other\": 1\n}\n");

    // A local file deleted meanwhile: the failure shows, and the list is read again.
    std::filesystem::remove(folder.path() / ".claude/settings.local.json");
    // The window still shows the local "Read(*)" as row 0, so the click acts on a rule whose file
    // is gone.
    w.click("rule-take-back-0");
    EXPECT_TRUE(w.text("claude-rules-notice").starts_with("Could not take it back: reading "))
        << w.text("claude-rules-notice");
    EXPECT_EQ(w.text("claude-rule-0"), "Read(*)the project's");
}

TEST_F(RulesCardTest, says_so_when_nothing_is_always_allowed) {
    auto w = window({700, 600});
    open_rules_card(w.window(), app, folder.path());
    w.draw();
    EXPECT_EQ(w.text("claude-rules-none"), "Nothing is always allowed here: Claude Code asks, as its mode says.");
    EXPECT_FALSE(w.exists("claude-rule-0"));
    // With neither settings file written, the card counts no rules and reports no failure.
    EXPECT_FALSE(w.exists("claude-rules-notice"));
}

}  // namespace
}  // namespace agent
