#pragma once

// The whiteboard window: a board's page beside a chat whose agent changes
// the board by editing its board.json. At most one window a board; the chat
// works in the workspace the board came from when that is an ordinary one,
// else in the board's own hidden workspace, and follows the board's source.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "artifacts/manifest.h"
#include "base/error.h"
#include "base/json.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "slides_views/deck_view.h"
#include "store/handle.h"
#include "store/projects.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/page_close.h"

namespace workspace::board_window {

inline constexpr std::string_view log_target = "qm_workspace::board_window";

// What a drag of a board window's chat edge carries.
struct ChatEdge {};

class BoardWindow;

// The open board windows by board id, the boards whose window is being
// opened, and what the next board window starts with.
struct BoardWindows {
    struct Open {
        std::uint64_t window_id = 0;
        runtime::WeakEntity<BoardWindow> view;
    };
    std::unordered_map<std::string, Open> windows;
    std::unordered_set<std::string> opening;
    ChatMemory chat;
};
// Made on first use.
BoardWindows& board_windows(runtime::App& app);
const BoardWindows* find_board_windows(const runtime::App& app);

// One starter card of the board chat, with the request it sends.
struct BoardStarter {
    std::string_view id;
    std::string_view title;
    std::string_view subtitle;
    std::string_view prompt;
};
// The four cards in their order; the second is "Map this workspace" in an
// ordinary workspace and "Map a system" in the board's own.
std::array<BoardStarter, 4> board_starter_rows(bool ordinary);
// The card of that id among this board's four, byte for byte.
std::optional<BoardStarter> board_starter(std::string_view id, bool ordinary);

// The chat's options for the board in that workspace.
agent::ArtifactContext board_chat_options(const artifacts::Artifact& board, const store::Project& workspace,
                                          bool ordinary, runtime::App& app);
// "Note {id} pinned to the board, about {about}:" and what the agent does with it.
std::string note_prompt(std::string_view id, std::string_view about, std::string_view text);

class BoardWindow {
public:
    using Cx = runtime::Context<BoardWindow>;

    explicit BoardWindow(store::StoreHandle store) : store(std::move(store)) {}

    std::string board_id;
    std::string title;
    std::filesystem::path folder;
    store::StoreHandle store;
    // The ordinary workspace of the chat, while `workspace_name` is present.
    std::int64_t workspace_id = 0;
    std::optional<std::string> workspace_name;
    std::uint64_t window_id = 0;
    gui::FocusHandle focus;
    runtime::Entity<slides_views::DeckView> board_view;
    runtime::Entity<agent::ChatPanel> chat;
    runtime::Subscription chat_events;
    std::shared_ptr<CliForm> cli_form;
    ChatColumn column;
    // While the share dialog is being prepared.
    bool force_covered = false;
    // While the board's source is being written after the chat moved.
    bool rebinding = false;
    std::vector<runtime::Subscription> subscriptions;
    // The close waits for the page's last save, or asks.
    std::shared_ptr<PageClose> page_close;

    gui::Element render(gui::Window& window, Cx& cx);

    void toggle_chat(Cx& cx);
    void resize_chat(float pointer_x, float left, float width, Cx& cx);
    void on_page_message(const base::Json& body, Cx& cx);
    void on_artifacts_changed(Cx& cx);
    void on_chat_event(const agent::ChatPanelEvent& event, Cx& cx);
    // Into the ordinary workspace, or back to the board's own with none.
    void bind_chat(std::optional<store::Project> workspace, Cx& cx);
    void reopen_chat(const artifacts::Artifact& board, Cx& cx);
    void note_chat(runtime::App& app) const;
    // The board's record after its folder moved.
    void take_record(const artifacts::Artifact& board, Cx& cx);
    void make_chat_panel(const artifacts::Artifact& board, const store::Project& workspace, bool ordinary, Cx& cx);
};

// Brings the board's window to the front, or starts opening one; fails
// without the artifact hub or when the board's own workspace cannot be had.
[[nodiscard]] base::Result<void> open_board_window(const artifacts::Artifact& board, runtime::App& app);
// The board kind's "open": the failure as a notice in the window.
void open_board_or_notify(const artifacts::Artifact& board, gui::Window& window, runtime::App& app);
// "Untitled board", made and opened; nothing without the boards hub.
void new_board_window(gui::Window& window, runtime::App& app);
// The window of the board (the address served), put into `BoardWindows`.
[[nodiscard]] base::Result<void> build_board_window(const artifacts::Artifact& board, const store::Project& own,
                                                    std::optional<store::Project> source, std::string address,
                                                    runtime::App& app);
// The whiteboard row of the artifact windows and its hub's events, and the
// keeping of the changes their files refused at an ending nobody answers.
void install_board_windows(runtime::App& app);

// Where an ending nobody answers keeps each board's last change its file
// has not taken (boards::UnsavedChange: a refused save, or what the page
// handed over before its save), one field a board: the page that holds it
// goes with the program, and nobody was there to be asked.
inline constexpr std::string_view kept_board_changes_key = "board.unsaved";
// The keeper of `UnansweredKeeps`.
void keep_unsaved_board_changes(runtime::App& app);
// At the start: each kept change is written to its board when the board is
// as the change found it; a board changed since keeps its own, and the
// kept change becomes a new board beside it. Each outcome is told in the
// main window. Nothing is read or written on the UI thread.
void put_back_kept_board_changes(runtime::App& app);

}  // namespace workspace::board_window
