#pragma once

// The program's version, the one the build is given (the project's version
// in the top CMakeLists.txt): what the About page and `--version` show, the
// updater compares releases with and the update requests name.

#include <string_view>

namespace base {

// "0.8.2"; a literal, safe to read anywhere, a signal handler included.
std::string_view program_version();

}  // namespace base
