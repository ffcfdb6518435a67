#pragma once

// The part of a chat panel's CLI form that deals with terminals: where a
// chat's agent program runs (its live terminal in the workspace's agent
// terminals), starting it there once, closing it, the views the panel draws
// it in (made once per terminal and dropped when the terminal leaves), and
// the report of a start in the panel.

#include <cstdint>
#include <filesystem>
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

namespace workspace {

// The chat's terminal when its agent's entry lives and the terminal is
// still among the workspace's agent terminals.
std::optional<runtime::Entity<terminal::Terminal>> live_cli_terminal(std::int64_t workspace_id, std::int64_t chat_id,
                                                                     const runtime::App& app);

// The views of the agent terminals the panel draws, by terminal id.
class CliViews final : public agent::TerminalHost {
public:
    explicit CliViews(std::int64_t workspace_id) : m_workspace_id(workspace_id) {}

    std::optional<gui::Element> terminal_for(std::int64_t chat_id, gui::Window& window, runtime::App& app) override;
    void send_text(std::int64_t chat_id, std::string_view text, runtime::App& app) override;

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
    std::map<runtime::EntityId, Shown> m_views;
};

class CliTerminals {
public:
    CliTerminals(std::int64_t workspace_id, std::filesystem::path folder)
        : m_workspace_id(workspace_id),
          m_folder(std::move(folder)),
          m_views(std::make_shared<CliViews>(workspace_id)) {}

    // Starts the chat's agent program unless it already runs for the chat.
    [[nodiscard]] base::Result<void> open_in_terminal(const store::Session& row, const std::filesystem::path& folder,
                                                      std::optional<std::string> resume_id, bool keep_title,
                                                      std::optional<std::string> model, std::optional<std::string> mode,
                                                      runtime::App& app);
    void close_cli_terminal(std::int64_t chat_id, runtime::App& app);
    void set_folder(std::filesystem::path folder) { m_folder = std::move(folder); }
    const std::shared_ptr<CliViews>& views() const { return m_views; }
    bool observes_terminals() const { return m_observation.has_value(); }

private:
    std::int64_t m_workspace_id;
    std::filesystem::path m_folder;
    std::shared_ptr<CliViews> m_views;
    // Made by the first start; the set then tells of every terminal that leaves.
    std::optional<runtime::Subscription> m_observation;
};

// Whether a new chat with the agent opens in its program: always while the
// panel holds one there, else the agent's own choice or the default one.
bool cli_wanted(std::string_view agent_id, const agent::ChatPanel& panel, const store::StoreHandle& store);

// The panel after a start in the agent's program: the error on its line, or
// the pending start ended and the line cleared.
void report_cli_start(agent::ChatPanel& panel, const base::Result<void>& started, agent::ChatPanel::Cx& cx);

}  // namespace workspace
