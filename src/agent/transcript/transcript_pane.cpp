#include "agent/transcript/transcript_pane.h"

#include "agent/transcript/entry_view.h"

namespace agent {

TranscriptPane::TranscriptPane(runtime::Entity<ChatThread> thread, std::string id, Cx& cx)
    : m_thread(std::move(thread)), m_id(std::move(id)), m_rows(entry_view::transcript_rows(m_thread)) {
    m_watch = cx.observe(m_thread, [](TranscriptPane& self, Cx& pcx) {
        const ChatThread& shown = self.m_thread.read(pcx.app());
        // The list reads whether the button shows when it renders: a change
        // of it that came with a streamed piece alone is drawn all the same.
        if (shown.transcript_revision() != self.m_drawn_revision ||
            shown.scroll().read(pcx.app()).wants_jump() != self.m_drawn_jump)
            pcx.notify();
    });
}

runtime::Entity<TranscriptPane> TranscriptPane::create(runtime::App& app, runtime::Entity<ChatThread> thread,
                                                       std::string id) {
    return app.new_entity<TranscriptPane>([&](Cx& cx) { return TranscriptPane(std::move(thread), std::move(id), cx); });
}

gui::Element TranscriptPane::render(gui::Window& window, Cx& cx) {
    const ChatThread& shown = m_thread.read(cx.app());
    m_drawn_revision = shown.transcript_revision();
    m_drawn_jump = shown.scroll().read(cx.app()).wants_jump();
    return TranscriptList{.id = m_id, .scroll = shown.scroll(), .render_row = m_rows}.render(window, cx.app());
}

}  // namespace agent
