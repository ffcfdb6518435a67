/*
 * Measures, keeps and removes the copies in which parallel agents work, and words the outcome for
 * the user. A measurement runs from `lanes_to_measure` through `measure_lane` and `measurement_of`
 * to `lane_status`, which prints the counts or the error text. Before a kept copy goes,
 * `lane_work_place` finds where its work is, and one of the two questions is built from that
 * answer or its error. The functions share no state, so callers must see to it that one lane is
 * not worked on twice at once.
 */
#include "workspace/screen/parallel/parallel_lanes.h"

#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "git/checkpoint.h"
#include "git/runner.h"
#include "platform/path_facts.h"
#include "store/paths.h"
#include "workspace/root/agent_folders.h"

namespace workspace::parallel {

namespace fs = std::filesystem;

// Paths, ids and bases are copied out of the runs, so the result can move into a task that
// outlives the list it was made from.
std::vector<LaneToMeasure> lanes_to_measure(const std::vector<store::ParallelRun>& runs) {
    std::vector<LaneToMeasure> lanes;
    for (const store::ParallelRun& run : runs)
        for (const store::ParallelLane& lane : run.lanes)
            if (lane.state == "open") lanes.push_back({fs::path(lane.worktree), lane.id, run.base});
    return lanes;
}

base::Result<std::uint64_t> measure_copy_size(const fs::path& folder) { return git::head_tree_size(folder); }

base::Result<git::DiffStat> measure_lane(const fs::path& worktree, std::string_view base) {
    return git::parallel_result_stat(worktree, base);
}

// An error is flattened to its text with its causes, so a failed measurement can be stored beside
// the good ones and shown as it is.
LaneMeasurement measurement_of(const base::Result<git::DiffStat>& measured) {
    if (measured) return *measured;
    return measured.error().with_causes();
}

base::Result<bool> keep_lane(const fs::path& project, const fs::path& worktree, std::string_view base) {
    // A checkpoint that fails ends the function here with its error, before the merge has touched
    // the project.
    QM_TRY(git::create_checkpoint(project, "Before keeping a parallel run's work"));
    return git::merge_parallel_result(project, worktree, base);
}

base::Result<git::ParallelResultPlace> lane_work_place(const fs::path& project, const fs::path& worktree,
                                                       std::string_view base) {
    return git::parallel_result_place(project, worktree, base);
}

std::string remove_copy_question(const git::ParallelResultPlace& place) {
    // The checkpoint's id is cut to its first 12 characters; a shorter one would appear whole.
    return fmt::format(
        "This agent's changes are not in the project now (they were changed or undone since they were kept). Once "
        "its copy is removed they are kept only in the project's repository, as the checkpoint {} (\u201cParallel "
        "run result\u201d).",
        place.checkpoint.substr(0, 12));
}

std::string unchecked_copy_question(const base::Error& error) {
    return fmt::format(
        "Could not find out whether this agent's changes are in the project ({}), so its copy may hold the only "
        "working copy of them.",
        error.with_causes());
}

namespace {

base::Result<void> remove_lane_copy(const fs::path& project, const fs::path& worktree) {
    auto removed = git::remove_worktree(project, worktree, true);
    if (removed) return {};
    // Logged before the folder is looked at, so git's failure is on record even when the copy
    // turns out to be gone and the removal counts as done.
    QM_LOG_TO("qm_workspace::parallel", ::base::log::Level::Warn, "removing {} failed: {}", store::path_text(worktree),
              removed.error().with_causes());
    // Nothing left at its name, or nothing that can be looked at there.
    if (!platform::path_facts(worktree, platform::Links::Refused)) return {};
    return base::fail(base::Error(fmt::format("Could not remove this agent's copy of the project ({}); it is still "
                                              "there. Try again, or remove the folder yourself.",
                                              store::path_text(worktree)))
                          .with_cause(removed.error()));
}

}  // namespace

// The lambda holds both paths by reference, so it has to be called before this function returns.
base::Result<void> remove_lane_worktree(const fs::path& project, const fs::path& worktree) {
    return remove_agent_folder(worktree, [&]() -> base::Result<void> { return remove_lane_copy(project, worktree); });
}

// The settled states are tested before the map, so counts measured while the lane was open do not
// hide that it was kept or discarded. A lane with no entry is still being measured. One changed
// file with 12 insertions and 3 deletions reads "1 file · +12 −3"; two files would read "2 files".
std::string lane_status(const store::ParallelLane& lane, const std::map<std::int64_t, LaneMeasurement>& measurements) {
    if (lane.state == "discarded") return "Discarded";
    if (lane.state == "applied") return "Kept: its changes are in the project";
    const auto found = measurements.find(lane.id);
    if (found == measurements.end()) return "Measuring\u2026";
    if (const auto* error = std::get_if<std::string>(&found->second)) return *error;
    const auto& stat = std::get<git::DiffStat>(found->second);
    if (stat.files_changed == 0) return "No changes yet";
    return fmt::format("{} file{} \u00b7 +{} \u2212{}", stat.files_changed, stat.files_changed == 1 ? "" : "s",
                       stat.insertions, stat.deletions);
}

std::string keep_failed_notice(const base::Error& failure) {
    // A refused patch says in the user's words what is in its way; git's own
    // text goes to the log.
    if (failure.is(git::GitErrorKind::PatchRefused)) return "Could not keep this agent's changes. " + failure.message();
    return "Could not keep this agent's changes: " + failure.with_causes();
}

}  // namespace workspace::parallel
