#pragma once

// The screen of one workspace inside a workspace window. For now it keeps
// the workspace's record and the tool asked for, and draws the workspace's
// name over an empty state; the screen with its chat column and tools
// replaces this type in place.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "runtime/app.h"
#include "store/projects.h"

namespace gui {
class Window;
}

namespace workspace {

class WorkspaceScreen {
public:
    explicit WorkspaceScreen(store::Project project) : m_project(std::move(project)) {}

    const store::Project& project() const { return m_project; }
    // The record changed in the store (renamed, a folder added).
    void set_project(store::Project project, runtime::Context<WorkspaceScreen>& cx);

    // The tool of the result pane by number (0 files ... 8 device log), as
    // every caller passes it; the latest request is kept.
    void show_tool(std::uint8_t number, runtime::Context<WorkspaceScreen>& cx);
    std::optional<std::uint8_t> requested_tool() const { return m_requested_tool; }
    const std::vector<std::uint8_t>& tool_requests() const { return m_tool_requests; }

    // Shows a stored chat of the workspace; the latest request is kept.
    void open_session(std::int64_t chat_id, runtime::Context<WorkspaceScreen>& cx);
    std::optional<std::int64_t> active_session() const { return m_active_session; }

    // Opens a file of the workspace by its path relative to the folder that
    // holds it, at a zero-based line when one is given.
    struct FileRequest {
        std::filesystem::path path;
        std::optional<std::uint32_t> line;
        friend bool operator==(const FileRequest&, const FileRequest&) = default;
    };
    void open_file_at(std::filesystem::path path, std::optional<std::uint32_t> line,
                      runtime::Context<WorkspaceScreen>& cx);
    const std::optional<FileRequest>& requested_file() const { return m_requested_file; }

    // Whether the screen is the one in front of its window.
    void set_in_front(bool in_front, runtime::Context<WorkspaceScreen>& cx);
    bool in_front() const { return m_in_front; }

    // Closing the screen loses nothing: no unsaved file, no typed message.
    bool is_idle() const { return true; }

    gui::Element render(gui::Window& window, runtime::Context<WorkspaceScreen>& cx);

private:
    store::Project m_project;
    std::optional<std::uint8_t> m_requested_tool;
    std::vector<std::uint8_t> m_tool_requests;
    std::optional<std::int64_t> m_active_session;
    std::optional<FileRequest> m_requested_file;
    bool m_in_front = false;
};

}  // namespace workspace
