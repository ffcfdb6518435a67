#include "agent/panel/transcript_view.h"

#include "agent/hub/view_mode.h"
#include "agent/panel/thread_chats.h"

namespace agent {

TranscriptFrame transcript_frame(const runtime::Entity<TranscriptView>& view, runtime::App& app) {
    TranscriptFrame frame;
    const TranscriptView& shown = view.read(app);
    if (shown.thread.read(app).entries().empty()) {
        frame.empty_text = "Nothing in this session yet.";
        return frame;
    }
    const auto mode = static_cast<std::uint8_t>(view_mode(app));
    shown.thread.update(app, [&](ChatThread& thread) {
        if (thread.view_mode == mode) return;
        thread.view_mode = mode;
        thread.scroll.update(app, [](TranscriptScroll& scroll, runtime::Context<TranscriptScroll>& cx) {
            if (scroll.rows_changed(0, scroll.row_count())) cx.notify();
        });
    });
    frame.header_label = "Read only";
    if (shown.can_continue)
        frame.continue_button = TranscriptButton{"cli-transcript-continue", "Continue in a chat",
                                                 "A new chat that starts from this session, with any agent"};
    frame.list_id = "cli-transcript";
    return frame;
}

std::vector<const SupportedAgent*> continue_menu_agents() {
    std::vector<const SupportedAgent*> out;
    for (const SupportedAgent& row : supported_agents()) out.push_back(&row);
    return out;
}

void continue_in_chat(const runtime::Entity<TranscriptView>& view, const SupportedAgent& agent, runtime::App& app) {
    view.update(app, [&](TranscriptView& shown, runtime::Context<TranscriptView>& cx) {
        auto handover = handover_of(shown.thread.read(app));
        if (!handover) return;
        cx.emit(ContinueInChat{std::move(handover->first), std::move(handover->second), &agent});
    });
}

}  // namespace agent
