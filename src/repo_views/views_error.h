#pragma once

// The failures the repository views report themselves, beside those of the
// repository model they draw.

#include <string_view>

namespace repo_views {

enum class ViewsErrorKind {
    // What the user typed cannot be used.
    Refused = 1,
};
std::string_view error_domain(ViewsErrorKind);

}  // namespace repo_views
