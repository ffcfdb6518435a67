#pragma once

// The chat column's state of a workspace screen: the chat in front, the
// workspace's stored chats, the tabs closed, the chat panel and the
// command-line form that may stand in for it, the tab strip's scroll, and
// the panels that asked for the pull requests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/sessions.h"
#include "workspace/screen/cli_form.h"

namespace workspace {

class Workspace;

// The workspace's stored chats, newest first, shared read-only.
using SessionList = std::shared_ptr<const std::vector<store::Session>>;

// A chat listed for the workspace's tabs, oldest first.
struct ChatCard {
    store::Session session;
    std::string title;
    std::string agent_name;
    agent::ChatState state = agent::ChatState::Idle;
    bool done = false;
};

struct ScreenChatState {
    std::optional<store::StoreHandle> store;

    // The chat in front: a stored chat, or none for a new one.
    std::optional<std::int64_t> session_id;
    SessionList sessions = std::make_shared<const std::vector<store::Session>>();
    std::unordered_set<std::int64_t> closed_tabs;
    runtime::Entity<agent::ChatPanel> chat_panel;
    runtime::WeakEntity<Workspace> workspace_view;
    // The chat's command-line form, when the terminals brought one, and
    // whether the chat column shows it instead of the chat.
    std::shared_ptr<CliForm> cli_form;
    gui::ScrollHandle tab_scroll;
    // The chat id and title length of the tab last scrolled into view.
    std::optional<std::pair<std::int64_t, std::size_t>> last_scrolled_tab;
    // The chat panels that asked for the pull requests: each gets the list
    // again whenever a pull-request page changes.
    std::vector<runtime::WeakEntity<agent::ChatPanel>> pull_request_watchers;

    // The chats listed as tabs for this workspace, oldest first.
    std::vector<std::int64_t> tab_chat_ids(const runtime::App& app) const;
    std::vector<ChatCard> chat_cards(const runtime::App& app) const;
    // The cards that have a tab: closed ones are left out unless in front or
    // waiting for the user.
    std::vector<ChatCard> tab_cards(const runtime::App& app) const;
    // The chat the panel shows: its stored chat, or the id its running chat
    // has been given since.
    std::optional<std::int64_t> panel_chat_id(const runtime::App& app) const;
};

}  // namespace workspace
