/*
 * Checks how a StoredEntry turns into JSON and back: the exact text the writer gives, the looser
 * bodies the reader also takes, and the bodies it must refuse. The cases are mostly tables of
 * rows, run in a loop under the row's name or with the body in the message, so a failure shows
 * which one broke. `written` and `read_ok` record a failed conversion and still return something,
 * which lets a table go on to its next row. What the writer gives is also read through
 * `read_written_form`, since `from_json` alone would not show that the direct reader accepts it.
 */
#include "agent/records/stored_entry.h"

#include <string>

#include <gtest/gtest.h>

namespace agent {
namespace {

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and so cannot stand in a
// function that returns a string. After a failure the empty text also fails the caller's
// comparison.
std::string written(const StoredEntry& entry) {
    auto text = entry.to_json();
    EXPECT_TRUE(text) << (text ? "" : text.error().with_causes());
    return text ? *text : std::string();
}

StoredEntry read_ok(std::string_view body) {
    auto entry = StoredEntry::from_json(body);
    EXPECT_TRUE(entry) << body << ": " << (entry ? "" : entry.error().with_causes());
    // The default entry keeps the caller from reading a missing value; the failure is already
    // recorded above.
    return entry ? *entry : StoredEntry{};
}

// Kind and status are set away from their defaults, Other and Pending, so a reader that dropped
// either would not match. The rest stays empty, which lets each test add just what it is about.
ToolEntry tool(std::string id) {
    ToolEntry t;
    t.id = std::move(id);
    t.title = "Run tests";
    t.kind = ToolKind::Execute;
    t.status = ToolStatus::Done;
    return t;
}

TEST(StoredEntry, writes_each_variant_with_its_keys_in_fixed_order) {
    struct Row {
        const char* name;
        StoredEntry entry;
        const char* json;
    };
    // `bare` and `full` mark the two ends of the tool form. Output and diffs are written even when
    // empty, while children, agent_text, run and images have no key at all in the bare row.
    ToolEntry bare = tool("t1");
    ToolEntry full = tool("t2");
    full.output = "ok";
    full.diffs = {FileDiff{"a.txt", 2, 1, {"+x", "-y"}, 3}};
    full.children = {tool("t3")};
    // Differs from the parent's Done, so a child written with its parent's status would show.
    full.children[0].status = ToolStatus::Failed;
    full.agent_text = "because";
    // Saved inside an object, as "run":{"exit":-1}; the negative value shows that the sign is
    // kept.
    full.exit_code = -1;
    full.images = {"/tmp/shot.png"};
    // Absent values take two forms here: a missing checkpoint leaves its key out, while a missing
    // undo and the empty parts of an attachment are written as null. The review row holds the
    // smallest 64-bit number, spelled as a subtraction because 9223372036854775808 does not fit a
    // long long before the minus is applied.
    const Row rows[] = {
        {"user without attachments or checkpoint",
         {StoredEntry::User{"hi", {}, std::nullopt}},
         R"({"entry":"user","text":"hi","attachments":[]})"},
        {"user with attachment and checkpoint",
         {StoredEntry::User{"hi", {AttachmentSummary{"a.png", "/p/a.png", std::nullopt, std::nullopt}}, "cp1"}},
         R"({"entry":"user","text":"hi","attachments":[{"label":"a.png","image":"/p/a.png","text":null,"file":null}],"checkpoint":"cp1"})"},
        {"agent", {StoredEntry::Agent{"hello"}}, R"({"entry":"agent","text":"hello"})"},
        {"restored without undo",
         {StoredEntry::Restored{"Files restored", std::nullopt}},
         R"({"entry":"restored","text":"Files restored","undo":null})"},
        {"thought", {StoredEntry::Thought{"hmm"}}, R"({"entry":"thought","text":"hmm"})"},
        {"bare tool",
         {StoredEntry::Tool{bare}},
         R"({"entry":"tool","id":"t1","title":"Run tests","kind":"execute","status":"done","output":"","diffs":[]})"},
        {"full tool",
         {StoredEntry::Tool{full}},
         R"({"entry":"tool","id":"t2","title":"Run tests","kind":"execute","status":"done","output":"ok","diffs":[{"path":"a.txt","added":2,"removed":1,"lines":["+x","-y"],"hidden_lines":3}],"children":[{"id":"t3","title":"Run tests","kind":"execute","status":"failed","output":"","diffs":[]}],"agent_text":"because","run":{"exit":-1},"images":["/tmp/shot.png"]})"},
        {"plan",
         {StoredEntry::Plan{{PlanItem{"Write", "in_progress"}}}},
         R"({"entry":"plan","items":[{"content":"Write","status":"in_progress"}]})"},
        {"notice", {StoredEntry::Notice{"Stopped", true}}, R"({"entry":"notice","text":"Stopped","is_error":true})"},
        {"review",
         {StoredEntry::Review{-9223372036854775807LL - 1}},
         R"({"entry":"review","review_id":-9223372036854775808})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares the whole text, so a changed key order or an added space fails even where the
        // meaning is the same.
        EXPECT_EQ(written(row.entry), row.json);
        // Reads the row's literal and not the writer's result, so a writer that fails does not
        // hide how the reader does.
        EXPECT_TRUE(same_saved_entry(read_ok(row.json), row.entry));
        // Stored chats open through the direct reader: the writer's form must not fall through to the slow one.
        auto direct = StoredEntry::read_written_form(row.json);
        // Ends the whole test at the first row the direct reader refuses, because the next line
        // dereferences the result.
        ASSERT_TRUE(direct);
        EXPECT_TRUE(same_saved_entry(*direct, row.entry));
    }
}

// These bodies differ from what the writer gives but must read as the same entries: keys in
// another order, unknown keys, null in place of an absent value, and arrays that give the tag
// first and then the fields in written order. The tool array stops after diffs, so the optional
// fields may be left off its end.
TEST(StoredEntry, reads_the_lenient_forms_the_format_allows) {
    struct Row {
        const char* name;
        const char* body;
        StoredEntry expected;
    };
    // Has no exit code, which is what an empty run object and a null exit must both come to.
    ToolEntry no_exit = tool("t");
    ToolEntry by_index = tool("t");
    // Kind 0 in the body is the code of ToolKind::Read, and {"running":null} names the status as
    // an object's single key.
    by_index.kind = ToolKind::Read;
    by_index.status = ToolStatus::Running;
    const Row rows[] = {
        {"no attachments key", R"({"entry":"user","text":"x"})", {StoredEntry::User{"x", {}, std::nullopt}}},
        {"null checkpoint",
         R"({"entry":"user","text":"x","attachments":[],"checkpoint":null})",
         {StoredEntry::User{"x", {}, std::nullopt}}},
        {"tag last", R"({"text":"x","other":1,"entry":"agent"})", {StoredEntry::Agent{"x"}}},
        {"empty run",
         R"({"entry":"tool","id":"t","title":"Run tests","kind":"execute","status":"done","output":"","diffs":[],"run":{}})",
         {StoredEntry::Tool{no_exit}}},
        {"null exit",
         R"({"entry":"tool","id":"t","title":"Run tests","kind":"execute","status":"done","output":"","diffs":[],"run":{"exit":null,"signal":9}})",
         {StoredEntry::Tool{no_exit}}},
        {"enum by position and object",
         R"({"entry":"tool","id":"t","title":"Run tests","kind":0,"status":{"running":null},"output":"","diffs":[]})",
         {StoredEntry::Tool{by_index}}},
        {"child with entry key",
         R"({"entry":"tool","id":"t","title":"Run tests","kind":"execute","status":"done","output":"","diffs":[],"children":[{"entry":"user","id":"t","title":"Run tests","kind":"execute","status":"done","output":"","diffs":[]}]})",
         {StoredEntry::Tool{[] {
             ToolEntry t = tool("t");
             // The child in the body carries "entry":"user", yet it is read as a plain tool:
             // inside children the tag has no say.
             t.children = {tool("t")};
             return t;
         }()}}},
        {"white space after", "{\"entry\":\"thought\",\"text\":\"a\"} \n\t", {StoredEntry::Thought{"a"}}},
        {"array form", R"(["notice","n",false])", {StoredEntry::Notice{"n", false}}},
        {"array form of a tool", R"(["tool","t","Run tests","execute","done","",[]])", {StoredEntry::Tool{no_exit}}},
        {"cancelled tool status",
         R"({"entry":"tool","id":"t","title":"Run tests","kind":"execute","status":"cancelled","output":"","diffs":[]})",
         {StoredEntry::Tool{[] {
             ToolEntry t = tool("t");
             // ToolStatus has no value for a cancelled call, so the word is read as Failed.
             t.status = ToolStatus::Failed;
             return t;
         }()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(same_saved_entry(read_ok(row.body), row.expected));
    }
}

TEST(StoredEntry, refuses_bodies_that_break_the_format) {
    // Balanced brackets, 130 deep, so the text is well-formed JSON and must still come back as an
    // error. The string has to outlive `rows`, which keeps a pointer into it.
    const std::string deep = std::string(130, '[') + std::string(130, ']');
    // Several rows sit just past a limit: kind 9 is one above Other at 8, 9223372036854775808 is
    // one above the largest 64-bit integer, and 2147483648 one above the largest 32-bit one.
    // Others show that leniency ends somewhere: a repeated key, a word in the wrong case, a tool
    // without diffs, an array one value short or long, or a second body after the first.
    const char* rows[] = {
        R"({"entry":"undo","text":"x"})",
        "not json",
        R"({"text":"x"})",
        R"({"entry":"agent","entry":"agent","text":"x"})",
        R"({"entry":"agent","text":"x","text":"y"})",
        R"({"entry":"agent"})",
        R"({"entry":"agent","text":5})",
        R"({"entry":"notice","text":"x"})",
        R"({"entry":"plan","items":[{"content":"a","status":"done"}]})",
        R"({"entry":"tool","id":"t","title":"x","kind":"execute","status":"completed","output":"","diffs":[]})",
        R"({"entry":"tool","id":"t","title":"x","kind":"Execute","status":"done","output":"","diffs":[]})",
        R"({"entry":"tool","id":"t","title":"x","kind":9,"status":"done","output":"","diffs":[]})",
        R"({"entry":"tool","id":"t","title":"x","kind":{"read":1},"status":"done","output":"","diffs":[]})",
        R"({"entry":"tool","id":"t","title":"x","kind":"read","status":"done","output":""})",
        R"({"entry":"review","review_id":9223372036854775808})",
        R"({"entry":"review","review_id":1.0})",
        R"({"entry":"tool","id":"t","title":"x","kind":"edit","status":"done","output":"","diffs":[{"path":"a","added":-1,"removed":0,"lines":[],"hidden_lines":0}]})",
        R"({"entry":"tool","id":"t","title":"x","kind":"edit","status":"done","output":"","diffs":[],"run":{"exit":2147483648}})",
        R"({"entry":"user","text":"x","attachments":[{"image":null}]})",
        R"({"entry":"agent","text":"x"} {"entry":"agent","text":"y"})",
        R"({"entry":"agent","text":"x"}x)",
        R"(["notice","n"])",
        R"(["agent","a","b"])",
        R"([])",
        deep.c_str(),
    };
    for (const char* body : rows) {
        auto entry = StoredEntry::from_json(body);
        EXPECT_FALSE(entry) << body;
        // EXPECT_FALSE does not stop the loop, so the error is read only when there is one.
        if (!entry) {
            EXPECT_TRUE(entry.error().is(HubErrorKind::Unreadable)) << body;
        }
    }
}

TEST(StoredEntry, keeps_awkward_text_and_refuses_paths_that_are_not_utf8) {
    // The \x01 stands last because a hex escape takes in all hex digits that follow it. JSON does
    // not allow that byte, the line break or the tab unescaped inside a string.
    const std::string text = "quote \" backslash \\ line\nbreak tab\t é ✓ 😀 \x01";
    StoredEntry entry{StoredEntry::Agent{text}};
    auto back = read_ok(written(entry));
    // Compares the text after the round trip and not the JSON, which leaves the writer free in how
    // it escapes.
    EXPECT_EQ(std::get<StoredEntry::Agent>(back.value).text, text);
    auto direct = StoredEntry::read_written_form(written(entry));
    ASSERT_TRUE(direct);
    EXPECT_EQ(std::get<StoredEntry::Agent>(direct->value).text, text);

    // The byte 0xFF occurs nowhere in UTF-8, so the path cannot be written as JSON text and the
    // whole entry is refused.
    StoredEntry bad_file{
        StoredEntry::User{"x", {AttachmentSummary{"f", std::nullopt, std::nullopt, "/tmp/\xff.txt"}}, {}}};
    auto failed = bad_file.to_json();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(HubErrorKind::Unwritable));

    ToolEntry child = tool("c");
    // 0xC3 opens a two-byte sequence and "(" cannot continue it. The path sits in a child, so the
    // failure has to travel up through the parent.
    child.images = {"/tmp/\xc3(.png"};
    ToolEntry parent = tool("p");
    parent.children = {child};
    EXPECT_FALSE((StoredEntry{StoredEntry::Tool{parent}}.to_json()));
}

}  // namespace
}  // namespace agent
