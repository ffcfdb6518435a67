#pragma once

// The failures of reading and writing the records the chat hub keeps: kept
// below every record so that the readers of agent options and profiles share
// them with the readers of chat entries.

#include <string_view>

namespace agent {

enum class HubErrorKind {
    // A stored body that does not read as an entry.
    Unreadable = 1,
    // An entry that cannot be written (a path that is not valid UTF-8).
    Unwritable,
    // The store refused a read or a write.
    Store,
    // A one-shot job that did not give an answer.
    Job,
};
constexpr std::string_view error_domain(HubErrorKind) { return "agent.hub"; }

}  // namespace agent
