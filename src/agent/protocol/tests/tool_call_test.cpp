/*
 * Checks how tool calls, updates to them, their content entries and their enums are read from JSON
 * and written back. Bad optional input is handled differently by each record: a call falls back to
 * its default, while an update mostly takes the member as not given. Enum, location and content
 * readers report errors of their own, which the lists and records around them absorb. Tables go
 * through the shared helpers, and the other tests look into the records where absent, empty and
 * default must be told apart.
 */
#include <gtest/gtest.h>

#include "agent/protocol/tool_call.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// Values equal to the default are not written, so kind `other`, status `pending` and empty lists
// vanish from the output, and so does anything unreadable that falls back to them. Lists keep the
// entries that read. A bad line number costs only the line, not its location: -1, 4294967296 and
// 12.0 are dropped, while 4294967295, the largest 32-bit value, stays. A null raw input counts as
// none, but `false` is a value and is kept.
const RoundTrip kCalls[] = {
    {"id and title only", R"({"toolCallId":"t1","title":"x"})"},
    {"every member",
     R"({"toolCallId":"t1","title":"Edit a.rs","name":"edit_file","kind":"edit","status":"in_progress","content":[{"type":"diff","path":"a.rs","oldText":"a","newText":"b"},{"type":"content","content":{"type":"text","text":"ok"}},{"type":"terminal","terminalId":"term-1"}],"locations":[{"path":"a.rs","line":12}],"rawInput":{"path":"a.rs"},"rawOutput":[1,"x",null,-2,1.5],"_meta":{"m":true}})"},
    {"members in any order", R"({"_meta":{},"status":"completed","title":"x","toolCallId":"t1"})",
     R"({"toolCallId":"t1","title":"x","status":"completed","_meta":{}})"},
    {"default kind and status are left out",
     R"({"toolCallId":"t1","title":"x","kind":"other","status":"pending","content":[],"locations":[]})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"unknown kind is other", R"({"toolCallId":"t1","title":"x","kind":"browse"})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"kind names are case-sensitive", R"({"toolCallId":"t1","title":"x","kind":"Execute"})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"kind as a number is other", R"({"toolCallId":"t1","title":"x","kind":3})", R"({"toolCallId":"t1","title":"x"})"},
    {"kind as a one-member object", R"({"toolCallId":"t1","title":"x","kind":{"edit":null}})",
     R"({"toolCallId":"t1","title":"x","kind":"edit"})"},
    {"kind as a one-member object with an empty value", R"({"toolCallId":"t1","title":"x","kind":{"switch_mode":{}}})",
     R"({"toolCallId":"t1","title":"x","kind":"switch_mode"})"},
    {"unknown status is pending", R"({"toolCallId":"t1","title":"x","status":"running"})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"status as a one-member object", R"({"toolCallId":"t1","title":"x","status":{"failed":null}})",
     R"({"toolCallId":"t1","title":"x","status":"failed"})"},
    {"status as a number is pending", R"({"toolCallId":"t1","title":"x","status":1})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"name of the wrong kind is dropped", R"({"toolCallId":"t1","title":"x","name":5})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"content that is not a list is empty", R"({"toolCallId":"t1","title":"x","content":{"type":"content"}})",
     R"({"toolCallId":"t1","title":"x"})"},
    {"content keeps the entries that read",
     R"({"toolCallId":"t1","title":"x","content":[{"type":"terminal","terminalId":"a"},{"type":"image"},{"type":"content","content":{"type":"text"}}]})",
     R"({"toolCallId":"t1","title":"x","content":[{"type":"terminal","terminalId":"a"}]})"},
    {"locations keep the entries that read",
     R"({"toolCallId":"t1","title":"x","locations":[{"path":"a.rs","line":12},{"line":3}]})",
     R"({"toolCallId":"t1","title":"x","locations":[{"path":"a.rs","line":12}]})"},
    {"lines outside 32 bits are dropped",
     R"({"toolCallId":"t1","title":"x","locations":[{"path":"a","line":-1},{"path":"b","line":4294967296},{"path":"c","line":12.0},{"path":"d","line":4294967295}]})",
     R"({"toolCallId":"t1","title":"x","locations":[{"path":"a"},{"path":"b"},{"path":"c"},{"path":"d","line":4294967295}]})"},
    {"location by position", R"({"toolCallId":"t1","title":"x","locations":[["src/main.rs",10]]})",
     R"({"toolCallId":"t1","title":"x","locations":[{"path":"src/main.rs","line":10}]})"},
    {"null raw input is none", R"({"toolCallId":"t1","title":"x","rawInput":null,"rawOutput":false})",
     R"({"toolCallId":"t1","title":"x","rawOutput":false})"},
    {"by position", R"(["t1","Read"])", R"({"toolCallId":"t1","title":"Read"})"},
    {"extra members are ignored", R"({"toolCallId":"t1","title":"x","foo":{"bar":[1,2,3]}})",
     R"({"toolCallId":"t1","title":"x"})"},
};

// Only the id and the title can fail a call here. The id is looked for first, so `{}` reports
// `toolCallId`. Array form counts every position, and while `["t1"]` is too short for the required
// two, the message names all 10 elements.
const Failure kCallFailures[] = {
    {"no id", R"({"title":"x"})", "missing field `toolCallId`"},
    {"no title", R"({"toolCallId":"t1"})", "missing field `title`"},
    {"neither", R"({})", "missing field `toolCallId`"},
    {"id a number", R"({"toolCallId":7,"title":"x"})", "invalid type: integer `7`, expected a string"},
    {"title null", R"({"toolCallId":"t1","title":null})", "invalid type: unit value, expected a string"},
    {"one position", R"(["t1"])", "invalid length 1, expected struct ToolCall with 10 elements"},
    {"a string", R"("x")", "invalid type: string \"x\", expected struct ToolCall"},
};

TEST(ToolCall, RoundTrip) { testing::expect_round_trips<ToolCall>(kCalls); }

// The counterpart of the lenient cases in kCalls: a call without a usable id or title cannot be
// kept, whereas a bad kind, status, name or list leaves the rest of it usable.
TEST(ToolCall, FailsOnlyForItsIdentity) { testing::expect_failures<ToolCall>(kCallFailures); }

// Defaults are left out of the written text, so the record itself has to be asked which values
// stand in for absent members.
TEST(ToolCall, DefaultsWhenMembersAreAbsent) {
    auto call = ToolCall::from_json(testing::parsed(R"({"toolCallId":"t1","title":"x"})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, ToolCallKind::Other);
    EXPECT_EQ(call->status, ToolCallStatus::Pending);
    EXPECT_TRUE(call->content.empty());
    EXPECT_TRUE(call->locations.empty());
    EXPECT_FALSE(call->raw_input);
    EXPECT_FALSE(call->raw_output);
}

// An update says only what changed, so "not given" must survive. Empty lists are written, unlike
// in a call, because they state that the list is now empty. An unknown status is dropped, as
// reading it as `pending` would announce a change nobody sent; an unknown kind, however, becomes
// `other` and is written out. Output follows the field order whatever the input order:
// `rawOutput`, `title`, `toolCallId`, `_meta`, `kind` come back as `toolCallId`, `kind`, `title`,
// `rawOutput`, `_meta`.
const RoundTrip kUpdates[] = {
    {"id only", R"({"toolCallId":"t1"})"},
    {"id and status", R"({"toolCallId":"a","status":"completed"})"},
    {"every member",
     R"({"toolCallId":"t1","kind":"execute","status":"failed","title":"Run","name":"bash","content":[],"locations":[],"rawInput":"ls","rawOutput":{"code":1},"_meta":{}})"},
    {"members given in any order are written in field order",
     R"({"rawOutput":1,"title":"T","toolCallId":"t1","_meta":{"z":0},"kind":"read"})",
     R"({"toolCallId":"t1","kind":"read","title":"T","rawOutput":1,"_meta":{"z":0}})"},
    {"unknown status says nothing", R"({"toolCallId":"t1","status":"running"})", R"({"toolCallId":"t1"})"},
    {"null title says nothing", R"({"toolCallId":"t1","title":null})", R"({"toolCallId":"t1"})"},
    {"content that is not a list says nothing", R"({"toolCallId":"t1","content":{"type":"content"}})",
     R"({"toolCallId":"t1"})"},
    {"content keeps the entries that read",
     R"({"toolCallId":"t1","content":[{"type":"content","content":{"type":"text","text":"a"}},{"type":"bogus"}]})",
     R"({"toolCallId":"t1","content":[{"type":"content","content":{"type":"text","text":"a"}}]})"},
    {"kind as a number says nothing", R"({"toolCallId":"t1","kind":4})", R"({"toolCallId":"t1"})"},
    {"unknown kind is other", R"({"toolCallId":"t1","kind":"browse"})", R"({"toolCallId":"t1","kind":"other"})"},
    {"locations that are not a list say nothing", R"({"toolCallId":"t1","locations":"a.rs"})",
     R"({"toolCallId":"t1"})"},
    {"extra members are ignored", R"({"toolCallId":"t1","extra":[1],"sessionId":"s"})", R"({"toolCallId":"t1"})"},
};

// Unlike a ToolCall, an update has no array form: even `["t1"]`, which holds the one required
// member, is refused by its shape.
const Failure kUpdateFailures[] = {
    {"array form", R"(["t1"])", "invalid type: sequence, expected struct ToolCallUpdate"},
    {"a string", R"("t1")", "invalid type: string \"t1\", expected struct ToolCallUpdate"},
    {"no id", R"({"status":"completed"})", "missing field `toolCallId`"},
    {"id a number", R"({"toolCallId":1})", "invalid type: integer `1`, expected a string"},
};

TEST(ToolCallUpdate, RoundTrip) { testing::expect_round_trips<ToolCallUpdate>(kUpdates); }

TEST(ToolCallUpdate, FailsOnlyForItsIdOrShape) { testing::expect_failures<ToolCallUpdate>(kUpdateFailures); }

// For an update, content that is not a list means "no change" and `[]` means "now empty".
// Confusing them would either wipe content or keep it wrongly.
TEST(ToolCallUpdate, AbsentDiffersFromEmpty) {
    auto none = ToolCallUpdate::from_json(testing::parsed(R"({"toolCallId":"t1","content":7})"));
    auto empty = ToolCallUpdate::from_json(testing::parsed(R"({"toolCallId":"t1","content":[]})"));
    ASSERT_TRUE(none && empty);
    EXPECT_FALSE(none->fields.content);
    // The optional must hold a list before the next line looks inside it, hence ASSERT and not
    // EXPECT.
    ASSERT_TRUE(empty->fields.content);
    EXPECT_TRUE(empty->fields.content->empty());
}

// The type may be given as a zero-based index into `content`, `diff`, `terminal`, so 1 means
// `diff`. By position a diff is path, old text, new text: in `["diff","a.rs",null,"new"]` the null
// holds the place of the old text, and without it "new" would land there. Old text that is null or
// of the wrong kind is none, but an empty string is kept.
const RoundTrip kContents[] = {
    {"diff without old text", R"({"type":"diff","path":"a.rs","newText":"b"})"},
    {"null old text is none", R"({"type":"diff","path":"a.rs","oldText":null,"newText":"b"})",
     R"({"type":"diff","path":"a.rs","newText":"b"})"},
    {"old text of the wrong kind is none", R"({"type":"diff","path":"a.rs","oldText":5,"newText":"b"})",
     R"({"type":"diff","path":"a.rs","newText":"b"})"},
    {"empty old text is kept", R"({"type":"diff","path":"a.rs","oldText":"","newText":"b","_meta":{"x":[]}})"},
    {"terminal with an extra member", R"({"type":"terminal","terminalId":"t","extra":[1,2]})",
     R"({"type":"terminal","terminalId":"t"})"},
    {"content", R"({"type":"content","content":{"type":"resource_link","name":"a","uri":"file:///a"}})"},
    {"the other kinds' members are ignored", R"({"type":"terminal","terminalId":"t","path":"a","newText":"b"})",
     R"({"type":"terminal","terminalId":"t"})"},
    {"type as its index", R"({"type":1,"path":"a","newText":"b"})", R"({"type":"diff","path":"a","newText":"b"})"},
    {"by position", R"(["diff","a.rs",null,"new"])", R"({"type":"diff","path":"a.rs","newText":"new"})"},
    {"type last", R"({"terminalId":"t","type":"terminal"})", R"({"type":"terminal","terminalId":"t"})"},
};

// Index 3 is one past the last type. The tag is not counted among the positions, so
// `["terminal","t",null,1]` has length 3 against the 2 a terminal takes.
const Failure kContentFailures[] = {
    {"diff without new text", R"({"type":"diff","path":"a"})", "missing field `newText`"},
    {"unknown type", R"({"type":"image"})", "unknown variant `image`, expected one of `content`, `diff`, `terminal`"},
    {"no type", R"({"content":{"type":"text","text":"a"}})", "missing field `type`"},
    {"block that fails", R"({"type":"content","content":{"type":"text"}})", "missing field `text`"},
    {"path a number", R"({"type":"diff","path":5,"newText":"x"})", "invalid type: integer `5`, expected path string"},
    {"index out of range", R"({"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
    {"terminal without id", R"({"type":"terminal"})", "missing field `terminalId`"},
    {"too many positions", R"(["terminal","t",null,1])", "invalid length 3, expected 2 elements in sequence"},
    {"a number", "5", "invalid type: integer `5`, expected internally tagged enum ToolCallContent"},
};

TEST(ToolCallContent, RoundTrip) { testing::expect_round_trips<ToolCallContent>(kContents); }

// These errors are seen only when an entry is read alone; inside the content list of a call or an
// update, an entry that fails is left out.
TEST(ToolCallContent, RejectsEntriesOfNoKnownShape) { testing::expect_failures<ToolCallContent>(kContentFailures); }

TEST(ToolCallContent, NoOldTextDiffersFromEmpty) {
    auto none = ToolCallContent::from_json(testing::parsed(R"({"type":"diff","path":"a","newText":"b"})"));
    auto empty =
        ToolCallContent::from_json(testing::parsed(R"({"type":"diff","path":"a","oldText":"","newText":"b"})"));
    ASSERT_TRUE(none && empty);
    // std::get throws if the payload is not a Diff, so this also checks which type was chosen.
    EXPECT_FALSE(std::get<Diff>(none->payload).old_text);
    // Comparing with an optional that holds "" demands both that a value is present and that it is
    // empty; a missing old text would not compare equal.
    EXPECT_EQ(std::get<Diff>(empty->payload).old_text, std::optional<std::string>(""));
}

// The enum readers are strict where the records are lenient: `running` is an error here, yet a
// ToolCall turns it into `pending` and an update drops it.
TEST(ToolCallEnums, ReadingErrors) {
    // In object form the single key is the name and its value must be empty: kCalls accepts null
    // and `{}`, while 1 fails here. No key and two keys give the same message.
    const Failure kinds[] = {
        {"object with a value", R"({"edit":1})", "invalid type: integer `1`, expected unit"},
        {"empty object", "{}", "invalid value: map, expected map with a single key"},
        {"two members", R"({"edit":null,"read":null})", "invalid value: map, expected map with a single key"},
        {"number", "4", "invalid type: integer `4`, expected string or map"},
        {"null", "null", "invalid type: unit value, expected string or map"},
    };
    // The enums are read by free functions, so the reader is passed as a lambda instead of naming
    // a record type.
    testing::expect_failures(kinds, [](const Json& v) { return read_tool_call_kind(v); });
    const Failure statuses[] = {
        {"unknown", R"("running")",
         "unknown variant `running`, expected one of `pending`, `in_progress`, `completed`, `failed`"},
        {"number", "1", "invalid type: integer `1`, expected string or map"},
    };
    testing::expect_failures(statuses, [](const Json& v) { return read_tool_call_status(v); });
    // Only the path is required of a location. A call's list leaves out an entry that fails this
    // way.
    const Failure locations[] = {
        {"no path", R"({"line":3})", "missing field `path`"},
        {"path a number", R"({"path":1})", "invalid type: integer `1`, expected path string"},
        {"a string", R"("a.rs")", "invalid type: string \"a.rs\", expected struct ToolCallLocation"},
    };
    testing::expect_failures<ToolCallLocation>(locations);
}

}  // namespace
}  // namespace acp
