/*
 * Answers agents' requests about tabs in the user's Chrome and registers those requests as control
 * methods. A registered wrapper finds the AgentChrome entity, works out the caller and runs a
 * handler inside one update of that entity. A handler replies at once when the entity's own
 * records suffice; work that waits for the browser is spawned as a coroutine and finishes after
 * the update has ended. The entity can change during such a wait, so taking a tab looks at the
 * held tabs again after its awaits and records the claim in a second update.
 */
#include "chrome_link/chrome_methods.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/text.h"
#include "browser/cdp_call.h"
#include "chrome_link/page_methods.h"
#include "chrome_link/workflow_run.h"
#include "store/settings.h"

namespace browser {

namespace {

constexpr std::string_view preferred_key = "browser.preferred";

using Reply = base::Result<base::Json>;

// Wraps a finished answer in the type that spawned tasks also become, so one handler can answer at
// once on some paths and later on others.
control::MethodReply ready(Reply reply) { return control::MethodReply::ready(std::move(reply)); }
base::Json text_answer(std::string text) { return base::Json{{"text", std::move(text)}}; }

// Gives nothing for a missing, fractional or negative index, so the caller has one refusal to
// handle. A JSON 2.0 counts as fractional here, since it is stored as a float.
std::optional<std::uint64_t> index_param(const base::Json& params) {
    const base::Json* index = base::json_member(params, "index");
    if (!index || !index->is_number_integer()) return std::nullopt;
    // Unsigned numbers are read as such because one above the signed 64-bit maximum would not
    // survive the signed read below. Signed storage is still possible for a number that was built
    // in code rather than parsed.
    if (index->is_number_unsigned()) return index->get<std::uint64_t>();
    auto value = index->get<std::int64_t>();
    if (value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// Takes the whole result, failure included, so that an agent still gets the list of its own tabs
// when the browser does not answer. `held` contains tab ids as decimal text, which is why each
// number is converted before the search.
std::string shared_part(const base::Result<base::Json>& listed, const std::vector<std::string>& held) {
    std::string lines;
    if (listed) {
        for (const auto& tab : ordered_shared_tabs(*listed)) {
            auto id = base::json_u64(tab, "tabId");
            // Leaves out tabs that some agent holds, the caller's own included: those are in the
            // caller's numbered list already or cannot be taken.
            if (!id || std::find(held.begin(), held.end(), std::to_string(*id)) != held.end()) continue;
            // `focused` is said of the window, so of each of its tabs.
            std::string where;
            // A background tab in the focused window gets no remark, because `focused` is looked
            // at once the tab is known to be active.
            if (base::json_bool(tab, "active").value_or(false))
                where = base::json_bool(tab, "focused").value_or(false) ? " (on screen, the user is in it)"
                                                                        : " (on screen)";
            lines += fmt::format("\n[{}] {} — {}{}", *id, base::json_string(tab, "title").value_or(""),
                                 base::json_string(tab, "url").value_or(""), where);
        }
    }
    if (lines.empty())
        return "\n\nThe user has shared no other tabs. They can share one by putting it in the Quillmarch tab group "
               "(or "
               "with the Quillmarch button in Chrome's toolbar).";
    return "\n\nTabs the user shared (in the Quillmarch group; chrome_tabs take with the id works in one, without an "
           "id the one on screen):" +
           lines;
}

// Covers the tabs of every agent, not just the caller's. The keys are copied so that a coroutine
// can go on using them after the update that gave access to the entity has ended.
std::vector<std::string> held_keys(const AgentChrome& chrome) {
    std::vector<std::string> keys;
    for (const auto& tab : chrome.tabs) keys.push_back(tab.tab_id);
    return keys;
}

// Lets an agent pass an id the way the list prints it: " [12] " loses its outer spaces first and
// then its brackets, which leaves "12". Spaces inside the brackets stay.
std::string trimmed_tab_id(std::string_view text) {
    std::string_view id = base::trim_unicode_space(text);
    while (!id.empty() && (id.front() == '[' || id.front() == ']')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == '[' || id.back() == ']')) id.remove_suffix(1);
    // The view points into the caller's text, so the result is copied out.
    return std::string(id);
}

constexpr std::string_view took_note =
    "You took over a tab the user shared; it is your current tab. Keep what the user already typed or chose: fill "
    "only what they asked you to. chrome_tabs close gives it back without closing it.";

constexpr std::string_view taken_meanwhile = "another agent took that tab just now";
constexpr std::string_view none_on_screen =
    "no shared tab is on screen: ask the user which one, or to put the tab in the Quillmarch group (chrome_tabs list "
    "shows the shared ones)";

// Lists the shared group, attaches the chosen tab and records it for the caller.
runtime::Task<Reply> take_tab_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, CdpConnection link,
                                   ChromeCaller caller, std::optional<std::string> wanted) {
    // Named first: g++ 12 cannot keep a literal array alive across co_await.
    std::string list_method = "Quillmarch.listTabs";
    // Other agents can take or give back tabs while this waits, so nothing learned about held tabs
    // before this point may be relied on after it.
    Reply listed = co_await cdp_call(app, link, list_method, base::Json::object());
    if (!listed) co_return base::fail(std::move(listed.error()));
    // Read after the listing for that reason. An empty result means the entity itself is gone.
    auto held = self.read_with(app, [](const AgentChrome& c) { return held_keys(c); });
    if (!held) co_return base::fail(not_connected_error());
    std::optional<base::Json> chosen;
    // The order decides which tab is taken when no id was given, since the first active one wins.
    // With tab 7 active in a window behind and tab 9 active in the focused window, 9 comes first
    // and is chosen.
    for (const auto& tab : ordered_shared_tabs(*listed)) {
        auto id = base::json_u64(tab, "tabId");
        if (!id || std::find(held->begin(), held->end(), std::to_string(*id)) != held->end()) continue;
        // A given id is compared as text and may name a background tab; whether the tab is active
        // matters just when no id was given.
        bool wanted_here = wanted ? std::to_string(*id) == *wanted : base::json_bool(tab, "active").value_or(false);
        if (wanted_here) {
            chosen = tab;
            break;
        }
    }
    if (!chosen) {
        if (wanted)
            co_return base::fail(
                fmt::format("the user has shared no tab [{}] (chrome_tabs list shows the shared ones)", *wanted));
        co_return base::fail(std::string(none_on_screen));
    }
    // The id can be dereferenced unchecked, because the loop passes over tabs without a readable
    // one.
    std::string key = std::to_string(*base::json_u64(*chosen, "tabId"));
    // Attaching comes before the claim because the tab's record is made with the session. It is a
    // second wait, during which another agent may claim the same tab.
    auto session = co_await attach_tab(app, link, key);
    if (!session) co_return base::fail(std::move(session.error()));
    struct Claimed {
        PageTab tab;
        // The idle watch leaves the tab attached while it is read.
        BusyToken busy;
    };
    // Checks and claims within one update, with no wait in between, so two agents cannot both
    // record the tab. If both passed the earlier test for held tabs, the later one finds the key
    // here and gets an empty claim.
    auto claimed =
        self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) -> std::optional<Claimed> {
            if (chrome.has_tab(key)) return std::nullopt;
            agent_record(chrome, caller);
            AgentTab& added = chrome.add_tab(caller.owner, key, *session, true);
            added.url = base::json_string(*chosen, "url").value_or("");
            added.title = base::json_string(*chosen, "title").value_or("");
            // Made before the watch starts, then moved into the claim. The claim lives in this
            // coroutine's frame, so the token lasts until the page has been read below.
            BusyToken busy(added.busy);
            AgentChrome::watch_tab(chrome, cx, key);
            chrome.send_status();
            cx.notify();
            cx.emit(ChromeChanged{});
            return Claimed{.tab = page_tab_for(chrome, cx, app, key, caller.label, *session), .busy = std::move(busy)};
        });
    // Two layers are told apart: an empty outer result means the entity is gone, an empty inner
    // one that another agent was quicker.
    if (!claimed) co_return base::fail("entity released");
    if (!*claimed) co_return base::fail(std::string(taken_meanwhile));
    // Read after the attach: the user may have gone on in the tab since it was listed.
    Reply summary = co_await look_at_tab(app, self, caller.owner, key, std::move((*claimed)->tab));
    // Nothing here undoes the claim when the read fails: the tab has been recorded for the caller
    // by then, and the answer carries the read's error.
    if (!summary) co_return summary;
    co_return with_notes_first(std::move(*summary), {std::string(took_note)});
}

// The new tab is the caller's current one once the lookup has opened it.
runtime::Task<Reply> new_tab_task(runtime::Task<base::Result<TabHandle>> opened) {
    // The task is owned by this coroutine, so the lookup can outlast the handler that started it.
    // From the handle just the failure is used.
    base::Result<TabHandle> handle = co_await std::move(opened);
    if (!handle) co_return base::fail(std::move(handle.error()));
    base::Json answer = base::Json::object();
    // A new tab has no page to read yet, so the answer is filled with fixed values in place of a
    // look at the tab.
    answer["title"] = "";
    answer["url"] = "about:blank";
    answer["notes"] = base::Json::array();
    co_return answer;
}

// Takes its arguments by value because it runs on after the handler's update. `text` and `held`
// are thus a snapshot from the moment of the request, and just the shared part waits for the
// browser.
runtime::Task<Reply> list_shared_task(runtime::App& app, CdpConnection link, std::vector<std::string> held,
                                      std::string text) {
    std::string list_method = "Quillmarch.listTabs";
    Reply listed = co_await cdp_call(app, link, list_method, base::Json::object());
    co_return text_answer(text + shared_part(listed, held));
}

}  // namespace

// Compares ranks: active in the focused window is 0, active elsewhere 1, anything else 2. A tab
// with `focused` but not `active` gets 2, as its window is in use but the tab is not on screen.
// Equal ranks compare false both ways, as the standard sorts require.
bool shared_tab_order(const base::Json& a, const base::Json& b) {
    auto rank = [](const base::Json& tab) {
        bool active = base::json_bool(tab, "active").value_or(false);
        bool focused = base::json_bool(tab, "focused").value_or(false);
        return active ? (focused ? 0 : 1) : 2;
    };
    return rank(a) < rank(b);
}

// An answer without a "tabs" array gives an empty list. The sort has to be the stable one: a plain
// sort could shuffle tabs of equal rank, and the ids would change places between two listings.
std::vector<base::Json> ordered_shared_tabs(const base::Json& listed) {
    std::vector<base::Json> tabs;
    if (const base::Json* all = base::json_array(listed, "tabs")) tabs.assign(all->begin(), all->end());
    std::stable_sort(tabs.begin(), tabs.end(), shared_tab_order);
    return tabs;
}

// Accepts two stored forms, the string "built_in" and the object {"built_in": null}. An object
// with a second key, or with another value under that key, does not count.
bool reads_as_built_in(const std::optional<std::string>& stored) {
    if (!stored) return false;
    auto value = base::parse_json(*stored);
    if (!value) return false;
    if (value->is_string()) return value->get<std::string>() == "built_in";
    if (value->is_object() && value->size() == 1) {
        auto only = value->begin();
        return only.key() == "built_in" && only.value().is_null();
    }
    return false;
}

bool preferred_browser(const store::StoreHandle& store) {
    return reads_as_built_in(store::get_setting(store, preferred_key));
}

// Tests in order that the entity exists and that the link is up, so a handler starts with both
// true. The handler runs inside the update and must return without waiting: either a ready reply
// or a spawned task.
void register_chrome_method(runtime::App& app, std::string_view name, ChromeHandler handler) {
    control::ControlRegistry::register_method(
        app, name, control::MethodKind::Deferred,
        control::deferred_handler([handler = std::move(handler)](base::Json params, runtime::App& app) {
            auto chrome = agent_chrome(app);
            if (!chrome) return ready(base::fail("agents' Chrome is not set up"));
            if (!chrome->read(app).connected()) return ready(base::fail(not_connected_error()));
            ChromeCaller caller = chrome_caller(params);
            return chrome->update(app, [&](AgentChrome& c, runtime::Context<AgentChrome>& cx) {
                return handler(c, cx, caller, params, app);
            });
        }));
}

// Leaves out the connection test and answers within the call itself. The handler is given neither
// the context nor the app, so it has to work from the entity's kept state.
void register_chrome_kept_method(runtime::App& app, std::string_view name, ChromeKeptHandler handler) {
    control::ControlRegistry::register_method(
        app, name, control::MethodKind::Immediate,
        control::immediate_handler(
            [handler = std::move(handler)](const base::Json& params, runtime::App& app) -> Reply {
                auto chrome = agent_chrome(app);
                if (!chrome) return base::fail("agents' Chrome is not set up");
                ChromeCaller caller = chrome_caller(params);
                return chrome->update(
                    app, [&](AgentChrome& c, runtime::Context<AgentChrome>&) { return handler(c, caller, params); });
            }));
}

// Walks the agent's own key list, not the shared tab list, because the printed numbers must be
// positions in that key list: switch and close index it directly.
std::string tab_list_text(const AgentChrome& chrome, const std::string& owner) {
    auto agent = chrome.agents.find(owner);
    if (agent == chrome.agents.end()) return "You have no tabs.";
    std::vector<std::string> lines;
    std::size_t index = 0;
    for (const auto& key : agent->second.tabs) {
        auto tab =
            std::find_if(chrome.tabs.begin(), chrome.tabs.end(), [&](const AgentTab& t) { return t.tab_id == key; });
        if (tab != chrome.tabs.end()) {
            std::string line = fmt::format("{}: {} — {}", index, tab->title, tab->url);
            if (agent->second.current_tab == key) line += " (current)";
            if (tab->shared) line += " (shared by the user)";
            lines.push_back(std::move(line));
        }
        // Counts keys without a tab record too. With keys 5, 8 and 9 and no record for 8, the
        // lines are numbered 0 and 2, and closing index 2 reaches 9 as the agent expects.
        ++index;
    }
    if (lines.empty()) return "You have no tabs.";
    return fmt::format("Your tabs:\n{}", fmt::join(lines, "\n"));
}

// Dispatches on `action`, with list as the default. Whatever can be settled from the entity's
// records is answered at once; the rest is handed to a task that receives a weak reference or
// copies, since the references given here end with the update.
control::MethodReply chrome_tabs(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                 const base::Json& params, runtime::App& app) {
    // An agent that ended without giving its tabs back would otherwise keep
    // them from the list and from being taken.
    AgentChrome::forget_ended_agents(chrome, cx, app);
    std::string action = base::json_string(params, "action").value_or("list");
    if (action == "list") {
        // Built before the link is looked at, so the agent's own tabs are listed even without a
        // connection.
        std::string text = tab_list_text(chrome, caller.owner);
        auto link = chrome.link_connection();
        if (!link) return ready(text_answer(std::move(text)));
        return app.spawn(list_shared_task(app, *link, held_keys(chrome), std::move(text)));
    }
    if (action == "switch" || action == "close") {
        AgentState& agent = agent_record(chrome, caller);
        auto index = index_param(params);
        if (!index) return ready(base::fail("give the tab's `index` (chrome_tabs with action list shows them)"));
        // Valid numbers run from 0 to one below the size: with two tabs, 2 is refused. This must
        // stand before the subscript below, which does no check of its own.
        if (*index >= agent.tabs.size()) return ready(base::fail(fmt::format("you have no tab {}", *index)));
        // Copied, because the key list it comes from may change before the spawned task uses it.
        std::string key = agent.tabs[*index];
        if (action == "switch") {
            // Switching changes the record alone; no command goes to the browser.
            agent.current_tab = key;
            cx.notify();
            return ready(text_answer(tab_list_text(chrome, caller.owner)));
        }
        auto link = chrome.link_connection();
        if (!link) return ready(base::fail(std::move(link.error())));
        // Stays empty for a tab the user did not share. For a shared one it gathers the handle and
        // the attached state now, while the tab's record is at hand.
        std::optional<GivenBack> shared;
        if (const AgentTab* held = chrome.tab(key); held && held->shared)
            shared = GivenBack{chrome.tab_handle(*held, caller.owner, caller.label), held->attached};
        return app.spawn(close_or_give_back(app, cx.weak_entity(), *link, key, std::move(shared)));
    }
    if (action == "new") {
        // With an address it is chrome.open in a new tab.
        if (auto url = base::json_string(params, "url")) return open_in_chrome(chrome, cx, caller, *url, true, app);
        return app.spawn(new_tab_task(AgentChrome::agent_tab(chrome, cx, caller, true, true, app)));
    }
    if (action == "take") {
        AgentState& agent = agent_record(chrome, caller);
        // Tested before the held tabs are searched, so a stopped agent cannot even make one of its
        // own tabs current through this action.
        if (agent.paused)
            return ready(base::fail(
                "The user pressed Stop on your Chrome tab. Do not use the browser until they say to go on."));
        std::optional<std::string> wanted;
        if (auto tab = base::json_string(params, "tab")) {
            wanted = trimmed_tab_id(*tab);
            // Settles a named tab that is already held without asking the browser: the caller's
            // own becomes current, another agent's is refused.
            for (const auto& held : chrome.tabs) {
                if (held.tab_id != *wanted) continue;
                if (held.owner == caller.owner) {
                    agent.current_tab = *wanted;
                    cx.notify();
                    return ready(text_answer("That tab is already yours; it is now your current tab."));
                }
                // Used when the tab's owner has no agent record to take a label from.
                std::string label = "another agent";
                if (auto holder = chrome.agents.find(held.owner); holder != chrome.agents.end())
                    label = holder->second.label;
                return ready(base::fail(fmt::format("{} is working in that tab; it cannot be taken.", label)));
            }
        }
        auto link = chrome.link_connection();
        if (!link) return ready(base::fail(std::move(link.error())));
        // An empty `wanted` asks for the shared tab on screen.
        return app.spawn(take_tab_task(app, cx.weak_entity(), *link, caller, std::move(wanted)));
    }
    return ready(base::fail(fmt::format("unknown action `{}`: list, new, switch, close or take", action)));
}

// AgentChrome is started first, since the chrome handlers registered below look it up and refuse
// when it is not there.
void register_browser_methods(runtime::App& app, const store::StoreHandle& store) {
    AgentChrome::start(app, store);
    register_builtin_open(app);
    control::ControlRegistry::register_method(
        app, "browser.preference", control::MethodKind::Immediate,
        control::immediate_handler([store](const base::Json&, runtime::App& app) -> Reply {
            // The setting and the connection are looked up at each call, not at registration, so
            // the answer follows later changes of both.
            return base::Json{{"preferred", preferred_browser(store) ? "built_in" : "chrome"},
                              {"chrome_connected", chrome_connected(app)}};
        }));
    register_builtin_page_methods(app);
    register_chrome_method(app, "chrome.tabs", chrome_tabs);
    register_chrome_page_methods(app);
    // Registered as a kept method because the downloads are records in the entity, which can be
    // read while the link is down.
    register_chrome_kept_method(app, "chrome.downloads",
                                [](AgentChrome& chrome, const ChromeCaller&, const base::Json&) -> Reply {
                                    return text_answer(downloads_text(chrome.downloads));
                                });
    register_workflow_methods(app);
}

}  // namespace browser
