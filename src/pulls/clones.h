#pragma once

// The review clone of a repository and the review copy of a pull request:
// cloned, fetched and checked out with the account's token handed to git
// only in the environment of the one process that needs it (an HTTP header
// for the account's host), never written into a configuration, a remote
// address or a message. Every operation blocks and holds the clones lock
// for its whole run, network transfers included.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "git/runner.h"
#include "pulls/copies.h"
#include "pulls/repo_link.h"

namespace pulls {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct ReviewCopy {
    std::filesystem::path path;
    // The head commit as git prints it, trimmed.
    std::string head;
    // Relative with '/': the agent settings deleted from the copy.
    std::vector<std::string> taken_out;
};

// GIT_CONFIG_COUNT, GIT_CONFIG_KEY_0 and GIT_CONFIG_VALUE_0, in this order:
// the Authorization header for "{web_base}/" (`github::web_base_url`).
EnvPairs clone_auth_env(std::string_view web_base, std::string_view token);
// Git in `folder` with "-c core.fsmonitor=false" before the arguments, no
// prompt for a password (GIT_TERMINAL_PROMPT=0, an empty GIT_ASKPASS, so
// that a desktop's SSH_ASKPASS never pops up) and the extra variables. A
// failure names only the sub-command, never a URL or a refspec.
[[nodiscard]] base::Result<std::string> run_clone_git(const std::filesystem::path& folder, const git::Args& arguments,
                                                      const EnvPairs& extra);

// The clone brought up to date (cloned on first use); the caller holds the lock.
[[nodiscard]] base::Result<std::filesystem::path> sync_clone(const RepoLink& link);
[[nodiscard]] base::Result<std::filesystem::path> refresh_clone(const RepoLink& link);
// The copy of pull request `number` at its current head, without local
// changes or untracked files and with the agent settings taken out.
[[nodiscard]] base::Result<ReviewCopy> prepare_review_copy(const RepoLink& link, std::uint64_t number);

// Fetches pull request `number`'s head from the folder's remote into
// "refs/quillmarch/pr/{number}", with the user's own git credentials, and
// answers its commit.
[[nodiscard]] base::Result<std::string> fetch_pr_head(const std::filesystem::path& folder, std::string_view remote,
                                                      std::uint64_t number);
[[nodiscard]] base::Result<std::string> fetch_pull_head(const std::filesystem::path& folder, const RepoLink& link,
                                                        std::uint64_t number);
// Checks the head out in the user's folder as the branch "pr/{number}",
// created there or fast-forwarded; answers "Checked out #{} as {}".
[[nodiscard]] base::Result<std::string> checkout_pull_job(const std::filesystem::path& folder, const RepoLink& link,
                                                          std::uint64_t number);

}  // namespace pulls

namespace pulls {

// Where a repository is cloned from: "{web address}/{owner}/{name}.git",
// the account's web address as `github::web_base_url` gives it, unless a
// test points it at a local repository.
using CloneAddress = std::function<std::string(const RepoKey&)>;
void set_clone_address(CloneAddress address);

}  // namespace pulls
