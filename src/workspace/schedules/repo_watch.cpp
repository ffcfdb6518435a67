/*
 * Asks git and GitHub, blocking, for what the repository triggers compare: the commit at HEAD of
 * the listed folders, a project's open pull requests and the failed checks on its HEAD commit. The
 * three lists of the request are walked one after another. A folder or project that gives no
 * answer gets no entry in the result, so a missing entry means "not known"; an entry whose `open`
 * or `failing` is empty is a real answer.
 */
#include "workspace/schedules/repo_watch.h"

#include <optional>

#include "base/text.h"
#include "git/runner.h"
#include "github/checks.h"
#include "github/pulls.h"
#include "pulls/repo_link.h"
#include "store/projects.h"

namespace workspace::schedules {

namespace {

// A failed git call and blank output both give nothing, so a reading never carries an empty
// commit.
std::optional<std::string> head_of(const std::filesystem::path& folder) {
    auto out = git::git_output(folder, {"rev-parse", "HEAD"});
    if (!out) return std::nullopt;
    std::string commit(base::trim_unicode_space(*out));
    if (commit.empty()) return std::nullopt;
    return commit;
}

struct GitHubFolder {
    std::filesystem::path folder;
    pulls::RepoLink link;
};

// Order decides: the first folder that resolves to a repository link stands for the whole project,
// and the folders after it are not tried.
std::optional<GitHubFolder> first_github_folder(const std::vector<std::filesystem::path>& folders,
                                                const store::StoreHandle& store) {
    for (const auto& folder : folders) {
        auto outcome = pulls::folder_repo(folder, store);
        if (auto* link = std::get_if<pulls::RepoLink>(&outcome)) return GitHubFolder{folder, std::move(*link)};
    }
    return std::nullopt;
}

// Any other state, a check still running for instance, counts as not failing.
bool is_failing(std::string_view state) { return state == "failure" || state == "timed_out" || state == "cancelled"; }

}  // namespace

// Ids whose project can't be read or is gone are skipped, so the result can be shorter than `ids`.
std::vector<FolderList> project_folder_lists(const store::StoreHandle& store, const std::vector<std::int64_t>& ids) {
    std::vector<FolderList> out;
    for (std::int64_t id : ids) {
        auto project = store::get_project(store, id);
        if (!project || !*project) continue;
        out.push_back({id, (*project)->user_folders()});
    }
    return out;
}

WatchResult watch_repositories(const WatchRequest& request) {
    WatchResult result;
    for (const auto& [project_id, folders] : request.commits)
        for (const auto& folder : folders)
            if (auto head = head_of(folder)) result.heads.push_back({project_id, folder, std::move(*head)});
    for (const auto& [project_id, folders] : request.pulls) {
        auto found = first_github_folder(folders, request.store);
        if (!found) continue;
        auto listed = github::list_pulls(*found->link.client, found->link.repo());
        if (!listed) continue;
        PullsReading reading{project_id, {}};
        for (const auto& pull : *listed)
            if (pull.state == "open") reading.open.push_back({pull.number, pull.title, pull.user.login});
        result.pulls.push_back(std::move(reading));
    }
    for (const auto& [project_id, folders] : request.checks) {
        auto found = first_github_folder(folders, request.store);
        if (!found) continue;
        // The commit checked out in the folder is the one asked about, whatever the remote branch
        // points at.
        auto head = head_of(found->folder);
        if (!head) continue;
        auto checks = github::commit_checks(*found->link.client, found->link.repo(), *head);
        if (!checks) continue;
        ChecksReading reading{project_id, *head, {}};
        for (const auto& check : *checks)
            if (is_failing(check.state)) reading.failing.push_back(check.name);
        result.checks.push_back(std::move(reading));
    }
    return result;
}

}  // namespace workspace::schedules
