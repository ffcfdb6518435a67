/*
 * Checks the functions that the log rows and toolbar are built from, using literal input and no
 * window or device. They find a source reference in a message, mark searched words, cut a
 * selection down to one row, and choose labels, widths and names. Ranges are byte offsets with the
 * end excluded, and the tests share no state, so each can be read and run alone.
 */
#include "device_log_views/rows.h"

#include <gtest/gtest.h>

namespace device_log_views {
namespace {

using devices::logcat::LogFilter;
using devices::logcat::LogSelection;

TEST(SourceLinks, only_the_last_group_naming_a_kotlin_or_java_line_counts) {
    struct Case {
        const char* message;
        std::optional<SourceLink> link;
    };
    // In "at a.b.C.run(C.kt:7)" the parenthesis is byte 12, so the link covers 13 to 19, and the
    // class is the name before it without its last part. "foo" alone leaves no class. A plus sign
    // is accepted, but 4294967296 is 2 to the 32nd, one past the largest 32-bit number, and gives
    // no link. A last group such as "(notes)" hides an earlier good one.
    const std::vector<Case> cases = {
        {"at a.b.C.run(C.kt:7)", SourceLink{{13, 19}, "C.kt", 7, "a.b.C"}},
        {"at a.b.C.run(C.kt:7) in foo", SourceLink{{13, 19}, "C.kt", 7, "a.b.C"}},
        {"(C.kt:+7)", SourceLink{{1, 8}, "C.kt", 7, std::nullopt}},
        {"x(.kt:1)", SourceLink{{2, 7}, ".kt", 1, std::nullopt}},
        {"foo(C.java:3)", SourceLink{{4, 12}, "C.java", 3, std::nullopt}},
        {"x.foo(C.java:3)", SourceLink{{6, 14}, "C.java", 3, "x"}},
        {"(C.kt:)", std::nullopt},
        {"(C.kt:x7)", std::nullopt},
        {"(C.kt:4294967296)", std::nullopt},
        {"(C.txt:7)", std::nullopt},
        {"(My C.kt:7)", std::nullopt},
        {"(a/C.kt:7)", std::nullopt},
        {"see (C.kt:7) and (notes)", std::nullopt},
        {"no parentheses", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(source_link(c.message, 0), c.link) << c.message;
    // The range is in row-text bytes.
    EXPECT_EQ(source_link("(C.kt:7)", 40)->range, (ByteRange{41, 47}));
}

TEST(WordMarks, overlapping_and_touching_occurrences_merge_and_non_ascii_pieces_get_none) {
    // Case is ignored: "warn" covers 0 to 4 and "arn" 1 to 4, which become one mark.
    EXPECT_EQ(word_ranges("WARNING", {"warn", "arn"}), (std::vector<ByteRange>{{0, 4}}));
    // The two hits, 0 to 2 and 2 to 4, only touch, and are still joined.
    EXPECT_EQ(word_ranges("abab", {"ab"}), (std::vector<ByteRange>{{0, 4}}));
    EXPECT_EQ(word_ranges("a boom b boom", {"boom"}), (std::vector<ByteRange>{{2, 6}, {9, 13}}));
    // One non-ASCII letter leaves the whole text unmarked, even the "boom" after it.
    EXPECT_EQ(word_ranges("Caf\u00e9 boom", {"boom"}), std::vector<ByteRange>{});
    EXPECT_EQ(word_ranges("boom", {}), std::vector<ByteRange>{});
    // An empty word occurs at every position, so it has to be left out.
    EXPECT_EQ(word_ranges("boom", {""}), std::vector<ByteRange>{});
}

TEST(SelectedParts, rows_between_are_whole_and_the_ends_are_cut_at_their_columns) {
    // Runs from column 10 of row 5 to column 4 of row 7. The last argument of the calls below is
    // the length of the row's text.
    const LogSelection across{{5, 10}, {7, 4}};
    EXPECT_EQ(selected_part(across, 4, 20), std::nullopt);
    auto first = selected_part(across, 5, 20);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->range, (ByteRange{10, 20}));
    EXPECT_FALSE(first->whole);
    EXPECT_TRUE(selected_part(across, 6, 20)->whole);
    EXPECT_TRUE(selected_part(across, 6, 0)) << "an empty row inside is still selected";
    EXPECT_EQ(selected_part(across, 7, 20)->range, (ByteRange{0, 4}));
    // Backwards selections read the same.
    EXPECT_EQ(selected_part(LogSelection{{7, 4}, {5, 10}}, 7, 20)->range, (ByteRange{0, 4}));
    // A selection within one row counts as whole when it covers the full length.
    EXPECT_TRUE(selected_part(LogSelection{{5, 0}, {5, 20}}, 5, 20)->whole);
    // A bare caret selects nothing.
    EXPECT_EQ(selected_part(LogSelection{{5, 3}, {5, 3}}, 5, 20), std::nullopt);
    EXPECT_EQ(selected_part(LogSelection{{5, 30}, {6, 2}}, 5, 20), std::nullopt) << "start past the row's end";
    EXPECT_EQ(selected_part(std::nullopt, 5, 20), std::nullopt);
}

TEST(ToolbarTexts, labels_and_the_empty_line_follow_the_filter) {
    struct Case {
        const char* filter;
        const char* level;
        const char* app;
    };
    // The app label is what follows the last dot: "com.example.shop" gives "shop", a name without
    // dots stays as it is, and "com." leaves nothing. A pid term changes neither label.
    for (const Case& c : std::vector<Case>{{"", "Verbose", "All apps"},
                                           {"level:fatal package:com.example.shop", "Fatal", "shop"},
                                           {"level:w package:mine", "Warning", "This project"},
                                           {"pid:12", "Verbose", "All apps"},
                                           {"package:shop", "Verbose", "shop"},
                                           {"package:com.", "Verbose", ""}}) {
        const auto filter = LogFilter::parse(c.filter);
        EXPECT_EQ(level_label(filter), c.level) << c.filter;
        EXPECT_EQ(app_label(filter), c.app) << c.filter;
    }
    const auto mine = LogFilter::parse("package:mine");
    // The missing reader is reported first, even though the filter would have a text of its own.
    EXPECT_EQ(empty_text(false, mine, {}), "Logcat starts when a device is chosen.");
    EXPECT_EQ(empty_text(true, mine, {}), "No app of this project is known yet. Run it once, or pick an app.");
    EXPECT_EQ(empty_text(true, mine, {"a.b"}), "No lines match.");
    EXPECT_EQ(empty_text(true, LogFilter::parse("boom"), {}), "No lines match.");
}

TEST(ToolbarTexts, the_sideways_list_is_capped_at_four_thousand_characters) {
    // Two characters are added after the cap: 17.875 * 16 + 7 * 4002 = 286 + 28014 = 28300. Ten
    // characters count as twelve, which gives 286 + 84 = 370.
    EXPECT_FLOAT_EQ(sideways_width(10000, 7, 16), 17.875f * 16 + 7 * 4002);
    EXPECT_FLOAT_EQ(sideways_width(10, 7, 16), 17.875f * 16 + 7 * 12);
}

TEST(ProcessNames, only_plain_names_stand_in_package_terms_and_tags_give_their_first_word) {
    EXPECT_TRUE(plain_process_name("com.example_app.v2"));
    // A process name with a colon part is refused, so it cannot stand in a package term.
    EXPECT_FALSE(plain_process_name("com.example.app:remote"));
    EXPECT_FALSE(plain_process_name(""));
    EXPECT_EQ(first_word("  Two words "), "Two");
    // U+3000, the wide blank, is trimmed like an ordinary one.
    EXPECT_EQ(first_word("\u3000Wide\u3000"), "Wide");
    EXPECT_EQ(first_word("   "), "");
}

}  // namespace
}  // namespace device_log_views
