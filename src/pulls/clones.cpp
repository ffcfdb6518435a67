/*
 * Keeps a local clone of a repository with a worktree for each pull request under review, and
 * checks pull requests out in the user's own folders. Preparing a review has a fixed order: bring
 * the clone up to date, fetch the pull request's head into a private ref, put the worktree at that
 * commit, then delete the agent settings found there. This work shares its folders with the sweep,
 * so it runs under the clones lock, and the account's token reaches git through the environment.
 * Work in a user's folder goes through that folder's remote instead.
 */
#include "pulls/clones.h"

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/branches.h"
#include "git/worktree.h"
#include "github/accounts.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/root.h"
#include "pulls/agent_settings.h"
#include "pulls/copies.h"
#include "pulls/pulls_error.h"

namespace pulls {

namespace fs = std::filesystem;

namespace {

// Guards `clone_address_fn`, which one thread may set while another is about to clone.
std::mutex address_lock;
CloneAddress clone_address_fn;

// Served as the account's web pages are: an Enterprise host on plain http
// or on a port of its own clones from there.
std::string clone_address(const RepoLink& link) {
    std::lock_guard guard(address_lock);
    // Called with the lock held, so the function must not call `set_clone_address` itself: the
    // mutex is not recursive.
    if (clone_address_fn) return clone_address_fn(repo_key(link));
    return fmt::format("{}/{}/{}.git", github::web_base_url(link.account), link.owner, link.name);
}

base::Error file_error(std::string_view what, const fs::path& path, const std::error_code& error) {
    return base::Error(PullsErrorKind::Copies,
                       fmt::format("{} {}: {}", what, path.string(), base::errno_text(error.value())));
}

// Holds the clones lock; an exception that unwinds through it marks the
// lock broken, so the sweep stays away from a half-changed folder.
class HeldClones {
public:
    // Notes the exceptions already in flight, so that a guard made during some other unwinding
    // does not count that one as its own. An operation that returns an error leaves the lock
    // unbroken.
    HeldClones() : m_lock(clones_lock().mutex), m_exceptions(std::uncaught_exceptions()) {}
    ~HeldClones() {
        // The destructor's body runs before `m_lock` is destroyed, so the flag is written with the
        // mutex still held.
        if (std::uncaught_exceptions() > m_exceptions) clones_lock().broken = true;
    }

private:
    std::lock_guard<std::mutex> m_lock;
    int m_exceptions;
};

base::Result<EnvPairs> auth_for(const RepoLink& link) {
    std::string token = QM_TRY(github::account_token(link.account));
    return clone_auth_env(github::web_base_url(link.account), token);
}

}  // namespace

void set_clone_address(CloneAddress address) {
    std::lock_guard guard(address_lock);
    clone_address_fn = std::move(address);
}

EnvPairs clone_auth_env(std::string_view web_base, std::string_view token) {
    // Basic authentication takes a user name and a password joined by a colon; the token stands in
    // the password's place.
    const std::string credential = fmt::format("x-access-token:{}", token);
    // The count of 1 makes git read the pair numbered 0 as one more configuration entry. Its key
    // is limited to addresses beneath `web_base`, so requests to other hosts go out without the
    // header.
    return {{"GIT_CONFIG_COUNT", "1"},
            {"GIT_CONFIG_KEY_0", fmt::format("http.{}/.extraHeader", web_base)},
            {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + base::base64_encode(credential)}};
}

base::Result<std::string> run_clone_git(const fs::path& folder, const git::Args& arguments, const EnvPairs& extra) {
    platform::ProcessSpec spec = git::git_command(folder);
    // An option of git itself has to stand before the sub-command. Turning fsmonitor off keeps git
    // from starting a monitor program that a configuration names.
    spec.arguments.push_back("-c");
    spec.arguments.push_back("core.fsmonitor=false");
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.environment["GIT_TERMINAL_PROMPT"] = "0";
    // An empty GIT_ASKPASS stops git before it falls back to SSH_ASKPASS,
    // which desktops set and which would ask for a password in a window.
    spec.environment["GIT_ASKPASS"] = "";
    // Comes last, so an extra variable replaces one of the same name set above.
    for (const auto& [name, value] : extra) spec.environment[name] = value;
    git::RunOutput output =
        QM_TRY(git::run_command(std::move(spec), std::nullopt, "running git (is it installed?)", git::long_git_limit));
    if (!output.success())
        return base::fail(git::GitErrorKind::Failed,
                          fmt::format("git {} failed: {}", arguments.empty() ? "" : arguments.front(),
                                      base::trim_unicode_space(base::lossy_utf8(output.standard_error))));
    return base::lossy_utf8(output.standard_output);
}

base::Result<fs::path> sync_clone(const RepoLink& link) {
    const RepoKey key = repo_key(link);
    // Asked for first: without a token the function returns before it touches the disk.
    const EnvPairs auth = QM_TRY(auth_for(link));
    const fs::path clone = repo_clone_dir(key);
    if (platform::path_kind(clone / ".git", platform::Links::Followed) != platform::PathKind::Nothing) {
        // Pruning drops remote-tracking refs whose branch is gone from the remote. It reaches only
        // what the remote's own refspec covers, so the refs under "refs/quillmarch" stay.
        QM_TRY_CONTEXT(run_clone_git(clone, {"fetch", "--quiet", "--prune", "origin"}, auth), "updating the clone");
        return clone;
    }
    const fs::path folder = repo_copy_dir(key);
    if (auto made = platform::make_folders(folder); !made)
        return base::fail(std::move(made).error().with_kind(PullsErrorKind::Copies));
    // Git refuses to clone into a folder that already holds something, so a leftover without
    // ".git" is cleared first.
    if (platform::names_anything(clone)) {
        std::error_code error;
        fs::remove_all(clone, error);
        if (error) return base::fail(file_error("removing", clone, error));
    }
    // Runs in the parent folder, so "repo" must stay the last component of `repo_clone_dir`;
    // otherwise the path returned below would not be where git put the clone.
    QM_TRY_CONTEXT(run_clone_git(folder, {"clone", "--quiet", "--", clone_address(link), "repo"}, auth),
                   fmt::format("cloning {}/{}", key.owner, key.name));
    return clone;
}

base::Result<fs::path> refresh_clone(const RepoLink& link) {
    HeldClones held;
    return sync_clone(link);
}

base::Result<ReviewCopy> prepare_review_copy(const RepoLink& link, std::uint64_t number) {
    HeldClones held;
    // `refresh_clone` would lock the same mutex a second time on this thread, so the unlocked
    // `sync_clone` is called here.
    const fs::path clone = QM_TRY(sync_clone(link));
    const RepoKey key = repo_key(link);
    const EnvPairs auth = QM_TRY(auth_for(link));
    const std::string ref = fmt::format("refs/quillmarch/pr/{}", number);
    // For pull request 7 the refspec is "pull/7/head:refs/quillmarch/pr/7". With --force the ref
    // also follows a head that was rewritten and does not descend from the one fetched before.
    QM_TRY_CONTEXT(
        run_clone_git(
            clone, {"fetch", "--quiet", "--force", "--", "origin", fmt::format("pull/{}/head:{}", number, ref)}, auth),
        fmt::format("fetching #{}", number));
    const std::string head(base::trim_unicode_space(QM_TRY(git::git_output(clone, {"rev-parse", "--verify", ref}))));
    if (head.empty()) return base::fail(PullsErrorKind::Copies, fmt::format("could not read #{}'s head", number));

    const fs::path copy = pull_copy_dir(key, number);
    if (platform::path_kind(copy / ".git", platform::Links::Followed) != platform::PathKind::Nothing) {
        // The forced checkout throws away edits to tracked files. It also brings back tracked
        // agent settings deleted by an earlier call, which is why they are taken out again below
        // each time.
        QM_TRY(git::git_output(copy, {"checkout", "--quiet", "--force", "--detach", head}, git::long_git_limit));
        QM_TRY(git::git_output(copy, {"clean", "--quiet", "-d", "--force"}));
    } else {
        if (platform::names_anything(copy)) {
            std::error_code error;
            fs::remove_all(copy, error);
            if (error) return base::fail(file_error("removing", copy, error));
        }
        QM_TRY(git::add_detached_worktree(clone, copy, head));
    }
    // Keeps every reviewed head in the clone; a failure costs nothing now.
    (void)git::git_output(clone, {"update-ref", fmt::format("refs/quillmarch/reviewed/{}/{}", number, head), head});
    // The copy was made in the program's own folder of copies: it is
    // reached beneath that folder, never opened by its own path.
    const platform::Root copies = QM_TRY(platform::open_own_folder(copy.parent_path()));
    const platform::Place place = QM_TRY(copies.place(copy));
    const platform::Root made = QM_TRY(copies.open_folder(place));
    std::vector<std::string> taken = take_out_agent_settings(made, find_agent_settings(copy));
    return ReviewCopy{copy, head, std::move(taken)};
}

base::Result<std::string> fetch_pr_head(const fs::path& folder, std::string_view remote, std::uint64_t number) {
    // The user's own folder fetches with the user's own git credentials:
    // no token of the program goes along.
    const std::string ref = fmt::format("refs/quillmarch/pr/{}", number);
    // The ref lies outside "refs/heads", so fetching the head does not move a branch of the
    // user's.
    QM_TRY(git::fetch_refspec(folder, remote, fmt::format("pull/{}/head:{}", number, ref)));
    std::string head(base::trim_unicode_space(QM_TRY(git::git_output(folder, {"rev-parse", ref}))));
    if (head.empty()) return base::fail(PullsErrorKind::Copies, "could not read the fetched head");
    return head;
}

base::Result<std::string> fetch_pull_head(const fs::path& folder, const RepoLink& link, std::uint64_t number) {
    return fetch_pr_head(folder, link.remote, number);
}

base::Result<std::string> checkout_pull_job(const fs::path& folder, const RepoLink& link, std::uint64_t number) {
    const std::string head = QM_TRY(fetch_pull_head(folder, link, number));
    const std::string branch = fmt::format("pr/{}", number);
    // The full ref name keeps a tag called "pr/12" from passing for the local branch.
    if (git::git_output(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch})) {
        QM_TRY(git::switch_branch(folder, branch, false));
        // A branch that already contains the head stays as it is. When both sides have commits of
        // their own this fails instead of merging, and the folder is by then already on the
        // branch.
        QM_TRY(git::git_output(folder, {"merge", "--ff-only", "--quiet", head}, git::long_git_limit));
    } else {
        QM_TRY(git::create_branch(folder, branch, head));
    }
    return fmt::format("Checked out #{} as {}", number, branch);
}

}  // namespace pulls
