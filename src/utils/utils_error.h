#pragma once

// The failures the utilities report themselves, beside the messages their
// tools give as plain errors.

#include <string_view>

namespace utils {

enum class UtilsErrorKind {
    // A SQLite file could not be opened or read the way the tools read it.
    Sqlite = 1,
};
std::string_view error_domain(UtilsErrorKind);

}  // namespace utils
