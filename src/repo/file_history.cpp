/*
 * Reads the list of commits that touched one file, then the changes one of them made to it. Both
 * reads run as background jobs, and each coroutine stores its result in the entity through a weak
 * handle, as data or as the error's text. The log comes first: its arrival selects index 0, and
 * that starts the diff load.
 */
#include "repo/file_history.h"

namespace repo {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

Entity<FileHistory> FileHistory::create(App& app, std::filesystem::path folder, std::string path) {
    return app.new_entity<FileHistory>([&](Context<FileHistory>& cx) {
        FileHistory history;
        history.folder = std::move(folder);
        history.path = std::move(path);
        // The parameters were moved into `history` above, so the job copies its folder and path
        // from there.
        history.log_task = cx.spawn([folder = history.folder, path = history.path](WeakEntity<FileHistory> weak,
                                                                                   App& a) -> Task<void> {
            auto job = a.background().spawn([folder, path] { return git::file_log(folder, path, file_history_limit); });
            base::Result<std::vector<git::LogCommit>> listed = co_await std::move(job);
            (void)weak.update(a, [&](FileHistory& h, Context<FileHistory>& cx) {
                if (listed)
                    h.log.value = std::move(*listed);
                else
                    h.log.value = listed.error().with_causes();
                // `select` reads the commits back through `log`, so the list has to be stored
                // before this call.
                if (const auto* commits = h.log.loaded(); commits && !commits->empty()) h.select(cx, 0);
                cx.notify();
            });
        });
        return history;
    });
}

void FileHistory::select(Context<FileHistory>& cx, std::size_t index) {
    const std::vector<git::LogCommit>* commits = log.loaded();
    // While the log is loading or has failed there is no list, and the call leaves the current
    // choice alone.
    if (!commits || index >= commits->size()) return;
    selected = index;
    diff.value = std::monostate{};
    // The hash is copied because `commits` points into the entity, while the job runs after this
    // call has returned.
    diff_task = cx.spawn([folder = folder, path = path, hash = (*commits)[index].hash](WeakEntity<FileHistory> weak,
                                                                                       App& a) -> Task<void> {
        auto job = a.background().spawn([folder, path, hash] { return git::file_commit_diff(folder, hash, path); });
        base::Result<std::vector<git::DiffFile>> files = co_await std::move(job);
        (void)weak.update(a, [&](FileHistory& h, Context<FileHistory>& cx) {
            if (files)
                h.diff.value = std::move(*files);
            else
                h.diff.value = files.error().with_causes();
            cx.notify();
        });
    });
    cx.notify();
}

}  // namespace repo
