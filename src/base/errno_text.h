#pragma once

// The system's words for an errno, taken on any thread: `std::strerror` may
// hand back a buffer that another thread's call overwrites.

#include <string>

#include "base/error.h"

namespace base {

// The C library's words for `code`, as `std::strerror` gives them ("No such
// file or directory"; "Success" for 0; "Unknown error N" for a number it does
// not know).
std::string errno_text(int code);

// An error whose message is `context` and whose one cause is the text of
// `code`.
Error errno_error(std::string context, int code);

template <ComponentErrorKind E>
Error errno_error(E kind, std::string context, int code) {
    return errno_error(std::move(context), code).with_kind(kind);
}

}  // namespace base
