// Mutated control lines: every line either reads or gives an error that
// names its place, no exception escapes, and a line that reads is written
// back to a line that reads to the same record. QM_CONTROL_FUZZ_ITERATIONS
// and QM_CONTROL_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/messages.h"
#include "test_support/mutations.h"

namespace control {
namespace {

// Both record kinds in their object and array forms. Whatever its kind, a mutated sample goes
// through the request reader and the response reader.
const std::vector<std::string> kSamples = {
    R"({"id":1,"method":"open","params":{"path":"/a b","line":3,"flags":[true,null,-2,1.5]}})",
    R"({"id":18446744073709551615,"method":"m"})",
    R"({"x":{"deep":[1,[2]]},"id":6,"y":null,"method":"m","params":null})",
    R"([3,"m",{"a":1}])",
    R"({"id":7,"result":{"ok":true,"list":["a","\u00e9"]}})",
    R"({"id":1,"result":null,"error":"The workspace is gone."})",
    R"([3,[1,2],"no"])",
    R"([4])",
};

const char* const kTokens[] = {
    "{",      "}",          "[",          "]",          ",",         ":",           "\"",
    "null",   "true",       "0",          "-1",         "1.5",       "1e400",       "18446744073709551616",
    "\"id\"", "\"method\"", "\"params\"", "\"result\"", "\"error\"", "\"\\u0000\"", "\"\\ud800\"",
    "\xff",   "\n",         "{}",         "[]",         " "};

const char* const kKeys[] = {"id", "method", "params", "result", "error", "path", "x"};

// A failed ASSERT leaves just this function, so the caller goes on. The test notices through
// HasFatalFailure.
void check_error(const base::Error& error, const std::string& line) {
    ASSERT_NE(error.message().find(" at line "), std::string::npos) << line << "\n" << error.message();
    ASSERT_TRUE(is_connection_lost(error)) << line;
}

void check_line(const std::string& line) {
    try {
        if (auto request = read_request(line); !request) {
            check_error(request.error(), line);
        } else {
            // The comparison is with the record and not with the input line, as white space,
            // unknown keys and escapes are not kept.
            const std::string written = write_request(*request);
            ASSERT_EQ(written.back(), '\n');
            auto again = read_request(written);
            ASSERT_TRUE(again) << line << "\nwrote " << written << "which failed: " << again.error().message();
            ASSERT_EQ(again->id, request->id) << line;
            ASSERT_EQ(again->method, request->method) << line;
            ASSERT_EQ(again->params, request->params) << line;
            // Comparing the text as well catches what equal values can hide, such as 3 that became
            // 3.0.
            ASSERT_EQ(write_request(*again), written) << line;
        }
        // Read independently of the request above: a line may be good as one kind and an error as
        // the other.
        if (auto response = read_response(line); !response) {
            check_error(response.error(), line);
        } else {
            const std::string written = write_response(*response);
            auto again = read_response(written);
            ASSERT_TRUE(again) << line << "\nwrote " << written << "which failed: " << again.error().message();
            ASSERT_EQ(again->id, response->id) << line;
            ASSERT_EQ(again->result, response->result) << line;
            ASSERT_EQ(again->error, response->error) << line;
            ASSERT_EQ(write_response(*again), written) << line;
        }
    } catch (const std::exception& e) {
        // Reports the input along with the exception, so that the failing line can be tried again.
        FAIL() << "exception escaped the reader: " << e.what() << "\ninput: " << line;
    }
}

TEST(ControlMessagesFuzz, MutatedLinesFailWithTheirPlaceOrRoundTrip) {
    qm_test::Mutator mutator(0xc0de, kTokens, kKeys);
    // The last argument lets the run ask whether a check has failed, since an ASSERT inside
    // check_line can't end the loop by itself.
    const long done = qm_test::run_json_mutations(qm_test::fuzz_budget("CONTROL", 20000, 2), mutator, kSamples,
                                                  check_line, [&] { return HasFatalFailure(); });
    // Guards against a run that passes because it tried no line.
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace control
