#pragma once

#include <cstdint>

namespace agent {

// How much of a turn the chats show: every step, steps folded into runs, or
// only the replies and changes. The application holds one for all chats.
enum class ChatViewMode : std::uint8_t { Detailed = 0, Normal = 1, Summary = 2 };

}  // namespace agent
