#pragma once

// Branches and remotes: the branch list with upstream counts, the current
// and default branch, creating, renaming and switching, the merged test,
// pushing to the right remote, and the main remote's host, owner and name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace git {

struct BranchInfo {
    std::string name;
    std::string subject;
    std::optional<std::string> upstream;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    std::int64_t committed_at = 0;
    bool is_remote = false;
    bool is_head = false;
    friend bool operator==(const BranchInfo&, const BranchInfo&) = default;
};

struct RemoteRepo {
    std::string host;
    std::string owner;
    std::string repo;
    friend bool operator==(const RemoteRepo&, const RemoteRepo&) = default;
};

struct MainRemote {
    std::string name;
    std::string host;
    std::string owner;
    std::string repo;
    // The remote is an "http://" address: its host serves its web pages
    // over plain http too.
    bool plain_http = false;
    friend bool operator==(const MainRemote&, const MainRemote&) = default;
};

using Folder = std::filesystem::path;

[[nodiscard]] base::Result<std::vector<BranchInfo>> list_branches(const Folder& folder);
// Reads the list command's output: local branches first, each group in git's order.
std::vector<BranchInfo> read_branch_list(std::string_view output);
std::optional<std::string> current_branch(const Folder& folder);
// The branch's name, or "HEAD" when none is checked out.
std::optional<std::string> head_name(const Folder& folder);
// The current branch's upstream as "origin/main" (or a local branch's name).
std::optional<std::string> upstream_name(const Folder& folder);
std::optional<std::string> config_value(const Folder& folder, std::string_view key);
std::optional<std::string> default_branch(const Folder& folder);
[[nodiscard]] base::Result<void> create_branch(const Folder& folder, std::string_view name,
                                               std::optional<std::string_view> start_point);
[[nodiscard]] base::Result<void> rename_branch(const Folder& folder, std::string_view old_name,
                                               std::string_view new_name);
[[nodiscard]] base::Result<void> switch_branch(const Folder& folder, std::string_view name, bool is_remote);
bool is_merged(const Folder& folder, std::string_view name);
[[nodiscard]] base::Result<void> push_branch(const Folder& folder, bool has_upstream);
// A remote as git uses it: its fetch and push addresses after
// url.<base>.insteadOf, pushurl and url.<base>.pushInsteadOf.
struct Remote {
    std::string name;
    std::string url;
    std::string push_url;
    friend bool operator==(const Remote&, const Remote&) = default;
};
std::vector<Remote> list_remotes(const Folder& folder);
// The preferred remote ("upstream", then "origin", else the first) at the
// address git fetches it from.
std::optional<MainRemote> main_remote(const Folder& folder);
// The host keeps an http or https address's port unless it is the
// scheme's usual one; an ssh port is dropped.
std::optional<RemoteRepo> parse_remote_url(std::string_view url);

}  // namespace git
