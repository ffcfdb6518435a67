#pragma once

// One load of a repository's pull-request list, off the UI thread: the
// repository found, then its open pull requests read while another thread
// reads the token's user. A named repository's stale review copies are swept
// after a list that did not reach GitHub's cap. The checks of the first
// twenty are read afterwards, at once, one thread each, and handed on one
// pull request at a time: the list never waits for them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error.h"
#include "github/checks.h"
#include "github/records.h"
#include "pulls/repo_link.h"
#include "store/handle.h"

namespace pulls {

// What a panel shows: a project folder, or a repository named by host,
// owner and name with no local copy.
struct LocalSource {
    std::filesystem::path folder;
};
struct RemoteSource {
    std::string host;
    std::string owner;
    std::string name;
};
using PanelSource = std::variant<LocalSource, RemoteSource>;

using ChecksMap = std::unordered_map<std::uint64_t, std::vector<github::Check>>;

// Checks are read for this many pull requests, the most recently updated.
inline constexpr std::size_t checked_pulls = 20;
// A list this long may have been cut by GitHub's cap, so it never sweeps.
inline constexpr std::size_t sweep_limit = 999;

struct LoadedList {
    RepoLink link;
    std::optional<std::string> login;
    base::Result<std::vector<github::PullRequest>> pulls;
};
using LoadResult = std::variant<LoadedList, RepoError>;

// What a load uses besides its source; tests give their own agent.
struct LoadServices {
    store::StoreHandle store;
    std::shared_ptr<github::HttpAgent> agent = github::shared_agent();
};

// Blocks for the whole load.
LoadResult load_pulls(const PanelSource& source, const LoadServices& services);

// Reads the checks of the first `checked_pulls` of `pulls`, and hands each
// pull request's to `arrived` (on its reader's thread) as soon as they are
// in; a failed read hands nothing. Blocks until every read has ended.
using ChecksArrived = std::function<void(std::uint64_t number, std::vector<github::Check> checks)>;
void read_checks(const RepoLink& link, const std::vector<github::PullRequest>& pulls, const ChecksArrived& arrived);

}  // namespace pulls
