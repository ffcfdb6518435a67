/*
 * Checks the reading and writing of content blocks, which carry text, images, audio, links and
 * embedded resources, and of the annotations attached to them. Tables of inputs go through shared
 * helpers that compare either the text written back or the error message. After that come the
 * functions for whole lists: one reader gives up at the first bad block, another keeps whatever
 * reads, and the writer is fed records built in code, so it is checked without relying on a
 * reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent/protocol/content.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

const RoundTrip kBlocks[] = {
    {"text alone", R"({"type":"text","text":"Hi"})"},
    {"text with annotations and meta",
     R"({"type":"text","annotations":{"audience":["user","assistant"],"lastModified":"2025-01-01T00:00:00Z","priority":0.5,"_meta":{"a":1}},"text":"Hi","_meta":{"k":[1,2]}})"},
    {"tag last reads as tag first", R"({"text":"Hi","type":"text"})", R"({"type":"text","text":"Hi"})"},
    {"tag given as its index", R"({"type":3,"name":"n","uri":"file:///a"})",
     R"({"type":"resource_link","name":"n","uri":"file:///a"})"},
    {"array form with null annotations", R"(["text",null,"Hi"])", R"({"type":"text","text":"Hi"})"},
    {"text given twice keeps the last", R"({"type":"text","text":"a","text":"b"})", R"({"type":"text","text":"b"})"},
    {"unknown members are ignored", R"({"type":"text","text":"Hi","extra":{"deep":[1,{"x":null}]},"Text":5})",
     R"({"type":"text","text":"Hi"})"},
    {"meta that is not an object is dropped", R"({"type":"text","text":"Hi","_meta":"x"})",
     R"({"type":"text","text":"Hi"})"},
    {"annotations that do not read are dropped", R"({"type":"text","annotations":{"audience":["system"]},"text":"Hi"})",
     R"({"type":"text","text":"Hi"})"},
    {"annotations of the wrong kind are dropped", R"({"type":"text","annotations":"high","text":"Hi"})",
     R"({"type":"text","text":"Hi"})"},
    {"null annotations are none", R"({"type":"text","annotations":null,"text":"Hi"})",
     R"({"type":"text","text":"Hi"})"},
    {"empty annotations are kept", R"({"type":"text","annotations":{},"text":"Hi"})"},
    {"unicode text", R"({"type":"text","text":"h\u00e9llo \ud83d\ude00 \"quoted\"\n"})",
     "{\"type\":\"text\",\"text\":\"h\xc3\xa9llo \xf0\x9f\x98\x80 \\\"quoted\\\"\\n\"}"},
    {"image", R"({"type":"image","data":"aGk=","mimeType":"image/png","uri":"file:///x.png"})"},
    {"image uri of the wrong kind is dropped", R"({"type":"image","data":"aGk=","mimeType":"image/png","uri":5})",
     R"({"type":"image","data":"aGk=","mimeType":"image/png"})"},
    {"audio", R"({"type":"audio","data":"AA==","mimeType":"audio/wav","_meta":{}})"},
    {"resource link with every member",
     R"({"type":"resource_link","description":"d","mimeType":"text/plain","name":"a.txt","size":-1,"title":"A","uri":"file:///a.txt"})"},
    {"resource link size zero", R"({"type":"resource_link","name":"a","size":0,"uri":"u"})"},
    {"resource link fractional size is dropped", R"({"type":"resource_link","name":"a","size":2.5,"uri":"u"})",
     R"({"type":"resource_link","name":"a","uri":"u"})"},
    {"resource link whole float size is dropped", R"({"type":"resource_link","name":"a","size":3.0,"uri":"u"})",
     R"({"type":"resource_link","name":"a","uri":"u"})"},
    {"resource link size past i64 is dropped",
     R"({"type":"resource_link","name":"a","size":9223372036854775808,"uri":"u"})",
     R"({"type":"resource_link","name":"a","uri":"u"})"},
    {"resource link size as text is dropped", R"({"type":"resource_link","name":"a","size":"12","uri":"u"})",
     R"({"type":"resource_link","name":"a","uri":"u"})"},
    {"embedded text resource",
     R"({"type":"resource","resource":{"mimeType":"text/plain","text":"body","uri":"file:///a"}})"},
    {"embedded blob resource",
     R"({"type":"resource","resource":{"blob":"AAEC","mimeType":"application/octet-stream","uri":"file:///b"}})"},
    {"text and blob read as text", R"({"type":"resource","resource":{"uri":"u","text":"t","blob":"b"}})",
     R"({"type":"resource","resource":{"text":"t","uri":"u"}})"},
    {"text of the wrong kind falls to blob", R"({"type":"resource","resource":{"uri":"u","blob":"b","text":5}})",
     R"({"type":"resource","resource":{"blob":"b","uri":"u"}})"},
    {"resource mime type of the wrong kind is dropped",
     R"({"type":"resource","resource":{"uri":"u","text":"t","mimeType":5}})",
     R"({"type":"resource","resource":{"text":"t","uri":"u"}})"},
    {"resource contents by position", R"({"type":"resource","resource":["text/plain","body","file:///a"]})",
     R"({"type":"resource","resource":{"mimeType":"text/plain","text":"body","uri":"file:///a"}})"},
};

// The first missing required member in writing order is the one reported, so an image with neither
// member names data. For arrays that are too short, the number is the place of that member after
// the tag: a link has annotations, description and mimeType at 0 to 2, so a missing name gives
// length 3 although only one position was sent. For arrays that are too long it is the count after
// the tag, 4 in the row with five elements. A tag of "3" in quotes is taken as a name, not an
// index, and -1 is refused as the wrong type, not as out of range.
const Failure kBlockFailures[] = {
    {"no tag", R"({"text":"Hi"})", "missing field `type`"},
    {"tags are case-sensitive", R"({"type":"Text","text":"Hi"})",
     "unknown variant `Text`, expected one of `text`, `image`, `audio`, `resource_link`, `resource`"},
    {"index out of range", R"({"type":5})", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
    {"index as text", R"({"type":"3"})",
     "unknown variant `3`, expected one of `text`, `image`, `audio`, `resource_link`, `resource`"},
    {"negative index", R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
    {"null tag", R"({"type":null})", "invalid type: unit value, expected variant identifier"},
    {"a string", R"("text")", "invalid type: string \"text\", expected internally tagged enum ContentBlock"},
    {"null", "null", "invalid type: unit value, expected internally tagged enum ContentBlock"},
    {"empty array", "[]", "missing field `type`"},
    {"text missing", R"({"type":"text"})", "missing field `text`"},
    {"text null", R"({"type":"text","text":null})", "invalid type: unit value, expected a string"},
    {"text a number", R"({"type":"text","text":5})", "invalid type: integer `5`, expected a string"},
    {"image without data", R"({"type":"image","mimeType":"image/png"})", "missing field `data`"},
    {"image without data and mime type", R"({"type":"image"})", "missing field `data`"},
    {"audio without mime type", R"({"type":"audio","data":"AA=="})", "missing field `mimeType`"},
    {"link without name", R"({"type":"resource_link","uri":"u"})", "missing field `name`"},
    {"link name with a capital", R"({"type":"resource_link","Name":"n","uri":"u"})", "missing field `name`"},
    {"link without name and uri", R"({"type":"resource_link"})", "missing field `name`"},
    {"tag alone in array form", R"(["text"])", "invalid length 1, expected struct TextContent with 3 elements"},
    {"too many positions", R"(["text",null,"a",null,1])", "invalid length 4, expected 3 elements in sequence"},
    {"link positions end before name", R"(["resource_link",null])",
     "invalid length 3, expected struct ResourceLink with 8 elements"},
    {"resource without a shape", R"({"type":"resource","resource":{"uri":"u"}})",
     "data did not match any variant of untagged enum EmbeddedResourceResource"},
    {"resource without uri", R"({"type":"resource","resource":{"text":"t","blob":"b"}})",
     "data did not match any variant of untagged enum EmbeddedResourceResource"},
    {"resource missing", R"({"type":"resource"})", "missing field `resource`"},
};

// The table has at least one row for each of the five kinds; a kind added later needs a row of its
// own to be covered here.
TEST(ContentBlock, RoundTripsEveryKind) { testing::expect_round_trips<ContentBlock>(kBlocks); }

// The tag decides which members are expected, so a bad tag is reported before anything else:
// {"type":5} complains about the index, not about members that are missing.
TEST(ContentBlock, RefusesWhatIsNotABlock) { testing::expect_failures<ContentBlock>(kBlockFailures); }

TEST(ContentBlock, KeepsVeryLongText) {
    // 1 << 20 is 1,048,576 characters.
    const std::string text(1 << 20, 'x');
    // The text can be pasted between the quotes as it is, because a run of x needs no escaping;
    // other filler might need it and would then break the JSON.
    const std::string json = R"({"type":"text","text":")" + text + R"("})";
    const RoundTrip cases[] = {{"one megabyte", json}};
    testing::expect_round_trips<ContentBlock>(cases);
}

// An absent or null audience means none and is not written, while an empty list is kept as a list.
// Priority is held as a floating-point number, so 5 comes back as 5.0. The time stamp is any text
// and is not checked as a date. A role may also be an object with one member whose value is null
// or empty, and it is written back as a plain name. By position the order is audience,
// lastModified, priority, _meta.
const RoundTrip kAnnotations[] = {
    {"empty", "{}"},
    {"repeated audience is kept", R"({"audience":["user","user"]})"},
    {"empty audience differs from none", R"({"audience":[]})"},
    {"null audience is none", R"({"audience":null})", "{}"},
    {"roles as one-member objects", R"({"audience":[{"user":null},{"assistant":{}}]})",
     R"({"audience":["user","assistant"]})"},
    {"integer priority becomes a float", R"({"priority":5})", R"({"priority":5.0})"},
    {"negative priority", R"({"priority":-2.5})"},
    {"array form", R"([["user"],"t",1.5])", R"({"audience":["user"],"lastModified":"t","priority":1.5})"},
    {"unknown members are ignored", R"({"lastModified":"any text","x":1})", R"({"lastModified":"any text"})"},
};

// Roles are stricter than the type tag of a block: a number is not accepted as an index, and the
// object form needs exactly one key with nothing of substance in it, so {"user":0} fails on the 0
// and {} fails for lack of a key. A _meta that is no object is an error here, although a block
// drops its own bad _meta and carries on.
const Failure kAnnotationFailures[] = {
    {"a string", R"("x")", "invalid type: string \"x\", expected struct Annotations"},
    {"unknown role", R"({"audience":["system"]})", "unknown variant `system`, expected `assistant` or `user`"},
    {"role with a value", R"({"audience":[{"user":0}]})", "invalid type: integer `0`, expected unit"},
    {"role as an empty object", R"({"audience":[{}]})", "invalid value: map, expected map with a single key"},
    {"role as a number", R"({"audience":[5]})", "invalid type: integer `5`, expected string or map"},
    {"audience not a list", R"({"audience":"user"})", "invalid type: string \"user\", expected a sequence"},
    {"priority as text", R"({"priority":"high"})", "invalid type: string \"high\", expected f64"},
    {"time stamp as a number", R"({"lastModified":0})", "invalid type: integer `0`, expected a string"},
    {"meta not an object", R"({"_meta":"m"})", "invalid type: string \"m\", expected a map"},
    {"five positions", "[null,null,null,null,null]", "invalid length 5, expected 4 elements in sequence"},
};

TEST(Annotations, RoundTrip) { testing::expect_round_trips<Annotations>(kAnnotations); }

// These messages show up only when annotations are read by themselves. Inside a block the same
// errors make the whole annotations member vanish, as the "system" audience row in kBlocks shows.
TEST(Annotations, ReadingErrors) { testing::expect_failures<Annotations>(kAnnotationFailures); }

// JSON has no way to write infinity or NaN. The member must still appear, as null, which is
// different from a priority that was never set and is left out.
TEST(Annotations, NonFinitePriorityIsWrittenAsNull) {
    Annotations annotations;
    annotations.priority = std::numeric_limits<double>::infinity();
    EXPECT_EQ(base::to_json_text(annotations.to_json()), R"({"priority":null})");
    annotations.priority = std::nan("");
    // Audience is set after priority but must be written before it, so the order comes from the
    // writer and not from the order of assignment.
    annotations.audience = std::vector<Role>{Role::User};
    EXPECT_EQ(base::to_json_text(annotations.to_json()), R"({"audience":["user"],"priority":null})");
}

// The second block has no mimeType, so the whole call fails with that block's own message, and the
// readable blocks around it are not returned.
TEST(ContentBlockList, StrictListFailsOnTheFirstBadBlock) {
    auto blocks = read_content_blocks(
        testing::parsed(R"([{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"c"}])"));
    ASSERT_FALSE(blocks);
    EXPECT_EQ(blocks.error().message(), "missing field `mimeType`");
    // An object in place of the array is an error of its own, not an empty list.
    auto not_a_list = read_content_blocks(testing::parsed("{}"));
    ASSERT_FALSE(not_a_list);
    EXPECT_EQ(not_a_list.error().message(), "invalid type: map, expected a sequence");
}

// The number 7 and the unknown kind x are skipped, leaving one block of three. Leniency covers the
// entries only: a value that is not a list, such as "done", still fails, unlike
// read_config_options, which returns an empty list for it.
TEST(ContentBlockList, LenientListKeepsTheBlocksThatRead) {
    auto blocks = read_content_blocks_leniently(testing::parsed(R"([{"type":"text","text":"a"},7,{"type":"x"}])"));
    ASSERT_TRUE(blocks);
    // Guards the access to the first element below.
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ(std::get<TextContent>((*blocks)[0].payload).text, "a");
    EXPECT_FALSE(read_content_blocks_leniently(testing::parsed(R"("done")")));
}

// Builds records by hand, so a mistake in the writer cannot be hidden by a matching one in the
// reader.
TEST(ContentBlockList, WritesEveryKindWithTypeFirst) {
    // No blocks must give an empty array, not null.
    EXPECT_EQ(base::to_json_text(write_content_blocks({})), "[]");
    std::vector<ContentBlock> blocks;
    // Members not named in the braces stay unset and are left out of the output altogether, so no
    // null shows up for the missing annotations. Designated initialisers have to follow the order
    // in which the struct declares its members.
    blocks.push_back({TextContent{.text = "Look"}});
    blocks.push_back({ImageContent{.data = "aGk=", .mime_type = "image/png"}});
    blocks.push_back({ResourceLink{.name = "a.rs", .size = -5, .uri = "file:///a.rs"}});
    // An empty object as meta counts as set and is written as {}, whereas the blocks above, with
    // no meta, get no _meta member at all.
    blocks.push_back(
        {EmbeddedResource{.annotations = Annotations{.priority = 1.0},
                          .resource = {BlobResourceContents{.blob = "AA==", .mime_type = "x/y", .uri = "file:///b"}},
                          .meta = Json::object()}});
    // Adjacent literals are joined by the compiler, so the expected text is one line without
    // breaks. The comparison is exact, which also fixes the member order and the form 1.0 for a
    // whole priority.
    EXPECT_EQ(
        base::to_json_text(write_content_blocks(blocks)),
        R"([{"type":"text","text":"Look"},{"type":"image","data":"aGk=","mimeType":"image/png"},)"
        R"({"type":"resource_link","name":"a.rs","size":-5,"uri":"file:///a.rs"},)"
        R"({"type":"resource","annotations":{"priority":1.0},"resource":{"blob":"AA==","mimeType":"x/y","uri":"file:///b"},"_meta":{}}])");
}

}  // namespace
}  // namespace acp
