/*
 * Turns git's output into values for display, and patches or ignore rules into changes of the
 * repository. `working_diff` gives the diff text and the top level, and a patch cut from that text
 * goes back to git through `apply_patch`. No state is kept between calls, so a result describes
 * the repository only as it was when git ran.
 */
#include "git/working_diff.h"

#include <fmt/format.h>

#include "base/text.h"
#include "git/file_queries.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/folder_above.h"

namespace git {

namespace fs = std::filesystem;

base::Result<WorkingDiff> working_diff(const fs::path& folder) {
    WorkingDiff diff;
    std::string top = QM_TRY(git_output_bytes(folder, {"rev-parse", "--show-toplevel"}));
    // Only the line end goes: a folder's name may end in a space.
    if (top.ends_with('\n')) top.pop_back();
    diff.top_level = fs::path(std::move(top));
    // Without a revision, git compares the working tree with the index. The options keep the
    // user's colour, external diff and text conversion settings out, since their output would not
    // apply as a patch.
    diff.text =
        QM_TRY(git_output_bytes(folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--unified=3"}));
    diff.untracked = split_nul(QM_TRY(git_output_bytes(folder, {"ls-files", "--others", "--exclude-standard", "-z"})));
    diff.staged_count = split_nul(QM_TRY(git_output(folder, {"diff", "--cached", "--name-only", "-z"}))).size();
    diff.files = parse_unified_diff(diff.text);
    return diff;
}

base::Result<std::string> uncommitted_diff_text(const fs::path& folder) {
    std::string text;
    // HEAD names no commit in a new repository, so this fails there and the staged and unstaged
    // diffs are joined instead. A file staged and then edited again appears in both.
    if (auto all = git_output(folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "HEAD"})) {
        text = std::move(*all);
    } else {
        text = QM_TRY(git_output(folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--cached"}));
        text += QM_TRY(git_output(folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv"}));
    }
    std::string names = QM_TRY(git_output(folder, {"ls-files", "--others", "--exclude-standard"}));
    if (!base::trim_unicode_space(names).empty()) text += "\nNew files:\n" + names;
    return text;
}

base::Result<std::string> whole_file_patch(const fs::path& top_level, std::string_view path) {
    // Literal pathspecs make a name such as "a[1].txt" mean that one file and not a pattern.
    return git_output_bytes(top_level, {"--literal-pathspecs", "diff", "--binary", "--no-color", "--no-ext-diff",
                                        "--no-textconv", "--no-renames", "--", std::string(path)});
}

base::Result<void> apply_patch(const fs::path& folder, std::string_view patch, ApplyMode mode) {
    platform::ProcessSpec command = git_command(folder);
    // Stage touches the index alone, Discard takes the patch back out of the working tree, and
    // Reapply puts it in again. The last "-" makes git read the patch from its input.
    Args arguments = mode == ApplyMode::Stage     ? Args{"apply", "--cached", "--whitespace=nowarn", "-"}
                     : mode == ApplyMode::Discard ? Args{"apply", "--reverse", "--whitespace=nowarn", "-"}
                                                  : Args{"apply", "--whitespace=nowarn", "-"};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    RunOutput run = QM_TRY(run_command(std::move(command), patch, "running git"));
    // By default git apply is all or nothing: when one hunk does not fit, no file is changed.
    if (!run.success()) return base::fail(GitErrorKind::Failed, failure_message(folder, "apply", run));
    return {};
}

base::Result<bool> add_to_gitignore(const fs::path& folder, std::string_view path, bool is_folder) {
    // Only the line ends go: a folder's name may begin or end with a space.
    std::string top = QM_TRY(git_output_bytes(folder, {"rev-parse", "--show-toplevel"}));
    if (top.ends_with('\n')) top.pop_back();
    // Empty at the top level, otherwise ending in "/": asked from "src", the path "build" becomes
    // "src/build".
    std::string prefix = QM_TRY(git_output_bytes(folder, {"rev-parse", "--show-prefix"}));
    if (prefix.ends_with('\n')) prefix.pop_back();
    while (path.starts_with('/')) path.remove_prefix(1);
    // Written at the repository's top, reached from the folder a workspace
    // holds: a top above it is taken only where it holds that folder.
    const platform::Root held = QM_TRY(platform::Root::held_folder(folder));
    const platform::Root top_root = QM_TRY(platform::open_folder_above(held, fs::path(top)));
    return add_ignore_rule(top_root, prefix + std::string(path), is_folder);
}

base::Result<std::optional<std::string>> rule_keeping(const fs::path& folder, std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string top = QM_TRY(git_output_bytes(folder, {"rev-parse", "--show-toplevel"}));
    if (top.ends_with('\n')) top.pop_back();
    std::string prefix = QM_TRY(git_output_bytes(folder, {"rev-parse", "--show-prefix"}));
    if (prefix.ends_with('\n')) prefix.pop_back();
    // Git exits 1 when no rule ignores the path, which is an answer too.
    auto answer = git_output_with_input(top, {"check-ignore", "--stdin", "-z", "-v", "-n", "--no-index"},
                                        prefix + std::string(path) + std::string(1, '\0'));
    if (!answer) return std::optional<std::string>();
    // Four fields to an answer: the rules' file, the line, the rule, the path.
    const std::vector<std::string_view> fields = split_nul_all(*answer);
    // For "neg/n.txt" the fields can be "neg/.gitignore", "1" and "!n.txt". With -n git also
    // answers for a path that no rule matches, but with an empty rule, which fails the test for
    // "!".
    if (fields.size() < 3 || !fields[2].starts_with('!')) return std::optional<std::string>();
    return std::optional(fmt::format("{}:{}: {}", fields[0], fields[1], fields[2]));
}

}  // namespace git
