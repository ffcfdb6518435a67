#pragma once

// What the chats of a workspace tell about each chat: its state, the line
// shown for it, and the short excerpt of its last reply.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/hub/workspace_info.h"
#include "agent/records/thread_entry.h"

namespace agent {

enum class ChatState : std::uint8_t { Asking = 0, Working = 1, Failed = 2, Unseen = 3, Idle = 4 };

struct ChatStatus {
    std::int64_t chat_id = 0;
    std::optional<std::string> text;
    std::string title;
    std::string agent_id;
    ChatState state = ChatState::Idle;
    // The chat's own line when its last turn was stopped rather than finished.
    std::optional<std::string> stopped = std::nullopt;
    // The chat's own line for how its work ended when no reply tells it (a
    // failure, a sign-in's answer), for what tells of the ending.
    std::optional<std::string> ending = std::nullopt;
    friend bool operator==(const ChatStatus&, const ChatStatus&) = default;
};

// What a thread shows of itself for its status.
struct ThreadStatusView {
    // The title of the newest question that still waits.
    std::optional<std::string> newest_question;
    bool running = false;
    // What the running turn does now.
    std::optional<std::string> current_step;
    const std::vector<ThreadEntry>* entries = nullptr;
    std::string title;
    std::string agent_id;
    // Prompts the user queued that have not been sent yet.
    bool holds_queued_prompts = false;
    // Entries the store has not taken yet; the thread keeps trying.
    bool unsaved = false;
    // The status line of the last agent message (none: there is none), when
    // the thread keeps it from one change to the next; unset, `status_of`
    // works it out from the entries.
    std::optional<std::optional<std::string>> reply_summary = std::nullopt;
    // The chat's line for a last turn or sign-in that was stopped, while nothing follows it.
    std::optional<std::string> stopped = std::nullopt;
    // The chat's line for a sign-in that was answered, while nothing follows it.
    std::optional<std::string> told = std::nullopt;
};

// What counting the chats needs of a thread: read at every frame of a window
// over every loaded chat, so nothing of its status view is built for it.
struct ThreadActivity {
    bool waiting = false;  // a question of it waits for an answer
    bool running = false;  // a turn of it runs, or a sign-in waits for its answer
};

// The first line that is neither blank nor a whole HTML comment, without its
// leading Markdown marks, "**" and backticks, cut to 140 characters with "…":
// the chat thread's summary line.
std::string status_line(std::string_view text);

// The text of the last agent message, searched from the end; it lives as
// long as the entry does.
std::optional<std::string_view> last_agent_message(const std::vector<ThreadEntry>& entries);
// The text of the last entry when it is an error; none otherwise.
std::optional<std::string> ending_error(const std::vector<ThreadEntry>& entries);

// Asking, else Working, else by the last entry: Failed, Unseen or Idle.
ChatStatus status_of(std::int64_t chat_id, const ThreadStatusView& thread, bool unseen);

// A new panel may keep its thread for a new chat when the thread was never
// used and is bound to the same agent and folders.
struct ThreadUse {
    bool stored = false;
    bool has_entries = false;
    bool queued = false;
    bool running = false;
    bool review_link = false;
    bool in_progress = false;
    bool pending_note = false;
};
bool is_fresh_for(const ThreadUse& use, std::string_view thread_agent_id, const WorkspaceInfo& thread_workspace,
                  std::string_view agent_id, const WorkspaceInfo& workspace);

// When the transcript goes back to following new entries after the user
// scrolled away: once the user has left it alone for 400 ms and it is
// within 48 px of the end.
class ScrollFollow {
public:
    static constexpr std::chrono::milliseconds settle_time{400};
    static constexpr double near_end = 48;

    bool following() const { return m_following; }
    // The user scrolled, leaving `distance` px to the end: scrolling away
    // from the end stops following, coming back may start it again.
    void user_scrolled(std::chrono::steady_clock::time_point now, double distance);
    void follow_if_near_end(std::chrono::steady_clock::time_point now, double distance);

private:
    bool m_following = true;
    std::optional<std::chrono::steady_clock::time_point> m_last_scroll;
};

}  // namespace agent
