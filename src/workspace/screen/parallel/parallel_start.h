#pragma once

// The program's parallel runs: one checkpoint of the project, one run row,
// and per agent a detached worktree with its lane row, named
// "<project>-run<run>-<agent>" in the copies folder, so that the
// housekeeping of copies can tell them. What blocks on git runs on the
// background executor and the rows are written on the store's writer lane;
// the rest of this blocks and runs on the background executor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "base/error.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/screen/parallel/parallel_runs.h"

namespace workspace::parallel {

// A started run: its id and, per agent in the order given, the lane's id and
// its copy.
struct StartedRun {
    std::int64_t run_id = 0;
    std::vector<std::pair<std::int64_t, std::filesystem::path>> lanes;
};

// Asked on the UI thread. What was made before a failure stays: the run
// row, the lanes and copies made so far, and the checkpoint. `copies` is
// where the program keeps its copies (`store::copies_location`).
[[nodiscard]] runtime::Task<base::Result<StartedRun>> start_run(runtime::App& app, store::StoreHandle store,
                                                                std::int64_t project_id, std::filesystem::path folder,
                                                                std::string prompt,
                                                                std::vector<const agent::SupportedAgent*> agents,
                                                                std::filesystem::path copies);

// The folder the copies of a run of `folder` go to, created: on a network
// drive its own folder for this installation (kept out of git), else
// "worktrees" in `copies`.
[[nodiscard]] base::Result<std::filesystem::path> worktrees_dir_for(const std::filesystem::path& folder,
                                                                    const std::string& install_id,
                                                                    const std::filesystem::path& copies);

// "0 KB", "1 KB", "12.0 MB", "1.5 GB".
std::string size_label(std::uint64_t bytes);
// What the start form says of the copies: with one copy's size, also what
// `agents` copies take in all.
std::string copies_description(std::optional<std::uint64_t> copy_size, std::size_t agents);

inline constexpr std::string_view too_few_agents =
    "Install at least two agents (Settings \u2192 Agents) to run them side by side.";
inline constexpr std::string_view nothing_to_do = "Write what to do and pick at least two agents.";

// The agents a run can start: the supported agents whose command is found,
// in the table's order.
using OfferedAgents = std::function<std::vector<const agent::SupportedAgent*>()>;
std::vector<const agent::SupportedAgent*> installed_run_agents();

// The starter the program installs: it offers the installed agents, measures
// one copy by the size of HEAD's files and starts a run with the ticked ones.
RunStarter program_run_starter(store::StoreHandle store, OfferedAgents offered = installed_run_agents);

}  // namespace workspace::parallel
