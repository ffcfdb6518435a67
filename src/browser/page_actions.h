#pragma once

// What agents do in a page, written once over a DevTools channel: the same
// actions serve the built-in browser's pipe and a shared Chrome tab's relay.
// Each action shows the agent's overlay, does its steps in order, stops at
// the first failing one, and answers the page's report or one error text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/cdp_connection.h"
#include "browser/password_typing.h"
#include "runtime/app.h"

namespace browser {

enum class PageActionErrorKind {
    // The keys would have gone into a password field.
    PasswordField,
    // The page opened a dialog while a command waited.
    DialogOpen,
    // A password field of the page holds what the user typed.
    TypedPassword,
};
constexpr std::string_view error_domain(PageActionErrorKind) { return "page_actions"; }

inline constexpr std::string_view password_refusal =
    "That is a password field: agents do not type passwords. Ask the user to sign in themselves in that tab of "
    "their Chrome, then go on.";
inline constexpr std::string_view typed_password_refusal =
    "A password field on this page holds what the user typed there, so scripts of yours do not run on the page: "
    "they could read it. Ask the user to finish signing in in that tab of their Chrome, or to clear the field and "
    "leave the page to you, then try again.";
inline constexpr std::string_view person_check_note =
    "The page asks to prove a person is here (a CAPTCHA or similar check). Do not try to solve it: ask the user to "
    "complete it in that tab of their Chrome, then go on.";
inline constexpr std::string_view agent_world_name = "quillmarch";
// `Runtime.addBinding`'s params for the agent world's binding that tells a
// settled password a person typed (`typed_secret_binding`).
base::Json typed_secret_binding_params();

// What an agent is told of a page's open dialog: its kind with the article
// it takes ("An alert", "A confirm"), its words, then what to do.
std::string dialog_open_text(std::string_view kind, std::string_view message, std::string_view hint);

// The page scripts as one text: the overlay, ";", the agent helper.
std::string_view page_source();
std::string_view agent_script();
std::string_view overlay_script();

struct OpenDialog {
    std::string kind;
    std::string message;
    std::string default_prompt;
    // The session of the frame of another process it opened in, which alone
    // can answer it; empty for the page's own.
    std::string session = {};
};

// What the actions keep of one tab between calls, fed from the tab's events
// on the UI thread: the agent world of each frame, the open dialog, the
// commands that a dialog must interrupt, and the requests in flight.
class PageWatch {
public:
    // One event of the tab; the rest of the program sees it too. `session`
    // names the session it came on, where frames of other processes have
    // sessions of their own.
    void observe(std::string_view method, const base::Json& params, runtime::Instant now,
                 std::string_view session = {});

    // A frame of another process, attached on a session of its own: its world
    // lives there, and what asks its world goes there.
    void frame_attached(const std::string& frame, const std::string& session);
    std::optional<std::string> frame_session(std::string_view frame) const;
    bool is_frame_session(std::string_view session) const;
    std::vector<std::string> attached_frames() const;

    std::optional<std::int64_t> world(std::string_view frame) const;
    void set_world(const std::string& frame, std::int64_t context);
    void forget_world(std::int64_t context);

    // A command that an opening dialog fails at once, since the page does
    // not answer input while the dialog is up.
    void guard(const CdpConnection& connection, std::uint64_t id);
    void unguard(std::uint64_t id);

    std::optional<std::string> main_frame;
    bool script_added = false;
    std::optional<OpenDialog> dialog;
    // What the agent is told to do about an open dialog.
    std::string dialog_hint =
        "Answer it with chrome_dialog (accept or dismiss) before doing anything else on this page.";
    // What the agent is told where only the user can go on: a password
    // field, a check that a person is there.
    std::string password_text = std::string(password_refusal);
    std::string typed_password_text = std::string(typed_password_refusal);
    std::string person_check_text = std::string(person_check_note);
    std::size_t requests_in_flight = 0;
    runtime::Instant last_network{};
    // Hides the overlay a while after the agent last showed it; dropping it
    // keeps an earlier hide from running later.
    runtime::Task<void> overlay_timer = {};
    // What the page's document may still read (the files an upload handed
    // to a form): let go once the tab shows another document, which has sent
    // the form by then, or once the watch ends with its tab.
    std::vector<std::shared_ptr<void>> kept_for_document;

private:
    std::map<std::string, std::int64_t, std::less<>> m_worlds;
    struct AttachedFrame {
        std::string session;
        std::optional<std::int64_t> world;
    };
    std::map<std::string, AttachedFrame, std::less<>> m_frames;
    std::map<std::uint64_t, CdpConnection> m_guarded;
    std::map<std::string, bool, std::less<>> m_requests;
};

// The tab an action works in.
struct PageTab {
    // Addressed to the tab.
    CdpConnection session;
    std::shared_ptr<PageWatch> watch = {};
    // Who the overlay names.
    std::string label = "An agent";
    // The pause after input, for the page to react before it is read.
    std::chrono::milliseconds settle{350};
    // Hands the tab to the user when the agent was refused a password field.
    std::function<void()> on_password_refused = {};
    // Hands the tab to the user when the page asks to prove a person is there.
    std::function<void()> on_person_check = {};
    // Brings the tab to the front when a picture did not come.
    std::function<runtime::Task<void>()> bring_forward = {};
};

struct PagePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const PagePoint&, const PagePoint&) = default;
};
// An element target ({ref, selector, text}) or a point in viewport pixels.
using ElementOrPoint = std::variant<base::Json, PagePoint>;

// Reading agents' params: a value of the wrong type counts as absent.
std::optional<base::Json> element_target(const base::Json& params,
                                         std::initializer_list<std::string_view> keys = {"ref", "selector", "text"});
base::Result<ElementOrPoint> element_or_point(const base::Json& params);
base::Result<std::string> required_string(const base::Json& params, std::string_view key);

// "window.<object>.<method>(<args as compact JSON, joined by ", ">)".
std::string js_call_json(std::string_view object, std::string_view method, const std::vector<base::Json>& args);
template <class... Args>
std::string js_call(std::string_view object, std::string_view method, Args&&... args) {
    std::vector<base::Json> list;
    list.reserve(sizeof...(args));
    (list.emplace_back(std::forward<Args>(args)), ...);
    return js_call_json(object, method, list);
}
// One line of a thrown error, without a leading "Error: ".
std::string exception_text(const base::Json& details);
// A number as the page scripts read it: null when not finite.
base::Json js_number(double value);

// "Enter", "Control+A", "F5", "é": the two key events, or why not.
base::Result<std::vector<base::Json>> agent_key_events(std::string_view name, int modifiers);
// The parts of a combination, trimmed, the empty ones dropped.
std::vector<std::string_view> split_keys(std::string_view combination);
// A whole combination: modifiers by name, the last part the key.
base::Result<std::vector<base::Json>> combination_key_events(std::string_view combination);
// The DevTools modifier bit of a lower-case modifier name (Alt 1, Control 2,
// Meta 4, Shift 8), or nothing for a name that is none of them.
std::optional<int> modifier_bit(std::string_view lower);

// The agent world of a frame (the main frame when none is given), made and
// filled with the page scripts when the tab has none yet.
runtime::Task<base::Result<std::int64_t>> agent_world(runtime::App& app, PageTab tab,
                                                      std::optional<std::string> frame = std::nullopt);
// An expression in the agent world; its value.
runtime::Task<base::Result<base::Json>> evaluate_in_world(runtime::App& app, PageTab tab, std::string expression,
                                                          std::optional<std::string> frame = std::nullopt);
// An expression of the program's own in the page's world, promises awaited;
// its value. An agent's goes through `agent_script`.
runtime::Task<base::Result<base::Json>> evaluate_in_page(runtime::App& app, PageTab tab, std::string expression);
// One command that a dialog opening meanwhile ends with the dialog's text.
runtime::Task<base::Result<base::Json>> guarded_call(runtime::App& app, PageTab tab, std::string method,
                                                     base::Json params);
// Whether the field that has the focus, in whichever frame, is a password.
runtime::Task<base::Result<bool>> focus_is_password(runtime::App& app, PageTab tab);
// Whether a password field of the page, in whichever frame or shadow root,
// holds text a person typed with real keys (never what a script set, nor
// what the agent typed).
runtime::Task<base::Result<bool>> user_typed_password(runtime::App& app, PageTab tab);
// Every frame's agent world stops what the agent's keys would put into a
// password field until `end_password_guard`, which says whether any was
// stopped: the focus a click moved may reach a frame's field only after the
// check before the typing asked.
runtime::Task<void> guard_passwords(runtime::App& app, PageTab tab);
runtime::Task<bool> end_password_guard(runtime::App& app, PageTab tab);
// An agent's own script in the page's world, promises awaited; its value.
// The one door for what an agent runs: refused while the user's password is
// in the page (`TypedPassword`).
runtime::Task<base::Result<base::Json>> agent_script(runtime::App& app, PageTab tab, std::string expression);

inline constexpr std::chrono::seconds overlay_hold{20};
runtime::Task<void> show_overlay(runtime::App& app, PageTab tab);
// {title, url, notes}: what the agent reads after an action.
runtime::Task<base::Result<base::Json>> page_report(runtime::App& app, PageTab tab);
// Until the document is complete, 30 seconds at most; never fails.
runtime::Task<void> wait_until_loaded(runtime::App& app, PageTab tab);

struct TypeRequest {
    std::string text = {};
    std::optional<base::Json> target = {};
    bool clear = false;
    bool slowly = false;
    bool submit = false;
    // A password field takes the text only where the program keeps the
    // password (`PasswordTyping`); the report then says `secret`.
    PasswordTypist password_typist = PasswordTypist::nobody;
};

struct WaitRequest {
    std::optional<base::Json> target = {};
    bool gone = false;
    std::optional<std::string> url = {};
    bool network_idle = false;
    std::chrono::milliseconds timeout{10000};
};

runtime::Task<base::Result<base::Json>> snapshot_action(runtime::App& app, PageTab tab);
// The built-in browser's reading: elements with CSS selectors.
runtime::Task<base::Result<base::Json>> selector_snapshot_action(runtime::App& app, PageTab tab);
runtime::Task<base::Result<base::Json>> screenshot_action(runtime::App& app, PageTab tab, bool full_page,
                                                          std::optional<base::Json> target);
runtime::Task<base::Result<base::Json>> evaluate_action(runtime::App& app, PageTab tab, std::string expression);
runtime::Task<base::Result<base::Json>> click_action(runtime::App& app, PageTab tab, ElementOrPoint target,
                                                     std::string button, std::uint32_t count, std::uint32_t modifiers);
runtime::Task<base::Result<base::Json>> hover_action(runtime::App& app, PageTab tab, ElementOrPoint target);
runtime::Task<base::Result<base::Json>> drag_action(runtime::App& app, PageTab tab, ElementOrPoint from,
                                                    ElementOrPoint to);
runtime::Task<base::Result<base::Json>> scroll_action(runtime::App& app, PageTab tab, double dx, double dy,
                                                      std::optional<base::Json> target);
runtime::Task<base::Result<base::Json>> type_action(runtime::App& app, PageTab tab, TypeRequest request);
runtime::Task<base::Result<base::Json>> press_action(runtime::App& app, PageTab tab, std::string combination);
runtime::Task<base::Result<base::Json>> select_action(runtime::App& app, PageTab tab, base::Json target,
                                                      std::vector<std::string> values);
runtime::Task<base::Result<base::Json>> upload_action(runtime::App& app, PageTab tab, base::Json target,
                                                      std::vector<std::string> paths);
runtime::Task<base::Result<base::Json>> dialog_action(runtime::App& app, PageTab tab, bool accept,
                                                      std::optional<std::string> text);
runtime::Task<base::Result<base::Json>> open_action(runtime::App& app, PageTab tab, std::string url);
// "back", "forward" or "reload".
runtime::Task<base::Result<base::Json>> history_action(runtime::App& app, PageTab tab, std::string action);
runtime::Task<base::Result<base::Json>> wait_action(runtime::App& app, PageTab tab, WaitRequest request);

// The cut of a long evaluation answer.
inline constexpr std::size_t evaluation_limit = 102400;
std::string cut_text(std::string text, std::size_t limit);

}  // namespace browser
