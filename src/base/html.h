#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` with the five characters HTML gives meaning (& < > " ') written
// as entities, so that it reads as itself in an element or a quoted
// attribute.
std::string escape_html(std::string_view text);

}  // namespace base
