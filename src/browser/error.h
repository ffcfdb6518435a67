#pragma once

#include <string_view>

#include "base/error.h"

namespace browser {

// What went wrong with a built-in browser or a DevTools channel, for callers
// that branch on it (a page action that retries after a closed channel).
enum class BrowserErrorKind {
    // The channel went away while a command waited for its reply.
    Closed,
    // No reply came in time.
    NoAnswer,
    // The browser answered the command with an error.
    DevTools,
    // The command could not be written.
    SendFailed,
    // No browser program was found to start.
    NoBrowser,
    // The start was discarded by a stop that came in between.
    Stopped,
    // The browser program could not be started or did not speak DevTools.
    StartFailed,
};
constexpr std::string_view error_domain(BrowserErrorKind) { return "browser"; }

inline constexpr const char* browser_closed_message = "the browser closed";

}  // namespace browser
