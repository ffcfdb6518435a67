/*
 * Looks for the sessions of entries that have no session id yet. take_due_lookups picks the
 * entries whose delay has passed and returns their searches; a result comes back through
 * apply_found_session, matched by pane because the entry may have changed or gone in between.
 * wait_for_session runs the same search and apply steps itself, at a fixed pace and without
 * touching the delay counters.
 */
#include "agent/terminal_agents/session_discovery.h"

#include <algorithm>

namespace agent {

// 0 attempts give 2 s, 3 give 16 s and 8 give 512 s; 9 would give 1024 s and is cut to 600 s.
// Limiting the shift keeps large counts from overflowing.
std::int64_t lookup_delay_ms(std::uint32_t attempts) {
    constexpr std::int64_t first = 2000;
    constexpr std::int64_t longest = 600000;
    return std::min(first << std::min<std::uint32_t>(attempts, 9), longest);
}

bool lookup_due(const TerminalAgent& agent, std::int64_t now_ms) {
    return !agent.session_id && now_ms - agent.lookup_at >= lookup_delay_ms(agent.lookup_attempts);
}

std::vector<std::string> claimed_session_ids(const runtime::App& app) {
    std::vector<std::string> ids;
    if (const auto* registry = app.try_global<TerminalAgents>())
        for (const auto& a : registry->entries)
            if (a.session_id) ids.push_back(*a.session_id);
    return ids;
}

// The folder is the terminal's current one, read at the time of the call.
std::optional<NewSessionSearch> session_lookup_request(const TerminalAgent& agent, std::vector<std::string> claimed,
                                                       const runtime::App& app) {
    auto terminal = agent.terminal.upgrade();
    if (!terminal) return std::nullopt;
    return NewSessionSearch{.folder = terminal.read(app).cwd,
                            .env = agent.env,
                            .agent_id = agent.agent_id,
                            .project_id = agent.project_id,
                            .launched_at = agent.created_at,
                            .claimed = std::move(claimed)};
}

std::vector<std::pair<std::string, NewSessionSearch>> take_due_lookups(runtime::App& app, std::int64_t now_ms) {
    std::vector<std::pair<std::string, NewSessionSearch>> requests;
    const auto* registry = app.try_global<TerminalAgents>();
    // Testing first: writing the registry counts as a change for its observers.
    if (!registry || std::ranges::none_of(registry->entries, [&](const auto& a) { return lookup_due(a, now_ms); }))
        return requests;
    // The searches are built before the entries are stamped, because stamping makes lookup_due
    // false.
    const std::vector<std::string> claimed = claimed_session_ids(app);
    for (const auto& a : registry->entries)
        if (lookup_due(a, now_ms))
            if (auto request = session_lookup_request(a, claimed, app))
                requests.emplace_back(a.pane, std::move(*request));
    // Entries whose terminal is gone are stamped too, though they gave no search, so their delay
    // grows as well.
    app.update_global<TerminalAgents>([&](TerminalAgents& all) {
        for (auto& a : all.entries) {
            if (!lookup_due(a, now_ms)) continue;
            a.lookup_at = now_ms;
            if (a.lookup_attempts < UINT32_MAX) ++a.lookup_attempts;
        }
    });
    return requests;
}

void apply_found_session(runtime::App& app, std::string_view pane, const CliSession& found) {
    const auto* registry = app.try_global<TerminalAgents>();
    if (!registry) return;
    const TerminalAgent* entry = registry->for_pane(pane);
    // A hook may have named the session while the search ran; its id wins, and the registry is not
    // written.
    if (!entry || entry->session_id) return;
    app.update_global<TerminalAgents>([&](TerminalAgents& all) {
        for (auto& a : all.entries) {
            if (a.pane != pane || a.session_id) continue;
            a.session_id = found.id;
            // Path and title only fill gaps, so what the hooks already reported stays.
            if (!a.transcript_path && found.path) a.transcript_path = found.path;
            if (!a.title && !found.title.empty()) a.title = found.title;
            a.last_event_at = std::max(a.last_event_at, found.modified_ms);
            return;
        }
    });
}

// The first look comes without a wait, so the pauses add up to at most 2.8 s, besides the
// searches. The entry is fetched anew each round, as a hook may supply the id meanwhile; a
// vanished entry or terminal ends the wait early.
runtime::Task<bool> wait_for_session(runtime::App& app, std::int64_t chat_id, store::StoreHandle store) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) co_await app.timer(std::chrono::milliseconds(400));
        auto entry = find_terminal_agent(chat_id, app);
        if (entry && entry->session_id) co_return true;
        if (!entry) co_return false;
        auto search = session_lookup_request(*entry, claimed_session_ids(app), app);
        if (!search) co_return false;
        auto job = app.background().spawn(
            [store, search = std::move(*search)] { return find_new_cli_session(store, search); });
        auto found = co_await std::move(job);
        if (found) {
            apply_found_session(app, entry->pane, *found);
            // Asked again because the entry or its terminal may have gone during the search.
            auto now = find_terminal_agent(chat_id, app);
            co_return now && now->session_id;
        }
    }
    co_return false;
}

}  // namespace agent
