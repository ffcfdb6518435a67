// The usage cache's readers fed mutated cache texts and records: they take
// nothing the JSON reader refuses, and what they take they write back as a
// text they read the same again.
// QM_USAGE_JSON_FUZZ_ITERATIONS and QM_USAGE_JSON_FUZZ_SECONDS widen the run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/cli_sessions/usage_cache.h"
#include "base/json.h"
#include "test_support/mutations.h"

namespace agent {
namespace {

// Mutated JSON texts are fed to the two usage readers and the results compared with
// base::parse_json. The token and key lists and five sample texts go to the mutator, and the
// callback checks each text it is handed. Whatever a reader accepts is written out and read again,
// and must come back equal.
const char* const kTokens[] = {
    "{",       "}",       "[",    "]",        ",",    ":",  "\"", "\\",        "\\u",
    "\\ud800", "\\udc00", "0",    "-",        "1e",   ".5", "01", "-0",        "18446744073709551616",
    "true",    "null",    "\xff", "\xc3\xa9", "\x01", " ",  "\n", "\"usage\"", "\"assistant\""};
// Names from both sides: members of the agents' log records and members of the cache file.
const char* const kKeys[] = {"type",      "message", "usage", "input_tokens", "output_tokens", "id",   "model",
                             "timestamp", "version", "files", "len",          "rows",          "names"};

TEST(UsageJsonFuzz, TheCacheTakesOnlyJsonAndReadsBackWhatItWrites) {
    // Two log records, a version 2 cache, a list of assorted literals and escapes, and a bare file
    // record with unknown and repeated members.
    const std::vector<std::string> samples = {
        R"({"type":"assistant","timestamp":"2026-01-02T00:00:01Z","message":{"id":"m","model":"opus","usage":{"input_tokens":10,"output_tokens":3}}})",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1.5e3,"cached_input_tokens":-2}}}})",
        R"({"version":2,"files":{"/a\u00e9\ud83d\ude00":{"len":1,"modified":-2,"read_to":3,"names":["m\n"],"rows":[[1,0,0,0,1,2,3,4,5]]}}})",
        R"([true,false,null,"",[],{},0,-0.0,1E+2,"\"\\\/\b\f\n\r\t"])",
        R"({"len":1,"modified":-2,"read_to":3,"names":["m","m"],"rows":[[1,0,1,0,1,2,3,4,5]],"x":{"y":1,"y":2}})",
    };
    qm_test::Mutator mutator(0xc0de, kTokens, kKeys);
    qm_test::run_json_mutations(
        qm_test::fuzz_budget("USAGE_JSON", 20000, 3), mutator, samples,
        [&](const std::string& text) {
            const bool reference = base::parse_json(text).has_value();
            auto files = read_usage_cache_text(text);
            auto record = read_file_usage_json(text);
            // The check goes one way. Valid JSON of the wrong shape may be refused by both readers
            // without a failure.
            if (!reference) {
                ASSERT_FALSE(files.has_value()) << testing::PrintToString(text);
                ASSERT_FALSE(record.has_value()) << testing::PrintToString(text);
            }
            if (files) {
                auto again = usage_cache_text(*files);
                // The writer can return nothing, so the second read is checked only when there is
                // a text. Values are compared, not texts, because the input may hold extra members
                // or other spacing.
                if (again) {
                    ASSERT_EQ(read_usage_cache_text(*again).value(), *files) << testing::PrintToString(text);
                }
            }
            if (record) {
                ASSERT_EQ(read_file_usage_json(file_usage_json(*record)).value(), *record)
                    << testing::PrintToString(text);
            }
        },
        [&] { return HasFatalFailure(); });
}

}  // namespace
}  // namespace agent
