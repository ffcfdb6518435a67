#pragma once

// What a folder's repository model hears of git's own bookkeeping: the
// repository's HEAD, its branches and its index, watched through the file
// system, so that a commit, a checkout or a staged file made outside the
// program shows (and the head watch looks at the new commit's checks)
// without waiting for the next forced look.

#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/app.h"

class QFileSystemWatcher;

namespace workspace {

struct FolderModel;

// The files and folders whose changes tell that the head, a branch or the
// index moved: HEAD and the git folder that holds it, and the branches'
// folder and packed refs of the common git folder (a linked worktree keeps
// a HEAD of its own but shares the branches). Empty outside a repository.
struct HeadWatchPaths {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    friend bool operator==(const HeadWatchPaths&, const HeadWatchPaths&) = default;
};
HeadWatchPaths head_watch_paths(const std::filesystem::path& folder);

class FolderWatch {
public:
    // Watches nothing where there is no Qt application to deliver changes;
    // the head watch's polling still sees them.
    FolderWatch(runtime::App& app, runtime::WeakEntity<FolderModel> model, const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Something watched changed: the model tells its listeners, and what
    // git replaced by renaming a new file over it is watched again.
    void changed();
    // What is watched now.
    std::vector<std::filesystem::path> watched() const;

private:
    void arm();

    runtime::App& m_app;
    runtime::WeakEntity<FolderModel> m_model;
    HeadWatchPaths m_paths;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

}  // namespace workspace
