#pragma once

// The chat panel as the user sees it: the header, the transcript (or the
// set-up and empty states while the chat has no entries) and the body with
// the composer. The panel model holds the truth; this view reads it and its
// chat thread on each frame and hands every click to the model's methods.
//
// A screen that shows a panel places it with `render_chat_panel`, which keeps
// one view per panel in the window's element state, so the panel redraws on
// its own changes without the screen rendering again.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "agent/panel_views/composer_view.h"
#include "agent/panel_views/model_picker_view.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/panel_views/setup_states.h"
#include "agent/transcript/transcript_pane.h"
#include "gui/element.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/entity.h"
#include "runtime/task.h"

namespace agent {

class ChatPanelView {
public:
    using Cx = runtime::Context<ChatPanelView>;

    static runtime::Entity<ChatPanelView> create(runtime::App& app, runtime::Entity<ChatPanel> panel);
    ChatPanelView(runtime::Entity<ChatPanel> panel, Cx& cx);
    ChatPanelView(ChatPanelView&&) = default;
    ChatPanelView& operator=(ChatPanelView&&) = default;

    const runtime::Entity<ChatPanel>& panel() const { return m_panel; }
    const runtime::Entity<ComposerView>& composer() const { return m_composer; }
    const runtime::Entity<ModelPickerView>& picker() const { return m_picker; }
    // How often the panel (its header, body and pickers) was rendered; the
    // composer, the model picker and the transcript count apart.
    std::uint64_t renders() const { return m_renders; }
    // The transcript of the chat shown; none before the first drawing.
    std::optional<runtime::Entity<TranscriptPane>> transcript() const;
    // "Check again": the answers are forgotten and looked for anew.
    void recheck_agents(Cx& cx);
    void set_options(PanelViewOptions options) { m_options = std::move(options); }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    runtime::Entity<ChatPanel> m_panel;
    runtime::Entity<ComposerView> m_composer;
    runtime::Entity<ModelPickerView> m_picker;
    // Whether the model popover was open at the last drawing.
    bool m_picker_open = false;
    PanelViewOptions m_options;
    runtime::Subscription m_panel_watch;
    runtime::Subscription m_thread_watch;
    runtime::Subscription m_scroll_requests;
    runtime::Subscription m_view_mode_watch;
    std::optional<runtime::EntityId> m_watched_thread;
    // The thread's revision the panel heard of last.
    std::uint64_t m_seen_revision = 0;
    // A transcript per chat shown, so that a chat shown again comes back
    // as it was left (its scroll, its open runs); one whose chat went is
    // dropped when the chat shown changes.
    std::map<runtime::EntityId, runtime::Entity<TranscriptPane>> m_transcripts;
    // Redraws once when a stop that was asked for becomes a force stop.
    runtime::Task<void> m_force_stop_mark;
    std::optional<runtime::Instant> m_marked_stop;

    // The set-up answers the empty chat shows, and the welcome card's
    // look again now and then, so that a new install shows.
    runtime::Entity<SetupAnswers> m_answers;
    runtime::Subscription m_answers_watch;
    runtime::Task<void> m_welcome_tick;
    std::uint64_t m_renders = 0;

    void watch_thread(Cx& cx);
    // Asks for the set-up answers that the state shown needs.
    void probe_setup(SetupState state, Cx& cx);
    void detect_when_ready(Cx& cx);
};

// The one way a screen draws a panel: its view, kept in the window's element
// state under an id made from the panel's entity.
gui::Element render_chat_panel(const runtime::Entity<ChatPanel>& panel, gui::Window& window, runtime::App& app,
                               PanelViewOptions options = {});

// The chat panel's key context.
inline constexpr std::string_view chat_key_context_name = "ChatPanel";

// Ctrl+C anywhere in the chat but a terminal, so that with the focus on a
// button or a card it copies what is selected in the chat, as it does from
// the composer; with nothing selected the key goes on as before.
std::vector<gui::KeyBinding> chat_key_bindings();

}  // namespace agent
