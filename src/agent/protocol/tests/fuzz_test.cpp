// A bounded mutation fuzzer for the readers of what agents send. It mutates a
// set of valid samples, as text (byte flips, insertions, truncations, splices)
// and as parsed values (members replaced, removed, renamed, wrapped), and
// feeds every result to the readers. It asserts only what must hold for any
// input: no exception leaves a reader, every failure carries a message, and
// whatever reads is written back to text that reads again to the same text.
//
// QM_ACP_FUZZ_ITERATIONS and QM_ACP_FUZZ_SECONDS widen the run by hand; the
// defaults keep it to a few seconds so that it runs with the other tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/protocol/config_option.h"
#include "agent/protocol/initialize.h"
#include "agent/protocol/permission.h"
#include "agent/protocol/session_update.h"
#include "base/json.h"
#include "test_support/mutations.h"

namespace acp {
namespace {

// Every sample must parse and pass all checks unchanged before it is mutated. All but the last two
// are session notifications; those two are a permission request and an initialize response.
// Several use the array form, in whole or in part, such as
// ["s1",["usage_update",1,2,[0.1,"EUR"]]], so that mutations start from positional reading as well
// as from named members. A new kind of update should get a sample here, since random changes are
// unlikely to produce one.
const char* const kSamples[] = {
    R"({"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"user_message_chunk","content":{"type":"text","annotations":{"audience":["user"],"priority":0.5},"text":"x"},"messageId":"m1","_meta":{"a":1}}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"image","data":"AA==","mimeType":"image/png","uri":"file:///a"}}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"resource","resource":{"mimeType":"text/plain","text":"t","uri":"u"}}}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":["resource_link",null,"d","text/plain","n",12,"T","u",{}]}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Edit","kind":"edit","status":"pending","content":[{"type":"diff","path":"a.rs","oldText":"a","newText":"b"},{"type":"content","content":{"type":"text","text":"ok"}},{"type":"terminal","terminalId":"x"}],"locations":[{"path":"a.rs","line":3}],"rawInput":{"p":[1,2.5,-3,null,true]},"rawOutput":"out"}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed","content":[{"type":"diff","path":"a.rs","newText":"c"}],"locations":[["a.rs",1]],"kind":{"read":null}}})",
    R"({"sessionId":"s1","update":["tool_call","t2","Read",null,"read","in_progress",[],[]]})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"plan","entries":[{"content":"a","priority":"high","status":"pending"},["b","low","completed",{}]]}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"available_commands_update","availableCommands":[{"name":"web","description":"Search","input":{"hint":"q"}}]}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"current_mode_update","currentModeId":"code"}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"config_option_update","configOptions":[{"id":"m","name":"M","category":"model","type":"select","currentValue":"a","options":[{"value":"a","name":"A"}]},{"id":"g","name":"G","type":"select","currentValue":"x","options":[{"group":"g1","name":"G1","options":[["x","X"]]}]},{"id":"b","name":"B","type":"boolean","currentValue":true}]}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"session_info_update","title":"T","updatedAt":null}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"usage_update","used":1200,"size":200000,"cost":{"amount":0.5,"currency":"USD"}}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"notice","severity":"warning","title":"x","description":"d"}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed","summary":[{"type":"text","text":"a"}],"error":null,"_meta":{}}})",
    R"({"sessionId":"s1","update":{"sessionUpdate":"compaction_summary_chunk","compactionId":"c1","content":{"type":"text","text":"so far"}}})",
    R"(["s1",["usage_update",1,2,[0.1,"EUR"]]])",
    R"({"sessionId":"s","toolCall":{"toolCallId":"t1","title":"Run"},"options":[{"optionId":"a","name":"A","kind":"allow_once"},["b","B",{"reject_always":null}]]})",
    R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,"promptCapabilities":{"image":true},"sessionCapabilities":{"close":{}},"auth":{"logout":{}}},"authMethods":[{"id":"a","name":"A"},{"type":"terminal","id":"t","name":"T","args":["x"],"env":{"A":"1"}}],"agentInfo":{"name":"n","version":"1"}})",
};

// Fragments for the mutator, several of them chosen to sit on an edge: 1e400 is beyond the range
// of a double, 18446744073709551616 is 2^64 and so one past the largest unsigned 64-bit integer,
// the byte 0xff cannot occur in valid UTF-8, and one string holds half of a surrogate pair.
const char* const kTokens[] = {
    "{",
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
    "1.0",
    "1e400",
    "18446744073709551616",
    "\"type\"",
    "\"text\"",
    "\"sessionUpdate\"",
    "\"content\"",
    "\"_meta\"",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\xff",
    "{}",
    "[]",
};

// All of these names occur in kSamples, so a member renamed to one of them can land where a reader
// really looks, instead of being ignored as unknown.
const char* const kKeys[] = {"sessionUpdate", "type",     "content",       "toolCallId",   "title",  "kind",
                             "status",        "entries",  "options",       "currentValue", "used",   "size",
                             "cost",          "summary",  "_meta",         "resource",     "text",   "annotations",
                             "locations",     "rawInput", "configOptions", "sessionId",    "update", "id"};

// Reads with one reader and checks what must hold whatever the input.
template <typename Record>
void check_reader(const base::Json& value, const std::string& origin) {
    // A failed ASSERT leaves only this function, so check_all goes on with the other readers, and
    // the mutation loop has to ask for fatal failures itself.
    try {
        auto record = Record::from_json(value);
        // Refusing the input is a good result, as mutated values are often invalid; all that is
        // asked is a message that says something.
        if (!record) {
            ASSERT_FALSE(record.error().message().empty()) << origin;
            return;
        }
        // The comparison starts from this text and not from the input, because a first reading may
        // drop or normalise members: a kind sent as {"read":null} is written as a plain name. From
        // here on, nothing may change any more.
        const std::string written = base::to_json_text(record->to_json());
        // Going through text, and not handing the written value straight back, brings escaping and
        // number formatting into the check.
        auto reparsed = base::parse_json(written);
        ASSERT_TRUE(reparsed) << origin << "\nwrote " << written;
        auto again = Record::from_json(*reparsed);
        ASSERT_TRUE(again) << origin << "\nwrote " << written << "\nwhich failed: " << again.error().message();
        ASSERT_EQ(base::to_json_text(again->to_json()), written) << origin;
    } catch (const std::exception& e) {
        // Turns the exception into a failure that shows the input, without which the mutation that
        // caused it would be hard to find again.
        FAIL() << "exception escaped the reader: " << e.what() << "\ninput: " << origin;
    }
}

// Each value goes to every reader, including those it was not meant for, because a reader has to
// cope with any JSON.
void check_all(const base::Json& value, const std::string& origin) {
    check_reader<SessionNotification>(value, origin);
    check_reader<SessionUpdate>(value, origin);
    if (value.is_object()) {
        // SessionUpdate refuses a whole notification, as the tag sits one level down. Handing it
        // the inner value lets mutated updates get past that point. The origin stays the full
        // input, so a failure can be repeated.
        if (auto it = value.find("update"); it != value.end()) check_reader<SessionUpdate>(*it, origin);
    }
    check_reader<RequestPermissionRequest>(value, origin);
    check_reader<InitializeResponse>(value, origin);
    check_reader<SessionConfigOption>(value, origin);
    check_reader<ContentBlock>(value, origin);
}

TEST(ReaderFuzz, MutatedSamplesNeverEscapeAsExceptions) {
    const auto budget = qm_test::fuzz_budget("ACP", 20000, 3);
    std::vector<std::string> samples(std::begin(kSamples), std::end(kSamples));
    std::vector<base::Json> values;
    // Samples and parsed values are filled in step, so one index refers to the same sample in both
    // vectors.
    for (const auto& sample : samples) {
        auto value = base::parse_json(sample);
        ASSERT_TRUE(value) << sample;
        values.push_back(std::move(*value));
        // Uses the stored copy, since the parsed value was moved from on the line above.
        check_all(values.back(), sample);
    }

    qm_test::Mutator mutator(0x51a7e, kTokens, kKeys);
    // The last argument reports whether a fatal failure has happened, so that the run can end with
    // the first bad input instead of repeating the failure for thousands more.
    const long done = qm_test::run_mutations(
        budget, mutator,
        [&](qm_test::Mutator& m, long i) {
            // Both draws may give the same index, in which case a sample is mixed with itself.
            const std::size_t a = m.below(samples.size());
            const std::size_t b = m.below(samples.size());
            // Even rounds damage the text, which reaches odd escapes and numbers; odd rounds
            // change the parsed value, which stays valid JSON and so always gets as far as the
            // readers.
            if (i % 2 == 0) {
                const std::string text = m.mutate_text(samples[a], samples[b]);
                auto value = base::parse_json(text);
                // Text that no longer parses is passed over, because the readers take parsed
                // values only.
                if (value) check_all(*value, text);
            } else {
                // A copy, so that changes do not pile up from round to round and later rounds
                // start from a valid sample again.
                base::Json value = values[a];
                m.mutate_value(value);
                check_all(value, base::to_json_text(value));
            }
        },
        [&] { return HasFatalFailure(); });
    RecordProperty("iterations", static_cast<int>(done));
    // Without this, a budget that allowed no rounds at all would pass as a success.
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace acp
