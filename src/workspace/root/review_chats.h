#pragma once

// The review queue's chats in a workspace window: each review runs in the
// chat panel of its repository's review workspace, which the window lists
// and brings forward; the chats' states come from the app-wide chat hub.

#include <cstdint>

#include "github_view/queue.h"
#include "runtime/app.h"

namespace workspace {

// Makes the window the host of the queue's chats unless another open window
// is, so that one window owns the queue's notices.
void install_review_chats(runtime::App& app, std::uint64_t window_id);

}  // namespace workspace
