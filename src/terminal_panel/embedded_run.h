#pragma once

// A program that may ask the user something in a console (a passphrase for
// `ssh-add`), run on a pseudo-terminal without a shell and shown in a
// terminal view of the calling view's own, not in a workspace's terminals.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "runtime/app.h"
#include "terminal/terminal.h"
#include "terminal_views/terminal_view.h"

namespace terminal {

// What the calling view keeps of its run.
struct EmbeddedRun {
    std::optional<runtime::Entity<TerminalView>> view;
    runtime::Subscription events;
    // The start's failure, for the caller's status line.
    std::optional<std::string> failure;
};

// Hears the terminal's events with the follow-up value the run was given.
using EmbeddedRunHandler = std::function<void(TerminalEvent event, std::uint8_t follow_up, runtime::App&)>;

// Starts the program in the home folder (the current one without a home)
// and puts its view, focused, in `run`, dropping the one before; a failed
// start is "Could not start <program>: <error>" in `run.failure`.
void run_in_terminal(EmbeddedRun& run, const std::filesystem::path& program, std::vector<std::string> arguments,
                     std::uint8_t follow_up, EmbeddedRunHandler handler, gui::Window& window, runtime::App& app,
                     std::optional<platform::EnvironmentMap> base_env = std::nullopt);

// The step that adds the user's private key to the SSH agent.
void add_key_to_ssh_agent(EmbeddedRun& run, const std::filesystem::path& key, EmbeddedRunHandler handler,
                          gui::Window& window, runtime::App& app);

}  // namespace terminal
