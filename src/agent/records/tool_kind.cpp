/*
 * Converts tool kinds between the one-byte code, the protocol's words and the protocol's own enum.
 * Words and codes share one table, in which a word's position is its code.
 */
#include "agent/records/tool_kind.h"

#include <array>

namespace agent {

namespace {
// Must keep the order of ToolKind: "execute" stands at 5, the value of ToolKind::Execute. A new
// kind needs its word at the same place.
constexpr std::array<std::string_view, 9> kind_names = {"read",    "edit",  "delete", "move", "search",
                                                        "execute", "think", "fetch",  "other"};
}

std::optional<ToolKind> tool_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name) return static_cast<ToolKind>(i);
    return std::nullopt;
}

// A code outside the table, such as 0xFF, gives "other", so an unknown kind that is named and read
// back becomes Other.
std::string_view tool_kind_name(ToolKind kind) {
    auto code = static_cast<std::size_t>(kind);
    return code < kind_names.size() ? kind_names[code] : "other";
}

// SwitchMode, and a value outside the enum, leave the switch and become the unknown kind.
ToolKind tool_kind_of(acp::ToolCallKind kind) {
    switch (kind) {
        case acp::ToolCallKind::Read:
            return ToolKind::Read;
        case acp::ToolCallKind::Edit:
            return ToolKind::Edit;
        case acp::ToolCallKind::Delete:
            return ToolKind::Delete;
        case acp::ToolCallKind::Move:
            return ToolKind::Move;
        case acp::ToolCallKind::Search:
            return ToolKind::Search;
        case acp::ToolCallKind::Execute:
            return ToolKind::Execute;
        case acp::ToolCallKind::Think:
            return ToolKind::Think;
        case acp::ToolCallKind::Fetch:
            return ToolKind::Fetch;
        case acp::ToolCallKind::Other:
            return ToolKind::Other;
        case acp::ToolCallKind::SwitchMode:
            break;
    }
    return unknown_tool_kind;
}

}  // namespace agent
