#pragma once

// Fixed rules about what agents write: whether an option choice would let the
// agent act without asking, and the one line that sums up a message. (Whether
// an error means the agent must be signed in is `is_sign_in_error`; test
// counts are `test_counts`.)

#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/agent_options.h"

namespace agent {

// The choice's value and name name a mode without questions ("bypass",
// "full access", "yolo", "danger" ...), in any letter case.
bool gives_full_access(const OptionChoice& choice);
// The choices that do not, in their order.
std::vector<OptionChoice> safe_choices(const std::vector<OptionChoice>& choices);

// The first line that is not blank or an HTML comment, without heading,
// quote and list marks, bold marks and backticks, cut to 140 characters
// with "…" after a longer one.
std::string summary_line(std::string_view text);

}  // namespace agent
