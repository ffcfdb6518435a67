/*
 * Collects the options that the tool pages start from, hands out those pages from the screen's own
 * map, and puts an agent's transcript beside its terminal. show_terminal_agent opens the terminal
 * tool, brings the agent's terminal forward and leaves the transcript to
 * toggle_terminal_transcript. Both reach the terminal panel's transcript places through the
 * TerminalTranscriptPlaces global, so no transcript appears until that is installed.
 */
#include "workspace/app/tool_views.h"

#include "agent/connection/supported_agents.h"
#include "agent/terminal_agents/registry.h"
#include "workspace/app/screen_requests.h"
#include "workspace/app/terminal_agents.h"
#include "workspace/app_state.h"

namespace workspace {

RunsToolOptions runs_tool_options(const WorkspaceScreen& screen, const runtime::App& app) {
    return RunsToolOptions{
        .store = AppState::global(app).store(), .project_id = screen.project.id, .roots = screen.folder_roots()};
}

LogcatToolOptions logcat_tool_options(const WorkspaceScreen& screen, const runtime::App& app) {
    return LogcatToolOptions{.wrap = saved_logcat_wrap(app), .folders = screen.folder_list()};
}

DevicesToolOptions devices_tool_options(const runtime::App& app) {
    return DevicesToolOptions{.quality = saved_stream_quality(app),
                              .mirror = load_mirror_map(AppState::global(app).store())};
}

namespace {

// Asks the screen to make the page if needed, then looks it up, since the making may leave no
// entry. Null therefore means that the tool has no page, and callers must expect it.
std::shared_ptr<ToolPage> page_of(WorkspaceScreen& screen, ContextTab tool, gui::Window& window, ScreenCx& cx) {
    screen.ensure_tool_page(tool, window, cx);
    auto it = screen.tool_pages.find(tool);
    return it == screen.tool_pages.end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<ToolPage> runs_view(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    return page_of(screen, ContextTab::Runs, window, cx);
}

std::shared_ptr<ToolPage> logcat_view(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    return page_of(screen, ContextTab::Logcat, window, cx);
}

std::shared_ptr<ToolPage> devices_view(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx) {
    // Its maker finds the device log's page among the screen's pages.
    (void)page_of(screen, ContextTab::Logcat, window, cx);
    return page_of(screen, ContextTab::Devices, window, cx);
}

void show_terminal_agent(WorkspaceScreen& screen, std::string_view pane, bool with_transcript, gui::Window& window,
                         ScreenCx& cx) {
    runtime::App& app = cx;
    screen.show_tool(ContextTab::Terminal, window, cx);
    auto entry = agent::terminal_agent_by_pane(pane, app);
    // The terminal tool is already open at this point, so a pane without a live agent terminal
    // still leaves the user there, with no terminal brought forward.
    if (!entry || entry->terminal.is_released()) return;
    const runtime::EntityId terminal = entry->terminal.entity_id();
    // The agent's own terminal comes in front with the keys.
    if (auto page = screen.terminal_page(window, cx)) page->show_terminal(terminal, window, app);
    if (!with_transcript) return;
    const auto* places = app.try_global<TerminalTranscriptPlaces>();
    // The function called below toggles, so a transcript that is already shown has to stop here or
    // it would be taken away.
    if (places && places->shows && places->shows(screen, terminal, app)) return;
    toggle_terminal_transcript(screen, terminal, window, cx);
}

std::string terminal_transcript_title(const std::string& agent_name) { return agent_name + " in a terminal"; }

// Every lookup has to succeed before a view is created; if one finds nothing, the call ends with
// the screen unchanged.
void toggle_terminal_transcript(WorkspaceScreen& screen, runtime::EntityId terminal, gui::Window&, ScreenCx& cx) {
    runtime::App& app = cx;
    const auto* places = app.try_global<TerminalTranscriptPlaces>();
    if (!places || !places->shows || !places->show) return;
    // Copied out of the global, so the later calls do not depend on `places` staying valid while
    // views are created and the app changes.
    auto show = places->show;
    if (places->shows(screen, terminal, app)) {
        show(screen, terminal, std::nullopt, app);
        return;
    }
    auto entry = agent::terminal_agent_of(terminal, app);
    if (!entry || !transcript_kind(entry->agent_id)) return;
    const agent::SupportedAgent* supported = agent::supported_agent(entry->agent_id);
    auto format = agent::transcript_format(entry->agent_id);
    if (!supported || !format) return;
    auto locator = transcript_locator(terminal, app);
    if (!locator) return;
    // Each call makes a fresh job with its own copy of the place, so a job can run after this
    // function has returned; the transcript is resolved only when the job runs.
    agent::TranscriptLocator locate = [where = *locator]() -> std::optional<agent::LocateJob> {
        return agent::LocateJob([where] { return resolve_transcript(where); });
    };
    auto view = agent::CliTranscriptView::create(app, *supported, *format, std::move(locate), {});
    std::string title = terminal_transcript_title(std::string(supported->name));
    // Going on with the conversation starts a chat of the screen with the
    // note that tells the new agent what it takes over.
    auto subscription = cx.subscribe<agent::ContinueInChat>(
        view, [](WorkspaceScreen& s, const agent::ContinueInChat& event, ScreenCx& scx) {
            // The event can come long after the view was made, so the chat panel is checked at
            // that time. The screen arrives as an argument and is not captured.
            if (!s.chat_panel) return;
            s.chat_panel.update(scx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                panel.new_chat_and_send(event.title, event.note, pcx);
            });
        });
    // The subscription travels with the view, so the terminal panel holds both and the continue
    // event stays wired for as long as it keeps them.
    show(screen, terminal,
         ShownTranscript{.view = std::move(view), .title = std::move(title), .subscription = std::move(subscription)},
         app);
}

}  // namespace workspace
