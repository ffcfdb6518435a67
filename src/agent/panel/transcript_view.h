#pragma once

// The read-only view of a conversation the user cannot write into (an agent
// program's own session, or one run in a terminal): what each frame draws
// and the one control that offers to go on with it in a new chat. The
// drawing itself comes with the widgets; this is what it reads and does.

#include <optional>
#include <string>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/records/continue_in_chat.h"
#include "agent/thread/chat_thread.h"
#include "runtime/app.h"

namespace agent {

struct TranscriptView {
    runtime::Entity<ChatThread> thread;
    // The header offers "Continue in a chat".
    bool can_continue = false;
};

// A read-only view of the thread.
runtime::Entity<TranscriptView> open_transcript_view(runtime::App& app, runtime::Entity<ChatThread> thread,
                                                     bool can_continue);

struct TranscriptButton {
    std::string id;
    std::string label;
    std::string tooltip;
    friend bool operator==(const TranscriptButton&, const TranscriptButton&) = default;
};

// One frame: either the empty state alone, or the header and the list.
struct TranscriptFrame {
    std::optional<std::string> empty_text;
    std::string header_label;
    std::optional<TranscriptButton> continue_button;
    std::string list_id;
};

// What the frame draws; it reads and changes nothing.
TranscriptFrame transcript_frame(const runtime::Entity<TranscriptView>& view, const runtime::App& app);

// The "Continue in a chat" menu: every supported agent, installed or not.
std::vector<const SupportedAgent*> continue_menu_agents();

// Emits ContinueInChat with the thread's hand-over; nothing when it has none.
void continue_in_chat(const runtime::Entity<TranscriptView>& view, const SupportedAgent& agent, runtime::App& app);

}  // namespace agent
