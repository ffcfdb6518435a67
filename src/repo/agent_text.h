#pragma once

// Agents often wrap a short answer in a code fence or in quotation marks
// although they were asked for the text alone.

#include <string>
#include <string_view>

namespace repo {

// The answer without surrounding white space, one enclosing code fence (with
// its language line) and the double quotation marks at its two ends.
std::string tidy_agent_text(std::string_view text);

}  // namespace repo
