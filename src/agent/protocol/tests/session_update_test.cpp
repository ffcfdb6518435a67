/*
 * Checks how session updates, and the notifications that carry them, are read from JSON and
 * written back. Tables of cases go through the shared helpers, which call the record's from_json
 * and to_json; most readings are judged by the text they write, and failures by their exact
 * message. Separate tests look at what text alone does not show: the kind and payload inside a
 * record, a cleared member against one not given, and id storage shared between copies. One more
 * test builds input too deep or too long for a table. No test depends on another having run.
 */
#include <gtest/gtest.h>

#include "agent/protocol/session_update.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// Tail of the message for a tag that names no kind, joined after "unknown variant `...`, " in two
// cases of kUpdateFailures. The message is compared whole, so the names must stand here in the
// order the reader lists them, and a kind added to the reader must be added here too.
constexpr const char* kFourteen =
    "expected one of `user_message_chunk`, `agent_message_chunk`, `agent_thought_chunk`, `tool_call`, "
    "`tool_call_update`, `plan`, `available_commands_update`, `current_mode_update`, `config_option_update`, "
    "`session_info_update`, `usage_update`, `notice`, `compaction_update`, `compaction_summary_chunk`";

// A case with one text must come back unchanged; a second text is what the writer gives instead.
// Optional members of the wrong kind are dropped, and lists lose only the entries that fail. Null
// is not treated alike everywhere: a null `messageId` or `cost` disappears, while a null `title`
// of session information or `summary` of a compaction is written back as null. In array form the
// members follow the tag by position: `["plan",[["a",{"high":null},{"in_progress":{}}]]]` gives
// one entry with content `a`, priority `high` and status `in_progress`, each enum named by the
// single key of an object.
const RoundTrip kUpdates[] = {
    // Chunks.
    {"agent message chunk", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})"},
    {"user message chunk with id and meta",
     R"({"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"Hello"},"messageId":"m1","_meta":{"x":1}})"},
    {"thought chunk",
     R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"image","data":"AA==","mimeType":"image/png"}})"},
    {"tag given last", R"({"content":{"type":"text","text":"Hi"},"sessionUpdate":"agent_message_chunk"})",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})"},
    {"message id of the wrong kind is dropped",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"},"messageId":42})",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})"},
    {"null message id is none",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"},"messageId":null})",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})"},
    {"chunk by position", R"(["agent_message_chunk",{"type":"text","text":"Hi"},"m1"])",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"},"messageId":"m1"})"},
    {"extra members are ignored",
     R"({"sessionUpdate":"agent_message_chunk","foo":1,"content":{"type":"text","text":"Hi","bar":[]}})",
     R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}})"},
    {"a repeated tag means the last one",
     R"({"sessionUpdate":"plan","sessionUpdate":"current_mode_update","currentModeId":"x"})",
     R"({"sessionUpdate":"current_mode_update","currentModeId":"x"})"},
    // Tool calls (their own records are tested with the tool calls).
    {"tool call", R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"x"})"},
    {"tool call by position", R"(["tool_call","t1","Read"])",
     R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Read"})"},
    {"tool call update", R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})"},
    // Plans.
    {"plan",
     R"({"sessionUpdate":"plan","entries":[{"content":"Read","priority":"high","status":"pending"},{"content":"Write","priority":"low","status":"in_progress","_meta":{}}]})"},
    {"empty plan", R"({"sessionUpdate":"plan","entries":[]})"},
    {"plan entries of the wrong kind give none", R"({"sessionUpdate":"plan","entries":"soon"})",
     R"({"sessionUpdate":"plan","entries":[]})"},
    {"a bad plan entry is left out of the others",
     R"({"sessionUpdate":"plan","entries":[{"content":"a","priority":"high","status":"pending"},{"content":"b","priority":"urgent","status":"pending"},{"content":"c","priority":"medium","status":"completed"}]})",
     R"({"sessionUpdate":"plan","entries":[{"content":"a","priority":"high","status":"pending"},{"content":"c","priority":"medium","status":"completed"}]})"},
    {"plan by position with entries by position", R"(["plan",[["a",{"high":null},{"in_progress":{}}]]])",
     R"({"sessionUpdate":"plan","entries":[{"content":"a","priority":"high","status":"in_progress"}]})"},
    // Commands.
    {"available commands",
     R"({"sessionUpdate":"available_commands_update","availableCommands":[{"name":"web","description":"Search","input":{"hint":"query"}},{"name":"test","description":"Run tests"}]})"},
    {"commands of the wrong kind give none",
     R"({"sessionUpdate":"available_commands_update","availableCommands":null})",
     R"({"sessionUpdate":"available_commands_update","availableCommands":[]})"},
    {"a command with a bad input is left out",
     R"({"sessionUpdate":"available_commands_update","availableCommands":[{"name":"a","description":"A","input":{"hint":5}},{"name":"b","description":"B","input":null}]})",
     R"({"sessionUpdate":"available_commands_update","availableCommands":[{"name":"b","description":"B"}]})"},
    // Mode.
    {"mode", R"({"sessionUpdate":"current_mode_update","currentModeId":"code"})"},
    {"mode by position", R"(["current_mode_update","code"])",
     R"({"sessionUpdate":"current_mode_update","currentModeId":"code"})"},
    // Options.
    {"config options",
     R"({"sessionUpdate":"config_option_update","configOptions":[{"id":"model","name":"Model","category":"model","type":"select","currentValue":"fast","options":[{"value":"fast","name":"Fast"},{"value":"deep","name":"Deep","description":"Slow"}]},{"id":"web","name":"Web search","type":"boolean","currentValue":true}]})"},
    {"an option of an unknown kind is left out",
     R"({"sessionUpdate":"config_option_update","configOptions":[{"id":"a","name":"A","type":"boolean","currentValue":false},{"id":"b","name":"B","type":"slider","currentValue":3},1]})",
     R"({"sessionUpdate":"config_option_update","configOptions":[{"id":"a","name":"A","type":"boolean","currentValue":false}]})"},
    {"options of the wrong kind give none", R"({"sessionUpdate":"config_option_update","configOptions":{}})",
     R"({"sessionUpdate":"config_option_update","configOptions":[]})"},
    // Session information.
    {"session information with only the tag", R"({"sessionUpdate":"session_info_update"})"},
    {"title cleared", R"({"sessionUpdate":"session_info_update","title":null})"},
    {"title and time", R"({"sessionUpdate":"session_info_update","title":"T","updatedAt":"2025-06-01T10:00:00Z"})"},
    {"title of the wrong kind is not given", R"({"sessionUpdate":"session_info_update","title":7,"updatedAt":null})",
     R"({"sessionUpdate":"session_info_update","updatedAt":null})"},
    // Usage.
    {"usage", R"({"sessionUpdate":"usage_update","used":1200,"size":200000})"},
    {"usage with cost", R"({"sessionUpdate":"usage_update","used":0,"size":0,"cost":{"amount":0.5,"currency":"USD"}})"},
    {"largest count", R"({"sessionUpdate":"usage_update","used":18446744073709551615,"size":1})"},
    {"a cost without currency is no cost",
     R"({"sessionUpdate":"usage_update","used":1200,"size":200000,"cost":{"amount":0.5}})",
     R"({"sessionUpdate":"usage_update","used":1200,"size":200000})"},
    {"null cost", R"({"sessionUpdate":"usage_update","used":1,"size":2,"cost":null})",
     R"({"sessionUpdate":"usage_update","used":1,"size":2})"},
    {"integer amount becomes a float",
     R"({"sessionUpdate":"usage_update","used":1,"size":2,"cost":{"amount":3,"currency":"EUR"}})",
     R"({"sessionUpdate":"usage_update","used":1,"size":2,"cost":{"amount":3.0,"currency":"EUR"}})"},
    {"usage by position", R"(["usage_update",5,10,[0.25,"USD"]])",
     R"({"sessionUpdate":"usage_update","used":5,"size":10,"cost":{"amount":0.25,"currency":"USD"}})"},
    // Notices.
    {"notice", R"({"sessionUpdate":"notice","severity":"warning","title":"x"})"},
    {"notice of another severity", R"({"sessionUpdate":"notice","severity":"critical","title":"x","description":"d"})"},
    {"severity is not case-folded", R"({"sessionUpdate":"notice","severity":"Warning","title":"x"})"},
    {"severity as a one-member object", R"({"sessionUpdate":"notice","severity":{"error":null},"title":"x"})",
     R"({"sessionUpdate":"notice","severity":"error","title":"x"})"},
    {"description of the wrong kind is dropped",
     R"({"sessionUpdate":"notice","severity":"info","title":"x","description":5})",
     R"({"sessionUpdate":"notice","severity":"info","title":"x"})"},
    // Compaction.
    {"compaction started", R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"in_progress"})"},
    {"compaction of another status", R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"paused"})"},
    {"canceled with one l is another status",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"canceled"})"},
    {"compaction done with summary",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed","summary":[{"type":"text","text":"a"}],"error":null,"_meta":null})"},
    {"empty summary", R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"cancelled","summary":[]})"},
    {"cleared summary",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"failed","summary":null,"error":"out of tokens","_meta":{"k":1}})"},
    {"summary of the wrong kind is not given",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed","summary":"done"})",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed"})"},
    {"summary keeps the blocks that read",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed","summary":[{"type":"text","text":"a"},7]})",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed","summary":[{"type":"text","text":"a"}]})"},
    {"error and meta of the wrong kind are not given",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"failed","error":{"code":1},"_meta":[]})",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"failed"})"},
    {"status as a one-member object",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":{"completed":null}})",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed"})"},
    {"summary chunk",
     R"({"sessionUpdate":"compaction_summary_chunk","compactionId":"c1","content":{"type":"text","text":"so far"}})"},
};

// Required members fail the whole update, and with several missing the first is named: no counts
// at all reports `used`. In array form the tag is taken off before positions are counted, so
// `["agent_message_chunk"]` has length 0 and `["plan",[],null,1]` has length 3 against the 2 that
// Plan takes. Counts must be written as integers: `200000.0` is refused although it is whole,
// whereas a cost amount of 3 is accepted and written as 3.0. A status or severity may be an
// unfamiliar string, but not a number.
const Failure kUpdateFailures[] = {
    {"unknown tag", R"({"sessionUpdate":"agent_message","content":{"type":"text","text":"Hi"}})",
     std::string("unknown variant `agent_message`, ") + kFourteen},
    {"tag with a capital", R"({"sessionUpdate":"Plan","entries":[]})",
     std::string("unknown variant `Plan`, ") + kFourteen},
    {"no tag", R"({"content":{"type":"text","text":"Hi"}})", "missing field `sessionUpdate`"},
    {"tag as a number", R"({"sessionUpdate":5})", "invalid type: integer `5`, expected variant identifier"},
    {"null", "null", "invalid type: unit value, expected internally tagged enum SessionUpdate"},
    {"a number", "12", "invalid type: integer `12`, expected internally tagged enum SessionUpdate"},
    {"empty array", "[]", "missing field `sessionUpdate`"},
    {"chunk without content", R"({"sessionUpdate":"agent_message_chunk"})", "missing field `content`"},
    {"chunk whose block fails", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text"}})",
     "missing field `text`"},
    {"chunk with a tag alone", R"(["agent_message_chunk"])",
     "invalid length 0, expected struct ContentChunk with 3 elements"},
    {"plan without entries", R"({"sessionUpdate":"plan"})", "missing field `entries`"},
    {"plan tag alone", R"(["plan"])", "invalid length 0, expected struct Plan with 2 elements"},
    {"plan with too many positions", R"(["plan",[],null,1])", "invalid length 3, expected 2 elements in sequence"},
    {"commands missing", R"({"sessionUpdate":"available_commands_update"})", "missing field `availableCommands`"},
    {"options missing", R"({"sessionUpdate":"config_option_update"})", "missing field `configOptions`"},
    {"mode tag alone", R"(["current_mode_update"])",
     "invalid length 0, expected struct CurrentModeUpdate with 2 elements"},
    {"mode id a number", R"({"sessionUpdate":"current_mode_update","currentModeId":5})",
     "invalid type: integer `5`, expected a string"},
    {"tool call update by position", R"(["tool_call_update","t1"])",
     "invalid type: sequence, expected struct ToolCallUpdate"},
    {"tool call without title", R"({"sessionUpdate":"tool_call","toolCallId":"t1"})", "missing field `title`"},
    {"negative count", R"({"sessionUpdate":"usage_update","used":-1,"size":1})",
     "invalid value: integer `-1`, expected u64"},
    {"fractional count", R"({"sessionUpdate":"usage_update","used":12.5,"size":1})",
     "invalid type: floating point `12.5`, expected u64"},
    {"whole float count", R"({"sessionUpdate":"usage_update","used":1,"size":200000.0})",
     "invalid type: floating point `200000.0`, expected u64"},
    {"count as text", R"({"sessionUpdate":"usage_update","used":"12","size":1})",
     "invalid type: string \"12\", expected u64"},
    {"no counts", R"({"sessionUpdate":"usage_update"})", "missing field `used`"},
    {"no size", R"({"sessionUpdate":"usage_update","used":1})", "missing field `size`"},
    {"usage with too few positions", R"(["usage_update",1])",
     "invalid length 1, expected struct UsageUpdate with 4 elements"},
    {"usage with too many positions", R"(["usage_update",1,2,null,null,5])",
     "invalid length 5, expected 4 elements in sequence"},
    {"notice without title", R"({"sessionUpdate":"notice","severity":"info"})", "missing field `title`"},
    {"notice without severity", R"({"sessionUpdate":"notice","title":"x"})", "missing field `severity`"},
    {"severity as a number", R"({"sessionUpdate":"notice","severity":2,"title":"x"})",
     "data did not match any variant of untagged enum NoticeSeverity"},
    {"title null", R"({"sessionUpdate":"notice","severity":"info","title":null})",
     "invalid type: unit value, expected a string"},
    {"compaction without status", R"({"sessionUpdate":"compaction_update","compactionId":"c1"})",
     "missing field `status`"},
    {"compaction without id", R"({"sessionUpdate":"compaction_update","status":"completed"})",
     "missing field `compactionId`"},
    {"compaction status a number", R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":5})",
     "data did not match any variant of untagged enum CompactionStatus"},
    {"compaction status an object of another name",
     R"({"sessionUpdate":"compaction_update","compactionId":"c1","status":{"paused":null}})",
     "data did not match any variant of untagged enum CompactionStatus"},
    {"summary chunk without content", R"({"sessionUpdate":"compaction_summary_chunk","compactionId":"c1"})",
     "missing field `content`"},
};

// Naming the record type picks the helper overload that reads with its from_json and writes with
// its to_json. A case that cannot be read ends the helper at once, so the cases after it do not
// run; a mere difference in text is reported and the loop goes on.
TEST(SessionUpdate, RoundTripsEveryKind) { testing::expect_round_trips<SessionUpdate>(kUpdates); }

// The whole message is compared, so a change of wording in the reader shows up here. A case that
// unexpectedly reads well stops the loop, because there is no error to take a message from.
TEST(SessionUpdate, FailuresNameTheFault) { testing::expect_failures<SessionUpdate>(kUpdateFailures); }

// Round trips compare text and whole records; this test looks at the members a caller would use.
// Message and thought chunks both carry a ContentChunk, so the payload type cannot tell them apart
// and `kind` has to.
TEST(SessionUpdate, TellsTheKindsApart) {
    auto update = SessionUpdate::from_json(
        testing::parsed(R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hmm"}})"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->kind, SessionUpdateKind::AgentThoughtChunk);
    // The pointer is checked with ASSERT because the next line follows it; an EXPECT would carry
    // on into a null pointer if the payload were of another type.
    ASSERT_NE(update->get<ContentChunk>(), nullptr);
    EXPECT_FALSE(update->get<ContentChunk>()->message_id);

    // One update covers two of the states a member can have: `title` is present but null, and
    // `updatedAt` is absent.
    auto info = SessionUpdate::from_json(testing::parsed(R"({"sessionUpdate":"session_info_update","title":null})"));
    ASSERT_TRUE(info);
    const auto* record = info->get<SessionInfoUpdate>();
    ASSERT_NE(record, nullptr);
    // A null title is remembered as null, not folded into "not given". Merging the two would lose
    // the request to clear the title, and the "title cleared" case could no longer write
    // `"title":null` back.
    EXPECT_TRUE(record->title.is_null());
    EXPECT_FALSE(record->updated_at.is_given());

    auto notice =
        SessionUpdate::from_json(testing::parsed(R"({"sessionUpdate":"notice","severity":"critical","title":"x"})"));
    ASSERT_TRUE(notice);
    // An unfamiliar severity is no error: it becomes Other and keeps its own text. Without the
    // text, `critical` could not be written back as it came. The match is exact, so `Warning` with
    // a capital also has to keep its spelling.
    EXPECT_EQ(notice->get<Notice>()->severity.value, NoticeSeverity::Value::Other);
    EXPECT_EQ(notice->get<Notice>()->severity.text(), "critical");
}

// The envelope follows the same lenient rules as the updates: unknown keys go, and a `_meta` that
// is not an object is dropped. By position the order is session id, update, meta, and the last may
// be left off, so two of the three positions are enough.
const RoundTrip kNotifications[] = {
    {"notification",
     R"({"sessionId":"s1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi"}}})"},
    {"with meta", R"({"sessionId":"s1","update":{"sessionUpdate":"plan","entries":[]},"_meta":{"trace":"x"}})"},
    {"extra keys and meta of the wrong kind are dropped",
     R"({"foo":1,"sessionId":"s1","_meta":"x","update":{"sessionUpdate":"plan","entries":[]}})",
     R"({"sessionId":"s1","update":{"sessionUpdate":"plan","entries":[]}})"},
    {"by position", R"(["s1",{"sessionUpdate":"current_mode_update","currentModeId":"ask"}])",
     R"({"sessionId":"s1","update":{"sessionUpdate":"current_mode_update","currentModeId":"ask"}})"},
};

// There is no tag to take off here, so every position counts: `["s1"]` has length 1 against 3, and
// four positions report length 4. The wording for too many positions also differs from that of the
// tagged updates. A fault inside the nested update comes out with its own message and nothing
// added, so a plan without entries reports just "missing field `entries`".
const Failure kNotificationFailures[] = {
    {"no session", R"({"update":{"sessionUpdate":"plan","entries":[]}})", "missing field `sessionId`"},
    {"no update", R"({"sessionId":"s1"})", "missing field `update`"},
    {"session id a number", R"({"sessionId":5,"update":{"sessionUpdate":"plan","entries":[]}})",
     "invalid type: integer `5`, expected a string"},
    {"update fails", R"({"sessionId":"s1","update":{"sessionUpdate":"plan"}})", "missing field `entries`"},
    {"too few positions", R"(["s1"])", "invalid length 1, expected struct SessionNotification with 3 elements"},
    {"too many positions", R"(["s1",{"sessionUpdate":"plan","entries":[]},null,1])",
     "invalid length 4, expected fewer elements in array"},
    {"a string", R"("x")", "invalid type: string \"x\", expected struct SessionNotification"},
};

TEST(SessionNotification, RoundTrip) { testing::expect_round_trips<SessionNotification>(kNotifications); }

TEST(SessionNotification, Failures) { testing::expect_failures<SessionNotification>(kNotificationFailures); }

// Raw input is kept as JSON of any shape, so it has to survive nesting well beyond ordinary use.
// The notification, its update, 100 arrays and the innermost object make 103 levels, and a lower
// depth limit in parsing, reading or writing would fail the first case. The second looks for
// truncation of long text.
TEST(SessionNotification, KeepsDeepRawJsonAndLongText) {
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "[";
    deep += R"({"k":"v"})";
    // As many brackets are closed as were opened above; if the two loop counts differ, the text is
    // not valid JSON and parsing fails before the record is reached.
    for (int i = 0; i < 100; ++i) deep += "]";
    // Parentheses select the count-and-character constructor; braces would be taken as a list of
    // characters. The letter needs no JSON escape, so the text can come back byte for byte.
    const std::string long_text(200000, 'y');
    // The first literal stops right after the `rawInput` key, `deep` supplies its value, and the
    // two braces close the update and the notification.
    const std::string deep_call =
        R"({"sessionId":"s","update":{"sessionUpdate":"tool_call","toolCallId":"t","title":"x","rawInput":)" + deep +
        "}}";
    // The closing literal begins with the quote that ends the long text; its three braces then
    // close the content block, the update and the notification.
    const std::string long_chunk =
        R"({"sessionId":"s","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":")" +
        long_text + R"("}}})";
    // No output text is given, so each case must come back exactly as it went in. The members are
    // therefore built above in the order the writer uses, without spaces.
    const RoundTrip cases[] = {{"deep raw input", deep_call}, {"long chunk", long_chunk}};
    testing::expect_round_trips<SessionNotification>(cases);
}

// Copying a notification must not duplicate the characters of its session id. The rest of the file
// would pass just as well with ids copied in full, so this is the one place that holds the sharing
// in place.
TEST(SessionNotification, SharesIdsBetweenCopies) {
    auto notification = SessionNotification::from_json(testing::parsed(
        R"({"sessionId":"s1","update":{"sessionUpdate":"current_mode_update","currentModeId":"code"}})"));
    ASSERT_TRUE(notification);
    SessionNotification copy = *notification;
    // This compares addresses, not characters: equal pointers mean that both ids look at the same
    // buffer. With a separate std::string in each record the addresses would differ even though
    // the text is equal.
    EXPECT_EQ(copy.session_id.str().data(), notification->session_id.str().data());
    // The text is checked as well, since equal addresses alone would also hold for two ids that
    // had both lost their content.
    EXPECT_EQ(copy.session_id, "s1");
}

}  // namespace
}  // namespace acp
