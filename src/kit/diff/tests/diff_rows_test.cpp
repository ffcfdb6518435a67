/*
 * Checks how hunk lines become rows and how files become sections. Most cases spell out the
 * expected numbers or byte ranges, so they also serve as worked examples of the row rules. The
 * word cache belongs to the thread and lives on from one test to the next, so its size is compared
 * with an earlier reading or driven to the limit first.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/diff/diff_rows.h"
#include "kit/diff/patch_sections.h"

namespace {

using kit::ByteRange;
using kit::diff_rows;
using kit::DiffRow;
using kit::RowKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<DiffRow> rows_of(std::vector<std::string> lines, std::optional<kit::LineStarts> starts = std::nullopt) {
    return diff_rows(std::span<const std::string>(lines), starts);
}

TEST(DiffRows, markers_give_kinds_texts_and_numbers) {
    // The old side counts 10, 11, 12, 13 and the new side 20, 21, 22, 23: a context row moves both
    // counters, a removed or added row only its own. The last line has no marker at all and still
    // counts as context.
    auto rows = rows_of({" a", "-b\tc", "+\tx", " d", "\\ No newline at end of file", ""}, kit::LineStarts{10, 20});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].kind, RowKind::Context);
    EXPECT_EQ(rows[0].old_line, 10u);
    EXPECT_EQ(rows[0].new_line, 20u);
    EXPECT_EQ(rows[1].kind, RowKind::Removed);
    EXPECT_EQ(rows[1].text, "b    c");
    EXPECT_EQ(rows[1].old_line, 11u);
    EXPECT_EQ(rows[1].new_line, std::nullopt);
    EXPECT_EQ(rows[2].kind, RowKind::Added);
    EXPECT_EQ(rows[2].text, "    x");
    EXPECT_EQ(rows[2].old_line, std::nullopt);
    EXPECT_EQ(rows[2].new_line, 21u);
    EXPECT_EQ(rows[3].old_line, 12u);
    EXPECT_EQ(rows[3].new_line, 22u);
    EXPECT_EQ(rows[4].kind, RowKind::Note);
    EXPECT_EQ(rows[4].text, "No newline at end of file");
    EXPECT_EQ(rows[4].old_line, std::nullopt);
    EXPECT_EQ(rows[5].kind, RowKind::Context);
    EXPECT_EQ(rows[5].text, "");
    EXPECT_EQ(rows[5].old_line, 13u) << "a note moves neither counter";
    EXPECT_EQ(kit::number_width(rows), 2u);

    auto plain = rows_of({" a", "+b"});
    EXPECT_EQ(plain[0].old_line, std::nullopt);
    EXPECT_EQ(plain[1].new_line, std::nullopt);
    EXPECT_EQ(kit::number_width(plain), 0u);
    // Line number 0 is still a number and takes one digit, unlike rows without numbers, which give
    // width 0.
    EXPECT_EQ(kit::number_width(rows_of({" a"}, kit::LineStarts{0, 0})), 1u);
}

// `changed` holds one list for each row, in row order, so rows without highlights need an empty
// list too.
struct PairCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::vector<ByteRange>> changed;
};

TEST(DiffRows, pairs_are_compared_by_words_only_when_they_follow_each_other) {
    // The limit counts the text without its marker: 398 letters and " b" make exactly 400 bytes
    // and are compared, 399 letters make 401 and are not.
    const std::string a398(398, 'a');
    const std::string a399(399, 'a');
    const std::vector<PairCase> cases = {
        {"one word changed", {"-let x = 1;", "+let x = 2;"}, {{{8, 10}}, {{8, 10}}}},
        {"equal after tabs", {"-\tx", "+    x"}, {{}, {}}},
        {"too different", {"-some text", "+"}, {{}, {}}},
        {"first of three removed", {"-a b", "-c d", "-e f", "+a x"}, {{{2, 3}}, {}, {}, {{2, 3}}}},
        {"a note between", {"-a b", "\\ No newline", "+a x"}, {{}, {}, {}}},
        {"added before removed", {"+a x", "-a b"}, {{}, {}}},
        {"400 bytes compared", {"-" + a398 + " b", "+" + a398 + " c"}, {{{399, 400}}, {{399, 400}}}},
        {"401 bytes skipped", {"-" + a399 + " b", "+" + a399 + " c"}, {{}, {}}},
        {"offsets after tabs", {"-\tx y", "+\tx z"}, {{{6, 7}}, {{6, 7}}}},
    };
    for (const PairCase& c : cases) {
        auto rows = rows_of(c.lines);
        ASSERT_EQ(rows.size(), c.changed.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].changed, c.changed[i]) << c.name << " row " << i;
        // Rows made without the cache are the same rows, and leave it alone.
        const std::size_t cached = kit::word_cache_size();
        EXPECT_EQ(kit::diff_rows(c.lines, std::nullopt, kit::WordCache::Skipped), rows) << c.name;
        EXPECT_EQ(kit::word_cache_size(), cached) << c.name;
    }
}

// Ranges count bytes, not characters: the lone byte \xe9 is one of the five before "x", so the
// change is [5, 6). An unknown first byte is taken off as a marker and the row becomes context.
TEST(DiffRows, bytes_that_are_not_utf8_stay_as_they_came) {
    auto rows = rows_of({"\xff\xfe", "-caf\xe9 x", "+caf\xe9 y", "+\xc3"});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, RowKind::Context);
    EXPECT_EQ(rows[0].text, "\xfe");
    EXPECT_EQ(rows[1].changed, (std::vector<ByteRange>{{5, 6}}));
    EXPECT_EQ(rows[3].text, "\xc3");
}

TEST(DiffRows, the_thread_cache_answers_a_pair_again_and_empties_when_full) {
    (void)rows_of({"-cache one", "+cache two"});
    // Read instead of assumed, because tests run earlier on this thread may have left pairs
    // behind.
    const std::size_t after_first = kit::word_cache_size();
    auto again = rows_of({"-cache one", "+cache two"});
    EXPECT_EQ(kit::word_cache_size(), after_first);
    EXPECT_EQ(again[0].changed, (std::vector<ByteRange>{{6, 9}}));
    // Each number makes a pair not seen before, so the cache grows until it is exactly full.
    for (std::size_t i = 0; kit::word_cache_size() < kit::word_cache_limit; ++i)
        (void)rows_of({"-x " + std::to_string(i), "+y " + std::to_string(i)});
    (void)rows_of({"-one more", "+one less"});
    // The new pair does not fit, so the cache is emptied first and then holds this pair alone.
    EXPECT_EQ(kit::word_cache_size(), 1u);
}

TEST(DiffRows, hunk_starts_read_the_header_or_give_one) {
    EXPECT_EQ(kit::hunk_start("@@ -12,5 +14,7 @@", '-'), 12u);
    EXPECT_EQ(kit::hunk_start("@@ -12,5 +14,7 @@", '+'), 14u);
    // A start of 0, as for a new file, is kept and not replaced by the fallback 1.
    EXPECT_EQ(kit::hunk_start("@@ -0,0 +1,3 @@ fn main()", '-'), 0u);
    EXPECT_EQ(kit::hunk_start("@@ -3 +4 @@", '+'), 4u);
    EXPECT_EQ(kit::hunk_start("@@ -12,5 @@", '+'), 1u);
    EXPECT_EQ(kit::hunk_start("@@ -x,5 +2 @@", '-'), 1u);
    // The number does not fit 32 bits, so it counts as unreadable and gives 1.
    EXPECT_EQ(kit::hunk_start("@@ -99999999999 +2 @@", '-'), 1u);
}

// `patch_sections` is a template that reads only these members, so plain structs are enough and no
// git reader is needed.
struct FakeHunk {
    std::string header;
    std::vector<std::string> lines;
};
struct FakeFile {
    std::string path;
    bool binary = false;
    std::vector<FakeHunk> hunks;
};

// Lines alternate, beginning with a removed one, so an even count splits in half. Up to 300 lines
// the display height is the count plus one for the header.
FakeHunk hunk_of(std::size_t lines) {
    FakeHunk hunk{.header = "@@ -1 +1 @@", .lines = {}};
    for (std::size_t i = 0; i < lines; ++i) hunk.lines.push_back(i % 2 ? "+added" : "-removed");
    return hunk;
}

TEST(PatchSections, files_are_cut_into_sections_of_at_most_400_lines) {
    auto one = kit::patch_sections(std::vector<FakeFile>{{"a", false, {hunk_of(10)}}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].hunks[0].rows.size(), 10u);
    EXPECT_TRUE(one[0].file && one[0].last && one[0].first_hunk == 0);

    auto tall = kit::patch_sections(std::vector<FakeFile>{{"a", false, {hunk_of(350)}}});
    EXPECT_EQ(tall[0].hunks[0].rows.size(), 300u);
    EXPECT_EQ(tall[0].hunks[0].hidden_lines, 50u);
    // 300 rows, the header and the line that tells of the 50 hidden ones.
    EXPECT_EQ(kit::display_height(tall[0].hunks[0]), 302u);
    // The counts cover all 350 lines, half of them added, though only 300 have rows.
    EXPECT_EQ(tall[0].file->added, 175u);
    EXPECT_EQ(tall[0].file->removed, 175u);

    // The heights are 250 and 200; together 450 is over the limit, so the second hunk opens a new
    // section.
    auto cut = kit::patch_sections(std::vector<FakeFile>{{"a", false, {hunk_of(249), hunk_of(199)}}});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut[0].file && !cut[0].last);
    EXPECT_TRUE(!cut[1].file && cut[1].last && cut[1].first_hunk == 1);

    auto kept = kit::patch_sections(std::vector<FakeFile>{{"a", false, {hunk_of(199), hunk_of(199)}}});
    EXPECT_EQ(kept.size(), 1u) << "400 is not more than 400";

    // A file without hunks still gets one section, both its first and its last, so that its
    // summary can be shown.
    auto two = kit::patch_sections(std::vector<FakeFile>{{"bin", true, {}}, {"b", false, {hunk_of(2)}}});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_THAT(two[0].hunks, IsEmpty());
    EXPECT_TRUE(two[0].file->binary && two[0].last);
    EXPECT_EQ(two[1].file_index, 1u);
    EXPECT_TRUE(two[1].file.has_value());
    EXPECT_THAT(kit::patch_sections(std::vector<FakeFile>{}), IsEmpty());
}

}  // namespace
