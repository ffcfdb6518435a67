/*
 * Carries commands from the screen to its chat panel and gives the panel ways to fetch context
 * from the screen. Commands go through on_panel, which updates the panel in place. In the other
 * direction, hand_context_sources leaves callbacks with the panel that read logs, tests and
 * captures only when they are called.
 */
#include "workspace/screen/chat_commands.h"

#include "agent/panel/thread_chats.h"
#include "workspace/schedules/test_summary.h"
#include "workspace/screen/capture_to_chat.h"
#include "workspace/screen/chrome_hooks.h"

namespace workspace {

namespace {

// Without a panel the command is dropped silently. `fn` runs inside the update, which the callers'
// by-reference captures and moved arguments rely on.
template <class F>
void on_panel(WorkspaceScreen& screen, ScreenCx& cx, F&& fn) {
    if (!screen.chat_panel) return;
    screen.chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { fn(panel, pcx); });
}

void unfold_and_focus(WorkspaceScreen& screen, ScreenCx& cx) {
    // Unfolds the column before the focus moves, so that the composer is not focused inside a
    // folded one.
    screen.chat_folded = false;
    screen.layout_changed(cx);
    on_panel(screen, cx, [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.focus_composer(pcx); });
}

}  // namespace

void side_chat(WorkspaceScreen& screen, gui::Window&, ScreenCx& cx) {
    on_panel(screen, cx, [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.start_side_chat(pcx); });
    cx.notify();
}

void continue_terminal_session(const TerminalSessionHandover& handover, WorkspaceScreen& screen, ScreenCx& cx) {
    unfold_and_focus(screen, cx);
    const agent::SupportedAgent& agent = agent::supported_agent_or_first(handover.agent_id);
    on_panel(screen, cx, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        panel.continue_with_agent(agent, handover.recap, handover.title, handover.from_agent, pcx);
    });
}

void WorkspaceScreen::send_prompt(std::string title, std::string entry_text, std::string prompt, gui::Window&, Cx& cx) {
    // The panel moves the focus into its composer itself.
    on_panel(*this, cx, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        panel.send_prompt_now(std::move(title), std::move(entry_text), std::move(prompt), pcx);
    });
    cx.notify();
}

void design_theme_in_chat(std::string_view prompt, WorkspaceScreen& screen, ScreenCx& cx) {
    on_panel(screen, cx, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        // A true result means the command line took the prompt, so the composer is left alone.
        // Otherwise the text is handed in unsent and the focus follows it.
        if (panel.pass_to_cli(std::nullopt, prompt, pcx)) return;
        panel.hand_in_text(prompt, pcx);
        panel.focus_composer(pcx);
    });
}

std::optional<agent::ComposerAttachment> log_context(const runtime::WeakEntity<WorkspaceScreen>& screen,
                                                     runtime::App& app) {
    auto shown = screen.upgrade();
    if (!shown) return std::nullopt;
    const WorkspaceScreen& s = shown.read(app);
    std::string text;
    // Joins the parts with one line break between them: "a" and then "b" give "a\nb", while a
    // missing part adds nothing.
    auto add = [&](std::optional<std::string> part) {
        if (!part) return;
        if (!text.empty()) text.push_back('\n');
        text += *part;
    };
    if (s.browser_panel) add(s.browser_panel->failure_log(app));
    // The device log's page may be absent from the map or present but null; both count as no log.
    if (auto log = s.tool_pages.find(ContextTab::Logcat); log != s.tool_pages.end() && log->second)
        add(log->second->failure_log(app));
    if (text.empty()) return std::nullopt;
    return agent::ComposerAttachment{.attachment = agent::SnippetAttachment{"logs", std::move(text)}};
}

void hand_context_sources(WorkspaceScreen& screen, ScreenCx& cx) {
    // The callbacks outlive this call. The log one holds the screen weakly, since the screen owns
    // the panel that keeps it and a strong handle would form a cycle. The project's path and id
    // are copied, so another project needs a new call.
    agent::MentionSources sources{
        .screenshot = screen_capture_callback(cx.weak_entity()),
        .log = [weak = cx.weak_entity()](runtime::App& app) { return log_context(weak, app); },
        // How the tests last went, read when the message is sent.
        .tests = [folder = screen.project.path, id = screen.project.id] { return test_run_attachments(folder, id); },
        .tabs = read_shared_tabs_for_composer};
    on_panel(screen, cx, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        panel.set_context_sources(std::move(sources), pcx);
    });
}

}  // namespace workspace
