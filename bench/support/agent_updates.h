#pragma once

// What an agent sends a chat, as its reader hands it to the UI thread. The
// benchmarks that feed a chat (the transcript's, the hub's) make their
// updates here, so that both are fed alike.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/protocol/session_update.h"
#include "base/json.h"

namespace bench_support {

// The update a line of the agent's JSON holds; a line that does not read
// is the bench's own fault and ends it.
inline acp::SessionUpdate update_of(const std::string& json) {
    auto parsed = base::parse_json(json);
    auto update = parsed ? acp::SessionUpdate::from_json(*parsed)
                         : base::Result<acp::SessionUpdate>(std::unexpected(parsed.error()));
    if (!update) std::abort();
    return std::move(*update);
}

// A piece of the agent's reply, plain text as the reader merges it.
inline acp::SessionUpdate reply_piece(std::string text) {
    acp::ContentChunk chunk;
    chunk.content.payload = acp::TextContent{.text = std::move(text)};
    return acp::SessionUpdate(acp::SessionUpdateKind::AgentMessageChunk, std::move(chunk));
}

// A tool call that starts, and the update that completes it.
inline std::pair<acp::SessionUpdate, acp::SessionUpdate> tool_call_started_and_done(const std::string& id,
                                                                                    const std::string& title) {
    return {
        update_of(fmt::format(
            R"({{"sessionUpdate":"tool_call","toolCallId":"{}","title":"{}","kind":"read","status":"in_progress"}})",
            id, title)),
        update_of(fmt::format(R"({{"sessionUpdate":"tool_call_update","toolCallId":"{}","status":"completed"}})", id))};
}

// The tool calls of one turn, each of its own file.
inline std::vector<std::pair<acp::SessionUpdate, acp::SessionUpdate>> tool_calls_of_one_turn(std::size_t calls) {
    std::vector<std::pair<acp::SessionUpdate, acp::SessionUpdate>> updates;
    updates.reserve(calls);
    for (std::size_t i = 0; i < calls; ++i)
        updates.push_back(tool_call_started_and_done(fmt::format("call-{}", i), fmt::format("Read src/f{}.rs", i)));
    return updates;
}

}  // namespace bench_support
