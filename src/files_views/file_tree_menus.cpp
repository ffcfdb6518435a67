/*
 * Builds the tree's right-click menus, for several selected entries, for the area outside the
 * entries and for one entry, and runs the git commands they offer. The builders are const and read
 * the tree's state once, as the menu is made: clipboard, git marks, staged entries and the file
 * picked for comparing. An item either carries an action, handled elsewhere, or a closure that
 * holds a weak handle to the tree and, when clicked, emits an event or updates it. Git items go
 * through run_git_on_entry, which finds the repository, works in a task and then reads the staged
 * entries again.
 */
#include "files_views/file_tree.h"
#include "remote/look_handing_over.h"

namespace workspace::file_tree {

// The items below the first separator carry an action and no paths, so what they act on is settled
// by the action's handler, not here. "Add to Chat" alone keeps its own list of files.
kit::PopupMenu FileTree::selection_menu(kit::PopupMenu menu, const App& app) const {
    std::vector<fs::path> files_of_it;
    // Folders, workspace roots and ids without a path are passed over. Two files and a folder
    // selected give a list of two, and a selection of folders alone leaves "Add to Chat" out of
    // the menu.
    for (const auto& id : selected(app))
        if (!is_folder(id) && !is_root_entry(id))
            if (auto path = path_of(id)) files_of_it.push_back(*path);
    // The closures take a copy of the weak handle rather than `this`, since a click can come after
    // the tree is gone; upgrade() then gives nothing and the click does nothing.
    auto self = m_self;
    if (!files_of_it.empty()) {
        menu.item({.label = "Add to Chat",
                   .id = "selection-add-to-chat",
                   .on_click = [self, files_of_it](gui::Window&, App& app) {
                       auto tree = self.upgrade();
                       if (!tree) return;
                       // One event goes out per file, in the order of the selection as it stood
                       // when the menu was built.
                       for (const auto& path : files_of_it) tree.read(app).emit(files_event::AttachToChat{path}, app);
                   }});
        menu.separator();
    }
    return std::move(menu)
        .item({.label = "Cut", .id = "selection-cut", .action = gui::AnyAction(files::CutEntry{})})
        .item({.label = "Copy", .id = "selection-copy", .action = gui::AnyAction(files::CopyEntry{})})
        .item({.label = "Copy Paths", .id = "selection-copy-paths", .action = gui::AnyAction(files::CopyEntryPath{})})
        .item({.label = "Copy Relative Paths",
               .id = "selection-copy-relative-paths",
               .action = gui::AnyAction(files::CopyRelativePath{})})
        .separator()
        .item({.label = "Move to Trash", .id = "selection-trash", .action = gui::AnyAction(files::TrashEntry{})});
}

// With no entry to go by, the file manager and the terminal are given the first workspace folder.
// Without workspace folders that path is empty, and both items are still added.
kit::PopupMenu FileTree::area_menu(kit::PopupMenu menu) const {
    auto self = m_self;
    const fs::path top = m_roots.empty() ? fs::path() : m_roots.front().path;
    kit::MenuItem paste{.label = "Paste", .id = "area-paste", .action = gui::AnyAction(files::PasteEntry{})};
    // Settled while the menu is built, from whether the clipboard holds something. The item stays
    // visible but disabled, so the menu keeps its shape.
    paste.disabled = !m_clipboard;
    menu.item({.label = "New File…", .id = "area-new-file", .action = gui::AnyAction(files::NewFile{})})
        .item({.label = "New Folder…", .id = "area-new-folder", .action = gui::AnyAction(files::NewFolder{})})
        .item(std::move(paste))
        .separator()
        .item({.label = "Show in File Manager",
               .id = "area-reveal",
               .on_click = [top](gui::Window&, App& app) { ui::reveal_path(app, top); }})
        .item({.label = "Open in Terminal", .id = "area-terminal", .on_click = [self, top](gui::Window&, App& app) {
                   if (auto tree = self.upgrade()) tree.read(app).emit(files_event::OpenTerminal{top}, app);
               }});
    // The hook is optional, and without it the item is left out. The closure holds its own copy of
    // the hook, so this item does not need the tree to be alive.
    if (m_hooks.find_in_folder)
        menu.item(
            {.label = "Find in Workspace",
             .id = "area-find",
             .on_click = [find = m_hooks.find_in_folder](gui::Window& w, App& app) { find(std::nullopt, w, app); }});
    return std::move(menu).separator().item(
        {.label = "Collapse All", .id = "area-collapse-all", .on_click = [self](gui::Window&, App& app) {
             self.update_if_live(app, [](FileTree& t, Cx& cx) { t.collapse_all(cx); });
         }});
}

// Returns at once, and silently when the entry lies in no known repository; the outcome comes
// later through the task given to keep(). Nothing is asked here, Discard included: the question
// belongs to the caller, as entry_menu does it.
void FileTree::run_git_on_entry(const std::string& id, bool is_folder, GitOnEntry mode, gui::Window& window, Cx& cx) {
    auto at = git_location(id);
    if (!at) return;
    // The task takes copies of the paths and a weak handle to the window, because the tree, its
    // roots or the window may change or go away while git runs.
    keep(cx.spawn([root = at->first, path = at->second, is_folder, mode, win = window.weak_handle()](
                      runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        // Git works in the folder, which may lie on a drive: on that drive's
        // thread, told by its deadline.
        auto job = remote::look_handing_over(
            app, {root}, [root, path, is_folder, mode] { return run_git_on(root, path, is_folder, mode); },
            remote::Handover::Once);
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            // A failure is told in the window the command came from. The staged entries are read
            // again after success and failure alike, so that the next menu chooses between "Stage"
            // and "Unstage" from fresh state.
            if (!done) tell_error(win, done.error().with_causes());
            t.read_staged(cx);
        });
    }));
}

// Splits a display path into the workspace folder's absolute path and the rest beneath it, the
// pair that git commands and the compare and history events take. None when no root matches, or
// when the root's own path is not among m_repositories.
std::optional<std::pair<fs::path, std::string>> FileTree::git_location(const std::string& id) const {
    auto split = files::split_display_path(m_roots, id);
    if (!split) return std::nullopt;
    if (std::ranges::find(m_repositories, split->first->path) == m_repositories.end()) return std::nullopt;
    return std::make_pair(split->first->path, std::string(split->second));
}

// Builds the menu from top to bottom, so the order of the blocks is the order on screen. `folder`
// and `root` decide most of what appears; a root keeps the items that leave the folder itself in
// place and gains those that manage the workspace.
kit::PopupMenu FileTree::entry_menu(kit::PopupMenu menu, const std::string& id, bool folder) const {
    auto self = m_self;
    // An id that no longer resolves gives an empty path instead of stopping the menu; the events
    // and closures below then carry that empty path.
    auto path = path_of(id).value_or(fs::path());
    const bool root = is_root_entry(id);
    // For items that change the tree: the function runs inside an update with the tree, the window
    // and a context, and is skipped when the tree is gone.
    auto act = [self](auto fn) {
        return [self, fn](gui::Window& w, App& app) {
            self.update_if_live(app, [&](FileTree& t, Cx& cx) { fn(t, w, cx); });
        };
    };
    // For items that leave the work to others: the event is put together now, with the path as it
    // is when the menu opens, and sent unchanged on the click.
    auto emits = [self](FilesPanelEvent event) {
        return [self, event](gui::Window&, App& app) {
            if (auto t = self.upgrade()) t.read(app).emit(event, app);
        };
    };
    auto item = [](std::string label, std::string id) {
        return kit::MenuItem{.label = std::move(label), .id = std::move(id)};
    };
    auto with_action = [](kit::MenuItem i, gui::AnyAction a) {
        i.action = std::move(a);
        return i;
    };
    auto on = [](kit::MenuItem i, kit::MenuHandler h) {
        i.on_click = std::move(h);
        return i;
    };
    if (folder) {
        menu.item(with_action(item("New File…", "entry-new-file"), gui::AnyAction(files::NewFile{})))
            .item(with_action(item("New Folder…", "entry-new-folder"), gui::AnyAction(files::NewFolder{})));
    } else {
        menu.item(with_action(item("Open", "entry-open"), gui::AnyAction(files::OpenSelected{})))
            .item(on(item("Open in New Window", "entry-open-window"), emits(files_event::OpenInWindow{path})));
        // Never a file that runs code or installs something when opened.
        if (ui::safe_to_open(path)) {
            menu.item(on(item("Open in Default App", "entry-open-default"), [path](gui::Window& w, App& app) {
                // Without a desktop service the click does nothing; a refusal by the service is
                // shown as an error notice in the same window. fromLocalFile encodes the path, so
                // a file named a#b.txt is not cut at the '#'.
                const auto& services = gui::services(app);
                if (!services.desktop) return;
                auto opened = services.desktop->open_url(QUrl::fromLocalFile(QString::fromStdString(path.native())));
                if (!opened)
                    kit::notify(w, kit::Notification{.message = opened.error().message(),
                                                     .kind = gui::NotificationKind::Error});
            }));
        }
    }
    // The terminal needs a folder, so a file gives its parent: /work/src/a.cpp opens in /work/src,
    // while the folder /work/src opens in itself.
    menu.separator()
        .item(with_action(item("Show in File Manager", "entry-reveal"), gui::AnyAction(files::RevealEntry{})))
        .item(on(item("Open in Terminal", "entry-terminal"),
                 emits(files_event::OpenTerminal{folder ? path : path.parent_path()})));
    if (folder && m_hooks.find_in_folder) {
        menu.item(on(item("Find in Folder", "entry-find-in-folder"),
                     [find = m_hooks.find_in_folder, id](gui::Window& w, App& app) { find(id, w, app); }));
    }
    menu.separator();
    if (folder) {
        menu.item(on(item("New Chat Here", "entry-new-chat"), emits(files_event::NewChatHere{path})));
    } else {
        menu.item(on(item("Add to Chat", "entry-add-to-chat"), emits(files_event::AttachToChat{path})))
            .item(on(item("Ask Agent About This", "entry-ask-agent"), emits(files_event::ExplainFile{path})));
    }
    menu.separator();
    // A workspace root cannot be cut, copied, duplicated, renamed or trashed from this menu, hence
    // the repeated checks. Paste stays, since a root is a folder that can receive entries.
    if (!root) {
        menu.item(with_action(item("Cut", "entry-cut"), gui::AnyAction(files::CutEntry{})))
            .item(with_action(item("Copy", "entry-copy"), gui::AnyAction(files::CopyEntry{})));
    }
    kit::MenuItem paste = with_action(item("Paste", "entry-paste"), gui::AnyAction(files::PasteEntry{}));
    paste.disabled = !m_clipboard;
    menu.item(std::move(paste));
    if (!root) menu.item(with_action(item("Duplicate", "entry-duplicate"), gui::AnyAction(files::DuplicateEntry{})));
    menu.separator()
        .item(with_action(item("Copy Path", "entry-copy-path"), gui::AnyAction(files::CopyEntryPath{})))
        .item(with_action(item("Copy Relative Path", "entry-copy-relative-path"),
                          gui::AnyAction(files::CopyRelativePath{})))
        .item(on(item("Copy Name", "entry-copy-name"),
                 [name = path.filename().empty() ? id : store::path_text(path.filename())](gui::Window&, App& app) {
                     ui::copy_with_notice(app, name, "the name");
                 }));
    if (!root) {
        menu.separator()
            .item(with_action(item("Rename…", "entry-rename"), gui::AnyAction(files::RenameEntry{})))
            .item(with_action(item("Move to Trash", "entry-trash"), gui::AnyAction(files::TrashEntry{})));
    }
    // What git knows of the entry: a file never committed has no history to compare with.
    if (auto at = git_location(id); at && !root) {
        // A missing mark means git reports no change for the entry. It still gets "File History"
        // if it is a file and not ignored, but nothing to stage, compare or discard.
        auto mark = m_marks.find(id);
        const bool changed = mark != m_marks.end();
        const bool untracked = changed && mark->second == git::StatusKind::Untracked;
        // Ignored, untracked and newly added entries have no committed version. A file with the
        // Added mark can thus be staged or unstaged, but gets no comparison, discard or history.
        const bool no_history =
            m_model.is_ignored(id) || untracked || (changed && mark->second == git::StatusKind::Added);
        // Makes a click handler for one git command. It keeps the id rather than the pair in `at`,
        // so run_git_on_entry looks the repository up again at the click.
        auto git = [self, id, folder](GitOnEntry mode) {
            return [self, id, folder, mode](gui::Window& w, App& app) {
                self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.run_git_on_entry(id, folder, mode, w, cx); });
            };
        };
        menu.separator();
        // The two items exclude each other, and being staged wins: a changed entry found in
        // m_staged offers "Unstage" even if it has further changes.
        if (changed && m_staged.contains(id))
            menu.item(on(item("Unstage", "entry-unstage"), git(GitOnEntry::Unstage)));
        else if (changed)
            menu.item(on(item("Stage", "entry-stage"), git(GitOnEntry::Stage)));
        if (changed && !folder && !no_history) {
            menu.item(on(item("Compare with Last Commit", "entry-compare-last-commit"),
                         emits(files_event::CompareWithLastCommit{at->first, at->second})));
            const std::string name = store::path_text(path.filename());
            // The click only opens the question; the git handler is handed over as on_confirm and
            // runs if the user agrees. The name is used for the title alone.
            menu.item(on(item("Discard Changes", "entry-discard"),
                         [discard = git(GitOnEntry::Discard), name](gui::Window& w, App&) {
                             kit::confirm(w, kit::Confirmation{
                                                 .id = "discard-confirm",
                                                 .title = fmt::format("Discard the changes to \u201c{}\u201d?", name),
                                                 .message = "The file goes back to how the last commit has it.",
                                                 .confirm_label = "Discard changes",
                                                 .danger = true,
                                                 .on_confirm = discard,
                                             });
                         }));
        }
        if (untracked) menu.item(on(item("Add to .gitignore", "entry-ignore"), git(GitOnEntry::Ignore)));
        if (!folder && !no_history)
            menu.item(on(item("File History", "entry-file-history"),
                         emits(files_event::ShowFileHistory{at->first, at->second})));
    }
    if (!folder) {
        menu.separator();
        // Comparing takes two visits to the menu: one file is picked, then another offers to be
        // compared with it. The picked file itself does not get the item, as it would be compared
        // with itself.
        if (m_compare_pick && *m_compare_pick != id) {
            // The label shows the last part of the display path: "app/src/a.cpp" becomes "a.cpp",
            // and an id without a slash is shown whole.
            const auto slash = m_compare_pick->rfind('/');
            const std::string picked = slash == std::string::npos ? *m_compare_pick : m_compare_pick->substr(slash + 1);
            menu.item(on(item(fmt::format("Compare with \u201c{}\u201d", picked), "entry-compare-with"),
                         act([path](FileTree& t, gui::Window&, Cx& cx) {
                             // The pick is read at the click, not taken from the label, and
                             // cleared in the same step, so one pick serves one comparison. It is
                             // cleared even if its path can no longer be found, and then no event
                             // goes out. The earlier pick is the first file, this entry the
                             // second.
                             auto pick = std::exchange(t.m_compare_pick, std::nullopt);
                             if (auto first = pick ? t.path_of(*pick) : std::nullopt)
                                 t.emit(files_event::CompareFiles{*first, path}, cx.app());
                             cx.notify();
                         })));
        }
        menu.item(
            on(item("Select for Compare", "entry-select-for-compare"), act([id](FileTree& t, gui::Window&, Cx& cx) {
                   // Replaces an earlier pick, so there is at most one at a time.
                   t.m_compare_pick = id;
                   cx.notify();
               })));
    }
    // These items change the list of workspace folders through events, so the tree itself alters
    // nothing here.
    if (root) {
        menu.separator()
            .item(on(item("Make primary (agents start here)", "entry-make-primary"),
                     emits(files_event::MakeFolderPrimary{path})))
            .item(on(item("Remove from workspace", "entry-remove-folder"), emits(files_event::RemoveFolder{path})));
    }
    if (folder) {
        menu.separator().item(on(item("Collapse All", "entry-collapse-all"),
                                 act([](FileTree& t, gui::Window&, Cx& cx) { t.collapse_all(cx); })));
    }
    return menu;
}

}  // namespace workspace::file_tree
