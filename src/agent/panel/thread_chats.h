#pragma once

// What the chat list and the panel need of the program's chat thread beyond
// the chats entity's own binding.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/hub/chats.h"
#include "agent/hub/workspace_chats.h"
#include "agent/hub/workspace_info.h"
#include "agent/panel/chat_list.h"
#include "agent/thread/chat_connection.h"
#include "agent/thread/chat_thread.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

// The supported agent of the id; the table's first row for an unknown id.
const SupportedAgent& supported_agent_or_first(std::string_view id);

// What a new chat needs to go on from this one: the takeover note and the
// first line of the first user entry with text ("Terminal session" when
// there is none); none without recent history.
std::optional<std::pair<std::string, std::string>> handover_of(const ChatThread& thread);

template <>
struct ChatListBinding<ChatThread> {
    using Question = runtime::Entity<PermissionRequest>;
    static std::optional<std::int64_t> chat_id(const ChatThread& thread) {
        return thread.session() ? std::optional(thread.session()->id) : std::nullopt;
    }
    static std::optional<Question> newest_waiting_question(const ChatThread& thread, const runtime::App& app);
    static void rename(ChatThread& thread, const std::string& title, runtime::Context<ChatThread>& cx);
};

// Every running connection of the agent across the workspaces, in order:
// those whose key, up to its first "#" (the account that follows it), is the
// agent's id.
std::vector<std::shared_ptr<ChatConnection>> connections_of_agent(
    const std::vector<runtime::Entity<WorkspaceChats>>& chats, std::string_view agent_id, const runtime::App& app);

// Every loaded chat of every workspace whose thread is alive, as
// (chat id, thread), in the hub's order.
std::vector<std::pair<std::int64_t, runtime::Entity<ChatThread>>> live_chats(const runtime::App& app);

}  // namespace agent
