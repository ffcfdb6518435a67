/*
 * Every git command here runs in a background job that holds its own copies of the folder and
 * names, while the fields of `Repo` change only in updates of the entity. Two task slots drive
 * this. `refresh_task` loops over `refresh_job` and `apply_refresh` for as long as a further look
 * is wanted, and `operation` holds the one user operation that may run. The branch, stash and
 * remote methods only build a label and a job for `run_operation`; `finish_operation` then frees
 * the slot, emits the outcome and asks for a refresh, which is how the operation's effects reach
 * the fields.
 */
#include "repo/repo.h"

#include <fmt/format.h>

#include "git/branches.h"
#include "git/conflicts.h"
#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"
#include "git/stash.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"

namespace repo {

namespace fs = std::filesystem;
using runtime::App;
using runtime::Context;
using runtime::Task;
using runtime::WeakEntity;

// The result has one of three shapes: only `unreachable` set, nothing set when the folder lies in
// no repository, or `top` set with whatever could be read of the rest.
RefreshResult Repo::refresh_job(const fs::path& folder) {
    // This comes before any git call, so a drive that does not answer ends the job here.
    if (auto reached = remote::reach_folder(folder); !reached)
        return {.status = std::nullopt, .in_progress = std::nullopt, .unreachable = reached.error().with_causes()};
    std::optional<fs::path> top = git::repository_top(folder);
    if (!top) return {};
    RefreshResult result;
    result.top = std::move(top);
    auto status = git::parse_status_v2(folder);
    // The server can go away between the first check and this read, so that error is reported as
    // unreachable too. Any other failure leaves `status` empty, yet `top` and `in_progress` are
    // still filled in.
    if (!status && status.error().is(remote::RemoteErrorKind::Unreachable))
        return {.status = std::nullopt, .in_progress = std::nullopt, .unreachable = status.error().with_causes()};
    if (status) result.status = std::move(*status);
    result.in_progress = git::repo_state(folder);
    return result;
}

void Repo::request_refresh(Context<Repo>& cx) {
    // A pending task means the loop below is alive, be it reading or pausing. Ten requests during
    // one read set the same flag and cost one further pass, not ten.
    if (refresh_task.is_pending()) {
        refresh_again = true;
        return;
    }
    // The task holds the entity weakly, so a refresh does not keep a closed `Repo` alive. The path
    // is copied because the job reads it off the entity's thread.
    refresh_task = cx.spawn([folder = path](WeakEntity<Repo> weak, App& app) -> Task<void> {
        for (;;) {
            auto job = remote::look_at(app, folder, [folder] { return refresh_job(folder); });
            RefreshResult result = co_await std::move(job);
            // The last look at the request and the emptying of the slot happen
            // in one update, so no request can fall between them.
            auto again = weak.update(app, [&](Repo& repo, Context<Repo>& cx) -> std::optional<runtime::Duration> {
                // A waiting request is looked at before `unreachable`, so it brings the next pass
                // after 300 milliseconds even when the folder cannot be read; without one the
                // retry comes after 5 seconds.
                if (repo.apply_refresh(cx, std::move(result))) return refresh_pause;
                // A server that comes back says nothing: the folder is looked at until it answers.
                if (repo.unreachable) return unreachable_retry;
                // Emptying the slot lets the next `request_refresh` start a new loop instead of
                // only setting the flag.
                repo.end_refresh();
                return std::nullopt;
            });
            // The outer value is empty when the update could not run, the inner one when no
            // further pass is wanted. Either ends the loop.
            if (!again || !*again) co_return;
            auto pause = app.timer(**again);
            co_await std::move(pause);
        }
    });
}

// `loaded` is set even when the folder could not be read: it says that a first answer came, not
// that there is a status.
bool Repo::apply_refresh(Context<Repo>& cx, RefreshResult result) {
    loaded = true;
    if (result.unreachable) {
        // Retries bring the same reason again and again, so views are notified only when it is new
        // or its text differs. `status`, `top` and `in_progress` are left as they were.
        if (result.unreachable != unreachable) {
            unreachable = std::move(result.unreachable);
            cx.notify();
        }
        return std::exchange(refresh_again, false);
    }
    // Coming back must notify by itself, since the status just read may equal the one kept and the
    // comparison below would then stay silent.
    if (std::exchange(unreachable, std::nullopt)) cx.notify();
    if (result.status != status || result.in_progress != in_progress || result.top != top) {
        status = std::move(result.status);
        in_progress = std::move(result.in_progress);
        top = std::move(result.top);
        cx.notify();
    }
    return std::exchange(refresh_again, false);
}

void Repo::run_operation(Context<Repo>& cx, std::string label, OperationJob job) {
    // The call is dropped without an event or an error, so a caller that waits for a `RepoEvent`
    // has to check `busy` first.
    if (busy) return;
    busy = std::move(label);
    cx.notify();
    // The job goes to the background executor; the task stored in `operation` only waits for it
    // and carries the result back to the entity.
    auto work = cx.background().spawn(std::move(job));
    operation = cx.spawn([work = std::move(work)](WeakEntity<Repo> weak, App& app) mutable -> Task<void> {
        base::Result<std::string> result = co_await std::move(work);
        // Finishing drops this task's own handle; it ends at its next suspension.
        (void)weak.update(app, [&](Repo& repo, Context<Repo>& cx) { repo.finish_operation(cx, std::move(result)); });
    });
}

// `busy` is cleared before the event goes out, so a listener can start the next operation at once.
// The refresh is asked for after failures too, because a merge that stops on conflicts has already
// changed the folder.
void Repo::finish_operation(Context<Repo>& cx, base::Result<std::string> result) {
    busy.reset();
    operation = {};
    RepoEvent event = result ? RepoEvent{RepoEvent::Kind::Done, std::move(*result)}
                             : RepoEvent{RepoEvent::Kind::Failed, result.error().with_causes()};
    cx.emit(std::move(event));
    request_refresh(cx);
    cx.notify();
}

namespace {

// The user's own operations: a merge runs the repository's hooks, a fetch
// waits on a server.
base::Result<void> run_git(const fs::path& folder, const git::Args& arguments) {
    // The output is discarded and only an error is passed on; the success texts are put together
    // by the callers.
    QM_TRY(git::git_output(folder, arguments, git::long_git_limit));
    return {};
}

}  // namespace

void Repo::rename_branch(Context<Repo>& cx, std::string old_name, std::string new_name) {
    std::string label = fmt::format("Renaming {}", old_name);
    run_operation(cx, std::move(label), [folder = path, old_name, new_name]() -> base::Result<std::string> {
        QM_TRY(git::rename_branch(folder, old_name, new_name));
        return fmt::format("Renamed {} to {}", old_name, new_name);
    });
}

void Repo::merge_branch(Context<Repo>& cx, std::string branch, std::string current) {
    std::string label = fmt::format("Merging {}", branch);
    run_operation(cx, std::move(label), [folder = path, branch, current]() -> base::Result<std::string> {
        // The name goes to `git merge` without a `--` before it, where a leading dash would read
        // as an option, so the check has to run before the command. `--no-edit` accepts the
        // prepared message, as a background job has nobody to close an editor.
        QM_TRY(git::check_name("branch", branch));
        QM_TRY(run_git(folder, {"merge", "--no-edit", branch}));
        return fmt::format("Merged {} into {}", branch, current);
    });
}

void Repo::create_branch(Context<Repo>& cx, std::string name, std::optional<std::string> start_point) {
    std::string label = fmt::format("Creating {}", name);
    run_operation(cx, std::move(label), [folder = path, name, start_point]() -> base::Result<std::string> {
        std::optional<std::string_view> start;
        // The view points into the job's own copy of `start_point`, which lives as long as the job
        // runs. An empty optional stays empty.
        if (start_point) start = *start_point;
        QM_TRY(git::create_branch(folder, name, start));
        return fmt::format("Created and switched to {}", name);
    });
}

void Repo::delete_branch(Context<Repo>& cx, std::string name, bool force) {
    std::string label = fmt::format("Deleting {}", name);
    run_operation(cx, std::move(label), [folder = path, name, force]() -> base::Result<std::string> {
        QM_TRY(git::check_name("branch", name));
        // `-d` refuses a branch that is not fully merged, which arrives as a `Failed` event; `-D`
        // deletes it regardless.
        QM_TRY(run_git(folder, {"branch", force ? "-D" : "-d", "--", name}));
        return fmt::format("Deleted {}", name);
    });
}

void Repo::switch_branch(Context<Repo>& cx, std::string name, bool is_remote) {
    std::string label = fmt::format("Switching to {}", name);
    run_operation(cx, std::move(label), [folder = path, name, is_remote]() -> base::Result<std::string> {
        QM_TRY(git::switch_branch(folder, name, is_remote));
        return fmt::format("Switched to {}", name);
    });
}

void Repo::abort_operation(Context<Repo>& cx) {
    run_operation(cx, "Aborting", [folder = path]() -> base::Result<std::string> {
        // The state is read again in the job, since `in_progress` may be older than the last git
        // command. Its value serves as the subcommand: "rebase" becomes `git rebase --abort`. With
        // nothing in progress, `git merge --abort` fails and the user sees that error.
        std::string operation = git::repo_state(folder).value_or("merge");
        QM_TRY(run_git(folder, {operation, "--abort"}));
        return std::string("Aborted");
    });
}

namespace {

// The old name of a rename staged to `file`, both from the top level.
base::Result<std::optional<std::string>> staged_rename_source(const fs::path& top, const std::string& file) {
    // `-z` separates the fields by NUL and leaves paths unquoted, so they compare directly with
    // `file`; `-M` turns on rename detection.
    const std::string listed =
        QM_TRY(git::git_output_bytes(top, {"diff", "--cached", "--name-status", "-z", "-M", "--no-color"}));
    // For the fields "R100", "old.txt", "new.txt", "M", "a.txt" and the file "new.txt", the first
    // step matches the third field and answers "old.txt". For "a.txt" it moves on by three, then
    // by two, and answers nothing.
    const std::vector<std::string_view> fields = git::split_nul_all(listed);
    for (std::size_t i = 0; i < fields.size();) {
        const std::string_view status = fields[i];
        // A rename or a copy names two paths, every other change one.
        const bool two = status.starts_with('R') || status.starts_with('C');
        // The bound keeps a list that ends early from being read past its end. A copy is stepped
        // over but never answered, as its source was not deleted.
        if (two && i + 2 < fields.size() && fields[i + 2] == file && status.starts_with('R'))
            return std::optional<std::string>(fields[i + 1]);
        i += two ? 3 : 2;
    }
    return std::nullopt;
}

}  // namespace

void Repo::unstage(Context<Repo>& cx, std::string file) {
    // The status's paths start at the top, which may lie above the folder.
    run_operation(cx, "Unstaging", [top = top.value_or(path), file]() -> base::Result<std::string> {
        QM_TRY(git::check_name("path", file));
        // A staged rename is the new name's addition and the old one's
        // deletion: taking out only the first would leave a commit that
        // deletes the file.
        const std::optional<std::string> source = QM_TRY(staged_rename_source(top, file));
        // `--literal-pathspecs` makes git take characters such as `*` in a file name as they are,
        // and has to stand before the subcommand. `restore --staged` changes the index and leaves
        // the working file alone.
        git::Args arguments = {"--literal-pathspecs", "restore", "--staged", "--", file};
        if (source) arguments.push_back(*source);
        QM_TRY(run_git(top, arguments));
        return source ? fmt::format("Unstaged {} and {}", *source, file) : fmt::format("Unstaged {}", file);
    });
}

// The hash travels with the index because an index alone shifts as soon as another stash is made
// or dropped.
void Repo::stash_entry(Context<Repo>& cx, StashAction action, std::uint64_t index, std::string hash) {
    std::string label = action == StashAction::Apply ? "Applying stash"
                        : action == StashAction::Pop ? "Popping stash"
                                                     : "Dropping stash";
    run_operation(cx, std::move(label), [folder = path, action, index, hash]() -> base::Result<std::string> {
        switch (action) {
            case StashAction::Apply:
                QM_TRY(git::stash_apply(folder, index, hash));
                return std::string("Stash applied");
            case StashAction::Pop:
                QM_TRY(git::stash_pop(folder, index, hash));
                return std::string("Stash applied and removed");
            // Dropping leaves the switch and is done below it, so the function ends in a return on
            // every path.
            case StashAction::Drop:
                break;
        }
        QM_TRY(git::stash_drop(folder, index, hash));
        return std::string("Stash dropped");
    });
}

void Repo::stash(Context<Repo>& cx, std::string message) {
    run_operation(cx, "Stashing", [folder = path, message]() -> base::Result<std::string> {
        QM_TRY(git::stash_push(folder, message));
        return std::string("Changes stashed");
    });
}

// Only a push uses `with_upstream`; the other two ignore it.
void Repo::sync(Context<Repo>& cx, RemoteOperation operation, bool with_upstream) {
    switch (operation) {
        case RemoteOperation::Fetch:
            run_operation(cx, "Fetching", [folder = path]() -> base::Result<std::string> {
                // `--prune` also removes remote-tracking branches whose branch is gone on the
                // remote.
                QM_TRY(run_git(folder, {"fetch", "--all", "--prune", "--quiet"}));
                return std::string("Fetched from all remotes");
            });
            return;
        case RemoteOperation::Pull:
            run_operation(cx, "Pulling", [folder = path]() -> base::Result<std::string> {
                // When both sides have new commits, `--ff-only` makes the pull fail instead of
                // creating a merge.
                QM_TRY(run_git(folder, {"pull", "--ff-only", "--quiet"}));
                return std::string("Up to date with the remote");
            });
            return;
        case RemoteOperation::Push:
            run_operation(cx, "Pushing", [folder = path, with_upstream]() -> base::Result<std::string> {
                QM_TRY(git::push_branch(folder, with_upstream));
                return std::string("Pushed");
            });
            return;
    }
}

void Repo::mark_resolved(Context<Repo>& cx, std::string file) {
    run_operation(cx, "Marking resolved", [folder = path, file]() -> base::Result<std::string> {
        QM_TRY(git::check_name("path", file));
        // Adding a conflicted path to the index is what settles the conflict for git.
        QM_TRY(run_git(folder, {"--literal-pathspecs", "add", "--", file}));
        return fmt::format("Resolved {}", file);
    });
}

// This runs outside `run_operation`: it sets no label, emits no event and asks for no refresh. An
// empty list succeeds without running git.
base::Result<void> stage_paths(const fs::path& folder, const std::vector<std::string>& paths) {
    for (const std::string& file : paths) QM_TRY(run_git(folder, {"--literal-pathspecs", "add", "--", file}));
    return {};
}

}  // namespace repo
