#pragma once

#include <string_view>

#include "base/error.h"

namespace av {

enum class AvErrorKind {
    // A library or one of the functions this program calls is missing.
    NotLoaded = 1,
};
constexpr std::string_view error_domain(AvErrorKind) { return "av"; }

inline constexpr std::string_view load_failure = "The video libraries could not be loaded";

// Opens FFmpeg's libraries (the versions the program was built against) at
// the first call; later calls give the same answer. The program calls
// FFmpeg's functions by their own names: each one opens the libraries when
// first called, so this is needed only to hear why they are missing before
// the first call.
base::Result<void> load();

namespace detail {
// The function of that name in the opened libraries; ends the program with
// the reason when the libraries or the function are missing.
void* symbol(const char* name);
}  // namespace detail

}  // namespace av
