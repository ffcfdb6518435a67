// Mutated texts of the store's JSON columns (a chat's facts, a workspace's
// screen state, a schedule's job and timing): the readers never throw, and
// what reads is written back to a text that reads to the same record.
// QM_STORE_FUZZ_ITERATIONS and QM_STORE_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "store/schedules.h"
#include "store/sessions.h"
#include "store/ui_state.h"
#include "test_support/mutations.h"

namespace store {
namespace {

// A member the readers skip, nested near the limit of the lenient readers.
std::string deeply_nested_member() {
    // The arrays sit inside one object, so the text is 4001 levels deep. The known member in front
    // gives the facts reader something to keep while it skips the rest.
    const int levels = 4000;
    return R"({"files":1,"skipped":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// Starting texts for the mutations. Records appear both as objects and as positional arrays, such
// as the weekday schedule with 9 and 30. Some sit on an edge: the lowest 64-bit integer, a share
// beyond float range, a negative zero, and a skipped member that holds the same key twice.
const std::vector<std::string> kSamples = {
    deeply_nested_member(),
    R"({"files":3,"added":10,"removed":2,"tests_ok":true,"tests_passed":41,"tests_failed":1,"commands":7,"screenshots":0})",
    R"({"files":0,"added":0,"removed":0,"tests_ok":null,"tests_passed":null,"tests_failed":null,"commands":0,"screenshots":2,"later":{"x":[1,{"x":2,"x":3}]}})",
    R"({"context_tab":"files","context_panel_open":true,"session_id":12,"open_files":["a.rs","b/c.txt"],"active_file":"a.rs","chat_folded":false,"tree_open":null,"chat_share":0.35,"preview":null,"closed_tabs":[4,-5],"result_tabs":["r"],"hidden_tabs":[]})",
    R"({"open_files":[],"active_file":null})",
    R"({"kind":"agent","prompt":"Tidy the tests"})",
    R"({"kind":"tests"})",
    R"(["agent","p"])",
    R"({"when":"minutes","minutes":30})",
    R"({"hour":7,"when":"daily","minute":5})",
    R"({"when":"weekly","weekday":3,"hour":23,"minute":59})",
    R"({"when":"files_change","pattern":"src/**"})",
    R"({"when":"after","schedule":-4,"on_failure":true,"note":{"a":1}})",
    R"(["weekdays",9,30])",
    R"({"when":"checks_fail"})",
    R"({"chat_share":3.4e39})",
    R"({"chat_share":-0.0,"session_id":-9223372036854775808})",
    R"([1,2,3,null,null,null,5,6])",
    R"([null,null,null,[],null,null,null,0.1])",
    R"(["after",-1,true])",
};

// Fragments for the mutator. Several numbers lie just past a width: 256 for 8 bits, 4294967296 for
// 32 unsigned bits, 9223372036854775808 for 64 signed bits, and 1e400 for a double. The byte 0xff
// never occurs in valid UTF-8, and the escaped zero gives a string with a NUL inside.
const char* const kTokens[] = {"{",
                               "}",
                               "[",
                               "]",
                               ",",
                               ":",
                               "\"",
                               "null",
                               "true",
                               "0",
                               "-1",
                               "1.5",
                               "1e400",
                               "256",
                               "4294967296",
                               "9223372036854775808",
                               "\"when\"",
                               "\"kind\"",
                               "\"hour\"",
                               "\"files\"",
                               "\"open_files\"",
                               "\"\\u0000\"",
                               "\xff",
                               "{}",
                               "[]",
                               " ",
                               "3.4e39"};

// Member names from all the records together, so a mutation can put one record's key into
// another's text. Each occurs in a sample except opening_files, which reaches the readers only
// from here.
const char* const kKeys[] = {"files",         "added",      "removed",     "tests_ok",    "tests_passed",
                             "tests_failed",  "commands",   "screenshots", "context_tab", "context_panel_open",
                             "session_id",    "open_files", "active_file", "chat_folded", "tree_open",
                             "chat_share",    "preview",    "closed_tabs", "result_tabs", "hidden_tabs",
                             "opening_files", "kind",       "prompt",      "when",        "minutes",
                             "hour",          "minute",     "weekday",     "pattern",     "schedule",
                             "on_failure"};

// Gives one text to all four readers, whichever record it was meant for. Being refused is fine; a
// text that is accepted must survive a write and a second read. The function returns void because
// the ASSERT macros leave it with a plain return, which also means that the first failure skips
// the remaining readers.
void check_text(const std::string& text) {
    // Catching here lets the failure message show the input that caused it, which would be lost if
    // the exception reached the test framework.
    try {
        if (auto facts = parse_session_facts(text)) {
            const std::string written = session_facts_to_json(*facts);
            auto again = parse_session_facts(written);
            ASSERT_TRUE(again) << text << "\nwrote " << written;
            ASSERT_EQ(*again, *facts) << text << "\nwrote " << written;
        }
        if (auto state = parse_ui_state(text)) {
            const std::string written = ui_state_to_json(*state);
            auto again = parse_ui_state(written);
            ASSERT_TRUE(again) << text << "\nwrote " << written;
            // A share too large for its float narrows to infinity, which is
            // written as null and so reads back as absent.
            ProjectUiState expected = *state;
            // The first condition asks whether a share is present, not whether it is nonzero, so a
            // share of 0 stays expected. For 3.4e39, above the float maximum of about 3.4e38, the
            // expected share is cleared to match the null that was written.
            if (expected.chat_share && !std::isfinite(*expected.chat_share)) expected.chat_share.reset();
            ASSERT_EQ(*again, expected) << text << "\nwrote " << written;
        }
        if (auto job = job_from_json(text)) {
            const std::string written = job_to_json(*job);
            auto again = job_from_json(written);
            ASSERT_TRUE(again) << text << "\nwrote " << written;
            // Jobs are compared by their written form. The input itself may differ from it, in
            // member order or by being an array; only writing again after a second read must
            // change nothing.
            ASSERT_EQ(job_to_json(*again), written) << text;
        } else {
            // A refusal must say why, so an empty message fails as well.
            ASSERT_FALSE(job.error().message().empty()) << text;
        }
        if (auto when = when_from_json(text)) {
            const std::string written = when_to_json(*when);
            auto again = when_from_json(written);
            ASSERT_TRUE(again) << text << "\nwrote " << written;
            // Same rule as for jobs: a timing given as an array or with its members in another
            // order may be written differently once, but must then stay the same.
            ASSERT_EQ(when_to_json(*again), written) << text;
        } else {
            ASSERT_FALSE(when.error().message().empty()) << text;
        }
    } catch (const std::exception& e) {
        FAIL() << "exception escaped a reader: " << e.what() << "\ninput: " << text;
    }
}

TEST(JsonColumnsFuzz, MutatedTextsNeverThrowAndRoundTrip) {
    qm_test::Mutator mutator(0x5707e, kTokens, kKeys);
    // An ASSERT that fails in check_text returns from that function alone, so the runner is also
    // handed a way to ask whether a fatal failure has occurred.
    const long done = qm_test::run_json_mutations(qm_test::fuzz_budget("STORE", 20000, 2), mutator, kSamples,
                                                  check_text, [&] { return HasFatalFailure(); });
    // Without this, a run whose budget allowed no text at all would pass without having checked
    // anything.
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace store
