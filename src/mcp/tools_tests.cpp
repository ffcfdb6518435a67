// The tools that record, check and replay the workspace's UI tests.

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "mcp/catalogue.h"
#include "mcp/schema.h"

namespace mcp {

using base::Json;
using namespace schema;

namespace {

// Strict on purpose of type: only a JSON true counts. A missing key, null, 1 or the text "true"
// all give false, as does an answer that is not an object. Callers can thus test a flag without
// checking first that it is there.
bool is_true(const Json& answer, std::string_view key) {
    if (!answer.is_object()) return false;
    auto it = answer.find(std::string(key));
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// The reply also tells the caller what to do next. `android` picks the family of tools it names;
// when the flag is absent the browser tools are named. Name "Cart" and file "cart.json" without
// the flag start the text with “Cart” (cart.json) and go on to browser_*.
std::string record_result(const Json& answer) {
    return "Recording \u201c" + string_member(answer, "name") + "\u201d (" + string_member(answer, "file") +
           "). Do the flow now with the " + (is_true(answer, "android") ? "device_*" : "browser_*") +
           " tools, with test_expect for what should show, then call test_save.";
}

// Has three outcomes, tried in this order: discarded, saved without steps, saved with a numbered
// list.
std::string save_result(const Json& answer) {
    // Has to come first: a discarded recording that lists no steps would otherwise be reported as
    // saved.
    if (is_true(answer, "discarded")) return "The recording ended and nothing was saved.";
    std::string name = string_member(answer, "name");
    std::string lines;
    int number = 0;
    // The counter moves only for steps that are strings, so a skipped entry leaves no gap: ["Open
    // page", 5, "Click Buy"] becomes "1. Open page" and "2. Click Buy". Each item starts with its
    // own newline, which lets the list follow the colon of the last return directly.
    if (const Json* steps = array_member(answer, "steps"))
        for (const Json& step : *steps)
            if (step.is_string()) lines += fmt::format("\n{}. {}", ++number, step.get<std::string>());
    // Tests the count of printed steps, not the array, so a missing array, an empty one and one
    // without strings all end here.
    if (number == 0)
        return "Saved \u201c" + name +
               "\u201d with no steps: nothing was done in the browser or on the device while it recorded.";
    return "Saved \u201c" + name + "\u201d:" + lines;
}

// A `note` string replaces the standard sentence entirely, even when it is empty. No pass flag is
// read here, so the function is fit only for the answer to a check that held.
std::string expect_result(const Json& answer) {
    if (answer.is_object())
        if (auto it = answer.find("note"); it != answer.end() && it->is_string()) return it->get<std::string>();
    return "It holds.";
}

// Gathers lines for two groups, the recorded UI tests and then the project's own suites, and joins
// them at the end. A test named "Checkout" with 4 steps, status "passed" and description "Buys a
// coffee" gives "Checkout (4 steps, passed): Buys a coffee".
std::string list_result(const Json& answer) {
    std::vector<std::string> lines;
    if (const Json* tests = array_member(answer, "tests"))
        for (const Json& test : *tests)
            lines.push_back(string_member(test, "name") + " (" + json_member_text(test, "steps") + " steps, " +
                            string_member(test, "status") + "): " + string_member(test, "description"));
    // Must run before the suites are added, while an empty `lines` still means that there are no
    // UI tests. A workspace with suites alone then gets this sentence followed by the suites.
    if (lines.empty()) lines.push_back("There are no UI tests in this workspace yet.");
    // The pointer is null when there is no such array, so it is tested before `empty()`. With no
    // suites the heading is left out too.
    if (const Json* suites = array_member(answer, "suites"); suites && !suites->empty()) {
        lines.push_back("The project's own tests (run them in your shell):");
        for (const Json& suite : *suites)
            lines.push_back(string_member(suite, "name") + ": `" + string_member(suite, "command") + "` (" +
                            string_member(suite, "status") + ")");
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Decides by elimination: `passed` first, then a `failure` object, and what remains is reported as
// a run whose steps worked but whose screens changed. Keep that order when adding an outcome,
// since the last return tests nothing itself.
std::string run_result(const Json& answer) {
    // Stands in when the answer names no test, so that each sentence below still has a subject:
    // "The test passed."
    std::string name = "The test";
    if (answer.is_object())
        if (auto it = answer.find("test"); it != answer.end() && it->is_string()) name = it->get<std::string>();
    // A true `passed` settles the result, and neither `failure` nor `looks_different` is read
    // after it.
    if (is_true(answer, "passed")) return name + " passed.";
    // Only an object counts as a failure; a null or a string under that key falls through to the
    // look report. Step 3 with does "click Buy" and error "not found", in a test called "Cart",
    // gives "Cart failed at step 3 (click Buy): not found".
    if (answer.is_object())
        if (auto it = answer.find("failure"); it != answer.end() && it->is_object())
            return name + " failed at step " + json_member_text(*it, "step") + " (" + string_member(*it, "does") +
                   "): " + string_member(*it, "error");
    // One item for each changed screen: step 2 with 140 changed pixels becomes "step 2 (140 pixels
    // changed)". The items are joined by commas into one sentence.
    std::vector<std::string> items;
    if (const Json* looks = array_member(answer, "looks_different"))
        for (const Json& look : *looks)
            items.push_back("step " + json_member_text(look, "step") + " (" + json_member_text(look, "changed_pixels") +
                            " pixels changed)");
    return name + ": every step worked, but these look different from the accepted screens: " +
           fmt::format("{}", fmt::join(items, ", ")) +
           ". If the change is intended, ask the user to accept the new look in the Tests tab.";
}

// Rows have the same layout as in the device table. The tools form a sequence: test_record opens a
// recording, the browser or device tools and test_expect fill it, test_save closes it, and
// test_run replays it under the name that test_list shows. The descriptions carry that order to
// the caller, so a renamed tool must be changed in the other rows' texts and in record_result as
// well.
const std::array<ToolDef, 5> tools = {{
    {"test_record",
     "Make a new UI test of this workspace and start recording it. Use it when the user asks for a UI test, an "
     "end-to-end test, or a check of a flow in the browser or on a phone (tests of code, like unit tests, are "
     "written in the project's own test framework instead). Say what it checks (`checks`, in plain words) and where "
     "it starts: `url` for a page, or `package` for an Android app. Then do the flow yourself with the browser_* "
     "tools (device_* for an app), acting on real controls (a selector from browser_snapshot, the middle of an "
     "element from device_ui) rather than a point you guessed: each action that works becomes a step that names its "
     "element by what it says. Call test_expect after each result the user should see. The recording starts where "
     "every run of the test will: the site signed out with nothing kept, or the app at its first screen, so sign in "
     "as a part of it when it needs that. A password you type into a password field is kept on this computer, never "
     "in the test's file. End with test_save, then test_run to see that it replays. Quillmarch shows the test in its "
     "Tests tab.",
     [] {
         // Only `checks` is required. The choice between `url` and `package` is explained in
         // words, and the schema accepts both, or neither.
         return required_first(
             names({"checks"}),
             props({
                 {"checks", Prop("string").about("What the test should check, in plain words: \"Sign in as Ada, add "
                                                 "a coffee to the cart; the cart should say Coffee.\"")},
                 {"url", Prop("string").about("Where a test of a page starts, like http://localhost:3000.")},
                 {"package", Prop("string").about("The Android app a test of a phone starts, like com.example.app.")},
                 {"name", Prop("string").about("A short name. Left out, it is the first words of what it checks.")},
             }));
     },
     QM_MCP_PROJECT("test.record"), record_result},
    {"test_save",
     "End the recording started with test_record and save the test: says the steps it has. (A recording still going "
     "when your turn ends is saved then.) Run it with test_run afterwards to see that it replays. When the save "
     "fails the recording goes on: save again, with leave_out_passwords when the secret store cannot keep a typed "
     "password, or end it with discard.",
     [] {
         // Both flags are optional, so an empty object is the plain save. `discard` leads to the
         // answer that save_result tests first.
         return object_schema(props({
             {"leave_out_passwords",
              Prop("boolean").about("Save without the steps that type a password (the secret store keeps none).")},
             {"discard", Prop("boolean").about("End the recording and save nothing: its steps are dropped.")},
         }));
     },
     QM_MCP_PROJECT("test.save"), save_result},
    {"test_expect",
     "Check that the browser page (or, with device: true, the Android screen) shows some text, does not show it, or "
     "that the page URL contains something. It waits a few seconds for the screen to settle and fails if the check "
     "does not hold. While Quillmarch records a UI test, each passing check is saved as a step of the test.",
     [] {
         // `value` cannot be required, because a `look` check has none; that the other kinds need
         // it is left to the descriptions. With `kind` left out the check is for text, so
         // {"value": "Coffee"} is a full call.
         return object_schema(props({
             {"kind", Prop("string")
                          .one_of({"text", "no_text", "url", "look"})
                          .about("Default text. `look` records a check of how the screen looks here (no value): "
                                 "later runs compare it with the look the user accepts.")},
             {"value", Prop("string").about("The text to look for, or part of the URL.")},
             {"device", Prop("boolean").about("Check the Android device's screen instead of the browser.")},
         }));
     },
     QM_MCP_PROJECT("test.expect"), expect_result},
    {"test_list",
     "List this workspace's UI tests (recorded in Quillmarch's Tests tab) with what each checks and how its newest "
     "run went, and the commands that run the project's own tests.",
     no_arguments_schema, QM_MCP_PROJECT("test.list"), list_result},
    {"test_run",
     "Run one of this workspace's UI tests (by name, see test_list) the way the Tests tab does, without AI: it "
     "replays the recorded steps in the browser pane or on the Android device, from a clean start (signed out), and "
     "compares its look checks with the accepted look. Use it to check your change before you call it done. Takes "
     "up to a minute.",
     [] {
         return required_first(names({"name"}), props({{"name", Prop("string").about("The test's name.")}}));
     },
     QM_MCP_PROJECT("test.run"), run_result},
}};

}  // namespace

// The table's name is the same as in the device tools, but both sit in unnamed namespaces and do
// not clash. This function is the way to reach it from outside.
std::span<const ToolDef> test_tools() { return tools; }

}  // namespace mcp
