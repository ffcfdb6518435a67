#pragma once

// Parallel runs from the workspace screen: the form that starts one prompt
// with several agents, and the list of the workspace's runs where each
// lane's work is compared, kept or discarded. Starting belongs to the
// `RunStarter`, an application global that the program installs; without it
// a start fails with a message that says so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "base/error.h"
#include "gui/element.h"
#include "gui/input.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/task.h"
#include "store/handle.h"
#include "store/kept_typing.h"
#include "store/parallel.h"
#include "workspace/app/screen_operations.h"
#include "workspace/screen/parallel/parallel_lanes.h"
#include "workspace/screen/workspace_screen.h"

namespace gui {
class Window;
}

namespace workspace::parallel {

struct StartRequest {
    std::int64_t workspace_id = 0;
    std::filesystem::path folder = {};
    std::string prompt = {};
    // The ticked agents' ids, in the list's order.
    std::vector<std::string> agents = {};
};

// What a start made: the prompt and, in order, the agents and their lanes.
struct StartedRuns {
    std::string prompt;
    std::vector<ParallelAgent> agents;
    std::vector<ParallelLane> lanes;
};

struct RunStarter {
    // The agents a run can give its prompt to, in the supported agents' order.
    std::function<std::vector<const agent::SupportedAgent*>()> offered;
    // One copy's size in bytes; none when it cannot be had.
    std::function<runtime::Task<std::optional<std::uint64_t>>(std::filesystem::path folder, runtime::App&)> measure;
    std::function<runtime::Task<base::Result<StartedRuns>>(StartRequest request, runtime::App&)> start;
};
QM_HOOK(workspace::parallel, RunStarter);

// The form that starts one prompt with several agents, shown in its own
// dialog. The first two offered agents start ticked.
class StartView {
public:
    using Cx = runtime::Context<StartView>;

    StartView(std::int64_t workspace_id, std::filesystem::path folder, gui::TextInput input,
              std::vector<const agent::SupportedAgent*> offered, runtime::WeakEntity<WorkspaceScreen> screen);

    // Makes the form with the text, shows it over the window and measures
    // one copy in the background.
    static runtime::Entity<StartView> open(WorkspaceScreen& screen, std::string text, gui::Window& window,
                                           runtime::Context<WorkspaceScreen>& cx);

    const gui::TextInput& input() const { return m_input; }
    const std::vector<std::pair<const agent::SupportedAgent*, bool>>& agents() const { return m_agents; }
    const std::optional<std::string>& error() const { return m_error; }
    bool starting() const { return m_starting_flag; }
    const std::optional<std::uint64_t>& size() const { return m_size; }
    std::size_t ticked() const;

    void toggle_agent(std::size_t index, bool ticked, Cx& cx);
    void set_size(std::optional<std::uint64_t> size, Cx& cx);
    // Checks the prompt and the ticks, then starts the run in the background.
    void start(gui::Window& window, Cx& cx);
    // A failure stays in the open form, ready to try again; a started run
    // closes the form and goes to the screen's chat column.
    void start_finished(base::Result<StartedRuns> result, gui::Window& window, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    std::int64_t m_workspace_id = 0;
    std::filesystem::path m_folder;
    gui::TextInput m_input;
    std::vector<std::pair<const agent::SupportedAgent*, bool>> m_agents;
    runtime::WeakEntity<WorkspaceScreen> m_screen;
    std::uint64_t m_dialog = 0;
    std::optional<std::string> m_error;
    bool m_starting_flag = false;
    std::optional<std::uint64_t> m_size;
    runtime::Task<void> m_measuring;
    runtime::Task<void> m_starting;
    // Where the prompt is kept until the runs start.
    std::optional<store::TypedKeep> m_keep;
};

// The workspace's ten newest runs with each lane's changes, and the lanes'
// Chat, Keep, Discard and Remove copy.
class RunsView {
public:
    using Cx = runtime::Context<RunsView>;

    RunsView(std::int64_t workspace_id, std::filesystem::path folder, std::optional<store::StoreHandle> store,
             runtime::WeakEntity<WorkspaceScreen> screen);

    // Makes the view, shows it over the window and reloads it.
    static runtime::Entity<RunsView> open(WorkspaceScreen& screen, gui::Window& window,
                                          runtime::Context<WorkspaceScreen>& cx);

    const std::vector<store::ParallelRun>& runs() const { return m_runs; }
    const std::map<std::int64_t, LaneMeasurement>& measurements() const { return m_measurements; }
    // The lanes whose keep is under way: applied, or the store not told yet.
    const std::set<std::int64_t>& keeping() const { return m_keeping; }

    // Reads the runs again and measures their open lanes one at a time; a
    // measurement still under way is dropped.
    void reload(Cx& cx);
    void record_measurement(std::int64_t lane, LaneMeasurement measurement, Cx& cx);

    void keep(const store::ParallelLane& lane, const std::string& base, gui::Window& window, Cx& cx);
    void keep_finished(std::int64_t lane, base::Result<bool> outcome, gui::Window& window, Cx& cx);
    void discard(const store::ParallelLane& lane, gui::Window& window, Cx& cx);
    // A kept lane's copy; asked first when the lane's work is not in the project.
    void remove_copy(const store::ParallelLane& lane, const std::string& base, gui::Window& window, Cx& cx);
    // A copy that could not be removed is said in the window; the lane keeps
    // its state.
    void remove_lane_copy(const store::ParallelLane& lane, std::optional<std::string> state, gui::Window& window,
                          Cx& cx);
    void lane_copy_removed(std::int64_t lane, const std::optional<std::string>& state, base::Result<void> removed,
                           gui::Window* window, Cx& cx);
    // The lane's chat in the screen's chat column; the dialog closes so that it shows.
    void open_lane_chat(std::int64_t chat_id, gui::Window& window, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    gui::Element lane_card(const store::ParallelLane& lane, const std::string& base, gui::Window& window, Cx& cx);

    std::int64_t m_workspace_id = 0;
    std::filesystem::path m_folder;
    std::optional<store::StoreHandle> m_store;
    runtime::WeakEntity<WorkspaceScreen> m_screen;
    std::uint64_t m_dialog = 0;
    std::set<std::int64_t> m_keeping;
    // The lanes this list kept: kept whatever the store holds yet.
    std::set<std::int64_t> m_kept;
    // The lanes whose copy is being looked at before its removal, or removed.
    std::set<std::int64_t> m_removing;
    std::vector<store::ParallelRun> m_runs;
    std::map<std::int64_t, LaneMeasurement> m_measurements;
    runtime::Task<void> m_measuring;
};

}  // namespace workspace::parallel

namespace workspace {

// `workspace::ShowParallelRuns` on the screen in front.
void show_parallel_runs(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx);
// The chat panel's request to run its composer's text with several agents.
void open_parallel_start(WorkspaceScreen& screen, std::string text, gui::Window& window,
                         runtime::Context<WorkspaceScreen>& cx);

}  // namespace workspace
