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

TEST(ApplyTextEdits, an_end_before_its_start_only_inserts) {
    EXPECT_EQ(apply_text_edits("abcdef", {edit(0, 4, 0, 1, "X")}), "abcdXef");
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
    EXPECT_FALSE(same_file(dir.path() / "link/missing.rs", dir.path() / "real/missing.rs"));
}

}  // namespace
}  // namespace editing
