// The tab a page tool acts on: the calling agent's current tab, attached
// again or opened when it must be, and the tidying of agents whose program
// has ended.

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include <fmt/format.h>

#include "browser/cdp_call.h"
#include "browser/page_actions.h"
#include "chrome_link/agent_chrome.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace browser {

namespace {

constexpr std::string_view stop_text =
    "The user pressed Stop on your Chrome tab. Do not use the browser until they say to go on; they can also press "
    "“Let it continue” on the tab.";
constexpr std::string_view gone_text =
    "Chrome or its Quillmarch extension went away (perhaps the user quit Chrome), so your tab is gone: open the page "
    "again with chrome_open (sign-ins are kept).";
constexpr std::string_view no_page_text = "You have no page open in Chrome yet: open one with chrome_open.";

using HandleResult = base::Result<TabHandle>;

runtime::Task<HandleResult> ready_handle(HandleResult outcome) { co_return outcome; }

// The process's state letter and start time (fields 3 and 22 of its stat).
std::optional<std::pair<char, std::uint64_t>> process_stat(std::uint32_t pid) {
    const std::string text =
        platform::read_named_file(fmt::format("/proc/{}/stat", pid), 64 * 1024).value_or(std::string());
    // The command name may hold spaces and parentheses; it ends at the last ")".
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    fields >> state;
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;
    std::uint64_t start = 0;
    if (!(fields >> start)) return std::nullopt;
    return std::pair{state, start};
}

runtime::Task<HandleResult> reattach_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, CdpConnection link,
                                          std::string tab_id, std::string owner, std::string label,
                                          std::optional<runtime::Receiver<LoadSignal>> released) {
    if (released) (void)co_await released->recv();
    auto session = co_await attach_tab(app, link, tab_id);
    if (!session) co_return base::fail(std::move(session.error()));
    auto handle = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) -> HandleResult {
        AgentTab* held = chrome.tab(tab_id);
        if (!held) return base::fail("the tab closed");
        held->session = *session;
        AgentChrome::reattached(chrome, cx, tab_id);
        cx.notify();
        return chrome.tab_handle(*held, owner, label);
    });
    if (!handle) co_return base::fail(std::move(handle.error()));
    co_return std::move(*handle);
}

runtime::Task<HandleResult> open_tab_task(runtime::App& app, runtime::WeakEntity<AgentChrome> self, CdpConnection link,
                                          ChromeCaller caller) {
    std::string open = "Quillmarch.openTab";
    base::Json params = {{"url", "about:blank"}};
    auto opened = co_await cdp_call(app, link, open, std::move(params));
    if (!opened) co_return base::fail(std::move(opened.error()));
    auto number = base::json_u64(*opened, "tabId");
    if (!number) co_return base::fail("Chrome did not open a tab");
    std::string tab_id = std::to_string(*number);
    auto session = co_await attach_tab(app, link, tab_id);
    if (!session) co_return base::fail(std::move(session.error()));
    auto handle = self.update(app, [&](AgentChrome& chrome, runtime::Context<AgentChrome>& cx) {
        agent_record(chrome, caller);
        AgentTab& added = chrome.add_tab(caller.owner, tab_id, *session, false);
        added.url = "about:blank";
        TabHandle made = chrome.tab_handle(added, caller.owner, caller.label);
        AgentChrome::watch_tab(chrome, cx, tab_id);
        chrome.send_status();
        cx.notify();
        cx.emit(ChromeChanged{});
        return made;
    });
    if (!handle) co_return base::fail("the tab closed");
    co_return std::move(*handle);
}

}  // namespace

std::optional<std::uint32_t> owner_process(std::string_view owner) {
    auto dash = owner.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view digits = owner.substr(dash + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFF'FFFFu || value <= 1) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool process_has_ended(std::uint32_t pid, std::optional<std::uint64_t>& known_start) {
    // The descriptor pins the process: what is read of it below belongs to
    // that one, even when its number is given to another meanwhile.
    platform::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd) return errno == ESRCH;
    auto stat = process_stat(pid);
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), 0, nullptr, 0) != 0 && errno == ESRCH) return true;
    if (!stat) return true;
    if (stat->first == 'Z' || stat->first == 'X') return true;
    // A number handed on to a later program is a program that ended.
    if (known_start && *known_start != stat->second) return true;
    known_start = stat->second;
    return false;
}

std::vector<std::string> AgentChrome::stale_agents() {
    std::vector<std::string> stale;
    for (auto& [owner, agent] : agents) {
        auto pid = owner_process(owner);
        if (pid && process_has_ended(*pid, agent.process_start)) stale.push_back(owner);
    }
    return stale;
}

void AgentChrome::forget_ended_agents(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, runtime::App& app) {
    std::vector<std::string> stale = chrome.stale_agents();
    if (stale.empty()) return;
    auto link = chrome.link_connection();
    for (const auto& owner : stale) {
        auto record = chrome.agents.extract(owner);
        for (const auto& id : record.mapped().tabs) {
            auto removed = chrome.remove_tab(id);
            if (!removed || !link || !removed->tab.attached || !removed->tab.session) continue;
            ReleasePlan plan{
                .world_context = removed->tab.world_context, .link = *link, .session = *removed->tab.session};
            app.spawn(release_tab(app, std::move(plan), id)).detach();
        }
    }
    // The popup lists the agents with their tabs.
    chrome.send_status();
    cx.notify();
    cx.emit(ChromeChanged{});
}

runtime::Task<base::Result<TabHandle>> AgentChrome::agent_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                                              const ChromeCaller& caller, bool for_open, bool new_tab,
                                                              runtime::App& app) {
    forget_ended_agents(chrome, cx, app);
    auto link = chrome.link_connection();
    AgentState& agent = agent_record(chrome, caller);
    agent.label = caller.label;
    if (agent.paused) return ready_handle(base::fail(std::string(stop_text)));
    if (agent.current_tab && !new_tab) {
        if (AgentTab* held = chrome.tab(*agent.current_tab)) {
            if (held->dialog) return ready_handle(base::fail(dialog_error(*held->dialog)));
            if (held->attached) {
                HandleResult handle = chrome.tab_handle(*held, caller.owner, caller.label);
                watch_tab(chrome, cx, held->tab_id);
                return ready_handle(std::move(handle));
            }
            if (!link) return ready_handle(base::fail(std::move(link.error())));
            return reattach_task(app, cx.weak_entity(), *link, held->tab_id, caller.owner, caller.label,
                                 std::exchange(held->idle_release, std::nullopt));
        }
    }
    if (for_open) {
        if (!link) return ready_handle(base::fail(std::move(link.error())));
        agent.lost_tabs = false;
        return open_tab_task(app, cx.weak_entity(), *link, caller);
    }
    std::vector<std::string> notes = std::exchange(agent.notes, {});
    if (agent.lost_tabs) return ready_handle(base::fail(std::string(gone_text)));
    if (!notes.empty())
        return ready_handle(base::fail(fmt::format("{} Open a page with chrome_open.", fmt::join(notes, " "))));
    return ready_handle(base::fail(std::string(no_page_text)));
}

base::Error dialog_error(const DialogNote& dialog) {
    return base::Error(
        dialog_open_text(dialog.type, dialog.message,
                         "Answer it with chrome_dialog (accept or dismiss) before doing anything else on this page."));
}

}  // namespace browser
