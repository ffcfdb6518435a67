#pragma once

// The runs, devices and device-log tools of a workspace screen, made the
// first time something needs them, with their saved app-wide options; and
// the transcript of an agent terminal's conversation shown beside it. The
// tools' own components make the pages (`ToolPageMakers`) from what is read
// here; the screen keeps each page for its lifetime.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/setup_views/cli_transcript_view.h"
#include "runtime/subscription.h"
#include "workspace/app/settings_values.h"
#include "workspace/records.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

struct RunsToolOptions {
    store::StoreHandle store;
    std::int64_t project_id = 0;
    // One per workspace folder, in the workspace's order.
    std::vector<FolderRoot> roots;
};
struct LogcatToolOptions {
    // "logcat.wrap"; false unless true is stored.
    bool wrap = false;
    std::vector<std::filesystem::path> folders;
};
struct DevicesToolOptions {
    StreamQuality quality = StreamQuality::Medium;
    MirrorMap mirror;
};
RunsToolOptions runs_tool_options(const WorkspaceScreen& screen, const runtime::App& app);
LogcatToolOptions logcat_tool_options(const WorkspaceScreen& screen, const runtime::App& app);
DevicesToolOptions devices_tool_options(const runtime::App& app);

using ScreenCx = runtime::Context<WorkspaceScreen>;
// Each returns the tool's page, made on the first call; none while its
// component is not part of the program. The devices tool shows the device
// log's page, which it makes first.
std::shared_ptr<ToolPage> runs_view(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);
std::shared_ptr<ToolPage> logcat_view(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);
std::shared_ptr<ToolPage> devices_view(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);

// ----- An agent terminal's transcript

// A transcript shown beside a terminal, with what keeps it wired to the screen.
struct ShownTranscript {
    runtime::Entity<agent::CliTranscriptView> view;
    std::string title;
    runtime::Subscription subscription;
};
// The terminal panel's place beside each of its terminals; the terminal
// panel installs it.
struct TerminalTranscriptPlaces {
    std::function<bool(const WorkspaceScreen&, runtime::EntityId terminal, const runtime::App&)> shows;
    // None takes the transcript away.
    std::function<void(WorkspaceScreen&, runtime::EntityId terminal, std::optional<ShownTranscript>, runtime::App&)>
        show;
};
// Shows the transcript of the agent that runs in the terminal beside it, or
// takes it away when it is shown; a terminal of another agent or of none
// gets nothing.
void toggle_terminal_transcript(WorkspaceScreen& screen, runtime::EntityId terminal, gui::Window& window, ScreenCx& cx);
// The terminal of an agent in the terminal tool, with its transcript beside
// it when asked (a transcript shown already stays).
void show_terminal_agent(WorkspaceScreen& screen, std::string_view pane, bool with_transcript, gui::Window& window,
                         ScreenCx& cx);
// "<agent's name> in a terminal".
std::string terminal_transcript_title(const std::string& agent_name);

}  // namespace workspace
