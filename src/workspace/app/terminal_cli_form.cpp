#include "workspace/app/terminal_cli_form.h"

#include <algorithm>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/terminal_agents/registry.h"
#include "terminal/terminal_hub.h"
#include "workspace/app/terminal_agent_launch.h"

namespace workspace {

std::optional<runtime::Entity<terminal::Terminal>> live_cli_terminal(std::int64_t workspace_id, std::int64_t chat_id,
                                                                     const runtime::App& app) {
    auto entry = agent::find_terminal_agent(chat_id, app);
    if (!entry) return std::nullopt;
    auto t = entry->terminal.upgrade();
    if (!t) return std::nullopt;
    auto set = terminal::TerminalHub::cli_terminals_of(app, workspace_id);
    if (!set) return std::nullopt;
    const auto& terminals = set->read(app).terminals;
    if (std::ranges::none_of(terminals, [&](const auto& e) { return e.entity_id() == t.entity_id(); }))
        return std::nullopt;
    return t;
}

std::optional<gui::Element> CliViews::terminal_for(std::int64_t chat_id, gui::Window& window, runtime::App& app) {
    auto t = live_cli_terminal(m_workspace_id, chat_id, app);
    if (!t) return std::nullopt;
    if (auto found = m_views.find(t->entity_id()); found != m_views.end()) return gui::view(found->second.view);
    auto view = app.new_entity<terminal::TerminalView>(
        [&](runtime::Context<terminal::TerminalView>& cx) { return terminal::TerminalView::make(*t, cx); });
    // The selection is not sent to the chat from here; links wait for the form's events.
    auto events = app.subscribe<terminal::TerminalViewEvent>(view, [](const terminal::TerminalViewEvent&) {});
    view.read(app).focus_handle().focus(window);
    m_views.emplace(t->entity_id(), Shown{.view = view, .events = std::move(events)});
    return gui::view(view);
}

void CliViews::send_text(std::int64_t chat_id, std::string_view text, runtime::App& app) {
    if (auto t = live_cli_terminal(m_workspace_id, chat_id, app)) t->read(app).paste(text);
}

void CliViews::keep_only(const std::vector<runtime::Entity<terminal::Terminal>>& terminals) {
    std::erase_if(m_views, [&](const auto& entry) {
        return std::ranges::none_of(terminals, [&](const auto& t) { return t.entity_id() == entry.first; });
    });
}

std::optional<runtime::Entity<terminal::TerminalView>> CliViews::view_of(runtime::EntityId terminal) const {
    auto found = m_views.find(terminal);
    if (found == m_views.end()) return std::nullopt;
    return found->second.view;
}

base::Result<void> CliTerminals::open_in_terminal(const store::Session& row, const std::filesystem::path& folder,
                                                  std::optional<std::string> resume_id, bool keep_title,
                                                  std::optional<std::string> model, std::optional<std::string> mode,
                                                  runtime::App& app) {
    if (live_cli_terminal(m_workspace_id, row.id, app)) return {};
    auto set = terminal::TerminalHub::cli_terminals_for(app, m_workspace_id, m_folder);
    if (!m_observation)
        // A terminal that leaves the set takes its view with it.
        m_observation =
            app.observe(set, [weak = set.downgrade(), views = std::weak_ptr<CliViews>(m_views)](runtime::App& app) {
                auto list = weak.upgrade();
                auto shown = views.lock();
                if (list && shown) shown->keep_only(list.read(app).terminals);
            });
    auto launched = launch_terminal_agent({.request = {.folder = folder,
                                                       .chat_id = row.id,
                                                       .agent_id = row.agent_id,
                                                       .workspace_id = m_workspace_id,
                                                       .resume_id = std::move(resume_id),
                                                       .model = std::move(model),
                                                       .permission_mode = std::move(mode)},
                                           .keep_title = keep_title},
                                          app);
    if (!launched) return std::unexpected(std::move(launched).error());
    return {};
}

void CliTerminals::close_cli_terminal(std::int64_t chat_id, runtime::App& app) {
    auto t = live_cli_terminal(m_workspace_id, chat_id, app);
    if (!t) return;
    m_views->drop(t->entity_id());
    auto set = terminal::TerminalHub::cli_terminals_of(app, m_workspace_id);
    if (!set) return;
    set->update(app, [&](terminal::WorkspaceTerminals& list, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        auto at = std::ranges::find_if(list.terminals, [&](const auto& e) { return e.entity_id() == t->entity_id(); });
        if (at != list.terminals.end()) list.remove_at(static_cast<std::size_t>(at - list.terminals.begin()), cx);
    });
}

bool cli_wanted(std::string_view agent_id, const agent::ChatPanel& panel, const store::StoreHandle& store) {
    if (!agent::supported_agent(agent_id)) return false;
    if (panel.cli()) return true;
    return agent::opens_in_cli(agent::agent_profiles(store), agent_id);
}

void report_cli_start(agent::ChatPanel& panel, const base::Result<void>& started, agent::ChatPanel::Cx& cx) {
    if (!started) {
        panel.show_error(started.error().with_causes(), cx);
        return;
    }
    panel.clear_pending(cx);
    panel.clear_notice(cx);
    cx.notify();
}

}  // namespace workspace
