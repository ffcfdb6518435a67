#include "git/file_queries.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "git/files.h"
#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace git {

namespace fs = std::filesystem;

base::Result<std::string> file_diff(const fs::path& folder, std::optional<std::string_view> path, bool against_head) {
    Args arguments{"--literal-pathspecs", "diff", "--no-color", "--no-ext-diff", "--no-textconv"};
    if (against_head) arguments.emplace_back("HEAD");
    arguments.emplace_back("--");
    if (path) arguments.emplace_back(*path);
    std::string text = QM_TRY(git_output(folder, arguments));
    if (path) return text;
    std::vector<std::string> names =
        split_nul(QM_TRY(git_output(folder, {"ls-files", "--others", "--exclude-standard", "-z"})));
    if (names.size() > max_untracked_diffs) names.resize(max_untracked_diffs);
    for (const std::string& name : names)
        if (std::optional<std::string> added = untracked_file_diff(folder, name)) text += *added;
    return text;
}

std::optional<std::string> untracked_file_diff(const fs::path& folder, std::string_view relative) {
    fs::path file = folder / fs::path(std::string(relative));
    const base::Result<struct stat> st = platform::path_facts(file);
    if (!st || static_cast<std::uintmax_t>(st->st_size) > max_untracked_diff_size) return std::nullopt;
    std::optional<std::string> content = read_file(file);
    // The size is checked again: the file may have grown since.
    if (!content || content->size() > max_untracked_diff_size || content->find('\0') != std::string::npos ||
        !base::is_valid_utf8(*content))
        return std::nullopt;
    std::string text =
        fmt::format("diff --git a/{0} b/{0}\nnew file mode 100644\n--- /dev/null\n+++ b/{0}\n", relative);
    std::vector<std::string_view> lines = lines_of(*content);
    if (lines.empty()) return text;
    text += fmt::format("@@ -0,0 +1,{} @@\n", lines.size());
    for (std::string_view line : lines) {
        text += '+';
        text += line;
        text += '\n';
    }
    return text;
}

base::Result<std::vector<DiffFile>> compare_files(fs::path first, fs::path second) {
    // git runs in the first file's folder, where a relative path would be
    // read again: both are made whole against the current folder first.
    std::error_code ignored;
    if (first.is_relative()) first = fs::absolute(first, ignored);
    if (second.is_relative()) second = fs::absolute(second, ignored);
    fs::path folder = first.parent_path();
    if (folder.empty()) folder = ".";
    platform::ProcessSpec command = git_command(folder);
    for (const char* argument : {"diff", "--no-index", "--no-color", "--no-ext-diff", "--no-textconv", "--"})
        command.arguments.emplace_back(argument);
    command.arguments.push_back(first.string());
    command.arguments.push_back(second.string());
    RunOutput run = QM_TRY(run_command(std::move(command), std::nullopt));
    // Status 1 means the files differ, but git also ends with it when it
    // cannot read a file; only a printed difference makes it a success.
    bool differ = run.exit_code() == 1 && !run.standard_output.empty();
    if (!run.success() && !differ) return base::fail(GitErrorKind::Failed, failure_message(folder, "diff", run));
    return parse_unified_diff(base::lossy_utf8(run.standard_output));
}

std::optional<std::string> index_text(const fs::path& folder, std::string_view path) {
    while (path.starts_with("./")) path.remove_prefix(2);
    auto text = git_output_bytes(folder, {"--literal-pathspecs", "show", "--no-textconv", ":./" + std::string(path)});
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::string> head_blob(const fs::path& folder, std::string_view path) {
    if (!check_name("path", path)) return std::nullopt;
    auto id = git_output(folder, {"rev-parse", "--verify", "-q", "HEAD:" + std::string(path)});
    if (!id) return std::nullopt;
    std::string trimmed_id = trimmed(*id);
    if (trimmed_id.empty()) return std::nullopt;
    return trimmed_id;
}

base::Result<fs::path> repo_root(const fs::path& folder) {
    return local_path(folder, QM_TRY(git_output(folder, {"rev-parse", "--show-toplevel"})));
}

std::string ignore_rule(std::string_view relative, bool is_folder) {
    while (relative.starts_with('/')) relative.remove_prefix(1);
    while (relative.ends_with('/')) relative.remove_suffix(1);
    std::string escaped;
    for (char c : relative) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
        escaped += c;
    }
    // Git drops a line's unescaped trailing blanks and a carriage return
    // before its line feed: escaped, or in brackets, they stay in the name.
    std::size_t spaces = 0;
    while (spaces < escaped.size() && escaped[escaped.size() - 1 - spaces] == ' ') ++spaces;
    escaped.resize(escaped.size() - spaces);
    for (std::size_t i = 0; i < spaces; ++i) escaped += "\\ ";
    if (escaped.ends_with('\r')) {
        escaped.pop_back();
        escaped += "[\r]";
    }
    // The leading "/" anchors the rule to the ignore file's folder and keeps a
    // first "#" or "!" from reading as a comment or a negation.
    std::string rule = "/" + escaped;
    if (is_folder) rule += '/';
    return rule;
}

namespace {

// An ignore file of this size is no project's own; a larger one is not read.
constexpr std::size_t most_ignore_file_bytes = 16 * 1024 * 1024;

// A line as git reads it: without its carriage return and its blanks at the
// end that no backslash escapes.
std::string_view rule_as_read(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            kept = ++i + 1;
        } else if (line[i] != ' ') {
            kept = i + 1;
        }
    }
    return line.substr(0, kept);
}

}  // namespace

base::Result<bool> add_ignore_rule(const platform::Root& root, std::string_view relative, bool is_folder) {
    if (relative.find('\n') != std::string_view::npos)
        return base::fail(
            GitErrorKind::Files,
            "A name with a line break cannot be written as a .gitignore rule: git reads each line alone.");
    fs::path file = root.path() / ".gitignore";
    // The old rules are read as the new file is written, from the folder and
    // never outside it: a link at the name leading out is refused, so no
    // outside text is copied into the file.
    if (auto same = root.check(); !same)
        return std::unexpected(base::Error(GitErrorKind::Files, "reading .gitignore").with_cause(same.error()));
    auto read = platform::read_file_beneath(root, ".gitignore", most_ignore_file_bytes);
    if (!read && !read.error().is(platform::PlatformErrorKind::NotFound))
        return std::unexpected(base::Error(GitErrorKind::Files, "reading .gitignore").with_cause(read.error()));
    std::string content = read ? std::move(*read) : std::string();
    if (!base::is_valid_utf8(content))
        return std::unexpected(base::Error(GitErrorKind::Files, "reading .gitignore")
                                   .with_cause(base::Error("the file is not valid UTF-8")));
    const std::string rule = ignore_rule(relative, is_folder);
    const std::string_view wanted = rule_as_read(rule);
    for (std::string_view line : lines_of(content)) {
        if (rule_as_read(line) == wanted) return false;
    }
    if (!content.empty() && !content.ends_with('\n')) content += '\n';
    content += rule + "\n";
    // A link an agent put at the name is replaced, never written through.
    auto written = platform::write_file_atomically(root, file, content);
    if (!written)
        return std::unexpected(
            base::Error(GitErrorKind::Files, fmt::format("writing {}", file.string())).with_cause(written.error()));
    return true;
}

namespace {

// The paths git holds in conflict in the working tree.
base::Result<std::set<std::string>> unmerged_paths(const fs::path& folder) {
    std::vector<std::string> names =
        split_nul(QM_TRY(git_output(folder, {"diff", "--name-only", "-z", "--diff-filter=U"})));
    return std::set<std::string>(names.begin(), names.end());
}

// The paths the patch changes, as `git apply --numstat -z` reads them.
std::set<std::string> patch_paths(const fs::path& folder, std::string_view patch) {
    std::set<std::string> paths;
    auto listed = git_output_with_input(folder, {"apply", "--numstat", "-z", "-"}, patch);
    if (!listed) return paths;
    for (const std::string& entry : split_nul(*listed)) {
        // "added<TAB>deleted<TAB>path"
        const std::size_t second = entry.find('\t', entry.find('\t') + 1);
        if (second != std::string::npos) paths.insert(entry.substr(second + 1));
    }
    return paths;
}

// The working tree's own changes (staged, unstaged or untracked) to paths,
// and which of them are in conflict.
struct InTheWay {
    std::vector<std::string> changed;
    std::vector<std::string> conflicted;
};

InTheWay own_changes_to(const fs::path& folder, const std::set<std::string>& paths) {
    InTheWay found;
    auto status = git_output(folder, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames"});
    if (!status) return found;
    for (const std::string& entry : split_nul(*status)) {
        if (entry.size() < 4) continue;
        const std::string path = entry.substr(3);
        if (!paths.contains(path)) continue;
        const std::string_view code = std::string_view(entry).substr(0, 2);
        const bool conflict = code == "DD" || code == "AA" || code.find('U') != std::string_view::npos;
        (conflict ? found.conflicted : found.changed).push_back(path);
    }
    return found;
}

std::string listed(const std::vector<std::string>& paths) {
    constexpr std::size_t shown = 3;
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < shown; ++i) {
        if (i) text += i + 1 == paths.size() ? " and " : ", ";
        text += paths[i];
    }
    if (paths.size() > shown) text += fmt::format(" and {} more", paths.size() - shown);
    return text;
}

// Why the patch could not go in, in words of the user's own files when they
// are what is in the way; git's text is the cause.
base::Error refusal(const fs::path& folder, const std::set<std::string>& paths, base::Error git_text) {
    const InTheWay way = own_changes_to(folder, paths);
    std::string sentence;
    if (!way.conflicted.empty())
        sentence = fmt::format(
            "{} {} still in conflict in the project: resolve {} in the Git tab, then try again. Nothing was changed.",
            listed(way.conflicted), way.conflicted.size() == 1 ? "is" : "are",
            way.conflicted.size() == 1 ? "it" : "them");
    else if (!way.changed.empty())
        sentence = fmt::format(
            "Your own uncommitted change to {} is in the way: commit or stash it in the Git tab (or undo it), then "
            "try again. Nothing was changed.",
            listed(way.changed));
    else
        sentence = "The changes do not apply to the project as it is now. Nothing was changed.";
    return base::Error(GitErrorKind::PatchRefused, std::move(sentence)).with_cause(std::move(git_text));
}

}  // namespace

base::Result<bool> apply_with_fallback(const fs::path& folder, std::string_view patch) {
    if (base::trim_unicode_space(patch).empty()) return false;
    if (git_output_with_input(folder, {"apply", "--whitespace=nowarn", "-"}, patch)) return false;
    // Conflicts left before this apply (the user's own merge, an earlier
    // keep) are not this patch's: only a path of the patch newly in
    // conflict says that the three-way merge put the patch in.
    const std::set<std::string> before = QM_TRY(unmerged_paths(folder));
    auto three_way = git_output_with_input(folder, {"apply", "--3way", "--whitespace=nowarn", "-"}, patch);
    if (three_way) return true;
    const std::set<std::string> after = QM_TRY(unmerged_paths(folder));
    const std::set<std::string> touched = patch_paths(folder, patch);
    const bool conflicts_of_patch = std::ranges::any_of(
        after, [&](const std::string& path) { return !before.contains(path) && touched.contains(path); });
    if (conflicts_of_patch) return true;
    return std::unexpected(refusal(folder, touched, std::move(three_way).error()));
}

}  // namespace git
