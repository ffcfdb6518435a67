#pragma once

// Two readers of a tool call's argument object as agents write it: the one
// line that stands for the call in a transcript, and the file paths it names.
// Both take JSON of any shape and never fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace agent {

// "name: detail" from the first of "command", "cmd", "file_path", "path",
// "pattern", "url", "description" that holds a string or an array; the
// detail is its first line, at most 160 characters. The name alone when
// that detail is empty or no key holds one.
std::string tool_call_summary(std::string_view name, const base::Json& arguments);
// The string items, joined with single spaces.
std::string join_string_items(const base::Json& items);
// The paths an input names, in the order of its path keys, then "paths".
std::vector<std::string> tool_input_paths(const std::optional<base::Json>& input);

}  // namespace agent
