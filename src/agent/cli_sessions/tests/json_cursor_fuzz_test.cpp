// The pull reader that the usage logs and the usage cache go through, fed
// mutated log lines and cache texts: it must accept exactly what the base
// JSON reader accepts, and read back the members the usage rows take.
// QM_USAGE_JSON_FUZZ_ITERATIONS and QM_USAGE_JSON_FUZZ_SECONDS widen the run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/cli_sessions/json_cursor.h"
#include "agent/cli_sessions/usage_cache.h"
#include "base/json.h"
#include "test_support/mutations.h"

namespace agent {
namespace {

// Pieces at the edges of the grammar: half surrogate pairs, an exponent without digits, a leading
// zero, a number without its integer part, raw control bytes and broken UTF-8.
// 18446744073709551616 is one more than an unsigned 64-bit integer can hold.
const char* const kTokens[] = {
    "{",       "}",       "[",    "]",        ",",    ":",  "\"", "\\",        "\\u",
    "\\ud800", "\\udc00", "0",    "-",        "1e",   ".5", "01", "-0",        "18446744073709551616",
    "true",    "null",    "\xff", "\xc3\xa9", "\x01", " ",  "\n", "\"usage\"", "\"assistant\""};
// These names all occur in the samples below, so a mutation can put a known key where it does not
// belong or give it twice.
const char* const kKeys[] = {"type",      "message", "usage", "input_tokens", "output_tokens", "id",   "model",
                             "timestamp", "version", "files", "len",          "rows",          "names"};

// Both steps are needed: skip_value passes over one value, and finish refuses anything left behind
// it, as in "{} {}".
bool cursor_accepts(std::string_view text) {
    JsonCursor cursor(text);
    return cursor.skip_value() && cursor.finish();
}

TEST(UsageJsonFuzz, TheCursorAcceptsWhatTheJsonReaderAccepts) {
    const std::vector<std::string> samples = {
        R"({"type":"assistant","timestamp":"2026-01-02T00:00:01Z","message":{"id":"m","model":"opus","usage":{"input_tokens":10,"output_tokens":3}}})",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1.5e3,"cached_input_tokens":-2}}}})",
        R"({"version":2,"files":{"/a\u00e9\ud83d\ude00":{"len":1,"modified":-2,"read_to":3,"names":["m\n"],"rows":[[1,0,0,0,1,2,3,4,5]]}}})",
        R"([true,false,null,"",[],{},0,-0.0,1E+2,"\"\\\/\b\f\n\r\t"])",
    };
    qm_test::Mutator mutator(0xc0de, kTokens, kKeys);
    qm_test::run_json_mutations(
        qm_test::fuzz_budget("USAGE_JSON", 20000, 3), mutator, samples,
        [&](const std::string& text) {
            const bool reference = base::parse_json(text).has_value();
            // The verdicts must be equal, so a cursor that is too strict fails here just like one
            // that is too lax.
            ASSERT_EQ(cursor_accepts(text), reference) << testing::PrintToString(text);
            // The cache reader never takes what the JSON reader refuses.
            if (!reference) {
                // This holds in one direction only: a valid log line is good JSON and still need
                // not be a usage cache.
                ASSERT_FALSE(read_usage_cache_text(text).has_value()) << testing::PrintToString(text);
            }
        },
        [&] { return HasFatalFailure(); });
}

TEST(UsageJsonFuzz, EveryByteKindAtEveryPlaceOfALongString) {
    const char* const specials[] = {"\"",   "\\",       "\\n",  "\x01", "\x1f",        " ",
                                    "\x7f", "\xc3\xa9", "\xc3", "\xff", "\xe2\x82\xac"};
    for (std::size_t at = 0; at < 20; ++at) {
        for (const char* special : specials) {
            // The special piece moves through 19 filler letters, from right after the opening
            // quote to right before the closing one. A lone backslash shows why the place matters:
            // before a "b" it forms the escape \b and the text is valid, but at place 19 it
            // escapes the closing quote and the string never ends.
            std::string text = "\"" + std::string(at, 'a') + special + std::string(19 - at, 'b') + "\"";
            auto reference = base::parse_json(text);
            JsonCursor cursor(text);
            std::string out;
            const bool read = cursor.read_string(out) && cursor.finish();
            ASSERT_EQ(read, reference.has_value()) << testing::PrintToString(text);
            if (read) {
                // Equal verdicts are not enough; the decoded text must match too, which catches an
                // escape that is accepted but turned into the wrong character.
                EXPECT_EQ(out, reference->get<std::string>()) << testing::PrintToString(text);
            }
        }
    }
}

TEST(UsageJsonFuzz, StringsAndNumbersReadAsTheJsonReaderReadsThem) {
    const char* const texts[] = {R"("a\u00e9\ud83d\ude00\n\"")",
                                 R"("plain")",
                                 "18446744073709551615",
                                 "-9223372036854775808",
                                 "18446744073709551616",
                                 "1.5",
                                 "-0",
                                 "7e2"};
    for (const char* text : texts) {
        // value() throws on a text the JSON reader refuses, so the list may hold valid JSON only.
        base::Json reference = base::parse_json(text).value();
        JsonCursor cursor(text);
        if (reference.is_string()) {
            std::string out;
            ASSERT_TRUE(cursor.read_string(out)) << text;
            EXPECT_EQ(out, reference.get<std::string>()) << text;
            continue;
        }
        JsonNumber number;
        ASSERT_TRUE(cursor.read_number(number)) << text;
        // Two comparisons settle the kind: a negative integer such as -9223372036854775808 has to
        // come out as neither unsigned nor float.
        EXPECT_EQ(number.kind == JsonNumber::Kind::Unsigned, reference.is_number_unsigned()) << text;
        EXPECT_EQ(number.kind == JsonNumber::Kind::Float, reference.is_number_float()) << text;
        // The check runs for integers as well, so f must be filled in whatever the kind is.
        EXPECT_DOUBLE_EQ(number.f, reference.get<double>()) << text;
    }
}

}  // namespace
}  // namespace agent
