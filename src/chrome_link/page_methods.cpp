/*
 * Answers control calls by running one action on a page: a tab in the user's Chrome, or a
 * workspace's built-in browser. A handler checks its parameters and captures them in a `PageStep`;
 * `on_agent_tab` or `on_builtin` then spawns a task that waits for the page, builds a `PageTab`
 * and runs the step on it. Notes waiting for the agent are usually put ahead of those in the
 * step's answer. Lasting state lives in the `AgentChrome` and `Browser` entities, which tasks
 * reach through weak handles, since either may be released during a wait. The console and network
 * listings read logs already kept on the tab and start no task. Uploaded files are first held in a
 * folder of the program's own, so they stay readable after the call has been answered.
 */
#include "chrome_link/page_methods.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "base/text.h"
#include "browser/address.h"
#include "browser/audit.h"
#include "browser/cdp_call.h"
#include "browser/credentials.h"
#include "browser/diagnostics.h"
#include "browser/emulation.h"
#include "browser/hub.h"
#include "browser/local_files.h"
#include "browser/log_reports.h"
#include "browser/mock_rules.h"
#include "browser/password_typing.h"
#include "browser/performance.h"
#include "chrome_link/chrome_methods.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/unique_fd.h"
#include "remote/look_handing_over.h"
#include "store/call_folders.h"
#include "store/paths.h"
#include "store/projects.h"

namespace browser {

// Joins two lists of notes into one: with `first` holding A and the answer's own `notes` holding
// B, the result is A, B. An answer without a `notes` array gets one, even an empty one. The answer
// has to be a JSON object, which callers check or ensure, because a member is assigned to it by
// name.
base::Json with_notes_first(base::Json answer, std::vector<std::string> first) {
    base::Json all = base::Json::array();
    for (auto& note : first) all.push_back(std::move(note));
    // `own` points into `answer`, so its notes are copied out before the assignment further down
    // replaces that member.
    if (const base::Json* own = base::json_array(answer, "notes"))
        for (const base::Json& note : *own) all.push_back(note);
    answer["notes"] = std::move(all);
    return answer;
}

namespace {

using base::Json;
using Reply = base::Result<Json>;
using PageStep = std::function<runtime::Task<Reply>(runtime::App&, PageTab)>;

// Lets a handler that already knows its result, usually a refused parameter, return the same type
// as one that spawns a task.
control::MethodReply ready(Reply reply) { return control::MethodReply::ready(std::move(reply)); }

// Given by `agent_page_tab` as an error before it looks at the agent's tabs, so a paused agent
// hears this even when its tab is also gone.
constexpr std::string_view paused_text =
    "The user pressed Stop on your Chrome tab. Do not use the browser until they say to go on; they can also press "
    "\u201cLet it continue\u201d on the tab.";
constexpr std::string_view gone_text =
    "Chrome or its Quillmarch extension went away (perhaps the user quit Chrome), so your tab is gone: open the page "
    "again with chrome_open (sign-ins are kept).";
// Shared by the two lookups that can find no tab: `current_tab_state`, which only reads records,
// and `agent_page_tab`, which builds a tab to act on.
constexpr std::string_view no_page_text = "You have no page open in Chrome yet: open one with chrome_open.";
// A rule keeps the tab attached this long after it was added.
constexpr auto mock_hold = std::chrono::seconds(120);

// An absent key and an explicit false read the same here. An option that is on by default cannot
// use this; `chrome_performance` therefore tests its `reload` against false itself.
bool flag(const Json& params, std::string_view key) {
    return params.is_object() && base::json_bool(params, key) == true;
}

// Reads a whole number that fits a signed 64-bit id; a string or a fraction such as 3.5 counts as
// no id. The JSON library keeps unsigned and signed integers apart, hence the two branches.
std::optional<std::int64_t> signed_id(const Json& params, std::string_view key) {
    const Json* value = params.is_object() ? base::json_member(params, key) : nullptr;
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto big = value->get<std::uint64_t>();
        // Without this test 9223372036854775808, one above the largest signed value, would turn
        // negative in the cast and name another id.
        if (big > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(big);
    }
    return value->get<std::int64_t>();
}

// The workspace's folders a call reaches (a lane's copy alone for an agent of
// a parallel run's lane); none for a call that names no workspace.
base::Result<std::vector<std::filesystem::path>> call_folders(const AgentChrome& chrome, const Json& params) {
    // The list stays empty when there is no id or no store. For an upload this means that no
    // folder can hold the file, so `upload_path` refuses it rather than falling back to a wider
    // place.
    const auto id = signed_id(params, "project_id");
    if (!id || !chrome.store) return std::vector<std::filesystem::path>();
    auto folders = QM_TRY(store::folders_of_call(*chrome.store, *id, params));
    return std::move(folders.folders);
}

// A negative number reads as absent, so callers fall back to their default: a `limit` of -5 acts
// as if none was given. Values above the signed range are kept, and narrowing is left to the
// caller, which has to clamp before it casts.
std::optional<std::uint64_t> count_param(const Json& params, std::string_view key) {
    const Json* value = params.is_object() ? base::json_member(params, key) : nullptr;
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    auto small = value->get<std::int64_t>();
    if (small < 0) return std::nullopt;
    return static_cast<std::uint64_t>(small);
}

std::optional<double> number_param(const Json& params, std::string_view key) {
    const Json* value = params.is_object() ? base::json_member(params, key) : nullptr;
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// Guards the lookup for calls whose parameters are not an object at all; those read as having no
// such string.
std::optional<std::string> string_param(const Json& params, std::string_view key) {
    if (!params.is_object()) return std::nullopt;
    return base::json_string(params, key);
}

// Puts the notes the agent should hear before the action's own.
runtime::Task<Reply> chrome_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, std::string owner,
                                 std::string tab_id, PageTab tab, PageStep step, bool notes) {
    // The step runs before the notes are collected, so what the action itself caused, such as a
    // dialog or a console error, can be told in the same answer.
    Reply answer = co_await step(app, tab);
    // A failed step leaves here without collecting. The notes stay queued on the agent and the
    // tab's mark is not moved, so the next successful answer that wants notes still carries them.
    if (!answer || !notes || !answer->is_object()) co_return answer;
    auto collected = self.update(
        app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>&) { return collect_notes(chrome, tab_id, owner); });
    if (!collected) co_return base::fail("entity released");
    co_return with_notes_first(std::move(*answer), std::move(*collected));
}

// Handlers read this while the call is being taken and capture the result for their step, which
// has a `PageTab` but no tab id of its own. An agent without a current tab gives an empty string.
std::string current_tab_id(AgentChrome& chrome, const ChromeCaller& caller) {
    return agent_record(chrome, caller).current_tab.value_or("");
}

// The handle keeps the tab busy, so the idle watch leaves it attached while
// the step runs.
runtime::Task<Reply> held_tab_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, std::string owner,
                                   runtime::Task<base::Result<TabHandle>> pending, PageStep step, bool notes) {
    // Waits for the lookup begun by `on_agent_tab`. `handle` then lives in this coroutine until
    // the step and its notes are done, and that lifetime is what marks the tab busy; moving it
    // into a shorter scope would let the idle watch detach the tab in the middle of an action.
    base::Result<TabHandle> handle = co_await std::move(pending);
    if (!handle) co_return base::fail(std::move(handle.error()));
    // The `PageTab` can only be built now, since the tab id and session are known once the handle
    // has arrived. It is built inside an update because it needs the live `AgentChrome`, which may
    // have been released during the wait.
    auto tab = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
        return page_tab_for(chrome, cx, app, handle->tab_id, handle->label, handle->session);
    });
    if (!tab) co_return base::fail("entity released");
    co_return co_await chrome_task(app, self, owner, handle->tab_id, std::move(*tab), std::move(step), notes);
}

// Every tool call on the tab goes through the agent's-tab lookup: it forgets
// agents whose program ended, attaches the tab again after the idle watch let
// it go, and restarts that watch. Opening goes the same way, so a new tab is
// set up and watched as every other.
control::MethodReply on_agent_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                  runtime::App& app, PageStep step, bool notes = true, bool for_open = false,
                                  bool new_tab = false) {
    // The lookup is called here, while `chrome` and `cx` are valid references; the spawned task
    // gets only a weak handle and copies. With `notes` false the step's answer goes out as it is
    // and waiting notes stay queued for a later call, which is how the diagnostics, the memory
    // report and chrome.evaluate use it.
    runtime::Task<base::Result<TabHandle>> pending = AgentChrome::agent_tab(chrome, cx, caller, for_open, new_tab, app);
    return app.spawn(held_tab_task(app, cx.weak_entity(), caller.owner, std::move(pending), std::move(step), notes));
}

runtime::Task<void> activate_tab(runtime::App& app, CdpConnection link, std::string tab_id) {
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(tab_id.data(), tab_id.data() + tab_id.size(), number);
    // The whole string has to be a decimal number: an empty id, `12a` and `-1` all end here and
    // nothing is activated. The check on `end` catches trailing characters, which `from_chars`
    // alone would accept after reading the 12.
    if (tab_id.empty() || error != std::errc() || end != tab_id.data() + tab_id.size()) co_return;
    Json params = Json::object();
    params["tabId"] = number;
    (void)co_await cdp_call(app, link, "Quillmarch.activate", std::move(params));
}

}  // namespace

// Checks the address before asking for a tab, so a refused one neither opens nor attaches
// anything. The normalized form is what gets checked and also what gets opened, so the two cannot
// differ.
control::MethodReply open_in_chrome(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                    const std::string& url, bool new_tab, runtime::App& app) {
    base::Result<std::string> normalized = normalize_address(url);
    if (!normalized) return ready(base::fail(std::move(normalized.error())));
    std::string address = std::move(*normalized);
    if (!is_web_address(address))
        return ready(base::fail(
            fmt::format("agents can open web addresses (http, https) and about:blank in Chrome, not {}", address)));
    // The three trailing arguments are `notes`, `for_open` and `new_tab`: opening collects notes,
    // tells the lookup that it serves an open, and passes on whether the caller asked for a
    // further tab.
    return on_agent_tab(
        chrome, cx, caller, app,
        [address](runtime::App& app, PageTab tab) { return open_action(app, std::move(tab), address); }, true, true,
        new_tab);
}

namespace {

// Used by chrome.open when Chrome is not connected and the built-in browser did the opening. It
// waits for that reply, so the agent gets one answer that also carries the fallback note.
runtime::Task<Reply> with_fallback_note(control::MethodReply opened) {
    Reply answer = co_await std::move(opened);
    // A failure passes through unchanged, since the fallback note belongs to an opening that
    // worked.
    if (!answer) co_return answer;
    if (!answer->is_object()) *answer = Json::object();
    (*answer)["notes"] = Json::array({std::string(builtin_fallback_note)});
    co_return answer;
}

// ---- the built-in browser ----

// Whether an agent's download began after the one numbered `before`.
bool agent_download_since(const Browser& b, std::uint64_t before) {
    // With `before` at 4, a download numbered 5 counts if it is marked as the agent's. Number 4
    // does not, nor does a 5 that the user started.
    return std::ranges::any_of(b.downloads, [&](const Download& d) { return d.by_agent && d.sequence > before; });
}

// An address that is a download leaves the page as it was and its navigation
// "aborted": the agent hears what is being saved where instead. The
// download's first word may come just after the navigation's answer.
runtime::Task<Reply> download_instead(runtime::App& app, runtime::WeakEntity<Browser> self, Reply answer,
                                      std::uint64_t before) {
    // Only a failed answer that names the aborted navigation is looked into; successes and other
    // errors return at once, so they pay nothing for the waiting below.
    if (answer || answer.error().message().find("net::ERR_ABORTED") == std::string::npos) co_return answer;
    // Twenty looks with 100 ms after each make about two seconds. If no download of the agent has
    // begun by then, the original error is returned, and it is also returned when the browser is
    // released meanwhile.
    for (int look = 0; look < 20; ++look) {
        auto seen = self.read_with(app, [&](const Browser& b) { return agent_download_since(b, before); });
        if (!seen) co_return answer;
        if (*seen) {
            auto url = self.read_with(app, [](const Browser& b) { return shown_url(b.url); });
            // Shaped like a page's report, but with an empty title and the address still shown,
            // because the page did not change. The empty `notes` array matters: `builtin_task`
            // sees it and keeps a `notes` member even when the browser has no notes to add.
            Json report = Json::object();
            report["title"] = "";
            report["url"] = url ? *url : std::string();
            report["notes"] = Json::array();
            co_return report;
        }
        co_await app.timer(std::chrono::milliseconds(100));
    }
    co_return answer;
}

runtime::Task<Reply> builtin_task(runtime::App& app, runtime::WeakEntity<Browser> self, std::string label,
                                  std::string agent_folder, PageStep step) {
    // Runs one step on the built-in browser in a fixed order: wait until it is ready, mark the
    // agent as acting, run the step, unmark it, look for a download, then gather notes. Nothing
    // between the marking and the unmarking may return early, or the browser would go on counting
    // the agent as active.
    base::Result<CdpConnection> page = co_await Browser::ready(self, app);
    if (!page) co_return base::fail(std::move(page.error()));
    auto watch = self.read_with(app, [](const Browser& b) { return b.page_watch; });
    if (!watch) co_return base::fail("entity released");
    PageTab tab{.session = *page, .watch = *watch, .label = label};
    // A download the action causes is the agent's: it goes into the workspace.
    auto before = self.update(app, [&](Browser& b, runtime::Context<Browser>& cx) {
        // The counter is read in the same update that marks the agent's turn, so no download can
        // slip in between the two. `download_instead` later treats only higher numbers as caused
        // by this step.
        b.agent_began(cx, std::move(agent_folder));
        return b.downloads_begun;
    });
    if (!before) co_return base::fail("entity released");
    Reply answer = co_await step(app, std::move(tab));
    // A form the step sent into a new window made that window the page: the
    // page acted on is gone, and what the agent hears is the page now shown.
    if (!answer) {
        // Comparing session ids tells a page that was replaced from an action that simply failed.
        // With the same session the error stands; with another one the error came from a page that
        // is gone, so the new page's report takes its place once it has loaded.
        auto now = self.read_with(app, [](const Browser& b) { return std::pair{b.page(), b.page_watch}; });
        if (now && now->first && now->first->session() != page->session()) {
            PageTab shown{.session = *now->first, .watch = now->second, .label = std::move(label)};
            co_await wait_until_loaded(app, shown);
            answer = co_await page_report(app, std::move(shown));
        }
    }
    // Reached after success and failure alike, and balances `agent_began`. A released browser
    // needs no unmarking, so that case is passed over here and noticed later, when the notes are
    // taken.
    self.update_if_live(app, [](Browser& b, runtime::Context<Browser>& cx) { b.agent_ended(cx); });
    answer = co_await download_instead(app, self, std::move(answer), *before);
    // Every answer tells what the agent should hear (a download of its page
    // above all), a value's or a reading's too.
    if (!answer || !answer->is_object()) co_return answer;
    // Taken after the wait for a download, so that notes which arrived during that wait are in
    // this answer and not in the next one.
    auto notes = self.update(app, [](Browser& b, runtime::Context<Browser>&) { return b.take_notes(); });
    if (!notes) co_return base::fail("entity released");
    // When the browser has nothing to say and the answer has no `notes` array, none is added: a
    // plain text or value answer keeps its short form. Otherwise the browser's notes go in front
    // of the step's own.
    if (notes->empty() && !base::json_array(*answer, "notes")) co_return answer;
    co_return with_notes_first(std::move(*answer), std::move(*notes));
}

// Gives an unnamed caller a readable name, the same one that `page_tab_for` uses for Chrome tabs.
std::string builtin_label(const Json& params) {
    std::string label = chrome_caller(params).label;
    return label.empty() ? std::string("An agent") : label;
}

// The counterpart of `on_agent_tab` for the built-in browser. The task holds a weak handle, so
// waiting for the browser to start does not keep it alive. A missing `agent_folder` becomes an
// empty string.
control::MethodReply on_builtin(runtime::Context<Browser>& cx, const Json& params, runtime::App& app, PageStep step) {
    return app.spawn(builtin_task(app, cx.weak_entity(), builtin_label(params),
                                  base::json_string(params, "agent_folder").value_or(""), std::move(step)));
}

PageStep open_step(std::string address) {
    // The lambda is not mutable, so the address is copied into the action on each call and the
    // step keeps its own.
    return [address = std::move(address)](runtime::App& app, PageTab tab) {
        return open_action(app, std::move(tab), address);
    };
}

// A local file is looked up in the background, since the workspace may lie
// on a drive that is slow to answer.
runtime::Task<Reply> open_local_file(runtime::App& app, runtime::WeakEntity<Browser> self, std::string label,
                                     std::string agent_folder, std::string address, store::StoreHandle store,
                                     std::int64_t project_id) {
    // The folders are read from the store on a background thread, which is why the handle, the id
    // and the folder name are captured by value.
    auto listing = app.background().spawn(
        [store, project_id, agent_folder] { return local_files_of(store, project_id, agent_folder); });
    LocalFiles files = co_await std::move(listing);
    // Where the file and the folders that may hold it are looked at: a
    // drive's own thread for one on a drive, a drive mounted inside a
    // workspace folder included.
    std::vector<std::filesystem::path> looked;
    for (const platform::Root& folder : files.folders) looked.push_back(folder.path());
    if (std::optional<std::filesystem::path> file = file_address_path(address)) looked.insert(looked.begin(), *file);
    // The check gets its own copies of the address and the folders, because it may go on on
    // another thread while this coroutine is suspended.
    auto look = remote::look_handing_over(
        app, std::move(looked), [address, files]() -> base::Result<bool> { return file_inside(address, files); });
    base::Result<bool> inside = co_await std::move(look);
    // Two different refusals: an error means that the place could not be looked at, while a false
    // means that it was and the file lies outside what the agent may open.
    if (!inside) co_return base::fail(std::move(inside.error()));
    if (!*inside) co_return base::fail(agents_may_not_open_message(address));
    // Marked only after the file was allowed, so a refused address leaves the browser's state
    // untouched. The connection is asked about here, not on arrival, because the browser may have
    // connected during the lookup.
    auto marked = self.update(app, [](Browser& b, runtime::Context<Browser>&) {
        if (!b.is_connected()) b.opening = true;
    });
    if (!marked) co_return base::fail("entity released");
    co_return co_await builtin_task(app, std::move(self), std::move(label), std::move(agent_folder),
                                    open_step(address));
}

control::MethodReply builtin_open(Browser& b, runtime::Context<Browser>& cx, const Json& params, runtime::App& app) {
    auto url = required_string(params, "url");
    if (!url) return ready(base::fail(std::move(url.error())));
    base::Result<std::string> normalized = normalize_address(*url);
    if (!normalized) return ready(base::fail(std::move(normalized.error())));
    std::string address = std::move(*normalized);
    // File addresses leave by their own path, since deciding on them means reading folders, which
    // must not hold up this thread. The address is normalized first, so the test sees one spelling
    // of the scheme.
    if (is_file_address(address)) {
        return app.spawn(open_local_file(app, cx.weak_entity(), builtin_label(params),
                                         base::json_string(params, "agent_folder").value_or(""), std::move(address),
                                         b.store, b.project_id));
    }
    // File addresses are already gone, so the decision needs no folders and an empty list is
    // passed. It is made before `opening` is set and before a task is spawned, so a refusal starts
    // no browser.
    if (!agents_may_open(address, {})) return ready(base::fail(agents_may_not_open_message(address)));
    // A browser that starts for this call opens nothing of its own first.
    if (!b.is_connected()) b.opening = true;
    return on_builtin(cx, params, app, open_step(std::move(address)));
}

// Answers at once from what the browser has logged. `find` gives nothing when the workspace has no
// browser, and the caller then gets empty text; asking for logs does not make one.
Reply builtin_logs(const Json& params, runtime::App& app) {
    auto id = signed_id(params, "project_id");
    if (!id) return base::fail("missing `project_id`");
    std::size_t limit = count_param(params, "limit").value_or(50);
    bool errors_only = flag(params, "errors_only");
    auto found = BrowserHub::find(app, *id);
    if (!found) return Json{{"text", ""}};
    bool network = string_param(params, "kind") == "network";
    // Its notes too, as every answer about the page: a download above all.
    return found->update(app, [&](Browser& b, runtime::Context<Browser>&) {
        Json answer = Json::object();
        answer["text"] = network ? b.network_text(limit, errors_only) : b.console_text(limit, errors_only);
        answer["url"] = shown_url(b.url);
        // Taking the notes hands them over, so the next answer does not repeat them. The `notes`
        // member is left out when there are none.
        std::vector<std::string> notes = b.take_notes();
        if (!notes.empty()) answer = with_notes_first(std::move(answer), std::move(notes));
        return answer;
    });
}

// Clears the sites in list order and stops at the first address or command that fails; those
// before it stay cleared, and the cache is then not emptied.
runtime::Task<Reply> clear_sites_step(runtime::App& app, PageTab tab, std::vector<std::string> urls) {
    for (const std::string& url : urls) {
        base::Result<std::string> normalized = normalize_address(url);
        if (!normalized) co_return base::fail(std::move(normalized.error()));
        const std::string address = std::move(*normalized);
        // The origin is the scheme and authority; a path would not match.
        auto scheme = address.find("://");
        std::string origin = address;
        if (scheme != std::string::npos) origin = address.substr(0, address.find('/', scheme + 3));
        Json params = Json::object();
        params["origin"] = origin;
        params["storageTypes"] = "all";
        Reply cleared = co_await cdp_call(app, tab.session, "Storage.clearDataForOrigin", std::move(params));
        if (!cleared) co_return base::fail(std::move(cleared.error()));
    }
    // Stored data per origin leaves the HTTP cache alone, which would serve a
    // changed page as it was; the cache can only be emptied whole.
    if (!urls.empty()) {
        Reply emptied = co_await cdp_call(app, tab.session, "Network.clearBrowserCache", Json::object());
        if (!emptied) co_return base::fail(std::move(emptied.error()));
    }
    // The number is the length of the list as given, so a site named twice counts twice and an
    // empty list reports 0.
    co_return Json{{"text", fmt::format("Cleared what {} site(s) kept.", urls.size())}};
}

// A test step names its element under `target`, or flat by the same
// members; the page looks it up by all of them together.
std::optional<Json> step_element(const Json& params) {
    if (const Json* given = params.is_object() ? base::json_member(params, "target") : nullptr;
        given && given->is_object())
        return element_target(*given, {"role", "name", "within", "nth", "selector"});
    // Reached when `target` is missing or is not an object. The member names are listed so that
    // `text` is left out: in browser.type that member is what to type, and it must not be taken as
    // a description of the element.
    return element_target(params, {"role", "name", "within", "nth", "selector"});
}

// `wait_ms` is how long the element may take to appear, looked for every
// 250 ms; the action then runs once with its usual pause.
runtime::Task<void> element_shown(runtime::App& app, PageTab tab, std::optional<Json> target,
                                  std::chrono::milliseconds wait) {
    // Reports nothing back, on purpose of the callers' flow: they act whether or not the element
    // appeared, and the action's own lookup then gives the error. Without a target, or with a wait
    // of zero, it looks at nothing.
    if (!target || wait <= std::chrono::milliseconds(0)) co_return;
    const runtime::Instant until = app.now() + wait;
    const std::string script = js_call("__qmAgent", "locate", *target);
    for (;;) {
        // A failed evaluation counts as not there yet and is tried again, so a page that is just
        // being replaced does not end the wait.
        Reply found = co_await evaluate_in_world(app, tab, script);
        // An element counts as shown when the page's answer has numbers for both `x` and `y`; a
        // null or a missing coordinate keeps the loop going.
        const auto placed = [&](const char* key) {
            const Json* value = found ? base::json_member(*found, key) : nullptr;
            return value && value->is_number();
        };
        if (placed("x") && placed("y")) co_return;
        // Tested after the look, so there is at least one look and also one after the deadline.
        // With a wait of 300 ms the looks come at about 0, 250 and 500 ms, so the wait can overrun
        // by nearly one pause.
        if (app.now() >= until) co_return;
        co_await app.timer(std::chrono::milliseconds(250));
    }
}

runtime::Task<Reply> click_when_shown(runtime::App& app, PageTab tab, ElementOrPoint target,
                                      std::chrono::milliseconds wait) {
    // A point on the page has nothing to appear, so it is clicked without waiting. `target` is
    // copied into the wait and moved only afterwards, into a single left click without modifiers.
    if (const auto* element = std::get_if<Json>(&target)) co_await element_shown(app, tab, *element, wait);
    co_return co_await click_action(app, std::move(tab), std::move(target), "left", 1, 0);
}

runtime::Task<Reply> type_when_shown(runtime::App& app, PageTab tab, TypeRequest request,
                                     std::chrono::milliseconds wait) {
    // The target is passed as a copy, because the whole request is moved into the action on the
    // next line. A request without a target goes straight on to typing.
    co_await element_shown(app, tab, request.target, wait);
    co_return co_await type_action(app, std::move(tab), std::move(request));
}

// Asked as the call arrives: whether a test of this workspace is being
// recorded, or its replay types a password it keeps.
PasswordTypist password_typist(const Json& params, std::string_view text, runtime::App& app) {
    // The hook is optional: without the global, without its function or without a workspace id,
    // the answer is `nobody`, so an exception for passwords has to be granted explicitly.
    const auto* typing = app.try_global<PasswordTyping>();
    const auto id = signed_id(params, "project_id");
    if (!typing || !typing->who || !id) return PasswordTypist::nobody;
    return typing->who(*id, text, flag(params, "quiet"), app);
}

runtime::Task<Reply> text_step(runtime::App& app, PageTab tab) {
    // A document without a body gives an empty string instead of a script error, and a result that
    // is not a string is turned into empty text below.
    Reply text = co_await evaluate_in_world(app, tab, "document.body ? document.body.innerText : ''");
    if (!text) co_return base::fail(std::move(text.error()));
    co_return Json{{"text", text->is_string() ? text->get<std::string>() : std::string()}};
}

// The script's result may be a bare number, a list or null. Wrapping it under `value` makes the
// answer an object, which is what `builtin_task` requires before it adds notes.
runtime::Task<Reply> value_step(runtime::App& app, PageTab tab, std::string expression) {
    Reply value = co_await agent_script(app, std::move(tab), std::move(expression));
    if (!value) co_return base::fail(std::move(value.error()));
    co_return Json{{"value", std::move(*value)}};
}

// For protocol commands whose own result says nothing useful: it is dropped, and `done` is what
// the agent reads on success.
runtime::Task<Reply> plain_step(runtime::App& app, PageTab tab, std::string method, Json params, std::string done) {
    Reply sent = co_await cdp_call(app, tab.session, std::move(method), std::move(params));
    if (!sent) co_return base::fail(std::move(sent.error()));
    co_return Json{{"text", std::move(done)}};
}

// Items that are not strings are skipped without an error, so `["a", 5]` gives one entry. Callers
// that need at least one have to test the result for being empty, as `chrome_upload` does.
std::vector<std::string> string_list(const Json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const Json& item : list)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// ---- chrome.* handlers ----

using Handler = ChromeHandler;

// All parameters are checked before the tab is asked for, so a call with a bad button, target or
// modifier does nothing to the page.
control::MethodReply chrome_click(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                  const Json& params, runtime::App& app) {
    std::string button = "left";
    if (auto given = string_param(params, "button")) {
        if (*given != "left" && *given != "right" && *given != "middle")
            return ready(base::fail("`button` is left, right or middle"));
        button = *given;
    }
    // A count of 0 becomes 1 and 7 becomes 3; a missing or negative one is 1. The clamp works on
    // 64 bits before the cast, since a very large number cut to 32 bits first could come out as a
    // small, valid one.
    std::uint32_t count =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(count_param(params, "count").value_or(1), 1, 3));
    auto target = element_or_point(params);
    if (!target) return ready(base::fail(std::move(target.error())));
    std::uint32_t modifiers = 0;
    if (const Json* names = params.is_object() ? base::json_array(params, "modifiers") : nullptr) {
        // Names are matched in lower case, so `Shift` and `shift` are the same. Their bits are
        // joined with OR, which makes a repeated name harmless. An entry that is not a string is
        // skipped, but an unknown name refuses the whole click.
        for (const Json& name : *names) {
            if (!name.is_string()) continue;
            std::string lower = base::ascii_lower(name.get<std::string>());
            auto bit = modifier_bit(lower);
            if (!bit)
                return ready(base::fail(fmt::format("unknown modifier `{}`: Alt, Control, Meta or Shift", lower)));
            modifiers |= static_cast<std::uint32_t>(*bit);
        }
    }
    return on_agent_tab(chrome, cx, caller, app,
                        [target = *target, button, count, modifiers](runtime::App& app, PageTab tab) {
                            return click_action(app, std::move(tab), target, button, count, modifiers);
                        });
}

control::MethodReply chrome_drag(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                 const Json& params, runtime::App& app) {
    // Each end of the drag is read as if it were the parameters of its own call. A missing end is
    // passed on as null, so `element_or_point` judges it, and the added context tells the agent
    // which of the two was wrong.
    auto nested = [&](const char* key) {
        const Json* value = params.is_object() ? base::json_member(params, key) : nullptr;
        return value ? *value : Json();
    };
    auto from = element_or_point(nested("from"));
    if (!from) return ready(base::fail(std::move(from.error()).context("`from`")));
    auto to = element_or_point(nested("to"));
    if (!to) return ready(base::fail(std::move(to.error()).context("`to`")));
    return on_agent_tab(chrome, cx, caller, app, [from = *from, to = *to](runtime::App& app, PageTab tab) {
        return drag_action(app, std::move(tab), from, to);
    });
}

control::MethodReply chrome_wait(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                 const Json& params, runtime::App& app) {
    WaitRequest request;
    // The element is optional here, unlike in `chrome_upload`: a call may wait for an address or
    // for a quiet network instead, so an absent target is not an error.
    request.target = element_target(params);
    request.gone = flag(params, "gone");
    request.url = string_param(params, "url");
    request.network_idle = flag(params, "network_idle");
    // Without `timeout_ms` the request keeps its own default. A given value is capped at one
    // minute, so 90000 becomes 60000; the cap is applied before the conversion to milliseconds.
    if (auto ms = count_param(params, "timeout_ms"))
        request.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, 60000));
    return on_agent_tab(chrome, cx, caller, app, [request](runtime::App& app, PageTab tab) {
        return wait_action(app, std::move(tab), request);
    });
}

// The names an upload held under the program's own folder, let go: a
// download the agent's page saved is the agent's, and stays.
void forget_held(const std::vector<std::string>& held) {
    namespace fs = std::filesystem;
    // This has to be the same folder that `held_for_upload` writes to, or the test in the loop
    // would match nothing and the held files would stay.
    const fs::path uploads = store::data_dir() / "uploads";
    for (const std::string& path : held) {
        // A held file lies at uploads/<one folder>/<name>, so its grandparent is the uploads
        // folder and the folder between them is removed with it. A file found elsewhere has
        // another grandparent and is not touched.
        const fs::path folder = fs::path(path).parent_path();
        if (std::error_code ignored; folder.parent_path() == uploads) fs::remove_all(folder, ignored);
    }
}

// The files are held only once the tab is there, in the background (a
// copy from another file system may take long), and let go when the page
// did not take them. Those it took stay for the page to read at its send,
// until the tab shows another document or is let go.
runtime::Task<Reply> upload_step(runtime::App& app, PageTab tab, Json target, std::vector<std::string> paths,
                                 std::vector<std::filesystem::path> folders) {
    // Holds all the files or none: when the third is refused, the two already held are let go and
    // the refusal is returned. The lists are captured by value because this runs away from the
    // coroutine.
    auto hold = [paths, folders]() -> base::Result<std::vector<std::string>> {
        std::vector<std::string> held;
        for (const std::string& path : paths) {
            // No downloaded files are offered for a Chrome tab, so only files inside the given
            // folders are accepted here.
            base::Result<std::string> accepted = upload_path(path, folders, {});
            if (!accepted) {
                forget_held(held);
                return base::fail(std::move(accepted.error()));
            }
            held.push_back(std::move(*accepted));
        }
        return held;
    };
    // Where the files and the folders that may hold them are looked at: the
    // upload goes on on a drive's own thread when one is met on the way.
    std::vector<std::filesystem::path> looked = folders;
    for (const std::string& path : paths) looked.insert(looked.begin(), std::filesystem::path(path));
    auto job = remote::look_handing_over(app, std::move(looked), std::move(hold));
    base::Result<std::vector<std::string>> held = co_await std::move(job);
    if (!held) co_return base::fail(std::move(held.error()));
    // Kept before `tab` is moved into the action, since the watch is needed afterwards to tie the
    // held files to the document.
    std::shared_ptr<PageWatch> watch = tab.watch;
    Reply answer = co_await upload_action(app, std::move(tab), std::move(target), *held);
    // On failure nothing will read the files, and without a watch nothing could let them go later,
    // so both cases remove them now, in the background. Otherwise the watch gets an empty shared
    // pointer whose deleter does the removal: a shared pointer made with a deleter runs it when
    // its last owner goes, even though it points to nothing.
    if (!answer || !watch) {
        app.background().spawn([held = std::move(*held)] { forget_held(held); }).detach();
    } else {
        // The page reads the files when its form is sent, which is before it
        // shows the next document; a copy is not kept longer than that.
        watch->kept_for_document.push_back(
            std::shared_ptr<void>(nullptr, [held = std::move(*held)](void*) { forget_held(held); }));
    }
    co_return answer;
}

control::MethodReply chrome_upload(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                   const Json& params, runtime::App& app) {
    auto target = element_target(params);
    if (!target) return ready(base::fail("name the file field: `ref`, `selector` or `text`"));
    const Json* list = params.is_object() ? base::json_array(params, "paths") : nullptr;
    if (!list) return ready(base::fail("`paths`: the files to upload"));
    std::vector<std::string> paths = string_list(*list);
    // Also catches a list that held no strings, since `string_list` has dropped those entries by
    // now.
    if (paths.empty()) return ready(base::fail("give the files to upload (`paths`)"));
    // Asked while the call is being taken, because it needs the store on `chrome`; the step
    // carries the result as a copy.
    auto folders = call_folders(chrome, params);
    if (!folders) return ready(base::fail(std::move(folders.error())));
    return on_agent_tab(
        chrome, cx, caller, app,
        [target = *target, paths = std::move(paths), folders = std::move(*folders)](runtime::App& app, PageTab tab) {
            return upload_step(app, std::move(tab), target, paths, folders);
        });
}

// Every reading is kept on the tab, so the next call can say what grew.
runtime::Task<Reply> memory_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, PageTab tab,
                                 std::string tab_id, bool compare) {
    // The reading is taken first and stored afterwards, so a failed reading leaves the earlier one
    // in place for the next comparison.
    base::Result<devtools::MemoryReading> reading = co_await devtools::read_memory(app, tab);
    if (!reading) co_return base::fail(std::move(reading.error()));
    // Storing the new reading and fetching the old one is a single update, so two overlapping
    // calls cannot both compare against the same earlier reading.
    auto before = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>&) {
        return chrome.swap_memory_reading(tab_id, devtools::memory_json(*reading));
    });
    if (!before) co_return base::fail("entity released");
    std::optional<devtools::MemoryReading> previous;
    // The first reading of a tab has no predecessor, and the report is then made without one,
    // whatever `compare` says.
    if (*before) previous = devtools::memory_from_json(**before);
    co_return Json{{"text", devtools::memory_report(*reading, previous, compare)}};
}

control::MethodReply chrome_memory(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                   const Json& params, runtime::App& app) {
    bool compare = flag(params, "compare");
    runtime::WeakEntity<AgentChrome> self = cx.weak_entity();
    return on_agent_tab(
        chrome, cx, caller, app,
        [self, tab_id = current_tab_id(chrome, caller), compare](runtime::App& app, PageTab tab) {
            return memory_task(app, self, std::move(tab), tab_id, compare);
        },
        false);
}

// ---- diagnostics ----

// `limit` as the listings read it: 0 counts as 1, above `top` as `top`.
std::size_t listing_limit(const Json& params, std::size_t fallback, std::size_t top) {
    // A negative limit reads as absent and so gives the fallback: with a fallback of 20 and a top
    // of 100, -5 gives 20 and 500 gives 100. The fallback itself is not clamped.
    auto given = count_param(params, "limit");
    if (!given) return fallback;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*given, 1, top));
}

// The caller's current tab record, without waiting and whether or not the
// user paused the agent.
base::Result<AgentTab*> current_tab_state(AgentChrome& chrome, const ChromeCaller& caller) {
    // The returned pointer leads into the record that `chrome` owns. Use it before anything waits,
    // and copy what a task needs, as `chrome_errors` does with its error records; the tab may be
    // removed while a task is suspended.
    auto agent = chrome.agents.find(caller.owner);
    AgentTab* tab = nullptr;
    if (agent != chrome.agents.end() && agent->second.current_tab) tab = chrome.tab(*agent->second.current_tab);
    if (!tab) return base::fail(std::string(no_page_text));
    return tab;
}

control::MethodReply chrome_performance(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                        const ChromeCaller& caller, const Json& params, runtime::App& app) {
    // Only an explicit false turns the reload off, so a call without `reload` measures a fresh
    // load. `no_cache` works the other way and has to be asked for.
    bool reload = !(params.is_object() && base::json_bool(params, "reload") == false);
    bool no_cache = flag(params, "no_cache");
    return on_agent_tab(
        chrome, cx, caller, app,
        [reload, no_cache](runtime::App& app, PageTab tab) {
            return devtools::measure_performance(app, std::move(tab), reload, no_cache);
        },
        false);
}

control::MethodReply chrome_audit(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                  const Json& params, runtime::App& app) {
    // Without `categories` the audit receives an empty list, and so it does when the list holds no
    // strings.
    const Json* given = params.is_object() ? base::json_array(params, "categories") : nullptr;
    std::vector<std::string> wanted = given ? string_list(*given) : std::vector<std::string>{};
    std::string tab_id = current_tab_id(chrome, caller);
    runtime::WeakEntity<AgentChrome> self = cx.weak_entity();
    return on_agent_tab(
        chrome, cx, caller, app,
        [wanted, tab_id, self](runtime::App& app, PageTab tab) {
            // Given to the audit as a function so that the console errors are counted when the
            // audit asks, not when the call arrived. The count comes through the weak handle, and
            // a released entity becomes an error instead of a zero.
            auto errors = [&app, self, tab_id]() -> base::Result<std::size_t> {
                auto count = self.update(
                    app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) { return c.console_error_count(tab_id); });
                if (!count) return base::fail("entity released");
                return *count;
            };
            return devtools::audit(app, std::move(tab), wanted, errors);
        },
        false);
}

control::MethodReply chrome_emulate(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                    const Json& params, runtime::App& app) {
    std::string tab_id = current_tab_id(chrome, caller);
    runtime::WeakEntity<AgentChrome> self = cx.weak_entity();
    return on_agent_tab(
        chrome, cx, caller, app,
        [params, tab_id, self](runtime::App& app, PageTab tab) {
            // The two callbacks keep the tab's record in step with what the emulation does to the
            // page. Each finds the tab again by its id, because it may have closed by then;
            // clearing a tab that is gone counts as done, and only a released entity is an error.
            devtools::EmulationNotes notes{
                .note = [&app, self, tab_id](
                            const std::string& label) { return AgentChrome::note_emulation(app, self, tab_id, label); },
                .clear = [&app, self, tab_id]() -> base::Result<void> {
                    auto cleared = self.update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
                        if (AgentTab* held = c.tab(tab_id)) held->emulations.clear();
                    });
                    if (!cleared) return base::fail("entity released");
                    return {};
                }};
            return devtools::emulate(app, std::move(tab), params, std::move(notes));
        },
        false);
}

runtime::Task<Reply> mock_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, PageTab tab,
                               std::string tab_id, std::string action, base::Result<devtools::MockRule> rule) {
    co_await show_overlay(app, tab);
    // Listing reads the record alone and sends no mocking command to the page. A tab that has
    // closed gives an empty text.
    if (action == "list") {
        auto listed = self.update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            const AgentTab* held = c.tab(tab_id);
            return held ? devtools::mock_list_text(held->mocked_rules) : std::string();
        });
        if (!listed) co_return base::fail("entity released");
        co_return Json{{"text", std::move(*listed)}};
    }
    if (action == "clear") {
        // The rules go first and interception is switched off afterwards, so a request held back
        // in between already finds no rule. The result of switching off is not looked at, since
        // the list is empty either way.
        auto cleared = self.update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            if (AgentTab* held = c.tab(tab_id)) held->mocked_rules.clear();
        });
        if (!cleared) co_return base::fail("entity released");
        (void)co_await cdp_call(app, tab.session, std::string("Fetch.disable"), Json::object());
        co_return Json{{"text", "No request is mocked now."}};
    }
    // Tested before the rule, so a misspelt action is reported as such and not as an incomplete
    // rule.
    if (action != "add") co_return base::fail(fmt::format("unknown action `{}`: add, list or clear", action));
    if (!rule) co_return base::fail(std::move(rule.error()));
    // The rule is on the tab before interception is switched on below, so the first request held
    // back can already be matched. The hold set here starts afresh with each added rule.
    auto stored = self.update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
        AgentTab* held = c.tab(tab_id);
        if (!held) return std::optional<std::vector<devtools::MockRule>>();
        devtools::add_mock_rule(held->mocked_rules, std::move(*rule));
        held->not_before = app.now() + mock_hold;
        // A copy of the whole list leaves the update, because the record may change or vanish
        // while the command is awaited. The empty optional stands for a tab that closed, apart
        // from a released entity.
        return std::optional(held->mocked_rules);
    });
    if (!stored) co_return base::fail("entity released");
    if (!*stored) co_return base::fail("your tab closed");
    Json patterns = Json::object();
    // Made from all the rules on the tab and not just the new one, so that the earlier rules stay
    // covered by the patterns being sent.
    patterns["patterns"] = devtools::mock_patterns(**stored);
    Reply enabled = co_await cdp_call(app, tab.session, std::string("Fetch.enable"), std::move(patterns));
    if (!enabled) co_return base::fail(std::move(enabled.error()));
    co_return Json{{"text", devtools::mock_list_text(**stored) + std::string(devtools::mock_added_tail)}};
}

control::MethodReply chrome_mock(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                 const Json& params, runtime::App& app) {
    std::string action = string_param(params, "action").value_or("add");
    // Read for every action, although `list` and `clear` need no rule. A failure is therefore
    // carried along as a value, and `mock_task` raises it only once it knows that the action is
    // `add`.
    base::Result<devtools::MockRule> rule = devtools::read_mock_rule(params);
    runtime::WeakEntity<AgentChrome> self = cx.weak_entity();
    return on_agent_tab(
        chrome, cx, caller, app,
        [self, tab_id = current_tab_id(chrome, caller), action, rule](runtime::App& app, PageTab tab) {
            return mock_task(app, self, std::move(tab), tab_id, action, rule);
        },
        false);
}

control::MethodReply chrome_errors(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                   const Json& params, runtime::App& app) {
    auto folders = call_folders(chrome, params);
    if (!folders) return ready(base::fail(std::move(folders.error())));
    // The errors are looked up in the kept log before the tab is asked for. With none recorded the
    // call is answered at once, without attaching the tab again.
    base::Result<AgentTab*> held = current_tab_state(chrome, caller);
    if (!held) return ready(base::fail(std::move(held.error())));
    // A separate list of up to 20 errors, or up to 100 on request. It is captured by the step, so
    // errors logged later do not change what this call reports.
    std::vector<devtools::ErrorRecord> errors = devtools::newest_errors((*held)->logs, listing_limit(params, 20, 100));
    if (errors.empty()) return ready(Json{{"text", std::string(devtools::no_errors_text)}});
    return on_agent_tab(
        chrome, cx, caller, app,
        [folders = std::move(*folders), errors](runtime::App& app, PageTab tab) {
            return devtools::map_errors(app, std::move(tab), folders, errors);
        },
        false);
}

control::MethodReply chrome_request(AgentChrome& chrome, runtime::Context<AgentChrome>&, const ChromeCaller& caller,
                                    const Json& params, runtime::App& app) {
    auto id = required_string(params, "id");
    if (!id) return ready(base::fail(std::move(id.error())));
    std::string wanted = *id;
    // Lets the agent repeat an id as the listing shows it: `#12` and `12` both look for `12`. When
    // the text is nothing but `#`, the whole of it is erased.
    wanted.erase(0, wanted.find_first_not_of('#') == std::string::npos ? wanted.size() : wanted.find_first_not_of('#'));
    base::Result<AgentTab*> held = current_tab_state(chrome, caller);
    if (!held) return ready(base::fail(std::move(held.error())));
    const auto& requests = (*held)->logs.network;
    // Searches the log of the current tab alone. A request that belonged to another tab is
    // reported as not found, with the hint to list again.
    auto found = std::find_if(requests.begin(), requests.end(),
                              [&](const NetworkEntry& entry) { return entry.request_id == wanted; });
    if (found == requests.end())
        return ready(
            base::fail(fmt::format("no request #{} on your current page (chrome_network lists them)", wanted)));
    // The request record comes from the log, but its details need the live session, so the tab's
    // handle is asked for that; the task then runs without `on_agent_tab` and adds no notes.
    CdpConnection session = chrome.tab_handle(**held, caller.owner, caller.label).session;
    return app.spawn(devtools::request_details_task(app, std::move(session), *found, flag(params, "body")));
}

Reply chrome_console(AgentChrome& chrome, const ChromeCaller& caller, const Json& params) {
    base::Result<AgentTab*> held = current_tab_state(chrome, caller);
    if (!held) return base::fail(std::move(held.error()));
    AgentTab& tab = **held;
    // A mark of 0 lists from the start of the log, while `new_only` starts from where the last
    // listing ended. The listing has to be made before the mark is moved below, or `new_only`
    // would find nothing.
    devtools::ConsoleFilter filter{.least = devtools::least_level(string_param(params, "level")),
                                   .contains = string_param(params, "contains"),
                                   .mark = flag(params, "new_only") ? tab.console_seen : 0,
                                   .limit = listing_limit(params, 100, 1000)};
    std::string text = devtools::console_listing(tab.logs, filter);
    // The mark moves to the end of the log whatever the filter showed. With `next_seq` at 46,
    // entries up to there count as seen, including those that `level`, `contains` or the limit
    // left out.
    tab.console_seen = tab.logs.next_seq;
    // Comes after the listing, so a call with `clear` still shows what it removes. The numbering
    // and the network entries are left alone, which keeps both marks valid.
    if (flag(params, "clear")) tab.logs.console.clear();
    Json answer = Json::object();
    answer["text"] = std::move(text);
    answer["url"] = tab.url;
    return answer;
}

Reply chrome_network(AgentChrome& chrome, const ChromeCaller& caller, const Json& params) {
    base::Result<AgentTab*> held = current_tab_state(chrome, caller);
    if (!held) return base::fail(std::move(held.error()));
    AgentTab& tab = **held;
    // Works like the console listing but with its own mark, so reading one log does not make the
    // other look read. Both marks are taken from the same running number of the tab's logs.
    devtools::NetworkFilter filter{.errors_only = flag(params, "errors_only"),
                                   .contains = string_param(params, "contains"),
                                   .kind = string_param(params, "kind"),
                                   .mark = flag(params, "new_only") ? tab.network_seen : 0,
                                   .limit = listing_limit(params, 100, 1000)};
    std::string text = devtools::network_listing(tab.logs, filter);
    tab.network_seen = tab.logs.next_seq;
    return Json{{"text", std::move(text)}};
}

// Held-back requests of a tab go to its mock rules.
void take_paused_request(AgentChrome& chrome, AgentTab& tab, const Json& params, runtime::App& app) {
    // The answer to a held-back request has to go through the tab's session, so a tab without one
    // is passed over.
    if (!tab.session) return;
    // The hook is handed a plain reference, while the callback below may run later. The entity is
    // fetched again from the app to get a weak handle that can be kept.
    auto entity = agent_chrome(app);
    if (!entity) return;
    runtime::WeakEntity<AgentChrome> self = entity->downgrade();
    (void)chrome;
    // The rules are used as they stand on the tab now. If an answer is refused later, the callback
    // looks the tab up again by id and notes the error on its rules; a tab closed by then is
    // passed over.
    devtools::on_request_paused(
        app, tab.mocked_rules, params, *tab.session,
        [&app, self, tab_id = tab.tab_id](const std::string& url, const std::optional<std::string>& method,
                                          const std::string& error) {
            self.update_if_live(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
                if (AgentTab* held = c.tab(tab_id))
                    devtools::note_refused_answer(held->mocked_rules, url, method, error);
            });
        });
}

}  // namespace

// Gathers what the agent should hear in a fixed order: its own queued notes, an open dialog, what
// the logs gained, and whether the page still loads. Queued notes and log notes are used up by the
// call. The dialog and the loading state are read as they are, so they are told again for as long
// as they last.
std::vector<std::string> collect_notes(AgentChrome& chrome, std::string_view tab_id, const std::string& owner) {
    std::vector<std::string> notes;
    if (auto agent = chrome.agents.find(owner); agent != chrome.agents.end()) {
        // Cleared explicitly because a moved-from vector has no promised content. This comes
        // before the tab lookup, so an agent whose tab is gone still hears its queued notes.
        notes = std::move(agent->second.notes);
        agent->second.notes.clear();
    }
    AgentTab* tab = chrome.tab(tab_id);
    if (!tab) return notes;
    if (tab->dialog)
        notes.push_back(dialog_open_text(
            tab->dialog->type, tab->dialog->message,
            "Answer it with chrome_dialog (accept or dismiss) before doing anything else on this page."));
    // The two names are the tools the agent is pointed to for the full logs. Only what came after
    // `notes_mark` is considered, so each log entry is summed up once.
    for (std::string& note : log_notes(tab->logs, tab->notes_mark, "chrome_console", "chrome_network with errors_only"))
        notes.push_back(std::move(note));
    if (tab->loading) notes.emplace_back("The page is still loading.");
    // Moved after the logs were read. Moving it earlier would skip the entries this call is meant
    // to report.
    tab->notes_mark = tab->logs.next_seq;
    return notes;
}

// Connects the mock rules to `AgentChrome`, which keeps the function as a hook. It is set at the
// end of `register_chrome_page_methods`.
void install_request_mocking(AgentChrome& chrome) { chrome.request_paused = take_paused_request; }

// Ends an agent's hold on a tab in one of two ways: without `shared` the tab is closed, and with
// it the tab is the user's and is handed back open.
runtime::Task<Reply> close_or_give_back(runtime::App& app, runtime::WeakEntity<AgentChrome> self, CdpConnection link,
                                        std::string tab_id, std::optional<GivenBack> shared) {
    // Parsed once, but a bad id is raised only where the number is needed: at once for closing,
    // and just before detaching for giving back. A shared tab that is not attached is given back
    // without it.
    auto number = parse_tab_id(tab_id);
    if (!shared) {
        if (!number) co_return base::fail(std::move(number.error()));
        Json params = Json::object();
        params["tabId"] = *number;
        // Chrome closes the tab before the record is forgotten, so when closing fails the agent
        // still has its tab and can try again.
        Reply closed = co_await cdp_call(app, link, "Quillmarch.closeTab", std::move(params));
        if (!closed) co_return base::fail(std::move(closed.error()));
        auto forgotten = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
            AgentChrome::forget_closed_tab(chrome, cx, tab_id);
        });
        if (!forgotten) co_return base::fail("entity released");
        co_return Json{{"text", "Closed."}};
    }
    // The agent's pointer and frame leave the user's page before it is theirs again.
    if (shared->attached) {
        PageTab tab{.session = shared->handle.session, .watch = shared->handle.watch};
        tab.watch->overlay_timer = {};
        (void)co_await evaluate_in_world(app, tab, js_call("__qmOverlay", "hide"));
    }
    // The record goes before the detach command is sent, so no further call finds the tab while
    // Chrome is still answering. The status and the change event go out in the same update, when
    // the tab is no longer listed.
    auto removed = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
        chrome.remove_tab(tab_id);
        chrome.send_status();
        cx.notify();
        cx.emit(ChromeChanged{});
    });
    if (!removed) co_return base::fail("entity released");
    if (shared->attached) {
        if (!number) co_return base::fail(std::move(number.error()));
        Json params = Json::object();
        params["tabId"] = *number;
        (void)co_await cdp_call(app, link, "Quillmarch.detach", std::move(params));
    }
    co_return Json{{"text", "Gave the tab back to the user; it stays open."}};
}

// Bundles what a page action needs from `AgentChrome`: the session, the watch kept for this tab
// id, and callbacks for when the user has to step in. It is built anew for each call, so lasting
// state belongs in the watch and not in the `PageTab`.
PageTab page_tab_for(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, runtime::App& app,
                     const std::string& tab_id, const std::string& agent_label, CdpConnection session) {
    std::string label = agent_label.empty() ? std::string("An agent") : agent_label;
    PageTab tab{.session = std::move(session), .watch = chrome.page_watch(tab_id), .label = label};
    runtime::WeakEntity<AgentChrome> self = cx.weak_entity();
    // The reason names the tab's site as it is when the hand-off comes.
    auto hand_off = [&app, self, tab_id, label](std::string_view reason) {
        // `reason` is a format text filled in at run time, first with the tab's site and then with
        // the agent's label. A new reason has to keep that order and use at most these two places,
        // since the format library throws when an argument is missing. A released entity makes
        // this do nothing.
        self.update_if_live(app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) {
            c.hand_off(tab_id, label, fmt::format(fmt::runtime(reason), c.site_of_tab(tab_id), label), app.now());
        });
    };
    tab.on_password_refused = [hand_off] {
        hand_off("Sign in to {} yourself (agents never type passwords), then tell {} to go on.");
    };
    tab.on_person_check = [hand_off] {
        hand_off("A check that a person is here, on {}: complete it in the tab, then tell {} to go on.");
    };
    // Without a connection `bring_forward` stays empty, so whoever uses it has to allow for that.
    // The activation goes out on the link itself and names the tab by number, not through the
    // tab's own session.
    if (auto link = chrome.link_connection())
        tab.bring_forward = [&app, link = *link, tab_id] { return activate_tab(app, link, tab_id); };
    return tab;
}

namespace {

runtime::Task<Reply> overlay_and_report(runtime::App& app, PageTab tab) {
    co_await show_overlay(app, tab);
    co_return co_await page_report(app, std::move(tab));
}

}  // namespace

// For callers that already hold a page tab: shows the overlay, reports the page and adds the notes
// as a tool call would, but without the lookup and the handle of `on_agent_tab`.
runtime::Task<Reply> look_at_tab(runtime::App& app, runtime::WeakEntity<AgentChrome> self, std::string owner,
                                 std::string tab_id, PageTab tab) {
    PageStep step = [](runtime::App& app, PageTab tab) { return overlay_and_report(app, std::move(tab)); };
    co_return co_await chrome_task(app, std::move(self), std::move(owner), std::move(tab_id), std::move(tab),
                                   std::move(step), true);
}

base::Result<PageTab> agent_page_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                     runtime::App& app) {
    // As every other way to a tab does, ended agents let theirs go first.
    AgentChrome::forget_ended_agents(chrome, cx, app);
    // Fetched after ended agents were forgotten, because that step may change the records this
    // reference points into. The refusals follow in order of weight: paused, tabs lost with
    // Chrome, no open tab, and last a missing connection.
    AgentState& agent = agent_record(chrome, caller);
    if (agent.paused) return base::fail(std::string(paused_text));
    if (agent.lost_tabs) return base::fail(std::string(gone_text));
    if (!agent.current_tab || !chrome.has_tab(*agent.current_tab)) {
        // No step will run, so `chrome_task` cannot deliver the waiting notes, and they become the
        // error instead. Notes `A.` and `B.` give `A. B. Open a page with chrome_open.`; they are
        // cleared so that they are told once, and the next call gets the plain text.
        if (!agent.notes.empty()) {
            std::string joined = fmt::format("{}", fmt::join(agent.notes, " "));
            agent.notes.clear();
            return base::fail(joined + " Open a page with chrome_open.");
        }
        return base::fail(std::string(no_page_text));
    }
    auto link = chrome.link_connection();
    if (!link) return base::fail(std::move(link.error()));
    std::string tab_id = *agent.current_tab;
    // The session is derived from the tab's id on the current link, so this works while a dialog
    // is open, when `on_agent_tab` would refuse.
    return page_tab_for(chrome, cx, app, tab_id, agent.label, link->with_session(tab_id));
}

namespace {

// What earlier uploads left, for a page that stays on one document (a send
// by script): a day at most, and only the newest few.
constexpr std::size_t uploads_kept = 16;

// Works in two passes: folders older than a day go at once, and of the rest only the newest are
// kept. Failures to remove are passed over, because tidying must not stop the upload that asked
// for it.
void forget_old_uploads(const std::filesystem::path& uploads) {
    namespace fs = std::filesystem;
    const auto day_ago = std::chrono::system_clock::now() - std::chrono::hours(24);
    std::vector<std::pair<std::chrono::system_clock::time_point, fs::path>> kept;
    // An uploads folder that does not exist yet, or cannot be listed, counts as empty. Links are
    // refused here and for each entry, so the ages and removals concern what really lies in this
    // folder.
    for (const platform::FolderEntry& entry :
         platform::folder_entries(uploads, platform::Links::Refused).value_or(std::vector<platform::FolderEntry>{})) {
        const fs::path path = uploads / entry.name;
        const auto facts = platform::path_facts(path, platform::Links::Refused);
        if (!facts) continue;
        const auto made = platform::written_at(*facts);
        std::error_code old;
        if (made < day_ago)
            fs::remove_all(path, old);
        else
            kept.emplace_back(made, path);
    }
    if (kept.size() <= uploads_kept) return;
    // Newest first, so that the entries from the sixteenth index on are the oldest. With 18 left,
    // those at 16 and 17 are removed.
    std::ranges::sort(kept, std::greater<>());
    for (std::size_t i = uploads_kept; i < kept.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(kept[i].second, ignored);
    }
}

// The checked file as the browser is given it: read from beneath the
// workspace folder it was checked in, and held under its own name in the
// program's own folder, which no agent can swap for a link, as a hard link
// to the very file opened where the file systems allow it and a copy
// elsewhere. The browser opens it long after the check.
base::Result<std::string> held_for_upload(const std::filesystem::path& root, const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    // The workspace's folder, or the lane's copy, as its owner holds it.
    base::Result<platform::Root> reached = platform::Root::held_folder(root);
    // Opening without blocking matters for a named pipe, which would otherwise wait here for a
    // writer. It opens, and the test of the file type then refuses it.
    auto opened = reached ? platform::open_beneath(*reached, file, O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                          : base::Result<platform::UniqueFd>(std::unexpected(std::move(reached).error()));
    if (!opened) return base::fail(fmt::format("{} cannot be uploaded: {}", file.string(), opened.error().message()));
    struct stat st {};
    // Asks the open descriptor and not the path, so the file tested is the same one that is held
    // below, even if the name was given to another file meanwhile.
    if (::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return base::fail(fmt::format("{} is not a file", file.string()));
    const fs::path uploads = store::data_dir() / "uploads";
    forget_old_uploads(uploads);
    std::string folder = (uploads / "XXXXXX").string();
    // The uploads folder has to exist first, because `mkdtemp` makes only the last part. It
    // replaces the six X in the string itself, so `folder` holds the real name from here on.
    if (!platform::make_folders(uploads) || !::mkdtemp(folder.data()))
        return base::fail(fmt::format("{} cannot be uploaded: {} could not be made", file.string(), uploads.string()));
    // The file keeps its own name, which is what the page gets to see. A fresh folder for each
    // file keeps two files with the same name apart, and `forget_held` relies on exactly this
    // depth.
    const fs::path held = fs::path(folder) / file.filename();
    // Made from the descriptor that was tested, not by opening the path a second time.
    if (auto made = platform::hold_file_as(opened->get(), held); !made)
        return base::fail(fmt::format("{} cannot be uploaded: {}", file.string(), made.error().message()));
    return held.string();
}

}  // namespace

base::Result<std::string> upload_path(const std::string& path, const std::vector<std::filesystem::path>& folders,
                                      const std::vector<std::filesystem::path>& downloaded) {
    namespace fs = std::filesystem;
    // Links and `..` are resolved before any comparison, so a link inside a workspace folder that
    // leads out of it is judged by where it leads. The messages still show the path as the agent
    // wrote it.
    base::Result<fs::path> real = platform::canonical_path(fs::path(path));
    if (!real) return base::fail(fmt::format("{} does not exist", path));
    const fs::path resolved = std::move(*real);
    if (platform::path_kind(resolved, platform::Links::Followed) != platform::PathKind::File)
        return base::fail(fmt::format("{} is not a file", path));
    // The first folder that holds the file decides: when holding it fails there, that error is the
    // answer and no other folder is tried.
    for (const fs::path& folder : folders)
        if (platform::really_holds(folder, resolved)) return held_for_upload(folder, resolved);
    for (const fs::path& file : downloaded) {
        // Both sides are compared in resolved form, and a download that no longer resolves matches
        // nothing. An accepted one is returned where it lies, without being held, so `forget_held`
        // later leaves it alone.
        if (platform::canonical_path(file) == resolved) return resolved.string();
    }
    return base::fail(fmt::format(
        "{} is outside the workspace's folders and is not a file you downloaded; only those can be uploaded", path));
}

// Wraps a handler with what the built-in methods share: the workspace id is required, the browser
// is revealed unless the call is `quiet`, and the handler runs inside an update of that browser.
// Because of that update a handler must not wait; it spawns a task or returns a ready reply.
void register_builtin_method(runtime::App& app, std::string_view name, BuiltinHandler handler) {
    control::ControlRegistry::register_method(
        app, name, control::MethodKind::Deferred,
        control::deferred_handler([handler = std::move(handler)](Json params, runtime::App& app) {
            auto id = signed_id(params, "project_id");
            if (!id) return ready(base::fail("missing `project_id`"));
            if (!flag(params, "quiet")) BrowserHub::reveal_browser(app, *id);
            runtime::Entity<Browser> entity = BrowserHub::browser_for(app, *id);
            return entity.update(
                app, [&](Browser& b, runtime::Context<Browser>& cx) { return handler(b, cx, params, app); });
        }));
}

void register_builtin_open(runtime::App& app) { register_builtin_method(app, "browser.open", builtin_open); }

// Besides the browser.* methods this also registers chrome.open, since that one may end in the
// built-in browser, and chrome.history. browser.open is left to `register_builtin_open`.
void register_builtin_page_methods(runtime::App& app) {
    register_builtin_method(app, "browser.screenshot", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        bool full = flag(params, "full_page");
        return on_builtin(cx, params, app, [full](runtime::App& app, PageTab tab) {
            return screenshot_action(app, std::move(tab), full, std::nullopt);
        });
    });
    register_builtin_method(app, "browser.click", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        std::optional<ElementOrPoint> target;
        // An element wins over coordinates when both are given. An `x` without `y` gets its own
        // message, while a `y` alone leaves the target empty and meets the general refusal below.
        if (auto element = step_element(params))
            target = ElementOrPoint{std::move(*element)};
        else if (auto x = number_param(params, "x")) {
            auto y = number_param(params, "y");
            if (!y) return ready(base::fail("`y` is required with `x`"));
            target = ElementOrPoint{PagePoint{*x, *y}};
        }
        if (!target) return ready(base::fail("give `selector`, or `x` and `y`"));
        auto wait = std::chrono::milliseconds(count_param(params, "wait_ms").value_or(0));
        return on_builtin(cx, params, app, [target = *target, wait](runtime::App& app, PageTab tab) {
            return click_when_shown(app, std::move(tab), target, wait);
        });
    });
    register_builtin_method(app, "browser.type", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        auto text = required_string(params, "text");
        if (!text) return ready(base::fail(std::move(text.error())));
        TypeRequest request;
        request.text = *text;
        request.target = step_element(params);
        // There is no parameter for this: naming an element means its content is replaced, while
        // typing without a target adds to what is there.
        request.clear = request.target.has_value();
        request.submit = flag(params, "submit");
        // Asked here, while the call is being taken, and carried in the request; by the time the
        // text is typed a recording may have started or ended.
        request.password_typist = password_typist(params, request.text, app);
        auto wait = std::chrono::milliseconds(count_param(params, "wait_ms").value_or(0));
        return on_builtin(cx, params, app, [request, wait](runtime::App& app, PageTab tab) {
            return type_when_shown(app, std::move(tab), request, wait);
        });
    });
    register_builtin_method(app, "browser.press", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        auto key = required_string(params, "key");
        if (!key) return ready(base::fail(std::move(key.error())));
        return on_builtin(cx, params, app, [key = *key](runtime::App& app, PageTab tab) {
            return press_action(app, std::move(tab), key);
        });
    });
    register_builtin_method(app, "browser.scroll", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        double dy = number_param(params, "dy").value_or(600);
        return on_builtin(cx, params, app, [dy](runtime::App& app, PageTab tab) {
            return scroll_action(app, std::move(tab), 0, dy, std::nullopt);
        });
    });
    register_builtin_method(app, "browser.emulate", [](Browser& b, auto& cx, const Json& params, runtime::App& app) {
        auto width = count_param(params, "width");
        auto height = count_param(params, "height");
        // The first part refuses a call with just one of the two, the second a size below 200.
        // Since both are then known to be present or absent together, the code below tests only
        // `width`.
        if (width.has_value() != height.has_value() || (width && (*width < 200 || *height < 200)))
            return ready(base::fail("give `width` and `height`, both at least 200, or neither"));
        bool mobile = flag(params, "mobile");
        Json metrics = Json::object();
        if (width) {
            b.emulation = Emulation{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height), mobile};
            metrics["width"] = *width;
            metrics["height"] = *height;
        } else {
            // Giving neither size ends the emulation: the page is set back to the size of the
            // browser's own viewport, through the same command.
            b.emulation.reset();
            metrics["width"] = b.viewport.width;
            metrics["height"] = b.viewport.height;
        }
        metrics["deviceScaleFactor"] = 1.0;
        metrics["mobile"] = mobile;
        return on_builtin(cx, params, app, [metrics](runtime::App& app, PageTab tab) {
            return plain_step(app, std::move(tab), "Emulation.setDeviceMetricsOverride", metrics,
                              "The page's viewport is set.");
        });
    });
    register_builtin_method(app, "browser.clear_cache", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        return on_builtin(cx, params, app, [](runtime::App& app, PageTab tab) {
            return plain_step(app, std::move(tab), "Network.clearBrowserCache", Json::object(),
                              "The built-in browser's cache is cleared.");
        });
    });
    register_builtin_method(app, "browser.clear_sites", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        const Json* urls = params.is_object() ? base::json_array(params, "urls") : nullptr;
        // A missing list counts as an empty one; the step then clears nothing and reports 0 sites.
        std::vector<std::string> sites = urls ? string_list(*urls) : std::vector<std::string>{};
        return on_builtin(cx, params, app, [sites](runtime::App& app, PageTab tab) {
            return clear_sites_step(app, std::move(tab), sites);
        });
    });
    register_builtin_method(app, "browser.text", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        return on_builtin(cx, params, app,
                          [](runtime::App& app, PageTab tab) { return text_step(app, std::move(tab)); });
    });
    register_builtin_method(app, "browser.evaluate", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        auto expression = required_string(params, "expression");
        if (!expression) return ready(base::fail(std::move(expression.error())));
        return on_builtin(cx, params, app, [expression = *expression](runtime::App& app, PageTab tab) {
            return value_step(app, std::move(tab), expression);
        });
    });
    register_builtin_method(app, "browser.snapshot", [](Browser&, auto& cx, const Json& params, runtime::App& app) {
        return on_builtin(cx, params, app,
                          [](runtime::App& app, PageTab tab) { return selector_snapshot_action(app, std::move(tab)); });
    });
    control::ControlRegistry::register_method(
        app, "browser.where", control::MethodKind::Immediate,
        control::immediate_handler([](const Json& params, runtime::App& app) -> Reply {
            auto id = signed_id(params, "project_id");
            if (!id) return base::fail("missing `project_id`");
            // Answers at once and leaves the browser as hidden or shown as it was. Unlike
            // browser.logs it uses `browser_for`, so there is a browser to read from in every
            // case.
            return Json{{"url", shown_url(BrowserHub::browser_for(app, *id).read(app).url)}};
        }));
    control::ControlRegistry::register_method(app, "browser.logs", control::MethodKind::Immediate,
                                              control::immediate_handler(builtin_logs));
    control::ControlRegistry::register_method(
        app, "chrome.open", control::MethodKind::Deferred,
        control::deferred_handler([](Json params, runtime::App& app) -> control::MethodReply {
            auto chrome = agent_chrome(app);
            if (!chrome) return ready(base::fail("agents' Chrome is not set up"));
            // The fork between the two browsers. A connected Chrome takes the call and needs no
            // `project_id`; otherwise the built-in browser of the workspace does, and then the id
            // is required.
            if (chrome->read(app).connected()) {
                ChromeCaller caller = chrome_caller(params);
                auto url = required_string(params, "url");
                if (!url) return ready(base::fail(std::move(url.error())));
                bool new_tab = flag(params, "new_tab");
                return chrome->update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
                    return open_in_chrome(c, cx, caller, *url, new_tab, app);
                });
            }
            auto id = signed_id(params, "project_id");
            if (!id) return ready(base::fail("missing `project_id`"));
            auto url = required_string(params, "url");
            if (!url) return ready(base::fail(std::move(url.error())));
            // Comes after both parameters were checked, so an incomplete call brings nothing into
            // view.
            BrowserHub::reveal_browser(app, *id);
            runtime::Entity<Browser> entity = BrowserHub::browser_for(app, *id);
            control::MethodReply opened = entity.update(
                app, [&](Browser& b, runtime::Context<Browser>& cx) { return builtin_open(b, cx, params, app); });
            // The reply may already be a ready refusal from `builtin_open` or still be running;
            // awaiting it in a task treats both alike.
            return app.spawn(with_fallback_note(std::move(opened)));
        }));
    register_chrome_method(
        app, "chrome.history",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            auto action = required_string(params, "action");
            if (!action) return ready(base::fail(std::move(action.error())));
            return on_agent_tab(chrome, cx, caller, app, [action = *action](runtime::App& app, PageTab tab) {
                return history_action(app, std::move(tab), action);
            });
        });
}

// Two kinds of methods are registered here: those that go through a task on the tab, and the
// console and network listings, which only read the records kept for it and return their answer
// directly.
void register_chrome_page_methods(runtime::App& app) {
    register_chrome_method(
        app, "chrome.snapshot",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json&, runtime::App& app) {
            return on_agent_tab(chrome, cx, caller, app,
                                [](runtime::App& app, PageTab tab) { return snapshot_action(app, std::move(tab)); });
        });
    register_chrome_method(
        app, "chrome.screenshot",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            bool full = flag(params, "full_page");
            // Optional here: without an element the call is still valid, and the empty target is
            // passed on together with `full`.
            auto target = element_target(params);
            return on_agent_tab(chrome, cx, caller, app, [full, target](runtime::App& app, PageTab tab) {
                return screenshot_action(app, std::move(tab), full, target);
            });
        });
    register_chrome_method(app, "chrome.click", chrome_click);
    register_chrome_method(
        app, "chrome.hover",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            auto target = element_or_point(params);
            if (!target) return ready(base::fail(std::move(target.error())));
            return on_agent_tab(chrome, cx, caller, app, [target = *target](runtime::App& app, PageTab tab) {
                return hover_action(app, std::move(tab), target);
            });
        });
    register_chrome_method(app, "chrome.drag", chrome_drag);
    register_chrome_method(
        app, "chrome.type",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            auto text = required_string(params, "text");
            if (!text) return ready(base::fail(std::move(text.error())));
            // Only `ref` and `selector` name the field, because `text` is already what to type.
            // Unlike browser.type, clearing has to be asked for, and no `password_typist` is set.
            TypeRequest request{.text = *text,
                                .target = element_target(params, {"ref", "selector"}),
                                .clear = flag(params, "clear"),
                                .slowly = flag(params, "slowly"),
                                .submit = flag(params, "submit")};
            return on_agent_tab(chrome, cx, caller, app, [request](runtime::App& app, PageTab tab) {
                return type_action(app, std::move(tab), request);
            });
        });
    register_chrome_method(
        app, "chrome.select",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            auto target = element_target(params);
            if (!target) return ready(base::fail("name the list: `ref`, `selector` or `text`"));
            const Json* given = base::json_member(params, "values");
            std::vector<std::string> values;
            // A single string is taken as a list of one, so `"a"` and `["a"]` choose the same
            // option. Anything else is refused instead of being read as no choice.
            if (given && given->is_string())
                values.push_back(given->get<std::string>());
            else if (given && given->is_array())
                values = string_list(*given);
            else
                return ready(base::fail("give `values`: the options to choose, by value or text"));
            return on_agent_tab(chrome, cx, caller, app, [target = *target, values](runtime::App& app, PageTab tab) {
                return select_action(app, std::move(tab), target, values);
            });
        });
    register_chrome_method(
        app, "chrome.press",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            auto key = required_string(params, "key");
            if (!key) return ready(base::fail(std::move(key.error())));
            return on_agent_tab(chrome, cx, caller, app, [key = *key](runtime::App& app, PageTab tab) {
                return press_action(app, std::move(tab), key);
            });
        });
    register_chrome_method(
        app, "chrome.scroll",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            double dx = number_param(params, "dx").value_or(0);
            // A call without distances scrolls by 600 vertically and not sideways, the same
            // default as in browser.scroll.
            double dy = number_param(params, "dy").value_or(600);
            auto target = element_target(params);
            return on_agent_tab(chrome, cx, caller, app, [dx, dy, target](runtime::App& app, PageTab tab) {
                return scroll_action(app, std::move(tab), dx, dy, target);
            });
        });
    register_chrome_method(app, "chrome.wait", chrome_wait);
    register_chrome_method(app, "chrome.performance", chrome_performance);
    register_chrome_method(app, "chrome.audit", chrome_audit);
    register_chrome_method(app, "chrome.emulate", chrome_emulate);
    register_chrome_method(app, "chrome.mock", chrome_mock);
    register_chrome_method(app, "chrome.memory", chrome_memory);
    register_chrome_method(app, "chrome.errors", chrome_errors);
    register_chrome_method(
        app, "chrome.evaluate",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            auto expression = required_string(params, "expression");
            if (!expression) return ready(base::fail(std::move(expression.error())));
            return on_agent_tab(
                chrome, cx, caller, app,
                [expression = *expression](runtime::App& app, PageTab tab) {
                    return evaluate_action(app, std::move(tab), expression);
                },
                false);
        });
    register_chrome_method(app, "chrome.request", chrome_request);
    register_chrome_method(
        app, "chrome.dialog",
        [](AgentChrome& chrome, auto& cx, const ChromeCaller& caller, const Json& params, runtime::App& app) {
            const Json* accept = params.is_object() ? base::json_member(params, "accept") : nullptr;
            // A missing `accept` is refused and not read as false, since dismissing a dialog is an
            // answer of its own that the agent has to choose.
            if (!accept || !accept->is_boolean()) return ready(base::fail("`accept`: true or false"));
            auto text = string_param(params, "text");
            // The lookup refuses every page tool while a dialog is open; this
            // one answers it.
            base::Result<PageTab> tab = agent_page_tab(chrome, cx, caller, app);
            if (!tab) return ready(base::fail(std::move(tab.error())));
            PageStep step = [yes = accept->get<bool>(), text](runtime::App& app, PageTab tab) {
                return dialog_action(app, std::move(tab), yes, text);
            };
            // Starts `chrome_task` directly, because `agent_page_tab` has already supplied the
            // tab. It also guarantees a current tab, so the id read here is not empty, and the
            // notes collected after the answer tell whether another dialog has opened.
            return app.spawn(chrome_task(app, cx.weak_entity(), caller.owner, current_tab_id(chrome, caller),
                                         std::move(*tab), std::move(step), true));
        });
    register_chrome_method(app, "chrome.upload", chrome_upload);
    register_chrome_kept_method(app, "chrome.console", chrome_console);
    register_chrome_kept_method(app, "chrome.network", chrome_network);
    // The hook needs an existing entity, so it is set only when agents' Chrome has been set up
    // before these methods are registered.
    if (auto chrome = agent_chrome(app))
        chrome->update(app, [](AgentChrome& c, runtime::Context<AgentChrome>&) { install_request_mocking(c); });
}

}  // namespace browser
