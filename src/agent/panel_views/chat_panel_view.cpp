#include "agent/panel_views/chat_panel_view.h"

#include <fmt/format.h>

#include "agent/panel_views/agent_pick.h"
#include "agent/panel_views/attachment_views.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/panel_views/panel_width.h"
#include "agent/transcript/attachment_tiles.h"
#include "agent/transcript/transcript_pane.h"
#include "env/login_env.h"
#include "gui/measure.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/popover.h"
#include "kit/theme.h"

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
gui::Element transcript(const runtime::Entity<TranscriptPane>& pane) {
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
      m_picker(ModelPickerView::create(cx.app(), m_panel)) {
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
    watch_thread(cx);
}

runtime::Entity<ChatPanelView> ChatPanelView::create(App& app, runtime::Entity<ChatPanel> panel) {
    return app.new_entity<ChatPanelView>([&](Cx& cx) { return ChatPanelView(std::move(panel), cx); });
}

void ChatPanelView::watch_thread(Cx& cx) {
    const runtime::Entity<ChatThread>& thread = m_panel.read(cx.app()).thread();
    if (m_watched_thread == thread.entity_id()) return;
    m_watched_thread = thread.entity_id();
    m_thread_watch = cx.observe(thread, [](ChatPanelView&, Cx& cx) { cx.notify(); });
    // The list renders apart from the panel: a streamed piece draws its row alone.
    m_transcript = TranscriptPane::create(cx.app(), thread, "chat-transcript");
}

gui::Element ChatPanelView::render(gui::Window& window, Cx& cx) {
    App& app = cx.app();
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
                           .picker = m_picker};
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
                            .key_context("ChatPanel")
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
    if (panel.cli()) return root.child(cli_session(window, m_panel, {}));

    gui::Element middle;
    if (thread.entries().empty() && panel.preparing_step()) {
        // The composer stays below, keeping what the user writes meanwhile.
        middle = preparing_view(window, m_panel);
    } else if (thread.entries().empty()) {
        const SetupState state =
            setup_state(app, m_probes.agent_checks_for == thread.agent_id() ? m_probes.agent_checks
                                                                            : std::optional<std::vector<SetupStep>>());
        probe_setup(state, cx);
        middle = render_setup_states(frame, state, m_probes, [weak = cx.weak_entity()](gui::Window&, App& app) {
            (void)weak.update(app, [](ChatPanelView& v, Cx& cx) { v.recheck_agents(cx); });
        });
    } else {
        middle = transcript(*m_transcript);
    }
    root.child(std::move(middle));
    if (auto notice = no_chat_mode_notice(frame)) root.child(std::move(*notice));
    return root.child(render_body(frame, m_composer));
}

void ChatPanelView::probe_setup(SetupState state, Cx& cx) {
    App& app = cx.app();
    const runtime::Instant now = app.now();
    auto due = [&](const std::optional<runtime::Instant>& at) { return !at || now - *at >= probe_lifetime; };
    const SupportedAgent* agent = supported_agent(m_panel.read(app).thread().read(app).agent_id());
    std::function<std::vector<SetupStep>(const SupportedAgent&)> steps_of = [](const SupportedAgent& row) {
        return setup_checks(row);
    };
    if (const SetupProbe* probe = app.try_global<SetupProbe>(); probe && probe->steps) steps_of = probe->steps;
    if (state != SetupState::Looking && state != SetupState::Welcome && agent && m_probes.agent_task.is_empty() &&
        (m_probes.agent_checks_for != agent->id || due(m_probes.agent_checks_at))) {
        m_probes.agent_task =
            cx.spawn([agent, steps_of](runtime::WeakEntity<ChatPanelView> self, App& app) -> runtime::Task<void> {
                auto job = app.background().spawn([agent, steps_of] { return steps_of(*agent); });
                std::vector<SetupStep> steps = co_await std::move(job);
                (void)self.update(app, [&](ChatPanelView& v, Cx& cx) {
                    v.m_probes.agent_task = {};
                    if (v.m_probes.agent_checks != steps || v.m_probes.agent_checks_for != agent->id) cx.notify();
                    v.m_probes.agent_checks = std::move(steps);
                    v.m_probes.agent_checks_for = std::string(agent->id);
                    v.m_probes.agent_checks_at = cx.app().now();
                });
            });
    }
    if (state != SetupState::Welcome) return;
    if (m_probes.all_task.is_empty() && due(m_probes.all_checks_at)) {
        m_probes.all_task =
            cx.spawn([steps_of](runtime::WeakEntity<ChatPanelView> self, App& app) -> runtime::Task<void> {
                auto job = app.background().spawn([steps_of] {
                    std::vector<AgentSetupSteps> all;
                    for (const SupportedAgent& row : supported_agents()) all.push_back({&row, steps_of(row)});
                    return all;
                });
                std::vector<AgentSetupSteps> all = co_await std::move(job);
                (void)self.update(app, [&](ChatPanelView& v, Cx& cx) {
                    v.m_probes.all_task = {};
                    if (v.m_probes.all_checks != all) cx.notify();
                    // An agent that needs nothing more of the user sends the
                    // program back to its detection, so the welcome gives way
                    // to the chat once the agent is found.
                    if (calls_for_detection(std::nullopt, all)) look_for_agents_again(cx.app());
                    v.m_probes.all_checks = std::move(all);
                    v.m_probes.all_checks_at = cx.app().now();
                });
            });
    }
    if (m_probes.all_tick.is_empty()) {
        m_probes.all_tick = cx.spawn([](runtime::WeakEntity<ChatPanelView> self, App& app) -> runtime::Task<void> {
            co_await app.timer(probe_lifetime);
            (void)self.update(app, [](ChatPanelView& v, Cx& cx) {
                v.m_probes.all_tick = {};
                cx.notify();
            });
        });
    }
}

void ChatPanelView::recheck_agents(Cx& cx) {
    m_probes = SetupProbes{};
    clear_setup_checks();
    agent::recheck_agents(cx.app());
    cx.notify();
}

gui::Element render_chat_panel(const runtime::Entity<ChatPanel>& panel, gui::Window& window, runtime::App& app,
                               PanelViewOptions options) {
    auto view = window.use_state<ChatPanelView>(
        fmt::format("chat-panel-view-{}", static_cast<std::uint64_t>(panel.entity_id())),
        [&](ChatPanelView::Cx& cx) { return ChatPanelView(panel, cx); });
    view.update(app, [&](ChatPanelView& v, ChatPanelView::Cx&) { v.set_options(std::move(options)); });
    return gui::view(view);
}

}  // namespace agent
