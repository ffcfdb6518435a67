/*
 * Checks how a permission request, with its tool call and list of answers, is read from JSON and
 * written back. One table holds texts that must read, with the form expected on writing, and the
 * other holds texts that must be refused with an exact message. The border between them is the
 * point: unknown keys, unreadable metadata and an unreadable tool call kind are dropped, but a
 * fault in an answer, the session id or the outer shape fails the request.
 */
#include <gtest/gtest.h>

#include "agent/protocol/permission.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// Several spellings are accepted but one is written: an answer given as `["a","A","allow_once"]`
// comes back as an object, and a kind given as `{"reject_once":null}` comes back as plain text. An
// empty list of answers is valid and is still written. Answers keep the order they arrived in; the
// last row has id "2" before "1" so that sorting by id would show.
const RoundTrip kRequests[] = {
    {"every kind of answer",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1","kind":"execute","title":"Run ls"},"options":[{"optionId":"allow","name":"Allow","kind":"allow_once"},{"optionId":"always","name":"Always","kind":"allow_always"},{"optionId":"no","name":"Reject","kind":"reject_once"},{"optionId":"never","name":"Never","kind":"reject_always","_meta":{"x":1}}],"_meta":{"r":[]}})"},
    {"no answers", R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[]})"},
    {"extra keys and bad metadata are dropped",
     R"({"sessionId":"s1","extra":1,"_meta":5,"toolCall":{"toolCallId":"t1"},"options":[{"optionId":"a","name":"A","kind":"allow_once","icon":"x","_meta":"m"}]})",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[{"optionId":"a","name":"A","kind":"allow_once"}]})"},
    {"answer by position", R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[["a","A","allow_once"]]})",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[{"optionId":"a","name":"A","kind":"allow_once"}]})"},
    {"kind as a one-member object",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[{"optionId":"a","name":"A","kind":{"reject_once":null}}]})",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[{"optionId":"a","name":"A","kind":"reject_once"}]})"},
    {"tool call whose kind does not read",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1","kind":7,"status":"completed"},"options":[]})",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1","status":"completed"},"options":[]})"},
    {"by position", R"(["s1",{"toolCallId":"t1"},[],{"m":1}])",
     R"({"sessionId":"s1","toolCall":{"toolCallId":"t1"},"options":[],"_meta":{"m":1}})"},
    {"order of answers is kept",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"2","name":"B","kind":"reject_always"},{"optionId":"1","name":"A","kind":"allow_always"}]})"},
};

// Has to be defined before the table below. Neither is a compile-time constant, and such objects
// in one source file are initialised in order of definition, so a later definition would leave the
// table appending a string that does not exist yet.
const std::string kKinds = "expected one of `allow_once`, `allow_always`, `reject_once`, `reject_always`";

// When several fields are missing, the first in field order is reported: without session and tool
// call the message names `sessionId`. Arrays may omit only the trailing metadata, so an answer
// needs three or four elements; two and five fail with different wordings. A kind is matched
// exactly, including case, and in object form its value must be null: even `{"allow_once":{}}` is
// refused, although plan entries accept that form for their status. The tool call, unlike the
// request and its answers, cannot be given as an array.
const Failure kRequestFailures[] = {
    {"no tool call", R"({"sessionId":"s1","options":[]})", "missing field `toolCall`"},
    {"no session and no tool call", R"({"options":[]})", "missing field `sessionId`"},
    {"no answers", R"({"sessionId":"s1","toolCall":{"toolCallId":"t"}})", "missing field `options`"},
    {"kind cut short",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":"allow"}]})",
     "unknown variant `allow`, " + kKinds},
    {"kind in another case",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":"Allow_Once"}]})",
     "unknown variant `Allow_Once`, " + kKinds},
    {"answers as an object", R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":{}})",
     "invalid type: map, expected a sequence"},
    {"answer of two positions", R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[["a","A"]]})",
     "invalid length 2, expected struct PermissionOption with 4 elements"},
    {"answer of five positions",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[["a","A","allow_once",null,1]]})",
     "invalid length 5, expected fewer elements in array"},
    {"answer a number", R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[5]})",
     "invalid type: integer `5`, expected struct PermissionOption"},
    {"answer without id",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"name":"A","kind":"allow_once"}]})",
     "missing field `optionId`"},
    {"answer without label",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","kind":"allow_once"}]})",
     "missing field `name`"},
    {"answer without kind",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A"}]})",
     "missing field `kind`"},
    {"a bad answer after a good one",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":"allow_once"},{"optionId":"b","name":7,"kind":"allow_once"}]})",
     "invalid type: integer `7`, expected a string"},
    {"kind with a value",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":{"allow_once":1}}]})",
     "invalid type: integer `1`, expected unit"},
    {"kind with an empty object value",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":{"allow_once":{}}}]})",
     "invalid type: map, expected unit"},
    {"kind an empty object",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":{}}]})",
     "invalid value: map, expected map with a single key"},
    {"kind a number",
     R"({"sessionId":"s","toolCall":{"toolCallId":"t"},"options":[{"optionId":"a","name":"A","kind":1}]})",
     "invalid type: integer `1`, expected string or map"},
    {"two positions", R"(["s1",{"toolCallId":"t"}])",
     "invalid length 2, expected struct RequestPermissionRequest with 4 elements"},
    {"five positions", R"(["s1",{"toolCallId":"t"},[],null,1])", "invalid length 5, expected fewer elements in array"},
    {"a string", R"("x")", "invalid type: string \"x\", expected struct RequestPermissionRequest"},
    {"null", "null", "invalid type: unit value, expected struct RequestPermissionRequest"},
    {"tool call without id", R"({"sessionId":"s","toolCall":{"title":"x"},"options":[]})",
     "missing field `toolCallId`"},
    {"tool call as an array", R"({"sessionId":"s","toolCall":["t"],"options":[]})",
     "invalid type: sequence, expected struct ToolCallUpdate"},
    {"session id a number", R"({"sessionId":1,"toolCall":{"toolCallId":"t"},"options":[]})",
     "invalid type: integer `1`, expected a string"},
};

TEST(RequestPermissionRequest, RoundTrip) { testing::expect_round_trips<RequestPermissionRequest>(kRequests); }

// There is no partial result here, in contrast to the authentication method list, which skips bad
// entries. In the row with a good answer followed by one whose name is 7, the good answer does not
// save the request, so a user is not offered a shortened set of choices.
TEST(RequestPermissionRequest, EveryFaultRejectsTheWholeRequest) {
    testing::expect_failures<RequestPermissionRequest>(kRequestFailures);
}

}  // namespace
}  // namespace acp
