#pragma once

// The form that moves the chat panel's chat between the structured chat and
// its agent's own command-line program in a terminal of the workspace. The
// program's start installs the maker (`CliFormMaker`, an application
// global); a screen made without it has no form and its chats stay chats.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/panel/chat_panel.h"
#include "base/error.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "terminal/terminal.h"

namespace gui {
class Window;
}  // namespace gui

namespace workspace {

namespace cli_form_event {
// The panel took the chat's fresh row; the chat lists read it again.
struct ChatNamed {
    std::int64_t chat_id = 0;
};
// A web address the program printed and the user opened.
struct OpenAddress {
    std::string address;
};
// A file the program printed and the user opened, relative to `folder`
// (the terminal's working folder) unless absolute.
struct OpenPath {
    std::filesystem::path folder;
    std::string path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
};
// The chat's session already runs in a terminal the form did not start.
struct ShowTerminal {
    runtime::WeakEntity<terminal::Terminal> terminal;
};
// A terminal of the workspace's agent programs came or went.
struct TerminalsChanged {};
}  // namespace cli_form_event
using CliFormEvent = std::variant<cli_form_event::ChatNamed, cli_form_event::OpenAddress, cli_form_event::OpenPath,
                                  cli_form_event::ShowTerminal, cli_form_event::TerminalsChanged>;

class CliForm {
public:
    virtual ~CliForm() = default;
    // The panel's Chat / CLI switch: true moves the chat into its program
    // (or goes on with it there), false brings it back. What cannot be done
    // is told in the window's notifications.
    virtual void switch_form(bool to_cli, gui::Window& window, runtime::App& app) = 0;
    // Whether a chat with the agent opens in its program.
    virtual bool wants_cli(std::string_view agent_id, const runtime::App& app) const = 0;
    // Types the text into the program of the panel's chat when it runs for
    // this agent in this folder and is free; else into a new chat's program
    // (titled `title`). The chat's row, or why no program took the text.
    [[nodiscard]] virtual base::Result<store::Session> send_to_cli(const agent::SupportedAgent& agent,
                                                                   const std::filesystem::path& folder,
                                                                   const std::string& title, std::string text,
                                                                   runtime::App& app) = 0;
    // The chat's program stops and its terminal closes (the chat was deleted).
    virtual void close_cli_terminal(std::int64_t chat_id, runtime::App& app) = 0;
    // The folder a program runs in when the chat names none.
    virtual void set_folder(std::filesystem::path folder) = 0;
};

// A review round's bond to the program's chat that took its prompt, on the
// store's writer lane and tried again while the database is locked: unbound,
// the program still answers; only its answer is not taken into the round.
inline void bind_review_to_cli(runtime::App& app, const store::StoreHandle& store, std::int64_t review_id,
                               std::int64_t chat_id) {
    store::write_in_background(
        app, store, "binding a review to its CLI session",
        [review_id, chat_id](const store::StoreHandle& s) { return store::set_review_session(s, review_id, chat_id); });
}

struct CliFormContext {
    runtime::Entity<agent::ChatPanel> panel;
    std::int64_t workspace_id = 0;
    std::string workspace_name;
    std::filesystem::path folder;
    // What the form tells the screen, on the UI thread, outside the screen's
    // own updates.
    std::function<void(const CliFormEvent&, gui::Window&, runtime::App&)> event;
};

struct CliFormMaker {
    std::function<std::shared_ptr<CliForm>(const CliFormContext&, gui::Window&, runtime::App&)> make;
};
QM_HOOK(workspace, CliFormMaker);

}  // namespace workspace
