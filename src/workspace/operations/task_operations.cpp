/*
 * Makes tasks and finishes them, with the slow part as a background job on copied inputs and the
 * rest on the window's root view. Making from a name, a pull request or an issue ends in
 * `take_made_task`, which opens the worktree as a workspace and, for the latter two, sends the
 * first message to its screen. Finishing runs in steps: the merged check, the dialog, the
 * finishing job, then dropping the record and the workspace. The work itself comes from the
 * `TaskWork` global, which each entry point looks up before it starts a job.
 */
#include "workspace/operations/task_operations.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/confirmations.h"
#include "workspace/operations/dialogs.h"
#include "workspace/operations/fix_tasks.h"
#include "workspace/operations/operation_notices.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/windows.h"
#include "workspace/screen/root_reactions.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

// Null while no `TaskWork` is set. Callers test the pointer and then the one function they need,
// because calling an empty std::function throws.
const TaskWork* task_work(const runtime::App& app) { return app.try_global<TaskWork>(); }

std::string could_not_make(const base::Error& error) {
    return fmt::format("Could not make the task: {}", error.with_causes());
}

// Waits for the background job, then runs `step` on the root view in its
// window; a window or view gone by then gets nothing. The wait has no owner:
// closing the window loses only the result.
template <class T, class F>
void await_in_window(runtime::App& app, runtime::Task<T> job, runtime::WeakEntity<Workspace> root,
                     std::uint64_t window_id, F step) {
    app.spawn([job = std::move(job), root = std::move(root), window_id,
               step = std::move(step)](runtime::App& app) mutable -> runtime::Task<void> {
           T result = co_await std::move(job);
           // Looked up by id only after the wait: a window reference taken before it could dangle
           // once the window closes.
           gui::Window* window = find_window(app, window_id);
           if (!window) co_return;
           (void)root.update(
               app, [&](Workspace& w, runtime::Context<Workspace>& cx) { step(w, std::move(result), *window, cx); });
       })
        .detach();
}

using SetupReader = std::function<std::optional<std::string>(const fs::path&)>;

// On the making's worker.
base::Result<MadeTask> with_setup(base::Result<MadeTask> made, const SetupReader& setup) {
    // The command is read from the made task's own root, so this can only follow a successful
    // making. A failure passes through unchanged, its error kept for the caller.
    if (made && setup) made->setup = setup(made->root);
    return made;
}

// Where the results of all the makings arrive. `chat` holds the full prompt first and the short
// entry text second; a task made from a typed name has none and ends with its workspace opened.
void take_made_task(Workspace& root, base::Result<MadeTask> made, const std::string& source_name,
                    const std::string& title, const std::optional<std::pair<std::string, std::string>>& chat,
                    gui::Window& window, runtime::Context<Workspace>& cx) {
    if (!made) {
        window.notify(notice("make-task", could_not_make(made.error()), gui::NotificationKind::Error));
        return;
    }
    // Has to come before the prompt is handed over, which looks for the task's folder among the
    // open screens and sends nothing when it finds none.
    make_task_workspace(root, source_name, title, *made, window, cx);
    if (!chat) return;
    hand_prompt_to_screen(root, made->path, title, chat->second, chat->first, window, cx);
}

// Runs while the name dialog waits for its answer: `failure` carries the reason back to the
// dialog, `then` carries the step to take in the window. The parameters are taken by value because
// they are used again after the co_await, when the caller's own may be gone.
runtime::Task<kit::PromptAnswer> new_task_answered(runtime::WeakEntity<Workspace> root, store::Project source,
                                                   std::string name, runtime::App& app) {
    const auto* work = task_work(app);
    if (!work || !work->make_task) co_return kit::PromptAnswer{};
    // The job holds copies of the functions, the path and the name, so nothing on the worker
    // reaches into the app's globals. `tasks_folder()` is evaluated here, before the job starts.
    auto job =
        app.background().spawn([make = work->make_task, setup = work->setup_command, repository = source.path, name,
                                folder = tasks_folder()] { return with_setup(make(repository, name, folder), setup); });
    base::Result<MadeTask> made = co_await std::move(job);
    if (!made) co_return kit::PromptAnswer{.failure = could_not_make(made.error())};
    // Opening the workspace needs a window, which this coroutine lacks, so the made task travels
    // inside `then` until one is passed in. If the root view has gone by then, the update does
    // nothing.
    co_return kit::PromptAnswer{.then = [root, source_name = source.name, name, made = std::move(*made)](
                                            gui::Window& window, runtime::App& app) {
        (void)root.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) {
            take_made_task(w, made, source_name, name, std::nullopt, window, cx);
        });
    }};
}

}  // namespace

void hand_prompt_to_screen(Workspace& root, const fs::path& folder, const std::string& title, std::string entry_text,
                           std::string prompt, gui::Window& window, runtime::Context<Workspace>& cx) {
    // Compares the screen's main folder with the task's by `same_path`, so the caller needs no
    // workspace id.
    for (const auto& [id, screen] : root.screens) {
        if (!store::same_path(screen.read(cx.app()).project.path, folder)) continue;
        screen.update(cx.app(), [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
            s.send_prompt(title, std::move(entry_text), std::move(prompt), window, scx);
        });
        // Stopping at the first match also matters for the strings: both were moved into that
        // screen, and a second one would get moved-from text.
        return;
    }
}

// Pairs each listed folder with its project's name, so a project "app" with three folders gives
// three entries named "app". The copy can go to a worker while the window's own list changes.
FolderSnapshot folder_snapshot(const std::vector<store::Project>& projects) {
    FolderSnapshot snapshot;
    for (const auto& project : projects)
        for (auto& folder : listed_folders(project)) snapshot.emplace_back(std::move(folder), project.name);
    return snapshot;
}

fs::path tasks_folder() { return store::copies_location() / "tasks"; }

void ask_new_task(Workspace& root, std::int64_t workspace, gui::Window& window, runtime::Context<Workspace>& cx,
                  std::optional<std::filesystem::path> repository) {
    const store::Project* project = root.find_workspace(workspace);
    if (!project) return;
    // A copy, since the dialog outlives this call and the pointer leads into the root's own data.
    store::Project source = *project;
    // Only the path is replaced. The name stays the workspace's, and the new task's workspace is
    // named after it.
    if (repository) source.path = std::move(*repository);
    // The start installs the tasks' work; the wiring test asks it.
    const auto* work = task_work(cx);
    // Checked before the dialog opens, so that no name is asked for in vain; `new_task_answered`
    // checks again when the answer comes.
    if (!work || !work->make_task) return;
    // A task that cannot be made (a name without letters, a branch that
    // exists) keeps the dialog open with the name as typed and the reason.
    open_name_dialog(window, {.title = "New task",
                              .confirm_label = "Create",
                              .act = [source = std::move(source), weak = cx.weak_entity()](
                                         std::string typed, gui::Window&, runtime::App& app) {
                                  return new_task_answered(weak, source, std::move(typed), app);
                              }});
}

void ask_new_task_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (root.current) new_task_for(root, *root.current, window, cx);
}

// The same making as `new_task_answered`, but with no dialog to answer to: a failure shows as a
// notice in the window with `window_id`.
void confirm_new_task(runtime::WeakEntity<Workspace> root, store::Project source, std::string name,
                      std::uint64_t window_id, runtime::App& app) {
    const auto* work = task_work(app);
    if (!work || !work->make_task) return;
    auto job =
        app.background().spawn([make = work->make_task, setup = work->setup_command, repository = source.path, name,
                                folder = tasks_folder()] { return with_setup(make(repository, name, folder), setup); });
    await_in_window(app, std::move(job), std::move(root), window_id,
                    [source_name = source.name, name](Workspace& w, base::Result<MadeTask> made, gui::Window& window,
                                                      runtime::Context<Workspace>& cx) {
                        take_made_task(w, std::move(made), source_name, name, std::nullopt, window, cx);
                    });
}

void make_task_workspace(Workspace& root, const std::string& source_name, const std::string& title,
                         const MadeTask& made, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const auto& store = store_of(app);
    auto opened = open_folder_workspace(root, made.path, window, cx);
    // Without an opened workspace there is no id to file the task under, so the renaming, the
    // record and the terminal are all skipped.
    if (!opened) return;
    const std::int64_t id = *opened;
    // The folder's name shows until the store has taken the task's.
    auto renaming = store::write_later(
        app, store, [id, name = task_workspace_name(source_name, title)](const store::StoreHandle& s) {
            return store::rename_project(s, id, name);
        });
    // Renaming goes its own way: the rest of the function doesn't wait for it, and a failure costs
    // only the name, told as a warning. The list is reloaded on success because the new name is so
    // far only in the store.
    await_in_window(
        app, std::move(renaming), cx.weak_entity(), window.id(),
        [](Workspace& w, base::Result<void> renamed, gui::Window& window, runtime::Context<Workspace>& cx) {
            if (renamed) {
                reload_workspaces(w, window, cx);
                return;
            }
            window.notify(notice("task-name", "Could not name the task's workspace: " + renamed.error().with_causes(),
                                 gui::NotificationKind::Warning));
        });

    // Chosen from the tasks already saved, before this one is recorded, because the same number
    // goes into both the record and the terminal line below.
    const std::uint16_t port = first_free_task_port(saved_tasks(store));
    // `project` is the id of the workspace just opened. `take_finished_task` later uses it both to
    // forget this record and to remove the workspace.
    const Task task{.project = id,
                    .root = made.root,
                    .branch = made.branch,
                    .base = made.base,
                    .start = made.start,
                    .path = made.path,
                    .port = port,
                    .extras = made.extras};
    // Nobody waits on the record: the lane keeps trying while the database is locked.
    store::write_in_background(app, store, "saving the task",
                               [task](const store::StoreHandle& s) { return record_task(s, task); });

    const auto* work = task_work(app);
    std::optional<std::string> setup = made.setup;
    // A blank command counts as none, so it brings up no warning and never reaches the terminal
    // line.
    if (setup && base::is_blank(*setup)) setup.reset();
    const bool copy = store::is_copy_path(made.root);
    const std::string line = with_port_variable(task_terminal_command(setup, copy, port), port);
    // Warns only when both hold: there is a setup command and the task's root is a copy path. A
    // command from any other root gets no notice.
    if (setup && copy)
        window.notify(notice("task-setup", setup_command_warning(*setup), gui::NotificationKind::Warning));
    if (!made.left_out.empty())
        window.notify(notice("task-extras", left_out_extras_sentence(made.left_out), gui::NotificationKind::Warning));
    // The terminal needs the workspace's screen. When none is open under this id, the line is
    // dropped, while the record and the notices stand.
    if (root.screens.contains(id) && work && work->run_setup_terminal) work->run_setup_terminal(app, id, "setup", line);
    cx.notify();
}

void start_finish_task(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (!root.current) return;
    // Comes before the task lookup, so the view switches to the workspace even when it turns out
    // to have no task.
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    runtime::App& app = cx;
    auto task = task_for_workspace(store_of(app), *root.current);
    const auto* work = task_work(app);
    // Both functions are required up front: one to word the question, the other to carry out the
    // answer.
    if (!task || !work || !work->is_branch_merged || !work->finish_task) return;
    auto job = app.background().spawn([check = work->is_branch_merged, task = *task] { return check(task); });
    // The task is captured by value, so the question is about the one in front when the command
    // was given, even if another workspace has come forward during the check.
    await_in_window(app, std::move(job), cx.weak_entity(), window.id(),
                    [task = *task](Workspace&, bool merged, gui::Window& window, runtime::Context<Workspace>& cx) {
                        ask_finish_task(task, merged, window, cx);
                    });
}

void ask_finish_task(const Task& task, bool merged, gui::Window& window, runtime::Context<Workspace>& cx) {
    std::optional<fs::path> home;
    // An empty HOME counts as unset, the same as a missing one.
    if (const char* env = std::getenv("HOME"); env && *env) home = fs::path(env);
    open_finish_task_dialog(
        window, finish_task_message(task.path, task.branch, task.base, merged, home),
        [task, merged, weak = cx.weak_entity()](gui::Window& w, runtime::App& app) {
            // Looked up anew on confirming, as the dialog may have stood open for any length of
            // time. `merged` is still the value the message was worded with, so the job acts on
            // what the user was told.
            const auto* work = task_work(app);
            if (!work || !work->finish_task) return;
            auto job =
                app.background().spawn([finish = work->finish_task, task, merged] { return finish(task, merged); });
            await_in_window(
                app, std::move(job), weak, w.id(),
                [task](Workspace& root, base::Result<void> result, gui::Window& window,
                       runtime::Context<Workspace>& cx) { take_finished_task(root, result, task, window, cx); });
        });
}

// Success drops the record and the workspace. A failure with the folder still there keeps both, so
// finishing can be tried again; a failure with the folder gone is told, then treated like a
// success.
void take_finished_task(Workspace& root, const base::Result<void>& result, const Task& task, gui::Window& window,
                        runtime::Context<Workspace>& cx) {
    if (!result) {
        // The UI thread never looks at a folder on a network drive: a task
        // there is told as one still in its place, which it may well be.
        if (platform::drive_at(task.path) || platform::path_facts(task.path)) {
            window.notify(notice("finish-task", result.error().with_causes(), gui::NotificationKind::Error));
            return;
        }
        window.notify(notice("finish-task", result.error().with_causes()));
    }
    // Queued before the workspace is removed, with the id copied into the job, so the write
    // depends on nothing the removal takes away.
    store::write_in_background(
        cx.app(), store_of(cx), "forgetting the finished task",
        [project = task.project](const store::StoreHandle& s) { return forget_task_record(s, project); });
    remove_workspace(root, task.project, window, cx);
}

void start_pull_request_task(Workspace& root, PrTaskRequest request, gui::Window& window,
                             runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const auto* work = task_work(app);
    if (!work || !work->make_fix_task) return;
    // Filled here because the worker must not read the root's workspaces; whatever candidates the
    // caller set are replaced.
    request.candidates = folder_snapshot(root.workspaces);
    const std::string title = pull_request_task_title(request.pull.number);
    auto job = app.background().spawn([make = work->make_fix_task, setup = work->setup_command,
                                       request = std::move(request), folder = tasks_folder()] {
        base::Result<PrTask> made = make(request, folder);
        // `with_setup` is handed a made task and returns it with at most `setup` changed, so its
        // result holds a value and can be dereferenced.
        if (made) made->made = *with_setup(std::move(made->made), setup);
        return made;
    });
    await_in_window(
        app, std::move(job), cx.weak_entity(), window.id(),
        [title](Workspace& w, base::Result<PrTask> made, gui::Window& window, runtime::Context<Workspace>& cx) {
            if (!made) {
                // Rewraps the error as the other result type, so a failed pull request task gives
                // the same notice as any other. The empty source name is never read on this path.
                take_made_task(w, std::unexpected(std::move(made).error()), {}, title, std::nullopt, window, cx);
                return;
            }
            // The prompt is the headline, an empty line and the body; the entry text is the
            // headline alone. With "Fix the build" and "Two files fail", the prompt has both and
            // the entry reads "Fix the build".
            std::pair<std::string, std::string> chat{made->headline + "\n\n" + made->body, made->headline};
            take_made_task(w, std::move(made->made), made->checkout.name, title, chat, window, cx);
        });
}

void start_issue_task(Workspace& root, pulls::RepoLink repository, std::uint64_t number, const std::string& issue_title,
                      const std::string& text, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const auto* work = task_work(app);
    if (!work || !work->make_issue_task) return;
    const std::string title = issue_task_title(number);
    auto job = app.background().spawn(
        [make = work->make_issue_task, setup = work->setup_command, snapshot = folder_snapshot(root.workspaces),
         repository = std::move(repository), title,
         folder = tasks_folder()] { return with_setup(make(snapshot, repository, title, folder), setup); });
    // Built before the wait, because `text` and `issue_title` are references that may not outlive
    // this call.
    std::pair<std::string, std::string> chat{issue_task_prompt(number, text), issue_task_summary(number, issue_title)};
    // The new workspace is named after the one in front at the start, whichever repository the
    // issue belongs to; with none in front the source name is empty.
    const std::string source =
        root.current && root.find_workspace(*root.current) ? root.find_workspace(*root.current)->name : std::string();
    await_in_window(app, std::move(job), cx.weak_entity(), window.id(),
                    [title, source, chat = std::move(chat)](Workspace& w, base::Result<MadeTask> made,
                                                            gui::Window& window, runtime::Context<Workspace>& cx) {
                        take_made_task(w, std::move(made), source, title, chat, window, cx);
                    });
}

}  // namespace workspace
