#include "git/working_diff.h"

#include "base/text.h"
#include "base/utf8.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace git {

namespace fs = std::filesystem;

base::Result<WorkingDiff> working_diff(const fs::path& folder) {
    WorkingDiff diff;
    std::string top = QM_TRY(git_output_bytes(folder, {"rev-parse", "--show-toplevel"}));
    // Only the line end goes: a folder's name may end in a space.
    if (top.ends_with('\n')) top.pop_back();
    diff.top_level = fs::path(std::move(top));
    diff.text =
        QM_TRY(git_output_bytes(folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--unified=3"}));
    diff.untracked = split_nul(QM_TRY(git_output_bytes(folder, {"ls-files", "--others", "--exclude-standard", "-z"})));
    diff.staged_count = split_nul(QM_TRY(git_output(folder, {"diff", "--cached", "--name-only", "-z"}))).size();
    diff.files = parse_unified_diff(diff.text);
    return diff;
}

base::Result<std::string> uncommitted_diff_text(const fs::path& folder) {
    std::string text;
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

base::Result<void> apply_patch(const fs::path& folder, std::string_view patch, ApplyMode mode) {
    platform::ProcessSpec command = git_command(folder);
    Args arguments = mode == ApplyMode::Stage     ? Args{"apply", "--cached", "--whitespace=nowarn", "-"}
                     : mode == ApplyMode::Discard ? Args{"apply", "--reverse", "--whitespace=nowarn", "-"}
                                                  : Args{"apply", "--whitespace=nowarn", "-"};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    RunOutput run = QM_TRY(run_command(std::move(command), patch, "running git"));
    if (!run.success()) return base::fail(GitErrorKind::Failed, failure_message(folder, "apply", run));
    return {};
}

namespace {

base::Error file_error(std::string message, std::string cause) {
    return base::Error(GitErrorKind::Files, std::move(message)).with_cause(base::Error(std::move(cause)));
}

}  // namespace

base::Result<bool> add_to_gitignore(const fs::path& folder, std::string_view path, bool is_folder) {
    fs::path top = fs::path(trimmed(QM_TRY(git_output(folder, {"rev-parse", "--show-toplevel"}))));
    std::string prefix = trimmed(QM_TRY(git_output(folder, {"rev-parse", "--show-prefix"})));
    std::string relative(path);
    while (relative.starts_with('/')) relative.erase(0, 1);
    while (relative.ends_with('/')) relative.pop_back();
    // Linux file names may hold "\" as an ordinary byte, so it stays.
    std::string pattern = prefix + relative;
    if (pattern.starts_with('#') || pattern.starts_with('!')) pattern.insert(0, "\\");
    if (is_folder) pattern += '/';
    fs::path file = top / ".gitignore";
    // The old rules are read from the top folder and never outside it: a
    // link at the name leading out is refused, so no outside text is copied
    // into the file.
    auto read = platform::read_file_beneath(top, ".gitignore");
    if (!read && !read.error().is(platform::PlatformErrorKind::NotFound))
        return std::unexpected(base::Error(GitErrorKind::Files, "reading .gitignore").with_cause(read.error()));
    std::string content = read ? std::move(*read) : std::string();
    if (!base::is_valid_utf8(content))
        return std::unexpected(file_error("reading .gitignore", "the file is not valid UTF-8"));
    for (std::string_view line : lines_of(content))
        if (base::trim_unicode_space(line) == pattern) return false;
    if (!content.empty() && !content.ends_with('\n')) content += '\n';
    content += pattern + "\n";
    // A link an agent put at the name is replaced, never written through.
    auto written = platform::write_file_atomically(file, content, {.within = top});
    if (!written)
        return std::unexpected(base::Error(GitErrorKind::Files, "writing .gitignore").with_cause(written.error()));
    return true;
}

}  // namespace git
