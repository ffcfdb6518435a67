#pragma once

// The local copies of GitHub repositories that reviewing agents work in:
// one review clone a repository and one review copy (a worktree of the
// clone at the head) a pull request under review, under the copies
// location in "github/<host>/<owner>/<name>". One process-wide lock guards
// every change to them.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pulls/repo_link.h"

namespace pulls {

struct RepoKey {
    // Always the saved account's host.
    std::string host;
    std::string owner;
    std::string name;
    friend bool operator==(const RepoKey&, const RepoKey&) = default;
};
RepoKey repo_key(const RepoLink& link);

// "<copies>/github/<host, ':' as '_'>/<owner>/<name>", its "repo" and its
// "pr-<number>".
std::filesystem::path repo_copy_dir(const RepoKey& key);
std::filesystem::path repo_clone_dir(const RepoKey& key);
std::filesystem::path pull_copy_dir(const RepoKey& key, std::uint64_t number);
// The "github" folder of every copies root, for the storage page.
std::vector<std::filesystem::path> github_copies_dirs();
// Whether the folder is one of those "github" folders or lies below one,
// whole components compared after links are resolved (so a link inside a
// copy that points out of it is outside); false for a path that cannot be
// resolved, one that does not exist among them.
bool is_in_review_copies(const std::filesystem::path& folder);

// The one lock around every change to clones and copies; `broken` is set
// when an operation holding it ended by an unexpected failure.
struct ClonesLock {
    std::mutex mutex;
    bool broken = false;
};
ClonesLock& clones_lock();

// Removes the review copies of the pull requests not among `open`, and
// answers the numbers whose copies are gone. Gives up at once when the lock
// is held (or broken) or the repository has no clone.
std::vector<std::uint64_t> sweep_review_copies(const RepoKey& key, const std::vector<std::uint64_t>& open);

}  // namespace pulls
