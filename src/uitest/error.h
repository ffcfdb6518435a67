#pragma once

#include <string_view>

#include "base/error.h"

namespace uitest {

enum class UitestErrorKind {
    // A file or a record could not be read.
    Read,
    // A file could not be written.
    Write,
    // A request was refused before anything was done.
    Refused,
};
constexpr std::string_view error_domain(UitestErrorKind) { return "uitest"; }

}  // namespace uitest
