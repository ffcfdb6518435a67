#pragma once

// What the agent's own command-line program needs to go on with a chat that
// is handed over to it in a terminal of the workspace.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "store/sessions.h"

namespace agent {

struct CliHandover {
    // A copy of the chat's row when the chat is stored.
    std::optional<store::Session> stored_chat;
    std::filesystem::path folder;
    // Empty for the agent's default account.
    std::string account;
    // The session for the program to continue; none when the user wrote
    // nothing in the chat or no id is known.
    std::optional<std::string> session_id;
    // The values in force of the chat's first model and mode options, when set.
    std::optional<std::string> model;
    std::optional<std::string> mode;
    // The close of the chat's session while another chat of the connection
    // works; it ends at the agent's answer or after 5 seconds, and dropping
    // it gives the close up. Empty when the agent's process was ended instead.
    runtime::Task<void> close_task;
};

}  // namespace agent
