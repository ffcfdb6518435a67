/*
 * Checks how edits with line and column ranges are turned into byte offsets and applied to a text.
 * Two ways of applying are covered: apply_text_edits returns a text directly, while apply_edits_to
 * can refuse overlaps and name the line. They differ for inserts at one place: the first puts the
 * later insert in front, the second keeps list order. The last test compares paths.
 */
#include "editing/text_edits.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace editing {
namespace {

TextEdit edit(std::uint32_t line, std::uint32_t from, std::uint32_t line_end, std::uint32_t to, std::string text) {
    return {{line, from}, {line_end, to}, std::move(text)};
}

TEST(ApplyTextEdits, edits_go_latest_first_whatever_their_order) {
    const std::string text = "let alpha = beta;\nnext";
    // Columns 4 to 9 are "alpha" and 12 to 16 are "beta". Making the first edit first would move
    // "beta" to column 8, and the second would then hit the wrong place.
    const std::vector<TextEdit> forward = {edit(0, 4, 0, 9, "a"), edit(0, 12, 0, 16, "b")};
    const std::vector<TextEdit> backward = {forward[1], forward[0]};
    EXPECT_EQ(apply_text_edits(text, forward), "let a = b;\nnext");
    EXPECT_EQ(apply_text_edits(text, backward), "let a = b;\nnext");
    // Equal starts keep their order from the list.
    EXPECT_EQ(apply_text_edits("x", {edit(0, 0, 0, 0, "1"), edit(0, 0, 0, 0, "2")}), "21x");
}

TEST(ApplyTextEdits, columns_count_utf16_code_units) {
    // "😀" is two code units and four bytes; "é" one unit and two bytes.
    const std::string text = "\xF0\x9F\x98\x80\xC3\xA9x\r\ny";
    EXPECT_EQ(offset_of(text, {0, 2}), 4u);
    EXPECT_EQ(offset_of(text, {0, 3}), 6u);
    EXPECT_EQ(offset_of(text, {0, 1}), 4u);   // inside the surrogate pair: the next boundary
    EXPECT_EQ(offset_of(text, {0, 99}), 7u);  // past the line: its end, before CR LF
    EXPECT_EQ(offset_of(text, {1, 1}), 10u);
    EXPECT_EQ(offset_of(text, {5, 0}), text.size());
    EXPECT_EQ(apply_text_edits(text, {edit(0, 3, 0, 4, "z")}), "\xF0\x9F\x98\x80\xC3\xA9z\r\ny");
}

// The start wins: "X" goes in at 4, and the characters between 1 and 4 stay.
TEST(ApplyTextEdits, an_end_before_its_start_only_inserts) {
    EXPECT_EQ(apply_text_edits("abcdef", {edit(0, 4, 0, 1, "X")}), "abcdXef");
}

// Every edit's positions are the given text's, as the protocol means them;
// any form a server uses applies, and overlapping edits have no right order.
TEST(ApplyEditsTo, reads_every_position_on_the_given_text_and_refuses_overlaps) {
    struct Case {
        const char* name;
        std::vector<TextEdit> edits;
        const char* result;  // none: refused
    };
    const std::string text = "x1 = compute(1)\nx2 = compute(2)\n";
    const std::vector<Case> cases = {
        {"words, in any order", {edit(1, 5, 1, 12, "calc"), edit(0, 5, 0, 12, "calc")}, "x1 = calc(1)\nx2 = calc(2)\n"},
        {"inserts at one place go in list order",
         {edit(0, 0, 0, 0, "a"), edit(0, 0, 0, 0, "b")},
         "abx1 = compute(1)\nx2 = compute(2)\n"},
        {"an insert where a replacement starts",
         {edit(0, 0, 0, 2, "y"), edit(0, 0, 0, 0, "# ")},
         "# y = compute(1)\nx2 = compute(2)\n"},
        {"the whole file, its end past the last line",
         {edit(0, 0, 2, 0, "x1 = calc(1)\nx2 = calc(2)\n")},
         "x1 = calc(1)\nx2 = calc(2)\n"},
        {"whole lines", {edit(1, 0, 2, 0, "x2 = calc(2)\n")}, "x1 = compute(1)\nx2 = calc(2)\n"},
        {"one range twice", {edit(0, 5, 0, 12, "calc"), edit(0, 5, 0, 12, "calc")}, nullptr},
        {"a word inside a whole-file edit", {edit(0, 0, 2, 0, "new\n"), edit(1, 5, 1, 12, "calc")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto applied = apply_edits_to(text, c.edits);
        if (!c.result) {
            ASSERT_FALSE(applied);
            // In both refused cases the second edit in the list is the one reported; its
            // zero-based line gets one added.
            EXPECT_EQ(applied.error().message(),
                      "two of its edits overlap at line " + std::to_string(c.edits[1].start.line + 1));
            continue;
        }
        ASSERT_TRUE(applied) << applied.error().message();
        EXPECT_EQ(*applied, c.result);
    }
}

TEST(SameFile, compares_components_then_canonical_paths) {
    EXPECT_TRUE(same_file("C:\\work\\a.rs", "C:/work/./a.rs"));
    EXPECT_TRUE(same_file("/no/such//file", "/no/such/file"));
    EXPECT_FALSE(same_file("/no/such/file", "/no/such/other"));
    EXPECT_FALSE(same_file("/a", "a"));

    const qm_test::TempDir dir;
    const auto target = dir.write("real/a.rs", "x");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_TRUE(same_file(dir.path() / "link/a.rs", target));
    // Both paths lead to one directory, but the file doesn't exist, so the link doesn't make them
    // equal and the differing spellings decide.
    EXPECT_FALSE(same_file(dir.path() / "link/missing.rs", dir.path() / "real/missing.rs"));
}

}  // namespace
}  // namespace editing
