#pragma once

// What other views hand to a workspace screen once the window shows it: files
// and captures for the chat, a stored message to jump to, the chats of a
// parallel run, a terminal's quote, the events of the agents that run in the
// workspace's terminals and a finished review. Each unfolds the chat column
// first where the chat is what it acts on.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/app/screen_requests.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

using ScreenCx = runtime::Context<WorkspaceScreen>;

// A parallel run's agent and lane, as the run's dialog made them.
struct ParallelAgent {
    std::string id;
    std::string name;
};
struct ParallelLane {
    std::int64_t id = 0;
    std::string agent_id;
    std::filesystem::path folder;
};

// Stand-ins for the chat panel's own scrolling to an entry and starting one
// chat per lane, for tests that look at the screen's side only; absent, the
// panel does both itself.
struct ChatPanelSeams {
    std::function<void(const runtime::Entity<agent::ChatPanel>&, std::size_t entry, runtime::App&)> scroll_to_entry;
    // One chat id (or none) per pair, in order.
    std::function<std::vector<std::optional<std::int64_t>>(
        const runtime::Entity<agent::ChatPanel>&, const std::string& title, const std::string& prompt,
        const std::vector<std::pair<ParallelLane, ParallelAgent>>& pairs, runtime::App&)>
        start_parallel_chats;
};

// The chat column comes back when the user had folded it away.
void unfold_chat(WorkspaceScreen& screen, ScreenCx& cx);
// Each attachment in order; one equal to an attachment there already is skipped.
void attach_to_chat(WorkspaceScreen& screen, const std::vector<Attachment>& attachments, gui::Window& window,
                    ScreenCx& cx);
void send_capture_to_chat(WorkspaceScreen& screen, const Capture& capture, gui::Window& window, ScreenCx& cx);
// Shows the chat and scrolls to the message, counted among the chat's stored
// messages; a store error leaves it unscrolled.
void show_message(WorkspaceScreen& screen, std::int64_t chat_id, std::int64_t message_id, ScreenCx& cx);
// One chat per lane and agent, paired in order; the notice names every agent given.
void start_parallel_chats(WorkspaceScreen& screen, const std::string& prompt, const std::vector<ParallelAgent>& agents,
                          const std::vector<ParallelLane>& lanes, gui::Window& window, ScreenCx& cx);
// A terminal's quote: a fenced block under its title.
void attach_quote(WorkspaceScreen& screen, std::string_view title, std::string_view body, gui::Window& window,
                  ScreenCx& cx);

// What the registry of agents in terminals tells the screens.
namespace terminal_agent_event {
// A chat changed; it becomes the screen's chosen chat.
struct ChatChanged {
    std::int64_t chat_id = 0;
};
struct Changed {};
struct OpenLink {
    std::variant<WebLink, FileLink> link;
};
struct ShowTerminal {
    std::string terminal;
};
}  // namespace terminal_agent_event
using TerminalAgentEvent = std::variant<terminal_agent_event::ChatChanged, terminal_agent_event::Changed,
                                        terminal_agent_event::OpenLink, terminal_agent_event::ShowTerminal>;
// Where a screen's links go: its own tools.
LinkTargets screen_link_targets(WorkspaceScreen& screen, gui::Window& window);
void on_terminal_agent_event(WorkspaceScreen& screen, const TerminalAgentEvent& event, gui::Window& window,
                             ScreenCx& cx);
// The GitHub view and the whiteboard windows: a web link opens outside.
void on_terminal_agent_event_elsewhere(const TerminalAgentEvent& event, gui::Window& window, runtime::App& app);

// The Bridge's "Pull request" link of a task: the address opens in the
// system's browser and the click goes no further.
gui::ClickHandler bridge_link_click(std::string address);

// A review finished: its findings show in the changes tool when it reviewed
// this workspace's own changes.
void on_review_finished(WorkspaceScreen& screen, std::int64_t review_id, gui::Window& window, ScreenCx& cx);

}  // namespace workspace
