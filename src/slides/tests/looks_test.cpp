/*
 * Checks the text built for looks, the kit and the guide by plain string and JSON comparison, with
 * no server or browser. The CSS checks go down to exact size and exact lines, so an intended
 * change to a look has to be made here too. The guide's own example is cut out of its prose and
 * parsed, so it has to stay valid JSON.
 */
#include "slides/looks.h"

#include <gtest/gtest.h>

#include "slides/guide.h"

namespace slides {
namespace {

// Only text closed by a newline counts as a line: "a\nb" gives just "a", and text without a
// newline gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

TEST(DeckLooks, a_look_is_written_as_its_deck_css) {
    const std::string paper = look_css(look_by_id("paper"));
    EXPECT_EQ(paper.size(), 4775u);
    const auto lines = lines_of(paper);
    EXPECT_NE(lines[0].find("look (Paper)"), std::string::npos);
    EXPECT_EQ(lines[3], "  --bg: #f6f1e7;");
    EXPECT_NE(paper.find("  --font-head: \"Iowan Old Style\""), std::string::npos);
    EXPECT_NE(paper.find("  --font-body: Inter, -apple-system"), std::string::npos);
    const std::string slate = look_css(look_by_id("slate"));
    EXPECT_TRUE(
        slate.ends_with("/* Slate's own. */\n.slide { border-top: 14px solid var(--fg); }\n"
                        ".slide.section { border-top-color: transparent; }\n"));
    for (const DeckLook& look : deck_looks()) {
        const std::string css = look_css(look);
        const std::string tag = "look (" + std::string(look.name) + ")";
        EXPECT_EQ(css.find(tag), lines_of(css)[0].find(tag)) << look.id;
        // The search restarts one byte after the first hit, so a second copy of the tag would be
        // found.
        EXPECT_EQ(css.find(tag, css.find(tag) + 1), std::string::npos) << look.id;
    }
    // Ids match by exact case; an unknown or empty id falls back to paper.
    for (const char* id : {"Midnight", "MIDNIGHT", "", "nope"}) EXPECT_EQ(look_by_id(id).id, "paper") << id;
    EXPECT_EQ(new_deck_files("T", "forest")[1].second, look_css(look_by_id("forest")));
}

TEST(DeckLooks, the_kit_lists_looks_and_layouts_in_order) {
    const base::Json kit = kit_json();
    std::string looks;
    for (const auto& look : kit["looks"]) looks += look["id"].get<std::string>() + " ";
    EXPECT_EQ(looks, "paper midnight clean forest bold slate ");
    std::string layouts;
    for (const auto& layout : kit["layouts"]) layouts += layout["id"].get<std::string>() + " ";
    EXPECT_EQ(layouts, "blank title section body columns table quote numbers chart closing ");
}

TEST(DeckGuide, the_guide_is_filled_and_its_example_reads) {
    const std::string text = deck_guide_text();
    EXPECT_NE(text.find("1920 × 1080 pixels"), std::string::npos);
    EXPECT_NE(text.find("Inter and JetBrains Mono come with Quillmarch"), std::string::npos);
    EXPECT_EQ(text.find("{0}"), std::string::npos);
    const std::size_t start = text.find("`{ \"title\"");
    // Stops here when the example is not found, since npos + 1 wraps to 0 and the slice would
    // begin at the top of the guide.
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = text.find('`', start + 1);
    auto example = base::parse_json(text.substr(start + 1, end - start - 1));
    ASSERT_TRUE(example) << example.error().with_causes();
    EXPECT_EQ((*example)["slides"][0]["section"], "Why it matters");
    EXPECT_TRUE(text.ends_with("on every slide.\n"));
}

}  // namespace
}  // namespace slides
