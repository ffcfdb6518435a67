#pragma once

// The review queue's chats in a workspace window: each review runs in the
// chat panel of its repository's review workspace, which the window lists
// and brings forward; the chats' states come from the app-wide chat hub.

#include <cstdint>
#include <optional>
#include <string_view>

#include "github_view/queue.h"
#include "runtime/app.h"

namespace workspace {

// Makes the window the host of the queue's chats unless another open window
// is, so that one window owns the queue's notices.
void install_review_chats(runtime::App& app, std::uint64_t window_id);

// The window, while it shows the review workspace with its chat panel's
// CLI form and the agent is set to open as its own program; none otherwise,
// and the review then goes to the structured chat.
std::optional<std::uint64_t> review_cli_window(runtime::App& app, std::uint64_t window_id, std::int64_t project_id,
                                               std::string_view agent_id);

}  // namespace workspace
