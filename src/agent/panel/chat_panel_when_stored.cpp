#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_panel.h"

namespace agent {

void ChatPanel::when_stored(const runtime::Entity<ChatThread>& thread, ChatStored told, Cx& cx) {
    runtime::App& app = cx.app();
    if (const auto& row = thread.read(app).session()) {
        const std::int64_t id = row->id;
        m_chats.update(app, [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) { c.insert(wcx, id, thread); });
        if (told) told(id, app);
        return;
    }
    // The row is made at once only when the store's writer is free that
    // moment; another write (the typed text's keeper, an earlier chat's
    // save) defers it to the writer's lane, and the id comes with the event.
    BackgroundChat kept{thread, {}};
    kept.stored = cx.subscribe<ChatThreadEvent>(thread, [weak = thread.downgrade(), told = std::move(told)](
                                                            ChatPanel& panel, const ChatThreadEvent& event, Cx& pcx) {
        const auto* stored = std::get_if<thread_event::SessionRowCreated>(&event);
        auto live = weak.upgrade();
        if (!stored || !live) return;
        const std::int64_t id = stored->row.id;
        panel.m_chats.update(pcx.app(), [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) {
            c.insert(wcx, id, live);
            wcx.emit(ChatsChanged{});
        });
        if (told) told(id, pcx.app());
        // Deferred: the subscription being run is this one.
        pcx.defer([weak_panel = pcx.weak_entity(), thread = live.entity_id()](runtime::App& app) {
            (void)weak_panel.update(app, [&](ChatPanel& p) {
                std::erase_if(p.m_background_chats,
                              [&](const BackgroundChat& b) { return b.thread.entity_id() == thread; });
            });
        });
    });
    m_background_chats.push_back(std::move(kept));
}

}  // namespace agent
