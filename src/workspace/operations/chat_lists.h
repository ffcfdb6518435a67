#pragma once

// The chats the workspace window lists besides its screens: the pinned
// chats, the chats marked done, and each screenless workspace's chats. The
// lists are read away from the UI thread and put in place on it, replacing
// a list only when what it holds changed, so that views holding the old one
// are not redrawn for nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/handle.h"
#include "store/sessions.h"

namespace workspace {

// One workspace's chats, newest first; shared and never changed once made.
using ChatList = std::shared_ptr<const std::vector<store::Session>>;
using ChatListMap = std::map<std::int64_t, ChatList>;

struct SidebarChats {
    // In the order of the pinned setting; deleted chats left out.
    std::vector<store::Session> pinned;
    // One pair per workspace asked for, in the order asked.
    std::vector<std::pair<std::int64_t, std::vector<store::Session>>> lists;
};

// Runs on the background executor: the pinned chats, then the chats of each
// workspace. Never fails: a chat that cannot be read is left out and a
// workspace whose chats cannot be read gets an empty list.
SidebarChats load_sidebar_chats(const store::StoreHandle& store, const std::vector<std::int64_t>& workspaces);

// The chats the pinned setting names, in its order; deleted or unreadable ones left out.
std::vector<store::Session> read_pinned_chats(const store::StoreHandle& store);

// Puts a finished load in place. `without_screen` are the listed workspaces
// that have no screen in the window, in list order: entries of others leave
// `lists` (which alone is no change). Answers whether the pinned chats or a
// kept list changed.
bool apply_sidebar_chats(std::vector<store::Session>& pinned, ChatListMap& lists, SidebarChats result,
                         const std::vector<std::int64_t>& without_screen);

// Pins an unpinned chat (appended) or unpins a pinned one (its first
// occurrence) and saves the list; a failed save is logged and answered.
[[nodiscard]] base::Result<void> toggle_pinned_chat(const store::StoreHandle& store, std::int64_t chat);

// Reads the stored done marks, adds `marked`, takes `unmarked` away and
// saves them (ascending): one write, so that marks asked one after another on
// the writer lane each build on the last. Answers the marks stored; a failed
// save is logged and answered.
[[nodiscard]] base::Result<std::set<std::int64_t>> change_settled_chats(const store::StoreHandle& store,
                                                                        const std::set<std::int64_t>& marked,
                                                                        const std::set<std::int64_t>& unmarked);
// The stored done marks whose chat still exists.
std::set<std::int64_t> read_settled_chats(const store::StoreHandle& store);

}  // namespace workspace
