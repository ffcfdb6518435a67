// Where everything the linked browser tells the program takes effect: the
// extension's notes about the shared group and the user's questions, and the
// DevTools events of the tabs agents hold.

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "browser/cdp_call.h"
#include "browser/record_event.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/inbox.h"

namespace browser {

namespace {

// Counted in characters by first_chars, and applied to the tag before it is handed to the chat
// hook.
constexpr std::size_t open_chat_tag_limit = 200;
// How long after a page's window opening a new tab still counts as the one it opened; see
// tab_created.
constexpr auto window_open_window = std::chrono::seconds(10);

constexpr std::string_view opened_tab_note =
    "Your page opened a new tab; it is now your current tab (chrome_tabs lists them).";

// Sends both signals, to observers of the entity and to subscribers of ChromeChanged. Some paths
// below deliberately send just one of them.
void changed(runtime::Context<AgentChrome>& cx) {
    cx.notify();
    cx.emit(ChromeChanged{});
}

// Turns the number into the decimal text that tabs are keyed by: 12 becomes "12". Without a
// readable number there is no key, and callers ignore the event.
std::optional<std::string> tab_id_of(const base::Json& params) {
    if (auto n = base::json_u64(params, "tabId")) return std::to_string(*n);
    return std::nullopt;
}

std::string string_or_empty(const base::Json& params, std::string_view key) {
    return base::json_string(params, key).value_or("");
}

// An event of a frame counts for the tab when it is the tab's main frame, or
// names no frame while the main frame is not yet known.
bool frame_matches(const AgentTab& tab, const base::Json* frame_id) {
    // With main frame A, an event of A matches, while one of frame B or without a frame does not.
    // Before the main frame is known the reverse holds: a named frame is refused and an unnamed
    // one accepted.
    if (frame_id && frame_id->is_string()) return tab.main_frame && *tab.main_frame == frame_id->get<std::string>();
    return !tab.main_frame;
}

const base::Json* member(const base::Json& object, std::string_view key) { return base::json_member(object, key); }

// A page tool's frame: its own, else the event's, else null.
base::Json tool_frame(const base::Json& tool, const base::Json& params) {
    // An explicit null on the tool is treated like a missing frame, so that the event's frame can
    // still apply.
    if (const base::Json* own = member(tool, "frameId"); own && !own->is_null()) return *own;
    if (const base::Json* event = member(params, "frameId")) return *event;
    return nullptr;
}

// Matches on name and frame together, because two frames of a page may each offer a tool of the
// same name. A missing field compares as null, so an entry without a name can still be found.
void remove_tools(AgentTab& tab, const base::Json& name, const base::Json& frame) {
    std::erase_if(tab.page_tools, [&](const base::Json& listed) {
        const base::Json* listed_name = member(listed, "name");
        const base::Json* listed_frame = member(listed, "frameId");
        return (listed_name ? *listed_name : base::Json()) == name &&
               (listed_frame ? *listed_frame : base::Json()) == frame;
    });
}

void change_tools(AgentTab& tab, const base::Json& params, bool adding) {
    const base::Json* tools = base::json_array(params, "tools");
    if (!tools) return;
    for (const auto& tool : *tools) {
        if (!tool.is_object()) continue;
        base::Json settled = tool;
        // The frame is written into the stored copy so that a later removal matches however it is
        // given. If "search" arrives without a frame in an event for frame F, it is stored with F,
        // and a removal whose tool itself names F finds it.
        settled["frameId"] = tool_frame(tool, params);
        const base::Json* name = member(tool, "name");
        // Done when adding too: a tool announced again replaces its old entry and moves to the
        // end, so the list holds no duplicates.
        remove_tools(tab, name ? *name : base::Json(), settled["frameId"]);
        if (adding) tab.page_tools.push_back(std::move(settled));
    }
}

// Hands the response to the first open call with its invocation id and, in the same pass, drops
// calls whose receiver has gone. A call whose send fails is dropped as well and leaves `taken`
// false, so a later call with the same id can still get the response.
void tool_responded(AgentTab& tab, const base::Json& params) {
    std::string invocation = string_or_empty(params, "invocationId");
    bool taken = false;
    std::erase_if(tab.page_calls, [&](PageCall& call) {
        if (!taken && call.invocation_id == invocation && !call.sender.is_closed()) {
            taken = call.sender.send(params);
            return true;
        }
        return call.sender.is_closed();
    });
    if (taken) return;
    // Nobody took the response, so it is kept in a list that drops its oldest entries beyond the
    // limit.
    tab.recent_tool_responses.push_back(params);
    while (tab.recent_tool_responses.size() > recent_tool_responses_limit) tab.recent_tool_responses.pop_front();
}

void dialog_opening(AgentTab& tab, const base::Json& params) {
    DialogNote note{.type = base::json_string(params, "type").value_or("alert"),
                    .message = string_or_empty(params, "message"),
                    .default_prompt = string_or_empty(params, "defaultPrompt")};
    // Moved out and cleared so that each waiter is told of one dialog and then forgotten. The
    // explicit clear is needed because a moved-from container is not promised to be empty.
    auto waiters = std::move(tab.dialog_waiters);
    tab.dialog_waiters.clear();
    for (auto& waiter : waiters) (void)waiter.send(note);
    // Moved last, since the waiters above are sent copies of the same note. It stays on the tab
    // until the closing event resets it.
    tab.dialog = std::move(note);
}

void frame_navigated(AgentTab& tab, const base::Json& params) {
    const base::Json* frame = base::json_object(params, "frame");
    static const base::Json no_frame = base::Json::object();
    const base::Json& f = frame ? *frame : no_frame;
    // A frame with a parent is embedded in the page. Letting it through would overwrite the tab's
    // address and main frame with those of an inner frame.
    if (member(f, "parentId")) return;
    tab.main_frame = base::json_string(f, "id");
    std::string address = string_or_empty(f, "url");
    // Must run before `url` is overwritten below, as it compares the two. A reload of the same
    // address, an empty address and about:blank are not logged as navigations.
    if (address != tab.url && !address.empty() && address != "about:blank") tab.logs.push_navigation(address);
    tab.url = std::move(address);
    // The script context and the tools belonged to the page that was just replaced, so neither may
    // be used for the new one.
    tab.world_context.reset();
    tab.page_tools.clear();
}

// The DevTools events of a held tab; false when the event changed nothing
// that observers show.
bool tab_event(AgentChrome& chrome, AgentTab& tab, const CdpEvent& event, runtime::Context<AgentChrome>& cx,
               runtime::App& app) {
    const std::string& method = event.method;
    const base::Json& params = event.params;
    if (method == "Page.windowOpen") {
        // tab_created reads this time to tell a tab the page opened from one the user opened.
        tab.window_opened_at = app.now();
        return false;
    }
    if (method == "Page.frameNavigated") {
        frame_navigated(tab, params);
        return true;
    }
    if (method == "Page.loadEventFired") {
        tab.loading = false;
        return true;
    }
    if (method == "Page.lifecycleEvent") {
        // Other stages of the page's life, and the loads of inner frames, must not wake anyone who
        // waits for the tab itself to load.
        if (base::json_string(params, "name") != "load" || !frame_matches(tab, member(params, "frameId"))) return false;
        std::string loader = string_or_empty(params, "loaderId");
        // Waiters are woken before the id is moved into the list of recent loads, because the move
        // leaves `loader` without its value.
        wake_load_waiters(tab.load_waiters, loader);
        tab.recent_loads.push_back(std::move(loader));
        while (tab.recent_loads.size() > recent_loads_limit) tab.recent_loads.pop_front();
        return true;
    }
    if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
        if (!frame_matches(tab, member(params, "frameId"))) return false;
        tab.loading = method == "Page.frameStartedLoading";
        return true;
    }
    if (method == "Page.javascriptDialogOpening") {
        dialog_opening(tab, params);
        return true;
    }
    if (method == "Page.javascriptDialogClosed") {
        tab.dialog.reset();
        return true;
    }
    if (method == "Runtime.executionContextCreated") {
        const base::Json* context = base::json_object(params, "context");
        // Pages have other script contexts, their own among them; just the one with this name is
        // remembered.
        if (!context || base::json_string(*context, "name") != "quillmarch") return true;
        const base::Json* aux = base::json_object(*context, "auxData");
        // The frame is inside auxData here, not at the top of the event. Without this test a
        // context of the same name in an inner frame could replace the main frame's.
        if (!frame_matches(tab, aux ? member(*aux, "frameId") : nullptr)) return true;
        tab.world_context = base::json_i64(*context, "id");
        return true;
    }
    if (method == "Runtime.executionContextsCleared") {
        tab.world_context.reset();
        return true;
    }
    if (method == "Runtime.executionContextDestroyed") {
        // Contexts of other frames end as well, so the remembered one is dropped only when the ids
        // agree.
        if (auto id = base::json_i64(params, "executionContextId"); id && id == tab.world_context)
            tab.world_context.reset();
        return true;
    }
    if (method == "Runtime.bindingCalled") {
        // This binding carries the control on the page: the payload "stop" pauses the tab's owner,
        // and any other payload resumes it. Calls of other bindings go to the tab's logs.
        if (base::json_string(params, "name") == "__quillmarchControl") {
            AgentChrome::set_paused(chrome, cx, tab.owner, base::json_string(params, "payload") == "stop", app);
            chrome.send_status();
        } else {
            (void)devtools::record_event(tab.logs, method, params, app.now());
        }
        return true;
    }
    if (method == "WebMCP.toolsAdded" || method == "WebMCP.toolsRemoved") {
        change_tools(tab, params, method == "WebMCP.toolsAdded");
        return false;
    }
    if (method == "WebMCP.toolResponded") {
        tool_responded(tab, params);
        return false;
    }
    if (method == "Fetch.requestPaused") {
        // The handler is optional, so it is tested before the call.
        if (chrome.request_paused) chrome.request_paused(chrome, tab, params, app);
        return false;
    }
    if (method == "Page.downloadWillBegin") {
        // Recorded on the browser's entity rather than on the tab, so the entry does not depend on
        // the tab staying held. It uses the system clock, unlike the times in the tab's logs.
        download_will_begin(chrome.downloads, params, app.system_now());
        return false;
    }
    if (method == "Page.downloadProgress") {
        // The folder is asked for just when a download has completed and the hook is set;
        // otherwise it is passed on empty.
        std::optional<std::filesystem::path> folder;
        if (base::json_string(params, "state") == "completed" && chrome.downloads_folder)
            folder = chrome.downloads_folder();
        download_progress(chrome.downloads, params, folder);
        return false;
    }
    (void)devtools::record_event(tab.logs, method, params, app.now());
    // Events without a branch of their own end up in the tab's logs, which do not count as a
    // change that observers show.
    return false;
}

// A tab that an agent's page opened becomes that agent's current tab, once
// attached and with its real address and title.
runtime::Task<void> adopt_opened_tab(runtime::App& app, runtime::WeakEntity<AgentChrome> self, CdpConnection link,
                                     std::string owner, std::string tab_id, std::string url, std::string title) {
    // If attaching fails the tab is left unadopted, and the agent is not told.
    auto session = co_await attach_tab(app, link, tab_id);
    if (!session) co_return;
    std::string evaluate = "Runtime.evaluate";
    // Asks the page itself, since a tab can be announced before its address and title are settled.
    // By-value return delivers the array directly instead of a reference to an object in the page.
    base::Json expression = {{"expression", "[location.href, document.title]"}, {"returnByValue", true}};
    auto read = co_await cdp_call(app, *session, evaluate, std::move(expression));
    // When the read fails or has another shape, the address and title from the creation event
    // stand.
    if (read) {
        const base::Json* result = base::json_object(*read, "result");
        const base::Json* value = result ? member(*result, "value") : nullptr;
        if (value && value->is_array()) {
            // An empty address is not accepted, while an empty title is, because a page may truly
            // have none.
            if (!value->empty() && (*value)[0].is_string() && !(*value)[0].get<std::string>().empty())
                url = (*value)[0].get<std::string>();
            if (value->size() > 1 && (*value)[1].is_string()) title = (*value)[1].get<std::string>();
        }
    }
    self.update_if_live(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
        // Another path may have recorded the tab during the two waits above; adding it again would
        // give one tab two records.
        if (chrome.has_tab(tab_id)) return;
        AgentTab& added = chrome.add_tab(owner, tab_id, *session, false);
        added.url = url;
        added.title = title;
        chrome.queue_note(owner, std::string(opened_tab_note));
        AgentChrome::watch_tab(chrome, cx, tab_id);
        chrome.send_status();
        changed(cx);
    });
}

// Decides whether a new tab was opened by an agent's page. With a window opening noted at 100 s, a
// tab at 104 s is adopted, while one at 110 s is not, since 10 is no longer below the limit. The
// opener must itself be a held tab.
void tab_created(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const base::Json& params, runtime::App& app) {
    AgentTab* opener = nullptr;
    if (auto number = base::json_u64(params, "openerTabId")) opener = chrome.tab_by_number(*number);
    // A moment ahead of now counts as no time at all.
    bool counts = opener && opener->window_opened_at &&
                  std::chrono::duration_cast<std::chrono::seconds>(
                      std::max(app.now() - *opener->window_opened_at, runtime::Duration::zero())) < window_open_window;
    // Not an agent's doing: subscribers hear that the browser's tabs changed, and no agent's
    // records are touched.
    if (!counts) {
        cx.emit(ChromeChanged{});
        return;
    }
    // One window opening adopts one tab at most.
    opener->window_opened_at.reset();
    auto id = tab_id_of(params);
    if (!id || chrome.has_tab(*id)) return;
    auto link = chrome.link_connection();
    if (!link) return;
    // The owner, address and title are passed as copies, because the event and the opener's record
    // may be gone when the task resumes.
    app.spawn(adopt_opened_tab(app, cx.weak_entity(), *link, opener->owner, *id, string_or_empty(params, "url"),
                               string_or_empty(params, "title")))
        .detach();
}

// The tab keeps its record and its owner and is just marked as detached. The frame and script
// context belonged to the ended session, so they are forgotten along with it.
void debugger_let_go(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const base::Json& params) {
    auto id = tab_id_of(params);
    AgentTab* held = id ? chrome.tab(*id) : nullptr;
    if (!held) return;
    held->attached = false;
    held->world_context.reset();
    held->main_frame.reset();
    held->loading = false;
    // Replacing the watcher lets go of the one that belonged to the ended attachment.
    held->watcher = {};
    chrome.end_tab_settings(*id, "Chrome's debugger let go of the tab");
    // The agent gets a note when the user cancelled; for other reasons the tab is detached without
    // one.
    if (base::json_string(params, "reason") == "canceled_by_user")
        chrome.queue_note(held->owner, fmt::format("The user cancelled Quillmarch's control of your tab ({}) in "
                                                   "Chrome. Ask the user before you use the browser again.",
                                                   held->url));
    cx.notify();
}

void tab_left(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const base::Json& params) {
    auto id = tab_id_of(params);
    if (!id) return;
    // The removed record is handed back because the note needs its owner and address, which can no
    // longer be looked up in the entity. For a tab no agent held there is no note, but the status
    // and signals still go out.
    if (auto removed = chrome.remove_tab(*id))
        chrome.queue_note(removed->tab.owner, fmt::format("The user took your tab ({}) out of the Quillmarch group, "
                                                          "so you can no longer use it.",
                                                          removed->tab.url));
    chrome.send_status();
    changed(cx);
}

}  // namespace

// Sorts events by whether they carry a session. Those that do are DevTools events and go to the
// held tab; the others are the extension's own notes, picked by method name, and an unknown name
// has no effect.
void AgentChrome::dispatch_event(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const CdpEvent& event,
                                 runtime::App& app) {
    const base::Json& params = event.params;
    if (event.session_id) {
        // The session id is looked up as a tab key. Events that still arrive for a tab no longer
        // held are dropped here.
        AgentTab* held = chrome.tab(*event.session_id);
        if (!held) return;
        if (tab_event(chrome, *held, event, cx, app)) cx.notify();
        return;
    }
    const std::string& method = event.method;
    if (method == "Quillmarch.agentControl") {
        auto owner = base::json_string(params, "owner");
        if (!owner) return;
        // A note without a readable `paused` is taken as a pause, the choice that stops the agent.
        set_paused(chrome, cx, *owner, base::json_bool(params, "paused").value_or(true), app);
        chrome.send_status();
    } else if (method == "Quillmarch.openChat") {
        auto tag = base::json_string(params, "tag");
        if (!tag || !chrome.hooks || !chrome.hooks->open_chat) return;
        // The workspace's windows update the link as they open the chat, so
        // it waits until this update has ended.
        app.defer([hook = chrome.hooks->open_chat, tag = std::string(base::first_chars(*tag, open_chat_tag_limit))](
                      runtime::App& app) { hook(tag, app); });
    } else if (method == "Quillmarch.ask") {
        route_ask(chrome, cx, params, app);
    } else if (method == "Quillmarch.tabLeft") {
        tab_left(chrome, cx, params);
    } else if (method == "Quillmarch.tabRemoved") {
        if (auto id = tab_id_of(params)) forget_closed_tab(chrome, cx, *id);
    } else if (method == "Quillmarch.detached") {
        debugger_let_go(chrome, cx, params);
    } else if (method == "Quillmarch.tabJoined") {
        // A tab that joins the group belongs to no agent yet, so the entity's records stay as they
        // are and just the lists need to hear of it.
        cx.emit(ChromeChanged{});
    } else if (method == "Quillmarch.tabUpdated") {
        auto id = tab_id_of(params);
        AgentTab* held = id ? chrome.tab(*id) : nullptr;
        if (!held) return;
        // The two fields differ when missing: the title becomes empty, while the address keeps its
        // last known value.
        held->title = string_or_empty(params, "title");
        if (auto url = base::json_string(params, "url")) held->url = *url;
        chrome.send_status();
        changed(cx);
    } else if (method == "Quillmarch.tabCreated") {
        tab_created(chrome, cx, params, app);
    }
}

}  // namespace browser
