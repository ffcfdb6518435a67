#pragma once

// The workspace and its folders as a screen keeps them: the record, what
// was detected of its kind, the active folder, each folder's model,
// repository and branch picker, and the watch on the active folder.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/root.h"
#include "repo/branch_picker.h"
#include "repo/repo.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/projects.h"
#include "workspace/screen/signals.h"
#include "workspace/screen/tools.h"

namespace workspace {

// A folder of the workspace as the files panel and the branch popover name it.
struct FolderRoot {
    std::string name;
    std::filesystem::path path;
    friend bool operator==(const FolderRoot&, const FolderRoot&) = default;
};

class FolderWatch;

// The model of one folder that the folder's repository model refreshes on;
// its watcher emits FolderChanged when something under the folder changed.
struct FolderModel {
    std::filesystem::path path;
    std::shared_ptr<FolderWatch> watch = {};
};
struct FolderChanged {};

struct ScreenFolderState {
    store::Project project;
    std::optional<ProjectFacts> project_facts;
    std::size_t active_folder = 0;
    std::vector<runtime::Entity<FolderModel>> folder_models_made;
    std::vector<std::size_t> git_folders;
    std::unordered_map<std::size_t, runtime::Entity<repo::Repo>> repos;
    std::unordered_map<std::size_t, runtime::Entity<repo::BranchPicker>> branch_pickers;
    // The watch on the active folder: its loop, and what it found.
    runtime::Task<void> watch_task;
    head_watch::WatchState watch;
    // Each folder held to the folder it was when the workspace was added or
    // listed at start, so that one renamed away and replaced meanwhile takes
    // no write.
    std::vector<platform::Root> held_roots;

    std::vector<std::filesystem::path> folder_list() const;
    // Holds the record's folders; a folder held before keeps its first folder.
    void pin_folders();
    // The first folder no longer the one held.
    std::optional<std::filesystem::path> moved_folder() const;
    // The extra folders only for a scratch workspace, else every folder.
    std::vector<std::filesystem::path> work_folders() const;
    std::vector<FolderRoot> folder_roots() const;
    // The git folders by name, when there are several.
    std::vector<std::pair<std::size_t, std::string>> branch_folders() const;
};

}  // namespace workspace
