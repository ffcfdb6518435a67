/*
 * Carries a drag over the file tree from the label under the pointer to the transfer of the
 * dropped entries. While the pointer rests on a closed folder, a timer kept in the tree opens it,
 * and a drop clears that timer first. The drop turns row ids into paths, prunes them, and either
 * copies at once or goes through the unsaved check and, if the setting asks for it, a dialog
 * before moving. Both ways end in start_transfer. The folder lookup, the unsaved check and the
 * pruning also serve the clipboard and drops from outside.
 */
#include "files_views/file_tree.h"
#include "store/writer_lane.h"

namespace workspace::file_tree {

gui::Element drag_preview(const kit::DraggedEntries& dragged, App& app) {
    const std::string label = kit::dragged_label(dragged);
    const QColor shadow(0, 0, 0, 26);
    return gui::div()
        .id("file-drag-preview")
        .flex_row()
        .items_center()
        .gap(rem(0.375))
        .py(rem(0.25))
        .px(rem(0.5))
        .text_sm()
        .set(kit::BoxLook{.radius = rem(0.375),
                          .border = kit::color(app, "border"),
                          .background = kit::color(app, "popover.background")})
        .text_color(kit::color(app, "popover.foreground"))
        .shadow(gui::BoxShadow{shadow, QPointF(0, 4), 6, -1})
        .shadow(gui::BoxShadow{shadow, QPointF(0, 2), 4, -2})
        .child(dragged.is_folder ? ui::folder_icon(label, 14) : ui::file_icon(label, 14))
        .child(gui::div().id("file-drag-label").child(label));
}

namespace {

// Without the entries that lie inside another one of the list.
std::vector<fs::path> prune_nested(const std::vector<fs::path>& paths) {
    std::vector<fs::path> kept;
    for (const auto& path : paths) {
        // Comparing with other != path keeps an entry from counting as nested in itself. With
        // /w/a, /w/a/b.txt and /w/c, the second is held by the first, so /w/a and /w/c stay, in
        // their given order.
        const bool nested = std::ranges::any_of(
            paths, [&](const fs::path& other) { return other != path && files::path_holds(other, path); });
        // The search in kept drops repeats: a path listed twice passes the nested test both times
        // but is added once.
        if (!nested && std::ranges::find(kept, path) == kept.end()) kept.push_back(path);
    }
    return kept;
}

// "“name”" for one entry, "{} items" for several; then the folder's name.
std::string move_question(const std::vector<fs::path>& sources, const fs::path& folder) {
    const std::string what = sources.size() == 1
                                 ? fmt::format("\u201c{}\u201d", store::path_text(sources.front().filename()))
                                 : fmt::format("{} items", sources.size());
    // A path such as "/" has no filename, so the question then shows the whole path instead of
    // empty quotes.
    const fs::path name = folder.filename();
    return fmt::format("Move {} into \u201c{}\u201d?", what, store::path_text(name.empty() ? folder : name));
}

}  // namespace

// Called as the pointer enters or leaves a row. Only the row being waited for may cancel the wait:
// if folder B is entered before the leave of folder A arrives, A's late leave finds B's key and
// changes nothing.
void FileTree::set_pending_expand(const std::string& key, bool hovered, gui::Window& window, Cx& cx) {
    const bool waiting = m_pending_expand == key;
    if (!hovered) {
        if (waiting) clear_pending_expand();
        return;
    }
    // Moving within the row leaves the running timer alone.
    if (waiting) return;
    m_pending_expand = key;
    // The new timer replaces, and so cancels, the one of another folder.
    m_expand_timer = cx.spawn(
        [key, win = window.weak_handle()](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
            co_await app.timer(drag_open_delay);
            (void)self.update(app, [&](FileTree& t, Cx& cx) {
                // The wait may have been cleared or passed to another folder in the meantime; then
                // this timer has no say.
                if (t.m_pending_expand != key) return;
                // The timer stays in its slot: dropping it here would end the task that runs this.
                t.m_pending_expand.reset();
                // The window is held weakly, as it can close during the delay. A drag that has
                // ended by now opens nothing.
                auto alive = win.lock();
                if (alive && *alive && (*alive)->is_dragging()) t.set_expanded(key, true, cx);
            });
        });
}

void FileTree::clear_pending_expand() {
    m_pending_expand.reset();
    m_expand_timer = {};
}

// An empty key means the workspace level. With one root it stands for that root, with none there
// is no target, and with several the user is told to choose, since the level itself is no folder
// on disk.
std::optional<fs::path> FileTree::drop_target_folder(const std::string& folder, gui::Window& window) const {
    if (folder.empty() && m_roots.size() > 1) {
        kit::notify(window, kit::Notification{.message = "Drop on one of the workspace's folders.",
                                              .kind = gui::NotificationKind::Info});
        return std::nullopt;
    }
    if (folder.empty()) return m_roots.empty() ? std::nullopt : std::optional<fs::path>(m_roots.front().path);
    return path_of(folder);
}

void FileTree::drop_entries(const std::vector<std::string>& dragged, const std::string& target, bool target_is_folder,
                            gui::Window& window, Cx& cx) {
    clear_pending_expand();
    // Ctrl counts as it is held at the drop, not at the start of the drag.
    const bool copying = (window.modifiers() & Qt::ControlModifier) != 0;
    auto folder = drop_target_folder(target_is_folder ? target : parent_of(target), window);
    if (!folder) return;
    std::vector<fs::path> sources;
    for (const auto& id : dragged) {
        // Placeholder rows and the workspace's own root folders are left out, so neither can be
        // moved or copied by a drag.
        if (is_placeholder(id) || is_root_entry(id)) continue;
        if (auto path = path_of(id)) sources.push_back(*path);
    }
    // An entry inside another dragged entry travels with it.
    std::vector<fs::path> kept = prune_nested(sources);
    // Nothing goes into itself, and a move into the folder it is in is no move.
    std::erase_if(kept, [&](const fs::path& source) {
        // Dropping /w/a onto /w/a/b removes /w/a from the list. Dropping /w/x.txt onto /w removes
        // it for a move but keeps it for a copy.
        return files::path_holds(source, *folder) || (!copying && source.parent_path() == *folder);
    });
    if (kept.empty()) return;
    if (copying) {
        start_transfer(std::move(kept), *folder, files::Transfer::Copy, false, window, cx);
        return;
    }
    // Comes before the question, so nobody confirms a move that unsaved changes then stop. Copies
    // have already left above, as they leave the open files where they are.
    if (tell_unsaved(kept, window, cx.app())) return;
    if (!asks_before_moving()) {
        start_transfer(std::move(kept), *folder, files::Transfer::Move, false, window, cx);
        return;
    }
    // The dialog and the "Move" button share the box's state.
    auto dont_ask = std::make_shared<bool>(false);
    // The dialog can outlast the tree; through the weak handle a late confirmation then does
    // nothing.
    auto weak = cx.weak_entity();
    auto move = [weak, kept, folder = *folder, dont_ask](gui::Window& w, App& app) {
        weak.update_if_live(app, [&](FileTree& t, Cx& cx) { t.confirm_move(kept, folder, *dont_ask, w, cx); });
    };
    kit::open_dialog(
        window, kit::Dialog{
                    .id = "files-move-confirm",
                    .title = move_question(kept, *folder),
                    .body = [dont_ask](gui::Window& w, App&) -> gui::Element {
                        return gui::div()
                            .flex_col()
                            .gap(rem(0.5))
                            .child(gui::div().text_sm().child("Open files move with it. Ctrl-drag copies instead."))
                            .child(kit::checkbox(w, "files-move-ask-again")
                                       .label("Don't ask again")
                                       .checked(*dont_ask)
                                       .on_change([dont_ask](bool on, gui::Window& w, App&) {
                                           *dont_ask = on;
                                           // The body reads the shared flag when it is built, so a
                                           // new frame is needed to show the changed tick.
                                           w.request_frame();
                                       })
                                       .build());
                    },
                    .width = rem(26),
                    .buttons = {kit::DialogButton{.id = "files-move-cancel", .label = "Cancel"},
                                kit::DialogButton{.id = "files-move-ok",
                                                  .label = "Move",
                                                  .variant = kit::ButtonVariant::Primary,
                                                  .on_click = move}},
                    .on_confirm = move,
                });
}

// Asking is the default: without a store, without a stored value, or with anything other than
// "false", the dialog appears.
bool FileTree::asks_before_moving() const {
    if (!m_hooks.store) return true;
    auto stored = store::get_setting(*m_hooks.store, confirm_drag_move_setting);
    return !stored || base::trim_unicode_space(*stored) != "false";
}

void FileTree::confirm_move(std::vector<fs::path> sources, fs::path folder, bool dont_ask, gui::Window& window,
                            Cx& cx) {
    // A refused write only means the next drop asks again.
    if (dont_ask && m_hooks.store)
        store::write_in_background(cx.app(), *m_hooks.store, "keeping that a move by dragging asks no more",
                                   [](const store::StoreHandle& s) {
                                       // Stored as JSON false, whose text is the "false" that
                                       // asks_before_moving compares with.
                                       return store::set_setting(s, confirm_drag_move_setting, base::Json(false));
                                   });
    start_transfer(std::move(sources), std::move(folder), files::Transfer::Move, false, window, cx);
}

// Returns true when the user was told, and the caller must then stop. It ends at the first path
// with unsaved changes, so one notice appears however many there are.
bool FileTree::tell_unsaved(const std::vector<fs::path>& paths, gui::Window& window, const App& app) const {
    if (!m_hooks.unsaved_under) return false;
    for (const auto& path : paths) {
        if (auto title = m_hooks.unsaved_under(path, app)) {
            kit::notify(window, kit::Notification{
                                    .message = fmt::format("Save or close {} first: it has unsaved changes.", *title),
                                    .kind = gui::NotificationKind::Warning});
            return true;
        }
    }
    return false;
}

// Root folders and ids without a path are skipped. Pruning makes a selected folder and a selected
// file inside it count as the folder alone, so the file isn't transferred twice.
std::vector<fs::path> FileTree::selected_paths(const App& app) const {
    std::vector<fs::path> paths;
    for (const auto& id : selected(app))
        if (!is_root_entry(id))
            if (auto path = path_of(id)) paths.push_back(*path);
    return prune_nested(paths);
}

}  // namespace workspace::file_tree
