#pragma once

// The chat panel's pieces that the panel's view places: the composer (its
// text input with the keys it gives the mention menu first, the attachment
// chips and the mention menu), the rows of the chat history, the recent
// chats' popover content, the all-chats body, the preparing view and the
// body of a chat that runs in its agent's command-line program.
//
// The panel's model keeps the truth, the composer's text included: its view
// draws the panel's text input and tells the panel of each edit. It is a
// view of its own, so that typing draws the composer and not the whole chat.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

inline constexpr std::string_view composer_placeholder = "Ask anything. @file, #12 for a card, @screenshot, @log";
inline constexpr std::string_view mention_menu_hint =
    "\u2191\u2193 to pick \u00b7 Enter or Tab to insert \u00b7 Esc to close";
// The mention menu's rows shown at once; more scroll with the highlight.
inline constexpr std::size_t mention_menu_window = 8;
// Rows of the recent-chats popover and of the all-chats list.
inline constexpr std::size_t history_popover_rows = 10;
inline constexpr std::size_t all_chats_rows = 300;

struct ComposerView {
    static runtime::Entity<ComposerView> create(runtime::App& app, runtime::Entity<ChatPanel> panel);

    runtime::Entity<ChatPanel> panel;
    // The panel's requests to move the focus into the composer, carried out.
    std::uint64_t shown_focus_requests = 0;
    // Drawn inside the body's composer box, which gives the frame and the
    // bar with the send control: the view then draws neither.
    bool in_composer_box = false;
    // The window the composer was drawn in last, where the panel's notices go.
    std::weak_ptr<gui::Window*> drawn_in;
    runtime::Subscription panel_observation;
    runtime::Subscription panel_events;
    // How often the composer was rendered.
    std::uint64_t renders = 0;

    gui::Element render(gui::Window& window, runtime::Context<ComposerView>& cx);
};

// The composer area as the panel's body places it: the view above, drawn on
// its own notifications.
gui::Element composer_area(const runtime::Entity<ComposerView>& composer);

// Puts on the conversation column the drops it takes: paths and links from
// outside the program, and the program's own dragged paths; the column is
// tinted while such a drag rests over it.
gui::Element& take_drops(gui::Element& column, const runtime::WeakEntity<ChatPanel>& panel, runtime::App& app);

// The chips of the composer's attachments, each with its remove button;
// nothing when there are none.
gui::Element attachment_chips(gui::Window& window, const ChatPanel& panel, const runtime::WeakEntity<ChatPanel>& weak);

// The open mention menu ("mention-menu"), its rows and its hint; nothing
// while it is closed.
gui::Element mention_menu(gui::Window& window, const ChatPanel& panel, const runtime::WeakEntity<ChatPanel>& weak);

// One chat of the history: agent, state, title, the date in the all-chats
// form, and the done, rename and delete buttons while hovered.
gui::Element history_row(gui::Window& window, const HistoryRow& row, bool all_chats_form,
                         const runtime::WeakEntity<ChatPanel>& weak);

// The recent-chats popover's content: the first ten chats and "Show all chats".
gui::Element recent_chats(gui::Window& window, const runtime::Entity<ChatPanel>& panel);

// The all-chats body under the panel's header: its title row, the list of
// the 300 last used and the note past them. "Started elsewhere" is offered
// when `outside_sessions` (the workspace runs agents in terminals).
gui::Element all_chats(gui::Window& window, const runtime::Entity<ChatPanel>& panel, bool outside_sessions);

// The body while a new chat's folder is prepared; its column is as wide as
// the chat width allows.
gui::Element preparing_view(gui::Window& window, const runtime::Entity<ChatPanel>& panel);

// "42s", "3m 07s".
std::string elapsed_label(std::int64_t seconds);

// The body of a chat that runs in its agent's command-line program: the
// terminal when it runs there, else the transcript or a note and, with a
// terminal host, the footer that continues it.
struct CliSessionParts {
    TerminalHost* terminal_host = nullptr;
    // The session's conversation read from the agent's own files.
    std::optional<gui::Element> transcript = std::nullopt;
};
gui::Element cli_session(gui::Window& window, const runtime::Entity<ChatPanel>& panel, CliSessionParts parts);

}  // namespace agent
