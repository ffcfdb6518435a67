#pragma once

// The tools page: the MCP servers the program gives every agent it starts,
// with the form that adds one; the servers the agents keep in their own
// files, which the user may copy over; and the skills the agents will find,
// with a way to start a new one in the project. The server list is written
// to its setting at every change; skills are files.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/setup/mcp_servers.h"
#include "agent/setup/skills.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

// Opens a file for the user (a skill's SKILL.md) where the host shows files.
using OpenToolFile = std::function<void(std::filesystem::path, gui::Window&, runtime::App&)>;

class ToolsView {
public:
    struct Options {
        store::StoreHandle store;
        // The project the page was opened for; none without one.
        std::optional<std::filesystem::path> project;
        // None: skill files cannot be opened from the page.
        OpenToolFile on_open;
        // The folder of the agents' own files; none when the system has no
        // home folder.
        std::optional<std::filesystem::path> home;
    };
    // Reads the server list and starts the scan of the agents' servers and
    // skills.
    static runtime::Entity<ToolsView> create(runtime::App& app, Options options);

    explicit ToolsView(Options options);

    // Reads the list again and starts a new scan, dropping one under way.
    void reload(runtime::Context<ToolsView>& cx);
    // `after` hears whether the server passed the check and the list
    // holding it was saved.
    using AfterSave = std::function<void(ToolsView&, bool saved, runtime::Context<ToolsView>&)>;
    void add_server(McpServerConfig config, runtime::Context<ToolsView>& cx, AfterSave after = {});
    // The list is written on the store's writer lane and shown once written;
    // a failed write leaves the stored list shown, with the reason.
    void save_servers(std::vector<McpServerConfig> list, runtime::Context<ToolsView>& cx, AfterSave after = {});
    void remove_server(std::size_t index, runtime::Context<ToolsView>& cx);
    void set_enabled(std::size_t index, bool on, runtime::Context<ToolsView>& cx);
    void import_server(const McpServerConfig& config, runtime::Context<ToolsView>& cx);
    void add_from_form(gui::Window& window, runtime::Context<ToolsView>& cx);
    void create_skill(gui::Window& window, runtime::Context<ToolsView>& cx);
    void open_skill(const std::filesystem::path& path, gui::Window& window, runtime::Context<ToolsView>& cx);

    gui::Element render(gui::Window& window, runtime::Context<ToolsView>& cx);

    const std::vector<McpServerConfig>& servers() const { return m_servers; }
    const std::vector<McpServerConfig>& latest() const { return m_asked ? *m_asked : m_servers; }
    const std::vector<FoundServer>& imported() const { return m_imported; }
    const std::vector<Skill>& skills() const { return m_skills; }
    const std::optional<std::string>& error() const { return m_error; }
    bool scanning() const { return m_scan_task.has_value(); }
    const gui::TextInput& name_input() const { return m_name_input; }
    const gui::TextInput& command_input() const { return m_command_input; }
    const gui::TextInput& env_input() const { return m_env_input; }
    const gui::TextInput& skill_name_input() const { return m_skill_name_input; }

private:
    gui::Element server_row(std::size_t index, gui::Window& window, runtime::Context<ToolsView>& cx) const;
    gui::Element imported_row(std::size_t index, gui::Window& window, runtime::Context<ToolsView>& cx) const;
    gui::Element skill_row(std::size_t index, gui::Window& window, runtime::Context<ToolsView>& cx) const;
    gui::Element server_form(gui::Window& window, runtime::Context<ToolsView>& cx) const;

    Options m_options;
    std::vector<McpServerConfig> m_servers;
    // The last list asked to be written while its write is under way: the
    // next change starts from it.
    std::optional<std::vector<McpServerConfig>> m_asked;
    std::uint64_t m_saves = 0;
    std::vector<FoundServer> m_imported;
    std::vector<Skill> m_skills;
    std::optional<runtime::Task<void>> m_scan_task;
    std::optional<std::string> m_error;
    gui::TextInput m_name_input;
    gui::TextInput m_command_input;
    gui::TextInput m_env_input;
    gui::TextInput m_skill_name_input;
};

}  // namespace agent
