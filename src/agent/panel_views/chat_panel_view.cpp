#include "agent/panel_views/chat_panel_view.h"

#include <array>

#include <fmt/format.h>

#include "agent/hub/view_mode.h"
#include "agent/panel/window_chats.h"
#include "agent/panel_views/agent_pick.h"
#include "agent/panel_views/attachment_views.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/panel_views/panel_width.h"
#include "agent/transcript/attachment_tiles.h"
#include "agent/transcript/transcript_pane.h"
#include "base/assert.h"
#include "env/login_env.h"
#include "gui/measure.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/popover.h"
#include "kit/theme.h"
#include "ui/markdown/rich_copy.h"

namespace agent {

using gui::px;
using gui::rem;
using runtime::App;

namespace {

// The login environment is read if it was not yet, the set-up answers are
// asked anew and a detection starts unless one runs. Unlike "Check again",
// the environment already read is kept: this runs every few seconds.
void look_for_agents_again(App& app) {
    env::start_env_capture();
    clear_setup_checks();
    (void)InstalledDetection::global(app);
}

// The transcript in the chat's scrolling list, every entry drawn by its own
// view; questions that wait are entries too, answered in place.
gui::Element transcript_column(const runtime::Entity<TranscriptPane>& pane) {
    return gui::div()
        .id("chat-conversation")
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .child(gui::div().flex_col().flex_1().min_h(px(0)).child(gui::view(pane)));
}

}  // namespace

ChatPanelView::ChatPanelView(runtime::Entity<ChatPanel> panel, Cx& cx)
    : m_panel(std::move(panel)),
      m_composer(ComposerView::create(cx.app(), m_panel)),
      m_picker(ModelPickerView::create(cx.app(), m_panel)),
      m_answers(SetupAnswers::of(cx.app())) {
    m_answers_watch = cx.observe(m_answers, [](ChatPanelView& self, Cx& vcx) {
        self.detect_when_ready(vcx);
        vcx.notify();
    });
    m_composer.update(cx.app(),
                      [](ComposerView& view, runtime::Context<ComposerView>&) { view.in_composer_box = true; });
    // The transcript's pictures and sent attachments open the same cards and
    // previews as the composer's chips.
    if (!cx.app().has_global<AttachmentTiles>())
        cx.app().set_global(AttachmentTiles{.picture = picture_tile, .sent_chip = sent_attachment_chip});
    m_panel_watch = cx.observe(m_panel, [](ChatPanelView& self, Cx& cx) {
        self.watch_thread(cx);
        cx.notify();
    });
    m_scroll_requests = cx.subscribe<TranscriptScrollRequest>(
        m_panel, [](ChatPanelView& self, const TranscriptScrollRequest& request, Cx& cx) {
            // The request may come before the panel's change of chat reached us.
            self.watch_thread(cx);
            if (auto pane = self.transcript())
                pane->update(cx.app(), [&](TranscriptPane& p, TranscriptPane::Cx& pcx) {
                    p.scroll_to_entry(request.index, pcx);
                });
        });
    // Every transcript follows the application's view mode.
    m_view_mode_watch = cx.app().observe_global<ViewModeGlobal>([weak = cx.weak_entity()](App& app) {
        (void)weak.update(app, [](ChatPanelView& self, Cx& vcx) {
            const ChatViewMode mode = view_mode(vcx.app());
            for (auto& [id, pane] : self.m_transcripts)
                pane.update(vcx.app(), [&](TranscriptPane& p, TranscriptPane::Cx& pcx) { p.set_view_mode(mode, pcx); });
        });
    });
    watch_thread(cx);
}

runtime::Entity<ChatPanelView> ChatPanelView::create(App& app, runtime::Entity<ChatPanel> panel) {
    return app.new_entity<ChatPanelView>([&](Cx& cx) { return ChatPanelView(std::move(panel), cx); });
}

std::optional<runtime::Entity<TranscriptPane>> ChatPanelView::transcript() const {
    if (!m_watched_thread) return std::nullopt;
    const auto found = m_transcripts.find(*m_watched_thread);
    if (found == m_transcripts.end()) return std::nullopt;
    return found->second;
}

void ChatPanelView::watch_thread(Cx& cx) {
    App& app = cx.app();
    const runtime::Entity<ChatThread>& thread = m_panel.read(app).thread();
    if (m_watched_thread == thread.entity_id()) return;
    m_watched_thread = thread.entity_id();
    m_seen_revision = thread.read(app).transcript_revision();
    // A piece streamed into the last reply is drawn by the transcript alone.
    m_thread_watch = cx.observe(thread, [](ChatPanelView& self, Cx& vcx) {
        const auto live = self.m_panel.read(vcx.app()).thread();
        const std::uint64_t now = live.read(vcx.app()).transcript_revision();
        if (now == self.m_seen_revision) return;
        self.m_seen_revision = now;
        vcx.notify();
    });
    std::erase_if(m_transcripts, [&](const auto& kept) { return !kept.second.read(app).thread().upgrade(); });
    // The list renders apart from the panel: a streamed piece draws its row alone.
    if (!m_transcripts.contains(thread.entity_id())) {
        auto pane = TranscriptPane::create(app, thread, "chat-transcript");
        const ChatViewMode mode = view_mode(app);
        pane.update(app, [&](TranscriptPane& p, TranscriptPane::Cx& pcx) { p.set_view_mode(mode, pcx); });
        m_transcripts.emplace(thread.entity_id(), std::move(pane));
    }
}

gui::Element ChatPanelView::render(gui::Window& window, Cx& cx) {
    App& app = cx.app();
    ++m_renders;
    watch_thread(cx);
    const ChatPanel& panel = m_panel.read(app);
    const ChatThread& thread = panel.thread().read(app);

    // A stop asked for turns into a force stop 3 s later: draw again then.
    const auto asked = thread.turn().state.stop_requested_at();
    if (asked && thread.in_turn() && m_marked_stop != asked && !thread.offers_force_stop(app.now())) {
        m_marked_stop = asked;
        const runtime::Duration left = *asked + std::chrono::seconds(3) - app.now();
        m_force_stop_mark = cx.spawn([left](runtime::WeakEntity<ChatPanelView> self, App& app) -> runtime::Task<void> {
            co_await app.timer(left);
            (void)self.update(app, [](ChatPanelView&, Cx& cx) { cx.notify(); });
        });
    }

    auto [width, probe] = gui::measure_width("chat-width", window);
    const std::optional<float> measured = panel_width(width, window.rem_size()).last_width;
    const PanelViewOptions options = m_options;
    const PanelFrame frame{.window = window,
                           .app = app,
                           .panel = panel,
                           .thread = thread,
                           .weak = m_panel.downgrade(),
                           .options = options,
                           .measured_width = measured,
                           .picker = m_picker,
                           .transcript = m_transcripts.at(*m_watched_thread).downgrade()};
    // The panel hears when the model popover opens and closes: the focus
    // goes into the picker's search and back into the composer.
    const bool picker_open =
        window.use_state<kit::PopoverState>("model-picker", [] { return kit::PopoverState{}; }).read(app).is_open();
    if (picker_open != m_picker_open) {
        m_picker_open = picker_open;
        cx.defer([weak = m_panel.downgrade(), picker = m_picker, drawn = window.weak_handle(), picker_open](App& app) {
            (void)weak.update(app, [&](ChatPanel& p, ChatPanel::Cx& pcx) { p.picker_opened(picker_open, pcx); });
            // Closing gives the focus back through the composer's own request.
            if (auto window = drawn.lock(); picker_open && window && *window)
                (*window)->focus(picker.read(app).search.focus_handle());
        });
    }
    gui::Element root = gui::div()
                            .id("chat-panel")
                            .key_context(chat_key_context_name)
                            // Ahead of the composer and any other input: what is
                            // selected in the chat is copied unless the focused
                            // input has a selection of its own.
                            .capture_action<gui::Copy>([](const gui::Copy&, gui::Window& w, App& a) {
                                if (w.focused_input_has_selection()) return;
                                if (ui::copy_selection(w, a)) w.stop_propagation();
                            })
                            .flex_col()
                            .size_full()
                            .relative()
                            .child(std::move(probe))
                            .child(render_header(frame));
    // Views that take the chat's place, the first that applies: the list of
    // all chats, the pick of an agent for a new CLI session, the agent's own
    // command-line program.
    if (panel.show_all_chats_view()) return root.child(all_chats(window, m_panel, false));
    if (panel.agent_menu_open()) return root.child(agent_pick_view(window, m_panel));
    if (panel.cli()) return root.child(cli_session(window, m_panel, {.terminal_host = panel.terminal_host().get()}));

    gui::Element middle;
    if (thread.entries().empty() && panel.preparing_step()) {
        // The composer stays below, keeping what the user writes meanwhile.
        middle = preparing_view(window, m_panel);
    } else if (thread.entries().empty() && panel.opening_chat()) {
        // A stored chat is read in the background for a few milliseconds:
        // its place stays empty meanwhile, not showing a new chat's setup
        // nor asking after the agent for it.
        middle = gui::div().id("chat-opening").flex_1().min_h(px(0));
    } else if (thread.entries().empty()) {
        const SetupAnswers& answers = m_answers.read(app);
        const std::vector<SetupStep>* steps = answers.steps(thread.agent_id());
        const SetupState state = setup_state(app, steps ? std::optional(*steps) : std::nullopt);
        probe_setup(state, cx);
        middle =
            render_setup_states(frame, state, m_answers.read(app), [weak = cx.weak_entity()](gui::Window&, App& app) {
                (void)weak.update(app, [](ChatPanelView& v, Cx& cx) { v.recheck_agents(cx); });
            });
    } else {
        middle = transcript_column(m_transcripts.at(*m_watched_thread));
    }
    root.child(std::move(middle));
    if (auto notice = no_chat_mode_notice(frame)) root.child(std::move(*notice));
    return root.child(render_body(frame, m_composer));
}

void ChatPanelView::probe_setup(SetupState state, Cx& cx) {
    App& app = cx.app();
    const SupportedAgent* agent = supported_agent(m_panel.read(app).thread().read(app).agent_id());
    const bool welcome = state == SetupState::Welcome;
    m_answers.update(app, [&](SetupAnswers& answers, SetupAnswers::Cx& acx) {
        if (!welcome && state != SetupState::Looking && agent) answers.refresh(std::array{agent}, acx);
        if (welcome) answers.refresh_all(acx);
    });
    if (!welcome || !m_welcome_tick.is_empty()) return;
    m_welcome_tick = cx.spawn([](runtime::WeakEntity<ChatPanelView> self, App& app) -> runtime::Task<void> {
        co_await app.timer(probe_lifetime);
        (void)self.update(app, [](ChatPanelView& v, Cx& vcx) {
            v.m_welcome_tick = {};
            v.detect_when_ready(vcx);
            vcx.notify();
        });
    });
}

void ChatPanelView::detect_when_ready(Cx& cx) {
    // An agent that needs nothing more of the user sends the program back to
    // its detection while the welcome shows, so the welcome gives way to the
    // chat once the agent is found.
    const std::optional<AgentRows> installed = installed_agents();
    if (!installed || !installed->empty()) return;
    if (auto all = m_answers.read(cx.app()).all(); all && calls_for_detection(std::nullopt, *all))
        look_for_agents_again(cx.app());
}

void ChatPanelView::recheck_agents(Cx& cx) {
    m_welcome_tick = {};
    agent::recheck_agents(cx.app());
    cx.notify();
}

gui::Element render_chat_panel(const runtime::Entity<ChatPanel>& panel, gui::Window& window, runtime::App& app,
                               PanelViewOptions options) {
    note_panel_drawn_in(app, window.id(), panel);
    auto view = window.use_state<ChatPanelView>(
        fmt::format("chat-panel-view-{}", static_cast<std::uint64_t>(panel.entity_id())),
        [&](ChatPanelView::Cx& cx) { return ChatPanelView(panel, cx); });
    view.update(app, [&](ChatPanelView& v, ChatPanelView::Cx&) { v.set_options(std::move(options)); });
    return gui::view(view);
}

std::vector<gui::KeyBinding> chat_key_bindings() {
    // Not in a terminal of the chat, whose program has Ctrl+C.
    auto copy = gui::KeyBinding::make("secondary-c", gui::AnyAction(gui::Copy{}),
                                      fmt::format("{} && !Terminal", chat_key_context_name));
    QM_ASSERT(copy.has_value());
    std::vector<gui::KeyBinding> bindings;
    if (copy) bindings.push_back(std::move(*copy));
    return bindings;
}

}  // namespace agent
