#pragma once

// Git's unified diff text as records: one DiffFile per file with its header
// lines and hunks, kept exactly enough to build a patch of one hunk again.
// Pure text processing; it never fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git {

struct DiffHunk {
    // The "@@" line without its line end.
    std::string header;
    // Each body line without its line end, its first character kept.
    std::vector<std::string> lines;
    // The body exactly as it came, every line ending with "\n".
    std::string text;
    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

struct DiffFile {
    std::string path;
    // Every line before the first hunk, each followed by "\n".
    std::string header;
    std::vector<DiffHunk> hunks;
    bool binary = false;
    // Unmerged, in git's combined form ("diff --cc"): listed and shown, but
    // its hunks are no patches; it leaves the list when it is added.
    bool conflicted = false;
    friend bool operator==(const DiffFile&, const DiffFile&) = default;
};

enum class DiffKind : std::uint8_t { Added, Deleted, Renamed, Modified, Conflicted };

std::vector<DiffFile> parse_unified_diff(std::string_view text);
DiffKind diff_change_kind(const DiffFile& file);
// The letter a file list shows for the kind: A, D, R, M or U.
std::string_view kind_letter(DiffKind kind);
// Whether the entry is a submodule (mode 160000): its "hunk" names commits
// of another repository, which no patch here changes.
bool is_submodule(const DiffFile& file);
// The patch of hunk `index` alone, or none past the last hunk or for a
// conflicted file.
std::optional<std::string> hunk_patch(const DiffFile& file, std::size_t index);

}  // namespace git
