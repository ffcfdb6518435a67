#pragma once

#include <string_view>

#include "base/error.h"

namespace editing {

enum class EditingErrorKind { Io };
constexpr std::string_view error_domain(EditingErrorKind) { return "editing"; }

// A failed system call as an error whose message is the system's own text,
// which the viewer shows after its own sentence.
base::Error io_error(int error_number);

}  // namespace editing
