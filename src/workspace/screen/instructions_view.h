#pragma once

// A workspace folder's agent instruction files ("AGENTS.md", "CLAUDE.md",
// "GEMINI.md") and the changes that would bring them in step, shown in the
// "Agent instructions" dialog. The lists always come from the disk: a
// rescan replaces both, and only a failed scan touches the status.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/transcript/instruction_plan.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {
class Window;
}

namespace workspace {
class WorkspaceScreen;
}

namespace workspace::instructions_view {

struct Status {
    enum class Kind : std::uint8_t { Success, Error };
    Kind kind = Kind::Success;
    std::string text;
    friend bool operator==(const Status&, const Status&) = default;
};

// "Updated 1 file." / "Updated 3 files."
std::string updated_text(std::size_t files);
// A file's row: what it holds and which agents read it, "Missing · read by Claude Code".
std::string file_row_text(const agent::InstructionFileScan& file);

class InstructionsView {
public:
    using Cx = runtime::Context<InstructionsView>;

    explicit InstructionsView(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // Makes the view for the folder, reads it at once and shows it over the window.
    static runtime::Entity<InstructionsView> open(std::filesystem::path folder, gui::Window& window, runtime::App& app);

    const std::filesystem::path& folder() const { return m_folder; }
    const std::vector<agent::InstructionFileScan>& files() const { return m_files; }
    const std::vector<agent::InstructionFileChange>& plan() const { return m_plan; }
    const std::optional<Status>& status() const { return m_status; }
    bool syncing() const { return m_syncing; }

    // Reads the files again where a look at the folder belongs (a drive's
    // folder on the drive's own thread); the lists change once read.
    void rescan(Cx& cx);
    // Writes the plan in the background; its end is `synced`.
    void sync(Cx& cx);
    // The status says what the write did, then the lists are read again.
    void synced(base::Result<std::vector<std::filesystem::path>> written, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    std::filesystem::path m_folder;
    std::vector<agent::InstructionFileScan> m_files;
    std::vector<agent::InstructionFileChange> m_plan;
    std::optional<Status> m_status;
    bool m_syncing = false;
    runtime::Task<void> m_writing;
    runtime::Task<void> m_reading;
    void apply_scan(base::Result<std::vector<agent::InstructionFileScan>> scanned, Cx& cx);
};

}  // namespace workspace::instructions_view

namespace workspace {

// `workspace::ShowInstructions` on the screen in front: its workspace's folder.
void show_instructions(WorkspaceScreen& screen, gui::Window& window, runtime::App& app);

}  // namespace workspace
