/*
 * Runs git's diff commands without context lines or rename detection and turns their output into
 * per-path lists of changed lines or into plain line totals. Git's diff leaves out untracked
 * files, so the working-tree calls list them separately with ls-files and read them from disk.
 * Calls that compare commits stop before that step. The list-building functions return an error
 * when their main diff fails, while the counting functions add nothing for a part that fails. No
 * state is kept between calls.
 */
#include "git/changed_lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8.h"
#include "git/diff.h"
#include "git/files.h"
#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"

namespace git {

namespace fs = std::filesystem;

namespace {

// Lines past the limit are dropped silently, so a list of exactly 4000 may be incomplete.
void push_limited(std::vector<std::string>& lines, std::string_view line) {
    if (lines.size() < max_changed_lines) lines.emplace_back(line);
}

// The first lines of an untracked file, or none when it cannot be read or
// one of them is not UTF-8.
std::optional<std::vector<std::string>> leading_lines(const fs::path& file) {
    // Only the head the lines are taken from is read, and a pipe an agent
    // put there is refused.
    auto opened = platform::NamedFile::open(file);
    if (!opened) return std::nullopt;
    auto head = opened->read_head(max_counted_file_size);
    if (!head) return std::nullopt;
    std::vector<std::string> lines;
    std::string_view rest = *head;
    // The text "a\r\nb\n" gives "a" and "b": the final line feed starts no extra empty line. An
    // empty file gives an empty list, which is not the same as the failure value.
    while (lines.size() < max_changed_lines && !rest.empty()) {
        const std::size_t feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only lines that are taken get checked, so invalid bytes after the last one taken do not
        // reject the file.
        if (!base::is_valid_utf8(line)) return std::nullopt;
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace

base::Result<std::vector<ChangedLines>> changes_since_head(const fs::path& folder,
                                                           std::optional<std::string_view> commit) {
    std::string text;
    if (commit) {
        QM_TRY(check_name("name", *commit));
        // diff-tree given "-m --first-parent" still compares a merge with every
        // parent; "--diff-merges" keeps the first one alone.
        text = QM_TRY(git_output(
            folder, {"diff-tree", "-p", "-U0", "-r", "--root", "--no-commit-id", "--no-color", "--no-ext-diff",
                     "--no-textconv", "--no-renames", "--diff-merges=first-parent", std::string(*commit)}));
    } else {
        text = QM_TRY(git_output(
            folder, {"diff", "HEAD", "-U0", "--no-color", "--no-ext-diff", "--no-textconv", "--no-renames"}));
    }
    std::vector<ChangedLines> out;
    for (const DiffFile& file : parse_unified_diff(text)) {
        ChangedLines changed{.path = file.path, .lines = {}};
        // Both signs go into one list under one shared limit: "-old" and "+new" become "old" and
        // "new", and which side each came from is lost.
        for (const DiffHunk& hunk : file.hunks)
            for (const std::string& line : hunk.lines)
                if (line.starts_with('+') || line.starts_with('-'))
                    push_limited(changed.lines, std::string_view(line).substr(1));
        out.push_back(std::move(changed));
    }
    if (commit) return out;
    for (std::string& name :
         split_nul(QM_TRY(git_output(folder, {"ls-files", "--others", "--exclude-standard", "-z"})))) {
        // A file that cannot be used is skipped, but an empty one still gets an entry without
        // lines.
        std::optional<std::vector<std::string>> lines = leading_lines(folder / name);
        if (!lines) continue;
        out.push_back(ChangedLines{.path = std::move(name), .lines = std::move(*lines)});
    }
    return out;
}

base::Result<std::vector<LineChanges>> line_changes_since(const fs::path& folder, std::string_view base,
                                                          std::optional<std::string_view> second,
                                                          const std::vector<std::string>& paths) {
    QM_TRY(check_name("name", base));
    // This return must stay: with nothing after "--", git would compare every path instead of
    // none.
    if (paths.empty()) return std::vector<LineChanges>();
    if (second) QM_TRY(check_name("name", *second));

    // "--literal-pathspecs" is an option of git itself and must precede the subcommand. With it,
    // "a[1].txt" names just that file and is not a pattern.
    Args arguments{"--literal-pathspecs", "diff",          "-U0",          "--no-color",
                   "--no-ext-diff",       "--no-textconv", "--no-renames", std::string(base)};
    if (second) arguments.emplace_back(*second);
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    std::vector<LineChanges> out;
    for (const DiffFile& file : parse_unified_diff(QM_TRY(git_output(folder, arguments)))) {
        LineChanges changes{.path = file.path, .added = {}, .removed = {}};
        for (const DiffHunk& hunk : file.hunks)
            for (const std::string& line : hunk.lines) {
                if (line.starts_with('+')) push_limited(changes.added, std::string_view(line).substr(1));
                if (line.starts_with('-')) push_limited(changes.removed, std::string_view(line).substr(1));
            }
        out.push_back(std::move(changes));
    }
    if (second) return out;

    Args listing{"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z", "--"};
    listing.insert(listing.end(), paths.begin(), paths.end());
    // A failed listing does not fail the call; the changes the diff already found are returned.
    auto names = git_output(folder, listing);
    if (!names) return out;
    for (const std::string& name : split_nul(*names)) {
        // A file taken out of the index but still on disk is in both results: the diff shows it as
        // wholly removed, and ls-files as untracked. The diff's entry is dropped in favour of the
        // comparison below. This comes before the read, so an unreadable or non-UTF-8 file ends up
        // with no entry.
        std::erase_if(out, [&](const LineChanges& changes) { return changes.path == name; });
        std::optional<std::string> content = read_file(folder / name);
        if (!content || !base::is_valid_utf8(*content)) continue;
        // "./" keeps the name relative to the folder, as ls-files printed it.
        std::string base_copy =
            git_output(folder, {"show", "--no-textconv", std::string(base) + ":./" + name}).value_or(std::string());
        // These views point into content and base_copy, which must outlive them. When git cannot
        // show a base copy, that text is empty and every line counts as added.
        std::vector<std::string_view> now = lines_of(*content);
        std::vector<std::string_view> before = lines_of(base_copy);
        // Lines are compared by membership, not position. From "x, y" to "x, z, z" gives added "z,
        // z" and removed "y", while a mere reordering or repetition of existing lines gives no
        // change.
        std::unordered_set<std::string_view> now_set(now.begin(), now.end());
        std::unordered_set<std::string_view> before_set(before.begin(), before.end());
        LineChanges changes{.path = name, .added = {}, .removed = {}};
        for (std::string_view line : now)
            if (!before_set.contains(line)) push_limited(changes.added, line);
        for (std::string_view line : before)
            if (!now_set.contains(line)) push_limited(changes.removed, line);
        if (!changes.added.empty() || !changes.removed.empty()) out.push_back(std::move(changes));
    }
    return out;
}

std::uint64_t numstat_since_head(const fs::path& folder) {
    std::uint64_t total = 0;
    // In a repository without a commit this diff fails, and the untracked files below still count.
    if (auto numstat = git_output(folder, {"diff", "HEAD", "--numstat", "-z", "--no-renames"}))
        total += sum_numstat(*numstat);
    auto names = git_output(folder, {"ls-files", "--others", "--exclude-standard", "-z"});
    if (!names) return total;
    for (const std::string& name : split_nul(*names)) {
        fs::path file = folder / name;
        const base::Result<struct stat> st = platform::path_facts(file);
        // The size is tested before reading, so a huge file is never loaded.
        if (!st || static_cast<std::uintmax_t>(st->st_size) >= max_counted_file_size) continue;
        std::optional<std::string> content = read_file(file);
        if (!content) continue;
        // A NUL within the first 8000 bytes marks the file as binary, the same test git uses.
        std::string_view sniffed = std::string_view(*content).substr(0, 8000);
        if (sniffed.find('\0') != std::string_view::npos) continue;
        // A last line without a line feed is not counted: "a\nb" adds 1.
        total += static_cast<std::uint64_t>(std::ranges::count(*content, '\n'));
    }
    return total;
}

std::uint64_t numstat_of_commit(const fs::path& folder, std::string_view commit) {
    if (!check_name("name", commit)) return 0;
    // Without "-r" a changed folder would be one entry instead of its files, and without "--root"
    // a first commit would show nothing.
    auto numstat = git_output(folder, {"diff-tree", "-r", "-z", "--root", "--no-commit-id", "--numstat", "--no-renames",
                                       "--diff-merges=first-parent", std::string(commit)});
    return numstat ? sum_numstat(*numstat) : 0;
}

std::uint64_t sum_numstat(std::string_view text) {
    std::uint64_t total = 0;
    for (std::string_view piece : split_nul_all(text)) {
        std::size_t tab = piece.find('\t');
        // The empty piece after a final NUL has no tab and is passed over here.
        if (tab == std::string_view::npos) continue;
        std::string_view rest = piece.substr(tab + 1);
        std::optional<std::uint64_t> added = parse_u64(base::trim_unicode_space(piece.substr(0, tab)));
        std::optional<std::uint64_t> deleted = parse_u64(base::trim_unicode_space(rest.substr(0, rest.find('\t'))));
        // Both numbers must parse: "3<TAB>1<TAB>a.txt" adds 4, and "-<TAB>-<TAB>b.png" adds
        // nothing.
        if (added && deleted) total += *added + *deleted;
    }
    return total;
}

}  // namespace git
