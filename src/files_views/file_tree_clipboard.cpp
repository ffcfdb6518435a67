#include "files_views/file_tree.h"
#include "platform/drive_map.h"
#include "remote/look_handing_over.h"

namespace workspace::file_tree {

void FileTree::set_entry_clipboard(bool cut, Cx& cx) {
    auto paths = selected_paths(cx.app());
    if (paths.empty()) return;
    m_clipboard = EntryClipboard{std::move(paths), cut};
    cx.notify();
}

void FileTree::paste_into(const std::string& folder, gui::Window& window, Cx& cx) {
    if (!m_clipboard) return;
    // Nothing goes to the workspace level of several folders.
    if (folder.empty() && m_roots.size() > 1) return;
    auto where = folder.empty() ? (m_roots.empty() ? std::nullopt : std::optional<fs::path>(m_roots.front().path))
                                : path_of(folder);
    if (!where) return;
    const EntryClipboard taken = *m_clipboard;
    if (taken.cut && tell_unsaved(taken.paths, window, cx.app())) return;
    start_transfer(taken.paths, *where, taken.cut ? files::Transfer::Move : files::Transfer::Copy, true, window, cx);
}

void FileTree::drop_external_paths(const std::vector<QString>& paths, const std::string& target, bool target_is_folder,
                                   gui::Window& window, Cx& cx) {
    clear_pending_expand();
    auto folder = drop_target_folder(target_is_folder ? target : parent_of(target), window);
    if (!folder || paths.empty()) return;
    std::vector<fs::path> sources;
    // Links from a browser are no files to copy.
    for (const QString& path : paths)
        if (path.startsWith('/')) sources.emplace_back(path.toStdString());
    if (sources.empty()) return;
    // What comes from outside is always copied, never moved.
    start_transfer(std::move(sources), *folder, files::Transfer::Copy, false, window, cx);
}

void FileTree::start_transfer(std::vector<fs::path> sources, fs::path folder, files::Transfer how, bool from_clipboard,
                              gui::Window& window, Cx& cx) {
    keep(cx.spawn([sources = std::move(sources), folder = std::move(folder), how, from_clipboard, roots = root_paths(),
                   win = window.weak_handle()](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        std::vector<fs::path> ends = sources;
        ends.push_back(folder);
        const std::vector<fs::path> touched = files::roots_touched(roots, ends);
        // On the drive's thread, by its deadline: a drive that stops
        // answering is told, never waited on without a word.
        auto job = remote::look_handing_over(
            app, {files::look_folder(touched, ends)},
            [sources, folder, how, touched]() -> base::Result<std::vector<std::pair<fs::path, fs::path>>> {
                // Files pasted from one drive onto another wait on both, as
                // the user asked.
                const platform::AcrossDrives both;
                return files::transfer(sources, folder, how, QM_TRY(files::open_roots(touched)));
            },
            remote::Handover::Once);
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) {
                tell_error(win, done.error().with_causes());
                return;
            }
            if (how == files::Transfer::Move) {
                if (t.m_hooks.moved) t.m_hooks.moved(*done, cx.app());
                // A cut is pasted once; what moved otherwise is no longer where the clipboard says.
                if (from_clipboard) {
                    t.m_clipboard.reset();
                } else if (t.m_clipboard) {
                    std::erase_if(t.m_clipboard->paths, [&](const fs::path& p) {
                        return std::ranges::any_of(*done, [&](const auto& pair) { return pair.first == p; });
                    });
                    if (t.m_clipboard->paths.empty()) t.m_clipboard.reset();
                }
            }
            t.m_state.update(cx.app(),
                             [](kit::TreeState& s, runtime::Context<kit::TreeState>&) { s.clear_selection(); });
            // The folders the entries left and the one they went to are listed again.
            std::vector<std::string> folders;
            auto note = [&](const fs::path& at) {
                auto shown = files::display_path(t.m_roots, at);
                if (!shown && t.m_roots.size() == 1 && at == t.m_roots.front().path) shown = "";
                if (shown && std::ranges::find(folders, *shown) == folders.end()) folders.push_back(*shown);
            };
            if (how == files::Transfer::Move)
                for (const auto& [from, to] : *done) note(from.parent_path());
            note(folder);
            auto target = files::display_path(t.m_roots, folder);
            if (target && !target->empty()) t.m_model.set_expanded(*target, true);
            if (!done->empty()) t.m_model.pending_reveal = files::display_path(t.m_roots, done->back().second);
            t.load(std::move(folders), cx);
        });
    }));
}

}  // namespace workspace::file_tree
