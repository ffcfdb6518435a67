// The records of the tabs agents hold, their idle watch, and attaching.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "browser/cdp_call.h"
#include "browser/emulation.h"
#include "browser/page_actions.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/page_methods.h"

namespace browser {

namespace {

void changed(runtime::Context<AgentChrome>& cx) {
    cx.notify();
    cx.emit(ChromeChanged{});
}

std::string overlay_call(std::string_view method, const base::Json& arguments) {
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty()) joined += ", ";
        joined += base::to_json_text(argument);
    }
    return fmt::format("window.__qmOverlay.{}({})", method, joined);
}

// A call of the page's overlay whose outcome nobody waits for. A tab the
// agent has not acted in since it was attached has no agent world yet; the
// call makes one, so that Stop shows on every tab the agent holds.
runtime::Task<void> run_overlay_call(runtime::App& app, TabHandle tab, std::string expression) {
    PageTab page{.session = tab.session, .watch = tab.watch, .label = tab.label};
    (void)co_await evaluate_in_world(app, std::move(page), std::move(expression));
}

}  // namespace

runtime::Task<void> release_tab(runtime::App& app, ReleasePlan plan, std::string tab_id) {
    if (plan.world_context) {
        std::string evaluate = "Runtime.evaluate";
        base::Json hide = {{"expression", overlay_call("hide", base::Json::array())},
                           {"contextId", *plan.world_context}};
        (void)co_await cdp_call(app, plan.session, evaluate, std::move(hide));
    }
    auto number = parse_tab_id(tab_id);
    if (!number || !plan.link) co_return;
    std::string detach = "Quillmarch.detach";
    base::Json params = {{"tabId", *number}};
    (void)co_await cdp_call(app, *plan.link, detach, std::move(params));
}

namespace {

runtime::Task<void> idle_watch(runtime::WeakEntity<AgentChrome> self, runtime::App& app, std::string tab_id) {
    while (true) {
        co_await app.timer(idle_watch_tick);
        struct Decision {
            bool gone = false;
            std::optional<ReleasePlan> plan;
        };
        auto decision = self.read_with(app, [&](const AgentChrome& chrome) {
            return Decision{.gone = !chrome.has_tab(tab_id), .plan = chrome.releasable_tab(tab_id, app.now())};
        });
        if (!decision || decision->gone) co_return;
        if (!decision->plan) continue;
        // Without a link there is nobody to let go to; the next hand-out
        // of the tab watches it again.
        if (!decision->plan->link) co_return;
        ReleasePlan plan = std::move(*decision->plan);
        // Held until the release is done; its end is the signal.
        auto [released, release_done] = runtime::bounded_channel<LoadSignal>(1);
        self.update_if_live(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
            chrome.idle_detached(tab_id);
            if (AgentTab* held = chrome.tab(tab_id)) held->idle_release = std::move(release_done);
            changed(cx);
        });
        co_await release_tab(app, std::move(plan), tab_id);
        released.reset();
        co_return;
    }
}

}  // namespace

void wake_load_waiters(std::vector<LoadWaiter>& waiters, std::string_view loader_id) {
    std::erase_if(waiters, [&](LoadWaiter& waiter) {
        if (waiter.loader_id == loader_id) {
            (void)waiter.signal.try_send(LoadSignal{});
            return true;
        }
        return waiter.signal.is_closed();
    });
}

base::Result<std::uint64_t> parse_tab_id(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    std::string_view cause;
    if (digits.empty())
        cause = "cannot parse integer from empty string";
    else if (error == std::errc::result_out_of_range)
        cause = "number too large to fit in target type";
    else if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '+' ||
             digits.front() == '-')
        cause = "invalid digit found in string";
    if (cause.empty()) return number;
    return base::fail(base::Error(std::string(cause)).context(fmt::format("not a Chrome tab: {}", text)));
}

runtime::Task<base::Result<CdpConnection>> attach_tab(runtime::App& app, CdpConnection link, std::string tab_id) {
    auto number = parse_tab_id(tab_id);
    if (!number) co_return base::fail(std::move(number.error()));
    std::string attach = "Quillmarch.attach";
    base::Json attach_params = {{"tabId", *number}};
    auto attached = co_await cdp_call(app, link, attach, std::move(attach_params));
    if (!attached) co_return base::fail(std::move(attached.error()).context("could not reach the tab"));
    CdpConnection session = link.with_session(tab_id);
    // What the page actions and the logs read comes from these domains.
    std::vector<std::pair<std::string, base::Json>> steps;
    for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"})
        steps.emplace_back(domain, base::Json::object());
    steps.emplace_back("Page.setLifecycleEventsEnabled", base::Json{{"enabled", true}});
    // The page actions add their own world's scripts the first time they need them.
    steps.emplace_back("Runtime.addBinding",
                       base::Json{{"name", "__quillmarchControl"}, {"executionContextName", "quillmarch"}});
    steps.emplace_back("Runtime.addBinding", browser::typed_secret_binding_params());
    for (auto& [method, params] : steps) {
        auto done = co_await cdp_call(app, session, method, std::move(params));
        if (!done) co_return base::fail(std::move(done.error()));
    }
    co_return session;
}

AgentTab* AgentChrome::tab(std::string_view tab_id) {
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const AgentTab& t) { return t.tab_id == tab_id; });
    return found == tabs.end() ? nullptr : &*found;
}

const AgentTab* AgentChrome::tab(std::string_view tab_id) const { return const_cast<AgentChrome*>(this)->tab(tab_id); }

AgentTab* AgentChrome::tab_by_number(std::uint64_t number) { return tab(std::to_string(number)); }

std::size_t AgentChrome::console_error_count(std::string_view tab_id) const {
    const AgentTab* found = tab(tab_id);
    if (!found) return 0;
    return static_cast<std::size_t>(
        std::count_if(found->logs.console.begin(), found->logs.console.end(),
                      [](const ConsoleEntry& e) { return e.level == ConsoleLevel::Error; }));
}

AgentTab& AgentChrome::add_tab(std::string owner, std::string tab_id, CdpConnection session, bool shared) {
    if (auto agent = agents.find(owner); agent != agents.end()) {
        agent->second.tabs.push_back(tab_id);
        agent->second.current_tab = tab_id;
    }
    return tabs.emplace_back(AgentTab{.tab_id = std::move(tab_id),
                                      .owner = std::move(owner),
                                      .attached = true,
                                      .shared = shared,
                                      .session = std::move(session)});
}

std::optional<AgentChrome::Removed> AgentChrome::remove_tab(std::string_view tab_id) {
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const AgentTab& t) { return t.tab_id == tab_id; });
    if (found == tabs.end()) return std::nullopt;
    Removed removed{.tab = std::move(*found)};
    tabs.erase(found);
    if (auto agent = agents.find(removed.tab.owner); agent != agents.end()) {
        AgentState& state = agent->second;
        std::erase(state.tabs, removed.tab.tab_id);
        if (state.current_tab == removed.tab.tab_id) {
            removed.was_current = true;
            state.current_tab.reset();
            if (!state.tabs.empty()) state.current_tab = state.tabs.back();
        }
    }
    return removed;
}

void AgentChrome::forget_closed_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view tab_id) {
    auto removed = chrome.remove_tab(tab_id);
    if (removed && removed->was_current) {
        if (auto agent = chrome.agents.find(removed->tab.owner); agent != chrome.agents.end()) {
            agent->second.notes.push_back(
                agent->second.current_tab
                    ? fmt::format("Your tab ({}) was closed; the one before it is current again.", removed->tab.url)
                    : fmt::format("Your tab ({}) was closed.", removed->tab.url));
        }
    }
    chrome.send_status();
    changed(cx);
}

void AgentChrome::end_tab_settings(std::string_view tab_id, std::string_view reason) {
    AgentTab* found = tab(tab_id);
    if (!found) return;
    std::vector<std::string> parts;
    if (!found->emulations.empty())
        parts.push_back(fmt::format("the emulation ({})", fmt::join(found->emulations, ", ")));
    if (!found->mocked_rules.empty())
        parts.push_back(fmt::format("{} mocked request rule(s)", found->mocked_rules.size()));
    found->emulations.clear();
    found->mocked_rules.clear();
    found->not_before.reset();
    if (parts.empty()) return;
    queue_note(found->owner,
               fmt::format("{} ended: {}. Set them again if you still need them.", fmt::join(parts, " and "), reason));
}

TabHandle AgentChrome::tab_handle(const AgentTab& tab, std::string owner, std::string label) const {
    CdpConnection session = tab.session ? *tab.session : CdpConnection([](std::string) -> base::Result<void> {
                                                             return base::fail("the browser closed");
                                                         }).with_session(tab.tab_id);
    return TabHandle{.tab_id = tab.tab_id,
                     .owner = std::move(owner),
                     .label = std::move(label),
                     .session = std::move(session),
                     .watch = tab.page_watch,
                     .busy = BusyToken(tab.busy)};
}

std::shared_ptr<PageWatch> AgentChrome::page_watch(std::string_view tab_id) const {
    if (const AgentTab* found = tab(tab_id)) return found->page_watch;
    return std::make_shared<PageWatch>();
}

void AgentChrome::watch_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view tab_id) {
    AgentTab* found = chrome.tab(tab_id);
    if (!found) return;
    found->watcher = cx.spawn([id = std::string(tab_id)](runtime::WeakEntity<AgentChrome> self, runtime::App& app) {
        return idle_watch(self, app, id);
    });
}

std::optional<ReleasePlan> AgentChrome::releasable_tab(std::string_view tab_id, runtime::Instant now) const {
    const AgentTab* found = tab(tab_id);
    if (!found) return std::nullopt;
    if (auto agent = agents.find(found->owner); agent != agents.end() && agent->second.paused) return std::nullopt;
    if (!found->attached || found->dialog || found->busy->load() != 0) return std::nullopt;
    if (found->not_before && *found->not_before > now) return std::nullopt;
    if (!found->session) return std::nullopt;
    auto link_cdp = link_connection();
    return ReleasePlan{.world_context = found->world_context,
                       .link = link_cdp ? std::optional(*link_cdp) : std::nullopt,
                       .session = *found->session};
}

void AgentChrome::idle_detached(std::string_view tab_id) {
    AgentTab* found = tab(tab_id);
    if (!found) return;
    found->attached = false;
    found->world_context.reset();
    found->main_frame.reset();
    found->loading = false;
    found->idle_mark = true;
    end_tab_settings(tab_id, "the tab was idle, so Chrome's debugger let go");
}

void AgentChrome::reattached(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view tab_id) {
    AgentTab* found = chrome.tab(tab_id);
    if (!found) return;
    found->attached = true;
    found->idle_mark = false;
    found->idle_release.reset();
    found->world_context.reset();
    found->main_frame.reset();
    found->loading = false;
    // The scripts and worlds of the debugger session that let go went with it.
    found->page_watch = std::make_shared<PageWatch>();
    watch_tab(chrome, cx, tab_id);
}

void AgentChrome::set_paused(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, std::string_view owner,
                             bool paused, runtime::App& app) {
    auto agent = chrome.agents.find(std::string(owner));
    if (agent == chrome.agents.end()) return;
    agent->second.paused = paused;
    const std::string label = agent->second.label;
    for (const auto& id : std::vector<std::string>(agent->second.tabs)) {
        AgentTab* held = chrome.tab(id);
        if (!held) continue;
        if (paused && held->attached && (!held->emulations.empty() || !held->mocked_rules.empty())) {
            // Undone at once rather than at the tab's idle deadline.
            if (held->session) app.spawn(devtools::reset_overrides(app, *held->session)).detach();
            chrome.end_tab_settings(id, "the user pressed Stop");
        }
        if (!held->attached) continue;
        // An earlier show's hide must not take the paused bar away.
        held->page_watch->overlay_timer = {};
        std::string call =
            paused ? overlay_call("show", base::Json::array({label, true})) : overlay_call("hide", base::Json::array());
        app.spawn(run_overlay_call(app, chrome.tab_handle(*held, std::string(owner), label), std::move(call))).detach();
    }
    changed(cx);
}

void AgentChrome::queue_note(std::string_view owner, std::string note) {
    if (auto agent = agents.find(std::string(owner)); agent != agents.end())
        agent->second.notes.push_back(std::move(note));
}

}  // namespace browser
