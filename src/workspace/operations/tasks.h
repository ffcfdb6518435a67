#pragma once

// Saved tasks and the small services of the workspace list: which projects
// are listed and in which order, the saved task of a workspace, the port a
// new task gets, the line that hands a task's port to a command in the
// user's shell, and the folders of a list of workspaces.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"
#include "store/projects.h"

namespace workspace {

// One task: a branch in a worktree of its own, shown as a workspace.
struct Task {
    // The task's workspace.
    std::int64_t project = 0;
    // The repository the task was made from.
    std::filesystem::path root;
    std::string branch;
    // The branch it started from, and the commit it started at.
    std::string base;
    std::string start;
    // The worktree folder.
    std::filesystem::path path;
    std::uint16_t port = 0;
    // Entries the program put into the worktree itself.
    std::vector<std::filesystem::path> extras;
    // Members this version does not know, written back after the known ones.
    base::Json kept = base::Json::object();

    friend bool operator==(const Task&, const Task&) = default;
};

base::Json task_to_json(const Task& task);
// None when a known member is missing or of another type.
std::optional<Task> task_from_json(const base::Json& value);

// The saved tasks in stored order; entries that do not read are skipped.
std::vector<Task> saved_tasks(const store::StoreHandle& store);
[[nodiscard]] base::Result<void> save_tasks(const store::StoreHandle& store, const std::vector<Task>& tasks);
// The first saved task of the workspace, in stored order; nothing is written.
std::optional<Task> task_for_workspace(const store::StoreHandle& store, std::int64_t workspace);
// Removes every saved task of the workspace and keeps any entry it cannot read.
[[nodiscard]] base::Result<void> forget_task_record(const store::StoreHandle& store, std::int64_t workspace);
// Replaces the saved tasks of the task's workspace with this one, appended.
[[nodiscard]] base::Result<void> record_task(const store::StoreHandle& store, const Task& task);

// 4100, 4110, 4120 ...: the first that no saved task uses.
std::uint16_t first_free_task_port(const std::vector<Task>& tasks);

// Every project, keeping the folder and empty kinds, newest made first; a
// failed read is logged and lists nothing.
std::vector<store::Project> load_workspaces(const store::StoreHandle& store);

// A project's folders as the lists count them: an empty workspace's added
// folders only, any other's main folder and then its added folders.
std::vector<std::filesystem::path> listed_folders(const store::Project& project);
std::vector<std::filesystem::path> listed_folders(const std::vector<store::Project>& projects);

// The command with QUILLMARCH_PORT set for it and for the rest of the
// terminal's life, in the syntax of the shell program `shell`.
std::string with_port_variable(std::string_view command, std::uint16_t port, const std::filesystem::path& shell);
// The same for the user's chosen shell, else the login shell.
std::string with_port_variable(std::string_view command, std::uint16_t port);

// The name of a task's workspace: "<source> · <title trimmed>".
std::string task_workspace_name(std::string_view source_name, std::string_view title);
// The command as the setup warning quotes it: line breaks and tabs as
// spaces, what else draws otherwise than it runs written out (see
// base::with_hidden_shown), at most 400 characters (then "…"), trimmed.
std::string setup_command_excerpt(std::string_view command);
// The warning shown instead of running a copy's setup command.
std::string setup_command_warning(std::string_view command);
// The warning that names the quillmarch.toml extras a new task was made
// without, each as "<entry> (<why>)".
std::string left_out_extras_sentence(const std::vector<std::string>& left_out);
// What the task's terminal runs before the port is set: the setup command,
// unless the folder is a copy or it is blank, else a line naming the port.
std::string task_terminal_command(const std::optional<std::string>& setup, bool root_is_copy, std::uint16_t port);

}  // namespace workspace
