/*
 * Builds the introduction an MCP client gets when it initializes: a heading, one paragraph on web
 * pages, and a fixed block on the other tools. The middle paragraph follows an answer asked of the
 * running program over the session's control connection. That connection is opened here when the
 * session has none and, if the call succeeds, stays in the session for later requests. A failed
 * connection or call does not fail the introduction: the Chrome wording is used instead.
 */
#include <string>

#include "mcp/session.h"

namespace mcp {

using base::Json;

namespace {

// ChromeNotConnected needs an explicit false from the program; an unknown state counts as Chrome,
// whose paragraph already says what happens when Chrome is not connected.
enum class BrowserPreference { BuiltIn, Chrome, ChromeNotConnected };

constexpr std::string_view heading = "Quillmarch tools for this project.";

// Spliced into the middle of a sentence in all three paragraphs, hence the lower-case start and
// the missing full stop. A new wording has to read well in each of them.
constexpr std::string_view chrome_phrase =
    "the user's own Chrome (chrome_open, chrome_snapshot, chrome_click, chrome_type, chrome_screenshot, "
    "chrome_console\u2026)";

// The pieces are joined with nothing between them, so each "before" ends in a space and each
// "after" starts with one.
constexpr std::string_view built_in_before =
    "Web pages: the user prefers the built-in browser. Use the browser_ tools first, for websites and the project's "
    "own dev server (localhost) alike. Use ";
constexpr std::string_view built_in_after =
    " only when the user asks for their Chrome, or a site needs their sign-ins.";
constexpr std::string_view chrome_before = "Web pages: the user prefers their own Chrome. Use ";
constexpr std::string_view chrome_after =
    " first, for websites and the project's own dev server (localhost) alike. If Chrome is not connected, chrome_open "
    "opens the page in the built-in browser by itself and says so: go on there with the browser_ tools.";
constexpr std::string_view not_connected_before =
    "Web pages: the user prefers their own Chrome, but its extension is not connected now, so use the built-in "
    "browser (browser_ tools) for web pages. Should a site need the user's sign-ins, ask them to set the extension up "
    "(Settings \u2192 Chrome extension); once it is connected, ";
constexpr std::string_view not_connected_after = " works.";

// One string made of adjacent literals: a paragraph ends where a literal ends in \n, and the other
// literals need their trailing space to keep words apart. It is added whatever the browser
// preference is.
constexpr std::string_view fixed_lines =
    "Built-in browser: Quillmarch's own, shown to the user in the app (logins persist). It is what the user means by "
    "the built-in, in-app or inbuilt browser, and only this server's browser_ tools reach it: another server's "
    "browser, REPL or Playwright tool drives some other browser, or fails. Use browser_open, then browser_snapshot to "
    "find elements and their selectors, browser_click / browser_type / browser_press to act, and browser_screenshot "
    "to check the result visually. browser_logs shows console errors and failed requests.\n"
    "Quillmarch artifacts: web pages Quillmarch keeps for the user and serves from this computer (a planner, a "
    "dashboard, a small game), listed under Artifacts in the app. When the user asks for a Quillmarch artifact, or to "
    "publish something to Quillmarch, read artifact_guide once, build the page in the workspace, then "
    "artifact_publish it, and again after every change. They are this app's own: not Claude's or ChatGPT's artifact "
    "or canvas, which only those tools make.\n"
    "Quillmarch Slides: a deck is a folder of web pages (deck.json, deck.css, one HTML file a slide) that the user "
    "changes by hand, comments on, presents and exports to PowerPoint or PDF. When the user asks for a presentation, "
    "a deck, slides or a PowerPoint in a workspace's chat, make one with deck_create (not artifact_publish, and not a "
    "script that writes a .pptx): it shows beside the chat as you write it. A deck made under Artifacts \u2192 Slides "
    "has a chat of its own (each message there says so). Either way you change the deck by editing its files: read "
    "deck_guide once first, call deck_look after changing slides (it says what does not fit, what the user changed "
    "by hand, and shows slides), answer the user's comments with deck_comments, turn a .pptx into slides with "
    "deck_import, and export with deck_export only when asked. deck_list shows a workspace's decks; `deck` names one "
    "when there are several.\n"
    "Quillmarch Whiteboard: a board is one file (board.json) listing notes, shapes, text, sections, arrows tied to "
    "what they join, tables and pictures, which the user moves and adds to by hand. When the user asks in a "
    "workspace's chat to draw, map or sketch something (a flowchart, an architecture, how the code hangs together, a "
    "plan), make one with board_create (not a picture, a Mermaid block or artifact_publish): it shows beside the chat "
    "as you draw. A board made under Artifacts \u2192 Whiteboard has a chat of its own (each message there says so). "
    "Either way you change the board by editing its file: read board_guide once first, and call board_look before "
    "and after (it says what is on the board, what the user selected and whether they changed it by hand). "
    "board_list shows a workspace's boards; `board` names one when there are several.\n"
    "Devices: Android emulators and phones connected over adb. device_list first, then device_screenshot and "
    "device_ui to see the screen, device_tap / device_swipe / device_type / device_key to act, device_logcat for "
    "logs.";

// Makes a single attempt, without the retry that request() in session.cpp has, since a default is
// at hand for every failure.
BrowserPreference ask_preference(McpSession& session) {
    if (!session.connection) {
        auto opened = control::open_client(session.control_endpoint);
        // The session is left without a connection, so the next request tries to open one again.
        if (!opened) return BrowserPreference::Chrome;
        session.connection.emplace(std::move(*opened));
    }
    auto answer = control::control_call(*session.connection, "browser.preference", Json::object());
    if (!answer) {
        // Dropped on any error, even one the program answered with, so that a later request starts
        // on a fresh connection.
        session.connection.reset();
        return BrowserPreference::Chrome;
    }
    if (!answer->is_object()) return BrowserPreference::Chrome;
    // Tested before the connection state, which does not matter to this choice: {"preferred":
    // "built_in", "chrome_connected": false} gives BuiltIn.
    if (auto it = answer->find("preferred"); it != answer->end() && it->is_string() && *it == "built_in")
        return BrowserPreference::BuiltIn;
    // With "preferred" at "chrome", a "chrome_connected" of false gives ChromeNotConnected, while
    // true, a missing member or a non-boolean gives Chrome.
    if (auto it = answer->find("chrome_connected"); it != answer->end() && it->is_boolean())
        return it->get<bool>() ? BrowserPreference::Chrome : BrowserPreference::ChromeNotConnected;
    return BrowserPreference::Chrome;
}

}  // namespace

std::string instructions_text(McpSession& session) {
    std::string text(heading);
    text += '\n';
    // There is no default case: a new preference without a case of its own would leave an empty
    // line where the paragraph belongs.
    switch (ask_preference(session)) {
        case BrowserPreference::BuiltIn:
            text += built_in_before;
            text += chrome_phrase;
            text += built_in_after;
            break;
        case BrowserPreference::Chrome:
            text += chrome_before;
            text += chrome_phrase;
            text += chrome_after;
            break;
        case BrowserPreference::ChromeNotConnected:
            text += not_connected_before;
            text += chrome_phrase;
            text += not_connected_after;
            break;
    }
    // Ends the web paragraph, whose three variants carry no line feed of their own.
    text += '\n';
    text += fixed_lines;
    return text;
}

}  // namespace mcp
