/*
 * Looks up registry entries by a linear search in which the first match wins. The member functions
 * return pointers into the entries vector, which hold only until it changes; the free functions
 * wrap them and hand out copies, with none for a missing registry.
 */
#include "agent/terminal_agents/registry.h"

#include <algorithm>

namespace agent {

namespace {

bool lives(const TerminalAgent& a) { return !a.terminal.is_released(); }

template <class Pred>
const TerminalAgent* first(const std::vector<TerminalAgent>& entries, Pred pred) {
    auto it = std::ranges::find_if(entries, pred);
    return it == entries.end() ? nullptr : &*it;
}

// The copy is a snapshot that a caller may keep across later registry changes; writing to it does
// not alter the registry.
template <class Find>
std::optional<TerminalAgent> copy_of(const runtime::App& app, Find find) {
    const auto* registry = app.try_global<TerminalAgents>();
    if (!registry) return std::nullopt;
    const TerminalAgent* found = find(*registry);
    return found ? std::optional(*found) : std::nullopt;
}

}  // namespace

const TerminalAgent* TerminalAgents::for_terminal(runtime::EntityId terminal) const {
    return first(entries, [&](const TerminalAgent& a) { return lives(a) && a.terminal.entity_id() == terminal; });
}

// Unlike the other two lookups, this one also finds an entry whose terminal has been released.
const TerminalAgent* TerminalAgents::for_pane(std::string_view pane) const {
    return first(entries, [&](const TerminalAgent& a) { return a.pane == pane; });
}

const TerminalAgent* TerminalAgents::for_chat(std::int64_t chat_id) const {
    return first(entries, [&](const TerminalAgent& a) { return lives(a) && a.chat_id == chat_id; });
}

std::optional<TerminalAgent> terminal_agent_of(runtime::EntityId terminal, const runtime::App& app) {
    return copy_of(app, [&](const TerminalAgents& r) { return r.for_terminal(terminal); });
}

std::optional<TerminalAgent> terminal_agent_by_pane(std::string_view pane, const runtime::App& app) {
    return copy_of(app, [&](const TerminalAgents& r) { return r.for_pane(pane); });
}

std::optional<TerminalAgent> find_terminal_agent(std::int64_t chat_id, const runtime::App& app) {
    return copy_of(app, [&](const TerminalAgents& r) { return r.for_chat(chat_id); });
}

}  // namespace agent
