#pragma once

#include <string_view>

namespace theme {

// What went wrong in the theme sets, for callers that branch on it.
enum class ThemeErrorKind {
    // A theme text or block that does not read.
    Format,
    // A theme name that cannot be used (empty, built in, not a user theme).
    Name,
    // A file of the themes folder that could not be read, written or removed.
    File,
};
constexpr std::string_view error_domain(ThemeErrorKind) { return "theme"; }

}  // namespace theme
