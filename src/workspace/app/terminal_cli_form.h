#pragma once

// The chat panel's CLI form: where a chat's agent program runs (its live
// terminal in the workspace's agent terminals), starting it there once,
// closing it, the views the panel draws it in (made once per terminal and
// dropped when the terminal leaves), the report of a start in the panel, and
// the moves of the panel's chat into its program and back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/panel/chat_panel.h"
#include "agent/panel_views/composer_view.h"
#include "base/error.h"
#include "runtime/app.h"
#include "runtime/entity.h"
#include "store/sessions.h"
#include "terminal/terminal.h"
#include "terminal_views/terminal_view.h"
#include "workspace/app/cli_form_tasks.h"
#include "workspace/screen/cli_form.h"

namespace workspace {

// The chat's terminal when its agent's entry lives and the terminal is
// still among the workspace's agent terminals.
std::optional<runtime::Entity<terminal::Terminal>> live_cli_terminal(std::int64_t workspace_id, std::int64_t chat_id,
                                                                     const runtime::App& app);

// The folder a stored chat's agent program works in. A parallel run's
// lane's chat works in its copy, found by the lane's record first (an earlier
// version stored such a chat as a plain one, with no folder); a lane that was
// discarded, and a "parallel" row whose copy was not kept, are refused with a
// sentence and never opened in the project. Any other chat works in its
// folder, else the workspace's.
[[nodiscard]] base::Result<std::filesystem::path> stored_chat_folder(const store::StoreHandle& store,
                                                                     const store::Session& row,
                                                                     const std::filesystem::path& workspace_folder);

// The views of the agent terminals the panel draws, by terminal id. What
// the user opens from a view (a file, an address) goes to `sink`.
class CliViews final : public agent::TerminalHost {
public:
    using Sink = std::function<void(const CliFormEvent&, gui::Window&, runtime::App&)>;
    explicit CliViews(std::int64_t workspace_id, Sink sink = {})
        : m_workspace_id(workspace_id), m_sink(std::move(sink)) {}

    std::optional<gui::Element> terminal_for(std::int64_t chat_id, gui::Window& window, runtime::App& app) override;

    // Keeps only the views of these terminals.
    void keep_only(const std::vector<runtime::Entity<terminal::Terminal>>& terminals);
    void drop(runtime::EntityId terminal) { m_views.erase(terminal); }
    std::size_t size() const { return m_views.size(); }
    std::optional<runtime::Entity<terminal::TerminalView>> view_of(runtime::EntityId terminal) const;

private:
    struct Shown {
        runtime::Entity<terminal::TerminalView> view;
        runtime::Subscription events;
    };
    std::int64_t m_workspace_id;
    Sink m_sink;
    std::map<runtime::EntityId, Shown> m_views;
};

class CliTerminals {
public:
    // `changed` hears of every change of the workspace's agent terminals
    // once the first start made the observation.
    CliTerminals(std::int64_t workspace_id, std::filesystem::path folder, CliViews::Sink sink = {},
                 std::function<void(runtime::App&)> changed = {})
        : m_workspace_id(workspace_id),
          m_folder(std::move(folder)),
          m_views(std::make_shared<CliViews>(workspace_id, std::move(sink))),
          m_changed(std::move(changed)) {}

    // Starts the chat's agent program unless it already runs for the chat.
    [[nodiscard]] base::Result<void> open_in_terminal(const store::Session& row, const std::filesystem::path& folder,
                                                      std::optional<std::string> resume_id, bool keep_title,
                                                      std::optional<std::string> model, std::optional<std::string> mode,
                                                      runtime::App& app);
    void close_cli_terminal(std::int64_t chat_id, runtime::App& app);
    void set_folder(std::filesystem::path folder) { m_folder = std::move(folder); }
    const std::filesystem::path& folder() const { return m_folder; }
    std::int64_t workspace_id() const { return m_workspace_id; }
    const std::shared_ptr<CliViews>& views() const { return m_views; }
    bool observes_terminals() const { return m_observation.has_value(); }

private:
    std::int64_t m_workspace_id;
    std::filesystem::path m_folder;
    std::shared_ptr<CliViews> m_views;
    std::function<void(runtime::App&)> m_changed;
    // Made by the first start; the set then tells of every terminal that leaves.
    std::optional<runtime::Subscription> m_observation;
};

// The form of one chat panel. It lives as long as its holder (the screen)
// keeps it; its tasks hold it weakly and drop their results once it is gone.
class TerminalCliForm final : public CliForm, public std::enable_shared_from_this<TerminalCliForm> {
public:
    // Subscribes to the panel's events and gives the panel its terminals' views.
    static std::shared_ptr<TerminalCliForm> create(const CliFormContext& context, gui::Window& window,
                                                   runtime::App& app);

    void switch_form(bool to_cli, gui::Window& window, runtime::App& app) override;
    bool wants_cli(std::string_view agent_id, const runtime::App& app) const override;
    [[nodiscard]] base::Result<store::Session> send_to_cli(const agent::SupportedAgent& agent,
                                                           const std::filesystem::path& folder,
                                                           const std::string& title, std::string text,
                                                           runtime::App& app) override;
    void close_cli_terminal(std::int64_t chat_id, runtime::App& app) override;
    void set_folder(std::filesystem::path folder) override { m_terminals.set_folder(std::move(folder)); }

    void on_panel_event(const agent::ChatPanelEvent& event, gui::Window& window, runtime::App& app);
    // Back from the program: refused while it works or waits for the user;
    // the first try waits for a session id the program has not told yet.
    [[nodiscard]] base::Result<void> switch_to_chat(bool second_try, gui::Window& window, runtime::App& app);
    // The panel's CLI row, else its chat's row, read again from the store.
    [[nodiscard]] base::Result<store::Session> current_session(const runtime::App& app) const;
    // The panel takes the chat's fresh row in its form, and the screen hears of it.
    void refresh(std::int64_t chat_id, gui::Window& window, runtime::App& app);

    // What a move into the program carries from its start to its end.
    struct Opening {
        store::Session row;
        std::filesystem::path folder;
        std::optional<std::string> resume_id;
        std::optional<std::string> model;
        std::optional<std::string> mode;
        bool keep_title = false;
    };
    void after_count(const Opening& opening, std::size_t count, gui::Window& window, runtime::App& app);
    void retry_to_chat(std::int64_t chat_id, gui::Window& window, runtime::App& app);
    // What a return to the chat carries to its end.
    struct Returning {
        std::int64_t chat_id = 0;
        std::string agent_name;
        bool news = false;
        std::optional<std::string> cwd;
        std::optional<std::string> resume_id;
    };
    void after_import(const Returning& returning, const StepImport& outcome, gui::Window& window, runtime::App& app);

    std::optional<std::int64_t> opening() const { return m_opening; }
    const CliTerminals& terminals() const { return m_terminals; }

private:
    TerminalCliForm(const CliFormContext& context);
    void move_into_cli(gui::Window& window, runtime::App& app);
    [[nodiscard]] base::Result<void> go_on_in_cli(gui::Window& window, runtime::App& app);
    void pass_prompt(const std::string& text, gui::Window& window, runtime::App& app);
    void emit(const CliFormEvent& event, gui::Window& window, runtime::App& app) const;

    runtime::Entity<agent::ChatPanel> m_panel;
    // The window the form was made in, for what it does without one at hand.
    std::weak_ptr<gui::Window*> m_window;
    std::int64_t m_workspace_id;
    std::function<void(const CliFormEvent&, gui::Window&, runtime::App&)> m_event;
    CliTerminals m_terminals;
    // The chat whose move into its program waits for its step count.
    std::optional<std::int64_t> m_opening;
    runtime::Subscription m_panel_events;
};

// At start: every screen's chat panel gets a `TerminalCliForm`.
void install_cli_forms(runtime::App& app);

// Whether a new chat with the agent opens in its program: always while the
// panel holds one there, else the agent's own choice or the default one.
bool cli_wanted(std::string_view agent_id, const agent::ChatPanel& panel, const store::StoreHandle& store);

// The panel after a start in the agent's program: the error on its line, or
// the pending start ended and the line cleared.
void report_cli_start(agent::ChatPanel& panel, const base::Result<void>& started, agent::ChatPanel::Cx& cx);

}  // namespace workspace
