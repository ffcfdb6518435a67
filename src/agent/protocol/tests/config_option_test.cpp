/*
 * Checks how session configuration options are read from JSON and written back as text. Most cases
 * sit in constant tables that pair an input with the text or the error message expected from it,
 * and shared helpers run the option type and its nested types over those tables. The remaining
 * tests look inside the record that was read, at its category and kind of choices, and try the
 * list reader, which passes over entries it cannot read. No test changes anything another one
 * uses, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "agent/protocol/config_option.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// The third string of a row is the text expected back; without it the input must come back
// unchanged. Members are written in the order id, name, description, category, type, currentValue,
// options, _meta. Kind and category may be sent as an index: type 1 is written as boolean,
// category 2 as model_config, and category 4 is past the end and dropped. Choices are tried as a
// flat list before groups, so ["g","G",[["a","A"]]] alone becomes choice g. Beside the object
// group h, which has no value, the flat reading fails and the same array becomes group g.
const RoundTrip kOptions[] = {
    {"select with no choices", R"({"id":"model","name":"Model","type":"select","currentValue":"x","options":[]})"},
    {"boolean with an extra key", R"({"id":"web","name":"Web","type":"boolean","currentValue":true,"extra":1})",
     R"({"id":"web","name":"Web","type":"boolean","currentValue":true})"},
    {"every member",
     R"({"id":"effort","name":"Effort","description":"How hard","category":"thought_level","type":"select","currentValue":"high","options":[{"value":"low","name":"Low","description":"Fast","_meta":{"a":1}},{"value":"high","name":"High"}],"_meta":{"b":2}})"},
    {"members in any order", R"({"_meta":{"a":1},"type":"boolean","currentValue":false,"name":"N","id":"i"})",
     R"({"id":"i","name":"N","type":"boolean","currentValue":false,"_meta":{"a":1}})"},
    {"kind as index 1", R"({"id":"i","name":"N","type":1,"currentValue":true})",
     R"({"id":"i","name":"N","type":"boolean","currentValue":true})"},
    {"kind as index 0", R"({"id":"i","name":"N","type":0,"currentValue":"a","options":[]})",
     R"({"id":"i","name":"N","type":"select","currentValue":"a","options":[]})"},
    {"custom category keeps its text",
     R"({"id":"i","name":"N","category":"Model","type":"boolean","currentValue":true})"},
    {"empty custom category", R"({"id":"i","name":"N","category":"","type":"boolean","currentValue":true})"},
    {"category by index", R"({"id":"i","name":"N","category":2,"type":"boolean","currentValue":true})",
     R"({"id":"i","name":"N","category":"model_config","type":"boolean","currentValue":true})"},
    {"category as a one-member object",
     R"({"id":"i","name":"N","category":{"mode":null},"type":"boolean","currentValue":true})",
     R"({"id":"i","name":"N","category":"mode","type":"boolean","currentValue":true})"},
    {"category that does not read is left out",
     R"({"id":"i","name":"N","category":{"foo":null},"type":"boolean","currentValue":true})",
     R"({"id":"i","name":"N","type":"boolean","currentValue":true})"},
    {"category of an unknown index is left out",
     R"({"id":"i","name":"N","category":4,"type":"boolean","currentValue":true})",
     R"({"id":"i","name":"N","type":"boolean","currentValue":true})"},
    {"null category", R"({"id":"i","name":"N","category":null,"type":"boolean","currentValue":true})",
     R"({"id":"i","name":"N","type":"boolean","currentValue":true})"},
    {"decoration of the wrong kind is dropped",
     R"({"id":"i","name":"N","description":5,"_meta":"m","type":"boolean","currentValue":true})",
     R"({"id":"i","name":"N","type":"boolean","currentValue":true})"},
    {"groups",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"g1","name":"G1","options":[{"value":"a","name":"A"}]},{"group":"g2","name":"G2","options":[],"_meta":{}}]})"},
    {"a group keeps the choices that read",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"g","name":"G","options":[{"name":"no value"},{"value":"a","name":"A"}]}]})",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"g","name":"G","options":[{"value":"a","name":"A"}]}]})"},
    {"a group with null choices has none",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"g","name":"G","options":null}]})",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"g","name":"G","options":[]}]})"},
    {"an entry with group members is still a plain choice",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"value":"a","name":"A","group":"g","options":[]}]})",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"value":"a","name":"A"}]})"},
    {"choices by position",
     R"({"id":"m","name":"M","type":"select","currentValue":"zz","options":[["a","A"],["b","B","about b"]]})",
     R"({"id":"m","name":"M","type":"select","currentValue":"zz","options":[{"value":"a","name":"A"},{"value":"b","name":"B","description":"about b"}]})"},
    {"a group by position reads as a plain choice first",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[["g","G",[["a","A"]]]]})",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"value":"g","name":"G"}]})"},
    {"group by position beside groups",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"h","name":"H","options":[]},["g","G",[["a","A"]]]]})",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"h","name":"H","options":[]},{"group":"g","name":"G","options":[{"value":"a","name":"A"}]}]})"},
};

// Messages are compared as well, so the order of checks counts: an empty object reports id
// although name and type are missing too, and an id of 5 is reported before the missing type.
// Trouble inside options gives one general message, because the list is tried as flat choices and
// then as groups, and fails when neither fits. A mixed list fails both ways: its second entry has
// no value, its first has no group.
const Failure kOptionFailures[] = {
    {"boolean given as text", R"({"id":"i","name":"N","type":"boolean","currentValue":"true"})",
     "invalid type: string \"true\", expected a boolean"},
    {"unknown kind", R"({"id":"i","name":"N","type":"toggle","currentValue":true})",
     "unknown variant `toggle`, expected `select` or `boolean`"},
    {"kinds are case-sensitive", R"({"id":"i","name":"N","type":"Select","currentValue":"a","options":[]})",
     "unknown variant `Select`, expected `select` or `boolean`"},
    {"no kind", R"({"id":"i","name":"N","currentValue":true})", "missing field `type`"},
    {"empty object", "{}", "missing field `id`"},
    {"no name", R"({"id":"i","type":"boolean","currentValue":true})", "missing field `name`"},
    {"kind index 2", R"({"id":"i","name":"N","type":2})",
     "invalid value: integer `2`, expected variant index 0 <= i < 2"},
    {"kind a boolean", R"({"id":"i","name":"N","type":true})",
     "invalid type: boolean `true`, expected variant identifier"},
    {"mixed choices and groups",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"value":"a","name":"A"},{"group":"g","name":"G","options":[]}]})",
     "data did not match any variant of untagged enum SessionConfigSelectOptions"},
    {"choices as an object",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":{"value":"a","name":"A"}})",
     "data did not match any variant of untagged enum SessionConfigSelectOptions"},
    {"a choice of one position", R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[["a"]]})",
     "data did not match any variant of untagged enum SessionConfigSelectOptions"},
    {"a group without choices",
     R"({"id":"m","name":"M","type":"select","currentValue":"a","options":[{"group":"g","name":"G"}]})",
     "data did not match any variant of untagged enum SessionConfigSelectOptions"},
    {"select without current value", R"({"id":"m","name":"M","type":"select","options":[]})",
     "missing field `currentValue`"},
    {"select without choices", R"({"id":"m","name":"M","type":"select","currentValue":"a"})",
     "missing field `options`"},
    {"select current value a number", R"({"id":"m","name":"M","type":"select","currentValue":1,"options":[]})",
     "invalid type: integer `1`, expected a string"},
    {"id a number", R"({"id":5,"name":"N"})", "invalid type: integer `5`, expected a string"},
    {"id null", R"({"id":null,"name":"N"})", "invalid type: unit value, expected a string"},
    {"an array", R"(["i","N"])", "invalid type: sequence, expected struct SessionConfigOption"},
};

// The record type is spelled out because the rows hold only text and cannot tell the helper which
// reader to run.
TEST(SessionConfigOption, RoundTrip) { testing::expect_round_trips<SessionConfigOption>(kOptions); }

// The counterpart of the forgiving rows in kOptions. A description of 5 is dropped there and the
// option still reads, whereas a boolean option whose currentValue is the text "true" has to fail
// here and not be converted.
TEST(SessionConfigOption, StrictInWhatMatters) { testing::expect_failures<SessionConfigOption>(kOptionFailures); }

// Round trips compare text alone, and "Model" would look the same however it was stored. This test
// therefore looks at the record: the capital M means no fixed category matches, so the value must
// be Other while text() still gives the spelling that was sent.
TEST(SessionConfigOption, RecordsTheKindAndCategory) {
    auto option = SessionConfigOption::from_json(testing::parsed(
        R"({"id":"m","name":"M","category":"Model","type":"select","currentValue":"a","options":[{"group":"g","name":"G","options":[]}]})"));
    ASSERT_TRUE(option);
    // A category that cannot be read leaves this member empty without failing the option, so a
    // readable option does not yet mean there is a category to look at.
    ASSERT_TRUE(option->category);
    EXPECT_EQ(option->category->value, SessionConfigOptionCategory::Value::Other);
    EXPECT_EQ(option->category->text(), "Model");
    // If the kind held the boolean alternative, std::get would throw and the test would fail here.
    const auto& select = std::get<SessionConfigSelect>(option->kind);
    // The only group has no choices, so the answer must come from the shape of the entry, not from
    // what it contains.
    EXPECT_TRUE(select.options.grouped());
    // No choice named "a" exists in this input. The reader keeps the current value without
    // matching it against the choices, as the "zz" row in kOptions shows too.
    EXPECT_EQ(select.current_value, "a");
}

// Reads the nested types directly, because their own messages are lost inside an option: a bad
// choice turns into the general message about options, and a bad category simply disappears.
TEST(SessionConfigOption, PartsReadOnTheirOwn) {
    // In array form a choice has four positions, of which only value and name are required, so
    // ["a","A"] reads. When a required position is missing, the number in the message is its
    // zero-based place: value is 0 and name is 1. With too many positions the number is the actual
    // length, 5 here.
    const Failure choices[] = {
        {"no name", R"({"value":"a"})", "missing field `name`"},
        {"empty array", "[]", "invalid length 0, expected struct SessionConfigSelectOption with 4 elements"},
        {"value alone", R"(["a"])", "invalid length 1, expected struct SessionConfigSelectOption with 4 elements"},
        {"five positions", R"(["a","A",null,null,1])", "invalid length 5, expected 4 elements in sequence"},
        {"a string", R"("a")", "invalid type: string \"a\", expected struct SessionConfigSelectOption"},
    };
    testing::expect_failures<SessionConfigSelectOption>(choices);
    // The choices stand third and are required, hence length 2 in the message. Leaving them out is
    // an error, but a null there reads as an empty group, and a choice that cannot be read is left
    // out without failing its group.
    const Failure groups[] = {
        {"no choices", R"({"group":"g","name":"G"})", "missing field `options`"},
        {"two positions", R"(["g","G"])", "invalid length 2, expected struct SessionConfigSelectGroup with 4 elements"},
        {"a string", R"("g")", "invalid type: string \"g\", expected struct SessionConfigSelectGroup"},
    };
    testing::expect_failures<SessionConfigSelectGroup>(groups);
    // Texts are missing from this table because even an empty or unknown one reads as a custom
    // category. Indices stop at 3, and the object form needs a known name with a null value, so
    // {"mode":null} reads and {"mode":1} does not.
    const Failure categories[] = {
        {"null", "null", "data did not match any variant of untagged enum SessionConfigOptionCategory"},
        {"index 4", "4", "data did not match any variant of untagged enum SessionConfigOptionCategory"},
        {"object with a value", R"({"mode":1})",
         "data did not match any variant of untagged enum SessionConfigOptionCategory"},
    };
    testing::expect_failures<SessionConfigOptionCategory>(categories);
    // An empty array would fit either shape; the flat list wins because it is tried first. The
    // second row must stay a group even with nothing in it, since its entry has no value and
    // cannot be a choice.
    const RoundTrip lists[] = {
        {"empty list is a flat list", "[]"},
        {"one empty group", R"([{"group":"g","name":"G","options":[]}])"},
    };
    testing::expect_round_trips<SessionConfigSelectOptions>(lists);
}

}  // namespace
}  // namespace acp

namespace acp {
namespace {

// One unreadable option must not cost the user the others: "dial" is no known kind, so b is left
// out while a and c remain.
TEST(SessionConfigOption, ListKeepsTheOptionsThatRead) {
    auto options = read_config_options(testing::parsed(
        R"([{"id":"a","name":"A","type":"boolean","currentValue":true},{"id":"b","name":"B","type":"dial"},{"id":"c","name":"C","type":"boolean","currentValue":false}])"));
    // The size is asserted first because the next lines index into the list.
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].id, "a");
    // The gap left by b is closed and the order kept, so c moves from index 2 to index 1.
    EXPECT_EQ(options[1].id, "c");
    // An input that is not an array gives an empty list and no error, so a caller cannot tell it
    // from a list where nothing was readable.
    EXPECT_TRUE(read_config_options(testing::parsed(R"({"id":"a"})")).empty());
}

}  // namespace
}  // namespace acp
