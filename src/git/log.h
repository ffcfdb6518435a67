/*
 * Passes git history around as plain values that a caller can keep and compare. `parse_log` takes
 * only text and `graph_rows` only commits, while the other calls start from a folder. Those that
 * return a `Result` can hand back an error; `log_graph` and `last_tag` have no error value to
 * give, so a caller learns no cause from them.
 */
#pragma once

// The commit history: the paged log and its graph lanes, one file's history,
// the newest tag, a commit's changes, and the current branch against the
// default branch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "git/diff.h"

namespace git {

struct LogCommit {
    std::string hash;
    std::vector<std::string> parents;
    std::string author_name;
    std::string author_email;
    std::int64_t author_time = 0;
    std::string subject;
    std::vector<std::string> refs;
    friend bool operator==(const LogCommit&, const LogCommit&) = default;
};

struct GraphRow {
    std::size_t column = 0;
    bool incoming = false;
    std::vector<std::size_t> merging;
    std::vector<std::size_t> passing;
    std::vector<std::size_t> parents;
    std::size_t width = 0;
    // Compares the vectors element by element, so lane order counts: parents {0, 1} and {1, 0}
    // make two rows unequal.
    friend bool operator==(const GraphRow&, const GraphRow&) = default;
};

struct BranchComparison {
    std::string base;
    std::string merge_base;
    std::vector<DiffFile> files;
};

using Folder = std::filesystem::path;

std::vector<LogCommit> log_graph(const Folder& folder, std::uint32_t max_count, std::uint32_t skip, bool all);
std::vector<LogCommit> parse_log(std::string_view output);
// A parent outside the given list is known here only by its hash in `parents`.
std::vector<GraphRow> graph_rows(const std::vector<LogCommit>& commits);
[[nodiscard]] base::Result<std::vector<LogCommit>> file_log(const Folder& folder, std::string_view path,
                                                            std::uint32_t max_count);
std::optional<std::string> last_tag(const Folder& folder);
[[nodiscard]] base::Result<std::vector<DiffFile>> commit_files(const Folder& folder, const LogCommit& commit);
[[nodiscard]] base::Result<std::vector<DiffFile>> file_commit_diff(const Folder& folder, std::string_view commit,
                                                                   std::string_view path);
[[nodiscard]] base::Result<std::vector<std::pair<std::string, std::string>>> commit_blobs(const Folder& folder,
                                                                                          std::string_view commit);
// Three outcomes: an error, a success holding no comparison, or a comparison. Test the `Result`
// first, then the optional inside it.
[[nodiscard]] base::Result<std::optional<BranchComparison>> compare_with_default(const Folder& folder);

}  // namespace git
