/*
 * Lays out where clones and review copies live on disk and removes the copies no longer needed.
 * The paths are computed from the repository's key alone, so the code that makes a copy and the
 * sweep that removes it agree on the place without a stored record. Both sides share one lock, and
 * the sweep gives way whenever that lock is taken.
 */
#include "pulls/copies.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "git/worktree.h"
#include "platform/path_looks.h"
#include "store/paths.h"

namespace pulls {

namespace fs = std::filesystem;

RepoKey repo_key(const RepoLink& link) { return {link.account.host, link.owner, link.name}; }

fs::path repo_copy_dir(const RepoKey& key) {
    std::string host = key.host;
    // A host with a port carries a ':', which Windows does not allow in a file name: "host:8443"
    // becomes "host_8443".
    std::replace(host.begin(), host.end(), ':', '_');
    return store::copies_location() / "github" / host / key.owner / key.name;
}

fs::path repo_clone_dir(const RepoKey& key) { return repo_copy_dir(key) / "repo"; }

fs::path pull_copy_dir(const RepoKey& key, std::uint64_t number) {
    return repo_copy_dir(key) / fmt::format("pr-{}", number);
}

std::vector<fs::path> github_copies_dirs() {
    std::vector<fs::path> dirs;
    for (const fs::path& root : store::copies_roots()) dirs.push_back(root / "github");
    return dirs;
}

bool is_in_review_copies(const fs::path& folder) {
    if (folder.empty()) return false;
    auto absolute = store::normalize_path(folder);
    return absolute && store::is_github_copy_path(*absolute);
}

ClonesLock& clones_lock() {
    // Made on the first call, which the language keeps to a single thread, and shared by every
    // caller from then on.
    static ClonesLock lock;
    return lock;
}

namespace {

// The number after "pr-", a leading '+' allowed; none for anything else.
std::optional<std::uint64_t> copy_number(std::string_view name) {
    if (!name.starts_with("pr-")) return std::nullopt;
    std::string_view rest = name.substr(3);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t number = 0;
    // `from_chars` takes no '+', hence the step above. It may also stop early, so the end is
    // checked: "pr-12" gives 12, while "pr-12a" and a number too large for 64 bits give none.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return number;
}

}  // namespace

std::vector<std::uint64_t> sweep_review_copies(const RepoKey& key, const std::vector<std::uint64_t>& open) {
    ClonesLock& lock = clones_lock();
    // Only tries the lock, as its holder may be in the middle of a long network transfer. `broken`
    // is read after the lock is won, because the mutex guards it too.
    std::unique_lock held(lock.mutex, std::try_to_lock);
    if (!held.owns_lock() || lock.broken) return {};
    const fs::path clone = repo_clone_dir(key);
    if (platform::path_kind(clone / ".git", platform::Links::Followed) == platform::PathKind::Nothing) return {};

    std::vector<std::string> names;
    for (platform::FolderEntry& entry : platform::folder_entries(repo_copy_dir(key), platform::Links::Refused)
                                            .value_or(std::vector<platform::FolderEntry>{})) {
        if (base::is_valid_utf8(entry.name) && entry.name.starts_with("pr-")) names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());

    std::vector<std::uint64_t> removed;
    for (const std::string& name : names) {
        const auto number = copy_number(name);
        if (!number || std::find(open.begin(), open.end(), *number) != open.end()) continue;
        const fs::path copy = pull_copy_dir(key, *number);
        if (auto done = git::remove_worktree(clone, copy, true); !done) {
            QM_INFO("removing the checkout of #{}: {}", *number, done.error().with_causes());
            continue;
        }
        // Success from git is not taken as proof: the number is reported only once nothing is left
        // at the path.
        if (!platform::names_anything(copy)) removed.push_back(*number);
    }
    return removed;
}

}  // namespace pulls
