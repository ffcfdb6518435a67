#pragma once

// The workspace window's operations on tasks: making one from a name the
// user types, from a pull request or from an issue, and finishing the one
// in front. The slow work runs on the background executor through
// `TaskWork`, which the tasks' own part of the program installs; its result
// comes back to the window's root view, and is dropped without a word when
// the window or its view has gone meanwhile.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/operations/made_task.h"
#include "workspace/operations/pr_tasks.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/workspace.h"

namespace workspace {

FolderSnapshot folder_snapshot(const std::vector<store::Project>& projects);

// The tasks' own work. Each of the first five runs on the background
// executor on copies of its inputs; the last two act on the task's screen.
struct TaskWork {
    std::function<base::Result<MadeTask>(const std::filesystem::path& repository, const std::string& name,
                                         const std::filesystem::path& tasks_folder)>
        make_task;
    // Whether the branch has commits of its own that are all in its base.
    std::function<bool(const Task&)> is_branch_merged;
    std::function<base::Result<void>(const Task&, bool merged)> finish_task;
    // A task that fixes what the request names in a pull request.
    std::function<base::Result<PrTask>(const PrTaskRequest&, const std::filesystem::path& tasks_folder)> make_fix_task;
    // An issue's task, in the repository's checkout among the folders, else
    // in its review clone, made or brought up to date first.
    std::function<base::Result<MadeTask>(const FolderSnapshot&, const pulls::RepoLink& repository,
                                         const std::string& title, const std::filesystem::path& tasks_folder)>
        make_issue_task;
    // The `setup` command of the repository's project file, when it has one.
    std::function<std::optional<std::string>(const std::filesystem::path& root)> setup_command;
    std::function<void(runtime::App&, std::int64_t workspace, const std::string& title, const std::string& line)>
        run_setup_terminal;
};
QM_HOOK(workspace, TaskWork);

// Hands a made task's first message to the first open screen whose main
// folder is the task's; nothing when no screen has it.
void hand_prompt_to_screen(Workspace& root, const std::filesystem::path& folder, const std::string& title,
                           std::string entry_text, std::string prompt, gui::Window& window,
                           runtime::Context<Workspace>& cx);

// The tasks folder: the copies location joined with "tasks".
std::filesystem::path tasks_folder();

// The "New task" dialog for the workspace's main folder; where tasks cannot
// be made yet, a notice says so instead.
// The task branches from `repository` when given, else from the main folder.
void ask_new_task(Workspace& root, std::int64_t workspace, gui::Window& window, runtime::Context<Workspace>& cx,
                  std::optional<std::filesystem::path> repository = std::nullopt);
// `workspace::NewTask`: the dialog for the workspace in front.
void ask_new_task_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void confirm_new_task(runtime::WeakEntity<Workspace> root, store::Project source, std::string name,
                      std::uint64_t window_id, runtime::App& app);

// Opens the made task's worktree as a workspace of its own, names it after
// its source, records it with a port of its own and prepares its terminal.
void make_task_workspace(Workspace& root, const std::string& source_name, const std::string& title,
                         const MadeTask& made, gui::Window& window, runtime::Context<Workspace>& cx);

// `workspace::FinishTask`: for the task in front, asks whether to finish it
// once it is known whether its branch is merged.
void start_finish_task(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx);
void ask_finish_task(const Task& task, bool merged, gui::Window& window, runtime::Context<Workspace>& cx);
void take_finished_task(Workspace& root, const base::Result<void>& result, const Task& task, gui::Window& window,
                        runtime::Context<Workspace>& cx);

// A task that fixes a pull request or an issue, its chat started with the
// work. The request's candidates are the window's workspaces' folders.
void start_pull_request_task(Workspace& root, PrTaskRequest request, gui::Window& window,
                             runtime::Context<Workspace>& cx);
void start_issue_task(Workspace& root, pulls::RepoLink repository, std::uint64_t number, const std::string& title,
                      const std::string& text, gui::Window& window, runtime::Context<Workspace>& cx);

}  // namespace workspace
