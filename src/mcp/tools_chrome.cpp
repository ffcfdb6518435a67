// The tools on the agent's own tabs of the user's Chrome.

#include <array>

#include "mcp/catalogue.h"
#include "mcp/schema.h"

namespace mcp {

using base::Json;
using namespace schema;

namespace {

// Title and address of the agent's tab, then its notes.
std::string chrome_tab_result(const Json& answer) {
    std::string title = string_member(answer, "title");
    std::string url = string_member(answer, "url");
    // An untitled page shows its address alone, without a blank line above it.
    std::string head = title.empty() ? url : title + "\n" + url;
    // The head is finished first so that the notes follow in both cases. The results for
    // selecting, scrolling and waiting end with this same text.
    return head + notes_lines(answer);
}

// Reads one number from the answer's nested scroll object. When that object is missing it returns
// the word null instead of failing, so the sentence around it stays whole: "Scrolled to null of
// null px".
std::string scroll_value(const Json& answer, std::string_view key) {
    if (!answer.is_object()) return "null";
    auto it = answer.find("scroll");
    if (it == answer.end() || !it->is_object()) return "null";
    return json_member_text(*it, key);
}

// Builds the page from top to bottom: where it is, how far it is scrolled, what has the focus,
// which frames were left out, the notes, then the elements and the text. The short facts come
// first and the parts that can run long come last.
std::string chrome_snapshot_result(const Json& answer) {
    std::string out = string_member(answer, "title") + "\n" + string_member(answer, "url");
    // With y 600, height 4200 and view 900 this reads "Scrolled to 600 of 4200 px (window 900 px
    // tall).", which tells the agent that there is more page below the visible part.
    out += "\nScrolled to " + scroll_value(answer, "y") + " of " + scroll_value(answer, "height") + " px (window " +
           scroll_value(answer, "view") + " px tall).";
    if (answer.is_object()) {
        // A focus that is null or missing adds no line at all, so the agent is not shown an empty
        // label.
        if (auto it = answer.find("focused"); it != answer.end() && it->is_string())
            out += "\nFocused: " + it->get<std::string>();
        // The line about frames needs a whole number. A count sent as 2.0 is a floating-point
        // value in JSON terms and is passed over.
        if (auto it = answer.find("frames"); it != answer.end() && it->is_number_integer()) {
            // The count is compared in the type it is stored in. Read as signed, an unsigned value
            // above the signed range would turn negative, as 18446744073709551615 becomes -1, and
            // the line would be dropped. A negative count and zero both print nothing.
            bool above_zero = it->is_number_unsigned() ? it->get<std::uint64_t>() > 0 : it->get<std::int64_t>() > 0;
            if (above_zero)
                out += "\n" + base::to_json_text(*it) +
                       " embedded frame(s) not listed; use chrome_evaluate to look inside same-origin ones.";
        }
    }
    out += notes_lines(answer);
    // The elements are joined as they come and get no numbers here. The [n] that the agent passes
    // back as ref has to be part of each string already, so the lines must not be renumbered,
    // sorted or cut at the front.
    out += "\n\nElements:\n" + joined_strings(answer, "elements", "\n");
    out += "\n\nText:\n" + string_member(answer, "text");
    return out;
}

// Lists what the answer says was chosen, not what was asked for, for example "Chosen: Red, Blue",
// and then the tab's usual lines.
std::string chrome_select_result(const Json& answer) {
    return "Chosen: " + joined_strings(answer, "chosen", ", ") + "\n" + chrome_tab_result(answer);
}

// Gives the new position so that the agent can tell whether the page moved: the same y as before
// means that it did not. The window's height is left out here; the snapshot has it.
std::string chrome_scroll_result(const Json& answer) {
    return "Scrolled to " + scroll_value(answer, "y") + " of " + scroll_value(answer, "height") + " px.\n" +
           chrome_tab_result(answer);
}

// Puts the time the wait took before the tab's lines, as in "Done after 350 ms.", so a long wait
// can be told from one that was met at once.
std::string chrome_wait_result(const Json& answer) {
    return "Done after " + json_member_text(answer, "waited_ms") + " ms.\n" + chrome_tab_result(answer);
}

// Answers come in two shapes. One with a string in text, even an empty one, is returned as that
// text alone, without title, address or notes; any other is shown as a single tab. The test for
// text has to come first, since chrome_tab_result does not look at that member.
std::string chrome_tabs_result(const Json& answer) {
    if (answer.is_object())
        if (auto it = answer.find("text"); it != answer.end() && it->is_string()) return it->get<std::string>();
    return chrome_tab_result(answer);
}

// Adds the shared ways to name an element to a tool's own properties. Tools that act on elements
// go through here so that they all name them alike; a new way to point at an element belongs in
// element_target_properties and not in single tools.
Json with_target(Json own) { return merge_properties(element_target_properties(), std::move(own)); }

// An element or a point, for chrome_hover and for both ends of chrome_drag. x and y are two
// separate optional properties, so the schema also accepts one without the other.
Json point_target() { return with_target(props({{"x", type_only("number")}, {"y", type_only("number")}})); }

// Tools that act on the page mostly answer with the tab's title and address, so the agent notices
// when a click led elsewhere, while the inspecting ones pass their text through with answer_text.
// The second string in an entry's macro is the method called and need not match the tool's name.
// The count of 29 has to be kept in step with the entries.
const std::array<ToolDef, 29> tools = {{
    {"chrome_open",
     "Open a URL in your tab of the user's own Chrome (through the Quillmarch extension), with the sites they are "
     "signed in to. Waits for the page to load. Your tabs live in Chrome's Quillmarch tab group; you can use only "
     "tabs in that group (ones you open, and ones the user shared: see chrome_tabs). For any web page: websites (web "
     "apps, dashboards, docs, accounts) and the project's own dev server (localhost) alike. When Chrome is not "
     "connected, the page opens in the built-in browser instead (where there is one) and the answer says so: go on "
     "there with the browser_ tools. Each chat has its own tab; new_tab opens another. Never try to solve a CAPTCHA "
     "or other check that a person is there: ask the user to complete it in that tab.",
     [] {
         // Leaving out new_tab reuses the chat's current tab, so the page that was open there is
         // replaced.
         return required_first(
             names({"url"}),
             props({{"url", type_only("string")},
                    {"new_tab", Prop("boolean").about("Open in a new tab of yours instead of the current one.")}}));
     },
     QM_MCP_PROJECT("chrome.open"), chrome_tab_result},
    {"chrome_snapshot",
     "Read your Chrome page: title, address, scroll position, the visible interactive elements numbered [n] (with "
     "their state: values, checked, expanded, disabled, link targets) and the page's text. Act on elements by their "
     "number (`ref`) with the other chrome_ tools. Numbers last until the next snapshot or page change.",
     no_arguments_schema, QM_MCP_PROJECT("chrome.snapshot"), chrome_snapshot_result},
    {"chrome_screenshot",
     "A screenshot of your Chrome tab as the user sees it (the Quillmarch glow is left out); full_page for the whole "
     "page, or one element.",
     [] {
         // With no property the visible part is taken. The schema does not rule out full_page
         // together with an element, although the description offers them as alternatives.
         return object_schema(with_target(props({{"full_page", type_only("boolean")}})));
     },
     QM_MCP_PROJECT("chrome.screenshot"), chrome_tab_result},
    {"chrome_click",
     "Click an element (by `ref`, `selector` or `text`) or a point (`x`, `y` in CSS pixels). The pointer is shown "
     "moving there. `button` right for a context menu, `count` 2 for a double click, `modifiers` held (Alt, Control, "
     "Meta, Shift).",
     [] {
         // x and y are declared here beside the click's own settings, and nothing is required
         // because an element will do as well as a point. Modifiers is an array so that several
         // keys can be held at once, such as Control and Shift, and each item must be one of the
         // four names.
         return object_schema(with_target(props({
             {"x", type_only("number")},
             {"y", type_only("number")},
             {"button", Prop("string").one_of({"left", "right", "middle"})},
             {"count", Prop("integer").about("2 for a double click.")},
             {"modifiers", Prop("array").items(Prop("string").one_of({"Alt", "Control", "Meta", "Shift"}))},
         })));
     },
     QM_MCP_PROJECT("chrome.click"), chrome_tab_result},
    {"chrome_type",
     "Type text: into an element (by `ref`, `selector` or `text`; `clear` replaces what is there) or where the focus "
     "is. `submit` presses Enter after; `slowly` types a key at a time for fields that react to each key (search "
     "suggestions). Password fields are refused: ask the user to sign in themselves in that tab.",
     [] {
         // Only the text is required. A call without an element is valid and types where the focus
         // is, which lets the agent go on in a field it has just clicked.
         return required_first(names({"text"}), with_target(props({
                                                    {"text", type_only("string")},
                                                    {"clear", type_only("boolean")},
                                                    {"submit", type_only("boolean")},
                                                    {"slowly", type_only("boolean")},
                                                })));
     },
     QM_MCP_PROJECT("chrome.type"), chrome_tab_result},
    {"chrome_select", "Choose options in a drop-down list (<select>) by value or visible text.",
     [] {
         // An array even for a single choice, because a select element may allow several options
         // at once. One option is sent as a list with one item.
         return required_first(names({"values"}),
                               with_target(props({{"values", Prop("array").items(type_only("string"))}})));
     },
     QM_MCP_PROJECT("chrome.select"), chrome_select_result},
    {"chrome_press",
     "Press a key or combination in your Chrome tab: Enter, Tab, Escape, Backspace, Delete, ArrowDown, PageDown, "
     "Home, F5, a character, or combinations like Control+A, Meta+Shift+K.",
     press_schema, QM_MCP_PROJECT("chrome.press"), chrome_tab_result},
    {"chrome_hover", "Move the pointer over an element or point (menus and tooltips that show on hover).",
     [] { return object_schema(point_target()); }, QM_MCP_PROJECT("chrome.hover"), chrome_tab_result},
    {"chrome_drag",
     "Drag from one element or point to another (`from` and `to`, each with ref, selector, text, or x and y).",
     [] {
         // Each end is a nested object with its own full set of target properties, so the two may
         // differ: from can name an element by ref while to is a point such as x 300, y 120. Both
         // ends are required, but an empty object for either still fits the schema.
         return required_first(names({"from", "to"}), props({{"from", Prop("object").properties(point_target())},
                                                             {"to", Prop("object").properties(point_target())}}));
     },
     QM_MCP_PROJECT("chrome.drag"), chrome_tab_result},
    {"chrome_scroll",
     "Scroll with the mouse wheel: the page, or (with an element) the part of it holding that element. `dy` down "
     "(negative: up), `dx` right; CSS pixels, default dy 600.",
     [] {
         // The element does not say where to scroll to; it picks which scrollable part moves, and
         // without one it is the page. Both distances are optional, with the default for dy told
         // in the description.
         return object_schema(with_target(props({{"dx", type_only("number")}, {"dy", type_only("number")}})));
     },
     QM_MCP_PROJECT("chrome.scroll"), chrome_scroll_result},
    {"chrome_wait",
     "Wait until an element appears (or with gone, disappears), the address contains `url`, or the network is quiet "
     "(network_idle); with none of these, until the page has loaded. timeout_ms default 10000, at most 60000.",
     [] {
         // Every property is optional, since a call with none has a meaning of its own: wait for
         // the page to load. gone reverses the wait for an element, so it needs one to be named.
         // The limit of 60000 ms is told in words and is no bound in the schema.
         return object_schema(with_target(props({
             {"gone", type_only("boolean")},
             {"url", type_only("string")},
             {"network_idle", type_only("boolean")},
             {"timeout_ms", type_only("integer")},
         })));
     },
     QM_MCP_PROJECT("chrome.wait"), chrome_wait_result},
    {"chrome_navigate", "Go back, forward, or reload your Chrome tab.",
     [] {
         // The method behind this tool is chrome.history, not chrome.navigate, so a search for the
         // tool's name does not find the other end of the call.
         return required_first(names({"action"}),
                               props({{"action", Prop("string").one_of({"back", "forward", "reload"})}}));
     },
     QM_MCP_PROJECT("chrome.history"), chrome_tab_result},
    {"chrome_tabs",
     "Your tabs in Chrome's Quillmarch tab group: list them, open a new one (optionally at url), switch to one, or "
     "close one (by its index from list). Tabs a page opens (sign-in popups) become your current tab by themselves. "
     "list also shows the tabs the user shared with agents (put in the Quillmarch group), with their ids and which "
     "is on screen; you never see the user's other tabs. When the user asks you to work in their tab (\"the active "
     "tab\", \"this page\", a form they started), take it: action take with its id as tab, or without one for the "
     "shared tab on screen. If it is not listed, ask the user to share it (drag it into the Quillmarch group, or "
     "click the Quillmarch button in Chrome's toolbar). A taken tab becomes your current tab, with what the user "
     "typed kept; fill only what they asked. close on a taken tab gives it back without closing it.",
     [] {
         // One tool with five actions, so the schema cannot say which property goes with which
         // action; the descriptions do. The two ways to name a tab are not interchangeable: index
         // is a number counted in the agent's own list, while tab is the id of a shared tab, sent
         // as a string.
         return object_schema(props({
             {"action", Prop("string").one_of({"list", "new", "switch", "close", "take"})},
             {"index", Prop("integer").about("Your tab's index from list (switch, close).")},
             {"url", Prop("string").about("For new.")},
             {"tab", Prop("string").about(
                         "For take: a shared tab's id from list, e.g. 1234. Leave out for the shared tab on screen.")},
         }));
     },
     QM_MCP_PROJECT("chrome.tabs"), chrome_tabs_result},
    {"chrome_evaluate",
     "Run JavaScript in your Chrome page (its own scripts' world) and return the JSON value; promises are awaited. "
     "For reading app state, calling page functions, or checking what the DOM holds.",
     evaluate_schema, QM_MCP_PROJECT("chrome.evaluate"), answer_text},
    {"chrome_workflows",
     "Workflows the user recorded in Chrome (Quillmarch\u2019s toolbar button \u2192 Record \u2192 A workflow): steps "
     "on a website they do often. Without a name, the list; with a name, its steps. chrome_run_workflow runs one.",
     [] {
         // The name decides what comes back: the list without it, the steps of one workflow with
         // it. It is therefore left optional, unlike in chrome_run_workflow.
         return object_schema(props({{"name", type_only("string")}}));
     },
     QM_MCP_PROJECT("chrome.workflows"), answer_text},
    {"chrome_run_workflow",
     "Runs a recorded workflow in your Chrome tab, step by step with your own actions (the user sees them and can "
     "press Stop): it opens its first page, then clicks, types, chooses and presses as recorded. values replaces "
     "what was typed, by the field's label or selector ({\"Amount\": \"40\"}). It stops where a person is needed (a "
     "password, files to choose) or a step fails, and says which from_step to go on with.",
     [] {
         // The keys of values are labels or selectors of whatever page was recorded, so they
         // cannot be declared in advance. Steps count from 1. A run that stopped is taken up again
         // with the same name and the from_step given in its answer; without it the run starts at
         // the first step.
         return required_first(
             names({"name"}),
             props({{"name", type_only("string")},
                    {"values", Prop("object").about("What to type instead, by field label or selector.")},
                    {"from_step", Prop("integer").about("Go on from this step (1-based) after a stop.")}}));
     },
     QM_MCP_PROJECT("chrome.run_workflow"), answer_text},
    {"chrome_site_tools",
     "Tools the website in your Chrome tab offers agents itself (WebMCP), such as search or add to cart: without a "
     "name, the list with each tool's input; with name and input, calls one and returns its answer. Faster and "
     "surer than clicking through the page when a site offers them. Ask the user before calling one that changes "
     "something (orders, sends, pays, deletes). Only Chrome's early preview offers WebMCP; elsewhere the answer "
     "says so.",
     [] {
         // The input is an open object because its shape is set by the website and not by this
         // program. The agent first calls without a name to read the schemas, then again with name
         // and input.
         return object_schema(props({{"name", Prop("string").about("The tool to call; leave out to list them.")},
                                     {"input", Prop("object").about("The tool's input, as its schema says.")}}));
     },
     QM_MCP_PROJECT("chrome.site_tools"), answer_text},
    {"chrome_performance",
     "How fast your Chrome page is, as Chrome DevTools' Performance panel would tell: Core Web Vitals (Largest "
     "Contentful Paint with its element, Cumulative Layout Shift with what shifted, Interaction to Next Paint, First "
     "Contentful Paint, time to first byte), long animation frames with the scripts in them, render-blocking "
     "resources, the slowest and heaviest requests, page weight, DOM size and main-thread time. Reloads the page to "
     "measure (reload: false measures it as it is, for interaction timings after you click or type; no_cache: true "
     "for a cold load).",
     [] {
         // Reloading is the default, so leaving reload out clears the page's state. To measure
         // interactions that were just made, the agent has to send false explicitly.
         return object_schema(props({{"reload", Prop("boolean").about("Reload first (default true).")},
                                     {"no_cache", Prop("boolean").about("Reload without the cache.")}}));
     },
     QM_MCP_PROJECT("chrome.performance"), answer_text},
    {"chrome_audit",
     "Checks your Chrome page for accessibility (alt text, names of buttons and links, labels, contrast, headings, "
     "touch targets, zoom), SEO (title, description, h1, canonical, indexing) and best-practice problems (HTTPS, "
     "mixed content, oversized images, images without size, quirks mode, console errors), each with the element's "
     "selector. A part of what Lighthouse checks; performance is chrome_performance.",
     [] {
         // The allowed names bind the items and not the array, so two or three categories can be
         // asked for in one call. Leaving the property out means all of them.
         return object_schema(
             props({{"categories", Prop("array")
                                       .items(Prop("string").one_of({"accessibility", "seo", "best-practices"}))
                                       .about("Default all three.")}}));
     },
     QM_MCP_PROJECT("chrome.audit"), answer_text},
    {"chrome_emulate",
     "Emulates in your Chrome tab: a device (phone, tablet, laptop, desktop, or width and height), a network "
     "(offline, slow-3g, fast-3g, 4g, none), a slower CPU (cpu: 4 is four times slower), a colour scheme (dark, "
     "light), reduced motion, a location (geolocation: {latitude, longitude}), a time zone (IANA) or a locale. It is "
     "the user's own tab: it lasts while you work there and ends by itself a few minutes after your last action, "
     "when the user presses Stop, or with reset: true. Reload the page when it should load under it.",
     [] {
         // Everything is optional, so one call can set a single condition or several together. The
         // schema does not keep device apart from width and height, and the range of 1 to 20 for
         // cpu is told in words. The position is a nested object, which keeps latitude and
         // longitude together in a single setting.
         return object_schema(props({
             {"device", Prop("string").one_of({"phone", "tablet", "laptop", "desktop"})},
             {"width", type_only("integer")},
             {"height", type_only("integer")},
             {"scale", Prop("number").about("Device pixel ratio with width and height.")},
             {"mobile", type_only("boolean")},
             {"network", Prop("string").one_of({"offline", "slow-3g", "fast-3g", "4g", "none"})},
             {"cpu", Prop("number").about("Times slower, 1 to 20.")},
             {"color_scheme", Prop("string").one_of({"dark", "light"})},
             {"reduced_motion", type_only("boolean")},
             {"geolocation", Prop("object").properties(
                                 props({{"latitude", type_only("number")}, {"longitude", type_only("number")}}))},
             {"timezone", Prop("string").about("Like Europe/Paris.")},
             {"locale", Prop("string").about("Like fr-FR.")},
             {"reset", Prop("boolean").about("Back to normal.")},
         }));
     },
     QM_MCP_PROJECT("chrome.emulate"), answer_text},
    {"chrome_mock",
     "Answers your Chrome page's requests yourself, to test states the server will not give (empty lists, errors, "
     "slow or failing requests): add a rule (url with * for any part, optional method, status, body as text or "
     "JSON, headers, delay_ms, or fail: failed, timed_out, offline, aborted), list the rules, or clear them. The "
     "page sees the answer as the server's. It lasts while you work in this tab and ends by itself a few minutes "
     "after your last action, when the user presses Stop, or with clear.",
     [] {
         // The url is not required, although a rule needs one, because the same tool also lists
         // and clears rules and those calls have no address to give. body has no type, as it may
         // be text or any JSON value, and that difference decides how it is sent. A rule either
         // answers, with status and body, or breaks the request with one of the four kinds of
         // fail.
         return object_schema(props({
             {"action", Prop("string").one_of({"add", "list", "clear"}).about("Default add.")},
             {"url", Prop("string").about("Addresses to answer, like */api/orders*.")},
             {"method", type_only("string")},
             {"status", Prop("integer").about("Default 200.")},
             {"body", Prop::any().about("Text, or JSON (sent as application/json).")},
             {"content_type", type_only("string")},
             {"headers", type_only("object")},
             {"delay_ms", type_only("integer")},
             {"fail", Prop("string").one_of({"failed", "timed_out", "offline", "aborted"})},
         }));
     },
     QM_MCP_PROJECT("chrome.mock"), answer_text},
    {"chrome_memory",
     "What your Chrome page holds in memory: its JavaScript heap, DOM nodes (about how many are detached: removed "
     "but still referenced), event listeners, documents and frames. To find a leak: look, do the action that may "
     "leak a few times, then call again with compare: true to see what grew. (Heap snapshots by kind of object are "
     "DevTools' Memory panel's: extensions cannot take them.)",
     [] {
         // Comparing needs an earlier look at the same tab, so a search for a leak takes at least
         // two calls: one before the action is repeated and one with compare after it.
         return object_schema(
             props({{"compare", Prop("boolean").about("Show what grew since your previous look at this tab.")}}));
     },
     QM_MCP_PROJECT("chrome.memory"), answer_text},
    {"chrome_errors",
     "Your Chrome page's errors (uncaught ones and console errors), newest last, with their stacks mapped through "
     "the page's source maps to the original files, marked when the file is not in this workspace. Use it to go "
     "from an error in the browser to the line to fix.",
     [] {
         // The limit's default differs between tools: 20 errors here, 100 for the console and the
         // network, and 50 in browser_logs. They are told in the descriptions alone, so each has
         // to be kept in step with the code that answers.
         return object_schema(props({{"limit", Prop("integer").about("Default 20.")}}));
     },
     QM_MCP_PROJECT("chrome.errors"), answer_text},
    {"chrome_console",
     "Your Chrome page's console: messages and uncaught errors with where they came from (file:line:column) and "
     "stacks, oldest first. Filter by level (error, warn, info, debug and up), text contained; new_only for what "
     "came since you last looked; clear to start fresh.",
     [] {
         // The level is a threshold and not an exact match: warn also brings errors. new_only
         // depends on when the agent last looked, so the same call made twice can give different
         // answers.
         return object_schema(props({
             {"level", Prop("string").one_of({"error", "warn", "info", "debug"})},
             {"contains", type_only("string")},
             {"new_only", type_only("boolean")},
             {"limit", Prop("integer").about("Default 100.")},
             {"clear", type_only("boolean")},
         }));
     },
     QM_MCP_PROJECT("chrome.console"), answer_text},
    {"chrome_network",
     "Your Chrome page's requests, oldest first: id, method, address, status, type, size and time. Filter by "
     "errors_only, text in the address (contains), kind (Document, XHR, Fetch, Script, Stylesheet, Image\u2026); "
     "new_only since you last looked. chrome_request shows one in full.",
     [] {
         // kind is a free string, with the usual values given as examples in the description,
         // whereas the console's level is a closed list. A kind that is spelled wrong still fits
         // the schema.
         return object_schema(props({
             {"errors_only", type_only("boolean")},
             {"contains", type_only("string")},
             {"kind", type_only("string")},
             {"new_only", type_only("boolean")},
             {"limit", Prop("integer").about("Default 100.")},
         }));
     },
     QM_MCP_PROJECT("chrome.network"), answer_text},
    {"chrome_request",
     "One request in full by its id from chrome_network: headers (credentials hidden), what was sent, and with "
     "body: true, the response (text, up to 64 KB).",
     [] {
         // The id is a string taken from a line of chrome_network, so that tool has to be called
         // first. The response is left out unless body is set, which keeps the answer short when
         // the headers are enough.
         return required_first(names({"id"}), props({{"id", type_only("string")}, {"body", type_only("boolean")}}));
     },
     QM_MCP_PROJECT("chrome.request"), answer_text},
    {"chrome_dialog",
     "Answer the dialog your page opened (alert, confirm, prompt, or leaving a page with unsaved changes): accept "
     "or dismiss, with `text` for a prompt. Before confirming anything that deletes, sends, pays or publishes, check "
     "with the user.",
     [] {
         // accept is required and has no default, so the agent has to decide each time; a
         // forgotten value does not fit the schema and cannot confirm a deletion by accident. The
         // text matters for a prompt alone.
         return required_first(names({"accept"}),
                               props({{"accept", type_only("boolean")}, {"text", type_only("string")}}));
     },
     QM_MCP_PROJECT("chrome.dialog"), chrome_tab_result},
    {"chrome_upload",
     "Put files into a file field (input type=file) of your page: absolute paths of files in the workspace's "
     "folders, or files your pages downloaded (chrome_downloads).",
     [] {
         // The paths are required and the file field is not, as far as the schema goes. It is an
         // array even for one file, because a file field can take several.
         return required_first(names({"paths"}),
                               with_target(props({{"paths", Prop("array").items(type_only("string"))}})));
     },
     QM_MCP_PROJECT("chrome.upload"), chrome_tab_result},
    {"chrome_downloads",
     "Files your pages downloaded in Chrome, with how far along they are and where they were saved (where Chrome "
     "saves the user's downloads).",
     no_arguments_schema, QM_MCP_PROJECT("chrome.downloads"), answer_text},
}};

}  // namespace

namespace schema {

// Defined outside the unnamed namespace because the table of browser tools uses it as well. The
// key is a free string and not a list of choices, since a single character or a combination such
// as Control+A must fit too; the accepted names are told in each tool's description.
Json press_schema() { return required_first(names({"key"}), props({{"key", type_only("string")}})); }

// Shared with browser_evaluate, but the answers are shown differently: that tool prints the value
// with browser_value_result, while chrome_evaluate uses answer_text.
Json evaluate_schema() { return required_first(names({"expression"}), props({{"expression", type_only("string")}})); }

}  // namespace schema

// The name tools also stands for the tables of the artifact and browser tools. Each is in an
// unnamed namespace, which keeps them apart when linking, so this function hands out the Chrome
// table.
std::span<const ToolDef> chrome_tools() { return tools; }

}  // namespace mcp
