#pragma once

// Readers of git's status: the branch facts and changed paths that the
// changes views show, and a fingerprint of the working tree.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace git {

enum class StatusKind : std::uint8_t { Modified, Added, Deleted, Renamed, Untracked, Conflicted };

struct StatusEntry {
    std::string path;
    StatusKind kind = StatusKind::Modified;
    friend bool operator==(const StatusEntry&, const StatusEntry&) = default;
};

struct RepoStatus {
    std::optional<std::string> head;
    std::optional<std::string> oid;
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::vector<std::string> staged;
    std::vector<std::string> conflicted;
    std::vector<StatusEntry> entries;
    friend bool operator==(const RepoStatus&, const RepoStatus&) = default;
};

struct PathHash {
    std::string path;
    std::string id;
    friend bool operator==(const PathHash&, const PathHash&) = default;
};

// Runs "status --porcelain=v2 --branch -z --untracked-files=normal".
[[nodiscard]] base::Result<RepoStatus> parse_status_v2(const std::filesystem::path& folder);
// Reads that command's output; malformed pieces are skipped.
RepoStatus read_status_v2(std::string_view output);

// Every changed or untracked path with the object id of its present content
// (forty zeros for content that is gone), sorted by path.
[[nodiscard]] base::Result<std::vector<PathHash>> status_with_hashes(const std::filesystem::path& folder);

// The names among `names`, entries of `folder`, that git tracks there,
// byte for byte; an error when git cannot tell (outside a work tree, say).
[[nodiscard]] base::Result<std::vector<std::string>> tracked_names(const std::filesystem::path& folder,
                                                                   const std::vector<std::string>& names);

}  // namespace git
