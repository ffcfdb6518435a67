/*
 * Drives git's worktree commands and carries the work done in a worktree back to its project.
 * Creating a worktree ends with a pass over its link file, which git has written by then. To
 * collect results, the worktree's state is first saved as a checkpoint, and git then compares the
 * base commit with that checkpoint, so that later edits do not alter the outcome. Merges share one
 * table of locks, keyed by project folder; the other functions keep no state here between calls.
 */
#include "git/worktree.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "git/checkpoint.h"
#include "git/file_queries.h"
#include "git/files.h"
#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/folder_above.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "remote/ssh.h"

namespace git {

namespace fs = std::filesystem;

namespace {

// An exclude file of this size is no repository's own; a larger one is not read.
constexpr std::size_t most_exclude_file_bytes = 16 * 1024 * 1024;

// Works on the text of the path alone and does not resolve links. Normalizing removes "." and
// inner ".." parts, and a trailing slash leaves an empty last part that is skipped, so "/a/b/" and
// "/a/b" give equal lists.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& part : path.lexically_normal())
        if (!part.empty()) out.push_back(part);
    return out;
}

base::Error file_error(std::string message, const base::Error& cause) {
    return base::Error(GitErrorKind::Files, std::move(message)).with_cause(cause);
}

// The components of `path` below `top`, joined with "/"; none when `path`
// does not lie inside `top` or is `top` itself.
std::optional<std::string> relative_below(const fs::path& top, const fs::path& path) {
    std::optional<fs::path> below = platform::lexically_below(top, path);
    if (!below || below->empty()) return std::nullopt;
    return below->generic_string();
}

// The repository's shared git folder as a root: beneath its top, as reached
// from the folder a workspace holds (the top may lie above it), or, for a
// linked worktree whose shared folder is its main repository's, beneath the
// held root that holds that.
base::Result<platform::Root> common_folder(const fs::path& repository, const fs::path& top, const fs::path& common) {
    const platform::Root held = QM_TRY(platform::Root::held_folder(repository));
    const platform::Root above = QM_TRY(platform::open_folder_above(held, top));
    // With the top "/r", the shared folder "/r/.git" is opened beneath it. For a linked worktree
    // at "/w" that shares "/r/.git", the top does not hold it, so it is opened as a root of its
    // own.
    if (!platform::lexically_holds(above.path(), common)) return platform::Root::held_folder(common);
    const platform::Place place = QM_TRY(above.place(common));
    return above.open_folder(place);
}

// The common first step of the patch, the place and the counts. `base_commit` is not needed for
// the checkpoint itself, but the callers pass it to git next, so a refused name ends the work
// before a checkpoint is made.
base::Result<std::string> checkpoint_of_worktree(const fs::path& worktree, std::string_view base_commit) {
    QM_TRY(check_name("commit", base_commit));
    std::optional<std::string> id = QM_TRY(create_checkpoint(worktree, "Parallel run result"));
    if (!id) return base::fail(GitErrorKind::NotRepository, "not a Git worktree");
    return std::move(*id);
}

}  // namespace

base::Result<void> add_worktree(const fs::path& repository, const fs::path& path, std::string_view branch,
                                std::string_view start_point) {
    QM_TRY(check_name("branch", branch));
    QM_TRY(check_name("start point", start_point));
    // The "--" ends the options, so the path and the start point are read as plain arguments.
    QM_TRY(git_output(repository,
                      {"worktree", "add", "-b", std::string(branch), "--", path.string(), std::string(start_point)},
                      long_git_limit));
    return relative_worktree_link(repository, path);
}

// As no branch is checked out, several worktrees can stand at the same commit, whereas git refuses
// by default to check out one branch in two worktrees.
base::Result<void> add_detached_worktree(const fs::path& repository, const fs::path& path, std::string_view commit) {
    QM_TRY(check_name("commit", commit));
    QM_TRY(git_output(repository, {"worktree", "add", "--detach", "--", path.string(), std::string(commit)},
                      long_git_limit));
    return relative_worktree_link(repository, path);
}

base::Result<void> remove_worktree(const fs::path& repository, const fs::path& path, bool force) {
    Args arguments{"worktree", "remove"};
    // Without this flag git refuses to remove a worktree that holds modified or untracked files.
    if (force) arguments.emplace_back("--force");
    arguments.emplace_back("--");
    arguments.push_back(path.string());
    QM_TRY(git_output(repository, arguments));
    return {};
}

std::optional<std::string> relative_link_path(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> from_parts = components(from);
    std::vector<fs::path> to_parts = components(to);
    std::size_t shared = 0;
    while (shared < from_parts.size() && shared < to_parts.size() && from_parts[shared] == to_parts[shared]) ++shared;
    // Paths without a common first part, such as those on two Windows drives, cannot be joined by
    // "..".
    if (shared == 0) return std::nullopt;
    std::string out;
    auto add = [&out](std::string_view part) {
        if (!out.empty()) out += '/';
        out += part;
    };
    // One ".." for each part of `from` past the shared ones, then the rest of `to`. From "/p/wt"
    // to "/p/.git/worktrees/wt" two parts are shared, which gives "../.git/worktrees/wt". Equal
    // paths give an empty text.
    for (std::size_t i = shared; i < from_parts.size(); ++i) add("..");
    for (std::size_t i = shared; i < to_parts.size(); ++i) add(to_parts[i].string());
    return out;
}

base::Result<void> relative_worktree_link(const fs::path& repository, const fs::path& worktree) {
    if (!remote::map_local_path(repository)) return {};
    fs::path link = worktree / ".git";
    auto text = read_file_if_exists(link);
    if (!text) return std::unexpected(file_error("The worktree's link file could not be read.", text.error()));
    // A missing file is told apart from one that could not be read: the first has no cause to
    // attach.
    if (!*text) return std::unexpected(base::Error(GitErrorKind::Files, "The worktree has no link file."));
    std::string_view content = base::trim_unicode_space(**text);
    constexpr std::string_view prefix = "gitdir:";
    // Content in another form is left as it is and counts as success, as does a target without a
    // relative path below.
    if (!content.starts_with(prefix)) return {};
    fs::path target = local_path(repository, content.substr(prefix.size()));
    std::optional<std::string> relative = relative_link_path(worktree, target);
    if (!relative) return {};
    // The worktree was just made in a folder of the program's own (the
    // copies' or the tasks'): it is reached beneath that folder, never opened
    // by its own path.
    auto written = [&]() -> base::Result<void> {
        const platform::Root own = QM_TRY(platform::open_own_folder(worktree.parent_path()));
        const platform::Place place = QM_TRY(own.place(worktree));
        const platform::Root made = QM_TRY(own.open_folder(place));
        return platform::write_file_atomically(made, link, "gitdir: " + *relative + "\n");
    }();
    // QM_TRY leaves only the lambda above, so a failure at any of its steps arrives here and gets
    // the same message, with the cause attached.
    if (!written) return std::unexpected(file_error("The worktree's link file could not be written.", written.error()));
    return {};
}

fs::path worktrees_folder(const fs::path& root, std::string_view name) {
    // `name` has to be relative: joining an absolute path with "/" would drop `root`.
    return root / ".quillmarch" / fs::path(std::string(name)) / "worktrees";
}

std::optional<fs::path> drive_worktrees_folder(const fs::path& folder, std::string_view name) {
    auto drive = remote::map_local_path(folder);
    if (!drive) return std::nullopt;
    return worktrees_folder(fs::path(drive->drive.local), name);
}

base::Result<void> exclude_path(const fs::path& repository, const fs::path& path) {
    fs::path top = local_path(repository, QM_TRY(git_output(repository, {"rev-parse", "--show-toplevel"})));
    std::optional<std::string> relative = relative_below(top, path);
    if (!relative) {
        // git names the top folder with its links resolved; the caller's path may not be.
        if (base::Result<fs::path> resolved = platform::weakly_canonical_path(path))
            relative = relative_below(top, *resolved);
    }
    if (!relative) return {};
    // The leading "/" ties the rule to the top folder and the trailing "/" limits it to folders.
    // For the top "/r" and the path "/r/out/wt" the rule is "/out/wt/".
    std::string pattern = "/" + *relative + "/";

    fs::path common = local_path(repository, QM_TRY(git_output(repository, {"rev-parse", "--git-common-dir"})));
    // Git may print this folder relative to where it ran, for example ".git".
    if (common.is_relative()) common = repository / common;
    fs::path file = common / "info" / "exclude";
    // Read as it is written, from the repository's folder and never outside.
    auto root = common_folder(repository, top, common);
    if (!root) return std::unexpected(file_error("The repository's exclude file could not be read.", root.error()));
    auto read = platform::read_file_beneath(*root, "info/exclude", most_exclude_file_bytes);
    // Only a missing file counts as empty. Going on after another read error would replace the
    // existing rules with the new one alone.
    if (!read && !read.error().is(platform::PlatformErrorKind::NotFound))
        return std::unexpected(file_error("The repository's exclude file could not be read.", read.error()));
    std::string content = read ? std::move(*read) : std::string();
    for (std::string_view line : lines_of(content))
        if (base::trim_unicode_space(line) == pattern) return {};
    // Without this line break the new rule would run into the last one: "*.log" and "/wt/" would
    // become "*.log/wt/".
    if (!content.empty() && !content.ends_with('\n')) content += '\n';
    content += pattern + "\n";
    // The repository's folder is the agent's to change: its info folder is
    // reached from it and never outside.
    auto written = platform::write_file_atomically(*root, file, content, {.make_folders = true});
    if (!written)
        return std::unexpected(file_error("The repository's exclude file could not be written.", written.error()));
    return {};
}

base::Result<std::string> parallel_result_patch(const fs::path& worktree, std::string_view base_commit) {
    std::string checkpoint = QM_TRY(checkpoint_of_worktree(worktree, base_commit));
    // Both sides are commits, so the working tree is not read again here. The output is taken as
    // bytes because a patch has to keep its exact line ends and spaces to apply.
    return git_output_bytes(worktree, {"diff", "--binary", "--no-renames", "--no-ext-diff", "--no-textconv",
                                       std::string(base_commit), checkpoint});
}

namespace {

// Gives the lock for one project folder. The path is resolved first, so that two spellings of a
// folder share a lock; if that fails, the path is used as given. `guard` protects the table only
// during the lookup. Entries are not removed, so the returned reference stays valid after `guard`
// is released.
std::mutex& merge_queue(const fs::path& project) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> queues;
    const fs::path key = platform::weakly_canonical_path(project).value_or(project);
    std::lock_guard held(guard);
    auto& queue = queues[key.string()];
    if (!queue) queue = std::make_unique<std::mutex>();
    return *queue;
}

}  // namespace

base::Result<bool> merge_parallel_result(const fs::path& project, const fs::path& worktree,
                                         std::string_view base_commit) {
    // Built before the lock is taken, so worktrees can prepare their patches side by side and only
    // the applying waits its turn.
    const std::string patch = QM_TRY(parallel_result_patch(worktree, base_commit));
    std::lock_guard queued(merge_queue(project));
    return apply_with_fallback(project, patch);
}

base::Result<ParallelResultPlace> parallel_result_place(const fs::path& project, const fs::path& worktree,
                                                        std::string_view base_commit) {
    ParallelResultPlace place;
    place.checkpoint = QM_TRY(checkpoint_of_worktree(worktree, base_commit));
    // The diff is run here and not through `parallel_result_patch`, which would make a second
    // checkpoint, while the patch has to match the one returned in `place`.
    const std::string patch =
        QM_TRY(git_output_bytes(worktree, {"diff", "--binary", "--no-renames", "--no-ext-diff", "--no-textconv",
                                           std::string(base_commit), place.checkpoint}));
    // An empty patch has nothing to bring over, so it counts as present. Otherwise --check tries
    // the reverse patch without writing: if the worktree turned "a" into "b", it passes while the
    // project has "b" there. A git call that fails for another reason also gives false.
    place.in_project =
        patch.empty() ||
        git_output_with_input(project, {"apply", "--reverse", "--check", "--whitespace=nowarn", "-"}, patch)
            .has_value();
    return place;
}

base::Result<DiffStat> parallel_result_stat(const fs::path& worktree, std::string_view base_commit) {
    std::string checkpoint = QM_TRY(checkpoint_of_worktree(worktree, base_commit));
    return parse_shortstat(QM_TRY(git_output(worktree, {"diff", "--shortstat", "--no-renames", "--no-ext-diff",
                                                        "--no-textconv", std::string(base_commit), checkpoint})));
}

// Splits at commas and reads a number and a word from each piece: "1 file changed, 5
// insertions(+)" gives 1, 5 and 0. Testing only the start of the word covers singular and plural.
// Pieces of another form are skipped, so an empty text gives zeros.
DiffStat parse_shortstat(std::string_view text) {
    DiffStat stat;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::vector<std::string_view> words = base::split_unicode_space(piece);
        if (words.size() >= 2) {
            if (std::optional<std::uint64_t> number = parse_u64(words[0])) {
                if (words[1].starts_with("file"))
                    stat.files_changed = *number;
                else if (words[1].starts_with("insertion"))
                    stat.insertions = *number;
                else if (words[1].starts_with("deletion"))
                    stat.deletions = *number;
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return stat;
}

base::Result<std::uint64_t> head_tree_size(const fs::path& folder) {
    std::string listing = QM_TRY(git_output(folder, {"ls-tree", "-r", "-l", "--full-tree", "HEAD"}));
    std::uint64_t total = 0;
    for (std::string_view line : lines_of(listing)) {
        std::vector<std::string_view> words = base::split_unicode_space(line);
        if (words.size() < 4) continue;
        // A line holds mode, type, object id and size before the path, so the size is the fourth
        // word, even if the path has spaces. A submodule shows "-" there, which is no number and
        // adds nothing. Equal content at two paths is counted twice.
        if (std::optional<std::uint64_t> size = parse_u64(words[3])) total += *size;
    }
    return total;
}

base::Result<void> fetch_refspec(const fs::path& repository, std::string_view remote, std::string_view refspec) {
    QM_TRY(check_name("remote", remote));
    QM_TRY(check_name("refspec", refspec));
    // With --force the local ref is updated even when the remote's history was rewritten and the
    // update is no fast-forward.
    QM_TRY(git_output(repository, {"fetch", "--quiet", "--force", "--", std::string(remote), std::string(refspec)},
                      long_git_limit));
    return {};
}

}  // namespace git
