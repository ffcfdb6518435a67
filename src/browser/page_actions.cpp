/*
 * Carries out an agent's actions in a browser tab over DevTools and keeps the state they depend
 * on. DevTools events feed PageWatch, which remembers the main frame, the agent world of each
 * frame, an open dialog and the requests under way; the actions read it through the watch that
 * PageTab shares. Scripts run in the agent world or in the page itself, through guarded_call, so
 * that a dialog or a time limit ends the wait. An action typically shows the overlay, finds its
 * target, sends input and ends in page_report. Typing and the agent's own scripts first pass
 * password checks that go through the frames.
 */
#include "browser/page_actions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "browser/cdp_call.h"
#include "browser/credentials.h"
#include "browser/error.h"
#include "browser/keys.h"
#include "browser/log_targets.h"
#include "browser/page_log.h"

namespace browser {

// The article follows the first letter, not the sound: alert gives "An alert dialog", confirm
// gives "A confirm dialog", and an empty kind falls back to "A".
std::string dialog_open_text(std::string_view kind, std::string_view message, std::string_view hint) {
    const bool vowel = !kind.empty() && std::string_view("aeiouAEIOU").find(kind.front()) != std::string_view::npos;
    return fmt::format("{} {} dialog is open: \u201c{}\u201d. {}", vowel ? "An" : "A", kind, message, hint);
}

namespace {

using base::Json;
using Reply = base::Result<Json>;
using namespace std::chrono_literals;

std::string dialog_text(const OpenDialog& dialog, std::string_view hint) {
    return dialog_open_text(dialog.kind, dialog.message, hint);
}

// Removes the reply slot and the guard whatever ends the wait.
struct PendingCommand {
    CdpConnection connection;
    std::uint64_t id;
    // A plain pointer is enough: the command coroutine that holds this guard also holds the shared
    // watch as a parameter, and locals are destroyed before parameters. Null when the command runs
    // without a watch.
    PageWatch* watch;
    ~PendingCommand() {
        connection.forget(id);
        // After a dialog ended the command its id has already left the guarded map; erasing it
        // once more does nothing.
        if (watch) watch->unguard(id);
    }
};

// Enforces the limit by answering in the browser's place: once the time has passed, the reply slot
// is completed with a NoAnswer error, so the waiter in command wakes the same way as for a real
// reply.
runtime::Task<void> expire_after(runtime::App& app, CdpConnection connection, std::uint64_t id,
                                 std::chrono::milliseconds limit, std::string text) {
    co_await app.timer(limit);
    connection.complete(id, base::fail(BrowserErrorKind::NoAnswer, std::move(text)));
}

// One command with its own time limit; a watch given makes a dialog end it.
runtime::Task<Reply> command(runtime::App& app, CdpConnection connection, std::string method, Json params,
                             std::chrono::milliseconds limit, std::string timeout_text,
                             std::shared_ptr<PageWatch> watch) {
    // Checked before sending, because a guard is told of a dialog at the moment it opens. A
    // command sent under one that is already open would get no such notice and would sit out its
    // whole limit.
    if (watch && watch->dialog)
        co_return base::fail(PageActionErrorKind::DialogOpen, dialog_text(*watch->dialog, watch->dialog_hint));
    base::Result<CdpConnection::Sent> sent = connection.send_command(method, std::move(params));
    if (!sent) co_return base::fail(std::move(sent.error()));
    // The id is known only once the command is sent. Nothing is awaited between the two lines, so
    // this coroutine does not give way before the command is registered; keep it so, or a dialog
    // could open unheard.
    if (watch) watch->guard(connection, sent->id);
    PendingCommand pending{connection, sent->id, watch.get()};
    runtime::Task<void> timeout = app.spawn(expire_after(app, connection, sent->id, limit, std::move(timeout_text)));
    // Three things can fill the slot: the browser's reply, the error from expire_after, or the
    // dialog error from PageWatch::observe. An empty result means that the slot closed without an
    // answer, which is reported as a closed browser.
    std::optional<CdpReply> reply = co_await sent->reply.recv();
    if (!reply) co_return base::fail(BrowserErrorKind::Closed, browser_closed_message);
    co_return std::move(*reply);
}

// The unguarded path: tab.watch is not passed on, so a dialog that opens does not end this command
// as it would end a guarded_call.
runtime::Task<Reply> call(runtime::App& app, const PageTab& tab, std::string method, Json params) {
    return cdp_call(app, tab.session, std::move(method), std::move(params));
}

// DevTools has no separate code for a lost world, so the message is searched, with both spellings
// of the first letter because the word may open the sentence. The match is wide; evaluate_in_world
// therefore acts on it once per call.
bool lost_context(const base::Error& error) {
    return error.message().find("context") != std::string::npos || error.message().find("Context") != std::string::npos;
}

// A null or a string counts as missing, the same as an absent key. That is how the callers tell an
// element without a place from one that really lies at 0, 0.
std::optional<double> number_member(const Json& object, std::string_view key) {
    const Json* value = base::json_member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// A point goes back as it came, without a question to the page; an element is looked up by the
// agent world. On success x and y are both numbers, so a caller can hand the result straight to
// point_of.
runtime::Task<Reply> locate(runtime::App& app, PageTab tab, ElementOrPoint target) {
    if (auto* point = std::get_if<PagePoint>(&target)) co_return Json{{"x", point->x}, {"y", point->y}};
    std::string script = js_call("__qmAgent", "locate", std::get<Json>(target));
    Reply found = co_await evaluate_in_world(app, tab, std::move(script));
    if (!found) co_return base::fail(std::move(found.error()));
    if (!number_member(*found, "x") || !number_member(*found, "y"))
        co_return base::fail("the element has no place on the page");
    co_return std::move(*found);
}

// The zeros stand in for members that are not numbers. The callers check for both numbers first,
// so they do not click at 0, 0 by accident; a new caller has to do the same.
PagePoint point_of(const Json& located) {
    return {number_member(located, "x").value_or(0), number_member(located, "y").value_or(0)};
}

// Sends `expression` to the agent world of the tab's main frame without
// waiting for its answer, when that world is known. DevTools runs a tab's
// evaluations in the order they came, so whatever is sent next runs after
// it. None when the world must be made first.
struct SentInWorld {
    CdpConnection::Sent sent;
    // Kept so that evaluate_again_if_lost can forget exactly the world this evaluation was sent
    // to.
    std::int64_t context = 0;
};
std::optional<SentInWorld> evaluate_in_world_unanswered(const PageTab& tab, std::string expression) {
    // Both the main frame and its world must be on record already. Finding or making them takes
    // round trips, and this function awaits nothing, so the caller then falls back on
    // evaluate_in_world.
    if (!tab.watch || !tab.watch->main_frame) return std::nullopt;
    auto context = tab.watch->world(*tab.watch->main_frame);
    if (!context) return std::nullopt;
    Json params = Json::object();
    params["expression"] = std::move(expression);
    params["contextId"] = *context;
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    auto sent = tab.session.send_command("Runtime.evaluate", std::move(params));
    // A failed send is reported as none too, so the caller tries the waiting path, and an error
    // can show there.
    if (!sent) return std::nullopt;
    return SentInWorld{std::move(*sent), *context};
}

// Waits for an unanswered evaluation; when its world had gone with its
// document before the watch heard of it, makes the world again and
// evaluates there.
runtime::Task<void> evaluate_again_if_lost(runtime::App& app, PageTab tab, SentInWorld sent, std::string expression) {
    std::optional<CdpReply> reply = co_await sent.sent.reply.recv();
    // Three outcomes end here: the slot closed, the evaluation was answered, or it failed for some
    // reason other than its world. An answer that carries a script exception counts as answered
    // and is not repeated.
    if (!reply || *reply || !lost_context(reply->error())) co_return;
    // Without this, agent_world would find the dead number in the watch and return it again. The
    // watch is there, because a SentInWorld is made only from a tab that has one.
    tab.watch->forget_world(sent.context);
    (void)co_await evaluate_in_world(app, tab, std::move(expression));
}

// The lookup of an element and the pointer's move to it in one evaluation:
// the move follows only a lookup that placed the element, and its own
// failure is reported beside the place instead of failing the lookup.
std::string locate_and_move_script(const Json& target) {
    // Answers with two members. When located lacks finite coordinates, moved stays false and
    // click_action refuses the click. When just the overlay's part throws, located is still good
    // and click_action goes on, leaving out the wait for the glide.
    return "(() => { const located = " + js_call("__qmAgent", "locate", target) +
           "; let moved = false; if (located && Number.isFinite(located.x) && Number.isFinite(located.y)) { try { "
           "window.__qmOverlay.move(located.x, located.y);window.__qmOverlay.through(true); moved = true; } catch "
           "(_) {} } return { located, moved }; })()";
}

// One script does both: it moves the drawn pointer, then lets input through the overlay to the
// page, which page_report turns off again. A failed move is not passed on; the action goes ahead
// with its input and only skips the pause.
runtime::Task<void> move_pointer(runtime::App& app, PageTab tab, PagePoint at) {
    std::string script = js_call("__qmOverlay", "move", js_number(at.x), js_number(at.y)) + ";" +
                         js_call("__qmOverlay", "through", true);
    Reply moved = co_await evaluate_in_world(app, tab, std::move(script));
    // The pointer glides there in 0.22 s; input before it arrives looks wrong.
    if (moved) co_await app.timer(230ms);
}

// The part shared by the mouse events. Callers add the button, click count, modifiers or wheel
// deltas that their event needs.
Json mouse_params(std::string_view type, PagePoint at) {
    Json params = Json::object();
    params["type"] = type;
    params["x"] = js_number(at.x);
    params["y"] = js_number(at.y);
    return params;
}

// Sends the events in order, each after the one before was answered, and stops at the first
// failure, so what comes after it is not sent. The events are moved out; the list is of no use
// afterwards.
runtime::Task<Reply> guarded_key_events(runtime::App& app, PageTab tab, std::vector<Json> events) {
    for (Json& event : events) {
        Reply sent = co_await guarded_call(app, tab, "Input.dispatchKeyEvent", std::move(event));
        if (!sent) co_return base::fail(std::move(sent.error()));
    }
    co_return Json();
}

// The pause gives the page time to react to the input, so that the title and address in the report
// are those after the action and not before it.
runtime::Task<Reply> settle_and_report(runtime::App& app, PageTab tab) {
    co_await app.timer(tab.settle);
    co_return co_await page_report(app, tab);
}

// The tab's callback runs first, then the error is returned. The sentence comes from the watch
// when there is one, else from the built-in constant, so a watch can carry its own wording.
runtime::Task<Reply> refuse_password(PageTab tab) {
    if (tab.on_password_refused) tab.on_password_refused();
    co_return base::fail(PageActionErrorKind::PasswordField,
                         tab.watch ? tab.watch->password_text : std::string(password_refusal));
}

// Depth first, a parent before its children: a main frame A with the children B, which holds C,
// and D gives A, B, C, D. focus_is_password starts at index 1 and other_frames drops the first
// entry because of this order.
void collect_frames(const Json& tree, std::vector<std::string>& into) {
    if (const Json* frame = base::json_object(tree, "frame"))
        if (auto id = base::json_string(*frame, "id")) into.push_back(*id);
    if (const Json* children = base::json_array(tree, "childFrames"))
        for (const Json& child : *children) collect_frames(child, into);
}

}  // namespace

// ---- the watch ----

void PageWatch::frame_attached(const std::string& frame, const std::string& session) {
    // A frame attached again starts without a world: the number kept from its earlier session
    // would mean nothing in the new one.
    m_frames[frame] = AttachedFrame{.session = session, .world = std::nullopt};
}

std::optional<std::string> PageWatch::frame_session(std::string_view frame) const {
    auto found = m_frames.find(frame);
    if (found == m_frames.end()) return std::nullopt;
    return found->second.session;
}

// An empty session stands for the page's own one, so it is turned away before the search;
// otherwise an entry with an empty session would make the page's events look like a frame's.
bool PageWatch::is_frame_session(std::string_view session) const {
    if (session.empty()) return false;
    return std::ranges::any_of(m_frames, [&](const auto& entry) { return entry.second.session == session; });
}

// Gives copies of the ids. The callers await between frames, and an event that comes in meanwhile
// may add or erase entries of the map.
std::vector<std::string> PageWatch::attached_frames() const {
    std::vector<std::string> frames;
    for (const auto& [frame, attached] : m_frames) frames.push_back(frame);
    return frames;
}

// Events change the watch here. The order of the tests matters: a detached session first, then the
// worlds of attached frames, then the page's own state. Dialog and network events from a frame's
// session pass through to the lower branches, so they count for the whole tab.
void PageWatch::observe(std::string_view method, const Json& params, runtime::Instant now, std::string_view session) {
    if (method == "Target.detachedFromTarget") {
        const std::string gone = base::json_string(params, "sessionId").value_or("");
        // Erasing the entry drops the frame's world with it. From then on world and set_world use
        // the page's own table for that frame id.
        std::erase_if(m_frames, [&](const auto& entry) { return entry.second.session == gone; });
        return;
    }
    // A frame's own session keeps its world apart from the page's: context
    // numbers are counted per process.
    if (is_frame_session(session)) {
        for (auto& [frame, attached] : m_frames) {
            if (attached.session != session) continue;
            // Two things must fit: the name of the agent world and the frame the context belongs
            // to. Contexts of the frame's own scripts, or of other frames that report on the same
            // session, are passed over.
            if (method == "Runtime.executionContextCreated") {
                const Json* context = base::json_object(params, "context");
                const Json* aux = context ? base::json_object(*context, "auxData") : nullptr;
                if (context && base::json_string(*context, "name") == agent_world_name && aux &&
                    base::json_string(*aux, "frameId") == frame)
                    attached.world = base::json_i64(*context, "id");
            } else if (method == "Runtime.executionContextDestroyed") {
                // Both sides are optional. If neither holds a number they compare equal, and the
                // reset then changes nothing.
                if (attached.world == base::json_i64(params, "executionContextId")) attached.world.reset();
            } else if (method == "Runtime.executionContextsCleared") {
                attached.world.reset();
            }
        }
        // These events must not reach the page's branches below. A context number of another
        // process could equal one in m_worlds and remove a live world, and a navigation in that
        // session is not one of the page's main document.
        if (method.starts_with("Runtime.") || method == "Page.frameNavigated") return;
    }
    // Once agent_world has added its script, new documents get their agent world by themselves.
    // This event records its number under the frame, a newer one replacing the older, so the next
    // evaluation needs no extra round trip to make a world.
    if (method == "Runtime.executionContextCreated") {
        const Json* context = base::json_object(params, "context");
        if (!context || base::json_string(*context, "name") != agent_world_name) return;
        const Json* aux = base::json_object(*context, "auxData");
        auto frame = aux ? base::json_string(*aux, "frameId") : std::nullopt;
        auto id = base::json_i64(*context, "id");
        if (frame && id) m_worlds[*frame] = *id;
    } else if (method == "Runtime.executionContextDestroyed") {
        if (auto id = base::json_i64(params, "executionContextId")) forget_world(*id);
    } else if (method == "Runtime.executionContextsCleared") {
        m_worlds.clear();
    } else if (method == "Page.frameNavigated") {
        const Json* frame = base::json_object(params, "frame");
        // A frame without a parent is the main one. Its navigation replaces the document, so what
        // was kept for the old one goes; a navigation inside a child frame leaves it alone.
        if (frame && !frame->contains("parentId")) {
            main_frame = base::json_string(*frame, "id");
            kept_for_document.clear();
        }
    } else if (method == "Page.javascriptDialogOpening") {
        OpenDialog opened{base::json_string(params, "type").value_or("alert"),
                          base::json_string(params, "message").value_or(""),
                          base::json_string(params, "defaultPrompt").value_or(""),
                          is_frame_session(session) ? std::string(session) : std::string()};
        // Made before the dialog is moved into the watch, and used for each command ended below.
        std::string text = dialog_text(opened, dialog_hint);
        dialog = std::move(opened);
        // Input waits for the page, and the page waits for the dialog.
        auto guarded = std::move(m_guarded);
        // The map is emptied before a command is completed. A completed command destroys its
        // PendingCommand, which calls unguard on m_guarded, and that must not touch the map this
        // loop walks. The clear is written out because a moved-from map is not promised to be
        // empty.
        m_guarded.clear();
        for (auto& [id, connection] : guarded)
            connection.complete(id, base::fail(PageActionErrorKind::DialogOpen, text));
    } else if (method == "Page.javascriptDialogClosed") {
        dialog.reset();
    } else if (method == "Network.requestWillBeSent") {
        // Counted only when the id is new. DevTools announces a redirected request again under the
        // same id but finishes it once, so counting both would keep the number from getting back
        // to zero, and a wait for an idle network would run out.
        if (auto id = base::json_string(params, "requestId"); id && m_requests.emplace(*id, true).second)
            ++requests_in_flight;
        last_network = now;
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        // Only an id that was seen to start lowers the number. A request already running when the
        // watch began to listen therefore cannot push it below zero when it ends.
        if (auto id = base::json_string(params, "requestId"); id && m_requests.erase(*id) > 0) --requests_in_flight;
        last_network = now;
    }
}

std::optional<std::int64_t> PageWatch::world(std::string_view frame) const {
    // An attached frame answers from its own entry, even when that entry has no world yet. Going
    // on to m_worlds could return a number that belongs to the page's process.
    if (auto attached = m_frames.find(frame); attached != m_frames.end()) return attached->second.world;
    auto found = m_worlds.find(frame);
    if (found == m_worlds.end()) return std::nullopt;
    return found->second;
}

void PageWatch::set_world(const std::string& frame, std::int64_t context) {
    // The same choice of table as in world; if the two differed, a world stored here would not be
    // found again.
    if (auto attached = m_frames.find(frame); attached != m_frames.end()) {
        attached->second.world = context;
        return;
    }
    m_worlds[frame] = context;
}

// The caller has just the number, so it is removed from both tables. As numbers are counted per
// process, an attached frame with an equal number loses its entry too; the next agent_world call
// makes that world again.
void PageWatch::forget_world(std::int64_t context) {
    std::erase_if(m_worlds, [&](const auto& entry) { return entry.second == context; });
    for (auto& [frame, attached] : m_frames)
        if (attached.world == context) attached.world.reset();
}

// The connection is kept beside the id because the command may have gone out on a frame's session
// and not on the tab's.
void PageWatch::guard(const CdpConnection& connection, std::uint64_t id) { m_guarded.insert_or_assign(id, connection); }

void PageWatch::unguard(std::uint64_t id) { m_guarded.erase(id); }

// ---- reading params ----

std::optional<Json> element_target(const Json& params, std::initializer_list<std::string_view> keys) {
    if (!params.is_object()) return std::nullopt;
    Json target = Json::object();
    for (std::string_view key : keys) {
        const Json* value = base::json_member(params, key);
        // A null counts as not given. Params with a null element key and the numbers x and y
        // therefore still become a point in element_or_point.
        if (value && !value->is_null()) target[std::string(key)] = *value;
    }
    if (target.empty()) return std::nullopt;
    return target;
}

// An element wins when both an element and a point are given. A point needs both numbers: x alone,
// or a y sent as text, leads to the error.
base::Result<ElementOrPoint> element_or_point(const Json& params) {
    if (auto target = element_target(params)) return ElementOrPoint{std::move(*target)};
    if (params.is_object()) {
        auto x = number_member(params, "x");
        auto y = number_member(params, "y");
        if (x && y) return ElementOrPoint{PagePoint{*x, *y}};
    }
    return base::fail("name an element (`ref` from chrome_snapshot, `selector` or `text`), or give `x` and `y`");
}

// Params that are not an object give the same error as a missing key or a value that is not a
// string.
base::Result<std::string> required_string(const Json& params, std::string_view key) {
    if (params.is_object())
        if (auto text = base::json_string(params, key)) return *text;
    return base::fail(fmt::format("`{}` is required", key));
}

// ---- small pieces ----

std::string js_call_json(std::string_view object, std::string_view method, const std::vector<Json>& args) {
    // Arguments are written as JSON, which the script reads as literals, so a quote or line break
    // in a text arrives escaped: has with the target text Save becomes
    // window.__qmAgent.has({"text":"Save"}). The object and method names go in as they are and
    // must be constants of the program.
    std::string text = fmt::format("window.{}.{}(", object, method);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text += ", ";
        text += base::to_json_text(args[i]);
    }
    return text + ")";
}

// JSON has no way to write infinity or a value that is not a number, so these become null.
Json js_number(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

// Looks for the best wording in turn: the error's description, a thrown string, the general text,
// a fixed sentence. The first line alone is kept, since a description carries the stack below it.
// "Uncaught " goes before "Error: ", so a text with both loses both; "TypeError: x" stays as it
// is.
std::string exception_text(const Json& details) {
    std::string text;
    if (const Json* exception = base::json_object(details, "exception"))
        text = base::json_string(*exception, "description").value_or("");
    if (text.empty()) {
        // A script may throw a plain string, which has a value but no description.
        if (const Json* exception = base::json_object(details, "exception"))
            if (const Json* value = base::json_member(*exception, "value"); value && value->is_string())
                text = value->get<std::string>();
    }
    if (text.empty()) text = base::json_string(details, "text").value_or("the page threw an error");
    if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    if (text.starts_with("Uncaught ")) text.erase(0, 9);
    if (text.starts_with("Error: ")) text.erase(0, 7);
    return text;
}

std::string cut_text(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // The limit counts bytes, and the note comes on top of it. When the limit is 5, the text abcdé
    // takes six bytes and byte 5 is the second half of é; the loop steps back to 4, and abcd is
    // kept. Reading the byte at the limit is within bounds because the text is longer.
    std::size_t end = limit;
    // Back to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "\n\u2026 (cut)";
}

// Empty parts are dropped, so "Ctrl + A" gives Ctrl and A, and "Ctrl+" gives Ctrl alone. A plus
// meant as a key is lost here, which is why combination_key_events splits for itself. The parts
// point into the combination, which has to outlive them.
std::vector<std::string_view> split_keys(std::string_view combination) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= combination.size()) {
        std::size_t plus = combination.find('+', start);
        std::string_view part = combination.substr(start, plus == std::string_view::npos ? plus : plus - start);
        part = base::trim_unicode_space(part);
        if (!part.empty()) parts.push_back(part);
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return parts;
}

// Turns one key and its modifier bits (1 alt, 2 control, 4 meta, 8 shift) into a down event and an
// up event, in that order. Function keys are built here, named keys come from key_event_params,
// and a single character gets events built from its code point. Other names give an error that
// lists the choices.
base::Result<std::vector<Json>> agent_key_events(std::string_view name, int modifiers) {
    std::string lower = base::ascii_lower(name);
    // No replacement is itself an alias, so the loop below can run on after a match without
    // changing the name twice.
    static const std::pair<std::string_view, std::string_view> aliases[] = {
        {"return", "enter"},   {"esc", "escape"},     {"arrowup", "up"},
        {"arrowdown", "down"}, {"arrowleft", "left"}, {"arrowright", "right"},
    };
    for (auto [alias, key] : aliases)
        if (lower == alias) lower = key;
    const bool command_held = (modifiers & 2) != 0 || (modifiers & 4) != 0;
    KeyPress press;
    press.alt = (modifiers & 1) != 0;
    press.control = (modifiers & 2) != 0;
    press.platform = (modifiers & 4) != 0;
    press.shift = (modifiers & 8) != 0;
    // Looked up as a named key, not as a character to type.
    if (name == " ") lower = "space";
    // Function keys type nothing and carry no commands.
    if (lower.size() >= 2 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // A number too long for the type leaves this at zero, and like f0 or f13 it then goes on
        // to the ordinary lookup below instead of giving a function key.
        unsigned number = 0;
        std::from_chars(lower.data() + 1, lower.data() + lower.size(), number);
        if (number >= 1 && number <= 12) {
            std::string key = fmt::format("F{}", number);
            Json down = Json::object();
            down["type"] = "rawKeyDown";
            down["key"] = key;
            down["code"] = key;
            // F1 gives 112 and F12 gives 123, the codes Windows uses for these keys.
            down["windowsVirtualKeyCode"] = 111 + number;
            down["modifiers"] = modifiers;
            Json up = down;
            up["type"] = "keyUp";
            return std::vector<Json>{std::move(down), std::move(up)};
        }
    }
    press.key = lower;
    base::Utf8Char first = name.empty() ? base::Utf8Char{0, 0} : base::decode_utf8(name, 0);
    // True when the name is exactly one UTF-8 character, however many bytes that takes: é counts,
    // ab does not.
    const bool single = !name.empty() && first.length == name.size();
    // Keeps the case the caller wrote, while press.key is in lower case. The missing character is
    // what marks a named key two lines on.
    if (single && lower != "space") press.key_char = std::string(name);
    auto events = key_event_params(press);
    // Enter is known and has no character, so it is named and keeps the looked-up events. The
    // letter a has one, so its events are replaced below. A longer unknown word is neither and
    // fails.
    const bool named = events && !press.key_char;
    if (!events || (!named && !single))
        return base::fail(
            fmt::format("unknown key `{}`: a single character, or Enter, Tab, Escape, Backspace, Delete, Space, Arrow "
                        "keys, Home, End, PageUp, PageDown, F1\u2013F12",
                        name));
    // References into the list, so the assignments below change the result itself. They rely on
    // key_event_params giving at least a down and an up.
    Json& down = (*events)[0];
    Json& up = (*events)[1];
    if (!named) {
        // The physical key is named for ASCII letters and digits alone: a and A both give KeyA, 7
        // gives Digit7. Other characters leave the code empty and are carried by their text.
        char32_t c = first.code_point;
        std::string code;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            code = fmt::format("Key{}", static_cast<char>(c >= 'a' ? c - 32 : c));
        else if (c >= '0' && c <= '9')
            code = fmt::format("Digit{}", static_cast<char>(c));
        Json ordered = Json::object();
        ordered["type"] = "keyDown";
        ordered["key"] = std::string(name);
        ordered["code"] = code;
        ordered["windowsVirtualKeyCode"] = character_key_code(c);
        ordered["modifiers"] = modifiers;
        ordered["text"] = std::string(name);
        ordered["unmodifiedText"] = std::string(name);
        down = std::move(ordered);
        // The release is the same event without the text, since letting a key go types nothing.
        Json released = down;
        released["type"] = "keyUp";
        released.erase("text");
        released.erase("unmodifiedText");
        up = std::move(released);
    }
    // With control or meta held the key is a shortcut, so the text is taken out and nothing is
    // inserted. Alt and shift alone do not count: shift with a letter still types.
    if (command_held) {
        down["type"] = "rawKeyDown";
        down.erase("text");
        down.erase("unmodifiedText");
        if (!named) {
            // The lower-case letter is raised to match the table, so Control+a selects all just as
            // Control+A does. The cast keeps the low byte, so Ł (U+0141) would also come out as A;
            // the test for c below 128 is what keeps such a character from selecting all.
            char32_t c = first.code_point;
            char letter = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
            std::string_view edit;
            if (letter == 'A') edit = "selectAll";
            if (letter == 'C') edit = "copy";
            if (letter == 'V') edit = "paste";
            if (letter == 'X') edit = "cut";
            if (letter == 'Z') edit = (modifiers & 8) ? "redo" : "undo";
            // A key event sent over DevTools does not by itself start the editor's shortcut, so
            // the edit is named in the event.
            if (!edit.empty() && c < 128) down["commands"] = Json::array({edit});
        }
    }
    return std::move(*events);
}

// Expects lower case; the callers lower the text first. The values are the modifier bits of
// DevTools input events, and can be joined with or.
std::optional<int> modifier_bit(std::string_view lower) {
    if (lower == "alt" || lower == "option") return 1;
    if (lower == "ctrl" || lower == "control") return 2;
    if (lower == "meta" || lower == "cmd" || lower == "command") return 4;
    if (lower == "shift") return 8;
    return std::nullopt;
}

base::Result<std::vector<Json>> combination_key_events(std::string_view combination) {
    std::string_view key;
    std::vector<std::string_view> modifier_parts;
    auto split_all = [](std::string_view text) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (true) {
            std::size_t plus = text.find('+', start);
            parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
            if (plus == std::string_view::npos) break;
            start = plus + 1;
        }
        return parts;
    };
    // A plus at the end is the key and not a separator: "Control++" is cut to "Control" and gives
    // control with plus. "+" and "++" both give plus without modifiers.
    if (combination == "+" || (combination.size() > 1 && combination.ends_with("++"))) {
        key = "+";
        if (combination.size() > 2)
            for (auto part : split_all(combination.substr(0, combination.size() - 2)))
                if (!part.empty()) modifier_parts.push_back(part);
    } else {
        modifier_parts = split_all(combination);
        // split_all gives at least one part, even for an empty text, so there is a last one to
        // take. "Control+" leaves an empty key and is refused below; "+A" leaves an empty modifier
        // and is refused as unknown.
        key = modifier_parts.back();
        modifier_parts.pop_back();
    }
    int modifiers = 0;
    for (std::string_view part : modifier_parts) {
        std::string lower = base::ascii_lower(base::trim_unicode_space(part));
        // A typed combination may say super where a click's modifier list may not.
        auto bit = lower == "super" ? std::optional<int>(4) : modifier_bit(lower);
        if (!bit) return base::fail(fmt::format("unknown modifier `{}`: Alt, Control, Meta or Shift", lower));
        // Joined with or, so naming a modifier twice changes nothing: Control+Shift+Z gives 2 and
        // 8, that is 10.
        modifiers |= *bit;
    }
    // A bare space counts as no key here; it has to be written as Space.
    if (base::trim_unicode_space(key).empty()) return base::fail("give a key, like Enter or Control+A");
    return agent_key_events(key, modifiers);
}

// ---- worlds and evaluation ----

Json typed_secret_binding_params() {
    // Limited to contexts with the agent world's name, so the page's own scripts do not see the
    // binding.
    return Json{{"name", std::string(typed_secret_binding)}, {"executionContextName", std::string(agent_world_name)}};
}

// Gives the number of the agent world in a frame, the main one when none is named, and makes the
// world when the watch has none. The watch is used without a test, so the caller must supply one.
// For a frame of another process the tab must already carry that frame's session, because the
// number is valid there alone.
runtime::Task<base::Result<std::int64_t>> agent_world(runtime::App& app, PageTab tab,
                                                      std::optional<std::string> frame) {
    PageWatch& watch = *tab.watch;
    if (!frame) frame = watch.main_frame;
    if (frame)
        if (auto known = watch.world(*frame)) co_return *known;
    if (!frame) {
        Reply tree = co_await call(app, tab, "Page.getFrameTree", Json::object());
        if (!tree) co_return base::fail(std::move(tree.error()));
        const Json* root = base::json_object(*tree, "frameTree");
        const Json* main = root ? base::json_object(*root, "frame") : nullptr;
        auto id = main ? base::json_string(*main, "id") : std::nullopt;
        if (!id) co_return base::fail("the page has no frame");
        frame = *id;
        watch.main_frame = *id;
        // Looked up here because the first lookup was skipped while the main frame was unknown.
        if (auto known = watch.world(*frame)) co_return *known;
    }
    // A frame of another process gets its world made each time it is lost:
    // the page's own later documents are the ones the added script serves.
    if (!watch.script_added && !watch.frame_session(*frame)) {
        // Every later document of the tab, frames included, gets the world
        // with the scripts before its own scripts run.
        Json params = Json::object();
        params["source"] = std::string(page_source());
        params["worldName"] = std::string(agent_world_name);
        // Also runs the script at once in documents that are already there, not just in later
        // ones.
        params["runImmediately"] = true;
        Reply added = co_await call(app, tab, "Page.addScriptToEvaluateOnNewDocument", std::move(params));
        if (!added) co_return base::fail(std::move(added.error()));
        // Through it the world tells a password a person typed, which the
        // log then masks; a browser without it only leaves that unmasked.
        Reply bound = co_await call(app, tab, "Runtime.addBinding", typed_secret_binding_params());
        if (!bound)
            QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "the typed-password binding was not added: {}",
                      bound.error().with_causes());
        // Set after the script was accepted: had that failed, the function would have returned
        // above and the next call would try again. A refused binding does not hold this back, so
        // it is not asked for a second time.
        tab.watch->script_added = true;
    }
    Json create = Json::object();
    create["frameId"] = *frame;
    create["worldName"] = std::string(agent_world_name);
    Reply made = co_await call(app, tab, "Page.createIsolatedWorld", std::move(create));
    if (!made) co_return base::fail(std::move(made.error()));
    auto context = base::json_i64(*made, "executionContextId");
    if (!context) co_return base::fail("could not reach the page");
    // The world just made is empty, and the added script serves documents to come, so the scripts
    // are put in by hand. The outcome is dropped; a world left without them shows itself at the
    // next call on it.
    Json fill = Json::object();
    fill["expression"] = std::string(page_source());
    fill["contextId"] = *context;
    (void)co_await call(app, tab, "Runtime.evaluate", std::move(fill));
    tab.watch->set_world(*frame, *context);
    co_return *context;
}

// Runs an expression in the agent world and returns its value as JSON, waiting for a promise if
// there is one. Without a frame it runs in the main one. The scripts put there by agent_world are
// what make the calls built by js_call work.
runtime::Task<Reply> evaluate_in_world(runtime::App& app, PageTab tab, std::string expression,
                                       std::optional<std::string> frame) {
    // An open dialog holds the page's scripts: the evaluation would wait
    // for the limit, where the dialog's own sentence says what to do.
    if (tab.watch && tab.watch->dialog)
        co_return base::fail(PageActionErrorKind::DialogOpen, dialog_text(*tab.watch->dialog, tab.watch->dialog_hint));
    // A frame of another process is asked on its own session.
    if (frame && tab.watch)
        if (std::optional<std::string> session = tab.watch->frame_session(*frame))
            tab.session = tab.session.with_session(*session);
    // Two rounds at most: a world lost again in the second round is returned as an error and not
    // chased.
    for (int attempt = 0;; ++attempt) {
        base::Result<std::int64_t> context = co_await agent_world(app, tab, frame);
        if (!context) co_return base::fail(std::move(context.error()));
        Json params = Json::object();
        // Copied, not moved, since a second round sends it again. The params are built inside the
        // loop because the context number changes with the new world.
        params["expression"] = expression;
        params["contextId"] = *context;
        params["returnByValue"] = true;
        params["awaitPromise"] = true;
        // A dialog that opens meanwhile ends the wait at once, as for input.
        Reply reply = co_await guarded_call(app, tab, "Runtime.evaluate", std::move(params));
        if (!reply) {
            // The document went and took its world along: make it again once.
            if (attempt == 0 && lost_context(reply.error())) {
                // Removed first, or agent_world would hand out the same dead number and the second
                // round would fail like the first.
                tab.watch->forget_world(*context);
                continue;
            }
            co_return base::fail(std::move(reply.error()));
        }
        // A script that throws still gives a successful reply; the failure lies in this member, so
        // testing the reply alone would take it for a value.
        if (const Json* details = base::json_object(*reply, "exceptionDetails"))
            co_return base::fail(exception_text(*details));
        const Json* result = base::json_object(*reply, "result");
        const Json* value = result ? base::json_member(*result, "value") : nullptr;
        // An expression that yields undefined has no value member and comes back as null.
        co_return value ? *value : Json();
    }
}

// No context is named, so the script runs among the page's own scripts and sees their variables.
// It counts as a user's gesture, which lets it do what browsers tie to one. Nothing is retried
// when the document goes: a second run could repeat what the first has already done.
runtime::Task<Reply> evaluate_in_page(runtime::App& app, PageTab tab, std::string expression) {
    Json params = Json::object();
    params["expression"] = std::move(expression);
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    params["userGesture"] = true;
    Reply reply = co_await guarded_call(app, tab, "Runtime.evaluate", std::move(params));
    if (!reply) co_return base::fail(std::move(reply.error()));
    if (const Json* details = base::json_object(*reply, "exceptionDetails"))
        co_return base::fail(exception_text(*details));
    const Json* result = base::json_object(*reply, "result");
    const Json* value = result ? base::json_member(*result, "value") : nullptr;
    co_return value ? *value : Json();
}

// Sends on the tab's session with the general time limit and lets an opening dialog end the wait.
// The timeout text is made first, because it needs the method's name, which is moved away in the
// next statement.
runtime::Task<Reply> guarded_call(runtime::App& app, PageTab tab, std::string method, Json params) {
    std::string timeout_text =
        fmt::format("the browser did not answer {} within {} seconds", method, cdp_reply_limit.count());
    co_return co_await command(app, tab.session, std::move(method), std::move(params),
                               std::chrono::duration_cast<std::chrono::milliseconds>(cdp_reply_limit),
                               std::move(timeout_text), tab.watch);
}

namespace {

// The remote object a reply holds, when it holds one that is not null.
std::optional<std::string> object_of(const Reply& reply, std::string_view member) {
    if (!reply) return std::nullopt;
    const Json* object = base::json_object(*reply, member);
    if (!object) return std::nullopt;
    return base::json_string(*object, "objectId");
}

// The browser keeps each object handed out alive until it is released. Putting them in one named
// group lets a single call free them together at the end.
constexpr std::string_view focus_objects = "quillmarch-focus";

// A function of the agent world called on one of its objects.
runtime::Task<Reply> call_on(runtime::App& app, PageTab tab, std::string object, std::string function, bool by_value) {
    Json params = Json::object();
    params["objectId"] = std::move(object);
    params["functionDeclaration"] = fmt::format("function () {{ return window.__qmAgent.{}(this); }}", function);
    params["returnByValue"] = by_value;
    params["objectGroup"] = std::string(focus_objects);
    std::string method = "Runtime.callFunctionOn";
    co_return co_await guarded_call(app, std::move(tab), std::move(method), std::move(params));
}

// A closed shadow root keeps its focused field from every script of the
// page, the agent world's too; the browser side sees through it (the DOM
// domain pierces it) and hands each root on the way to the agent world,
// which says where the focus lies within it. Each request is named before
// it is awaited: g++ 12 mistakes a list made inside a co_await.
runtime::Task<bool> closed_focus_is_password(runtime::App& app, PageTab tab, std::optional<std::string> frame) {
    // Answers false for whatever cannot be followed. The requests here go out directly and not
    // through evaluate_in_world, so the frame's own session has to be chosen first.
    if (frame && tab.watch)
        if (std::optional<std::string> session = tab.watch->frame_session(*frame))
            tab.session = tab.session.with_session(*session);
    base::Result<std::int64_t> context = co_await agent_world(app, tab, frame);
    if (!context) co_return false;
    Json asked = Json::object();
    asked["expression"] = js_call("__qmAgent", "focusedElement");
    asked["contextId"] = *context;
    asked["objectGroup"] = std::string(focus_objects);
    Reply focused = co_await guarded_call(app, tab, "Runtime.evaluate", std::move(asked));
    std::optional<std::string> element = object_of(focused, "result");
    // Each round goes one closed root deeper. Say an outer host holds an inner host that holds the
    // password field: the first element is the outer host, round one finds the inner host, which
    // is no password field, and round two finds the field and ends the loop.
    bool password = false;
    // Roots within roots, as deep as a page could sensibly nest them.
    for (int depth = 0; element && !password && depth < 32; ++depth) {
        Json describe = Json::object();
        describe["objectId"] = *element;
        describe["depth"] = 1;
        describe["pierce"] = true;
        Reply described = co_await call(app, tab, "DOM.describeNode", std::move(describe));
        const Json* node = described ? base::json_object(*described, "node") : nullptr;
        const Json* roots = node ? base::json_array(*node, "shadowRoots") : nullptr;
        // No shadow root means that the focus lies on this element itself, so there is nothing
        // deeper to look at.
        if (!roots || roots->empty() || !(*roots)[0].is_object()) break;
        const std::optional<std::int64_t> backend = base::json_i64((*roots)[0], "backendNodeId");
        if (!backend) break;
        Json resolve = Json::object();
        resolve["backendNodeId"] = *backend;
        // Resolved into the agent world, so that call_on finds __qmAgent beside it.
        resolve["executionContextId"] = *context;
        resolve["objectGroup"] = std::string(focus_objects);
        Reply resolved = co_await call(app, tab, "DOM.resolveNode", std::move(resolve));
        std::optional<std::string> root = object_of(resolved, "object");
        if (!root) break;
        Reply inner = co_await call_on(app, tab, *root, "focusWithin", false);
        element = object_of(inner, "result");
        if (!element) break;
        Reply is = co_await call_on(app, tab, *element, "isPassword", true);
        const Json* result = is ? base::json_object(*is, "result") : nullptr;
        password = result && base::json_bool(*result, "value") == true;
    }
    // The steps in the loop leave it by break and not by return, so the handles are freed here
    // whichever step gave up.
    Json release = Json::object();
    release["objectGroup"] = std::string(focus_objects);
    (void)co_await call(app, tab, "Runtime.releaseObjectGroup", std::move(release));
    co_return password;
}

}  // namespace

// Asks from the cheapest to the dearest: the main frame's agent world, then the main frame's
// closed roots, then the same pair for each other frame. The first yes ends it. If the very first
// question fails, the error is returned, so a caller does not take it for a no.
runtime::Task<base::Result<bool>> focus_is_password(runtime::App& app, PageTab tab) {
    Reply top = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "focusedIsPassword"));
    if (!top) co_return base::fail(std::move(top.error()));
    if (*top == true) co_return true;
    if (co_await closed_focus_is_password(app, tab, std::nullopt)) co_return true;
    // The top document sees only the frame that holds the focus; a frame of
    // another origin keeps its field to itself and must answer in its world.
    Reply tree = co_await call(app, tab, "Page.getFrameTree", Json::object());
    if (!tree) co_return false;
    std::vector<std::string> frames;
    if (const Json* root = base::json_object(*tree, "frameTree")) collect_frames(*root, frames);
    // Frames of other processes answer on their own sessions, whether or not
    // the page's tree lists them.
    for (std::string& frame : tab.watch->attached_frames())
        if (std::ranges::find(frames, frame) == frames.end()) frames.push_back(std::move(frame));
    // Starts at 1 because collect_frames puts the main frame first, and that one has been asked
    // above.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        Reply answer = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "focusedIsPassword"), frames[i]);
        if (answer && *answer == true) co_return true;
        if (co_await closed_focus_is_password(app, tab, frames[i])) co_return true;
    }
    co_return false;
}

namespace {

// The frames of the page beyond the main one: its tree's, and those of
// other processes, which answer on their own sessions whether or not the
// tree lists them.
runtime::Task<std::vector<std::string>> other_frames(runtime::App& app, PageTab tab) {
    std::vector<std::string> frames;
    Reply tree = co_await call(app, tab, "Page.getFrameTree", Json::object());
    if (tree)
        if (const Json* root = base::json_object(*tree, "frameTree")) collect_frames(*root, frames);
    // The first entry of the tree is the main frame, which the callers handle on their own. If the
    // tree could not be read, the attached frames are still listed below.
    if (!frames.empty()) frames.erase(frames.begin());
    if (tab.watch)
        for (std::string& frame : tab.watch->attached_frames())
            if (std::ranges::find(frames, frame) == frames.end()) frames.push_back(std::move(frame));
    co_return frames;
}

// The index of the frame's document in a flat DOM snapshot (its session's
// first document when none is named).
std::optional<std::size_t> document_of(const Json& captured, const std::optional<std::string>& frame) {
    // Texts in a flat snapshot are numbers into one shared list. With the strings a, F2 and a
    // document whose frameId is 1, the frame F2 is matched to that document. A number outside the
    // list is passed over.
    const Json* strings = base::json_array(captured, "strings");
    const Json* documents = base::json_array(captured, "documents");
    if (!strings || !documents || documents->empty()) return std::nullopt;
    if (!frame) return 0;
    for (std::size_t i = 0; i < documents->size(); ++i) {
        const std::optional<std::int64_t> id = base::json_i64((*documents)[i], "frameId");
        if (id && *id >= 0 && static_cast<std::size_t>(*id) < strings->size() &&
            (*strings)[static_cast<std::size_t>(*id)] == *frame)
            return i;
    }
    return std::nullopt;
}

// A group of its own, so that releasing it leaves the handles of the focus check and the snapshot
// alone.
constexpr std::string_view typed_objects = "quillmarch-typed";

// One node within each closed shadow root of a document of a flat DOM
// snapshot (below, with the snapshot).
std::vector<std::int64_t> closed_root_members(const Json& captured, std::size_t document = 0);

// Whether a password field of one frame holds what a person typed. A field
// behind a closed shadow root is looked into only when typing went there:
// the browser side lists the frame's closed roots and hands a node of each
// to the agent world. Each request is named before it is awaited (g++ 12).
runtime::Task<Reply> frame_typed_password(runtime::App& app, PageTab tab, std::optional<std::string> frame) {
    // Asked first without any handles, which is enough for most answers: held ends it with yes,
    // and an answer without closed is final too. Only when typing went behind a closed root does
    // the longer way below begin.
    Reply first = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "userTypedPassword", Json::array()), frame);
    if (!first) co_return first;
    if (!first->is_object() || base::json_bool(*first, "held") == true || base::json_bool(*first, "closed") != true)
        co_return first;
    // A frame of another process is its own session's first document.
    std::optional<std::string> document_frame = frame;
    if (frame && tab.watch)
        if (std::optional<std::string> session = tab.watch->frame_session(*frame)) {
            tab.session = tab.session.with_session(*session);
            document_frame.reset();
        }
    // DevTools demands this list; an empty one asks for no styles and keeps the reply smaller.
    Json capture = Json::object();
    capture["computedStyles"] = Json::array();
    Reply captured = co_await guarded_call(app, tab, "DOMSnapshot.captureSnapshot", std::move(capture));
    if (!captured) co_return base::fail(std::move(captured.error()));
    const std::optional<std::size_t> document = document_of(*captured, document_frame);
    // When the frame has no document in the snapshot the list stays empty and the call below is
    // still made; if the world then still reports closed, that counts as held.
    const std::vector<std::int64_t> members =
        document ? closed_root_members(*captured, *document) : std::vector<std::int64_t>{};
    // Asked for again and not remembered from above: the document may have changed while the
    // snapshot was taken, and the nodes must be resolved in the present world.
    base::Result<std::int64_t> context = co_await agent_world(app, tab, frame);
    if (!context) co_return base::fail(std::move(context.error()));
    Json arguments = Json::array();
    for (const std::int64_t member : members) {
        Json resolve = Json::object();
        resolve["backendNodeId"] = member;
        resolve["executionContextId"] = *context;
        resolve["objectGroup"] = std::string(typed_objects);
        Reply resolved = co_await call(app, tab, "DOM.resolveNode", std::move(resolve));
        // A node that has gone since the snapshot gives no handle and is left out, without failing
        // the rest.
        if (std::optional<std::string> object = object_of(resolved, "object"))
            arguments.push_back(Json{{"objectId", *object}});
    }
    Json params = Json::object();
    params["functionDeclaration"] = "function (...members) { return window.__qmAgent.userTypedPassword(members); }";
    params["executionContextId"] = *context;
    params["arguments"] = std::move(arguments);
    params["returnByValue"] = true;
    Reply reply = co_await guarded_call(app, tab, "Runtime.callFunctionOn", std::move(params));
    // Released before the reply is looked at, so the handles go also when the call failed or
    // threw.
    Json release = Json::object();
    release["objectGroup"] = std::string(typed_objects);
    (void)co_await call(app, tab, "Runtime.releaseObjectGroup", std::move(release));
    if (!reply) co_return base::fail(std::move(reply.error()));
    if (const Json* details = base::json_object(*reply, "exceptionDetails"))
        co_return base::fail(exception_text(*details));
    const Json* result = base::json_object(*reply, "result");
    const Json* value = result ? base::json_member(*result, "value") : nullptr;
    // Typing behind a root that could not be looked into stays the user's.
    if (!value || !value->is_object() || base::json_bool(*value, "closed") == true) co_return Json{{"held", true}};
    co_return *value;
}

// The script in the agent world of every frame; each frame's answer.
runtime::Task<std::vector<Reply>> in_every_world(runtime::App& app, PageTab tab, std::string script) {
    std::vector<Reply> answers;
    // The main frame's answer is the first entry. A frame that fails adds its error to the list
    // and does not keep the others from being asked.
    answers.push_back(co_await evaluate_in_world(app, tab, script));
    std::vector<std::string> frames = co_await other_frames(app, tab);
    for (std::string& frame : frames) answers.push_back(co_await evaluate_in_world(app, tab, script, std::move(frame)));
    co_return answers;
}

// The agent world of every frame is told whether the keys that follow are
// the agent's.
runtime::Task<void> tell_agent_types(runtime::App& app, PageTab tab, bool typing) {
    (void)co_await in_every_world(app, std::move(tab), js_call("__qmAgent", "agentTypes", typing));
}

}  // namespace

// Turned on before keys are sent, for the case that the focus moves into a password field while
// they are under way. It has to be followed by end_password_guard, which turns it off and tells
// whether it acted. Answers of the frames are ignored here.
runtime::Task<void> guard_passwords(runtime::App& app, PageTab tab) {
    (void)co_await in_every_world(app, std::move(tab), js_call("__qmAgent", "guardPasswords", true));
}

// Turns the guard off in the frames and reads what each returns: a number other than zero from any
// of them means that text was stopped on its way into a password field. type_action and
// press_action then refuse, although their keys were sent. Errors and other kinds of answer count
// as nothing stopped.
runtime::Task<bool> end_password_guard(runtime::App& app, PageTab tab) {
    std::vector<Reply> answers =
        co_await in_every_world(app, std::move(tab), js_call("__qmAgent", "guardPasswords", false));
    co_return std::ranges::any_of(answers,
                                  [](const Reply& answer) { return answer && answer->is_number() && *answer != 0; });
}

namespace {}  // namespace

// Stops at the first frame that holds such a text. The main frame must give an answer, and its
// failure is returned as an error; a failure in another frame is passed over.
runtime::Task<base::Result<bool>> user_typed_password(runtime::App& app, PageTab tab) {
    Reply top = co_await frame_typed_password(app, tab, std::nullopt);
    if (!top) co_return base::fail(std::move(top.error()));
    if (base::json_bool(*top, "held") == true) co_return true;
    // A frame that cannot be asked (gone meanwhile, or not yet made) holds
    // no field the user sees.
    std::vector<std::string> frames = co_await other_frames(app, tab);
    for (std::string& frame : frames) {
        Reply answer = co_await frame_typed_password(app, tab, std::move(frame));
        if (answer && base::json_bool(*answer, "held") == true) co_return true;
    }
    co_return false;
}

// The gate for scripts that come from the agent: they run in the page only after
// user_typed_password has answered no. A check that fails also keeps the script from running, so
// an unknown state is not treated as a no.
runtime::Task<Reply> agent_script(runtime::App& app, PageTab tab, std::string expression) {
    base::Result<bool> typed = co_await user_typed_password(app, tab);
    if (!typed) co_return base::fail(std::move(typed.error()));
    if (*typed)
        co_return base::fail(PageActionErrorKind::TypedPassword,
                             tab.watch ? tab.watch->typed_password_text : std::string(typed_password_refusal));
    co_return co_await evaluate_in_page(app, std::move(tab), std::move(expression));
}

namespace {

// Holds the watch weakly: the watch owns this task.
runtime::Task<void> hide_overlay_later(runtime::App& app, CdpConnection session, std::weak_ptr<PageWatch> watch) {
    co_await app.timer(overlay_hold);
    // Taken after the wait. A shared pointer held during it would close a circle, the watch owning
    // the task and the task the watch, and neither would be freed. If the watch has gone
    // meanwhile, there is nothing left to do.
    auto held = watch.lock();
    if (!held) co_return;
    PageTab tab{.session = std::move(session), .watch = held};
    (void)co_await evaluate_in_world(app, std::move(tab), js_call("__qmOverlay", "hide"));
}

}  // namespace

runtime::Task<void> show_overlay(runtime::App& app, PageTab tab) {
    // Kept in a variable because it is used twice: a copy goes out at once, and the original
    // serves either the repeat after a lost world or the waiting path.
    std::string script = js_call("__qmOverlay", "show", tab.label, false);
    // Its outcome is ignored, so once the world is known the action does not wait for it.
    if (auto sent = evaluate_in_world_unanswered(tab, script))
        app.spawn(evaluate_again_if_lost(app, tab, std::move(*sent), std::move(script))).detach();
    else
        (void)co_await evaluate_in_world(app, tab, std::move(script));
    // Takes the place of the timer that an earlier action stored in the watch.
    if (tab.watch) tab.watch->overlay_timer = app.spawn(hide_overlay_later(app, tab.session, tab.watch));
}

// The common last step of the actions: the title, the address and the notes. Callers add their own
// members to the object, such as scroll or chosen. The overlay part sits in its own try, so the
// page is read even where the overlay is missing.
runtime::Task<Reply> page_report(runtime::App& app, PageTab tab) {
    // One round trip: the bar stops letting clicks through as the page is read.
    Reply check = co_await evaluate_in_world(
        app, tab,
        "(() => { try { window.__qmOverlay.through(false); } catch (_) {} return { title: document.title, url: "
        "location.href, check: __qmAgent.humanCheck() }; })()");
    if (!check) co_return base::fail(std::move(check.error()));
    Json report = Json::object();
    report["title"] = base::json_string(*check, "title").value_or("");
    report["url"] = shown_url(base::json_string(*check, "url").value_or(""));
    report["notes"] = Json::array();
    // The note tells the agent, the callback tells whoever set up the tab.
    if (base::json_bool(*check, "check") == true) {
        report["notes"].push_back(tab.watch ? tab.watch->person_check_text : std::string(person_check_note));
        if (tab.on_person_check) tab.on_person_check();
    }
    co_return report;
}

runtime::Task<void> wait_until_loaded(runtime::App& app, PageTab tab) {
    runtime::Instant start = app.now();
    // Waits before the first question: right after a navigation is asked for, the old document may
    // still be there and would answer complete.
    co_await app.timer(300ms);
    // Running out of time is no error. After 30 seconds the function simply returns, and the
    // caller reports the page as it stands.
    while (app.now() - start < 30s) {
        // An error counts as not loaded yet, since the world may be gone between two documents;
        // the next round makes it again.
        Reply state = co_await evaluate_in_world(app, tab, "document.readyState");
        if (state && *state == "complete") co_return;
        co_await app.timer(200ms);
    }
}

// ---- the actions ----

namespace {

constexpr int snapshot_limit = 250;
constexpr std::string_view snapshot_objects = "quillmarch-snapshot";
// Closed roots are rare; a page that builds thousands of them is read
// through the first of them rather than held up.
constexpr std::size_t closed_parents_asked = 256;

// One node within each closed shadow root of the top document, as the
// browser side lists them (the flat snapshot nests nothing, however deep
// the page, and shows the roots no script of the page can open): for each
// element with children in a closed root, its first such child. The agent
// world takes each node's root from it.
std::vector<std::int64_t> closed_root_members(const Json& captured, std::size_t document) {
    std::vector<std::int64_t> members;
    const Json* strings = base::json_array(captured, "strings");
    const Json* documents = base::json_array(captured, "documents");
    if (!strings || !documents || documents->size() <= document || !(*documents)[document].is_object()) return members;
    // The place of the word closed in the shared text list. If it does not occur, no node of the
    // snapshot can be marked with it.
    std::optional<std::int64_t> closed;
    for (std::size_t i = 0; i < strings->size(); ++i)
        if ((*strings)[i] == "closed") closed = static_cast<std::int64_t>(i);
    if (!closed) return members;
    const Json* nodes = base::json_object((*documents)[document], "nodes");
    const Json* kinds = nodes ? base::json_object(*nodes, "shadowRootType") : nullptr;
    const Json* index = kinds ? base::json_array(*kinds, "index") : nullptr;
    const Json* value = kinds ? base::json_array(*kinds, "value") : nullptr;
    const Json* parents = nodes ? base::json_array(*nodes, "parentIndex") : nullptr;
    const Json* backends = nodes ? base::json_array(*nodes, "backendNodeId") : nullptr;
    // The first two lists run side by side: entry i names a node and the kind of root it lies in.
    // Unequal lengths would pair a node with the wrong kind, so such a snapshot gives nothing.
    if (!index || !value || !parents || !backends || index->size() != value->size()) return members;
    std::set<std::int64_t> parents_seen;
    // With closed at 3, nodes 7, 8, 12 all of kind 3, and the parents 5, 5, 9, the result holds
    // the browser ids of nodes 7 and 12: node 8 has a parent already seen, and one member is
    // enough to find its root.
    for (std::size_t i = 0; i < index->size() && parents_seen.size() < closed_parents_asked; ++i) {
        if (!(*value)[i].is_number_integer() || (*value)[i].get<std::int64_t>() != *closed) continue;
        if (!(*index)[i].is_number_integer()) continue;
        const std::int64_t node = (*index)[i].get<std::int64_t>();
        // The numbers come from a reply and are used as positions in two lists, so both ends are
        // tested for both lists before either is read.
        if (node < 0 || static_cast<std::size_t>(node) >= parents->size() ||
            static_cast<std::size_t>(node) >= backends->size())
            continue;
        const Json& parent = (*parents)[static_cast<std::size_t>(node)];
        const Json& backend = (*backends)[static_cast<std::size_t>(node)];
        if (!parent.is_number_integer() || !backend.is_number_integer()) continue;
        if (parents_seen.insert(parent.get<std::int64_t>()).second) members.push_back(backend.get<std::int64_t>());
    }
    return members;
}

// The snapshot with the closed roots' nodes handed to the agent world, or
// nothing when the browser side shows no closed root or cannot hand one
// over (the script's own reading then stands).
runtime::Task<std::optional<Reply>> snapshot_through_closed_roots(runtime::App& app, PageTab tab,
                                                                  std::string_view method) {
    // Leaving early lets the plain script run, and evaluate_in_world then answers with the
    // dialog's sentence.
    if (tab.watch && tab.watch->dialog) co_return std::nullopt;
    Json capture = Json::object();
    capture["computedStyles"] = Json::array();
    Reply captured = co_await guarded_call(app, tab, "DOMSnapshot.captureSnapshot", std::move(capture));
    if (!captured) co_return std::nullopt;
    const std::vector<std::int64_t> members = closed_root_members(*captured);
    // The usual case: with no closed root the extra cost is one capture, and the caller's plain
    // script does the reading.
    if (members.empty()) co_return std::nullopt;
    base::Result<std::int64_t> context = co_await agent_world(app, tab, std::nullopt);
    if (!context) co_return std::nullopt;
    Json arguments = Json::array();
    // The order must fit the function below, which takes the limit first and gathers the handles
    // after it into one list.
    arguments.push_back(Json{{"value", snapshot_limit}});
    for (const std::int64_t member : members) {
        Json resolve = Json::object();
        resolve["backendNodeId"] = member;
        resolve["executionContextId"] = *context;
        resolve["objectGroup"] = std::string(snapshot_objects);
        Reply resolved = co_await call(app, tab, "DOM.resolveNode", std::move(resolve));
        if (std::optional<std::string> object = object_of(resolved, "object"))
            arguments.push_back(Json{{"objectId", *object}});
    }
    Json params = Json::object();
    params["functionDeclaration"] =
        fmt::format("function (limit, ...members) {{ return window.__qmAgent.{}(limit, members); }}", method);
    params["executionContextId"] = *context;
    params["arguments"] = std::move(arguments);
    params["returnByValue"] = true;
    Reply reply = co_await guarded_call(app, tab, "Runtime.callFunctionOn", std::move(params));
    // Freed before the reply is judged, so a failed call leaves no handles behind.
    Json release = Json::object();
    release["objectGroup"] = std::string(snapshot_objects);
    (void)co_await call(app, tab, "Runtime.releaseObjectGroup", std::move(release));
    if (!reply || base::json_object(*reply, "exceptionDetails")) co_return std::nullopt;
    const Json* result = base::json_object(*reply, "result");
    const Json* value = result ? base::json_member(*result, "value") : nullptr;
    if (!value || !value->is_object()) co_return std::nullopt;
    co_return Reply(*value);
}

}  // namespace

runtime::Task<Reply> snapshot_action(runtime::App& app, PageTab tab) {
    if (std::optional<Reply> pierced = co_await snapshot_through_closed_roots(app, tab, "snapshot"))
        co_return std::move(*pierced);
    co_return co_await evaluate_in_world(app, tab, js_call("__qmAgent", "snapshot", snapshot_limit));
}

runtime::Task<Reply> selector_snapshot_action(runtime::App& app, PageTab tab) {
    // Awaited in a statement of its own: g++ 12 loses a co_await's result
    // inside a conditional expression.
    std::optional<Reply> pierced = co_await snapshot_through_closed_roots(app, tab, "selectorSnapshot");
    if (!pierced)
        pierced = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "selectorSnapshot", snapshot_limit));
    Reply top = std::move(*pierced);
    // An error, an answer of another shape or a tab without a watch goes back as it is; there is
    // nothing to add frames to.
    if (!top || !top->is_object() || !tab.watch) co_return top;
    // A frame of another site keeps its document from the page's script: it
    // lists its own elements, which the page's selectors do not reach.
    for (const std::string& frame : tab.watch->attached_frames()) {
        Reply inner = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "selectorSnapshot", 250), frame);
        // A frame that fails or lists nothing is skipped, so it does not spoil the list of the
        // page. The elements that do come are marked with the frame's address, since a bare
        // selector would read as one of the page's own.
        const Json* elements = inner ? base::json_array(*inner, "elements") : nullptr;
        if (!elements) continue;
        const std::string address = shown_url(base::json_string(*inner, "url").value_or(""));
        for (const Json& element : *elements)
            if (element.is_string())
                (*top)["elements"].push_back(
                    fmt::format("in the frame {} (click it by x and y): {}", address, element.get<std::string>()));
    }
    co_return top;
}

runtime::Task<Reply> screenshot_action(runtime::App& app, PageTab tab, bool full_page, std::optional<Json> target) {
    // A page under a dialog draws nothing: its sentence says what to do, at
    // once, as for every other action.
    if (tab.watch && tab.watch->dialog)
        co_return base::fail(PageActionErrorKind::DialogOpen, dialog_text(*tab.watch->dialog, tab.watch->dialog_hint));
    Json params = Json::object();
    params["format"] = "png";
    params["captureBeyondViewport"] = full_page;
    if (target) {
        // Scrolls without animation, so that the box is measured where the element comes to rest.
        // The scroll offset is added to make it a place in the document: an element 40 below the
        // top of the view in a page scrolled by 1000 gets y 1040. That is why the capture reaches
        // beyond the view.
        std::string script = "(() => { const el = window.__qmAgent.element(" + base::to_json_text(*target) +
                             "); el.scrollIntoView({ block: 'center', behavior: 'instant' }); const r = "
                             "el.getBoundingClientRect(); return { x: r.x + scrollX, y: r.y + scrollY, width: "
                             "r.width, height: r.height }; })()";
        Reply box = co_await evaluate_in_world(app, tab, std::move(script));
        if (!box) co_return base::fail(std::move(box.error()));
        Json clip = Json::object();
        static constexpr std::array<const char*, 4> box_keys{"x", "y", "width", "height"};
        for (const char* key : box_keys) {
            const Json* value = base::json_member(*box, key);
            clip[key] = value ? *value : Json();
        }
        clip["scale"] = 1;
        params["captureBeyondViewport"] = true;
        params["clip"] = std::move(clip);
    }
    (void)co_await evaluate_in_world(app, tab, js_call("__qmOverlay", "conceal", true));
    // The params are copied because a second try may send them again. The limit is a shorter one
    // of its own with its own sentence, so this calls command directly and not guarded_call.
    Reply captured = co_await command(app, tab.session, "Page.captureScreenshot", params, 12s,
                                      "Chrome did not draw the tab", tab.watch);
    // One that opened meanwhile ends the capture the same way.
    if (!captured && captured.error().is(PageActionErrorKind::DialogOpen)) co_return captured;
    // A tab that is not being drawn does not answer a capture. It is brought forward where the tab
    // offers that, and the capture is tried once more; a second failure carries advice about a
    // minimized window.
    if (!captured) {
        QM_LOG_TO(log_target::browser, base::log::Level::Debug, "screenshot: {}; bringing the tab forward",
                  captured.error().with_causes());
        if (tab.bring_forward) co_await tab.bring_forward();
        captured = co_await command(app, tab.session, "Page.captureScreenshot", params, 12s,
                                    "Chrome did not draw the tab", tab.watch);
        if (!captured)
            captured = base::fail(std::move(captured.error())
                                      .context("the tab may be in a minimized window; ask the user to bring it back"));
    }
    (void)co_await evaluate_in_world(app, tab, js_call("__qmOverlay", "conceal", false));
    // Made before the capture's error is returned: page_report also stops the overlay from letting
    // clicks through, and that should happen whether or not there is an image.
    Reply report = co_await page_report(app, tab);
    if (!report) co_return base::fail(std::move(report.error()));
    if (!captured) co_return base::fail(std::move(captured.error()));
    Json image = Json::object();
    const Json* data = base::json_member(*captured, "data");
    // The browser sends the picture as base64 text, which is passed on as it is.
    image["data"] = data ? *data : Json();
    image["mimeType"] = "image/png";
    (*report)["images"] = Json::array({std::move(image)});
    co_return report;
}

runtime::Task<Reply> evaluate_action(runtime::App& app, PageTab tab, std::string expression) {
    co_await show_overlay(app, tab);
    Reply value = co_await agent_script(app, tab, std::move(expression));
    if (!value) co_return base::fail(std::move(value.error()));
    Json answer = Json::object();
    // Written as indented JSON and then cut, so a long result may end in the middle of a
    // structure. A script that yields undefined shows as null.
    answer["text"] = cut_text(base::to_json_text_pretty(*value), evaluation_limit);
    co_return answer;
}

// Finds the place, lets the drawn pointer glide there, then sends a move followed by the presses
// and releases. For an element the lookup and the glide share one round trip; a point needs no
// lookup. The input goes through guarded_call, so a dialog opened by the click ends the action at
// once with the dialog's sentence.
runtime::Task<Reply> click_action(runtime::App& app, PageTab tab, ElementOrPoint target, std::string button,
                                  std::uint32_t count, std::uint32_t modifiers) {
    co_await show_overlay(app, tab);
    PagePoint at;
    if (auto* point = std::get_if<PagePoint>(&target)) {
        at = *point;
        co_await move_pointer(app, tab, at);
    } else {
        Reply found = co_await evaluate_in_world(app, tab, locate_and_move_script(std::get<Json>(target)));
        if (!found) co_return base::fail(std::move(found.error()));
        const Json* located = base::json_object(*found, "located");
        // A drawn pointer without a place must not lead to a click, so this is tested apart from
        // the script's own success.
        if (!located || !number_member(*located, "x") || !number_member(*located, "y"))
            co_return base::fail("the element has no place on the page");
        at = point_of(*located);
        // The pointer glides there in 0.22 s; input before it arrives looks wrong.
        if (base::json_bool(*found, "moved") == true) co_await app.timer(230ms);
    }
    // Nothing waits for the ripple, which grows and fades on its own.
    if (std::string pulse = js_call("__qmOverlay", "pulse", js_number(at.x), js_number(at.y));
        !evaluate_in_world_unanswered(tab, pulse))
        (void)co_await evaluate_in_world(app, tab, std::move(pulse));
    // The page hears of the pointer's arrival before the press, as from a real mouse, so menus and
    // styles that react to hovering are in place.
    Json move = mouse_params("mouseMoved", at);
    move["modifiers"] = modifiers;
    Reply moved = co_await guarded_call(app, tab, "Input.dispatchMouseEvent", std::move(move));
    if (!moved) co_return base::fail(std::move(moved.error()));
    // A count of zero still clicks once.
    const std::uint32_t clicks = std::max<std::uint32_t>(count, 1);
    for (std::uint32_t i = 1; i <= clicks; ++i) {
        static constexpr std::array<std::string_view, 2> press_and_release{"mousePressed", "mouseReleased"};
        for (std::string_view type : press_and_release) {
            Json press = mouse_params(type, at);
            press["button"] = button;
            // The click number rises with each pair: a count of 2 sends pressed 1, released 1,
            // pressed 2, released 2, and the browser makes a double click of the second pair.
            press["clickCount"] = i;
            press["modifiers"] = modifiers;
            Reply sent = co_await guarded_call(app, tab, "Input.dispatchMouseEvent", std::move(press));
            if (!sent) co_return base::fail(std::move(sent.error()));
        }
    }
    co_return co_await settle_and_report(app, tab);
}

runtime::Task<Reply> hover_action(runtime::App& app, PageTab tab, ElementOrPoint target) {
    co_await show_overlay(app, tab);
    Reply located = co_await locate(app, tab, std::move(target));
    if (!located) co_return base::fail(std::move(located.error()));
    PagePoint at = point_of(*located);
    // This moves the picture of a pointer alone; the page learns of the hover from the event sent
    // after it.
    co_await move_pointer(app, tab, at);
    Reply moved = co_await guarded_call(app, tab, "Input.dispatchMouseEvent", mouse_params("mouseMoved", at));
    if (!moved) co_return base::fail(std::move(moved.error()));
    co_return co_await settle_and_report(app, tab);
}

// Presses at the start, walks to the end in small steps and releases there. The steps before the
// release use the unguarded call, the release itself the guarded one, since a drop may open a
// dialog.
runtime::Task<Reply> drag_action(runtime::App& app, PageTab tab, ElementOrPoint from, ElementOrPoint to) {
    co_await show_overlay(app, tab);
    Reply start = co_await locate(app, tab, std::move(from));
    if (!start) co_return base::fail(std::move(start.error()));
    PagePoint f = point_of(*start);
    co_await move_pointer(app, tab, f);
    Json move = mouse_params("mouseMoved", f);
    move["button"] = "none";
    Reply moved = co_await call(app, tab, "Input.dispatchMouseEvent", std::move(move));
    if (!moved) co_return base::fail(std::move(moved.error()));
    Json press = mouse_params("mousePressed", f);
    press["button"] = "left";
    // Here button names the one that changed and buttons is the set held down, where 1 is the
    // left. The moves keep it at 1, so the page sees a drag and not a hover; the release sets it
    // to 0.
    press["buttons"] = 1;
    press["clickCount"] = 1;
    Reply pressed = co_await call(app, tab, "Input.dispatchMouseEvent", std::move(press));
    if (!pressed) co_return base::fail(std::move(pressed.error()));
    // Located only now: the page may move things once the button is down.
    Reply end = co_await locate(app, tab, std::move(to));
    if (!end) co_return base::fail(std::move(end.error()));
    PagePoint t = point_of(*end);
    // From x 100 to x 220 the steps land at 110, 120 and so on up to 220, one about every frame.
    // Pages that start a drag after some movement would miss a single jump.
    for (int i = 1; i <= 12; ++i) {
        double share = static_cast<double>(i) / 12.0;
        PagePoint p{share * (t.x - f.x) + f.x, share * (t.y - f.y) + f.y};
        Json step = mouse_params("mouseMoved", p);
        step["button"] = "left";
        step["buttons"] = 1;
        Reply stepped = co_await call(app, tab, "Input.dispatchMouseEvent", std::move(step));
        if (!stepped) co_return base::fail(std::move(stepped.error()));
        (void)co_await evaluate_in_world(app, tab, js_call("__qmOverlay", "move", js_number(p.x), js_number(p.y)));
        co_await app.timer(16ms);
    }
    Json release = mouse_params("mouseReleased", t);
    release["button"] = "left";
    release["buttons"] = 0;
    release["clickCount"] = 1;
    Reply released = co_await guarded_call(app, tab, "Input.dispatchMouseEvent", std::move(release));
    if (!released) co_return base::fail(std::move(released.error()));
    co_return co_await settle_and_report(app, tab);
}

runtime::Task<Reply> scroll_action(runtime::App& app, PageTab tab, double dx, double dy, std::optional<Json> target) {
    // A wheel step far past any page (1e100) leaves the browser's input
    // handling stuck, every second event unanswered until the page is opened
    // again; a step of this size already reaches the end of any real page.
    static constexpr double step_limit = 100'000;
    // Tested first because a value that is not a number would pass through the clamp unchanged and
    // become null in the event. Infinity is cut to the limit: 1e100 and infinity both give 100000.
    const auto bounded = [](double delta) {
        return std::isnan(delta) ? 0.0 : std::clamp(delta, -step_limit, step_limit);
    };
    dx = bounded(dx);
    dy = bounded(dy);
    co_await show_overlay(app, tab);
    PagePoint at;
    if (target) {
        Reply located = co_await locate(app, tab, ElementOrPoint{*target});
        if (!located) co_return base::fail(std::move(located.error()));
        at = point_of(*located);
    } else {
        Reply size = co_await evaluate_in_world(app, tab, "({ w: innerWidth, h: innerHeight })");
        if (!size) co_return base::fail(std::move(size.error()));
        // The middle of the view, so the wheel turns what lies there. Without usable sizes, 800 by
        // 600 is assumed, which gives 400, 300.
        at = {number_member(*size, "w").value_or(800) * 0.5, number_member(*size, "h").value_or(600) * 0.5};
    }
    // Must be read before the wheel event is sent: scrollSettled gets it afterwards as the mark to
    // compare with, and a value read later could already include this event.
    Reply seen = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "wheelsSeen"));
    if (!seen) co_return base::fail(std::move(seen.error()));
    Json wheel = mouse_params("mouseWheel", at);
    wheel["deltaX"] = js_number(dx);
    wheel["deltaY"] = js_number(dy);
    Reply sent = co_await guarded_call(app, tab, "Input.dispatchMouseEvent", std::move(wheel));
    if (!sent) co_return base::fail(std::move(sent.error()));
    Reply state = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "scrollSettled", *seen));
    if (!state) co_return base::fail(std::move(state.error()));
    // No pause of tab.settle here: the wait was left to scrollSettled, whose answer is added to
    // the report.
    Reply report = co_await page_report(app, tab);
    if (!report) co_return base::fail(std::move(report.error()));
    (*report)["scroll"] = std::move(*state);
    co_return report;
}

namespace {

// Types at the current focus and looks at neither the target nor password fields; type_action does
// that before and after. The result on success is an empty object, so a caller has to test only
// for an error.
runtime::Task<Reply> type_keys(runtime::App& app, PageTab tab, TypeRequest request) {
    // The fast way puts the text in as a whole, without key events. Pages that listen for single
    // keys need the slow way.
    if (!request.slowly) {
        Json params = Json::object();
        params["text"] = request.text;
        Reply sent = co_await guarded_call(app, tab, "Input.insertText", std::move(params));
        if (!sent) co_return base::fail(std::move(sent.error()));
    } else {
        for (std::size_t at = 0; at < request.text.size();) {
            base::Utf8Char c = base::decode_utf8(request.text, at);
            // Cuts whole characters: aé is read as one byte, then two. The least step of one byte
            // keeps the loop moving if a broken sequence decodes to length zero.
            std::string character = request.text.substr(at, std::max<std::size_t>(c.length, 1));
            at += std::max<std::size_t>(c.length, 1);
            Json down = Json::object();
            down["type"] = "keyDown";
            down["key"] = character;
            down["text"] = character;
            down["unmodifiedText"] = character;
            Json up = Json::object();
            up["type"] = "keyUp";
            up["key"] = character;
            std::vector<Json> pair;
            pair.push_back(std::move(down));
            pair.push_back(std::move(up));
            Reply sent = co_await guarded_key_events(app, tab, std::move(pair));
            if (!sent) co_return base::fail(std::move(sent.error()));
        }
    }
    if (request.submit) {
        // Used below without a test, because Enter is one of the named keys that agent_key_events
        // accepts.
        auto enter = agent_key_events("Enter", 0);
        Reply sent = co_await guarded_key_events(app, tab, std::move(*enter));
        if (!sent) co_return base::fail(std::move(sent.error()));
    }
    co_return Json::object();
}

}  // namespace

// Focuses the target, settles whether a password field has the focus, types under the matching
// protection, undoes that protection and reports. Who may type into a password field is given in
// the request; with nobody, the action stops before a key is sent.
runtime::Task<Reply> type_action(runtime::App& app, PageTab tab, TypeRequest request) {
    co_await show_overlay(app, tab);
    bool password = false;
    if (request.target) {
        // Asks the agent world itself and not locate, because an element without a place is no
        // error here: the pointer stays where it is, and the focus call below decides.
        Reply located = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "locate", *request.target));
        if (!located) co_return base::fail(std::move(located.error()));
        if (number_member(*located, "x") && number_member(*located, "y"))
            co_await move_pointer(app, tab, point_of(*located));
        Reply focused =
            co_await evaluate_in_world(app, tab, js_call("__qmAgent", "focus", *request.target, request.clear));
        if (!focused) co_return base::fail(std::move(focused.error()));
        password = base::json_bool(*focused, "password") == true;
    }
    if (!password) {
        // Also with a target: it may be a frame whose own field has the focus.
        base::Result<bool> asked = co_await focus_is_password(app, tab);
        if (!asked) co_return base::fail(std::move(asked.error()));
        password = *asked;
    }
    if (password && request.password_typist == PasswordTypist::nobody) co_return co_await refuse_password(tab);
    // What the agent types while its test is recorded is its own, and the
    // page it fills stays the agent's; what the replay types from the secret
    // store counts as the user's typing.
    const bool agents = password && request.password_typist == PasswordTypist::agent;
    if (agents) co_await tell_agent_types(app, tab, true);
    // The check above holds for the moment it was made. The page may still move the focus into a
    // password field between two keys, and the guard covers that time.
    if (!password) co_await guard_passwords(app, tab);
    // Its result is kept and not tested yet. The two settings made above must first be taken back,
    // or after a failed key the worlds would go on treating later typing as the agent's, or go on
    // guarding.
    Reply typed = co_await type_keys(app, tab, request);
    if (agents) co_await tell_agent_types(app, tab, false);
    if (!password) {
        const bool stopped = co_await end_password_guard(app, tab);
        // A stopped text outweighs an error from the keys, so the agent hears the refusal.
        if (stopped) co_return co_await refuse_password(tab);
    }
    if (!typed) co_return typed;
    Reply report = co_await settle_and_report(app, tab);
    // A recording keeps what went into a password field aside, never in the test.
    if (report && password && report->is_object()) (*report)["secret"] = true;
    co_return report;
}

// Sends one key with its modifiers. Checks for password fields apply to keys that put text in,
// that is a typed character or a paste; Enter, the arrows or Control+C go straight out.
runtime::Task<Reply> press_action(runtime::App& app, PageTab tab, std::string combination) {
    co_await show_overlay(app, tab);
    base::Result<std::vector<Json>> events = combination_key_events(combination);
    if (!events) co_return base::fail(std::move(events.error()));
    // Points into the list that is moved away below, so what is needed from it is copied out in
    // the next lines.
    const Json& down = events->front();
    const int modifiers = base::json_i64(down, "modifiers").value_or(0);
    // 6 joins the bits for control (2) and meta (4), so Shift+A with 8 still counts as typing.
    const bool command_held = (modifiers & 6) != 0;
    const std::string key = base::json_string(down, "key").value_or("");
    base::Utf8Char first = key.empty() ? base::Utf8Char{0, 0} : base::decode_utf8(key, 0);
    // A named key such as Enter is longer than one character and so does not count as typed text.
    const bool single = !key.empty() && first.length == key.size() && key != " ";
    const bool types = single && !command_held;
    // Pasting types no character but still fills the field, so it is treated like typing:
    // Control+V has modifiers 2 and the key V.
    const bool pastes = command_held && (key == "v" || key == "V");
    if (types || pastes) {
        base::Result<bool> asked = co_await focus_is_password(app, tab);
        if (!asked) co_return base::fail(std::move(asked.error()));
        if (*asked) co_return co_await refuse_password(tab);
        co_await guard_passwords(app, tab);
    }
    Reply sent = co_await guarded_key_events(app, tab, std::move(*events));
    // The same order as in type_action: the guard is taken back and asked before the error of the
    // keys is returned.
    if (types || pastes) {
        const bool stopped = co_await end_password_guard(app, tab);
        if (stopped) co_return co_await refuse_password(tab);
    }
    if (!sent) co_return base::fail(std::move(sent.error()));
    co_return co_await settle_and_report(app, tab);
}

// The agent world makes the choice by script, so no pointer moves and no mouse event is sent. What
// its select function returns is added to the report as chosen.
runtime::Task<Reply> select_action(runtime::App& app, PageTab tab, Json target, std::vector<std::string> values) {
    co_await show_overlay(app, tab);
    Json wanted = Json::array();
    for (auto& value : values) wanted.push_back(value);
    Reply chosen = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "select", target, wanted));
    if (!chosen) co_return base::fail(std::move(chosen.error()));
    co_await app.timer(tab.settle);
    Reply report = co_await page_report(app, tab);
    if (!report) co_return base::fail(std::move(report.error()));
    (*report)["chosen"] = std::move(*chosen);
    co_return report;
}

// Needs a handle to the element, which evaluate_in_world does not give, as it returns values. So
// the evaluation is sent here directly, and the handle goes on to the browser's own command for
// filling a file field.
runtime::Task<Reply> upload_action(runtime::App& app, PageTab tab, Json target, std::vector<std::string> paths) {
    co_await show_overlay(app, tab);
    base::Result<std::int64_t> context = co_await agent_world(app, tab);
    if (!context) co_return base::fail(std::move(context.error()));
    Json params = Json::object();
    params["expression"] = js_call("__qmAgent", "element", target);
    params["contextId"] = *context;
    // False keeps the element as an object with an id; by value it would arrive as plain JSON and
    // could not be named in the next command.
    params["returnByValue"] = false;
    Reply handle = co_await call(app, tab, "Runtime.evaluate", std::move(params));
    if (!handle) co_return base::fail(std::move(handle.error()));
    if (const Json* details = base::json_object(*handle, "exceptionDetails"))
        co_return base::fail(exception_text(*details));
    const Json* result = base::json_object(*handle, "result");
    auto object = result ? base::json_string(*result, "objectId") : std::nullopt;
    if (!object) co_return base::fail("that is not an element");
    Json files = Json::object();
    files["files"] = Json::array();
    for (auto& path : paths) files["files"].push_back(path);
    files["objectId"] = *object;
    Reply set = co_await call(app, tab, "DOM.setFileInputFiles", std::move(files));
    if (!set) {
        // The browser tells this refusal apart by its wording alone. Other failures are taken as a
        // sign that the element is no file field, with the browser's own message kept.
        if (set.error().message().find("Not allowed") != std::string::npos)
            co_return base::fail(
                "Chrome did not let Quillmarch's extension give files to the page: ask the user to turn on \u201cAllow "
                "access to file URLs\u201d for the Quillmarch extension (chrome://extensions \u2192 Quillmarch \u2192 "
                "Details), then try again.");
        co_return base::fail(std::move(set.error()).context("that is not a file field (input type=file)"));
    }
    co_return co_await settle_and_report(app, tab);
}

// Answers the dialog that the watch has on record. A given text is sent as it is; accepting
// without one sends the prompt's own default, as if the user had pressed OK at once; dismissing
// without one sends none.
runtime::Task<Reply> dialog_action(runtime::App& app, PageTab tab, bool accept, std::optional<std::string> text) {
    if (!tab.watch->dialog) co_return base::fail("No dialog is open on your page.");
    Json params = Json::object();
    params["accept"] = accept;
    if (text)
        params["promptText"] = *text;
    else if (accept)
        params["promptText"] = tab.watch->dialog->default_prompt;
    // Only the session the dialog opened on knows it.
    const CdpConnection asked =
        tab.watch->dialog->session.empty() ? tab.session : tab.session.with_session(tab.watch->dialog->session);
    // Not guarded_call, which refuses at once while a dialog is on record and so could not answer
    // it.
    Reply answered = co_await cdp_call(app, asked, "Page.handleJavaScriptDialog", std::move(params));
    if (!answered) co_return base::fail(std::move(answered.error()));
    // Cleared here without waiting for the closing event, because the report that follows
    // evaluates a script, and evaluate_in_world refuses while a dialog is on record.
    tab.watch->dialog.reset();
    co_return co_await settle_and_report(app, tab);
}

runtime::Task<Reply> open_action(runtime::App& app, PageTab tab, std::string url) {
    co_await show_overlay(app, tab);
    Json params = Json::object();
    params["url"] = url;
    Reply went = co_await guarded_call(app, tab, "Page.navigate", std::move(params));
    if (!went) co_return base::fail(std::move(went.error()));
    // A failed navigation, such as an unknown host, comes back as a successful reply with this
    // member, so the test above does not catch it.
    if (auto error = base::json_string(*went, "errorText"))
        co_return base::fail(fmt::format("could not open {}: {}", shown_url(url), *error));
    // The id is missing when the address changes within the same document, as with a fragment;
    // nothing is loaded then, and there is nothing to wait for.
    if (base::json_string(*went, "loaderId")) co_await wait_until_loaded(app, tab);
    co_return co_await page_report(app, tab);
}

runtime::Task<Reply> history_action(runtime::App& app, PageTab tab, std::string action) {
    co_await show_overlay(app, tab);
    std::string method;
    Json params = Json::object();
    if (action == "reload") {
        method = "Page.reload";
    } else if (action == "back" || action == "forward") {
        Reply history = co_await call(app, tab, "Page.getNavigationHistory", Json::object());
        if (!history) co_return base::fail(std::move(history.error()));
        std::int64_t current = base::json_i64(*history, "currentIndex").value_or(0);
        const Json* entries = base::json_array(*history, "entries");
        std::int64_t count = entries ? static_cast<std::int64_t>(entries->size()) : 0;
        std::int64_t wanted = action == "back" ? current - 1 : current + 1;
        // At index 0 going back wants -1, and with three entries at index 2 going forward wants 3;
        // both are refused before the list is read.
        if (wanted < 0 || wanted >= count) co_return base::fail(fmt::format("there is no page to go {} to", action));
        const Json& entry = (*entries)[static_cast<std::size_t>(wanted)];
        const Json* id = entry.is_object() ? base::json_member(entry, "id") : nullptr;
        method = "Page.navigateToHistoryEntry";
        // The command takes the entry's own id and not its place in the list.
        params["entryId"] = id ? *id : Json();
    } else {
        co_return base::fail(fmt::format("unknown action `{}`: back, forward or reload", action));
    }
    Reply went = co_await guarded_call(app, tab, std::move(method), std::move(params));
    if (!went) co_return base::fail(std::move(went.error()));
    // Waits after all three actions, and passes after its time limit even if the page is still
    // loading.
    co_await wait_until_loaded(app, tab);
    co_return co_await page_report(app, tab);
}

// Looks every 200 ms until one condition holds. The first one given counts, in the order target,
// address, idle network; with none of them it waits for the document to be complete. The watch is
// used without a test, so the tab must have one.
runtime::Task<Reply> wait_action(runtime::App& app, PageTab tab, WaitRequest request) {
    const runtime::Instant start = app.now();
    std::optional<runtime::Instant> quiet_since;
    while (true) {
        if (tab.watch->dialog)
            co_return base::fail(PageActionErrorKind::DialogOpen,
                                 dialog_text(*tab.watch->dialog, tab.watch->dialog_hint));
        bool holds = false;
        if (request.target) {
            Reply present = co_await evaluate_in_world(app, tab, js_call("__qmAgent", "has", *request.target));
            bool there = present && *present == true;
            // Holds when the two differ: present and not asked to be gone, or absent and asked to
            // be gone.
            holds = there != request.gone;
        } else if (request.url) {
            Reply address = co_await evaluate_in_world(app, tab, "location.href");
            holds =
                address && address->is_string() && address->get<std::string>().find(*request.url) != std::string::npos;
        } else if (request.network_idle) {
            // The quiet time begins at the first look that finds no request, and a look that finds
            // one starts it over. With looks at 1.0, 1.2, 1.4 and 1.6 s, all quiet, the condition
            // holds at 1.6, the first that is 500 ms later.
            if (tab.watch->requests_in_flight > 0) {
                quiet_since.reset();
            } else if (!quiet_since) {
                quiet_since = app.now();
            }
            holds = quiet_since && app.now() - *quiet_since >= 500ms;
        } else {
            Reply state = co_await evaluate_in_world(app, tab, "document.readyState");
            holds = state && *state == "complete";
        }
        if (holds) break;
        // Tested after the condition, so one that comes true in the last round still succeeds, and
        // a timeout of zero looks exactly once.
        if (app.now() - start >= request.timeout) {
            double seconds = std::chrono::duration<float>(request.timeout).count();
            co_return base::fail(fmt::format("still not there after {} s", static_cast<float>(seconds)));
        }
        co_await app.timer(200ms);
    }
    // Read before waited_ms is worked out, so the round trip of the report counts towards that
    // number.
    Reply report = co_await page_report(app, tab);
    if (!report) co_return base::fail(std::move(report.error()));
    (*report)["waited_ms"] =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(app.now() - start).count());
    co_return report;
}

}  // namespace browser
