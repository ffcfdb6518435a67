/*
 * Pins down how the initialize response, its session capabilities and its authentication methods
 * are read from JSON and written back. Tables of named cases feed two shared helpers: one compares
 * what is written after reading with an expected text, the other expects reading to fail with an
 * exact message. The tables fix a lenient policy: a fault below the top level becomes a default or
 * a dropped entry, while a bad version or outer shape fails the whole response. Inner records are
 * also read on their own, to show the errors that the enclosing record swallows.
 */
#include <gtest/gtest.h>

#include "agent/protocol/initialize.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// Everything written after the version when nothing else was read. It has no outer braces, so a
// row can put further members such as `agentInfo` behind it. Empty `sessionCapabilities`, `auth`
// and `authMethods` are still written out, whereas an absent `agentInfo` or `_meta` leaves no key.
constexpr const char* kDefaults =
    R"("agentCapabilities":{"loadSession":false,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false},)"
    R"("mcpCapabilities":{"http":false,"sse":false},"sessionCapabilities":{},"auth":{}},"authMethods":[])";

// The version is passed as JSON text and pasted in unquoted: "2" gives
// `{"protocolVersion":2,"agentCapabilities":...,"authMethods":[]}`.
std::string with_defaults(const char* version) {
    return std::string(R"({"protocolVersion":)") + version + "," + kDefaults + "}";
}

// A third text is given where the written form differs from the input. Defaults are applied at the
// smallest unit that fails: `"loadSession":"yes"` becomes false while `sse` stays true, and the
// five-element array for `promptCapabilities` resets that block but leaves `loadSession` true.
// `agentInfo` is dropped whole when its version is missing, yet loses only the title when the
// title is a number. An empty `_meta` object survives, so it must not be treated as absent.
const RoundTrip kResponses[] = {
    {"version alone", R"({"protocolVersion":1})", with_defaults("1")},
    {"largest version", R"({"protocolVersion":65535})", with_defaults("65535")},
    {"everything",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,"promptCapabilities":{"image":true,"audio":false,"embeddedContext":true,"_meta":{"p":1}},"mcpCapabilities":{"http":true,"sse":false},"sessionCapabilities":{"list":{},"delete":{},"additionalDirectories":{},"resume":{"_meta":{}},"close":{"_meta":{"a":1}},"_meta":{"s":1}},"auth":{"logout":{},"_meta":{}},"_meta":{"c":1}},"authMethods":[{"id":"login","name":"Log in"},{"type":"terminal","id":"t","name":"Terminal","args":["--login"],"env":{"A":"1"}}],"agentInfo":{"name":"agent","title":"Agent","version":"1.2.3"},"_meta":{"r":true}})"},
    {"capabilities null", R"({"protocolVersion":1,"agentCapabilities":null})", with_defaults("1")},
    {"capabilities a number", R"({"protocolVersion":1,"agentCapabilities":5})", with_defaults("1")},
    {"capabilities an empty array", R"({"protocolVersion":1,"agentCapabilities":[]})", with_defaults("1")},
    {"a capability of the wrong kind is false, the others are kept",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":"yes","mcpCapabilities":{"sse":true}}})",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":false,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false},"mcpCapabilities":{"http":false,"sse":true},"sessionCapabilities":{},"auth":{}},"authMethods":[]})"},
    {"a block that does not read resets only itself",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,"promptCapabilities":[true,true,true,null,1]}})",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false},"mcpCapabilities":{"http":false,"sse":false},"sessionCapabilities":{},"auth":{}},"authMethods":[]})"},
    {"logout true is absent", R"({"protocolVersion":1,"agentCapabilities":{"auth":{"logout":true}}})",
     with_defaults("1")},
    {"logout null is absent", R"({"protocolVersion":1,"agentCapabilities":{"auth":{"logout":null}}})",
     with_defaults("1")},
    {"identity without version is left out", R"({"protocolVersion":1,"agentInfo":{"name":"a"}})", with_defaults("1")},
    {"identity title of the wrong kind is dropped",
     R"({"protocolVersion":1,"agentInfo":{"name":"a","version":"2","title":5}})",
     R"({"protocolVersion":1,)" + std::string(kDefaults) + R"(,"agentInfo":{"name":"a","version":"2"}})"},
    {"methods as an object give none", R"({"protocolVersion":1,"authMethods":{}})", with_defaults("1")},
    {"a rejected method is dropped from between the others",
     R"({"protocolVersion":1,"authMethods":[{"id":"a","name":"A"},{"type":"terminal","id":"b","name":"B","args":"x"},{"id":"c","name":"C"}]})",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":false,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false},"mcpCapabilities":{"http":false,"sse":false},"sessionCapabilities":{},"auth":{}},"authMethods":[{"id":"a","name":"A"},{"id":"c","name":"C"}]})"},
    {"unknown keys at every level are skipped",
     R"({"x":1,"protocolVersion":2,"agentCapabilities":{"y":[1],"promptCapabilities":{"video":true}}})",
     with_defaults("2")},
    {"by position", "[1]", with_defaults("1")},
    {"by position with capabilities", R"([1,{"loadSession":true}])",
     R"({"protocolVersion":1,"agentCapabilities":{"loadSession":true,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false},"mcpCapabilities":{"http":false,"sse":false},"sessionCapabilities":{},"auth":{}},"authMethods":[]})"},
};

// The version must be an integer from 0 to 65535: 65535 round-trips above, 65536 fails here, and
// `1.0` is refused although its value is whole. Arrays fill the five fields in order and trailing
// ones may be left off, so `[1]` reads, but none or six elements fail, each with its own wording.
const Failure kResponseFailures[] = {
    {"empty object", "{}", "missing field `protocolVersion`"},
    {"version as text", R"({"protocolVersion":"1"})", "invalid type: string \"1\", expected u16"},
    {"version as a float", R"({"protocolVersion":1.0})", "invalid type: floating point `1.0`, expected u16"},
    {"negative version", R"({"protocolVersion":-1})", "invalid value: integer `-1`, expected u16"},
    {"version too large", R"({"protocolVersion":65536})", "invalid value: integer `65536`, expected u16"},
    {"empty array", "[]", "invalid length 0, expected struct InitializeResponse with 5 elements"},
    {"six positions", "[1,null,null,null,null,null]", "invalid length 6, expected fewer elements in array"},
    {"null", "null", "invalid type: unit value, expected struct InitializeResponse"},
};

TEST(InitializeResponse, RoundTrip) { testing::expect_round_trips<InitializeResponse>(kResponses); }

TEST(InitializeResponse, FailsOnlyAtTheTop) { testing::expect_failures<InitializeResponse>(kResponseFailures); }

// Presence is signalled by an object, even an empty one; null, true and 3 all count as absent. An
// array stands for the record's fields in order: `[{"a":1}]` is a `close` whose `_meta` is
// `{"a":1}`, while two elements are one too many and make `close` absent without disturbing
// `list`.
const RoundTrip kSessionCapabilities[] = {
    {"none", "{}"},
    {"close present", R"({"close":{}})"},
    {"close with meta of the wrong kind", R"({"close":{"_meta":5}})", R"({"close":{}})"},
    {"close null, true or a number is absent", R"({"list":null,"resume":true,"close":3,"delete":{}})",
     R"({"delete":{}})"},
    {"close with too many positions is absent", R"({"close":[null,null],"list":{}})", R"({"list":{}})"},
    {"by position with close fifth", "[null,null,null,null,{}]", R"({"close":{}})"},
    {"sub-record by position", R"({"close":[{"a":1}]})", R"({"close":{"_meta":{"a":1}}})"},
    {"unknown keys are skipped", R"({"fork":{},"close":{}})", R"({"close":{}})"},
};

TEST(SessionCapabilities, RoundTrip) { testing::expect_round_trips<SessionCapabilities>(kSessionCapabilities); }

// Reads the records directly, where a bad shape is an error, and then through the enclosing
// record, where the same shape is only a missing capability.
TEST(SessionCapabilities, FailuresOfItsOwnShape) {
    const Failure cases[] = {
        {"seven positions", "[{},{},{},{},{},{},{}]", "invalid length 7, expected 6 elements in sequence"},
        {"a string", R"("x")", "invalid type: string \"x\", expected struct SessionCapabilities"},
    };
    testing::expect_failures<SessionCapabilities>(cases);
    const Failure close[] = {
        {"two positions", "[null,null]", "invalid length 2, expected 1 element in sequence"},
        {"true", "true", "invalid type: boolean `true`, expected struct SessionCloseCapabilities"},
    };
    // Inside `SessionCapabilities` a `close` of two positions merely reads as absent; read alone,
    // the same value reports its error.
    testing::expect_failures<SessionCloseCapabilities>(close);
    // A session capability block that does not read leaves the agent without
    // "session/close".
    auto capabilities = AgentCapabilities::from_json(
        testing::parsed(R"({"loadSession":true,"sessionCapabilities":[{},{},{},{},{},{},{}]})"));
    // Stops the test on failure, since the next lines dereference the result.
    ASSERT_TRUE(capabilities);
    EXPECT_TRUE(capabilities->load_session);
    EXPECT_FALSE(capabilities->session_capabilities.close);
}

// Only the `terminal` type, given by name or by index 0, selects the terminal form; a missing or
// different type gives an agent method, which is written without a type. By position, a terminal
// array starts with its type and an agent array starts directly with the id. Environment keys come
// back sorted, so `B,A` is written as `A,B`, and empty arguments or environment are left out.
const RoundTrip kMethods[] = {
    {"agent method", R"({"id":"a","name":"A"})"},
    {"another type is an agent method", R"({"type":"agent","id":"a","name":"A","description":"d"})",
     R"({"id":"a","name":"A","description":"d"})"},
    {"terminal with id and name only", R"({"type":"terminal","id":"t","name":"T"})"},
    {"terminal with everything",
     R"({"type":"terminal","id":"t","name":"T","description":"d","args":["--login","-v"],"env":{"A":"1","B":"2"},"_meta":{}})"},
    {"null arguments and environment are empty", R"({"type":"terminal","id":"t","name":"T","args":null,"env":null})",
     R"({"type":"terminal","id":"t","name":"T"})"},
    {"description of the wrong kind is dropped", R"({"id":"a","name":"A","description":5,"_meta":"m"})",
     R"({"id":"a","name":"A"})"},
    {"terminal by index", R"({"type":0,"id":"t","name":"T"})", R"({"type":"terminal","id":"t","name":"T"})"},
    {"environment keeps no order", R"({"type":"terminal","id":"t","name":"T","env":{"B":"2","A":"1"}})",
     R"({"type":"terminal","id":"t","name":"T","env":{"A":"1","B":"2"}})"},
    {"terminal by position", R"(["terminal","t","T",null,["x"]])",
     R"({"type":"terminal","id":"t","name":"T","args":["x"]})"},
    {"agent by position", R"(["a","A"])", R"({"id":"a","name":"A"})"},
};

TEST(AuthMethod, RoundTrip) { testing::expect_round_trips<AuthMethod>(kMethods); }

// The first two rows have a valid id and name, which would be enough for an agent method. They
// must still fail: a broken terminal method may not fall back to the agent form. The message names
// no field, so callers cannot learn from it which part was wrong.
TEST(AuthMethod, EveryRejectionHasOneMessage) {
    const std::string message = "data did not match any variant of untagged enum AuthMethod";
    const Failure cases[] = {
        {"terminal with text arguments", R"({"type":"terminal","id":"t","name":"T","args":"x"})", message},
        {"terminal with a number in its environment", R"({"type":"terminal","id":"t","name":"T","env":{"A":1}})",
         message},
        {"terminal without name", R"({"type":"terminal","id":"t"})", message},
        {"no id", R"({"name":"A"})", message},
        {"id a number", R"({"id":1,"name":"A"})", message},
        {"a string", R"("x")", message},
        {"a number", "5", message},
        {"null", "null", message},
    };
    testing::expect_failures<AuthMethod>(cases);
}

// The number 7 is skipped without an error, so three entries give two methods and the terminal
// method moves from index 2 to index 1.
TEST(AuthMethod, ListKeepsTheGoodEntriesInOrder) {
    auto methods =
        read_auth_methods(testing::parsed(R"([{"id":"a","name":"A"},7,{"type":"terminal","id":"t","name":"T"}])"));
    // Must hold before the indexing below, which would otherwise run past the end.
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].id(), "a");
    EXPECT_FALSE(methods[0].is_terminal());
    EXPECT_EQ(methods[1].id(), "t");
    EXPECT_TRUE(methods[1].is_terminal());
    // A null list is read as no methods rather than as a failure.
    EXPECT_TRUE(read_auth_methods(testing::parsed("null")).empty());
}

}  // namespace
}  // namespace acp
