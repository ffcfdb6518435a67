/*
 * Makes sure a terminal can take the chat before asking the chat to hand itself over, so that the
 * chat gives nothing up when there is nowhere to go.
 */
#include "agent/thread/cli_terminals.h"

namespace agent {

base::Result<void> continue_in_cli(const runtime::Entity<ChatThread>& thread, runtime::App& app) {
    const auto* terminals = app.try_global<CliTerminals>();
    if (!terminals || !terminals->run)
        return base::fail("Running an agent in a terminal of the workspace is not available yet.");
    // Stays the answer unless the callback runs and replaces it.
    base::Result<CliHandover> handover = base::fail("The chat is no longer open.");
    thread.update(app, [&](ChatThread& chat, ChatThread::Cx& cx) { handover = chat.hand_over_to_cli(cx); });
    if (!handover) return std::unexpected(std::move(handover).error());
    return terminals->run(std::move(*handover), app);
}

}  // namespace agent
