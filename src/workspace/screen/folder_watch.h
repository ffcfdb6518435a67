#pragma once

// What a folder's repository model hears of the disk: the folder's files,
// through the project watcher the files panel shares, so that a file another
// program writes shows in the changes, the commit box and the tree's git
// marks; and git's own bookkeeping (the repository's HEAD, its branches and
// its index, wherever the git folder lies), watched through the program's one
// disk watch (the folders' own entries, each once), so that a commit, a
// checkout or a staged file made outside the program shows (and the head
// watch looks at the new commit's checks) without waiting for the next
// forced look.

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "files/disk_watch.h"
#include "files/project_watcher.h"
#include "runtime/app.h"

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
    // Watches nothing where the system gives no watch or the folder lies on
    // a network drive; the head watch's
    // polling still sees the changes. The folder's files are followed outside
    // a repository too, so that a `git init` there shows.
    FolderWatch(runtime::App& app, runtime::WeakEntity<FolderModel> model, const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // What is watched now: the files and folders whose changes are told.
    std::vector<std::filesystem::path> watched() const;

private:
    HeadWatchPaths m_paths;
    std::vector<std::filesystem::path> m_watched;
    // One news of a change waits on the UI thread at a time: a commit's burst is one.
    std::shared_ptr<std::atomic<bool>> m_pending = std::make_shared<std::atomic<bool>>(false);
    std::vector<files::DiskWatch::Registration> m_holds;
    std::shared_ptr<files::DiskWatch> m_disk;
    // The folder's tree, shared with the files panel while either holds it.
    runtime::Entity<files::ProjectWatcher> m_files;
    runtime::Subscription m_files_changed;
};

}  // namespace workspace
