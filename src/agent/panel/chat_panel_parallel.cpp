/*
 * Starts one chat per lane with the same prompt, each in its lane's folder and with its lane's
 * agent. The first chat started replaces the one shown in the panel, while the rest run without
 * being shown. The composer is cleared and focused at the end.
 */
#include <fmt/format.h>

#include "agent/hub/workspace_chats.h"
#include "agent/notes/prompt_block.h"
#include "agent/panel/chat_panel.h"
#include "base/assert.h"

namespace agent {

void ChatPanel::start_parallel(const std::vector<ParallelStart>& lanes, std::string_view label,
                               const std::string& prompt, Cx& cx) {
    runtime::App& app = cx.app();
    std::optional<runtime::Entity<ChatThread>> first;
    for (const ParallelStart& lane : lanes) {
        // A lane without an agent is skipped, and the remaining lanes still start.
        if (!QM_ASSERT(lane.agent)) continue;
        ChatSpec spec = chat_spec();
        spec.folder = lane.folder;
        spec.extra_folders.clear();
        spec.no_folder = false;
        spec.lane = true;
        auto thread = ChatThread::create(app, chat_services(app, m_store), std::move(spec), chat_agent_of(*lane.agent));
        std::shared_ptr<ChatConnection> link = connection_of(thread.read(app), app);
        QueuedPrompt message;
        message.text = prompt;
        // Label "Fix" and agent "A" give the title "Fix · A", which tells the lanes' chats apart.
        message.title = fmt::format("{} \u00b7 {}", label, lane.agent->name);
        message.content = {text_block(prompt)};
        thread.update(
            app, [&](ChatThread& t, ChatThread::Cx& tcx) { t.start_turn(std::move(message), std::move(link), tcx); });
        // The workspace's chats keep the others alive; only the first is shown here.
        when_stored(thread, lane.stored, cx);
        // Moved from only here, after the turn has started and when_stored has used the handle.
        if (!first) first = std::move(thread);
    }
    if (first) {
        end_pending(cx);
        m_notice.reset();
        m_cli.reset();
        m_history.all_chats_view = false;
        m_history.open = false;
        replace_thread(std::move(*first), cx);
    }
    clear_sent_composer();
    cx.emit(ChatPanelEvent{panel_event::Changed{}});
    focus_composer(cx);
    cx.notify();
}

}  // namespace agent
