#pragma once

// Text that reaches an agent from the web travels inside a fixed frame that
// names where it came from and tells the agent to read it as data, so that a
// page cannot pose as the user's instructions.

#include <string>
#include <string_view>

namespace workspace::browser_inbox {

// "From <source> (text from the web: ...):" over the content wrapped in a
// <web-page> element. Quotes and control characters of the source become
// spaces; a closing tag inside the content is escaped so it cannot end the
// frame early.
std::string web_text_block(std::string_view source, std::string_view content);

}  // namespace workspace::browser_inbox
