// The tools on the workspace's built-in browser.

#include <array>

#include "mcp/catalogue.h"
#include "mcp/schema.h"

namespace mcp {

using base::Json;
using namespace schema;

namespace {

// A page without a title gives its address alone, not a blank first line. The parentheses are
// needed: + binds tighter than the conditional, so without them the notes would be joined to the
// titled case and lost for untitled pages.
std::string browser_page_result(const Json& answer) {
    std::string title = string_member(answer, "title");
    std::string url = string_member(answer, "url");
    return (title.empty() ? url : title + "\n" + url) + notes_lines(answer);
}

// The title line is written even when it is empty, so the address is on the second line in every
// case. Notes come before the elements and the text, which can be long.
std::string browser_snapshot_result(const Json& answer) {
    return string_member(answer, "title") + "\n" + string_member(answer, "url") + notes_lines(answer) +
           "\n\nInteractive elements:\n" + joined_strings(answer, "elements", "\n") + "\n\nText:\n" +
           string_member(answer, "text");
}

// Starts from null, so an expression with no value to report and an answer without the member
// print the same. The value may be of any JSON type and is therefore printed as JSON, not read as
// a string.
std::string browser_value_result(const Json& answer) {
    Json value = nullptr;
    if (answer.is_object())
        if (auto it = answer.find("value"); it != answer.end()) value = *it;
    return base::to_json_text_pretty(value) + notes_lines(answer);
}

// A missing text and an empty one both read as nothing logged; notes are added in either case.
std::string browser_logs_result(const Json& answer) {
    std::string text = string_member(answer, "text");
    return (text.empty() ? std::string("Nothing logged yet.") : text) + notes_lines(answer);
}

// The six tools that act on or capture the page share browser_page_result, so the agent sees after
// each step where it ended up. press_schema and evaluate_schema are defined with the Chrome tools
// and used by both tables; a change there changes browser_press and browser_evaluate too.
const std::array<ToolDef, 9> tools = {{
    {"browser_open",
     "Open a URL in Quillmarch's built-in browser (a pane the user sees in the app) and wait for it to load. This is "
     "the browser the user means by \"the built-in browser\", \"the in-app browser\" or \"the browser tab\": drive it "
     "only with these browser_ tools, never with another server's browser, REPL or Playwright tool, which cannot "
     "reach it. When chrome_ tools are offered (the user's own Chrome), use them first; use this one when they "
     "answer that the extension is not connected, or when the user asks for this browser. Logins made here persist "
     "for this project. Local addresses like localhost:3000 work.",
     [] {
         return required_first(names({"url"}), props({{"url", type_only("string")}}));
     },
     QM_MCP_PROJECT("browser.open"), browser_page_result},
    {"browser_screenshot", "Take a screenshot of the browser page, as the user sees it.",
     [] {
         return object_schema(
             props({{"full_page", Prop("boolean").about("Capture the whole page, not just the visible part.")}}));
     },
     QM_MCP_PROJECT("browser.screenshot"), browser_page_result},
    {"browser_snapshot",
     "Read the page: its title, URL, visible text and the interactive elements with a CSS selector for each. Use the "
     "selectors with browser_click and browser_type.",
     no_arguments_schema, QM_MCP_PROJECT("browser.snapshot"), browser_snapshot_result},
    {"browser_click", "Click an element by CSS selector (preferred), or a point in CSS pixels.",
     [] {
         // Nothing is required, because an element and a point are two ways to say the same thing.
         // The schema does not express that choice, so a call with no target or with x alone still
         // fits it.
         return object_schema(
             props({{"selector", type_only("string")}, {"x", type_only("number")}, {"y", type_only("number")}}));
     },
     QM_MCP_PROJECT("browser.click"), browser_page_result},
    {"browser_type",
     "Type text into the page. With `selector`, that field is focused (and its text selected) first. With `submit`, "
     "Enter is pressed after.",
     [] {
         // Without selector no field is focused first, so that is left optional and the text alone
         // is required.
         return required_first(names({"text"}), props({{"text", type_only("string")},
                                                       {"selector", type_only("string")},
                                                       {"submit", type_only("boolean")}}));
     },
     QM_MCP_PROJECT("browser.type"), browser_page_result},
    {"browser_press",
     "Press a key: Enter, Tab, Escape, Backspace, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, PageDown, PageUp, Home, "
     "End, or a single character.",
     press_schema, QM_MCP_PROJECT("browser.press"), browser_page_result},
    {"browser_scroll", "Scroll the page by `dy` CSS pixels (negative scrolls up). Default 600.",
     [] {
         // The default of 600 is told in the description and not set here; a call without dy
         // arrives without it.
         return object_schema(props({{"dy", type_only("number")}}));
     },
     QM_MCP_PROJECT("browser.scroll"), browser_page_result},
    {"browser_evaluate", "Run a JavaScript expression in the page and return its JSON value. Promises are awaited.",
     evaluate_schema, QM_MCP_PROJECT("browser.evaluate"), browser_value_result},
    {"browser_logs",
     "Recent console output (kind \"console\", the default) or network requests (kind \"network\") from the page, "
     "oldest first.",
     [] {
         // The two kinds are closed choices, so another value does not fit the schema. The
         // defaults, console and 50, are told in words.
         return object_schema(props({{"kind", Prop("string").one_of({"console", "network"})},
                                     {"errors_only", type_only("boolean")},
                                     {"limit", Prop("integer").about("Default 50.")}}));
     },
     QM_MCP_PROJECT("browser.logs"), browser_logs_result},
}};

}  // namespace

std::span<const ToolDef> browser_tools() { return tools; }

}  // namespace mcp
