#pragma once

// Finding the saved session of an agent's program that its hooks did not
// name: each entry without a session id is looked for in the background,
// first at once and then after a delay that doubles up to ten minutes;
// what is found is applied by pane, only to an entry still without one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/terminal_agents/cli_chat_sync.h"
#include "agent/terminal_agents/registry.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/handle.h"

namespace agent {

// 2 s shifted left by the attempts (at most 9), at most 600 s.
std::int64_t lookup_delay_ms(std::uint32_t attempts);
bool lookup_due(const TerminalAgent& agent, std::int64_t now_ms);

// Every session id an entry already holds, in registry order.
std::vector<std::string> claimed_session_ids(const runtime::App& app);
// What to search for the entry; none once its terminal is gone.
std::optional<NewSessionSearch> session_lookup_request(const TerminalAgent& agent, std::vector<std::string> claimed,
                                                       const runtime::App& app);
// Marks the due entries as looked for now and gives their searches with
// their panes.
std::vector<std::pair<std::string, NewSessionSearch>> take_due_lookups(runtime::App& app, std::int64_t now_ms);

// Gives the found session to the entry of `pane` when it still has none;
// an older session never moves its time back.
void apply_found_session(runtime::App& app, std::string_view pane, const CliSession& found);

// For a chat about to come back from its program: whether its terminal
// agent has a session id, looking for one at most 8 times 400 ms apart.
runtime::Task<bool> wait_for_session(runtime::App& app, std::int64_t chat_id, store::StoreHandle store);

}  // namespace agent
