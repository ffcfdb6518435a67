// Mutated saved entries: no reader failure escapes as an exception, every
// failure has a message, every body that reads is written back to a body
// that reads to the same entry, and the direct reader of the writer's form
// never reads a body otherwise than the full reader.
// QM_STORED_ENTRY_FUZZ_ITERATIONS and QM_STORED_ENTRY_FUZZ_SECONDS widen the
// run by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/records/stored_entry.h"
#include "test_support/mutations.h"

namespace agent {
namespace {

// Starting points for the mutations, between them covering objects tagged by "entry" and the
// positional array form, which also occurs inside a plan's items. Some are awkward on purpose:
// "entry" placed last, an unknown key holding a duplicate key, and the smallest 64-bit integer as
// review_id. A new kind of entry needs a sample here to be exercised well.
const std::vector<std::string> kSamples = {
    R"({"entry":"user","text":"hi","attachments":[{"label":"a.png","image":"/p/a.png","text":null,"file":null},{"label":"b","image":null,"text":"pasted","file":"/p/b.rs"}],"checkpoint":"cp1"})",
    R"({"entry":"agent","text":"hello"})",
    R"({"entry":"restored","text":"Files restored","undo":"u1"})",
    R"({"entry":"thought","text":"hmm"})",
    R"({"entry":"tool","id":"t2","title":"Run tests","kind":"execute","status":"done","output":"ok","diffs":[{"path":"a.txt","added":2,"removed":1,"lines":["+x","-y"],"hidden_lines":3}],"children":[{"id":"t3","title":"Read","kind":"read","status":"failed","output":"","diffs":[]}],"agent_text":"because","run":{"exit":-1,"signal":9},"images":["/tmp/shot.png"]})",
    R"({"entry":"plan","items":[{"content":"Write","status":"in_progress"},{"content":"Test","status":"pending"},["Ship","completed"]]})",
    R"({"entry":"notice","text":"Stopped","is_error":true})",
    R"({"entry":"review","review_id":-9223372036854775808})",
    R"(["notice","n",false])",
    R"(["tool","t","Run tests","execute","done","",[]])",
    R"({"text":"x","other":{"a":[1,{"a":2,"a":3}]},"entry":"agent"})",
    // The writer's own form, which the direct reader takes.
    R"({"entry":"tool","id":"t2","title":"Run tests","kind":"execute","status":"done","output":"ok\n\u001b[0m\"q\\","diffs":[{"path":"a.txt","added":2,"removed":1,"lines":["+x","-y"],"hidden_lines":3}],"children":[{"id":"t3","title":"Read","kind":"read","status":"failed","output":"","diffs":[]}],"agent_text":"because","run":{"exit":-1},"images":["/tmp/shot.png"]})",
    R"({"entry":"plan","items":[{"content":"Write","status":"in_progress"},{"content":"Test","status":"pending"}]})",
    R"({"entry":"restored","text":"Files restored é","undo":null})",
};

// Fragments that strain a JSON reader: unbalanced brackets, a number too large for a double, an
// integer one past the signed 64-bit range, an escaped NUL, a lone surrogate, and a byte that
// can't occur in UTF-8.
const char* const kTokens[] = {
    "{",         "}",        "[",        "]",         ",",           ":",           "\"",
    "null",      "true",     "0",        "-1",        "1.5",         "1e400",       "9223372036854775808",
    "\"entry\"", "\"text\"", "\"tool\"", "\"user\"",  "\"\\u0000\"", "\"\\ud800\"", "\xff",
    "{}",        "[]",       " ",        "\"a\\\\b\""};

// Keys that appear in the samples, given to the mutator so that it can work with names the readers
// know.
const char* const kKeys[] = {"entry", "text",   "attachments", "checkpoint", "undo",     "id",         "title",
                             "kind",  "status", "output",      "diffs",      "children", "agent_text", "run",
                             "exit",  "signal", "images",      "items",      "content",  "is_error",   "review_id",
                             "label", "image",  "file",        "path",       "lines"};

// Returns void because the fatal assertions need it. They leave only this function, so the loop
// that calls it has to ask separately whether one failed.
void check_body(const std::string& body) {
    try {
        // What the direct reader takes, the full reader reads to the same entry.
        if (auto direct = StoredEntry::read_written_form(body)) {
            auto full = StoredEntry::read_any_form(body);
            ASSERT_TRUE(full) << body << "\nread directly, refused by the full reader: " << full.error().message();
            ASSERT_TRUE(same_saved_entry(*direct, *full)) << body;
        }
        // A refusal is a good result as long as it carries a message, so the check ends there.
        // Only a body that reads goes on to be written back.
        auto entry = StoredEntry::from_json(body);
        if (!entry) {
            ASSERT_FALSE(entry.error().message().empty()) << body;
            return;
        }
        auto written = entry->to_json();
        ASSERT_TRUE(written) << body << "\nwhich read, does not write: " << written.error().message();
        auto again = StoredEntry::from_json(*written);
        ASSERT_TRUE(again) << body << "\nwrote " << *written << "\nwhich failed: " << again.error().message();
        ASSERT_TRUE(same_saved_entry(*entry, *again)) << body << "\nwrote " << *written;
        // Compared with the first writing, not with body, which may use another form:
        // ["notice","n",false] need not come back as the same text. From the first writing on,
        // though, the text must no longer change.
        auto rewritten = again->to_json();
        ASSERT_TRUE(rewritten);
        ASSERT_EQ(*rewritten, *written) << body;
    } catch (const std::exception& e) {
        FAIL() << "exception escaped the reader: " << e.what() << "\ninput: " << body;
    }
}

TEST(StoredEntryFuzz, MutatedBodiesFailCleanlyOrRoundTrip) {
    qm_test::Mutator mutator(0x57e0, kTokens, kKeys);
    // STORED_ENTRY is the middle part of the two variable names given at the top. The last
    // callback reports a fatal failure inside check_body, which would otherwise not be seen by the
    // loop.
    const long done = qm_test::run_json_mutations(qm_test::fuzz_budget("STORED_ENTRY", 20000, 2), mutator, kSamples,
                                                  check_body, [&] { return HasFatalFailure(); });
    // Without this, a run that tried no bodies would pass having checked nothing.
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace agent
