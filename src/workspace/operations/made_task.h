#pragma once

// What making a task's worktree hands to the workspace that opens it, and the
// folders among which a repository's checkout is looked for.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace workspace {

// A made task before it is recorded: where its worktree is and what it branches.
struct MadeTask {
    std::filesystem::path path;
    std::string branch;
    std::string base;
    std::string start;
    std::vector<std::filesystem::path> extras = {};
    // The repository the task branches from, where git runs; no default, so
    // that a made task always names it.
    std::filesystem::path root;
    // The extras that were not brought in, each with its reason.
    std::vector<std::string> left_out = {};
    // The setup command the repository's settings name, read beside the
    // making on its worker: the file is the repository's (an agent's to
    // write, as large as it likes or a pipe), never read on the window's
    // thread.
    std::optional<std::string> setup = {};
};

// The listed workspaces' folders with their workspace's name, for finding a
// checkout of a repository among them.
using FolderSnapshot = std::vector<std::pair<std::filesystem::path, std::string>>;

}  // namespace workspace
