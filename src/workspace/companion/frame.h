#pragma once

// What the companion windows share: the place a window of each kind opens
// at, the window that holds a companion view, and the frame that the board,
// deck and studio windows draw around their content (a header with the
// chat's show-or-hide button, the chat column and the edge between the chat
// and the content), with the steps by which a window drives the chat panel
// beside it. Each window keeps its frame's state in its own root view and
// hands the frame callbacks that update that view.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QRectF>
#include <QSizeF>
#include <QString>

#include "agent/panel/chat_panel.h"
#include "base/error.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/clock.h"
#include "store/handle.h"
#include "store/projects.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/screen/cli_form.h"

namespace workspace {

// ----- Where a companion window opens

enum class CompanionKind : std::uint8_t { Board, Deck, Studio, LoneFile, Audience };

struct CompanionPlace {
    QRectF rect;
    QSizeF min_size;
    friend bool operator==(const CompanionPlace&, const CompanionPlace&) = default;
};

// The window's rectangle centred on the display's area (none: no display,
// where the size rule takes 1440 × 900 and the rectangle starts at 0, 0).
CompanionPlace companion_place(CompanionKind kind, std::optional<QRectF> display);
// The primary display's area without panels and docks; none without one.
std::optional<QRectF> primary_display_area();
// The display the audience of a presented deck looks at: the first of
// `screens` that is not the deck window's; none when there is no other.
std::optional<QRectF> audience_screen(const std::vector<QRectF>& screens, const QRectF& deck_screen);

// Opens a top-level window of the kind's place and minimum size for the
// view, following the stored appearance; the window lives until the user
// or `close` closes it, which releases the view. The handle stays valid
// while the window is open (`find_companion_window`).
[[nodiscard]] base::Result<gui::Window*> open_companion_window(runtime::App& app, gui::AnyView root, CompanionKind kind,
                                                               QString title);
// The open companion window with this id (gui::Window::id()), or null.
gui::Window* find_companion_window(std::uint64_t window_id);
// Brings the window to the front; "window not found" when it is gone.
[[nodiscard]] base::Result<void> bring_companion_forward(std::uint64_t window_id);
// Closes it once the current update is over; "window not found" when gone.
[[nodiscard]] base::Result<void> close_companion_window(std::uint64_t window_id, runtime::App& app);

// ----- The frame around a window's content

enum class ChatSide : std::uint8_t { Left, Right };

// What differs between the framed windows.
struct ChatFrameKind {
    // In element ids and texts: "board", "deck", "studio".
    std::string_view word;
    // The kind in the header and in window titles.
    std::string_view label;
    std::string_view toggle_id;
    std::string_view toggle_text;
    std::string_view toggle_tooltip;
    std::string_view edge_id;
    ChatSide side = ChatSide::Left;
    float narrowest = 340;
    // The content keeps at least this much of the row.
    float kept = 520;
    float default_width = 400;
    // The chat slides in and out rather than showing at once.
    bool slides = false;
};

inline constexpr ChatFrameKind board_frame{
    "board",
    "Whiteboard",
    "board-chat",
    "Show or hide the chat",
    "Show or hide the chat: say what the board should show and an agent draws it",
    "board-chat-edge",
    ChatSide::Left,
    340,
    520,
    400,
    false,
};
inline constexpr ChatFrameKind deck_frame{
    "deck",
    "Slides",
    "deck-chat",
    "Show or hide the chat",
    "Show or hide the chat: say what the deck needs and an agent makes it",
    "deck-chat-edge",
    ChatSide::Left,
    340,
    520,
    400,
    false,
};
inline constexpr ChatFrameKind studio_frame{
    "studio",
    "Studio",
    "studio-chat",
    "Agent",
    "Show or hide the chat: describe an edit and an agent makes it",
    "studio-chat-edge",
    ChatSide::Right,
    260,
    420,
    340,
    true,
};

inline constexpr runtime::Duration chat_slide_time = std::chrono::milliseconds(200);
// A width change below this is no change: it neither keeps nor redraws.
inline constexpr float least_width_change = 0.5f;
inline constexpr float frame_header_height = 40;
// A workspace name longer than this is cut and ends in "…".
inline constexpr std::size_t workspace_name_limit = 28;

// What a window kind remembers for its next window while the program runs.
struct ChatMemory {
    std::optional<float> width;
    std::optional<bool> shown;
};

struct ChatSlide {
    runtime::Instant start;
    float from = 0;
    float to = 0;
};

// The chat column of one window.
struct ChatColumn {
    float width = 400;
    bool shown = true;
    // Studio: the running slide, if any.
    std::optional<ChatSlide> slide;

    static ChatColumn remembered(const ChatFrameKind& kind, const ChatMemory& memory);
};

// The width the pointer at `pointer_x` asks for in a row `width` wide
// starting at `left`, within the kind's limits.
float chat_width_at(const ChatFrameKind& kind, float pointer_x, float left, float width);
// One move of the edge's drag; whether the width changed, in which case the
// kind remembers it and the window redraws (a studio slide stops).
bool drag_chat_edge(ChatColumn& column, ChatMemory& memory, const ChatFrameKind& kind, float pointer_x, float left,
                    float width);
// The show-or-hide button: at once, or (studio) as a slide from the width
// shown at `now`; the kind remembers the choice.
void toggle_chat(ChatColumn& column, ChatMemory& memory, const ChatFrameKind& kind, runtime::Instant now);
// An ease-out cubic from `from` to `to` over the slide's time.
float slide_width(const ChatSlide& slide, runtime::Instant now);
// The width drawn at `now`. A slide that has run its time ends here;
// `running` says whether another frame is wanted.
float shown_chat_width(ChatColumn& column, runtime::Instant now, bool& running);
// What the workspace button shows: the name, cut after 28 characters.
std::string workspace_button_text(std::string_view name);

// The drag of a chat edge under way: the window it began in and the marker
// of that window's kind (`board_window::ChatEdge`, ...). An application
// global while the button is held.
struct ChatEdgeDrag {
    std::uint64_t window_id = 0;
    std::any marker;
};

// The workspace button of a board or deck window.
struct WorkspaceButton {
    // The ordinary workspace the chat works in, with its name; none while
    // it works in the window's own workspace.
    std::optional<std::int64_t> workspace_id;
    std::string workspace_name;
    WorkspaceUse use;
};

struct ChatFrame {
    const ChatFrameKind* kind = &board_frame;
    // A value of the window kind's `ChatEdge`: only drags that carry a
    // marker of that type move this window's edge.
    std::any marker;
    std::string title;
    // Studio: a round mark after the title while edits are unsaved.
    bool unsaved = false;
    bool chat_shown = true;
    // The chat's own width, and the width its column shows now.
    float chat_width = 400;
    float shown_width = 400;
    // The chat panel's element; none leaves out the button, the column and
    // the edge (a studio window without a chat).
    std::optional<gui::Element> chat;
    gui::Element content;
    std::optional<WorkspaceButton> workspace;
    // False leaves the header out (a deck presented in its "full" mode).
    bool header = true;
    std::function<void(gui::Window&, runtime::App&)> toggle;
    // A move of the drag: the pointer's x and the root's left edge and width.
    std::function<void(float pointer_x, float left, float width, gui::Window&, runtime::App&)> edge_moved;
    // `files::CloseFile` in the window.
    std::function<void(gui::Window&, runtime::App&)> close;
};

// The root element: the header, then the row of the chat column and the
// content. "{word}-frame" is its id.
gui::Element render_chat_frame(ChatFrame frame, gui::Window& window, runtime::App& app);

// ----- The chat beside a window

// A chat panel for the workspace whose new chats work in `folder`, set up
// with the window's options; it shows `chat` (none: a new chat).
runtime::Entity<agent::ChatPanel> make_window_chat_panel(const store::StoreHandle& store, const store::Project& project,
                                                         agent::ArtifactContext options,
                                                         std::optional<store::Session> chat, runtime::App& app);
// The steps a window drives its panel with, each one update of the panel.
void open_window_chat(const runtime::Entity<agent::ChatPanel>& panel, agent::ArtifactContext options,
                      std::optional<store::Session> chat, runtime::App& app);
void rename_window_chat(const runtime::Entity<agent::ChatPanel>& panel, std::string title, runtime::App& app);
// The prompt in place of what the composer held, sent at once under `title`.
void send_starter(const runtime::Entity<agent::ChatPanel>& panel, std::string prompt, std::string title,
                  runtime::App& app);
// Sent at once, what the user was typing kept.
void hand_over(const runtime::Entity<agent::ChatPanel>& panel, std::string prompt, std::string title,
               runtime::App& app);
// The agent command-line form of a window's chat, when the program has a
// maker and the window is open; none otherwise. Its notices: a web address
// opens with the desktop's open-address operation, every other one asks
// `redraw` to draw the window again.
std::shared_ptr<CliForm> make_window_cli_form(const runtime::Entity<agent::ChatPanel>& panel,
                                              const store::Project& workspace, gui::Window* window,
                                              std::function<void(runtime::App&)> redraw, runtime::App& app);
void on_window_cli_form_event(const CliFormEvent& event, const std::function<void(runtime::App&)>& redraw,
                              runtime::App& app);
// The form tells of its changes from inside other updates, the view's own
// among them: the view is drawn again after them.
template <class View>
std::function<void(runtime::App&)> redraw_later(runtime::WeakEntity<View> view) {
    return [view = std::move(view)](runtime::App& app) {
        app.defer([view](runtime::App& later) {
            view.update_if_live(later, [](View&, runtime::Context<View>& cx) { cx.notify(); });
        });
    };
}
// The stored chat the panel shows, or none.
std::optional<std::int64_t> shown_chat(const runtime::Entity<agent::ChatPanel>& panel, const runtime::App& app);

}  // namespace workspace
