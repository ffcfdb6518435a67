/*
 * Reads and writes the chat lists kept beside the screens. A load collects pinned chats and one
 * list per workspace into a SidebarChats, which apply_sidebar_chats later compares with what the
 * window holds. Pins and done marks are stored as lists of ids; changing them is a read, an edit
 * and a save, so two such changes must not overlap.
 */
#include "workspace/operations/chat_lists.h"

#include <algorithm>

#include "base/log.h"
#include "workspace/operations/typed_settings.h"

namespace workspace {

std::vector<store::Session> read_pinned_chats(const store::StoreHandle& store) {
    std::vector<store::Session> pinned;
    for (auto id : load_setting_ids(store, sidebar_pinned_key)) {
        auto chat = store::get_session(store, id);
        // The outer test covers a failed read, the inner one a chat that no longer exists.
        if (chat && *chat) pinned.push_back(std::move(**chat));
    }
    return pinned;
}

SidebarChats load_sidebar_chats(const store::StoreHandle& store, const std::vector<std::int64_t>& workspaces) {
    SidebarChats out;
    out.pinned = read_pinned_chats(store);
    out.lists.reserve(workspaces.size());
    for (auto id : workspaces) {
        auto chats = store::sessions_of_project(store, id);
        // A failed read still adds a pair, so the result keeps one entry for each workspace asked
        // for.
        out.lists.emplace_back(id, chats ? std::move(*chats) : std::vector<store::Session>{});
    }
    return out;
}

bool apply_sidebar_chats(std::vector<store::Session>& pinned, ChatListMap& lists, SidebarChats result,
                         const std::vector<std::int64_t>& without_screen) {
    // The comparison has to come before the move, which replaces the old list.
    bool changed = pinned != result.pinned;
    pinned = std::move(result.pinned);
    auto wanted = [&](std::int64_t id) {
        return std::find(without_screen.begin(), without_screen.end(), id) != without_screen.end();
    };
    std::erase_if(lists, [&](const auto& entry) { return !wanted(entry.first); });
    for (auto& [id, chats] : result.lists) {
        if (!wanted(id)) continue;
        auto held = lists.find(id);
        // Leaving an equal list alone keeps the same shared pointer, which is how its holders see
        // that nothing changed.
        if (held != lists.end() && held->second && *held->second == chats) continue;
        // A new vector is made instead of editing the old one, so a view still holding the old
        // pointer keeps a stable list.
        lists[id] = std::make_shared<const std::vector<store::Session>>(std::move(chats));
        changed = true;
    }
    return changed;
}

base::Result<void> toggle_pinned_chat(const store::StoreHandle& store, std::int64_t chat) {
    auto ids = load_setting_ids(store, sidebar_pinned_key);
    if (auto at = std::find(ids.begin(), ids.end(), chat); at != ids.end()) {
        ids.erase(at);
    } else {
        ids.push_back(chat);
    }
    auto saved = save_setting_ids(store, sidebar_pinned_key, ids);
    if (!saved) QM_WARN("saving the pinned chats failed: {}", saved.error().with_causes());
    return saved;
}

base::Result<std::set<std::int64_t>> change_settled_chats(const store::StoreHandle& store,
                                                          const std::set<std::int64_t>& marked,
                                                          const std::set<std::int64_t>& unmarked) {
    std::set<std::int64_t> settled;
    for (auto id : load_setting_ids(store, sidebar_settled_key)) settled.insert(id);
    settled.insert(marked.begin(), marked.end());
    // Unmarking comes last, so an id in both sets ends up unmarked: stored {1, 2}, marked {3},
    // unmarked {2, 3} leaves {1}.
    for (auto id : unmarked) settled.erase(id);
    // A std::set walks in ascending order already.
    std::vector<std::int64_t> ids(settled.begin(), settled.end());
    if (auto saved = save_setting_ids(store, sidebar_settled_key, ids); !saved) {
        QM_WARN("saving the chats marked done failed: {}", saved.error().with_causes());
        return std::unexpected(std::move(saved).error());
    }
    return settled;
}

std::set<std::int64_t> read_settled_chats(const store::StoreHandle& store) {
    std::set<std::int64_t> settled;
    // Marks of deleted chats are only skipped here; the setting itself is not rewritten.
    for (auto id : load_setting_ids(store, sidebar_settled_key)) {
        auto chat = store::get_session(store, id);
        if (chat && *chat) settled.insert(id);
    }
    return settled;
}

}  // namespace workspace
