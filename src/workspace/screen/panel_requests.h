#pragma once

// What other views ask of a chat panel, each as one update of the panel
// with the values it captured. A panel that is gone runs nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "runtime/app.h"
#include "store/sessions.h"

namespace workspace::panel_requests {

using Panel = runtime::WeakEntity<agent::ChatPanel>;

// A label for what is attached and the text the composer gets.
struct LabelledText {
    std::string label;
    std::string text;
};

void focus_composer(const Panel& panel, runtime::App& app);
void open_stored_chat(const Panel& panel, store::Session row, runtime::App& app);
// In list order; one equal to an attachment already there is not added again.
void add_attachments(const Panel& panel, std::vector<agent::ComposerAttachment> attachments, runtime::App& app);
void set_pull_request_mentions(const Panel& panel, std::vector<agent::ChatPullRequest> pulls, runtime::App& app);
// While the chat's agent works, the reference and the text go to it as one
// message; otherwise the reference waits in the composer with the text
// beside what the user was writing, for the user to send. The reference's
// `on_sent` is called once the message carrying it went (at once when the
// chat runs in its command-line program).
void hand_over(const Panel& panel, agent::ComposerAttachment reference, std::optional<LabelledText> labelled,
               runtime::App& app);
// The notes as the reference of a hand-over; `taken` is called once the
// message carrying them was sent.
void send_review_notes(const Panel& panel, std::string notes, std::function<void(runtime::App&)> taken,
                       runtime::App& app);
// A fresh chat whose composer holds the text.
void start_with_text(const Panel& panel, LabelledText labelled, runtime::App& app);
void clear_start_state(const Panel& panel, runtime::App& app);
// "Could not start the review: " and the error, or the start state cleared.
void report_review_start(const Panel& panel, std::optional<std::string> error, runtime::App& app);
// While the chat's agent opens in its command-line program: "Opening
// <agent>'s CLI…" in place of the chat, the one-line message emptied. The
// program's form ends it once the program runs or failed to start.
void show_cli_opening(const Panel& panel, std::string_view agent_name, runtime::App& app);

}  // namespace workspace::panel_requests
