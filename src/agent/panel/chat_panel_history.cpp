/*
 * Lists the project's stored chats and answers clicks on them. A read runs in the background and
 * returns through history_loaded, which replaces the rows, or on failure empties them and sets a
 * notice. The popover and the all-chats view share those rows, and opening either one starts a
 * fresh read. Choosing a row or one of its buttons emits an event, so the chat is not switched
 * here.
 */
#include "agent/panel/chat_panel.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/connection/workspace_folders.h"
#include "base/log.h"

// The chat history: reading the stored chats, their rows, the history
// popover and the all-chats view.

namespace agent {

void ChatPanel::reload_history(Cx& cx) {
    // A panel whose chat starts in a prepared folder lists the chats of that folder.
    std::optional<std::string> wanted;
    // The pending start's folder wins over m_folder; with neither, nothing is filtered and the
    // project's rows are all kept.
    if (m_pending_start)
        wanted = path_text(m_pending_start->folder);
    else if (m_folder)
        wanted = path_text(*m_folder);
    // The lambda captures copies, so the background read touches no panel member, and the weak
    // handle lets the panel go away meanwhile.
    m_history.reading = cx.spawn([db = m_store, id = m_workspace.id, wanted = std::move(wanted)](
                                     runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto reading = app.background().spawn([db, id, wanted]() -> base::Result<std::vector<store::Session>> {
            auto rows = store::sessions_of_project(db, id);
            // Once a folder is wanted, rows without a cwd go too. Paths compare as exact text:
            // "/a/b" does not match "/a/b/".
            if (rows && wanted)
                std::erase_if(*rows, [&](const store::Session& row) { return !row.cwd || *row.cwd != *wanted; });
            return rows;
        });
        base::Result<std::vector<store::Session>> rows = co_await std::move(reading);
        (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) { panel.history_loaded(std::move(rows), pcx); });
    });
}

void ChatPanel::history_loaded(base::Result<std::vector<store::Session>> rows, Cx& cx) {
    if (!rows) {
        QM_WARN("reloading the chat history failed: {}", rows.error().with_causes());
        m_history.rows.clear();
        m_notice = fmt::format("Could not read the chat history: {}", rows.error().with_causes());
    } else {
        m_history.rows = std::move(*rows);
    }
    cx.notify();
}

HistoryRow ChatPanel::history_row(const store::Session& row, const runtime::App& app) const {
    HistoryRow out{row, false, std::nullopt, std::nullopt, std::nullopt};
    std::optional<std::int64_t> current;
    // While m_cli is set, its chat_id alone decides and the thread's session is not consulted. If
    // neither gives an id, no row is current.
    if (m_cli)
        current = m_cli->chat_id;
    else if (const auto& stored = m_thread.read(app).session())
        current = stored->id;
    out.is_current = current && *current == row.id;
    out.status = m_chats.read(app).chat_status(app, row.id);
    if (m_row_mark) out.mark = m_row_mark(row.id);
    if (m_done_source) out.done = m_done_source(row.id, app);
    return out;
}

void ChatPanel::toggle_history(Cx& cx) {
    m_history.open = !m_history.open;
    if (m_history.open) reload_history(cx);
    cx.notify();
}

void ChatPanel::show_all_chats(Cx& cx) {
    m_history.open = false;
    m_history.all_chats_view = true;
    reload_history(cx);
    cx.notify();
}

void ChatPanel::history_row_clicked(const store::Session& row, Cx& cx) {
    m_history.open = false;
    m_history.all_chats_view = false;
    cx.emit(ChatPanelEvent{panel_event::OpenChat{row.id}});
    cx.notify();
}

void ChatPanel::history_row_button(ChatRowAction action, const store::Session& row, Cx& cx) {
    // Done leaves the popover as it is; other actions close it.
    if (action != ChatRowAction::Done) m_history.open = false;
    cx.emit(ChatPanelEvent{panel_event::ChatRow{action, row}});
    cx.notify();
}

void ChatPanel::all_chats_close(Cx& cx) {
    m_history.all_chats_view = false;
    if (!m_cli) focus_composer(cx);
    cx.notify();
}

}  // namespace agent
