#pragma once

// The read-only view of a conversation the user cannot write into (an agent
// program's own session, or one run in a terminal): what each frame draws
// and the one control that offers to go on with it in a new chat. The
// drawing itself comes with the widgets; this is what it reads and does.

#include <optional>
#include <string>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/thread/chat_thread.h"
#include "runtime/app.h"

namespace agent {

struct TranscriptView {
    runtime::Entity<ChatThread> thread;
    // The header offers "Continue in a chat".
    bool can_continue = false;
};

// The user picked an agent to go on with the conversation in a new chat.
struct ContinueInChat {
    std::string context;
    std::string title;
    const SupportedAgent* agent = nullptr;
};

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

// Builds the frame; a thread whose copy of the chat view mode is behind the
// application's takes the new mode and has every row measured again.
TranscriptFrame transcript_frame(const runtime::Entity<TranscriptView>& view, runtime::App& app);

// The "Continue in a chat" menu: every supported agent, installed or not.
std::vector<const SupportedAgent*> continue_menu_agents();

// Emits ContinueInChat with the thread's hand-over; nothing when it has none.
void continue_in_chat(const runtime::Entity<TranscriptView>& view, const SupportedAgent& agent, runtime::App& app);

}  // namespace agent
