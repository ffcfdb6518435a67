#pragma once

// The checks of a commit: its check runs and its commit statuses read at the
// same time and merged into one list, the details of one check run (its
// annotations and the excerpt of its job log) and asking for a run again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "github/client.h"
#include "github/records.h"
#include "github/repo_ref.h"

namespace github {

struct Check {
    // Absent for a commit status and for a run whose reply had no id.
    std::optional<std::uint64_t> id;
    std::string name;
    // GitHub's conclusion or status word, or "pending".
    std::string state;
    std::string url;
    std::string detail;
    bool from_actions = false;
};

struct CheckDetails {
    std::vector<Annotation> annotations;
    std::string log_excerpt;
};

[[nodiscard]] base::Result<std::vector<CheckRun>> check_runs(const GitHubClient& client, const RepoRef& repo,
                                                             std::string_view sha);
[[nodiscard]] base::Result<std::vector<Check>> commit_checks(const GitHubClient& client, const RepoRef& repo,
                                                             std::string_view sha);
[[nodiscard]] base::Result<CheckDetails> check_details(const GitHubClient& client, const RepoRef& repo,
                                                       const Check& check);
[[nodiscard]] base::Result<void> rerun_check(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                             const Check& check);

// The lines of a job log around its first error, at most 60.
std::string log_excerpt(std::string_view log);

// The merged entry of a run and of a status, as commit_checks makes them.
Check check_of_run(const CheckRun& run);
Check check_of_status(const CommitStatus& status);

}  // namespace github

namespace checks {

// Whether a check's state word counts as failed: "failure", "timed_out",
// "cancelled", "action_required", "startup_failure" and "error". Every
// caller sorts check states with this one list.
bool is_failing(std::string_view state);
// "success", "neutral" and "skipped"; every other word is not finished.
bool is_passing(std::string_view state);

}  // namespace checks
