#pragma once

// A task made to fix something in a pull request: a checkout of its
// repository found among the open workspaces (or the review clone), the
// pull request's head fetched into it, a branch and worktree of their own at
// that head, and the chat's first prompt saying what to fix and where to
// push. Everything blocks on git, the network and the file system; callers
// run it as background work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "github/records.h"
#include "pulls/pull_action.h"
#include "pulls/repo_link.h"
#include "review/finding_texts.h"
#include "review/prompts.h"
#include "store/handle.h"
#include "store/reviews.h"
#include "workspace/operations/made_task.h"

namespace workspace {

// A folder that holds the repository, with the name it is shown by.
struct Checkout {
    std::filesystem::path folder = {};
    std::string name = {};
    friend bool operator==(const Checkout&, const Checkout&) = default;
};

namespace pr_fix {
struct Findings {
    std::vector<store::PrFinding> findings = {};
};
// The reviewers' comments, read when the task is made.
struct Comments {
    std::function<base::Result<std::vector<review::ReviewerComment>>()> read;
};
struct Check {
    std::string name = {};
    std::vector<review::CheckAnnotation> annotations = {};
    std::string report = {};
};
}  // namespace pr_fix

struct PrTaskRequest {
    std::string host = {};
    std::string owner = {};
    std::string name = {};
    // The remote the head is fetched from, as the push advice names it.
    std::string remote = {};
    github::PullRequest pull = {};
    std::variant<pr_fix::Findings, pr_fix::Comments, pr_fix::Check> kind = {};
    FolderSnapshot candidates = {};
};

struct PrTask {
    Checkout checkout = {};
    MadeTask made = {};
    std::string headline = {};
    std::string body = {};
};

// The request for a pull-request action that is done in a task: the named
// findings of the newest review, the reviewers' comments or a failing check;
// none for the other actions. The candidates are left for the window to add.
std::optional<PrTaskRequest> pr_task_request(const store::StoreHandle& store, const pulls::RepoLink& link,
                                             const pulls::PullAction& action);

// The first candidate whose main remote is the repository (ASCII case
// ignored), else its review clone when that holds a ".git".
std::optional<Checkout> find_repo_checkout(std::string_view host, std::string_view owner, std::string_view name,
                                           const FolderSnapshot& candidates);

// "Push with `git push origin HEAD:feature` when done.", or for a fork's
// branch where to push instead.
std::string push_advice(std::string_view head_label, std::string_view owner, std::string_view remote,
                        std::string_view head_branch);

// The branch "task/pr-<n>-fix[-<k>]" at the fetched head in a new worktree
// of the tasks folder. A step that fails after the worktree exists removes
// it and its branch again; the fetched ref stays.
[[nodiscard]] base::Result<PrTask> make_pr_task(const PrTaskRequest& request,
                                                const std::filesystem::path& tasks_folder);

// The task named `title` that fixes an issue of the repository: in its
// checkout among the candidates, else in its review clone, which is made or
// fetched and moved up to its upstream first, so the work starts from the
// repository as it is now.
[[nodiscard]] base::Result<MadeTask> make_issue_task(const FolderSnapshot& candidates,
                                                     const pulls::RepoLink& repository, const std::string& title,
                                                     const std::filesystem::path& tasks_folder);

}  // namespace workspace
