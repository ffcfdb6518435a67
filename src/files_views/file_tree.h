#pragma once

// The folders' tree as an entity, shared by the files that hold its jobs:
// listing, drive looks and git's marks (file_tree_listing.cpp), naming,
// trash, drag and drop, the entry clipboard, the menus and the drawing
// (file_tree_*.cpp). Only this component's files include it.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>
#include <map>
#include "base/assert.h"
#include "base/json.h"
#include "base/text.h"
#include "documents/actions.h"
#include "editor/editor_actions.h"
#include "files/file_ops.h"
#include "files/file_tree_model.h"
#include "files/folder_listing.h"
#include "files/ignore_rules.h"
#include "files/project_watcher.h"
#include "files/watch_filter.h"
#include "files_views/file_tree_page.h"
#include "files_views/files_keymap.h"
#include "git/file_queries.h"
#include "git/runner.h"
#include "gui/input.h"
#include "gui/services.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dragged_entries.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "kit/tree_view.h"
#include "platform/environment.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/landed_drive.h"
#include "remote/ssh.h"
#include "repo/changes_panel.h"
#include "store/paths.h"
#include "store/settings.h"
#include "ui/copy_notice.h"
#include "ui/empty_state.h"
#include "ui/file_icons.h"
#include "ui/links.h"
#include "ui/tip.h"

namespace workspace::file_tree {

namespace fs = std::filesystem;
using gui::rem;
using runtime::App;
using runtime::Entity;

inline gui::KeyBinding key(std::string_view keys, gui::AnyAction action, std::string_view context) {
    auto binding = gui::KeyBinding::make(keys, std::move(action), context);
    QM_ASSERT(binding.has_value());
    return binding ? std::move(*binding) : gui::KeyBinding{};
}

inline kit::TreeNode node_of(const files::TreeItem& item) {
    kit::TreeNode node{.id = item.id, .label = item.label, .expanded = item.expanded, .disabled = item.disabled};
    node.children.reserve(item.children.size());
    for (const auto& child : item.children) node.children.push_back(node_of(child));
    return node;
}

inline std::string parent_of(const std::string& display) {
    auto slash = display.rfind('/');
    return slash == std::string::npos ? std::string() : display.substr(0, slash);
}

inline bool is_placeholder(const std::string& id) {
    static const std::string suffix = files::placeholder_id("");
    return id.size() >= suffix.size() && id.ends_with(suffix);
}

// The mark of a file's change: its letter and the theme colour it is drawn in.
inline std::pair<std::string_view, std::string_view> mark_of(git::StatusKind kind) {
    switch (kind) {
        case git::StatusKind::Modified:
            return {"M", "warning.background"};
        case git::StatusKind::Added:
            return {"A", "success.background"};
        case git::StatusKind::Deleted:
            return {"D", "danger.background"};
        case git::StatusKind::Renamed:
            return {"R", "warning.background"};
        case git::StatusKind::Untracked:
            return {"U", "success.background"};
        case git::StatusKind::Conflicted:
            return {"!", "danger.background"};
    }
    return {"M", "warning.background"};
}

enum class NameAsk : std::uint8_t { NewFile, NewFolder, Rename };

// What the entry menu's git items do to an entry.
enum class GitOnEntry : std::uint8_t { Stage, Unstage, Discard, Ignore };

inline base::Result<void> run_git_on(const fs::path& root, const std::string& path, bool is_folder, GitOnEntry mode) {
    git::Args args;
    switch (mode) {
        case GitOnEntry::Ignore: {
            // A rule that is there already leaves the file as it is: the
            // entry is ignored either way. Written in the workspace's folder
            // as the workspace holds it.
            const platform::Root held = QM_TRY(platform::Root::held_folder(root));
            if (auto added = git::add_ignore_rule(held, path, is_folder); !added)
                return std::unexpected(std::move(added).error());
            return {};
        }
        case GitOnEntry::Stage:
            args = {"add", "--", path};
            break;
        case GitOnEntry::Unstage:
            args = {"restore", "--staged", "--", path};
            break;
        case GitOnEntry::Discard:
            args = {"restore", "--source=HEAD", "--staged", "--worktree", "--", path};
            break;
    }
    if (auto ran = git::git_output(root, args); !ran) return std::unexpected(ran.error());
    return {};
}

// The files of a folder with changes in git's index, relative to the folder.
inline std::vector<std::string> staged_files(const fs::path& folder) {
    std::vector<std::string> out;
    auto listed = git::git_output(folder, {"diff", "--cached", "--name-only", "--relative", "-z"});
    if (!listed) return out;
    for (std::size_t start = 0; start < listed->size();) {
        auto end = listed->find('\0', start);
        if (end == std::string::npos) end = listed->size();
        if (end > start) out.push_back(listed->substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The tree's entry in a watcher's interest registry, withdrawn with the tree.
struct InterestHold {
    std::shared_ptr<files::InterestRegistry> registry;
    std::uint64_t key = 0;
    InterestHold(std::shared_ptr<files::InterestRegistry> r) : registry(std::move(r)), key(registry->new_key()) {}
    InterestHold(const InterestHold&) = delete;
    InterestHold& operator=(const InterestHold&) = delete;
    ~InterestHold() { registry->set(key, std::nullopt); }
};

// What a look at the roots' network drives found: the first of them that
// is not mounted or whose server is gone, with the drive to mount again.
using DriveLook = remote::DriveState;

// Blocking, on the drive's own thread. `roots` lie on one drive.
inline DriveLook look_at_drives(const std::vector<files::WorkspaceRoot>& roots) {
    for (const auto& root : roots)
        if (DriveLook look = remote::look_at_drive(root.path); !look.answers()) return look;
    return {};
}

// The roots whose looks go to one drive's thread (`drive` empty for the
// roots on no drive), in the order of their first root: a drive that does
// not answer holds only its own group.
struct LookGroup {
    std::string drive;
    std::vector<files::WorkspaceRoot> roots;
    // Where the group's looks go.
    fs::path folder() const { return drive.empty() ? fs::path() : roots.front().path; }
};

inline std::vector<LookGroup> look_groups(const std::vector<files::WorkspaceRoot>& roots) {
    std::vector<LookGroup> groups;
    for (const auto& root : roots) {
        std::string drive = remote::drive_of(root.path).value_or(std::string());
        auto group = std::ranges::find(groups, drive, &LookGroup::drive);
        if (group == groups.end()) {
            groups.push_back({.drive = std::move(drive), .roots = {root}});
        } else {
            group->roots.push_back(root);
        }
    }
    return groups;
}

// What a listing found, with the ignore rules it listed by.
// A folder whose listing met a drive mounted below its workspace folder,
// and the lane of that drive, which lists it.
struct HandedFolder {
    std::string folder;
    std::string lane;
};

struct Listed {
    DriveLook look;
    std::shared_ptr<const files::WorkspaceIgnores> ignores;
    std::vector<files::FolderListing> listings;
    std::vector<HandedFolder> handed = {};
};

inline bool on_a_drive(const std::vector<files::WorkspaceRoot>& roots) {
    return std::ranges::any_of(roots, [](const auto& root) { return remote::drive_of(root.path).has_value(); });
}

// The folders' tree: what is listed (the files component's tree model), the
// kit tree's rows and selection, and the listing jobs.
// A failed operation told in the window, if it is still open.
inline void tell_error(const std::weak_ptr<gui::Window*>& window, const std::string& message) {
    if (auto alive = window.lock(); alive && *alive)
        kit::notify(**alive, kit::Notification{.message = message, .kind = gui::NotificationKind::Error});
}

// The picture under the pointer while tree entries are dragged.
gui::Element drag_preview(const kit::DraggedEntries& dragged, App& app);

class FileTree {
public:
    using Cx = runtime::Context<FileTree>;

    FileTree(Cx& cx, std::vector<files::WorkspaceRoot> roots, FileTreeHooks hooks)
        : m_roots(std::move(roots)), m_open(hooks.open), m_hooks(std::move(hooks)) {
        std::vector<std::string> drive_names;
        for (const auto& root : m_roots)
            if (std::optional<remote::LandedDrive> landed = remote::landed_drive(root.path))
                if (std::string name = landed->drive.server_label();
                    std::ranges::find(drive_names, name) == drive_names.end())
                    drive_names.push_back(std::move(name));
        if (!drive_names.empty()) m_drive_names = fmt::format("{}", fmt::join(drive_names, ", "));
        m_state = cx.app().new_entity<kit::TreeState>();
        auto weak = cx.weak_entity();
        m_self = weak;
        m_state.update(cx.app(), [&](kit::TreeState& s, runtime::Context<kit::TreeState>&) {
            s.on_expansion([weak, &app = cx.app()](const std::string& id, bool expanded) {
                // The tree reports from inside its own update: follow it once that is over.
                app.defer([weak, id, expanded](App& app) {
                    weak.update_if_live(app, [&](FileTree& t, Cx& cx) { t.set_expanded(id, expanded, cx); });
                });
            });
        });
        m_subscriptions.push_back(cx.observe(m_state, [](FileTree&, Cx& cx) { cx.notify(); }));
        if (m_hooks.watch_in_place)
            m_subscriptions.push_back(m_hooks.watch_in_place(
                [weak](App& app) { weak.update_if_live(app, [](FileTree&, Cx& cx) { cx.notify(); }); }));
        for (const auto& root : m_roots) {
            auto watcher = files::ProjectWatcher::shared(root.path, cx.app());
            m_watchers.push_back(watcher);
            m_interests.push_back(std::make_shared<InterestHold>(watcher.read(cx.app()).interests()));
            m_subscriptions.push_back(
                cx.subscribe<files::FilesChanged>(watcher, [](FileTree& t, const files::FilesChanged& e, Cx& cx) {
                    if (e.rescan)
                        t.on_rescan(cx);
                    else
                        t.on_disk(e.paths, cx);
                }));
            m_subscriptions.push_back(cx.subscribe<files::IgnoredFilesChanged>(
                watcher, [](FileTree& t, const files::IgnoredFilesChanged& e, Cx& cx) { t.on_disk(e.paths, cx); }));
        }
        load({""}, cx);
        read_staged(cx);
    }

    const files::FileTreeModel& model() const { return m_model; }
    const Entity<kit::TreeState>& state() const { return m_state; }

    void show_git_marks(GitMarks marks, Cx& cx);

    // Which roots are repositories, for the menu's git items, and what of
    // the changes is staged, for its "Stage" or "Unstage"; both are read in
    // the background, as a root may lie on a drive that does not answer.
    void read_staged(Cx& cx);
    // What one group's read found, in place of what it found before.
    void apply_staged(const LookGroup& group, std::pair<std::vector<fs::path>, std::vector<fs::path>> read);

    void reveal(const std::string& display, Cx& cx);

    void set_expanded(const std::string& id, bool expanded, Cx& cx);
    // Lists the folders not listed yet that the tree now shows open; one
    // whose listing is under way (its drive silent) is not asked again.
    void list_unlisted(std::vector<std::string> folders, Cx& cx);
    bool listing_under_way(const std::string& folder) const;

    // Lists the folders in the background, each on its own drive's thread;
    // a newer listing of a folder replaces one still running.
    void load(std::vector<std::string> folders, Cx& cx);
    // The drive whose thread lists a shown folder: its root's, none for the
    // top of several folders.
    std::string drive_of_display(const std::string& display) const;
    void load_group(LookGroup group, std::vector<std::string> wanted, Cx& cx);
    // Lists a folder that lies on a drive mounted below a workspace folder
    // on this computer on that drive's own thread, where the listing of its
    // workspace's folders handed it.
    void list_on_drive(HandedFolder handed, std::shared_ptr<const files::WorkspaceIgnores> ignores, Cx& cx);
    // At `silence` (the deadline of the drive the listing `key` waits on),
    // each of `folders` still unlisted tells the drive's sentence in its
    // placeholder row, the row keeping its place; the listing, whenever it
    // comes, fills the folder in.
    void tell_at_deadline(const std::string& key, std::vector<std::string> folders, runtime::Task<void> silence,
                          Cx& cx);

    void collapse_all(Cx& cx);

    // ----- Network drives
    // Takes what a look at one group's drive found; answers whether the
    // drive, told as not mounted, is back, so that what the tree shows is
    // listed again.
    bool apply_drive_look(const LookGroup& group, DriveLook look, Cx& cx);
    // The first drive, in the roots' order, whose state the tree tells.
    const DriveLook* shown_drive_look() const;
    void look_at_drives_now(Cx& cx);
    // While in sight, the drives are looked at every few seconds: nothing
    // tells the tree that a mount went away.
    void watch_drives(Cx& cx);
    void set_on_screen(bool on_screen, Cx& cx);
    // A failure is told in the window, if it is still open.
    void mount_again(gui::Window& window, Cx& cx);
    // What the tree shows, its top among it, listed again: a tree told as
    // not mounted from the start has listed nothing yet.
    void list_again(Cx& cx);

    // Lists again what the tree shows, and lets go of what it no longer shows.
    void refresh(Cx& cx);

    void rebuild(Cx& cx);

    // The selected entries, in row order; placeholders never count.
    std::vector<std::string> selected(const App& app) const;

    // The workspace folders, beneath which the tree's moves, trashing and
    // new entries reach their folders.
    std::vector<fs::path> root_paths() const;

    std::optional<fs::path> path_of(const std::string& display) const;

    // The path within its folder; a folder of several is named by itself.
    std::string relative_path_text(const std::string& display) const;

    // The folder new entries go into: the selected folder, the selected
    // file's folder, else the top.
    std::string target_folder(const App& app) const;

    bool is_folder(const std::string& id) const;

    void open_selected(gui::Window& window, App& app) const;

    // What a finished operation leaves: the folder listed again, the new
    // entry selected.
    void after_operation(const std::string& folder, std::optional<std::string> reveal, Cx& cx);

    void ask_name(NameAsk ask, gui::Window& window, Cx& cx);
    void ask_new_file_in(const std::string& folder, gui::Window& window, Cx& cx);
    static void open_name_dialog(runtime::WeakEntity<FileTree> self, NameAsk ask, std::string folder, std::string entry,
                                 std::string text, gui::Window& window);
    // The file operation the name dialog asked for; it answers the dialog,
    // which stays open with the reason when the operation fails.
    static runtime::Task<kit::PromptAnswer> run_named(runtime::WeakEntity<FileTree> self, NameAsk ask,
                                                      std::string folder, std::string entry, std::string name,
                                                      App& app);
    void trash_selected(gui::Window& window, Cx& cx);
    // What the trash question's button does: the entries moved to the trash,
    // their folders listed again.
    void trash(std::vector<fs::path> paths, std::vector<std::string> ids, gui::Window& window, Cx& cx);
    void duplicate_selected(gui::Window& window, Cx& cx);

    // ----- Drag and drop
    // A drag of tree entries rests on the closed folder `key` (or left it):
    // the folder opens once it has rested there for the delay.
    void set_pending_expand(const std::string& key, bool hovered, gui::Window& window, Cx& cx);
    void clear_pending_expand();
    void keep(runtime::Task<void> operation);
    // The folder a drop on the display path `folder` goes into; the
    // workspace level of several folders takes nothing and says so.
    std::optional<fs::path> drop_target_folder(const std::string& folder, gui::Window& window) const;
    void drop_entries(const std::vector<std::string>& dragged, const std::string& target, bool target_is_folder,
                      gui::Window& window, Cx& cx);
    void drop_external_paths(const std::vector<QString>& paths, const std::string& target, bool target_is_folder,
                             gui::Window& window, Cx& cx);
    void start_transfer(std::vector<fs::path> sources, fs::path folder, files::Transfer how, bool from_clipboard,
                        gui::Window& window, Cx& cx);
    // The selected entries for commands on several: the roots left out, an
    // entry inside another selected one passed over.
    std::vector<fs::path> selected_paths(const App& app) const;
    void set_entry_clipboard(bool cut, Cx& cx);
    void paste_into(const std::string& folder, gui::Window& window, Cx& cx);
    // The title of the first open file with unsaved changes under one of the paths, shown; whether there was one.
    bool tell_unsaved(const std::vector<fs::path>& paths, gui::Window& window, const App& app) const;
    // What the move question's "Move" does: the answer to "Don't ask again" kept, then the move.
    void confirm_move(std::vector<fs::path> sources, fs::path folder, bool dont_ask, gui::Window& window, Cx& cx);
    bool asks_before_moving() const;

    gui::Element render(gui::Window& window, Cx& cx);

private:
    static std::optional<fs::path> global_excludes();

    void on_disk(const std::vector<fs::path>& paths, Cx& cx);

    // The watcher lost track of what changed: every folder listed may be out
    // of date, and so may the ignore files. The closed ones are listed again
    // too, since opening a listed folder reads nothing; the expanded state and
    // the selection stay, as after any listing.
    void on_rescan(Cx& cx);

    gui::Element row_label(const kit::TreeRow& row, gui::Window& window, App& app) const;
    void decorate_row(gui::Element& row, const kit::TreeRow& tree_row, App& app) const;
    kit::PopupMenu entry_menu(kit::PopupMenu menu, const std::string& id, bool folder) const;
    // The menu of a right click on one of several selected entries.
    kit::PopupMenu selection_menu(kit::PopupMenu menu, const App& app) const;
    // The menu of a right click beside the rows.
    kit::PopupMenu area_menu(kit::PopupMenu menu) const;
    // The search box, when the screen gives one, and the buttons beside it.
    gui::Element toolbar(gui::Window& window, Cx& cx);
    // The line below the rows that a tree with a folder on a drive keeps
    // for its drive's state, so that the sentence (and Mount again) never
    // stand where a row was: the drive's name while it answers.
    gui::Element drive_line(const DriveLook* shown, gui::Window& window, Cx& cx);
    // In place of rows never listed (a drive not mounted from the start).
    gui::Element unlisted_notice(const DriveLook& shown, gui::Window& window, App& app) const;
    void emit(FilesPanelEvent event, App& app) const;
    void run_git_on_entry(const std::string& id, bool is_folder, GitOnEntry mode, gui::Window& window, Cx& cx);
    // The folder of a repository the entry lies in, and its "/"-separated path there.
    std::optional<std::pair<fs::path, std::string>> git_location(const std::string& id) const;
    // A top row of a workspace of several folders: a folder itself, never dragged.
    bool is_root_entry(const std::string& id) const { return m_roots.size() > 1 && id.find('/') == std::string::npos; }

    std::vector<files::WorkspaceRoot> m_roots;
    OpenInFiles m_open;
    FileTreeHooks m_hooks;
    files::FileTreeModel m_model;
    // The rules last read, and how many changes of the ignore files they
    // follow; a listing reads them again while they are behind.
    struct KeptIgnores {
        std::shared_ptr<const files::WorkspaceIgnores> rules;
        std::uint64_t read = 0;
    };
    // By drive, as each drive's folders are listed on its own thread.
    std::map<std::string, KeptIgnores> m_ignores;
    std::uint64_t m_ignore_changes = 1;
    Entity<kit::TreeState> m_state;
    gui::FocusHandle m_focus;
    GitMarks m_marks;
    std::unordered_set<std::string> m_changed_folders;
    std::unordered_set<std::string> m_staged;
    std::vector<fs::path> m_repositories;
    // What each drive's read found, merged into the two above.
    std::map<std::string, std::pair<std::vector<fs::path>, std::unordered_set<std::string>>> m_staged_by_drive;
    std::map<std::string, runtime::Task<void>> m_staged_jobs;
    std::map<std::string, runtime::Task<void>> m_jobs;
    // Each listing's deadline, by the listing's key.
    std::map<std::string, runtime::Task<void>> m_deadlines;
    // While a root's network drive is not mounted or does not answer, the
    // tree shows the sentence (and Mount again) in place of rows it could no
    // longer open; each drive's state, look and deadline are its own.
    struct DriveState {
        DriveLook found;
        runtime::Task<void> look;
        runtime::Task<void> limit;
    };
    std::map<std::string, DriveState> m_drives;
    // The names of the roots' drives, for their line; none when no root lies
    // on a drive, and the tree keeps no line.
    std::optional<std::string> m_drive_names;
    bool m_mounting = false;
    bool m_on_screen = false;
    runtime::Task<void> m_drive_watch;
    runtime::Task<void> m_mount_task;
    // The file operations under way; they run side by side, so a second one
    // never cuts off the end of the first.
    std::vector<runtime::Task<void>> m_operations;
    // The one folder waiting to open under a resting drag, and its timer.
    std::optional<std::string> m_pending_expand;
    runtime::Task<void> m_expand_timer;
    // What cut or copy took, for paste; the program's own, not the system's clipboard.
    struct EntryClipboard {
        std::vector<fs::path> paths;
        bool cut = false;
    };
    std::optional<EntryClipboard> m_clipboard;
    // The file picked with "Select for Compare".
    std::optional<std::string> m_compare_pick;
    runtime::WeakEntity<FileTree> m_self;
    std::vector<Entity<files::ProjectWatcher>> m_watchers;
    std::vector<std::shared_ptr<InterestHold>> m_interests;
    std::vector<runtime::Subscription> m_subscriptions;
};

}  // namespace workspace::file_tree
