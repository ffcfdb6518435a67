#pragma once

#include <string_view>

namespace workspace {

// What went wrong in the application state, for callers that branch on it.
enum class WorkspaceErrorKind {
    // A stored record that does not read.
    Format,
    // A file the user picked that could not be read.
    File,
    // A control method's argument that is missing or not what it takes.
    Argument,
    // A window asked for by its handle that is no longer open.
    Gone,
};
constexpr std::string_view error_domain(WorkspaceErrorKind) { return "workspace"; }

}  // namespace workspace
