/*
 * Commits the whole working tree through a private index. commit_all finds the real index, takes
 * its lock, stages into a temporary copy, commits from that copy and renames it over the real one,
 * so an early return before the rename leaves the real index untouched. The lock has to come
 * before the copy: otherwise another git could change the index after it was copied, and the
 * rename would throw that change away. The other functions turn a held lock or a failed run into a
 * sentence for the user.
 */
#include "git/commit_all.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/checkpoint.h"
#include "git/output.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/unique_fd.h"

namespace git {

namespace fs = std::filesystem;

namespace {

// The index's lock as git takes it: while it exists no other git writes the
// index, and a git started meanwhile says so rather than waiting.
class CommitIndexLock {
public:
    explicit CommitIndexLock(fs::path path) : m_path(std::move(path)) {}
    CommitIndexLock(const CommitIndexLock&) = delete;
    CommitIndexLock& operator=(const CommitIndexLock&) = delete;
    // Removes the file only if this object created it. When take() failed, the lock belongs to
    // another process and has to stay.
    ~CommitIndexLock() {
        std::error_code ignored;
        if (m_held) fs::remove(m_path, ignored);
    }
    base::Result<void> take() {
        // Creating the file only if it is new is the test and the claim in one step, so two
        // processes cannot both get the lock.
        auto fd = platform::open_named_for_writing(m_path, platform::Creating::OnlyNew, 0666);
        if (!fd) {
            if (fd.error().is(platform::PlatformErrorKind::Busy))
                return base::fail(GitErrorKind::Files, index_lock_sentence(m_path, "commit again"));
            return base::fail(base::Error(GitErrorKind::Files, "locking the index").with_cause(fd.error()));
        }
        m_held = true;
        return {};
    }

private:
    fs::path m_path;
    bool m_held = false;
};

base::Result<std::string> run_with_commit_index(const fs::path& folder, const fs::path& index, const Args& arguments,
                                                std::optional<std::string_view> input) {
    platform::ProcessSpec command = git_command(folder);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    // Git locks whichever index this variable names, so the child does not collide with the lock
    // that commit_all holds on the real one.
    command.environment["GIT_INDEX_FILE"] = index.string();
    // A commit runs the repository's hooks, which may take minutes.
    RunOutput run = QM_TRY(run_command(std::move(command), input, "running git (is it installed?)", long_git_limit));
    // The first argument, "add" or "commit", names the failed step, so `arguments` must not be
    // empty.
    if (!run.success()) return std::unexpected(commit_failure(folder, arguments.front(), run));
    return base::lossy_utf8(run.standard_output);
}

}  // namespace

// A failed rev-parse and an absent lock both give none, so none does not prove that the index is
// free.
std::optional<fs::path> held_index_lock(const fs::path& folder) {
    auto relative = git_output(folder, {"rev-parse", "--path-format=relative", "--git-path", "index.lock"});
    if (!relative) return std::nullopt;
    fs::path lock = (folder / trimmed(*relative)).lexically_normal();
    if (!platform::names_anything(lock)) return std::nullopt;
    return lock;
}

std::string index_lock_sentence(const fs::path& lock, std::string_view again) {
    return fmt::format(
        "Another git process is using this repository ({} exists); if none is running, remove that "
        "file and {}.",
        lock.string(), again);
}

std::optional<std::string> missing_identity_sentence(std::string_view standard_error) {
    // This matches git's English wording. A message in another language gives none, and
    // commit_failure then falls back to failure_message.
    if (standard_error.find("identity unknown") == std::string_view::npos &&
        standard_error.find("Please tell me who you are") == std::string_view::npos)
        return std::nullopt;
    return "Git needs your name and e-mail to commit: set them with git config --global user.name \"Your Name\" "
           "and git config --global user.email \"you@example.com\".";
}

base::Error commit_failure(const fs::path& folder, std::string_view what, const RunOutput& output) {
    if (auto sentence = missing_identity_sentence(base::lossy_utf8(output.standard_error)))
        return base::Error(GitErrorKind::Failed, std::move(*sentence));
    return base::Error(GitErrorKind::Failed, failure_message(folder, what, output));
}

base::Result<std::string> commit_all(const fs::path& folder, std::string_view message) {
    if (base::trim_unicode_space(message).empty())
        return base::fail(GitErrorKind::EmptyMessage, "The commit message is empty.");
    // Relative to the folder, so that the same path serves here and on a
    // network drive's server; a linked worktree's index is its own.
    const std::string relative =
        trimmed(QM_TRY(git_output(folder, {"rev-parse", "--path-format=relative", "--git-path", "index"})));
    const fs::path index = (folder / relative).lexically_normal();
    // Declared before `staged` and so destroyed after it: the lock is the last thing to go, on
    // success and on each early return.
    CommitIndexLock lock(fs::path(index).concat(".lock"));
    QM_TRY(lock.take());
    TempIndexFile staged = QM_TRY(make_temp_index(index.parent_path()));
    QM_TRY(run_with_commit_index(folder, staged.path(), {"add", "-A"}, std::nullopt));
    // The message goes in on standard input. Whitespace cleanup trims blank lines at both ends and
    // trailing blanks but keeps lines that begin with "#". With nothing to commit git fails, and
    // the return here leaves the index as it was.
    QM_TRY(run_with_commit_index(folder, staged.path(), {"commit", "--quiet", "--cleanup=whitespace", "--file=-"},
                                 message));
    // The commit is made: its index becomes the user's, with the file
    // metadata git cached while staging.
    if (::rename(staged.path().c_str(), index.c_str()) != 0) {
        // Saved before another call can overwrite errno. HEAD has already moved at this point,
        // which is why the message says that the commit was made.
        const int code = errno;
        return base::fail(
            base::errno_error(GitErrorKind::Files, "The commit was made, but the index could not be updated", code));
    }
    return trimmed(QM_TRY(git_output(folder, {"rev-parse", "--short", "HEAD"})));
}

}  // namespace git
