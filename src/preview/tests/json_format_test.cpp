/*
 * Checks that JSON is laid out anew, indented or on one line, without changing its tokens, and
 * that invalid text is refused with a message. Validity is asserted before any reformatting.
 */
#include "preview/json_format.h"

#include <gtest/gtest.h>

namespace {

// Key b stays ahead of a and 1.50e+3 keeps its spelling, which a round trip through parsed numbers
// could lose. Punctuation inside strings must not cause line breaks, and empty containers stay
// closed on one line.
TEST(JsonFormat, lays_out_again_keeping_keys_strings_and_numbers_as_written) {
    struct Case {
        const char* text;
        const char* pretty;
        const char* compact;
    };
    const Case cases[] = {
        {R"({"b":1,"a":[1,2]})", "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}", R"({"b":1,"a":[1,2]})"},
        {"{ \"s\" : \"a, b: {c}\\\" [d]\" , \"n\": 1.50e+3 }",
         "{\n  \"s\": \"a, b: {c}\\\" [d]\",\n  \"n\": 1.50e+3\n}", "{\"s\":\"a, b: {c}\\\" [d]\",\"n\":1.50e+3}"},
        {"{\"e\": { }, \"l\": [\n]}", "{\n  \"e\": {},\n  \"l\": []\n}", R"({"e":{},"l":[]})"},
        {"  true ", "true", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(preview::json_is_valid(c.text));
        EXPECT_EQ(preview::reformat_json(c.text, true), c.pretty);
        EXPECT_EQ(preview::reformat_json(c.text, false), c.compact);
        // Minifying what was formatted gives the one line back.
        EXPECT_EQ(preview::reformat_json(preview::reformat_json(c.text, true), false), c.compact);
    }
}

TEST(JsonFormat, text_that_is_not_json_is_refused_with_the_parsers_words) {
    for (const char* text : {"", "{\"a\": 1,}", "[1 2]"}) {
        SCOPED_TRACE(text);
        auto checked = preview::json_is_valid(text);
        // The assertion ends the test on an unexpected success, before error() is read from a
        // result that has none.
        ASSERT_FALSE(checked);
        EXPECT_FALSE(checked.error().message().empty());
    }
}

}  // namespace
