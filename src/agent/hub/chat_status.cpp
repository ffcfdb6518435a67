/*
 * Works out what a chat list shows for a chat, whether an untouched thread can serve a new chat,
 * and when a transcript follows its end. The status comes from a snapshot of the thread: a waiting
 * question wins over a running turn, and only a chat with neither is judged by its last entry. The
 * scroll follower keeps its own state between calls and takes the time from its caller.
 */
#include "agent/hub/chat_status.h"

#include <filesystem>

#include "agent/thread/text_rules.h"

namespace agent {

std::string status_line(std::string_view text) { return summary_line(text); }

std::optional<std::string> ending_error(const std::vector<ThreadEntry>& entries) {
    if (entries.empty()) return std::nullopt;
    if (const auto* error = std::get_if<ErrorEntry>(&entries.back())) return error->text;
    // A notice marked as an error counts as well, but only as the last entry: anything after it
    // clears the failure.
    if (const auto* notice = std::get_if<NoticeEntry>(&entries.back()); notice && notice->is_error) return notice->text;
    return std::nullopt;
}

std::optional<std::string_view> last_agent_message(const std::vector<ThreadEntry>& entries) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (const auto* message = std::get_if<AgentMessageEntry>(&*entry)) return std::string_view(message->text);
    return std::nullopt;
}

ChatStatus status_of(std::int64_t chat_id, const ThreadStatusView& thread, bool unseen) {
    ChatStatus status;
    status.chat_id = chat_id;
    status.title = thread.title;
    status.agent_id = thread.agent_id;
    // Comes before the running check, since a turn may still run while its question waits.
    if (thread.newest_question) {
        status.state = ChatState::Asking;
        status.text = status_line(*thread.newest_question);
        return status;
    }
    if (thread.running) {
        status.state = ChatState::Working;
        if (thread.current_step) status.text = status_line(*thread.current_step);
        return status;
    }
    // Static, so that the reference below stays valid when the view has no entries.
    static const std::vector<ThreadEntry> none;
    const auto& entries = thread.entries ? *thread.entries : none;
    const std::optional<std::string> error = ending_error(entries);
    const bool failed = error.has_value();
    // A failure hides the unseen mark, and the stopped line is left out too.
    status.state = failed ? ChatState::Failed : unseen ? ChatState::Unseen : ChatState::Idle;
    if (!failed) status.stopped = thread.stopped;
    if (failed)
        status.ending = status_line(*error);
    else if (thread.told)
        status.ending = status_line(*thread.told);
    // The outer optional says that the summary is known, the inner one whether there is a message.
    // Known but empty leaves the text unset without searching the entries.
    if (thread.reply_summary)
        status.text = *thread.reply_summary;
    else if (auto reply = last_agent_message(entries))
        status.text = status_line(*reply);
    return status;
}

namespace {

// Component by component: a trailing separator or a doubled one makes no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto parts = [](const std::filesystem::path& p) {
        std::vector<std::filesystem::path> out;
        // Iterating "a/b/" yields "a", "b" and an empty part. Links and ".." are not resolved.
        for (const auto& part : p)
            if (!part.empty()) out.push_back(part);
        return out;
    };
    return parts(a) == parts(b);
}

}  // namespace

bool is_fresh_for(const ThreadUse& use, std::string_view thread_agent_id, const WorkspaceInfo& thread_workspace,
                  std::string_view agent_id, const WorkspaceInfo& workspace) {
    if (use.stored || use.has_entries || use.queued || use.running || use.review_link || use.in_progress ||
        use.pending_note)
        return false;
    if (thread_agent_id != agent_id) return false;
    if (thread_workspace.id != workspace.id || !same_path(thread_workspace.path, workspace.path) ||
        thread_workspace.github != workspace.github || thread_workspace.folders.size() != workspace.folders.size())
        return false;
    // The equal sizes checked above keep the index in range. Folders must match in order, and only
    // their paths are compared.
    for (std::size_t i = 0; i < workspace.folders.size(); ++i)
        if (!same_path(thread_workspace.folders[i].first, workspace.folders[i].first)) return false;
    return true;
}

void ScrollFollow::user_scrolled(std::chrono::steady_clock::time_point now, double distance) {
    // At exactly 48 px the view still follows; beyond that it stops.
    if (m_following && distance > near_end)
        m_following = false;
    else
        follow_if_near_end(now, distance);
    // Stamped after the check, which measures the pause since the previous scroll; stamped before,
    // the pause would be 0 and scrolling back could never resume following.
    m_last_scroll = now;
}

void ScrollFollow::follow_if_near_end(std::chrono::steady_clock::time_point now, double distance) {
    if (m_following) return;
    // After a scroll at 0 ms, a call at 399 ms changes nothing, while one at 400 ms may resume.
    if (m_last_scroll && now - *m_last_scroll < settle_time) return;
    if (distance <= near_end) m_following = true;
}

}  // namespace agent
