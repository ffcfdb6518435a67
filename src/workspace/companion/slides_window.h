#pragma once

// The deck window: a deck's page beside a chat whose agent edits the deck's
// files, one window per deck. It answers what the page tells it (comments
// for the agent, exports, the deck's picture, presenting) and opens the
// audience's window for a presentation with speaker notes. The chat lives
// in the workspace the deck came from while that is an ordinary one, else
// in the deck's own hidden workspace, and follows the deck's record.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "artifacts/hub.h"
#include "base/json.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "slides/export/export_file.h"
#include "slides_views/deck_view.h"
#include "store/projects.h"
#include "workspace/app/board_chats.h"
#include "workspace/companion/artifacts.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/page_close.h"

namespace workspace::slides_window {

inline constexpr const char* log_target = "qm_workspace::slides_window";
// The artifact kind of decks, and the kind in their chats' setting.
inline constexpr std::string_view kind_name = "slides";

// What a drag of a deck window's chat edge carries.
struct ChatEdge {};

// The deck windows of this run: at most one per deck, by artifact id, and
// what the next one starts with.
struct DeckWindows {
    std::map<std::string, std::uint64_t> windows;
    // Decks whose window waits for its page address: a second request in
    // that time opens no second window.
    std::set<std::string> opening;
    ChatMemory chat;
};
// Made empty on first use.
const DeckWindows& deck_windows(runtime::App& app);

// ----- The chat's texts

struct DeckStarter {
    std::string_view id;
    std::string_view title;
    std::string_view subtitle;
    std::string_view prompt;
};
// The four rows shown: the second is "file" in the deck's own workspace and
// "workspace" in an ordinary one.
std::vector<DeckStarter> deck_starter_rows(bool ordinary);
std::vector<ChatStarter> deck_starters(bool ordinary);
// The row of a chosen starter's id among those shown; none for another id.
std::optional<DeckStarter> chosen_starter(std::string_view id, bool ordinary);

inline constexpr std::string_view deck_hint =
    "Describe the deck, or the change: a slide on pricing, shorten this, make a chart of…";
std::string chat_title(std::string_view deck_title);
std::string empty_chat_text(std::optional<std::string_view> workspace_name);

// What the note says of a loaded deck.
struct DeckFacts {
    std::string title;
    std::size_t slides = 0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::optional<base::Json> selection = std::nullopt;
    // The files the user changed by hand since the agent's last turn.
    std::vector<std::string> hand_edits = {};
};
std::string deck_note_text(std::string_view deck_id, const std::filesystem::path& folder,
                           const std::optional<DeckFacts>& facts, bool ordinary);
// Built afresh on every call; it takes the deck's hand edits, so each is
// told once.
std::string deck_note(const std::string& deck_id, const std::filesystem::path& folder, bool ordinary,
                      runtime::App& app);

// A comment the user sent from the page, as the agent is asked and as the
// chat titles it.
struct CommentPrompt {
    std::string prompt;
    std::string text;
};
CommentPrompt comment_prompt(const base::Json& comment);

// ----- Presenting

enum class Presenting : std::uint8_t { None, Full, Notes };
Presenting presenting_named(const base::Json& value);

// What a change of presenting does to the deck window; none when nothing
// changes.
struct PresentingSteps {
    bool toggle_full_screen = false;
    bool open_audience = false;
    bool bring_forward = false;
    bool was_full_screen = false;
};
std::optional<PresentingSteps> presenting_steps(Presenting from, Presenting to, bool full_screen_now,
                                                bool was_full_screen);

// The deck's page in audience mode, opening on the slide file `at` (the
// presenter's) when one is named.
std::string audience_address(const std::string& address, const std::string& at);

// The audience window's root: the deck's page in audience mode, alone.
struct Audience {
    using Cx = runtime::Context<Audience>;
    runtime::Entity<slides_views::DeckView> view;
    gui::Element render(gui::Window& window, Cx& cx);
};

// ----- The window

class DeckWindow {
public:
    using Cx = runtime::Context<DeckWindow>;

    // Before its window opens; `start` makes what needs the window.
    DeckWindow(const artifacts::Artifact& deck, store::Project own, std::optional<store::Project> source,
               std::string address, runtime::App& app);
    void start(gui::Window& window, Cx& cx);
    // The page's own script of the deck window, which holds what the user
    // edits (the render page draws for the program only).
    // False when the window has no page.
    bool ask_page(std::string_view script, runtime::App& app) const;
    void set_page_close(std::shared_ptr<PageClose> close) { m_page_close = std::move(close); }

    gui::Element render(gui::Window& window, Cx& cx);

    void on_page_message(const base::Json& message, Cx& cx);
    // `at`: the slide file the presenter begins on.
    void set_presenting(Presenting mode, Cx& cx, std::string at = {});
    void start_export(slides::ExportFormat format, std::optional<std::string> slide, Cx& cx);
    void schedule_picture(runtime::Duration delay, Cx& cx);
    void toggle_chat(Cx& cx);
    void resize_chat(float pointer_x, float left, float width, Cx& cx);
    // Moves the chat into the ordinary workspace given, or into the deck's
    // own one.
    void bind_chat(std::optional<store::Project> workspace, Cx& cx);
    // The rest of `bind_chat` once the workspace is known: a deck's own
    // (`ordinary` false) or one of the user's.
    void bind_chat_to(store::Project target, bool ordinary, Cx& cx);
    void on_artifacts_changed(Cx& cx);
    void on_chat_event(const agent::ChatPanelEvent& event, Cx& cx);

    const std::string& deck_id() const { return m_deck_id; }
    const std::string& title() const { return m_title; }
    const std::filesystem::path& folder() const { return m_folder; }
    // The chat works in the workspace the deck came from, not in the deck's own.
    bool ordinary() const { return m_ordinary; }
    const store::Project& chat_workspace() const { return m_chat_workspace; }
    const ChatColumn& column() const { return m_column; }
    Presenting presenting() const { return m_presenting; }
    std::optional<std::uint64_t> audience_window() const { return m_audience; }
    std::uint64_t window_id() const { return m_window_id; }
    const runtime::Entity<agent::ChatPanel>& chat() const { return m_chat; }
    const runtime::Entity<slides_views::DeckView>& view() const { return m_view; }

private:
    void make_chat(Cx& cx);
    agent::ArtifactContext chat_options(runtime::App& app) const;
    void note_chat(runtime::App& app) const;
    void released(runtime::App& app);
    void show_page_toast(std::string text, bool error, runtime::App& app) const;
    void write_thumbnail_choice(const std::string& file, runtime::App& app) const;
    void open_audience(gui::Window& window, const std::string& at, Cx& cx);
    void share(Cx& cx);
    bool full_screen(const gui::Window& window) const;

    std::string m_deck_id;
    std::filesystem::path m_folder;
    std::string m_title;
    std::string m_address;
    std::uint64_t m_window_id = 0;
    store::Project m_own;
    // Where the chat works: the deck's own workspace unless `m_ordinary`.
    store::Project m_chat_workspace;
    bool m_ordinary = false;
    std::optional<store::Project> m_first_source;
    runtime::Entity<slides_views::DeckView> m_view;
    runtime::Entity<agent::ChatPanel> m_chat;
    runtime::Subscription m_chat_events;
    std::shared_ptr<CliForm> m_cli_form;
    std::vector<runtime::Subscription> m_subscriptions;
    gui::FocusHandle m_focus;
    runtime::Task<void> m_picture_task;
    runtime::Task<void> m_share_task;
    std::optional<std::uint64_t> m_audience;
    ChatColumn m_column;
    bool m_shared = false;
    bool m_rebinding = false;
    // The artifacts list was read since the window opened.
    bool m_listed_once = false;
    Presenting m_presenting = Presenting::None;
    bool m_was_full_screen = false;
    // The close waits for the page's last change, or asks.
    std::shared_ptr<PageClose> m_page_close;
};

// ----- Opening

// Brings the deck's window forward, or starts opening one; a missing
// artifact hub and a store that cannot give the deck its own workspace
// are the failures.
[[nodiscard]] base::Result<void> open_deck_window(const artifacts::Artifact& deck, runtime::App& app);
// The deck kind's "open": a failure told in the window.
void open_deck_from_view(const artifacts::Artifact& deck, gui::Window& window, runtime::App& app);
// New Slides: "Untitled deck" in the look "paper", then its window.
void new_deck_window(gui::Window& window, runtime::App& app);
// A PowerPoint file made a deck, then its window.
void open_file_as_deck(const std::filesystem::path& path, gui::Window& window, runtime::App& app);
// Once made, the deck's window; "The deck could not be made: …" in the
// window that asked otherwise.
void open_when_ready(runtime::Task<base::Result<artifacts::Artifact>> making, gui::Window& window, runtime::App& app);

// At start, after the deck hub: the hub opens decks' windows through this.
void install_deck_windows(runtime::App& app);

}  // namespace workspace::slides_window
