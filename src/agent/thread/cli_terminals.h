#pragma once

// The way from a chat to its agent's own command-line program in a terminal
// of the workspace. The terminal component installs `CliTerminals`; whoever
// shows a chat asks `continue_in_cli` when the user switches it to the
// program, and shows the sentence it answers when the switch cannot happen.

#include <functional>

#include "agent/thread/chat_thread.h"
#include "base/error.h"
#include "runtime/app.h"

namespace agent {

struct CliTerminals {
    // Goes on with the conversation in the agent's program; the close task
    // in the hand-over is the terminal's to keep until it ends.
    std::function<base::Result<void>(CliHandover handover, runtime::App& app)> run;
};

// Refuses, leaving the chat as it was, while no terminal can take it;
// otherwise hands the chat over (or answers the chat's own refusal) and
// passes the hand-over to the terminal.
[[nodiscard]] base::Result<void> continue_in_cli(const runtime::Entity<ChatThread>& thread, runtime::App& app);

}  // namespace agent
