#include "agent/panel/chat_panel.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

// Getting a chat ready before its agent can start: the step shown while
// its folder is prepared, and what the end of the preparation does.

namespace agent {

bool ChatPanel::end_pending(Cx& cx) {
    if (!m_start.end()) return false;
    m_chats.update(cx.app(), [](WorkspaceChats& c, WorkspaceChats::Cx& wcx) { c.set_starting(wcx, std::nullopt); });
    return true;
}

void ChatPanel::set_pending_start(std::optional<PendingStart> start, Cx& cx) {
    m_pending_start = std::move(start);
    cx.notify();
}

void ChatPanel::begin_start(std::optional<std::string> text, std::string step, Cx& cx) {
    const StartingChat starting = m_start.begin(std::move(text), std::move(step), cx.app().now(), untitled_start_title);
    m_chats.update(cx.app(), [&](WorkspaceChats& c, WorkspaceChats::Cx& wcx) { c.set_starting(wcx, starting); });
    // The elapsed time moves: the panel is drawn again every second while
    // the start is under way. Replacing the ticker stops the earlier one.
    m_start.set_ticker(cx.spawn([](runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            co_await app.timer(std::chrono::seconds(1));
            if (!weak.update(app, [](ChatPanel&, Cx& pcx) { pcx.notify(); })) co_return;
        }
    }));
    cx.notify();
}

void ChatPanel::start_from_submit(Cx& cx) {
    const PendingStart& pending = *m_pending_start;
    begin_start(pending.text, pending.starter->step, cx);
    // A new start hides the last error.
    m_notice.reset();
    runtime::Task<base::Result<void>> preparing = pending.starter->run(cx.app());
    m_start.set_task(cx.spawn([preparing = std::move(preparing)](runtime::WeakEntity<ChatPanel> weak,
                                                                 runtime::App& app) mutable -> runtime::Task<void> {
        base::Result<void> prepared = co_await std::move(preparing);
        (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) { panel.finish_start(std::move(prepared), pcx); });
    }));
    cx.notify();
}

void ChatPanel::finish_start(base::Result<void> prepared, Cx& cx) {
    end_pending(cx);
    if (!prepared) {
        QM_WARN("preparing a chat's folder failed: {}", prepared.error().with_causes());
        // With its causes: a step's name alone ("fetching #5") reads as
        // progress, not as what went wrong.
        m_notice = prepared.error().with_causes();
        cx.notify();
        return;
    }
    open_prepared_chat(cx);
    // What the composer holds now goes, edits made while waiting included.
    send(cx);
    cx.notify();
}

void ChatPanel::show_error(std::string text, Cx& cx) {
    end_pending(cx);
    m_notice = std::move(text);
    cx.notify();
}

void ChatPanel::show_pending(std::optional<std::string> title, std::string step, Cx& cx) {
    m_notice.reset();
    begin_start(std::move(title), std::move(step), cx);
}

void ChatPanel::set_pending_title(std::optional<std::string> title, Cx& cx) {
    m_pending_title = std::move(title);
    cx.notify();
}

void ChatPanel::set_custom_empty(std::optional<CustomEmpty> empty, Cx& cx) {
    m_custom_empty = std::move(empty);
    cx.notify();
}

void ChatPanel::set_placeholder(std::optional<std::string> text, Cx& cx) {
    m_placeholder = std::move(text);
    cx.notify();
}

void ChatPanel::clear_pending(Cx& cx) {
    if (end_pending(cx)) cx.notify();
}

}  // namespace agent
