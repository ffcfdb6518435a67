#pragma once

// The chat history a panel lists: the stored chats as last read, whether
// the history popover or the all-chats view is open, and the newest
// reading (a newer one replaces it).

#include <utility>
#include <vector>

#include "runtime/task.h"
#include "store/sessions.h"

namespace agent {

struct PanelHistory {
    std::vector<store::Session> rows;
    bool open = false;
    bool all_chats_view = false;
    runtime::Task<void> reading;

    // Both close: a chat was chosen from either.
    void close_all() {
        open = false;
        all_chats_view = false;
    }
};

}  // namespace agent
