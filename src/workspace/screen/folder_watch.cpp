#include "workspace/screen/folder_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "base/text.h"
#include "files/project_watcher.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// The first line of a small file git keeps ("gitdir: …", "commondir").
std::optional<std::string> first_line(const fs::path& file) {
    // An agent can put a pipe at ".git": it is refused, never waited for.
    auto opened = platform::NamedFile::open(file);
    if (!opened) return std::nullopt;
    auto head = opened->read_head(64 * 1024);
    if (!head || head->empty()) return std::nullopt;
    return std::string(base::trim_unicode_space(std::string_view(*head).substr(0, head->find('\n'))));
}

// The git folder of the repository that holds `folder`: ".git" itself, or
// where a ".git" file of a linked worktree or submodule points.
std::optional<fs::path> git_folder_of(const fs::path& folder) {
    for (fs::path current = folder;;) {
        const fs::path dot_git = current / ".git";
        const auto facts = platform::path_facts(dot_git);
        if (facts && S_ISDIR(facts->st_mode)) return dot_git;
        if (facts && S_ISREG(facts->st_mode)) {
            auto line = first_line(dot_git);
            if (!line || !line->starts_with("gitdir:")) return std::nullopt;
            fs::path target(std::string(base::trim_unicode_space(std::string_view(*line).substr(7))));
            return target.is_absolute() ? target : (current / target).lexically_normal();
        }
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) return std::nullopt;
        current = std::move(parent);
    }
}

}  // namespace

HeadWatchPaths head_watch_paths(const fs::path& folder) {
    HeadWatchPaths paths;
    auto git = git_folder_of(folder);
    if (!git) return paths;
    fs::path common = *git;
    if (auto line = first_line(*git / "commondir")) {
        fs::path named(*line);
        common = (named.is_absolute() ? named : *git / named).lexically_normal();
    }
    paths.files.push_back(*git / "HEAD");
    paths.folders.push_back(*git);
    if (common != *git) {
        paths.files.push_back(common / "packed-refs");
        paths.folders.push_back(common);
    } else {
        paths.files.push_back(*git / "packed-refs");
    }
    paths.folders.push_back(common / "refs" / "heads");
    return paths;
}

FolderWatch::FolderWatch(runtime::App& app, runtime::WeakEntity<FolderModel> model, const fs::path& folder)
    // A network drive's folder is not watched (see `leave_unwatched`).
    : m_paths(platform::drive_at(folder) ? HeadWatchPaths{} : head_watch_paths(folder)) {
    // The watcher's batches already come on the UI thread, each burst once.
    m_files = files::ProjectWatcher::shared(folder, app);
    m_files_changed = app.subscribe<files::FilesChanged>(m_files, [model](const files::FilesChanged&, runtime::App& a) {
        (void)model.update(a, [](FolderModel&, runtime::Context<FolderModel>& cx) { cx.emit(FolderChanged{}); });
    });
    if (m_paths.files.empty()) return;
    m_disk = files::ProjectWatcher::disk(app);
    if (!m_disk) return;
    // Folders are watched for their own entries: a file git renames over HEAD
    // is an event of its folder, so nothing needs watching again.
    std::vector<fs::path> folders = m_paths.folders;
    for (const fs::path& file : m_paths.files)
        if (std::ranges::find(folders, file.parent_path()) == folders.end()) folders.push_back(file.parent_path());
    auto told = [paths = m_paths](const fs::path& changed) {
        return std::ranges::find(paths.files, changed) != paths.files.end() ||
               std::ranges::find(paths.folders, changed.parent_path()) != paths.folders.end();
    };
    // Runs on the watch's thread; the news goes to the UI thread.
    auto handler = [told, pending = m_pending, foreground = app.foreground(), app_at = &app,
                    model](const files::DiskEvent& event) {
        if (event.kind == files::DiskEvent::Kind::WatchLimit) return;
        if (event.kind == files::DiskEvent::Kind::Changed && !told(event.path)) return;
        if (pending->exchange(true)) return;
        foreground.post([pending, app_at, model] {
            pending->store(false);
            (void)model.update(*app_at,
                               [](FolderModel&, runtime::Context<FolderModel>& cx) { cx.emit(FolderChanged{}); });
        });
    };
    for (const fs::path& dir : folders) {
        if (auto facts = platform::path_facts(dir); !facts || !S_ISDIR(facts->st_mode)) continue;
        auto hold = m_disk->watch(dir, files::WatchDepth::Folder, handler);
        if (!hold) continue;
        m_holds.push_back(std::move(*hold));
        for (const fs::path& file : m_paths.files)
            if (file.parent_path() == dir) m_watched.push_back(file);
        if (std::ranges::find(m_paths.folders, dir) != m_paths.folders.end()) m_watched.push_back(dir);
    }
}

FolderWatch::~FolderWatch() = default;

std::vector<fs::path> FolderWatch::watched() const { return m_watched; }

}  // namespace workspace
