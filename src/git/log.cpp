/*
 * Asks git about history and turns its output into records: commits with their refs, the lanes of
 * a commit graph, the files and blobs a commit changed, and the branch's difference from the
 * default one. The two log functions share one NUL-separated format, which parse_log reads back;
 * graph_rows then places such commits into lanes in the order given. The diff queries end in
 * parse_unified_diff. Nothing is kept between calls.
 */
#include "git/log.h"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "base/text.h"
#include "git/branches.h"
#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"

namespace git {

namespace {

// Fields end with NUL, and with "-z" so does each commit: git keeps every
// other byte of a subject or a name, so no other separator is safe from them.
constexpr std::string_view log_format = "--format=%H%x00%P%x00%an%x00%ae%x00%at%x00%s%x00%D";
// Must match the number of fields in log_format: parse_log steps by it, so a mismatch would shift
// the fields of each later commit.
constexpr std::size_t log_fields = 7;
// Named patterns win over the repository's log.excludeDecoration, so the
// chips are the branches, remotes and tags whatever it says.
constexpr std::array<std::string_view, 4> decorated_refs = {"--decorate-refs=refs/heads/",
                                                            "--decorate-refs=refs/remotes/",
                                                            "--decorate-refs=refs/tags/", "--decorate-refs=HEAD"};

Args with_decorations(Args arguments) {
    for (std::string_view pattern : decorated_refs) arguments.emplace_back(pattern);
    return arguments;
}

// Empty pieces are kept, so positions stay meaningful: "a,,b" split on a comma gives "a", "" and
// "b", and an empty text gives one empty piece. The pieces are views into `text`.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

}  // namespace

std::vector<LogCommit> parse_log(std::string_view output) {
    std::vector<LogCommit> commits;
    const std::vector<std::string_view> tokens = split_nul_all(output);
    // Only whole groups are read: of 15 tokens, groups start at 0 and 7, and the last token is
    // left over.
    for (std::size_t at = 0; at + log_fields <= tokens.size(); at += log_fields) {
        const std::span<const std::string_view> fields(tokens.data() + at, log_fields);
        if (fields[0].empty()) continue;
        LogCommit commit;
        commit.hash = std::string(fields[0]);
        // Git separates the parents' ids with single blanks.
        for (std::string_view parent : split_on(fields[1], ' '))
            if (!parent.empty()) commit.parents.emplace_back(parent);
        commit.author_name = std::string(fields[2]);
        commit.author_email = std::string(fields[3]);
        commit.author_time = parse_i64_or_zero(fields[4]);
        commit.subject = std::string(fields[5]);
        const std::string_view refs = fields[6];
        // A ref name cannot hold a blank, so ", " is a sure separator. "HEAD -> main, tag: v1"
        // gives "HEAD -> main" and "tag: v1", with arrow and prefix kept.
        for (std::size_t start = 0;;) {
            std::size_t end = refs.find(", ", start);
            std::string_view ref = base::trim_unicode_space(
                refs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            // A shallow clone's cut is marked "grafted", which names no ref.
            if (!ref.empty() && ref != "grafted") commit.refs.emplace_back(ref);
            if (end == std::string_view::npos) break;
            start = end + 2;
        }
        commits.push_back(std::move(commit));
    }
    return commits;
}

// Children must come before their parents, so that a commit's lane is already reserved when its
// row comes. Take merge M (parents A, B), then A and B (both with parent C), then C. M opens
// column 0 and reserves lanes 0 and 1; A stays in 0 while 1 passes; B sits in 1 and joins C's lane
// 0, which frees lane 1; C ends in column 0 with width 1.
std::vector<GraphRow> graph_rows(const std::vector<LogCommit>& commits) {
    // Each lane waits for one commit id, or is free.
    std::vector<const std::string*> lanes;
    std::vector<GraphRow> rows;
    rows.reserve(commits.size());
    auto waits_for = [&](std::size_t lane, const std::string& id) { return lanes[lane] && *lanes[lane] == id; };
    auto free_lane = [&]() {
        for (std::size_t i = 0; i < lanes.size(); ++i)
            if (!lanes[i]) return i;
        lanes.push_back(nullptr);
        return lanes.size() - 1;
    };
    for (const LogCommit& commit : commits) {
        GraphRow row;
        // The lane count at the row's upper edge; the list may grow or shrink further down.
        std::size_t before = lanes.size();
        std::optional<std::size_t> column;
        for (std::size_t i = 0; i < lanes.size() && !column; ++i)
            if (waits_for(i, commit.hash)) column = i;
        row.incoming = column.has_value();
        if (!column) column = free_lane();
        row.column = *column;
        for (std::size_t i = 0; i < before; ++i) {
            if (i == row.column || !lanes[i]) continue;
            if (waits_for(i, commit.hash)) {
                row.merging.push_back(i);
                lanes[i] = nullptr;
            } else {
                row.passing.push_back(i);
            }
        }
        // Freed before the parents are placed, so the first parent can go straight down in the
        // same column.
        lanes[row.column] = nullptr;
        for (std::size_t p = 0; p < commit.parents.size(); ++p) {
            const std::string& parent = commit.parents[p];
            std::optional<std::size_t> lane;
            for (std::size_t i = 0; i < lanes.size() && !lane; ++i)
                if (waits_for(i, parent)) lane = i;
            // A parent some lane already waits for shares that lane. Otherwise the first parent
            // keeps the commit's column, and a further one takes the leftmost free lane.
            if (!lane) lane = p == 0 && !lanes[row.column] ? row.column : free_lane();
            // The lanes point into `commits`, which stays unchanged for the whole call.
            lanes[*lane] = &parent;
            row.parents.push_back(*lane);
        }
        while (!lanes.empty() && !lanes.back()) lanes.pop_back();
        // Covers the lanes entering the row, those leaving it and the commit's own column, which
        // may just have been dropped from the end.
        row.width = std::max({before, lanes.size(), row.column + 1});
        rows.push_back(std::move(row));
    }
    return rows;
}

// Topological order gives graph_rows the children first. A failed git call returns an empty list,
// just like a page past the end of the history.
std::vector<LogCommit> log_graph(const Folder& folder, std::uint32_t max_count, std::uint32_t skip, bool all) {
    Args arguments = {"log",
                      "-z",
                      "--topo-order",
                      "--no-color",
                      std::string(log_format),
                      fmt::format("--max-count={}", max_count),
                      fmt::format("--skip={}", skip)};
    // HEAD is named as well, so commits of a detached HEAD that no branch holds are listed too.
    if (all)
        for (const char* argument : {"--branches", "--remotes", "--tags", "HEAD"}) arguments.emplace_back(argument);
    auto output = git_output(folder, with_decorations(std::move(arguments)));
    return output ? parse_log(*output) : std::vector<LogCommit>{};
}

// Follows one file across renames. The path is taken literally, so "a*.txt" matches only a file of
// that name, and "--" keeps it from being read as a revision.
base::Result<std::vector<LogCommit>> file_log(const Folder& folder, std::string_view path, std::uint32_t max_count) {
    Args arguments = with_decorations({"--literal-pathspecs", "log", "-z", "--follow", "--no-color",
                                       std::string(log_format), fmt::format("--max-count={}", max_count)});
    arguments.emplace_back("--");
    arguments.emplace_back(path);
    std::string output = QM_TRY(git_output(folder, arguments));
    return parse_log(output);
}

// With "--abbrev=0" git prints the nearest reachable tag alone, without the commit count and id it
// would otherwise append. Git fails when there is no tag, which gives none here.
std::optional<std::string> last_tag(const Folder& folder) {
    auto output = git_output(folder, {"describe", "--tags", "--abbrev=0"});
    if (!output) return std::nullopt;
    std::string tag = trimmed(*output);
    if (tag.empty()) return std::nullopt;
    return tag;
}

// A merge is compared with its first parent alone. A root commit has no parent to compare with, so
// "show" prints it as all additions, and the empty format leaves out the commit message.
base::Result<std::vector<DiffFile>> commit_files(const Folder& folder, const LogCommit& commit) {
    QM_TRY(check_name("commit", commit.hash));
    Args arguments =
        commit.parents.empty()
            ? Args{"show", "--no-color", "--no-ext-diff", "--no-textconv", "--format=", commit.hash}
            : Args{"diff", "--no-color", "--no-ext-diff", "--no-textconv", commit.parents.front(), commit.hash};
    return parse_unified_diff(QM_TRY(git_output(folder, arguments)));
}

base::Result<std::vector<DiffFile>> file_commit_diff(const Folder& folder, std::string_view commit,
                                                     std::string_view path) {
    QM_TRY(check_name("name", commit));
    return parse_unified_diff(
        QM_TRY(git_output(folder, {"--literal-pathspecs", "show", "--no-color", "--no-ext-diff", "--no-textconv",
                                   "--format=", "--follow", std::string(commit), "--", std::string(path)})));
}

// Pairs each changed path with its blob id after the commit. "--root" makes a first commit list
// its files, and a merge is compared with its first parent.
base::Result<std::vector<std::pair<std::string, std::string>>> commit_blobs(const Folder& folder,
                                                                            std::string_view commit) {
    QM_TRY(check_name("name", commit));
    std::string output = QM_TRY(git_output(folder, {"diff-tree", "-r", "-z", "--root", "--no-commit-id", "--no-abbrev",
                                                    "--no-renames", "-m", "--first-parent", std::string(commit)}));
    std::vector<std::pair<std::string, std::string>> blobs;
    std::vector<std::string_view> tokens = split_nul_all(output);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].starts_with(':')) continue;
        std::vector<std::string_view> fields = split_on(tokens[i].substr(1), ' ');
        if (fields.size() < 4 || i + 1 >= tokens.size()) continue;
        // A record is ":oldmode newmode oldid newid status", with its path in the next token, so
        // field 3 is the new id. "--no-renames" keeps it to one path per record.
        blobs.emplace_back(std::string(tokens[i + 1]), std::string(fields[3]));
        // Steps over the path, so a name that starts with ":" is not taken for a record.
        ++i;
    }
    return blobs;
}

// None when there is no default branch or HEAD is on it; an error when HEAD has no commit yet or
// shares no ancestor with the default branch.
base::Result<std::optional<BranchComparison>> compare_with_default(const Folder& folder) {
    std::optional<std::string> base = default_branch(folder);
    if (!base) return std::nullopt;
    QM_TRY(git_output(folder, {"rev-parse", "--verify", "--quiet", "HEAD"}));
    std::string head = head_name(folder).value_or("HEAD");
    if (head == *base) return std::nullopt;
    // Starting from the common ancestor keeps later commits of the default branch from showing up
    // as reversed changes. Both ends are commits, so uncommitted work is left out.
    std::string merge_base = trimmed(QM_TRY(git_output(folder, {"merge-base", *base, "HEAD"})));
    std::string diff = QM_TRY(git_output(
        folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--unified=3", merge_base, "HEAD"}));
    return BranchComparison{*base, merge_base.substr(0, 7), parse_unified_diff(diff)};
}

}  // namespace git
