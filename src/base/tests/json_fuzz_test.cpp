// Mutated JSON texts read with each set of options: nothing throws, every
// failure names its place, the options only ever refuse (a text that reads
// under a limit reads the same without it), and what reads is written back
// to text that reads to the same value. QM_JSON_FUZZ_ITERATIONS and
// QM_JSON_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.h"
#include "test_support/mutations.h"

namespace base {
namespace {

// Wraps a single 0 in the given number of containers: two levels of arrays give [[0]], and zero
// levels give just 0.
std::string nested(int levels, bool objects) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
    text += "0";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

// Counts containers on the deepest path: a scalar is 0, an empty array 1 and [[0]] 2. This has to
// agree with how the reader counts its limit, since check_text predicts refusals from it. It
// recurses once per level, which the 4096 levels allowed in check_text keep bounded.
int depth_of(const Json& value) {
    if (!value.is_object() && !value.is_array()) return 0;
    int deepest = 0;
    for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
    return deepest + 1;
}

// Fragments for the mutator, chosen near the edges of the grammar: unfinished numbers and escapes,
// integers one past the 64-bit ranges, exponents too large for a double, lone surrogates, and
// bytes that are not valid UTF-8.
const char* const kTokens[] = {"{",
                               "}",
                               "[",
                               "]",
                               ",",
                               ":",
                               "\"",
                               "\\",
                               "null",
                               "true",
                               "fals",
                               "0",
                               "-",
                               "-0",
                               "01",
                               "1.",
                               ".5",
                               "1e",
                               "1e+",
                               "1E-7",
                               "1e400",
                               "-1e400",
                               "18446744073709551616",
                               "-9223372036854775809",
                               "\"\\u0000\"",
                               "\"\\ud800\"",
                               "\"\\udc00\"",
                               "\"\\ud800\\udc00\"",
                               "\\u12",
                               "\xff",
                               "\xc3",
                               "\xed\xa0\x80",
                               "\xf4\x90\x80\x80",
                               "\t",
                               "\n",
                               "\x01",
                               "{}",
                               "[]",
                               "\"a\":",
                               "\"a\":1,"};

// Includes an empty key, one outside ASCII and one with a quote that must be escaped when written.
const char* const kKeys[] = {"a", "b", "", "\xc3\xa9", "a\"b", "k"};

// Returns nothing because the ASSERT macros leave the function with a plain return; the first
// broken rule ends the check of this text.
void check_text(const std::string& text) {
    try {
        // This reading, with room for 4096 levels and duplicate keys let through, is the reference
        // for the others.
        auto loose = parse_json(text, {.max_depth = 4096});
        if (!loose) {
            ASSERT_NE(loose.error().message().find(" at line "), std::string::npos) << text;
            // A text refused here must also be refused under the tighter default limit.
            ASSERT_FALSE(parse_json(text)) << text;
            return;
        }
        const int depth = depth_of(*loose);

        auto limited = parse_json(text);
        // Holds both ways: 128 levels must read and 129 must not, and depth is the only reason
        // allowed for the difference.
        ASSERT_EQ(static_cast<bool>(limited), depth <= 128) << text;
        if (limited)
            ASSERT_EQ(*limited, *loose) << text;
        else
            ASSERT_TRUE(limited.error().is(JsonErrorKind::TooDeep)) << text << "\n" << limited.error().message();

        // The depth allowed is the same as in the reference, so a repeated key is the only thing
        // that may cause a refusal.
        auto strict = parse_json(text, {.max_depth = 4096, .refuse_duplicate_keys = true});
        if (strict)
            ASSERT_EQ(*strict, *loose) << text;
        else
            ASSERT_TRUE(strict.error().is(JsonErrorKind::DuplicateKey)) << text << "\n" << strict.error().message();

        const std::string written = to_json_text(*loose);
        auto again = parse_json(written, {.max_depth = 4096});
        ASSERT_TRUE(again) << text << "\nwrote " << written << "\nwhich failed: " << again.error().message();
        ASSERT_EQ(*again, *loose) << text;
        // Writing must settle after one pass. Comparing text also catches what equal values can
        // hide, such as 0.0 against -0.0.
        ASSERT_EQ(to_json_text(*again), written) << text;
    } catch (const std::exception& e) {
        // Reports the input along with the exception, which would otherwise end the test without
        // showing the text that caused it.
        FAIL() << "exception escaped the reader: " << e.what() << "\ninput: " << text;
    }
}

TEST(JsonFuzz, MutatedTextsReadTheSameUnderEveryOption) {
    // The nested samples sit just below, at and just above the default limit of 128, so one added
    // or removed bracket can cross it.
    const std::vector<std::string> samples = {
        R"({"a":[1,-2,3.5,1e-7,18446744073709551615,-9223372036854775808],"b":{"c":null,"d":true,"e":false}})",
        R"(["\u00e9\ud83d\ude00\n\t\"\\\/", "\u0041", "plain", "", {"": []}])",
        R"({"a":1,"a":{"a":[{"a":2}]}})",
        " \t\r\n[0, -0, 0.0, -0.0, 1E+2, 123456789012345678901234567890]\n",
        nested(127, false),
        nested(128, true),
        nested(129, false),
    };
    qm_test::Mutator mutator(0x15011, kTokens, kKeys);
    // A failed ASSERT leaves only check_text, so the last argument lets the run find out that a
    // fatal failure has happened.
    const long done = qm_test::run_json_mutations(qm_test::fuzz_budget("JSON", 20000, 2), mutator, samples, check_text,
                                                  [&] { return HasFatalFailure(); });
    // Without this, a run that tried no texts would pass.
    EXPECT_GT(done, 0);
}

TEST(JsonFuzz, TheDefaultDepthLimitIs128Levels) {
    struct Case {
        int levels;
        bool objects;
        bool reads;
    };
    // Arrays and objects are both tried on each side of the limit, since either could be counted
    // differently.
    const Case cases[] = {{128, false, true}, {129, false, false}, {128, true, true}, {129, true, false}};
    for (const auto& c : cases) {
        const std::string text = nested(c.levels, c.objects);
        auto value = parse_json(text);
        ASSERT_EQ(static_cast<bool>(value), c.reads) << c.levels << (c.objects ? " objects" : " arrays");
        if (value) {
            // Ties depth_of to the reader's own count, on which check_text relies.
            EXPECT_EQ(depth_of(*value), c.levels);
        } else {
            EXPECT_TRUE(value.error().is(JsonErrorKind::TooDeep));
            // A search from position 0 that must match there tests the start of the message; the
            // column is left open because arrays and objects reach the limit at different places.
            EXPECT_EQ(value.error().message().rfind("recursion limit exceeded at line 1 column ", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace base
