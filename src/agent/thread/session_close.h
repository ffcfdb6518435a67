#pragma once

// Closing an agent session that a chat lets go of, on the connection that
// held it. Nobody is told the outcome: a failure is only logged.

#include <memory>
#include <optional>
#include <string>

#include "agent/thread/chat_connection.h"
#include "runtime/executor.h"
#include "runtime/task.h"

namespace agent {

// The session to close is the live id; without one, the id the opening
// yields (none when it fails). Sends "session/close" only when the agent
// announced at its start that it can close sessions.
runtime::Task<void> close_chat_session(std::shared_ptr<ChatConnection> link, std::optional<std::string> session_id,
                                       runtime::Task<std::optional<std::string>> opening);
// The same, given up after 5 seconds; a close already sent is left to the
// call layer, which drops its late answer.
runtime::Task<void> close_chat_session_within(runtime::ForegroundExecutor foreground,
                                              std::shared_ptr<ChatConnection> link,
                                              std::optional<std::string> session_id,
                                              runtime::Task<std::optional<std::string>> opening);

}  // namespace agent
