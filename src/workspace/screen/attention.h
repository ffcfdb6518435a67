#pragma once

// The attention watch: once a second it looks at every chat of every open
// workspace and every agent program running in a workspace terminal, raises
// a system notification when one starts to wait for the user or its running
// turn ends while the user is not looking at it, and hands what waits and
// works on to the companion and to the Chrome link.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/app.h"

namespace workspace::attention {

// The values are shared with the chat hub's chat states.
enum class AttentionState : std::uint8_t { Waiting = 0, Working = 1, Failed = 2, Finished = 3, Idle = 4 };

struct AttentionKey {
    enum class Kind : std::uint8_t { Chat, TerminalAgent };
    Kind kind = Kind::Chat;
    std::int64_t chat = 0;
    std::string terminal = {};
    friend bool operator==(const AttentionKey&, const AttentionKey&) = default;
};

struct AttentionKeyHash {
    std::size_t operator()(const AttentionKey& key) const;
};

// A system notification: its identifier replaces one shown before.
struct AttentionNotice {
    std::string id = {};
    std::string title = {};
    std::string body = {};
    friend bool operator==(const AttentionNotice&, const AttentionNotice&) = default;
};

// One line of the Chrome extension's popup.
struct AgentStatusItem {
    std::string id = {};
    std::string title = {};
    std::string workspace = {};
    std::string text = {};
    friend bool operator==(const AgentStatusItem&, const AgentStatusItem&) = default;
};

struct CompanionActivity {
    struct Waiting {
        std::string id = {};
        std::string title = {};
        std::string text = {};
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    struct Ended {
        std::string id = {};
        std::string title = {};
        std::string text = {};
        bool error = false;
        // Stopped, not finished: `text` is the chat's own line saying so.
        bool stopped = false;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    std::vector<Waiting> waiting = {};
    std::vector<Ended> ended = {};
    std::uint32_t working = 0;
};

// What a tick sees of one chat.
struct ChatItem {
    std::int64_t chat_id = 0;
    std::optional<std::string> text = {};
    std::string title = {};
    AttentionState state = AttentionState::Idle;
    // The chat's own line when its last turn was stopped rather than finished.
    std::optional<std::string> stopped = {};
    // The chat's own line for how its work ended when no reply tells it (a
    // failure, a sign-in's answer).
    std::optional<std::string> ending = {};
};

// What a tick sees of one workspace's chats.
struct WorkspaceItems {
    std::int64_t workspace_id = 0;
    // The workspace's chats are drawn on a screen now.
    bool on_screen = false;
    std::optional<std::int64_t> active_chat = {};
    std::vector<ChatItem> chats = {};
};

// What a tick sees of one agent program in a workspace terminal.
struct TerminalAgentItem {
    std::string terminal_id = {};
    std::int64_t workspace_id = 0;
    // Its own title, else its agent's display name.
    std::string title = {};
    std::optional<std::string> message = {};
    AttentionState state = AttentionState::Idle;
    // Some window is active and its terminal is the workspace's active one.
    bool looked_at = false;
};

struct TickOutput {
    std::vector<AttentionNotice> notices = {};
    std::vector<AgentStatusItem> chrome_waiting = {};
    std::vector<AgentStatusItem> chrome_working = {};
    CompanionActivity companion = {};
};

std::string chat_identifier(std::int64_t workspace_id, std::int64_t chat_id);
std::string terminal_agent_identifier(std::int64_t workspace_id, std::string_view terminal_id);

// The states of the last tick, and what changed since.
class AttentionTracker {
public:
    struct WorkspaceView {
        const WorkspaceItems* items = nullptr;
        std::string name = {};
        // The window showing it (or, shown in the main window, any window of
        // the program) is the active one.
        bool in_view = false;
    };
    TickOutput tick(const std::vector<WorkspaceView>& workspaces, const std::vector<TerminalAgentItem>& agents);
    AttentionState state(const AttentionKey& key) const;

private:
    std::unordered_map<AttentionKey, AttentionState, AttentionKeyHash> m_states;
};

// Where a tick's inputs come from and its snapshots go. Each is optional:
// the terminal-agent registry, the Chrome link and the companion install
// theirs when they exist; the chats default to the chat hub.
struct AttentionSources {
    std::function<std::vector<WorkspaceItems>(runtime::App&)> chats;
    std::function<std::vector<TerminalAgentItem>(runtime::App&)> terminal_agents;
    std::function<void(runtime::App&, const std::vector<AgentStatusItem>& waiting,
                       const std::vector<AgentStatusItem>& working)>
        chrome_status;
    std::function<void(runtime::App&, const CompanionActivity&)> companion_activity;
};

// The application-wide watch.
struct Attention {
    static constexpr runtime::Duration tick_interval = std::chrono::seconds(1);

    runtime::Task<void> loop;
    AttentionTracker tracker;
    // Workspace names read from the store, until forget_names.
    std::unordered_map<std::int64_t, std::string> names;
    AttentionSources sources;

    // Makes the global and starts its loop unless it is already there; the
    // first tick comes a second later.
    static void install(runtime::App& app, AttentionSources sources = {});
    // The workspaces view reloaded its list: names are read again.
    static void forget_names(runtime::App& app);
    // One tick, as the loop runs it.
    static void tick(runtime::App& app);
};

// The chat hub's workspaces as a tick sees them.
std::vector<WorkspaceItems> hub_chats(runtime::App& app);

}  // namespace workspace::attention
