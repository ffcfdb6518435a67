/*
 * Checks which view mode each kind of file starts in, how many modes it offers, and that a choice
 * is kept per kind until it is forgotten. Each path is first turned into its kind, which is then
 * the key for remembering and recalling a mode. The choices outlive a single test, so the fixture
 * clears them on both sides of each one.
 */
#include "preview/view_mode.h"

#include <gtest/gtest.h>

namespace preview {
namespace {

class ViewModes : public ::testing::Test {
protected:
    // Clearing first keeps the defaults true whatever ran before in the same process.
    void SetUp() override { forget_view_modes(); }
    void TearDown() override { forget_view_modes(); }
};

TEST_F(ViewModes, defaults_by_kind) {
    struct Case {
        const char* path;
        ViewMode mode;
        // Zero for a kind with no modes to choose from, which still reports Source as its mode.
        std::size_t offered;
    };
    const Case cases[] = {
        {"a.csv", ViewMode::Preview, 3},   {"a.md", ViewMode::Preview, 3},       {"a.mmd", ViewMode::Split, 3},
        {"a.svg", ViewMode::Split, 3},     {"a.json", ViewMode::Source, 3},      {"a.ndjson", ViewMode::Source, 3},
        {"a.yml", ViewMode::Source, 3},    {"a.toml", ViewMode::Source, 3},      {"a.html", ViewMode::Source, 1},
        {"a.diff", ViewMode::Source, 3},   {".env.local", ViewMode::Preview, 3}, {"a.log", ViewMode::Preview, 3},
        {"a.ipynb", ViewMode::Preview, 3}, {"a.rs", ViewMode::Source, 0},        {"a.png", ViewMode::Source, 0},
    };
    for (const Case& c : cases) {
        const PreviewKind kind = kind_for_path(c.path);
        EXPECT_EQ(remembered_view_mode(kind), c.mode) << c.path;
        EXPECT_EQ(view_modes_for(kind).size(), c.offered) << c.path;
    }
}

TEST_F(ViewModes, the_last_choice_holds_for_the_kind_for_the_run) {
    EXPECT_TRUE(remember_view_mode(kind_for_path("one.md"), ViewMode::Split));
    // Both extensions map to one kind, so the choice made for one file holds for the other.
    EXPECT_EQ(remembered_view_mode(kind_for_path("other.markdown")), ViewMode::Split);
    // Commas and tabs are remembered apart.
    EXPECT_TRUE(remember_view_mode(kind_for_path("a.csv"), ViewMode::Source));
    EXPECT_EQ(remembered_view_mode(kind_for_path("b.tsv")), ViewMode::Preview);
    // A mode the kind does not offer changes nothing.
    EXPECT_FALSE(remember_view_mode(kind_for_path("a.html"), ViewMode::Preview));
    EXPECT_EQ(remembered_view_mode(kind_for_path("a.html")), ViewMode::Source);
    // With no modes offered, every choice is refused.
    EXPECT_FALSE(remember_view_mode(kind_for_path("a.rs"), ViewMode::Split));
    // A restart starts every kind afresh.
    forget_view_modes();
    EXPECT_EQ(remembered_view_mode(kind_for_path("one.md")), ViewMode::Preview);
}

}  // namespace
}  // namespace preview
