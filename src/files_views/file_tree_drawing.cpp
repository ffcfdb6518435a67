/*
 * Draws the file tree panel and ties its input to the tree's own methods. render puts together the
 * toolbar, the rows or a notice in their place, and the line about drives. For its rows it hands
 * the tree view two callbacks: row_label makes what a row shows, and decorate_row adds what can be
 * dragged from it or dropped on it. Handlers run after the drawing is done, so they hold weak
 * handles and copied ids, and do nothing once the tree is gone. What they start (drops, name
 * questions, mounting) changes the tree's state, and a later render reads that state afresh.
 */
#include "files_views/file_tree.h"

namespace workspace::file_tree {

// Works out from the node alone what the row takes part in. A row counts as a folder here when its
// node has children. That flag goes along with each drag and drop, so that the receiving method
// need not look the entry up again.
void FileTree::decorate_row(gui::Element& row, const kit::TreeRow& tree_row, App& app) const {
    const kit::TreeNode& node = *tree_row.node;
    const std::string& id = node.id;
    const bool folder = !node.children.empty();
    // The handlers below outlive this call and tree_row's node, so they capture copies of the weak
    // handle and of the id, not references to either.
    auto self = m_self;
    row.drag_over(gui::paint().bg(kit::color(app, "drop_target.background")));
    // A right click on a row is the row's own: the menu beside the rows stays shut.
    row.on_mouse_down([](const gui::MouseDownEvent& event, gui::Window& w, App&) {
        if (event.button == gui::MouseButton::Right) w.stop_propagation();
    });
    // Root entries get no drag handler and so cannot be moved, but they still take drops through
    // the handlers below.
    if (!is_root_entry(id)) {
        // A row of the selection drags the whole selection; any other row drags itself.
        const auto& state = m_state.read(app);
        // The folder flag speaks of the row under the pointer even when the whole selection goes
        // along: with a file and a folder selected, it is false if the drag began on the file.
        // selected() leaves placeholder rows out of what is carried.
        kit::DraggedEntries dragged = state.selected_ids().contains(id) ? kit::DraggedEntries::of(selected(app), folder)
                                                                        : kit::DraggedEntries::of({id}, folder);
        row.on_drag(dragged, [dragged](gui::Window&, App& app) { return drag_preview(dragged, app); });
    }
    row.on_drop<kit::DraggedEntries>([self, id, folder](const kit::DraggedEntries& dropped, gui::Window& w, App& app) {
        // A drag may carry no entry list, and the pointer is dereferenced on the next line, so
        // this test has to come first.
        if (!dropped.entries) return;
        self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.drop_entries(*dropped.entries, id, folder, w, cx); });
    });
    // Paths dropped from outside the tree have no entry ids, so they take a way of their own. The
    // row's id and folder flag name the target just as for an inner drop.
    row.on_drop_paths([self, id, folder](const std::vector<QString>& paths, gui::Window& w, App& app) {
        self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.drop_external_paths(paths, id, folder, w, cx); });
    });
    // Only a closed folder listens for a hovering drag, as an open one has nothing left to expand.
    // The handler is told of both entering and leaving, so a pending expansion can be called off
    // when the pointer moves on.
    if (folder && !node.expanded) {
        row.on_drag_hover([self, id](bool over, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.set_pending_expand(id, over, w, cx); });
        });
    }
}

// Builds the row from left to right: icon, name, badges, then the git letter or dot, and wraps it
// all in the entry's menu. A placeholder row returns early, before any of that, so it has neither
// marks nor an entry menu.
gui::Element FileTree::row_label(const kit::TreeRow& row, gui::Window& window, App& app) const {
    const kit::TreeNode& node = *row.node;
    gui::Element label = gui::div().flex_row().items_center().gap(rem(0.25)).grow().min_w(gui::px(0));
    // A drive's sentence stands in one line, whole in its tooltip: the row
    // keeps its height and no row below it moves.
    if (is_placeholder(node.id)) {
        // The empty box stands where other rows have their icon, so that the sentence begins about
        // where their names do.
        return std::move(label)
            .child(gui::div().w(rem(1)).flex_none())
            .child(gui::div()
                       .italic()
                       .min_w(gui::px(0))
                       .grow()
                       .truncate()
                       .tooltip_when_cut(ui::wrap_tip_text(node.label))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(node.label));
    }
    const bool folder = !node.children.empty();
    label.child(folder ? ui::folder_icon(node.label, 16) : ui::file_icon(node.label, 16));
    // A flex child does not shrink below its content unless its minimum width is zero. Without
    // min_w(0) a long name would push the badges out of the row instead of being truncated.
    gui::Element name = gui::div()
                            .min_w(gui::px(0))
                            .grow()
                            .truncate()
                            .tooltip_when_cut(ui::wrap_tip_text(node.label))
                            .child(node.label);
    // The iterator is used twice: here for the colour of the name, and further down for the
    // letter. mark_of gives the letter first and the colour second, hence the .second.
    auto mark = m_marks.find(node.id);
    if (mark != m_marks.end()) name.text_color(kit::color(app, mark_of(mark->second).second));
    // Ignored entries and those cut for a paste are dimmed.
    const bool cut = m_clipboard && m_clipboard->cut && [&] {
        auto path = path_of(node.id);
        return path && std::ranges::find(m_clipboard->paths, *path) != m_clipboard->paths.end();
    }();
    // The opacity is set on the whole label, so the badges and marks added later are dimmed with
    // the name. An entry both ignored and cut is still at 0.5, not at a quarter.
    if (m_model.is_ignored(node.id) || cut) label.opacity(0.5f);
    label.child(std::move(name));
    auto badge = [&](std::string_view text) {
        // Text and node id together keep the element ids apart. A root named app that is also
        // picked for comparing has "badge-primary-app" and "badge-compare-app".
        label.child(gui::div()
                        .id(fmt::format("badge-{}-{}", text, node.id))
                        .flex_none()
                        .text_xs()
                        .text_color(kit::color(app, "muted.foreground"))
                        .child(std::string(text)));
    };
    // The first root is the primary one. The root test comes first, so ordinary rows do not reach
    // the front of the list.
    if (is_root_entry(node.id) && node.id == m_roots.front().name) badge("primary");
    if (m_compare_pick == node.id) badge("compare");
    if (mark != m_marks.end()) {
        auto [letter, colour] = mark_of(mark->second);
        label.child(gui::div()
                        .id(fmt::format("git-mark-{}", node.id))
                        .flex_none()
                        .text_xs()
                        .text_color(kit::color(app, colour))
                        .child(std::string(letter)));
    } else if (folder && m_changed_folders.contains(node.id)) {
        // The dot tells of a change somewhere below. It comes only when the folder has no mark of
        // its own, and it relies on show_git_marks having put each parent of a marked path into
        // the set.
        label.child(gui::div().flex_none().size(gui::px(6)).rounded_full().bg(kit::color(app, "warning.background")));
    }
    // A right click makes the entry the selection, unless it is in it already, and
    // offers the tree's entry commands for it. The menu's area takes the row's
    // room and no more, so that a long name is cut inside it rather than by the row.
    gui::Element area = kit::context_menu(
        "context-menu-" + node.id, std::move(label),
        [self = m_self, state = m_state.downgrade(), id = node.id, folder](kit::PopupMenu menu, gui::Window&,
                                                                           runtime::Context<kit::PopupMenu>& cx) {
            (void)state.update(cx.app(), [&](kit::TreeState& s, runtime::Context<kit::TreeState>& tcx) {
                // Keeps a selection of several when the click falls inside it. With a, b and c
                // selected, a right click on b leaves all three and brings the selection menu; one
                // on d selects d alone and brings the entry menu.
                if (s.selected_ids().contains(id)) return;
                if (auto at = s.row_of(id)) s.select(*at);
                tcx.notify();
            });
            // The tree is read only after the selection has been updated above. Asked earlier,
            // selected() would count the old selection and the wrong menu could open.
            auto tree = self.upgrade();
            if (!tree) return menu;
            const FileTree& t = tree.read(cx.app());
            if (t.selected(cx.app()).size() > 1) return t.selection_menu(std::move(menu), cx.app());
            return t.entry_menu(std::move(menu), id, folder);
        },
        window, app);
    area.flex().flex_row().grow().min_w(gui::px(0));
    return area;
}

// The header takes all the room the buttons leave, which keeps them at the right edge. Each button
// gets its action as a callable of the same shape, taking the tree, the window and the context.
gui::Element FileTree::toolbar(gui::Window& window, Cx& cx) {
    auto weak = cx.weak_entity();
    // The one place where a toolbar click is joined to the tree. fn is copied into the handler, so
    // an action must not hold references to locals of toolbar.
    auto button = [&](std::string id, QString icon, std::string_view tip, auto fn) {
        return kit::icon_button(window, std::move(id), std::move(icon))
            .ghost()
            .xsmall()
            .tooltip(ui::wrap_tip_text(tip))
            .on_click([weak, fn](const gui::ClickEvent&, gui::Window& w, App& app) {
                weak.update_if_live(app, [&](FileTree& t, Cx& cx) { fn(t, w, cx); });
            });
    };
    // Without a folder there is nowhere for a new entry to go.
    auto ask = [](NameAsk kind) {
        return [kind](FileTree& t, gui::Window& w, Cx& cx) {
            if (!t.m_roots.empty()) t.ask_name(kind, w, cx);
        };
    };
    gui::Element bar = gui::div().id("files-tree-toolbar").flex_row().items_center().pr(rem(0.375)).gap(rem(0.125));
    // Without a header hook an empty box takes its place. It grows as the header would, so the
    // buttons stay where they are, and its height gives the bar one.
    bar.child(m_hooks.header ? m_hooks.header(window, cx.app()).flex_1().min_w(gui::px(0))
                             : gui::div().flex_1().h(rem(2.75)));
    return std::move(bar)
        .child(button("files-new-file", "icons/file-plus.svg", "New file", ask(NameAsk::NewFile)))
        .child(button("files-new-folder", "icons/folder-plus.svg", "New folder", ask(NameAsk::NewFolder)))
        .child(button("files-refresh", "icons/rotate-cw.svg", "Refresh",
                      [](FileTree& t, gui::Window&, Cx& cx) { t.refresh(cx); }))
        .child(button("files-collapse", "icons/chevrons-down-up.svg", "Collapse all folders",
                      [](FileTree& t, gui::Window&, Cx& cx) { t.collapse_all(cx); }))
        .child(button("files-add-folder", "icons/folder-input.svg", "Add a folder to this workspace",
                      [](FileTree& t, gui::Window&, Cx& cx) { t.emit(files_event::AddFolder{}, cx.app()); }));
}

gui::Element FileTree::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    // Without the tree's key context: keys typed into a search must not
    // rename or trash the entry selected behind it.
    if (m_hooks.in_place) {
        // The hook may return nothing, and then the tree is drawn as usual. When it does return an
        // element, that replaces toolbar, rows and drive line alike.
        if (auto in_place = m_hooks.in_place(window, cx.app()))
            return gui::div()
                .id("file-tree-panel")
                .flex_col()
                .size_full()
                .bg(kit::color(app, "background"))
                .text_color(kit::color(app, "foreground"))
                .child(std::move(*in_place));
    }
    auto weak = cx.weak_entity();
    // Turns a function on the tree into an action handler. The action's own value is ignored,
    // which lets one adapter serve each action type below.
    auto with = [weak](auto fn) {
        return [weak, fn](const auto&, gui::Window& w, App& app) {
            weak.update_if_live(app, [&](FileTree& t, Cx& cx) { fn(t, w, cx); });
        };
    };
    gui::Element tree = kit::TreeView{
        .id = "file-tree",
        .state = m_state,
        .focus = m_focus,
        .render_label = [weak](const kit::TreeRow& row, gui::Window& w, App& app) -> gui::Element {
            // The callback may run when the tree is already gone. It has to return an element in
            // any case, so an empty one is handed back.
            auto entity = weak.upgrade();
            if (!entity) return gui::div();
            return entity.read(app).row_label(row, w, app);
        },
        .on_open =
            [open = m_open](const std::string& id, gui::Window& w, App& app) {
                if (open) open(id, w, app);
            },
        .decorate_row =
            [weak](gui::Element& row, const kit::TreeRow& tree_row, gui::Window&, App& app) {
                if (auto entity = weak.upgrade()) entity.read(app).decorate_row(row, tree_row, app);
            }}.render(window, cx.app());
    // The entry keys sit around the kit tree, which keeps its own context for the arrows.
    gui::Element panel = gui::div()
                             .id("file-tree-panel")
                             .flex_col()
                             .size_full()
                             .bg(kit::color(app, "background"))
                             .text_color(kit::color(app, "foreground"))
                             .key_context(file_tree_key_context);
    // Beside and below the rows is the workspace level: the one folder, or
    // with several a place that takes nothing.
    panel.drag_over(gui::paint().bg(kit::color(app, "drop_target.background")))
        .on_drop<kit::DraggedEntries>([weak](const kit::DraggedEntries& dropped, gui::Window& w, App& app) {
            if (!dropped.entries) return;
            // The empty id together with a true folder flag names the workspace level as the
            // target, the same way a row names itself in decorate_row.
            weak.update_if_live(app, [&](FileTree& t, Cx& cx) { t.drop_entries(*dropped.entries, "", true, w, cx); });
        })
        .on_drop_paths([weak](const std::vector<QString>& paths, gui::Window& w, App& app) {
            weak.update_if_live(app, [&](FileTree& t, Cx& cx) { t.drop_external_paths(paths, "", true, w, cx); });
        });
    panel
        .on_action<files::OpenSelected>(with([](FileTree& t, gui::Window& w, Cx& cx) { t.open_selected(w, cx.app()); }))
        .on_action<files::NewFile>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.ask_name(NameAsk::NewFile, w, cx); }))
        .on_action<files::NewFolder>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.ask_name(NameAsk::NewFolder, w, cx); }))
        .on_action<files::RenameEntry>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.ask_name(NameAsk::Rename, w, cx); }))
        .on_action<files::TrashEntry>(with([](FileTree& t, gui::Window& w, Cx& cx) { t.trash_selected(w, cx); }))
        .on_action<files::DuplicateEntry>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.duplicate_selected(w, cx); }))
        .on_action<files::RevealEntry>(with([](FileTree& t, gui::Window&, Cx& cx) {
            // Only the first entry of the selection is revealed, however many are selected.
            auto ids = t.selected(cx.app());
            if (!ids.empty())
                if (auto p = t.path_of(ids.front())) ui::reveal_path(cx.app(), *p);
        }))
        .on_action<files::CopyEntryPath>(with([](FileTree& t, gui::Window&, Cx& cx) {
            // Entries that resolve to no path are left out. If none is left, the clipboard is not
            // touched and no notice appears. Two entries give two lines with no line break after
            // the last.
            std::vector<std::string> lines;
            for (const auto& id : t.selected(cx.app()))
                if (auto p = t.path_of(id)) lines.push_back(store::path_text(*p));
            if (!lines.empty())
                ui::copy_with_notice(cx.app(), fmt::format("{}", fmt::join(lines, "\n")), "to the clipboard");
        }))
        .on_action<files::CopyRelativePath>(with([](FileTree& t, gui::Window&, Cx& cx) {
            std::vector<std::string> lines;
            // Unlike the full path, this text exists for each entry: relative_path_text falls back
            // to the id itself, so nothing is skipped here.
            for (const auto& id : t.selected(cx.app())) lines.push_back(t.relative_path_text(id));
            if (!lines.empty())
                ui::copy_with_notice(cx.app(), fmt::format("{}", fmt::join(lines, "\n")), "to the clipboard");
        }))
        .on_action<files::CopyEntry>(with([](FileTree& t, gui::Window&, Cx& cx) { t.set_entry_clipboard(false, cx); }))
        .on_action<files::CutEntry>(with([](FileTree& t, gui::Window&, Cx& cx) { t.set_entry_clipboard(true, cx); }))
        .on_action<files::PasteEntry>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.paste_into(t.target_folder(cx.app()), w, cx); }));
    // A right click beside the rows clears the selection, so that what the menu makes goes to the top.
    gui::Element area = kit::context_menu(
        "context-menu-files-tree-area", std::move(tree),
        [weak, state = m_state.downgrade()](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& cx) {
            (void)state.update(cx.app(), [](kit::TreeState& s, runtime::Context<kit::TreeState>& tcx) {
                // With nothing selected, target_folder answers the empty id when there is one root
                // and the first root's name when there are several.
                s.clear_selection();
                tcx.notify();
            });
            auto tree = weak.upgrade();
            return tree ? tree.read(cx.app()).area_menu(std::move(menu)) : std::move(menu);
        },
        window, cx.app());
    panel.child(toolbar(window, cx));
    // The pointer leads into m_drives. It is used only while this frame is built and must not be
    // kept, since the next look overwrites what it points to.
    const DriveLook* shown = shown_drive_look();
    // A tree with no row yet (a drive not mounted from the start) has no
    // row to move: the sentence takes their empty place.
    if (shown && m_state.read(app).rows().empty())
        panel.child(unlisted_notice(*shown, window, cx.app()));
    else
        panel.child(std::move(area.flex_1().min_h(gui::px(0)).flex_col()));
    // The rows already shown stay where the pointer found them while a
    // drive does not answer: its sentence comes in the line kept for it.
    if (m_drive_names) panel.child(drive_line(shown, window, cx));
    return panel;
}

// Takes the place of the rows, so it grows as they would. It offers no action of its own: the
// button for mounting belongs to drive_line.
gui::Element FileTree::unlisted_notice(const DriveLook& shown, gui::Window& window, App& app) const {
    const ui::EmptyState empty{.icon = QStringLiteral("icons/circle-alert.svg"),
                               .title = shown.sentence,
                               .description = shown.outlook,
                               .action = std::nullopt};
    return gui::div()
        .id("files-unlisted")
        .flex_1()
        .min_h(gui::px(0))
        .flex_col()
        .items_center()
        .justify_center()
        .p(rem(1))
        .child(empty.render(window, app));
}

// With a null look the line shows the drive names, which are dereferenced here, so it may be
// called only while m_drive_names is set; render tests that. With a look it shows the sentence,
// and a button where mounting again is possible.
gui::Element FileTree::drive_line(const DriveLook* shown, gui::Window& window, Cx& cx) {
    App& app = cx.app();
    auto weak = cx.weak_entity();
    // Its height is fixed, so that nothing above it moves when the sentence
    // (two lines at most) or Mount again comes in.
    gui::Element line = gui::div()
                            .id("files-drive-line")
                            .flex_none()
                            .h(rem(2.75))
                            .flex_row()
                            .items_center()
                            .gap(rem(0.375))
                            .px(rem(0.5))
                            .border_t(1)
                            .border_color(kit::color(app, "border"))
                            .text_xs();
    if (!shown) {
        return std::move(line).child(gui::div()
                                         .id("files-drive-name")
                                         .grow()
                                         .min_w(gui::px(0))
                                         .truncate()
                                         .tooltip_when_cut(ui::wrap_tip_text(*m_drive_names))
                                         .text_color(kit::color(app, "muted.foreground"))
                                         .child(*m_drive_names));
    }
    // The line shows the sentence alone, cut at two lines. The tooltip has the outlook as well,
    // joined by a space: "A." and "B." read "A. B.".
    std::string whole = shown->sentence;
    if (shown->outlook) whole += " " + *shown->outlook;
    line.child(gui::svg("icons/circle-alert.svg")
                   .size(rem(0.875))
                   .flex_none()
                   .text_color(kit::color(app, "warning.background")))
        .child(gui::div()
                   .id("files-not-mounted")
                   .grow()
                   .min_w(gui::px(0))
                   .line_clamp(2)
                   .tooltip(ui::wrap_tip_text(whole))
                   .child(shown->sentence));
    // While a mount runs the button stays in place, disabled and with another label. mount_again
    // tests the same conditions itself, so a click that comes through late starts no second mount.
    if (shown->mounts_again())
        line.child(kit::button(window, "files-mount-again")
                       .label(m_mounting ? "Mounting\u2026" : "Mount again")
                       .xsmall()
                       .disabled(m_mounting)
                       .on_click([weak](const gui::ClickEvent&, gui::Window& w, App& a) {
                           weak.update_if_live(a, [&](FileTree& t, Cx& cx) { t.mount_again(w, cx); });
                       })
                       .build());
    return line;
}

}  // namespace workspace::file_tree
