#pragma once

// The JSON file's "format" and "minify": the text laid out again without
// being read into values, so that the order of keys and the spelling of
// strings and numbers stay as written.

#include <string>
#include <string_view>

#include "base/error.h"

namespace preview {

// Success, or the parser's words for what it expected and where.
[[nodiscard]] base::Result<void> json_is_valid(std::string_view text);

// `text` must be valid JSON. Pretty: each member and element on a line of
// its own, `indent` spaces a level, ": " after keys; otherwise all on one
// line with no blanks. An empty object or array stays "{}" or "[]".
std::string reformat_json(std::string_view text, bool pretty, int indent = 2);

}  // namespace preview
