#pragma once

// A library of the program's own, built beside it and opened on first use:
// the libraries it links are mapped and relocated only by a session that
// needs them, not at every start. A module links those libraries and Qt
// alone, never the program's own code, so it holds no second copy of any of
// the program's state. It is never closed: its libraries may keep threads
// and state until the process ends.

#include <string_view>

#include "base/error.h"

namespace platform {

// The entry named `entry` in the module `file_name`, looked for beside the
// running program, then at `built_at` (where the build put it: the tests'
// programs lie elsewhere). An error in words when it is in neither place or
// lacks the entry. Opening it reads files: never on the UI thread unless
// the caller has no other.
[[nodiscard]] base::Result<void*> program_module_entry(std::string_view file_name, std::string_view built_at,
                                                       const char* entry);

}  // namespace platform
