/*
 * Reads chat threads and the hub for the panel, anew on every call, so each result is a snapshot.
 * A thread's entries give the hand-over to a new chat, its pending questions give the newest one,
 * and the hub's workspaces give connections and live threads. Only the rename writes, and it does
 * so through the thread.
 */
#include "agent/panel/thread_chats.h"

#include <algorithm>

#include "agent/hub/own_files.h"
#include "agent/notes/notes.h"
#include "base/log.h"
#include "store/settings.h"

namespace agent {

// The result refers into the table itself; the fallback needs that table to have at least one row.
const SupportedAgent& supported_agent_or_first(std::string_view id) {
    const SupportedAgent* row = supported_agent(id);
    return row ? *row : supported_agents().front();
}

std::optional<std::pair<std::string, std::string>> handover_of(const ChatThread& thread) {
    // The note decides alone: without it the title is not even looked for.
    auto note = takeover_note(thread.entries(), thread.agent().info.display_name, thread.title());
    if (!note) return std::nullopt;
    std::string title = "Terminal session";
    for (const ThreadEntry& entry : thread.entries()) {
        const auto* user = std::get_if<UserMessage>(&entry);
        if (!user || user->text.empty()) continue;
        std::string_view line = user->text;
        if (std::size_t nl = line.find('\n'); nl != std::string_view::npos) {
            // The cut falls before the newline and also drops the "\r" of a Windows line end, so
            // "Fix it\r\nnow" gives "Fix it".
            line = line.substr(0, nl);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        title = std::string(line);
        break;
    }
    return std::pair(std::move(*note), std::move(title));
}

std::optional<runtime::Entity<PermissionRequest>> ChatListBinding<ChatThread>::newest_waiting_question(
    const ChatThread& thread, const runtime::App& app) {
    auto waiting = thread.pending_questions(app);
    if (waiting.empty()) return std::nullopt;
    // The last one is the newest only while pending_questions lists them oldest first.
    return waiting.back();
}

void ChatListBinding<ChatThread>::rename(ChatThread& thread, const std::string& title,
                                         runtime::Context<ChatThread>& cx) {
    thread.show_title(title, cx);
}

std::vector<std::shared_ptr<ChatConnection>> connections_of_agent(
    const std::vector<runtime::Entity<WorkspaceChats>>& chats, std::string_view agent_id, const runtime::App& app) {
    std::vector<std::shared_ptr<ChatConnection>> out;
    for (const auto& workspace : chats)
        for (const auto& [key, connection] : workspace.read(app).connections) {
            std::string_view owner = key;
            // Without a "#", find returns npos and substr keeps the whole key, so "a" and "a#2"
            // both belong to agent "a".
            owner = owner.substr(0, owner.find('#'));
            if (owner == agent_id && connection) out.push_back(connection);
        }
    return out;
}

std::vector<std::pair<std::int64_t, runtime::Entity<ChatThread>>> live_chats(const runtime::App& app) {
    std::vector<std::pair<std::int64_t, runtime::Entity<ChatThread>>> out;
    for (const auto& [workspace, chats] : ChatHub::all(app))
        for (const auto& [id, slot] : chats.read(app).chats)
            if (slot.thread) out.emplace_back(id, slot.thread);
    return out;
}

}  // namespace agent
