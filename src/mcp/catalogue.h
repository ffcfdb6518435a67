#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"

namespace mcp {

// The one control request that a tool call becomes.
struct ControlCall {
    std::string_view method;
    base::Json params;
};

// One tool as agents see it and as the server carries it out. Every field is
// static; schemas are built afresh on each listing.
struct ToolDef {
    std::string_view name;
    std::string_view description;
    base::Json (*input_schema)();
    // Arguments (taken over), the session's project id and the agent's name.
    ControlCall (*to_call)(base::Json arguments, std::int64_t project_id, std::string_view agent);
    // Never fails, whatever shape the answer has.
    std::string (*to_text)(const base::Json& answer);
};

// Every tool, in the order agents see them.
std::span<const ToolDef> catalogue();
// Byte-for-byte lookup; null when no tool has the name.
const ToolDef* find_tool(std::string_view name);
// The "tools" array of a listing: name, description and schema of each tool.
base::Json tool_list_entries();

// Pieces the families share.
base::Json no_arguments_schema();
// The arguments (an empty object unless they are one) with "project_id" set,
// in place when the agent gave one, else last.
base::Json with_project(base::Json arguments, std::int64_t project_id);
// The answer's "text" when it is a string, else the empty text.
std::string answer_text(const base::Json& answer);
// One image item per element of the answer's "images" array.
base::Json image_contents(const base::Json& answer);

// A published folder or file as the program reads it: an absolute path
// unchanged, else joined to this process's folder without normalising;
// nothing when that folder cannot be read.
std::optional<std::string> absolute_source(const std::string& source);

// The families, each in its own order; the catalogue joins them.
std::span<const ToolDef> artifact_tools();
std::span<const ToolDef> board_tools();
std::span<const ToolDef> browser_tools();
std::span<const ToolDef> chrome_tools();
std::span<const ToolDef> deck_tools();
std::span<const ToolDef> device_tools();
std::span<const ToolDef> run_tools();
std::span<const ToolDef> studio_tools();
std::span<const ToolDef> test_tools();
std::span<const ToolDef> theme_tools();
std::span<const ToolDef> todo_tools();
std::span<const ToolDef> util_tools();

}  // namespace mcp
