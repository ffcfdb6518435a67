#pragma once

// The texts the screen's answers to its tools show and send.

#include <string>
#include <string_view>

#include "workspace/screen/tool_events.h"

namespace workspace {

// The first line of the crash tagged "AndroidRuntime: " that is neither
// the "FATAL EXCEPTION" line nor the "Process: " line, trimmed; "The app
// crashed" without one.
std::string crash_summary(const AppCrash& crash);
// "<name> crashed on the device:" over the crash's lines in a code fence.
std::string crash_chat_text(std::string_view app_name, const AppCrash& crash);

// The review notes as the chat gets them: a label for the attachment and
// the request that goes with it.
inline constexpr std::string_view review_notes_label = "Review notes";
inline constexpr std::string_view review_notes_request =
    "Address the review notes attached, then say what you changed.";

}  // namespace workspace
