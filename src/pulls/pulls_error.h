#pragma once

// The failures the pull-request models report themselves, beside those of
// the GitHub client and git that they pass on.

#include <string_view>

namespace pulls {

enum class PullsErrorKind {
    // A review copy or clone could not be made or kept.
    Copies = 1,
    // A reading thread broke down.
    Reading,
};
std::string_view error_domain(PullsErrorKind);

}  // namespace pulls
