#pragma once

// Stashes and commits. A stash is named by its place in the list, which
// shifts whenever another is made or removed, so the operations that change
// one also take the commit id the caller saw there and refuse to act when
// the place holds another stash now.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace git {

struct StashEntry {
    std::uint64_t index = 0;
    std::string hash;
    std::int64_t time = 0;
    std::string message;
    friend bool operator==(const StashEntry&, const StashEntry&) = default;
};

[[nodiscard]] base::Result<std::vector<StashEntry>> stash_list(const std::filesystem::path& folder);
std::vector<StashEntry> read_stash_list(std::string_view output);
[[nodiscard]] base::Result<void> stash_push(const std::filesystem::path& folder, std::string_view message);
[[nodiscard]] base::Result<std::string> stash_show(const std::filesystem::path& folder, std::uint64_t index);
// "stash@{N}", after checking that the stash there is `expected_hash` (an
// empty hash checks nothing).
[[nodiscard]] base::Result<std::string> stash_ref(const std::filesystem::path& folder, std::uint64_t index,
                                                  std::string_view expected_hash);
[[nodiscard]] base::Result<void> stash_apply(const std::filesystem::path& folder, std::uint64_t index,
                                             std::string_view expected_hash);
[[nodiscard]] base::Result<void> stash_pop(const std::filesystem::path& folder, std::uint64_t index,
                                           std::string_view expected_hash);
[[nodiscard]] base::Result<void> stash_drop(const std::filesystem::path& folder, std::uint64_t index,
                                            std::string_view expected_hash);

// The last commit's message without the white space at its end.
[[nodiscard]] base::Result<std::string> commit_message(const std::filesystem::path& folder);
// Commits the staged changes and answers the new commit's short id.
[[nodiscard]] base::Result<std::string> commit(const std::filesystem::path& folder, std::string_view message,
                                               bool amend);

}  // namespace git
