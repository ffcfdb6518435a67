/*
 * Asks about and carries out two operations on the tree's selection: moving it to the trash, and
 * duplicating its first entry. Trashing runs in two steps, trash_selected wording a confirmation
 * dialog and trash doing the work from its confirm callback. Both operations run as a coroutine
 * that owns copies of its paths and roots, hands the file work to the drive's thread, and comes
 * back to the tree through a weak handle to tell errors and reload the folders involved.
 */
#include "files_views/file_tree.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "remote/look_handing_over.h"
#include "remote/looks_by_drive.h"

namespace workspace::file_tree {

void FileTree::trash_selected(gui::Window& window, Cx& cx) {
    auto ids = selected(cx.app());
    if (ids.empty()) return;
    // An id without a path adds nothing here, so paths can be shorter than ids and the two must
    // not be paired by index.
    std::vector<fs::path> paths;
    for (const auto& id : ids)
        if (auto p = path_of(id)) paths.push_back(*p);
    std::string title;
    std::string subject = "They go";
    if (ids.size() == 1) {
        const std::string& id = ids.front();
        // "src/a/b.txt" has its last slash at 5, so the title names "b.txt"; an id without a slash
        // is named whole.
        const auto slash = id.rfind('/');
        title =
            fmt::format("Move \u201c{}\u201d to the Trash?", slash == std::string::npos ? id : id.substr(slash + 1));
        subject =
            is_folder(id) || m_model.loaded_folders().contains(id) ? "The folder and everything in it go" : "It goes";
    } else {
        title = fmt::format("Move {} items to the Trash?", ids.size());
    }
    std::string message = fmt::format("{} to the Trash, where you can restore it.", subject);
    if (m_hooks.unsaved_under)
        for (const auto& path : paths)
            if (auto unsaved = m_hooks.unsaved_under(path, cx.app())) {
                message += fmt::format(" Unsaved changes to {} will be lost.", *unsaved);
                break;
            }
    // The tree can go away while the dialog is open, and its selection can change. The callback
    // therefore holds the tree weakly and keeps copies, so that what the dialog named is what
    // goes.
    auto weak = cx.weak_entity();
    kit::confirm(window, kit::Confirmation{
                             .id = "trash-confirm",
                             .title = std::move(title),
                             .message = std::move(message),
                             .confirm_label = "Move to Trash",
                             .danger = true,
                             .on_confirm =
                                 [weak, paths, ids](gui::Window& w, App& app) {
                                     weak.update_if_live(app, [&](FileTree& t, Cx& cx) { t.trash(paths, ids, w, cx); });
                                 },
                         });
}

void FileTree::trash(std::vector<fs::path> paths, std::vector<std::string> ids, gui::Window& window, Cx& cx) {
    keep(cx.spawn([paths = std::move(paths), ids = std::move(ids), roots = root_paths(), win = window.weak_handle()](
                      runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        // Each drive's entries go to the trash on that drive's own thread,
        // each drive with its own deadline: one that does not answer holds
        // back only its own entries.
        auto job = remote::looks_by_drive(
            app, paths,
            [paths, roots](std::size_t i) -> base::Result<bool> {
                // A failure to open the roots or to move becomes this entry's own answer, so the
                // other entries still get theirs.
                const std::vector<fs::path> touched = files::roots_touched(roots, {paths[i]});
                QM_TRY(files::move_to_trash_within({paths[i]}, QM_TRY(files::open_roots(touched))));
                return true;
            },
            {}, remote::Handover::Once);
        remote::ByDrive<bool> done = co_await std::move(job);
        std::vector<std::string> failures;
        // Equal messages are told once: five entries failing with the same text give one line.
        for (const base::Result<bool>& one : done.answers)
            if (!one && std::ranges::find(failures, one.error().with_causes()) == failures.end())
                failures.push_back(one.error().with_causes());
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!failures.empty()) tell_error(win, fmt::format("{}", fmt::join(failures, "\n")));
            // Reloaded after failures too, since part of the entries may have gone. Each parent is
            // listed once: a/x and a/y reload a a single time.
            std::vector<std::string> folders;
            for (const auto& id : ids)
                if (std::ranges::find(folders, parent_of(id)) == folders.end()) folders.push_back(parent_of(id));
            t.load(std::move(folders), cx);
        });
    }));
}

void FileTree::duplicate_selected(gui::Window& window, Cx& cx) {
    auto ids = selected(cx.app());
    if (ids.empty()) return;
    auto path = path_of(ids.front());
    if (!path) return;
    keep(cx.spawn([path = *path, folder = parent_of(ids.front()), roots = root_paths(), win = window.weak_handle()](
                      runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        const std::vector<fs::path> touched = files::roots_touched(roots, {path});
        // On its drive's thread, told by the drive's deadline when it does not answer.
        auto job = remote::look_handing_over(
            app, {files::look_folder(touched, {path})},
            [path, touched]() -> base::Result<fs::path> {
                return files::duplicate(path, QM_TRY(files::open_roots(touched)));
            },
            remote::Handover::Once);
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            // A failed copy leaves the tree as it is, without a reload.
            if (!done) {
                tell_error(win, done.error().with_causes());
                return;
            }
            t.after_operation(folder, files::display_path(t.m_roots, *done), cx);
        });
    }));
}

// ----- Drag and drop

}  // namespace workspace::file_tree
