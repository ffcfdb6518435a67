#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/records/tool_kind.h"
#include "base/json.h"

namespace agent {

// A readable label for a tool call whose title is a tool name, ": " and its
// JSON arguments ("read_file: {\"path\": ...}" becomes "Read src/a.rs").
// Titles of any other form come back unchanged.
std::string tool_call_label(std::string_view title, ToolKind kind, const std::optional<base::Json>& raw_input);

}  // namespace agent
