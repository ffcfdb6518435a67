#pragma once

// What the list of parallel runs does with a lane: measure how much its
// agent changed, keep that work by applying it to the project after a
// checkpoint of the project, and remove the lane's copy. The git work blocks
// and runs on the background executor; the texts are the lane card's.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/error.h"
#include "git/worktree.h"
#include "store/parallel.h"

namespace workspace::parallel {

// A lane's counts against its run's base, or why they could not be had.
using LaneMeasurement = std::variant<git::DiffStat, std::string>;

// The runs the list shows: the ten newest.
inline constexpr std::size_t shown_runs = 10;

// A lane to measure: its copy, its id and its run's base.
struct LaneToMeasure {
    std::filesystem::path worktree;
    std::int64_t lane = 0;
    std::string base;
};
// Every lane still "open", run by run and lane by lane.
std::vector<LaneToMeasure> lanes_to_measure(const std::vector<store::ParallelRun>& runs);

// The size of one copy: the files of the commit that the folder's HEAD names.
[[nodiscard]] base::Result<std::uint64_t> measure_copy_size(const std::filesystem::path& folder);
[[nodiscard]] base::Result<git::DiffStat> measure_lane(const std::filesystem::path& worktree, std::string_view base);
LaneMeasurement measurement_of(const base::Result<git::DiffStat>& measured);

// Takes a checkpoint of the project, then applies the lane's work to it;
// whether conflicts were left. A project in no repository gets no checkpoint.
[[nodiscard]] base::Result<bool> keep_lane(const std::filesystem::path& project, const std::filesystem::path& worktree,
                                           std::string_view base);
// Where a kept lane's work is before its copy goes (git::parallel_result_place).
[[nodiscard]] base::Result<git::ParallelResultPlace> lane_work_place(const std::filesystem::path& project,
                                                                     const std::filesystem::path& worktree,
                                                                     std::string_view base);
// The question before removing the copy of a lane whose work is not in the
// project any more: where the work will still be.
std::string remove_copy_question(const git::ParallelResultPlace& place);
// The same when it could not be found out where the work is.
std::string unchecked_copy_question(const base::Error& error);
// Removes the lane's copy; a copy that is not there any more counts as
// removed. A failure is the sentence the user is told (git's text its cause),
// and the copy is still there.
[[nodiscard]] base::Result<void> remove_lane_worktree(const std::filesystem::path& project,
                                                      const std::filesystem::path& worktree);

// The line under a lane's agent: its state, else its measurement.
std::string lane_status(const store::ParallelLane& lane, const std::map<std::int64_t, LaneMeasurement>& measurements);

inline constexpr std::string_view kept_notice = "Applied that agent's changes to the project.";
inline constexpr std::string_view conflicts_notice = "Applied with conflicts: resolve them in the Git tab.";
std::string keep_failed_notice(const base::Error& error);

}  // namespace workspace::parallel
