/*
 * Checks three small records, a plan entry, an available command and a cost, each read directly
 * from JSON and written back. Each record has a table of accepted texts with their written form
 * and a table of refused texts with the exact message. Reading them directly makes their errors
 * visible. The tests share no state, since the cases are local to each test.
 */
#include <gtest/gtest.h>

#include "agent/protocol/plan.h"
#include "agent/protocol/usage.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// A single plan entry, command or cost is read strictly; the lists and the
// usage update that hold them leave out (or drop) one that fails.

TEST(PlanEntry, RoundTrip) {
    // An enum value may come as a one-member object whose value is null or an empty object; either
    // way it is written as plain text. Null metadata counts as absent and its key is not written.
    const RoundTrip cases[] = {
        {"extra key skipped", R"({"content":"a","priority":"high","status":"pending","id":7})",
         R"({"content":"a","priority":"high","status":"pending"})"},
        {"by position", R"(["a","medium","completed"])", R"({"content":"a","priority":"medium","status":"completed"})"},
        {"enums as one-member objects", R"({"content":"a","priority":{"low":null},"status":{"in_progress":{}}})",
         R"({"content":"a","priority":"low","status":"in_progress"})"},
        {"null meta is none", R"({"content":"a","priority":"low","status":"pending","_meta":null})",
         R"({"content":"a","priority":"low","status":"pending"})"},
    };
    testing::expect_round_trips<PlanEntry>(cases);
}

TEST(PlanEntry, ReadingErrors) {
    // Metadata is strict here: a string fails the entry, while a permission answer simply loses
    // it. With both priority and status missing, the error names priority, the earlier field.
    // Status and priority names must match exactly, so `High` is refused. Positions allow three or
    // four elements, as only the metadata may be left off.
    const Failure cases[] = {
        {"failed is not a plan status", R"({"content":"a","priority":"high","status":"failed"})",
         "unknown variant `failed`, expected one of `pending`, `in_progress`, `completed`"},
        {"priority with a capital", R"({"content":"a","priority":"High","status":"pending"})",
         "unknown variant `High`, expected one of `high`, `medium`, `low`"},
        {"status with a value", R"({"content":"a","priority":"high","status":{"in_progress":1}})",
         "invalid type: integer `1`, expected unit"},
        {"status an empty object", R"({"content":"a","priority":"high","status":{}})",
         "invalid value: map, expected map with a single key"},
        {"status a number", R"({"content":"a","priority":"high","status":1})",
         "invalid type: integer `1`, expected string or map"},
        {"two positions", R"(["a","high"])", "invalid length 2, expected struct PlanEntry with 4 elements"},
        {"five positions", R"(["a","high","pending",null,1])", "invalid length 5, expected 4 elements in sequence"},
        {"neither priority nor status", R"({"content":"a"})", "missing field `priority`"},
        {"content a number", R"({"content":1,"priority":"high","status":"pending"})",
         "invalid type: integer `1`, expected a string"},
        {"meta a string", R"({"content":"a","priority":"high","status":"pending","_meta":"m"})",
         "invalid type: string \"m\", expected a map"},
        {"a number", "5", "invalid type: integer `5`, expected struct PlanEntry"},
    };
    testing::expect_failures<PlanEntry>(cases);
}

TEST(AvailableCommand, RoundTrip) {
    // Null input means no input, and its key is left out on writing. Input given as `["h"]` fills
    // the hint and is written as an object. Empty metadata objects are kept.
    const RoundTrip cases[] = {
        {"name and description", R"({"name":"a","description":"d"})"},
        {"null input and an extra key", R"({"name":"a","description":"d","input":null,"category":"x"})",
         R"({"name":"a","description":"d"})"},
        {"unstructured input",
         R"({"name":"web","description":"Search","input":{"hint":"query","_meta":{}},"_meta":{"m":1}})"},
        {"input by position", R"({"name":"a","description":"d","input":["h"]})",
         R"({"name":"a","description":"d","input":{"hint":"h"}})"},
        {"by position", R"(["a","d"])", R"({"name":"a","description":"d"})"},
    };
    testing::expect_round_trips<AvailableCommand>(cases);
}

TEST(AvailableCommand, ReadingErrors) {
    // Whatever is wrong inside `input`, the error is this one text, because the input is read as
    // an untagged choice and the underlying cause is not passed on. Faults in the command's own
    // fields still get specific messages.
    const std::string no_input = "data did not match any variant of untagged enum AvailableCommandInput";
    // An empty object and an empty array both lack the required hint, so neither may be taken for
    // absent input. Only a missing or null `input` has that meaning.
    const Failure cases[] = {
        {"hint a number", R"({"name":"a","description":"d","input":{"hint":5}})", no_input},
        {"empty input", R"({"name":"a","description":"d","input":{}})", no_input},
        {"input a string", R"({"name":"a","description":"d","input":"x"})", no_input},
        {"input an empty array", R"({"name":"a","description":"d","input":[]})", no_input},
        {"neither name nor description", "{}", "missing field `name`"},
        {"no description", R"({"name":"a"})", "missing field `description`"},
        {"one position", R"(["a"])", "invalid length 1, expected struct AvailableCommand with 4 elements"},
        {"five positions", R"(["a","d",null,null,1])", "invalid length 5, expected 4 elements in sequence"},
        {"a string", R"("a")", "invalid type: string \"a\", expected struct AvailableCommand"},
    };
    testing::expect_failures<AvailableCommand>(cases);
}

TEST(Cost, RoundTrip) {
    // The amount is held as a floating-point number, so 3 is written as `3.0`; comparing with the
    // input text would fail. Neither value is checked for meaning: a negative amount and a
    // currency of `any text` both pass.
    const RoundTrip cases[] = {
        {"integer amount becomes a float", R"({"amount":3,"currency":"EUR"})", R"({"amount":3.0,"currency":"EUR"})"},
        {"by position", R"([0.25,"USD"])", R"({"amount":0.25,"currency":"USD"})"},
        {"with meta", R"({"amount":-1.5,"currency":"any text","_meta":{}})"},
    };
    testing::expect_round_trips<Cost>(cases);
}

TEST(Cost, ReadingErrors) {
    // A null currency is a type error, not a missing field, so the two cases have different
    // messages. An amount in quotes is not converted. Two positions are the minimum, since `[1]`
    // lacks the currency.
    const Failure cases[] = {
        {"empty", "{}", "missing field `amount`"},
        {"no currency", R"({"amount":1})", "missing field `currency`"},
        {"currency null", R"({"amount":1,"currency":null})", "invalid type: unit value, expected a string"},
        {"amount as text", R"({"amount":"1","currency":"USD"})", "invalid type: string \"1\", expected f64"},
        {"one position", "[1]", "invalid length 1, expected struct Cost with 3 elements"},
        {"four positions", R"([1,"USD",null,1])", "invalid length 4, expected 3 elements in sequence"},
        {"a number", "5", "invalid type: integer `5`, expected struct Cost"},
    };
    testing::expect_failures<Cost>(cases);
}

}  // namespace
}  // namespace acp
