#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "agent/protocol/tool_call.h"

namespace agent {

// A tool call's kind as one byte. Codes outside 0 to 8 stand for a kind that
// neither the request nor the chat's entry named; every judgement treats them
// like a kind it does not cover.
enum class ToolKind : std::uint8_t { Read = 0, Edit, Delete, Move, Search, Execute, Think, Fetch, Other };

inline constexpr ToolKind unknown_tool_kind = static_cast<ToolKind>(0xFF);

// The protocol's word for a kind ("read" ... "other"); none for another word.
std::optional<ToolKind> tool_kind_from_name(std::string_view name);
std::string_view tool_kind_name(ToolKind kind);
// The protocol's kind as a code; "switch_mode" has none of the nine.
ToolKind tool_kind_of(acp::ToolCallKind kind);

}  // namespace agent
