#pragma once

// What a read-only transcript emits when the user picks an agent to go on
// with its conversation in a new chat.

#include <string>

#include "agent/connection/supported_agents.h"

namespace agent {

struct ContinueInChat {
    const SupportedAgent* agent = nullptr;
    // Tells the new agent what the conversation was about.
    std::string note;
    // The new chat's title.
    std::string title;
};

}  // namespace agent
