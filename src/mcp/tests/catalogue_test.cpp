/*
 * Checks the tool table in both directions: what a tool call becomes as a method with params, and
 * what text the answer to it turns into. The listing is compared with a stored file, while names,
 * counts, method names and param shapes are compared with tables written out here, so adding or
 * renaming a tool means changing these tables too. The text cases are rows of tool, answer and
 * expected text that run through one parameterised test, which finds the tool by name and calls
 * its to_text. Many rows hold missing or wrongly typed fields on purpose, because to_text has to
 * give some text for whatever JSON arrives. Expected JSON is mostly compared as text, so the order
 * of keys counts as well as their values.
 */
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/catalogue.h"

namespace {

using base::Json;
using mcp::catalogue;
using mcp::find_tool;

// Text that does not parse fails the test but still gives a null value back, so the caller carries
// on instead of reading an empty result.
Json parse(std::string_view text) {
    auto value = base::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

// Looks the tool up by its exact name and runs its to_text on the parsed answer. An unknown tool
// is reported as a failure and gives an empty string, which keeps the null pointer from being
// used.
std::string text_of(std::string_view tool, std::string_view answer) {
    const mcp::ToolDef* def = find_tool(tool);
    EXPECT_NE(def, nullptr) << tool;
    return def ? def->to_text(parse(answer)) : std::string();
}

// The listing is checked against a reviewed copy, one tool a line, so that a
// changed word in a description or schema shows as one changed line.
TEST(ToolCatalogue, the_listing_matches_the_reviewed_copy_line_by_line) {
    // One compact JSON text per tool, in listing order. Moving a tool therefore shows up as a
    // difference just as a reworded one does.
    std::vector<std::string> lines;
    for (const Json& entry : mcp::tool_list_entries()) lines.push_back(base::to_json_text(entry));
    // Setting this variable, even to an empty value, rewrites the stored copy from the current
    // listing. The comparison below then reads back what was just written, so such a run accepts
    // changes and does not check them.
    if (std::getenv("QM_MCP_WRITE_GOLDEN")) {
        // Binary mode here and in the reading below keeps line ends as a bare newline, so the
        // bytes are the same on each platform.
        std::ofstream out(QM_MCP_GOLDEN, std::ios::binary);
        for (const std::string& line : lines) out << line << '\n';
    }
    std::ifstream in(QM_MCP_GOLDEN, std::ios::binary);
    ASSERT_TRUE(in) << QM_MCP_GOLDEN;
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);) golden.push_back(line);
    // This has to stop the test when the counts differ, because the loop below uses one index for
    // both lists and would run past the end of a shorter stored copy.
    ASSERT_EQ(lines.size(), golden.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], golden[i]) << "tool " << i;
}

TEST(ToolCatalogue, families_names_and_methods) {
    auto tools = catalogue();
    // The total of the family sizes listed below: 4+4+9+29+7+11+4+5+5+8+2+2 = 90. A new tool
    // changes this number, its family's size and possibly the positions checked after them.
    ASSERT_EQ(tools.size(), 90u);
    std::vector<std::size_t> sizes;
    // The families stand in the order in which the sizes are expected, so a size can be traced to
    // its family by position: 29 is the fourth and belongs to chrome_tools.
    for (auto family : {mcp::artifact_tools(), mcp::board_tools(), mcp::browser_tools(), mcp::chrome_tools(),
                        mcp::deck_tools(), mcp::device_tools(), mcp::run_tools(), mcp::studio_tools(),
                        mcp::test_tools(), mcp::theme_tools(), mcp::todo_tools(), mcp::util_tools()})
        sizes.push_back(family.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 9, 29, 7, 11, 4, 5, 5, 8, 2, 2}));
    // These three positions tie the catalogue to the family order. The four artifact tools take 0
    // to 3, so the first board tool is at 4, and the last of 90 is at 89.
    EXPECT_EQ(tools[0].name, "artifact_guide");
    EXPECT_EQ(tools[4].name, "board_create");
    EXPECT_EQ(tools[89].name, "util_run");

    std::set<std::string_view> names;
    // Maps the part of a tool name before its first underscore to the prefix of the method it
    // calls. Both "ports" and "run" lead to "runs.", so the prefix cannot simply be the family
    // name with a dot.
    const std::map<std::string_view, std::string_view> prefixes = {
        {"artifact", "artifacts."}, {"board", "board."},   {"browser", "browser."}, {"chrome", "chrome."},
        {"deck", "deck."},          {"device", "device."}, {"ports", "runs."},      {"run", "runs."},
        {"studio", "studio."},      {"test", "test."},     {"theme", "theme."},     {"todo", "todo."},
        {"util", "util."}};
    // Tools whose method does not follow from the name. By the rule, run_list would give
    // "runs.list", but it calls "runs.configs".
    const std::map<std::string_view, std::string_view> exceptions = {
        {"chrome_navigate", "chrome.history"}, {"ports_list", "runs.ports"}, {"run_list", "runs.configs"}};
    for (const mcp::ToolDef& tool : tools) {
        // The insert reports false for a name already in the set, which is how a duplicate between
        // two families is caught.
        EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
        // Cuts at the first underscore only, so device_start_emulator splits into "device" and
        // "start_emulator" and is expected to call "device.start_emulator". A family without an
        // entry in the prefix map makes at() throw, which fails the test.
        std::string_view family = tool.name.substr(0, tool.name.find('_'));
        std::string expected = exceptions.contains(tool.name) ? std::string(exceptions.at(tool.name))
                                                              : std::string(prefixes.at(family)) +
                                                                    std::string(tool.name.substr(family.size() + 1));
        EXPECT_EQ(tool.to_call(Json::object(), 1, "a").method, expected);
        Json schema = tool.input_schema();
        // Json keeps keys in the order they were added, so this checks that "type" is written
        // first in the schema, not merely that it is there.
        EXPECT_EQ(schema.begin().key(), "type") << tool.name;
        EXPECT_TRUE(schema.contains("properties")) << tool.name;
    }
    // Lookup is exact: a different case or a leading space finds nothing and gives a null pointer.
    EXPECT_EQ(find_tool("Board_create"), nullptr);
    EXPECT_EQ(find_tool(" board_create"), nullptr);

    int without_arguments = 0;
    // Each comparison adds 1 or 0, so the sum is the number of tools that take no arguments.
    // Giving one of them a first argument lowers the 19 below.
    for (const mcp::ToolDef& tool : tools) without_arguments += tool.input_schema() == mcp::no_arguments_schema();
    EXPECT_EQ(without_arguments, 19);
    EXPECT_EQ(base::to_json_text(mcp::no_arguments_schema()), R"({"type":"object","properties":{}})");
}

// Each tool's params: the arguments with the project id, the arguments as
// they came, or nothing of them.
TEST(ToolCatalogue, call_shapes) {
    // Tools that send the caller's arguments untouched, a project_id of the caller's included.
    // Seven names here and seven in the next set leave 90 - 14 = 76 for the last branch of the
    // loop.
    const std::set<std::string_view> unchanged = {"artifact_data", "theme_preview", "theme_save", "theme_use",
                                                  "theme_import",  "theme_delete",  "util_list"};
    // Tools that drop whatever arguments they were given and send an empty object.
    const std::set<std::string_view> empty = {"artifact_guide", "artifact_list", "board_guide", "deck_guide",
                                              "theme_get",      "theme_discard", "theme_list"};
    // The project_id sits between two other keys and has the wrong type, so the loop can show both
    // that the caller's value is replaced and that the key keeps its place.
    const Json arguments = parse(R"({"a":1,"project_id":"mine","b":[2]})");
    int scoped = 0;
    for (const mcp::ToolDef& tool : catalogue()) {
        // Adds the tool's name to each failure reported inside this pass, since the expected
        // strings below are the same for many tools.
        SCOPED_TRACE(tool.name);
        std::string sent = base::to_json_text(tool.to_call(arguments, -7, "agent").params);
        if (unchanged.contains(tool.name)) {
            EXPECT_EQ(sent, base::to_json_text(arguments));
            // Untouched also holds for a null: it is sent as null and is not turned into an empty
            // object.
            EXPECT_EQ(tool.to_call(nullptr, -7, "agent").params, Json(nullptr));
        } else if (empty.contains(tool.name)) {
            EXPECT_EQ(sent, "{}");
        } else {
            ++scoped;
            EXPECT_EQ(sent, R"({"a":1,"project_id":-7,"b":[2]})");
            // Arguments that are not an object cannot carry a project id, so they are discarded
            // and an object with the id alone is sent.
            for (std::string_view odd : {"null", "[1,2]", "\"text\"", "3"})
                EXPECT_EQ(base::to_json_text(tool.to_call(parse(odd), -7, "agent").params), R"({"project_id":-7})");
        }
    }
    EXPECT_EQ(scoped, 76);  // 75 plainly scoped and the publish call, which is scoped after its own step
    // Without a project_id among the arguments the key is added at the end, whereas an existing
    // one is overwritten where it stands.
    EXPECT_EQ(base::to_json_text(mcp::with_project(parse(R"({"x":1})"), 5)), R"({"x":1,"project_id":5})");
}

TEST(ToolCatalogue, a_relative_source_is_joined_to_the_working_folder_unnormalised) {
    // The expected paths are built from the folder this test runs in, the same folder the tool
    // joins a relative source to.
    std::string cwd = std::filesystem::current_path().string();
    const mcp::ToolDef* publish = find_tool("artifact_publish");
    ASSERT_NE(publish, nullptr);
    struct Case {
        std::string source;
        std::string sent;
    };
    // The join is plain text: folder, a slash, then the source as given. So "./dist/../x" keeps
    // its dots, an empty source becomes the folder with a trailing slash, and a path that starts
    // with a slash is left alone.
    for (const Case& c : {Case{"dist", cwd + "/dist"}, Case{"./dist/../x", cwd + "/./dist/../x"}, Case{"", cwd + "/"},
                          Case{"/abs/site", "/abs/site"}}) {
        Json args = Json::object();
        args["title"] = "T";
        args["source"] = c.source;
        args["open"] = false;
        Json params = publish->to_call(args, 3, "a").params;
        // The expected text goes through parse and back so that both sides are written by the same
        // code. The path is put in as a JSON string with its own quoting, so a folder name holding
        // a quote or backslash still works. The doubled braces are how fmt writes a single one.
        EXPECT_EQ(base::to_json_text(params),
                  base::to_json_text(parse(fmt::format(R"({{"title":"T","source":{},"open":false,"project_id":3}})",
                                                       base::to_json_text(Json(c.sent))))));
    }
    // A source that is not a string is passed on as it came instead of being joined, and the
    // project id is still added.
    EXPECT_EQ(base::to_json_text(publish->to_call(parse(R"({"source":5})"), 3, "a").params),
              R"({"source":5,"project_id":3})");
}

TEST(ToolCatalogue, images_are_copied_whatever_they_hold) {
    // An "images" that is not a list, or an answer that is not an object, counts as no images and
    // gives an empty list, not null.
    EXPECT_EQ(mcp::image_contents(parse(R"({"images":{"data":"x"}})")), Json::array());
    EXPECT_EQ(mcp::image_contents(parse(R"([1])")), Json::array());
    // Each entry of the list gives one image item, whatever it is. A missing mimeType becomes
    // null, a number in data stays a number, and the string "odd" gives an item with both fields
    // null. Three entries in, three items out.
    EXPECT_EQ(base::to_json_text(mcp::image_contents(
                  parse(R"({"images":[{"mimeType":"image/png","data":"AA=="},{"data":7},"odd"]})"))),
              R"([{"type":"image","data":"AA==","mimeType":"image/png"},)"
              R"({"type":"image","data":7,"mimeType":null},{"type":"image","data":null,"mimeType":null}])");
    // A text field of another type reads as empty, while a real string keeps its spaces and line
    // ends untrimmed.
    EXPECT_EQ(mcp::answer_text(parse(R"({"text":5})")), "");
    EXPECT_EQ(mcp::answer_text(parse(R"({"text":" a\n"})")), " a\n");
}

// One row: the tool's name, the JSON of the answer and the exact text expected. The views point at
// string literals, which last for the whole run, so rows can be copied freely; a row built from a
// temporary string would dangle.
struct TextCase {
    std::string_view tool;
    std::string_view answer;
    std::string_view text;
};

class ResultTexts : public ::testing::TestWithParam<TextCase> {};

// Runs once for each row of the suites below. The tool and its answer go into the failure message
// because a generated test name does not tell which row it was.
TEST_P(ResultTexts, read_any_answer) {
    const TextCase& c = GetParam();
    EXPECT_EQ(text_of(c.tool, c.answer), c.text) << c.tool << " " << c.answer;
}

// An empty title is left out by chrome_open, but chrome_snapshot keeps its line. Notes and
// elements that are not strings are skipped, while missing numbers are shown as null. In a
// snapshot an empty "focused" still prints its line and a null one does not; the frames line needs
// a whole number above zero, so 0 and 2.5 both drop it.
INSTANTIATE_TEST_SUITE_P(
    Chrome, ResultTexts,
    ::testing::Values(
        TextCase{"chrome_open", R"({"title":"","url":"http://a"})", "http://a"},
        TextCase{"chrome_open", R"({"title":"Home","url":"http://a","notes":["a",5,"b"]})",
                 "Home\nhttp://a\nNote: a\nNote: b"},
        TextCase{"chrome_click", R"({"notes":"not a list"})", ""},
        TextCase{"chrome_snapshot", R"({})",
                 "\n\nScrolled to null of null px (window null px tall).\n\nElements:\n\n\nText:\n"},
        TextCase{"chrome_snapshot",
                 R"({"title":"T","url":"u","scroll":{"y":1.5,"height":"h","view":3},"focused":"","frames":3,)"
                 R"("notes":["n"],"elements":["[1] a",2,"[2] b"],"text":"body"})",
                 "T\nu\nScrolled to 1.5 of \"h\" px (window 3 px tall).\nFocused: \n3 embedded frame(s) not listed; "
                 "use chrome_evaluate to look inside same-origin ones.\nNote: n\n\nElements:\n[1] a\n[2] b\n\nText:\n"
                 "body"},
        TextCase{"chrome_snapshot", R"({"frames":0,"focused":null})",
                 "\n\nScrolled to null of null px (window null px tall).\n\nElements:\n\n\nText:\n"},
        TextCase{"chrome_snapshot", R"({"frames":2.5})",
                 "\n\nScrolled to null of null px (window null px tall).\n\nElements:\n\n\nText:\n"},
        TextCase{"chrome_select", R"({"chosen":["Red","Blue"],"title":"Shop","url":"u"})",
                 "Chosen: Red, Blue\nShop\nu"},
        TextCase{"chrome_select", R"({"url":"u"})", "Chosen: \nu"},
        TextCase{"chrome_scroll", R"({"scroll":{"y":600,"height":4000}})", "Scrolled to 600 of 4000 px.\n"},
        TextCase{"chrome_scroll", R"(null)", "Scrolled to null of null px.\n"},
        TextCase{"chrome_wait", R"({"waited_ms":250,"title":"T","url":"u"})", "Done after 250 ms.\nT\nu"},
        TextCase{"chrome_wait", R"(7)", "Done after null ms.\n"},
        TextCase{"chrome_tabs", R"({"text":"1 tab","title":"T"})", "1 tab"},
        TextCase{"chrome_tabs", R"({"title":"T","url":"u"})", "T\nu"},
        TextCase{"chrome_navigate", R"({"title":"T","url":"u","notes":["x"]})", "T\nu\nNote: x"},
        TextCase{"chrome_evaluate", R"({"text":"42"})", "42"}));

// The page lines follow the same pattern as for Chrome. The value from browser_evaluate is printed
// as JSON indented by two spaces, so the string x keeps its quotes and a missing value prints
// null. An empty log gets a sentence in place of an empty text.
INSTANTIATE_TEST_SUITE_P(
    Browser, ResultTexts,
    ::testing::Values(TextCase{"browser_open", R"({"title":"","url":"about:blank"})", "about:blank"},
                      TextCase{"browser_open", R"({"title":"Shop"})", "Shop\n"},
                      TextCase{"browser_click", R"({"title":"T","url":"u","notes":["The page is still loading.",1]})",
                               "T\nu\nNote: The page is still loading."},
                      TextCase{"browser_snapshot", R"({"title":"T","url":"u","notes":["n"],"text":"x"})",
                               "T\nu\nNote: n\n\nInteractive elements:\n\n\nText:\nx"},
                      TextCase{"browser_scroll", R"([])", ""},
                      TextCase{"browser_snapshot", R"({"elements":["a",3,"b"],"title":"T","url":"u","text":"x"})",
                               "T\nu\n\nInteractive elements:\na\nb\n\nText:\nx"},
                      TextCase{"browser_snapshot", R"({})", "\n\n\nInteractive elements:\n\n\nText:\n"},
                      TextCase{"browser_evaluate", R"({"value":{"a":[1,2]}})", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
                      TextCase{"browser_evaluate", R"({"value":"x"})", "\"x\""},
                      TextCase{"browser_evaluate", R"({})", "null"},
                      TextCase{"browser_logs", R"({"text":""})", "Nothing logged yet."},
                      TextCase{"browser_logs", R"({"text":"log"})", "log"}));

// A device entry that is not an object still gets a line with empty fields, whereas a start name
// that is not a string is dropped, so a list of just [3] reads "none". Tools that merely act, such
// as device_tap, give a fixed word and do not look at the answer.
INSTANTIATE_TEST_SUITE_P(
    Devices, ResultTexts,
    ::testing::Values(
        TextCase{"device_list",
                 R"({"devices":[{"serial":"emulator-5554","name":"Pixel 7","emulator":true,"state":"device"}],)"
                 R"("avds":["A",1,"B"]})",
                 "Connected:\nemulator-5554 \u2014 Pixel 7 (emulator, device)\n\nEmulators available to start: A, B"},
        TextCase{"device_list", R"({"devices":[{"serial":"R5CT","state":"offline"},5],"avds":[3]})",
                 "Connected:\nR5CT \u2014  (device, offline)\n \u2014  (device, )\n\nEmulators available to start: "
                 "none"},
        TextCase{"device_list", R"({})", "Connected:\nnone\n\nEmulators available to start: none"},
        TextCase{"device_start_emulator", R"({})", "Started the emulator."},
        TextCase{"device_start_emulator", R"({"serial":"emulator-5556"})", "Started emulator-5556."},
        TextCase{"device_screenshot", R"({"width":1080,"height":2400,"images":[{}]})", "1080\u00d72400 px"},
        TextCase{"device_screenshot", R"({})", "null\u00d7null px"},
        TextCase{"device_logcat", R"({"text":""})", "No matching log lines."},
        TextCase{"device_tap", R"({"anything":1})", "Tapped."}, TextCase{"device_swipe", R"(null)", "Swiped."},
        TextCase{"device_type", R"(1)", "Typed."}, TextCase{"device_key", R"(1)", "Pressed."},
        TextCase{"device_install", R"(1)", "Installed."}, TextCase{"device_launch", R"(1)", "Launched."},
        TextCase{"device_ui", R"({"text":"tree"})", "tree"}));

// Flags count only as a real true: "android":"true" still names the browser tools. Saved steps are
// numbered after non-strings are dropped, so "b", third in the list, becomes 2. For test_run a
// pass wins over a failure object, and a failure wins over looks_different. A missing note gives
// "It holds.", but an empty note gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Tests, ResultTexts,
    ::testing::Values(
        TextCase{"test_record", R"({"name":"Cart","file":"/t/cart.json","android":true})",
                 "Recording \u201cCart\u201d (/t/cart.json). Do the flow now with the device_* tools, with "
                 "test_expect for what should show, then call test_save."},
        TextCase{"test_record", R"({"android":"true"})",
                 "Recording \u201c\u201d (). Do the flow now with the browser_* tools, with test_expect for what "
                 "should show, then call test_save."},
        TextCase{"test_save", R"({"name":"N","steps":["a",2,"b"]})", "Saved \u201cN\u201d:\n1. a\n2. b"},
        TextCase{"test_save", R"({"discarded":true})", "The recording ended and nothing was saved."},
        TextCase{"test_save", R"({"name":"N","steps":"x"})",
                 "Saved \u201cN\u201d with no steps: nothing was done in the browser or on the device while it "
                 "recorded."},
        TextCase{"test_expect", R"({})", "It holds."}, TextCase{"test_expect", R"({"note":""})", ""},
        TextCase{"test_list", R"({"tests":[],"suites":[]})", "There are no UI tests in this workspace yet."},
        TextCase{"test_list",
                 R"({"tests":[{"name":"a","status":"passed","description":"d"}],)"
                 R"("suites":[{"name":"unit","command":"npm test","status":"ok"}]})",
                 "a (null steps, passed): d\nThe project's own tests (run them in your shell):\nunit: `npm test` (ok)"},
        TextCase{"test_run", R"({"test":"t","passed":true,"failure":{"step":1}})", "t passed."},
        TextCase{"test_run",
                 R"({"passed":false,"failure":{"step":2,"does":"click","error":null},"looks_different":[{}]})",
                 "The test failed at step 2 (click): "},
        TextCase{"test_run",
                 R"({"test":"t","looks_different":[{"step":2,"changed_pixels":40},)"
                 R"({"step":5,"changed_pixels":13}]})",
                 "t: every step worked, but these look different from the accepted screens: step 2 (40 pixels "
                 "changed), step 5 (13 pixels changed). If the change is intended, ask the user to accept the new "
                 "look in the Tests tab."}));

// Optional parts appear only for usable values: a null cwd or folder is left out, and
// "added":"yes" does not count as added. Any reminder value but null, such as 17, changes the
// to-do sentence. Empty lists get a sentence of their own except in util_list, which gives empty
// text.
INSTANTIATE_TEST_SUITE_P(
    Program, ResultTexts,
    ::testing::Values(
        TextCase{"ports_list", R"({"ports":[]})", "Nothing is listening."},
        TextCase{"ports_list",
                 R"({"ports":[{"port":3000,"process":"node","pid":7,"cwd":"/w"},)"
                 R"({"port":8080,"process":"py","cwd":null}]})",
                 ":3000 node (pid 7) in /w\n:8080 py (pid null)"},
        TextCase{"run_list",
                 R"({"configs":[{"name":"dev","command":"npm run dev","folder":"web","added":true},)"
                 R"({"name":"b","command":"make","folder":null,"added":"yes"}]})",
                 "dev: `npm run dev` in web (added)\nb: `make`"},
        TextCase{"run_list", R"(null)", "This workspace has no run configurations yet."},
        TextCase{"run_add", R"({"replaced":true,"name":"Dev","command":"npm run dev"})",
                 "Changed \u201cDev\u201d in the Run tab: `npm run dev`. The user starts it there."},
        TextCase{"run_add", R"({"replaced":"no","name":"Dev","command":"x"})",
                 "Added \u201cDev\u201d in the Run tab: `x`. The user starts it there."},
        TextCase{"run_remove", R"({"name":"Dev"})", "Removed \u201cDev\u201d from the Run tab."},
        TextCase{"todo_add", R"({"text":"Sign in","remind_at":null})", "Added to the user's to-dos: Sign in"},
        TextCase{"todo_add", R"({"text":"Sign in","remind_at":17})",
                 "Added to the user's to-dos, with a reminder: Sign in"},
        TextCase{"todo_list", R"({"todos":[{"text":"a","done":true},{"text":"b","done":false},{"text":"c"}]})",
                 "[x] a\n[ ] b\n[ ] c"},
        TextCase{"todo_list", R"({})", "The user has no to-dos."},
        TextCase{"util_list",
                 R"({"utilities":[{"id":"json","name":"JSON","input":"JSON","modes":["Format",1,)"
                 R"("Minify"]},{"id":"x","name":"X","input":"In","modes":[]}]})",
                 "json (JSON): JSON. Modes: Format, Minify\nx (X): In. Modes: "},
        TextCase{"util_list", R"({"utilities":[]})", ""}, TextCase{"util_run", R"({"output":"ok"})", "ok"},
        TextCase{"theme_list", R"({"text":"system"})", "system"}, TextCase{"deck_look", R"({"text":5})", ""}));

}  // namespace
