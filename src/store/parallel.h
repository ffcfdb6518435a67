#pragma once

// Parallel runs: one prompt given to several agents, each in a lane with a
// worktree of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

struct ParallelLane {
    std::int64_t id = 0;
    std::string agent_id = {};
    std::string worktree = {};
    std::optional<std::int64_t> session_id = {};
    std::string state = {};
};

struct ParallelRun {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string prompt = {};
    std::string base = {};
    std::int64_t created_at = 0;
    std::vector<ParallelLane> lanes = {};
};

[[nodiscard]] base::Result<std::int64_t> add_parallel_run(const StoreHandle& store, std::int64_t project_id,
                                                          const std::string& prompt, const std::string& base);
[[nodiscard]] base::Result<std::int64_t> add_parallel_lane(const StoreHandle& store, std::int64_t run_id,
                                                           const std::string& agent_id, const std::string& worktree);
[[nodiscard]] base::Result<void> set_lane_session(const StoreHandle& store, std::int64_t lane_id,
                                                  std::int64_t session_id);
[[nodiscard]] base::Result<void> set_lane_state(const StoreHandle& store, std::int64_t lane_id,
                                                const std::string& state);
// The lane whose chat the session is; none for any other chat.
[[nodiscard]] base::Result<std::optional<ParallelLane>> lane_of_session(const StoreHandle& store,
                                                                        std::int64_t session_id);
// Newest run first, each with its lanes oldest first.
[[nodiscard]] base::Result<std::vector<ParallelRun>> parallel_runs_of_project(const StoreHandle& store,
                                                                              std::int64_t project_id);

}  // namespace store
