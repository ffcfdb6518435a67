#pragma once

// The Bridge's cards: one item for every chat, agent program in a terminal
// and review in preparation of every workspace, the column each belongs to
// by what it needs from the user, and the order inside a column. Building
// the items is split in two: `gather_bridge_inputs` reads the application
// (stored chats, the chat hub, the terminal-agent registry, the GitHub
// view) and `make_bridge_items` turns that snapshot into cards without
// reading anything else, so that the rules can be checked on their own.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "agent/hub/chat_status.h"
#include "agent/records/permission_request.h"
#include "runtime/app.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "theme/appearance.h"

namespace agent {
class ChatThread;
template <class Thread>
class BasicWorkspaceChats;
using WorkspaceChats = BasicWorkspaceChats<ChatThread>;
}  // namespace agent

namespace workspace {
class Workspace;
}

namespace workspace::bridge {

// A chat is old once its last change lies more than seven days back.
inline constexpr std::int64_t old_after_ms = 604'800'000;
// The time of a review in preparation: always the newest.
inline constexpr std::int64_t preparing_time = INT64_MAX;

// What a card stands for; the card's element ids are made from it.
struct ChatCard {
    std::int64_t chat = 0;
    friend bool operator==(const ChatCard&, const ChatCard&) = default;
};
struct TerminalAgentCard {
    // The registry entry's pane key.
    std::string key;
    friend bool operator==(const TerminalAgentCard&, const TerminalAgentCard&) = default;
};
struct PreparingCard {
    std::uint64_t number = 0;
    friend bool operator==(const PreparingCard&, const PreparingCard&) = default;
};
using CardKind = std::variant<ChatCard, TerminalAgentCard, PreparingCard>;

// The live status of the thing behind a card.
struct CardStatus {
    std::optional<std::string> text;
    std::string label;
    std::string agent_id;
    agent::ChatState state = agent::ChatState::Idle;
};

struct CardFolder {
    std::string path;
    // The folder is the workspace's (true) rather than the chat's own.
    bool workspace_folder = false;
};

struct BridgeItem {
    std::optional<store::SessionFacts> facts;
    std::optional<store::Session> session;
    std::string title;
    std::string workspace_label;
    CardStatus status;
    std::optional<CardFolder> folder;
    CardKind kind;
    std::int64_t workspace_id = 0;
    std::int64_t time = 0;
    // Why the chat's menu cannot delete it.
    std::optional<std::string_view> blocker;
    // The chat's newest request that still waits for an answer.
    std::optional<runtime::Entity<agent::PermissionRequest>> permission;
    std::optional<theme::Hsla> colour;
    bool from_review = false;
    bool pinned = false;
    bool marked_done = false;
    bool has_folder = false;
    bool automatic = false;
};

enum class BridgeColumn : std::uint8_t { NeedsYou = 0, Working = 1, Review = 2, Done = 3 };
inline constexpr std::size_t column_count = 4;

struct ColumnTexts {
    std::string_view key;
    std::string_view title;
    std::string_view empty;
};
const ColumnTexts& column_texts(BridgeColumn column);

using BridgeColumns = std::array<std::vector<BridgeItem>, column_count>;

// The program started the chat itself: a review, an explanation, a
// scheduled run, a UI test's recording or repair.
bool is_automatic(std::string_view kind, std::string_view title);

// The column of one card at `now` (ms since 1970).
BridgeColumn column_of(const BridgeItem& item, std::int64_t now);

// Files the items (in time order) into the four columns, keeping only the
// filter's workspace's own cards when a filter is given, and orders each
// column: pinned first, then finished ones, then newest first.
BridgeColumns file_into_columns(std::vector<BridgeItem> items, std::optional<std::int64_t> filter, std::int64_t now);

// ----- The snapshot the items are made from

// What the chat hub holds of one workspace's loaded chats.
struct LiveChats {
    std::unordered_map<std::int64_t, agent::ChatStatus> statuses;
    // In the hub's own order, for the review workspaces' cards.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, runtime::Entity<agent::PermissionRequest>> permissions;
    std::unordered_map<std::int64_t, std::int64_t> finished_at;
    // A chat being got ready: its title, what it does, and since when (ms
    // since 1970).
    struct Preparation {
        std::string title;
        std::string step;
        std::int64_t since = 0;
    };
    std::optional<Preparation> preparing;
};

struct WorkspaceInput {
    store::Project project;
    // Newest first, as the window keeps them.
    std::shared_ptr<const std::vector<store::Session>> stored;
    std::optional<LiveChats> live;
};

struct ReviewWorkspaceInput {
    std::int64_t id = 0;
    std::string repository;
    std::string agent_id;
    LiveChats live;
    // The reviews of this workspace's repository being started.
    std::vector<LiveChats::Preparation> preparing;
};

struct TerminalAgentInput {
    std::string key;
    std::int64_t workspace_id = 0;
    std::optional<std::int64_t> chat_id;
    // The entry's own title and the terminal's.
    std::optional<std::string> title;
    std::optional<std::string> terminal_title;
    std::optional<std::string> message;
    std::string agent_id;
    agent::ChatState state = agent::ChatState::Idle;
    std::int64_t time = 0;
    // Its terminal is alive and among the workspace's terminals.
    bool in_workspace_terminals = false;
};

struct BridgeInputs {
    std::vector<WorkspaceInput> workspaces;
    std::optional<std::int64_t> chats_workspace;
    std::vector<std::int64_t> pinned;
    std::set<std::int64_t> settled;
    std::vector<ReviewWorkspaceInput> reviews;
    std::vector<TerminalAgentInput> terminal_agents;
    bool dark = false;
};

// The cards, newest first (a stable sort: equal times keep the order in
// which the sources were read). `live_only` leaves out chats that are not
// loaded and finished work marked done.
std::vector<BridgeItem> make_bridge_items(const BridgeInputs& inputs, bool live_only, std::int64_t now);

// The snapshot of the window's workspaces and the application's live work.
BridgeInputs gather_bridge_inputs(const Workspace& root, runtime::App& app);
// The agent programs running in terminals, whatever workspace they run in.
std::vector<TerminalAgentInput> terminal_agent_inputs(const runtime::App& app);
std::vector<BridgeItem> bridge_items(const Workspace& root, bool live_only, runtime::App& app);
// What changes as soon as a chat of the listed workspaces starts, changes its
// state, asks or ends, or a workspace's chat list is read again; cheap
// enough to be taken whenever a chat notifies.
std::uint64_t live_mark(const Workspace& root, const runtime::App& app);

// The workspace's colour on the Bridge: lighter on a dark theme.
theme::Hsla card_colour(const store::Project& workspace, bool dark);

// The display name of an agent id; an unknown id shows the default agent's.
std::string_view agent_name(std::string_view agent_id);

}  // namespace workspace::bridge
