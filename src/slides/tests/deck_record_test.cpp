/*
 * Checks how deck.json text becomes a deck and is written back, mostly by comparing exact output,
 * so member order, indentation and the final newline are all part of what is held fixed.
 * parse_deck reports an error for text it cannot accept, while read_deck_json takes a map of files
 * and falls back to the default deck instead.
 */
#include "slides/deck_record.h"

#include <gtest/gtest.h>

#include "slides/looks.h"

namespace slides {
namespace {

TEST(DeckRecord, an_empty_object_is_the_default_deck_and_is_written_in_full) {
    auto deck = parse_deck("{}");
    ASSERT_TRUE(deck) << deck.error().with_causes();
    EXPECT_EQ(write_deck_json(*deck),
              "{\n  \"title\": \"\",\n  \"size\": [\n    1920,\n    1080\n  ],\n  \"slides\": []\n}\n");
}

TEST(DeckRecord, files_that_do_not_read_as_a_deck) {
    // Sizes must be two whole, non-negative numbers, keys may not repeat at either level, and a
    // member of the wrong type fails the whole record rather than being skipped.
    const char* const broken[] = {
        R"({"size": [1280.5, 720]})",
        R"({"size": [1280, -720]})",
        R"({"size": [1280, 720, 1]})",
        R"({"title": "a", "title": "b"})",
        R"({"title": null})",
        R"({"slides": [{"skip": 1}]})",
        R"({"slides": [{"file": "a", "file": "b"}]})",
        R"({} x)",
        R"([])",
        R"({"slides": {}})",
    };
    for (const char* text : broken) {
        auto deck = parse_deck(text);
        ASSERT_FALSE(deck) << text;
        EXPECT_EQ(deck.error().message(), "deck.json is not readable") << text;
    }
    // Text after the object is an error, but the newline that write_deck_json ends with is not.
    EXPECT_TRUE(parse_deck("{}\n"));
}

TEST(DeckRecord, sizes_below_sixteen_give_the_default_size) {
    // Sixteen is the smallest side kept: 12 gives way to the default width of 1920, while 16 by 16
    // stands.
    EXPECT_EQ(parse_deck(R"({"size": [12, 1080]})")->width, 1920u);
    EXPECT_EQ(parse_deck(R"({"size": [16, 16]})")->height, 16u);
}

TEST(DeckRecord, unknown_members_survive_after_the_known_ones_and_empty_slide_members_are_left_out) {
    // The thumbnail comes first here and is written last, and "hidden" moves behind "file". The
    // first slide's false skip and empty notes and section vanish, while the second slide's set
    // values stay.
    const auto deck = parse_deck(
        R"({"thumbnail": "slides/b.html", "title": "T/ü", "slides": [{"hidden": 3, "file": "slides/a.html",
            "skip": false, "notes": "", "section": ""}, {"file": "slides/b.html", "skip": true, "notes": "n\t"}]})");
    ASSERT_TRUE(deck) << deck.error().with_causes();
    ASSERT_TRUE(deck->other_member("thumbnail"));
    EXPECT_EQ(write_deck_json(*deck),
              "{\n  \"title\": \"T/ü\",\n  \"size\": [\n    1920,\n    1080\n  ],\n  \"slides\": [\n    {\n"
              "      \"file\": \"slides/a.html\",\n      \"hidden\": 3\n    },\n    {\n"
              "      \"file\": \"slides/b.html\",\n      \"notes\": \"n\\t\",\n      \"skip\": true\n    }\n  ],\n"
              "  \"thumbnail\": \"slides/b.html\"\n}\n");
}

TEST(DeckRecord, a_missing_or_broken_file_reads_as_the_default_deck) {
    FileMap files;
    EXPECT_TRUE(read_deck_json(files).slides.empty());
    // With the title given twice, neither "x" nor "y" is taken.
    files["deck.json"] = std::make_shared<const std::string>(R"({"title": "x", "title": "y"})");
    EXPECT_EQ(read_deck_json(files).title, "");
    files["deck.json"] = std::make_shared<const std::string>(R"({"title": "x", "slides": [{"file": "s"}]})");
    EXPECT_EQ(read_deck_json(files).slides.size(), 1u);
}

TEST(DeckRecord, a_new_deck_starts_with_its_record_and_its_look) {
    const auto files = new_deck_files("Plan", "Clean");
    ASSERT_EQ(files.size(), 2u);
    // The files come as ordered pairs of name and content, the record first and the style sheet
    // second.
    const auto deck = parse_deck(files[0].second);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->title, "Plan");
    EXPECT_EQ(deck->transition, "fade");
    EXPECT_TRUE(deck->slides.empty());
    EXPECT_EQ(files[1].second, look_css(look_by_id("paper"))) << "names are compared exactly";
}

}  // namespace
}  // namespace slides
