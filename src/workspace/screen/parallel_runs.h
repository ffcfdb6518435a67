#pragma once

// Parallel runs from the workspace screen: the form that starts one prompt
// with several agents, and the list of the workspace's runs with each
// lane's chat. The runs themselves (worktrees, agents) belong to the
// `RunStarter`, an application global absent until they exist; without it
// a start fails with a message that says so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/element.h"
#include "gui/input.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/task.h"
#include "store/handle.h"
#include "store/parallel.h"
#include "workspace/app/screen_operations.h"
#include "workspace/screen/workspace_screen.h"

namespace gui {
class Window;
}

namespace workspace::parallel {

struct StartRequest {
    std::int64_t workspace_id = 0;
    std::filesystem::path folder;
    std::string prompt;
};

// What a start made: the prompt and, in order, the agents and their lanes.
struct StartedRuns {
    std::string prompt;
    std::vector<ParallelAgent> agents;
    std::vector<ParallelLane> lanes;
};

struct RunStarter {
    // What a start from the folder would do, said under the form once known.
    std::function<runtime::Task<std::optional<std::string>>(std::filesystem::path folder, runtime::App&)> describe;
    std::function<runtime::Task<base::Result<StartedRuns>>(StartRequest request, runtime::App&)> start;
};
QM_HOOK(workspace::parallel, RunStarter);

// "Parallel runs are not available yet."
base::Error not_available_error();

// The form that starts parallel runs, shown in its own dialog.
class StartView {
public:
    using Cx = runtime::Context<StartView>;

    StartView(std::int64_t workspace_id, std::filesystem::path folder, gui::TextInput input,
              runtime::WeakEntity<WorkspaceScreen> screen);

    // Makes the form with the text, shows it over the window and starts its
    // background step.
    static runtime::Entity<StartView> open(WorkspaceScreen& screen, std::string text, gui::Window& window,
                                           runtime::Context<WorkspaceScreen>& cx);

    const gui::TextInput& input() const { return m_input; }
    const std::shared_ptr<const std::string>& status() const { return m_status; }
    bool busy() const { return m_busy; }
    const std::optional<std::string>& description() const { return m_description; }

    // Starts the runs with the input's text; nothing while a start runs.
    void start(gui::Window& window, Cx& cx);
    // A failure stays in the open form as its status, ready to try again;
    // started runs close the form and go to the screen's chat column.
    void runs_started(base::Result<StartedRuns> result, gui::Window& window, Cx& cx);
    void described(std::optional<std::string> description, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    std::int64_t m_workspace_id = 0;
    std::filesystem::path m_folder;
    gui::TextInput m_input;
    runtime::WeakEntity<WorkspaceScreen> m_screen;
    std::uint64_t m_dialog = 0;
    std::shared_ptr<const std::string> m_status;
    bool m_busy = false;
    std::optional<std::string> m_description;
    runtime::Task<void> m_describing;
    runtime::Task<void> m_starting;
};

// The workspace's runs, newest first, each lane with a button to its chat.
class RunsView {
public:
    using Cx = runtime::Context<RunsView>;

    RunsView(std::int64_t workspace_id, std::optional<store::StoreHandle> store,
             runtime::WeakEntity<WorkspaceScreen> screen);

    // Makes the view, shows it over the window and reads the runs in the background.
    static runtime::Entity<RunsView> open(WorkspaceScreen& screen, gui::Window& window,
                                          runtime::Context<WorkspaceScreen>& cx);

    // None while they are read.
    const std::optional<std::vector<store::ParallelRun>>& runs() const { return m_runs; }
    const std::optional<std::string>& error() const { return m_error; }

    void loaded(base::Result<std::vector<store::ParallelRun>> runs, Cx& cx);
    // The lane's chat in the screen's chat column; the dialog closes so that it shows.
    void open_chat(std::int64_t chat_id, gui::Window& window, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    std::int64_t m_workspace_id = 0;
    std::optional<store::StoreHandle> m_store;
    runtime::WeakEntity<WorkspaceScreen> m_screen;
    std::uint64_t m_dialog = 0;
    std::optional<std::vector<store::ParallelRun>> m_runs;
    std::optional<std::string> m_error;
    runtime::Task<void> m_loading;
};

}  // namespace workspace::parallel

namespace workspace {

// `workspace::ShowParallelRuns` on the screen in front.
void show_parallel_runs(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx);
// The chat panel's request to run its composer's text with several agents.
void open_parallel_start(WorkspaceScreen& screen, std::string text, gui::Window& window,
                         runtime::Context<WorkspaceScreen>& cx);

}  // namespace workspace
