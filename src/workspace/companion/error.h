#pragma once

#include <string_view>

namespace workspace {

// What went wrong in a companion window, for callers that branch on it.
enum class CompanionErrorKind {
    // The build or the running program lacks the hub the window needs.
    Missing,
    // The window system gave no window.
    Window,
    // A window asked for by its handle that is no longer open.
    Gone,
};
constexpr std::string_view error_domain(CompanionErrorKind) { return "companion"; }

}  // namespace workspace
