/*
 * Works out what a read-only transcript draws and carries out its one action. The view entity
 * holds the thread and a flag; each frame is computed from them afresh, and the continue action
 * turns the thread's hand-over into a ContinueInChat event for whoever listens to the view.
 */
#include "agent/panel/transcript_view.h"

#include "agent/panel/thread_chats.h"

namespace agent {

runtime::Entity<TranscriptView> open_transcript_view(runtime::App& app, runtime::Entity<ChatThread> thread,
                                                     bool can_continue) {
    return app.new_entity<TranscriptView>([&] { return TranscriptView{std::move(thread), can_continue}; });
}

TranscriptFrame transcript_frame(const runtime::Entity<TranscriptView>& view, const runtime::App& app) {
    TranscriptFrame frame;
    const TranscriptView& shown = view.read(app);
    // An empty thread returns before the header is filled in, so it offers no continue button even
    // when can_continue is set.
    if (shown.thread.read(app).entries().empty()) {
        frame.empty_text = "Nothing in this session yet.";
        return frame;
    }
    frame.header_label = "Read only";
    if (shown.can_continue)
        frame.continue_button = TranscriptButton{"cli-transcript-continue", "Continue in a chat",
                                                 "A new chat that starts from this session, with any agent"};
    frame.list_id = "cli-transcript";
    return frame;
}

std::vector<const SupportedAgent*> continue_menu_agents() {
    std::vector<const SupportedAgent*> out;
    // The pointers lead into the supported agents table, so callers hold rows and not copies.
    for (const SupportedAgent& row : supported_agents()) out.push_back(&row);
    return out;
}

void continue_in_chat(const runtime::Entity<TranscriptView>& view, const SupportedAgent& agent, runtime::App& app) {
    view.update(app, [&](TranscriptView& shown, runtime::Context<TranscriptView>& cx) {
        // Taken at the click, so the hand-over has the entries of that moment.
        auto handover = handover_of(shown.thread.read(app));
        if (!handover) return;
        cx.emit(ContinueInChat{&agent, std::move(handover->first), std::move(handover->second)});
    });
}

}  // namespace agent
