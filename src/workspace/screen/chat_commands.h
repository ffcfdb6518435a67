#pragma once

// How the window's actions, the screen's own controls and the other views
// reach the screen's chat panel. Each command is one update of the panel,
// run by the screen inside its own update.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

using ScreenCx = runtime::Context<WorkspaceScreen>;

// A chat aside that has read the chat in front.
void side_chat(WorkspaceScreen& screen, gui::Window& window, ScreenCx& cx);

// A terminal agent's session that a chat goes on with.
struct TerminalSessionHandover {
    // The agent that takes over in the chat.
    std::string agent_id;
    std::string title;
    // The display name of the agent the session ran in.
    std::string from_agent;
    // The recap the chat's agent gets with the first message.
    std::string recap;
};
void continue_terminal_session(const TerminalSessionHandover& handover, WorkspaceScreen& screen, ScreenCx& cx);

// The prompt that asks an agent to design a theme: passed on when the chat
// runs in its agent's command line, else put in the composer for the user.
void design_theme_in_chat(std::string_view prompt, WorkspaceScreen& screen, ScreenCx& cx);

// What "Recent logs" and "@log" add: one text named "logs" with the built-in
// browser's console and failed requests, then the device log's error lines;
// none when neither has any, or the screen has closed.
std::optional<agent::ComposerAttachment> log_context(const runtime::WeakEntity<WorkspaceScreen>& screen,
                                                     runtime::App& app);

// The screen's sources for the composer's "@screenshot", "@log" and "@tests";
// a second call replaces all three.
void hand_context_sources(WorkspaceScreen& screen, ScreenCx& cx);

}  // namespace workspace
