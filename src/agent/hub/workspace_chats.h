#pragma once

// The chats of a workspace and the chat hub over the program's chat thread.

#include <functional>
#include <optional>

#include "agent/connection/launch.h"
#include "agent/connection/supported_agents.h"
#include "agent/hub/chats.h"
#include "agent/thread/chat_thread.h"
#include "runtime/hooks.h"

namespace agent {

// What every chat of the program shares beyond the store (checkpoints,
// review reading, the tool server's helper, the inbox), made by the
// program's start-up. Without it a restored chat gets the store alone.
struct ChatServicesGlobal {
    std::function<ChatServices(const store::StoreHandle&)> make;
};
QM_HOOK(agent, ChatServicesGlobal);
ChatServices chat_services(const runtime::App& app, const store::StoreHandle& store);

// The program's start of a workspace's connections: the agent of the id
// (none for an id the table does not know) started for the workspace's
// folder and number under the account, with the profile's pairs, the
// program's own tool server and Cline's provider as the store holds them,
// and the chats' routing installed. A workspace without a folder of its own
// keeps its agents in the data folder. The agents are launched in
// `surroundings`.
ConnectionStarter live_connection_starter(LaunchEnvironment surroundings = default_launch_environment());

// The thread's view of a supported agent.
ChatAgent chat_agent_of(const SupportedAgent& agent);
ChatSpec chat_spec_of(const WorkspaceInfo& info);

// Ends a parallel run's lane's agent before its copy goes: the lane's chat,
// when it is loaded, says the sentence and takes no prompt any more, and
// every program started for the copy stops.
void end_lane(runtime::App& app, std::int64_t workspace_id, std::optional<std::int64_t> chat_id,
              const std::filesystem::path& copy, const std::string& sentence);

// A stored chat rebuilt from what was read of it (read_stored_chat): the
// agent of its row (the table's first when the id is unknown), its working
// folder when that still exists (a lane's chat: its copy, or no agent at all
// when the copy is gone), its entries, its review round and its
// chosen options.
runtime::Entity<ChatThread> restore_chat_thread(runtime::App& app, const store::StoreHandle& store,
                                                const WorkspaceInfo& info, store::Session session, StoredChat stored);

template <>
struct ChatThreadBinding<ChatThread> {
    using Event = ChatThreadEvent;
    static ThreadEventKind kind(const Event& event);
    static ThreadStatusView status(const ChatThread& thread, const runtime::App& app);
    static ThreadActivity activity(const ChatThread& thread, const runtime::App& app) {
        return {.waiting = thread.has_pending_question(app), .running = thread.busy()};
    }
    using Stored = StoredChat;
    static void save_entries(ChatThread& thread, runtime::Context<ChatThread>& cx) { thread.save_at_quit(cx); }
    static base::Result<StoredChat> read(const store::StoreHandle& store, const store::Session& session) {
        return read_stored_chat(store, session);
    }
    static runtime::Entity<ChatThread> restore(runtime::App& app, const store::StoreHandle& store,
                                               const WorkspaceInfo& info, store::Session session, StoredChat stored) {
        return restore_chat_thread(app, store, info, std::move(session), std::move(stored));
    }
    static std::optional<std::int64_t> chat_id(const ChatThread& thread) {
        return thread.session() ? std::optional(thread.session()->id) : std::nullopt;
    }
    static runtime::Entity<ChatThread> start_new(runtime::App& app, BasicWorkspaceChats<ChatThread>& chats,
                                                 const std::string& title, const std::string& prompt);
};

using WorkspaceChats = BasicWorkspaceChats<ChatThread>;
using ChatHub = BasicChatHub<ChatThread>;

// The program the chat talks to among the workspace's: the one held for its
// agent and account, or for a lane's chat the one started for its copy;
// started when none runs.
std::shared_ptr<ChatConnection> chat_connection(WorkspaceChats& chats, const ChatThread& thread, runtime::App& app);

}  // namespace agent
