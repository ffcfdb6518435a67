#pragma once

// The failures the agent views report themselves, beside those of the
// models they draw.

#include <string_view>

namespace agent {

enum class ViewsErrorKind {
    // A form's input cannot be used as typed.
    Refused = 1,
    // A file the view reads or writes could not be used.
    Io,
};
std::string_view error_domain(ViewsErrorKind);

}  // namespace agent
