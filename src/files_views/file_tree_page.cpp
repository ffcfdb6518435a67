#include "files_views/file_tree_page.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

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
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/ssh.h"
#include "repo/changes_panel.h"
#include "store/paths.h"
#include "store/settings.h"
#include "ui/copy_notice.h"
#include "ui/empty_state.h"
#include "ui/file_icons.h"
#include "ui/links.h"
#include "ui/tip.h"

namespace workspace {

namespace fs = std::filesystem;
using gui::rem;
using runtime::App;
using runtime::Entity;

namespace {

gui::KeyBinding key(std::string_view keys, gui::AnyAction action, std::string_view context) {
    auto binding = gui::KeyBinding::make(keys, std::move(action), context);
    QM_ASSERT(binding.has_value());
    return binding ? std::move(*binding) : gui::KeyBinding{};
}

kit::TreeNode node_of(const files::TreeItem& item) {
    kit::TreeNode node{.id = item.id, .label = item.label, .expanded = item.expanded, .disabled = item.disabled};
    node.children.reserve(item.children.size());
    for (const auto& child : item.children) node.children.push_back(node_of(child));
    return node;
}

std::string parent_of(const std::string& display) {
    auto slash = display.rfind('/');
    return slash == std::string::npos ? std::string() : display.substr(0, slash);
}

bool is_placeholder(const std::string& id) {
    static const std::string suffix = files::placeholder_id("");
    return id.size() >= suffix.size() && id.ends_with(suffix);
}

// The mark of a file's change: its letter and the theme colour it is drawn in.
std::pair<std::string_view, std::string_view> mark_of(git::StatusKind kind) {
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

base::Result<void> run_git_on(const fs::path& root, const std::string& path, bool is_folder, GitOnEntry mode) {
    git::Args args;
    switch (mode) {
        case GitOnEntry::Ignore:
            // A rule that is there already leaves the file as it is: the entry is ignored either way.
            if (auto added = git::add_ignore_rule(root, path, is_folder); !added)
                return std::unexpected(std::move(added).error());
            return {};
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
std::vector<std::string> staged_files(const fs::path& folder) {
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
DriveLook look_at_drives(const std::vector<files::WorkspaceRoot>& roots) {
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

std::vector<LookGroup> look_groups(const std::vector<files::WorkspaceRoot>& roots) {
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
struct Listed {
    DriveLook look;
    std::shared_ptr<const files::WorkspaceIgnores> ignores;
    std::vector<files::FolderListing> listings;
};

bool on_a_drive(const std::vector<files::WorkspaceRoot>& roots) {
    return std::ranges::any_of(roots, [](const auto& root) { return remote::map_local_path(root.path).has_value(); });
}

// The folders' tree: what is listed (the files component's tree model), the
// kit tree's rows and selection, and the listing jobs.
class FileTree {
public:
    using Cx = runtime::Context<FileTree>;

    FileTree(Cx& cx, std::vector<files::WorkspaceRoot> roots, FileTreeHooks hooks)
        : m_roots(std::move(roots)), m_open(hooks.open), m_hooks(std::move(hooks)) {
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

    void show_git_marks(GitMarks marks, Cx& cx) {
        m_marks = std::move(marks);
        m_changed_folders.clear();
        for (const auto& [path, kind] : m_marks)
            for (std::string folder = parent_of(path); !folder.empty(); folder = parent_of(folder))
                if (!m_changed_folders.insert(folder).second) break;
        read_staged(cx);
        cx.notify();
    }

    // Which roots are repositories, for the menu's git items, and what of
    // the changes is staged, for its "Stage" or "Unstage"; both are read in
    // the background, as a root may lie on a drive that does not answer.
    void read_staged(Cx& cx) {
        for (LookGroup& group : look_groups(m_roots)) {
            const std::string drive = group.drive;
            m_staged_jobs[drive] = cx.spawn(
                [group = std::move(group)](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
                    auto job = remote::look_at(app, group.folder(), [roots = group.roots] {
                        std::pair<std::vector<fs::path>, std::vector<fs::path>> out;
                        auto& [repositories, staged] = out;
                        std::error_code ec;
                        for (const auto& root : roots)
                            if (fs::exists(root.path / ".git", ec)) repositories.push_back(root.path);
                        for (const auto& folder : repositories)
                            for (const auto& relative : staged_files(folder)) staged.push_back(folder / relative);
                        return out;
                    });
                    auto read = co_await std::move(job);
                    (void)self.update(app, [&](FileTree& t, Cx&) { t.apply_staged(group, std::move(read)); });
                });
        }
    }
    // What one group's read found, in place of what it found before.
    void apply_staged(const LookGroup& group, std::pair<std::vector<fs::path>, std::vector<fs::path>> read) {
        auto& [repositories, staged] = m_staged_by_drive[group.drive];
        repositories = std::move(read.first);
        staged.clear();
        for (const auto& path : read.second)
            if (auto shown = files::display_path(m_roots, path)) staged.insert(*shown);
        m_repositories.clear();
        m_staged.clear();
        for (const auto& [drive, found] : m_staged_by_drive) {
            m_repositories.insert(m_repositories.end(), found.first.begin(), found.first.end());
            m_staged.insert(found.second.begin(), found.second.end());
        }
    }

    void reveal(const std::string& display, Cx& cx) {
        std::vector<std::string> unlisted;
        for (auto slash = display.find('/'); slash != std::string::npos; slash = display.find('/', slash + 1)) {
            std::string folder = display.substr(0, slash);
            m_model.set_expanded(folder, true);
            if (!m_model.loaded_folders().contains(folder)) unlisted.push_back(std::move(folder));
        }
        m_model.pending_reveal = display;
        load(std::move(unlisted), cx);
        rebuild(cx);
    }

    void set_expanded(const std::string& id, bool expanded, Cx& cx) {
        m_model.set_expanded(id, expanded);
        if (expanded && !m_model.loaded_folders().contains(id)) load({id}, cx);
        rebuild(cx);
    }

    // Lists the folders in the background, each on its own drive's thread;
    // a newer listing of a folder replaces one still running.
    void load(std::vector<std::string> folders, Cx& cx) {
        if (folders.empty()) return;
        std::vector<LookGroup> groups = look_groups(m_roots);
        std::map<std::string, std::vector<std::string>> wanted_by_drive;
        for (std::string& folder : folders) wanted_by_drive[drive_of_display(folder)].push_back(std::move(folder));
        for (auto& [drive, wanted] : wanted_by_drive) {
            auto group = std::ranges::find(groups, drive, &LookGroup::drive);
            // The top of several folders lists their names, with no look.
            LookGroup listed_group = group == groups.end() ? LookGroup{} : *group;
            load_group(std::move(listed_group), std::move(wanted), cx);
        }
    }
    // The drive whose thread lists a shown folder: its root's, none for the
    // top of several folders.
    std::string drive_of_display(const std::string& display) const {
        if (display.empty() && m_roots.size() > 1) return {};
        auto split = files::split_display_path(m_roots, display);
        if (!split) return {};
        return remote::drive_of(split->first->path).value_or(std::string());
    }
    void load_group(LookGroup group, std::vector<std::string> wanted, Cx& cx) {
        auto key = group.drive + '\x01' + (wanted.size() == 1 ? wanted.front() : std::string(1, '\0'));
        // The ignore files are read with the listing: they may lie on a drive that does not answer.
        auto& kept = m_ignores[group.drive];
        std::shared_ptr<const files::WorkspaceIgnores> ignores;
        if (kept.read == m_ignore_changes) ignores = kept.rules;
        m_jobs[key] =
            cx.spawn([roots = m_roots, group = std::move(group), ignores, changes = m_ignore_changes,
                      wanted = std::move(wanted)](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
                auto job = remote::look_at(app, group.folder(), [roots, group_roots = group.roots, ignores, wanted] {
                    Listed out{.look = look_at_drives(group_roots), .ignores = ignores, .listings = {}};
                    // A bare folder where a drive was mounted lists as empty: never listed as the drive's.
                    if (!out.look.answers()) return out;
                    if (!out.ignores) out.ignores = files::WorkspaceIgnores::make(group_roots, global_excludes());
                    for (const auto& folder : wanted)
                        out.listings.push_back(
                            {.folder = folder, .children = files::list_folder(roots, folder, *out.ignores)});
                    return out;
                });
                // Awaited apart from its making: a lambda made inside the await is destroyed twice by this compiler.
                auto listed = co_await std::move(job);
                (void)self.update(app, [&](FileTree& t, Cx& cx) {
                    auto& kept = t.m_ignores[group.drive];
                    if (listed.ignores && changes == t.m_ignore_changes) {
                        kept.rules = std::move(listed.ignores);
                        kept.read = changes;
                    }
                    // The finished job stays in its slot: dropping it here would end the task that runs this.
                    const bool mounted_again =
                        !group.drive.empty() && t.apply_drive_look(group, std::move(listed.look), cx);
                    if (t.m_model.apply_listings(listed.listings)) t.rebuild(cx);
                    if (mounted_again) t.list_again(cx);
                });
            });
    }

    void collapse_all(Cx& cx) {
        m_model.collapse_all();
        rebuild(cx);
    }

    // ----- Network drives
    // Takes what a look at one group's drive found; answers whether the
    // drive, told as not mounted, is back, so that what the tree shows is
    // listed again.
    bool apply_drive_look(const LookGroup& group, DriveLook look, Cx& cx) {
        DriveLook& found = m_drives[group.drive].found;
        const bool was = !found.answers();
        const bool changed = look.sentence != found.sentence;
        found = std::move(look);
        if (changed) {
            m_mount_error.reset();
            // The repository's readers (the status bar's branch) look again too.
            emit(files_event::DriveChanged{}, cx.app());
            cx.notify();
        }
        return was && found.answers();
    }
    // The first drive, in the roots' order, whose state the tree tells.
    const DriveLook* shown_drive_look() const {
        for (const LookGroup& group : look_groups(m_roots)) {
            auto it = m_drives.find(group.drive);
            if (it != m_drives.end() && !it->second.found.answers()) return &it->second.found;
        }
        return nullptr;
    }
    // Whether every folder lies on a drive that cannot be listed: the
    // sentence then stands in place of the rows.
    bool nothing_to_list() const {
        return std::ranges::all_of(look_groups(m_roots), [this](const LookGroup& group) {
            auto it = m_drives.find(group.drive);
            return it != m_drives.end() && !it->second.found.answers();
        });
    }
    void look_at_drives_now(Cx& cx) {
        for (LookGroup& group : look_groups(m_roots)) {
            if (group.drive.empty()) continue;
            DriveState& state = m_drives[group.drive];
            if (state.look.is_pending()) continue;
            state.look = cx.spawn([group](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
                auto job =
                    remote::look_at(app, group.folder(), [roots = group.roots] { return look_at_drives(roots); });
                DriveLook look = co_await std::move(job);
                (void)self.update(app, [&](FileTree& t, Cx& cx) {
                    if (t.apply_drive_look(group, std::move(look), cx)) t.list_again(cx);
                });
            });
            // A mount that answers nothing holds the look for as long as it
            // likes: by the Git tab's deadline the tree says so, naming that
            // drive, and the look's answer, whenever it comes, puts the files
            // back.
            state.limit = cx.spawn([group](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
                auto limit = app.timer(repo::drive_look_limit);
                co_await std::move(limit);
                (void)self.update(app, [&](FileTree& t, Cx& cx) {
                    const DriveState& state = t.m_drives[group.drive];
                    if (!state.look.is_pending() || !state.found.answers()) return;
                    auto match = remote::map_local_path(group.folder());
                    if (!match) return;
                    (void)t.apply_drive_look(group, remote::unanswered_state(match->drive), cx);
                });
            });
        }
    }
    // While in sight, the drives are looked at every few seconds: nothing
    // tells the tree that a mount went away.
    void watch_drives(Cx& cx) {
        if (m_drive_watch.is_pending() || !on_a_drive(m_roots)) return;
        m_drive_watch = cx.spawn([](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
            for (;;) {
                // As often as the Git tab looks at its drive.
                auto pause = app.timer(repo::drive_look_interval);
                co_await std::move(pause);
                auto live = self.update(app, [](FileTree& t, Cx& cx) {
                    if (t.m_on_screen) t.look_at_drives_now(cx);
                });
                if (!live) co_return;
            }
        });
    }
    void set_on_screen(bool on_screen, Cx& cx) {
        m_on_screen = on_screen;
        if (!on_screen) return;
        watch_drives(cx);
        look_at_drives_now(cx);
    }
    void mount_again(Cx& cx) {
        const DriveLook* shown = shown_drive_look();
        if (m_mounting || !shown || !shown->mounts_again()) return;
        m_mounting = true;
        m_mount_error.reset();
        cx.notify();
        m_mount_task =
            cx.spawn([drive = *shown->drive](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
                auto job = app.background().spawn([drive] { return remote::mount_drive(drive); });
                base::Result<void> mounted = co_await std::move(job);
                (void)self.update(app, [&](FileTree& t, Cx& cx) {
                    t.m_mounting = false;
                    if (!mounted) {
                        std::string why = mounted.error().message();
                        for (const std::string& cause : mounted.error().causes()) why += " " + cause;
                        t.m_mount_error = std::move(why);
                    }
                    cx.notify();
                    // A look begun before the mount would tell of the bare folder.
                    for (auto& [name, state] : t.m_drives) state.look = {};
                    t.look_at_drives_now(cx);
                });
            });
    }
    // What the tree shows, its top among it, listed again: a tree told as
    // not mounted from the start has listed nothing yet.
    void list_again(Cx& cx) {
        m_model.forget_closed_folders();
        std::vector<std::string> folders = m_model.open_folders();
        if (std::ranges::find(folders, std::string()) == folders.end()) folders.insert(folders.begin(), "");
        load(std::move(folders), cx);
        rebuild(cx);
    }

    // Lists again what the tree shows, and lets go of what it no longer shows.
    void refresh(Cx& cx) {
        m_model.forget_closed_folders();
        load(m_model.open_folders(), cx);
        rebuild(cx);
    }

    void rebuild(Cx& cx) {
        std::vector<kit::TreeNode> nodes;
        for (const auto& item : m_model.build_items()) nodes.push_back(node_of(item));
        // Ignored folders the user opened are watched too, so that their rows follow the disk.
        const auto ignored_open = m_model.open_ignored_folders(m_roots);
        for (const auto& hold : m_interests) hold->registry->set(hold->key, ignored_open);
        auto reveal = std::exchange(m_model.pending_reveal, std::nullopt);
        m_state.update(cx.app(), [&](kit::TreeState& s, runtime::Context<kit::TreeState>& tcx) {
            if (s.set_items(std::move(nodes), reveal)) m_model.pending_reveal.reset();
            tcx.notify();
        });
        cx.notify();
    }

    // The selected entries, in row order; placeholders never count.
    std::vector<std::string> selected(const App& app) const {
        auto ids = m_state.read(app).selection_in_order();
        std::erase_if(ids, is_placeholder);
        return ids;
    }

    // The workspace folders, beneath which the tree's moves, trashing and
    // new entries reach their folders.
    std::vector<fs::path> root_paths() const {
        std::vector<fs::path> out;
        for (const auto& root : m_roots) out.push_back(root.path);
        return out;
    }

    std::optional<fs::path> path_of(const std::string& display) const {
        return files::resolve_display_path(m_roots, display);
    }

    // The path within its folder; a folder of several is named by itself.
    std::string relative_path_text(const std::string& display) const {
        auto split = files::split_display_path(m_roots, display);
        if (!split) return display;
        return split->second.empty() ? split->first->name : std::string(split->second);
    }

    // The folder new entries go into: the selected folder, the selected
    // file's folder, else the top.
    std::string target_folder(const App& app) const {
        auto ids = selected(app);
        if (ids.empty()) return m_roots.size() == 1 ? std::string() : m_roots.front().name;
        const auto& id = ids.front();
        return m_model.loaded_folders().contains(id) || m_model.is_expanded(id) || is_folder(id) ? id : parent_of(id);
    }

    bool is_folder(const std::string& id) const {
        auto it = m_model.loaded_folders().find(parent_of(id));
        if (it == m_model.loaded_folders().end()) return false;
        auto slash = id.rfind('/');
        std::string name = slash == std::string::npos ? id : id.substr(slash + 1);
        return std::ranges::any_of(it->second, [&](const files::FolderEntry& e) { return e.is_dir && e.name == name; });
    }

    void open_selected(gui::Window& window, App& app) const {
        for (const auto& id : selected(app))
            if (!is_folder(id) && m_open) m_open(id, window, app);
    }

    // What a finished operation leaves: the folder listed again, the new
    // entry selected.
    void after_operation(const std::string& folder, std::optional<std::string> reveal, Cx& cx) {
        m_model.pending_reveal = std::move(reveal);
        if (!folder.empty()) m_model.set_expanded(folder, true);
        load({folder}, cx);
    }

    void ask_name(NameAsk ask, gui::Window& window, Cx& cx);
    void ask_new_file_in(const std::string& folder, gui::Window& window, Cx& cx) {
        open_name_dialog(cx.weak_entity(), NameAsk::NewFile, folder, "", "", window);
    }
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
    void keep(runtime::Task<void> operation) {
        std::erase_if(m_operations, [](const runtime::Task<void>& t) { return !t.is_pending(); });
        m_operations.push_back(std::move(operation));
    }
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
    static std::optional<fs::path> global_excludes() {
        static const std::optional<fs::path> file = files::global_excludes_file(platform::current_environment());
        return file;
    }

    void on_disk(const std::vector<fs::path>& paths, Cx& cx) {
        if (std::ranges::any_of(paths, [](const fs::path& p) { return files::is_ignore_file(p); })) ++m_ignore_changes;
        std::vector<std::string> again;
        const auto open = m_model.open_folders();
        for (const auto& path : paths) {
            auto shown = files::display_path(m_roots, path.parent_path());
            if (!shown && m_roots.size() == 1 && path.parent_path() == m_roots.front().path) shown = "";
            if (shown && std::ranges::binary_search(open, *shown) && std::ranges::find(again, *shown) == again.end())
                again.push_back(*shown);
        }
        if (!again.empty()) load(std::move(again), cx);
    }

    // The watcher lost track of what changed: every folder listed may be out
    // of date, and so may the ignore files. The closed ones are listed again
    // too, since opening a listed folder reads nothing; the expanded state and
    // the selection stay, as after any listing.
    void on_rescan(Cx& cx) {
        ++m_ignore_changes;
        std::vector<std::string> again;
        for (const auto& [folder, children] : m_model.loaded_folders()) again.push_back(folder);
        load(std::move(again), cx);
    }

    gui::Element row_label(const kit::TreeRow& row, gui::Window& window, App& app) const;
    void decorate_row(gui::Element& row, const kit::TreeRow& tree_row, App& app) const;
    kit::PopupMenu entry_menu(kit::PopupMenu menu, const std::string& id, bool folder) const;
    // The menu of a right click on one of several selected entries.
    kit::PopupMenu selection_menu(kit::PopupMenu menu, const App& app) const;
    // The menu of a right click beside the rows.
    kit::PopupMenu area_menu(kit::PopupMenu menu) const;
    // The search box, when the screen gives one, and the buttons beside it.
    gui::Element toolbar(gui::Window& window, Cx& cx);
    gui::Element not_mounted_notice(const DriveLook& shown, gui::Window& window, Cx& cx);
    void emit(FilesPanelEvent event, App& app) const {
        if (m_hooks.event) m_hooks.event(std::move(event), app);
    }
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
    // While a root's network drive is not mounted or does not answer, the
    // tree shows the sentence (and Mount again) in place of rows it could no
    // longer open; each drive's state, look and deadline are its own.
    struct DriveState {
        DriveLook found;
        runtime::Task<void> look;
        runtime::Task<void> limit;
    };
    std::map<std::string, DriveState> m_drives;
    std::optional<std::string> m_mount_error;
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

void FileTree::ask_name(NameAsk ask, gui::Window& window, Cx& cx) {
    std::string folder = target_folder(cx.app());
    std::string entry;
    std::string text;
    if (ask == NameAsk::Rename) {
        auto ids = selected(cx.app());
        if (ids.empty()) return;
        entry = ids.front();
        folder = parent_of(entry);
        auto slash = entry.rfind('/');
        text = slash == std::string::npos ? entry : entry.substr(slash + 1);
    }
    open_name_dialog(cx.weak_entity(), ask, std::move(folder), std::move(entry), std::move(text), window);
}

void FileTree::open_name_dialog(runtime::WeakEntity<FileTree> self, NameAsk ask, std::string folder, std::string entry,
                                std::string text, gui::Window& window) {
    // The folder is named unless it is the only root.
    std::string title;
    switch (ask) {
        case NameAsk::Rename:
            title = fmt::format("Rename {}", text);
            break;
        case NameAsk::NewFile:
            title = folder.empty() ? std::string("New file") : fmt::format("New file in {}", folder);
            break;
        case NameAsk::NewFolder:
            title = folder.empty() ? std::string("New folder") : fmt::format("New folder in {}", folder);
            break;
    }
    kit::prompt(window, kit::Prompt{
                            .id = "file-name-dialog",
                            .title = std::move(title),
                            .text = std::move(text),
                            .confirm_label = ask == NameAsk::Rename    ? "Rename"
                                             : ask == NameAsk::NewFile ? "Create file"
                                                                       : "Create folder",
                            // A new entry may name missing folders on its way; a rename stays in its folder.
                            .check =
                                [ask](const std::string& name, App&) {
                                    return files::check_name(name, ask == NameAsk::Rename ? files::Separators::Refused
                                                                                          : files::Separators::Allowed);
                                },
                            .act = [self, ask, folder = std::move(folder), entry = std::move(entry)](
                                       std::string name, gui::Window&,
                                       App& app) { return run_named(self, ask, folder, entry, std::move(name), app); },
                        });
}

namespace {
void tell_error(const std::weak_ptr<gui::Window*>& window, const std::string& message) {
    if (auto alive = window.lock(); alive && *alive)
        kit::notify(**alive, kit::Notification{.message = message, .kind = gui::NotificationKind::Error});
}
}  // namespace

runtime::Task<kit::PromptAnswer> FileTree::run_named(runtime::WeakEntity<FileTree> self, NameAsk ask,
                                                     std::string folder, std::string entry, std::string name,
                                                     App& app) {
    std::optional<fs::path> where;
    fs::path root;
    (void)self.update(app, [&](FileTree& t, Cx&) {
        const std::string& named = ask == NameAsk::Rename ? entry : folder;
        where = t.path_of(named);
        if (auto split = files::split_display_path(t.m_roots, named)) root = split->first->path;
    });
    if (!where) co_return kit::PromptAnswer{};
    auto job = app.background().spawn([ask, where = *where, root, name]() -> base::Result<fs::path> {
        // The workspace is the agent's to change: the entry is made or
        // renamed from its folder as reached beneath the workspace folder.
        const platform::Root within = QM_TRY(platform::Root::open(root));
        switch (ask) {
            case NameAsk::NewFile:
                return files::create_file(within, where, name);
            case NameAsk::NewFolder:
                return files::create_folder(within, where, name);
            case NameAsk::Rename:
                break;
        }
        return files::rename_entry(within, where, name);
    });
    auto done = co_await std::move(job);
    if (!done) co_return kit::PromptAnswer{.failure = done.error().with_causes()};
    kit::PromptAnswer answer;
    (void)self.update(app, [&](FileTree& t, Cx& cx) {
        auto shown = files::display_path(t.m_roots, *done);
        // Open files of a renamed entry follow it.
        if (ask == NameAsk::Rename && t.m_hooks.moved && *done != *where) t.m_hooks.moved({{*where, *done}}, cx.app());
        t.after_operation(folder, shown, cx);
        // The new file opens once the dialog has given the focus back.
        if (ask == NameAsk::NewFile && shown && t.m_open)
            answer.then = [open = t.m_open, file = *shown](gui::Window& w, App& a) { open(file, w, a); };
    });
    co_return answer;
}

void FileTree::trash_selected(gui::Window& window, Cx& cx) {
    auto ids = selected(cx.app());
    if (ids.empty()) return;
    std::vector<fs::path> paths;
    for (const auto& id : ids)
        if (auto p = path_of(id)) paths.push_back(*p);
    std::string title;
    std::string subject = "They go";
    if (ids.size() == 1) {
        const std::string& id = ids.front();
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
        auto job = app.background().spawn(
            [paths, roots] { return files::move_to_trash_within(paths, files::open_roots(roots)); });
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) tell_error(win, done.error().with_causes());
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
        auto job = app.background().spawn([path, roots] { return files::duplicate(path, files::open_roots(roots)); });
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) {
                tell_error(win, done.error().with_causes());
                return;
            }
            t.after_operation(folder, files::display_path(t.m_roots, *done), cx);
        });
    }));
}

// ----- Drag and drop

namespace {

// The picture under the pointer while tree entries are dragged.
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

// Without the entries that lie inside another one of the list.
std::vector<fs::path> prune_nested(const std::vector<fs::path>& paths) {
    std::vector<fs::path> kept;
    for (const auto& path : paths) {
        const bool nested = std::ranges::any_of(
            paths, [&](const fs::path& other) { return other != path && files::path_holds(other, path); });
        if (!nested && std::ranges::find(kept, path) == kept.end()) kept.push_back(path);
    }
    return kept;
}

// "“name”" for one entry, "{} items" for several; then the folder's name.
std::string move_question(const std::vector<fs::path>& sources, const fs::path& folder) {
    const std::string what = sources.size() == 1
                                 ? fmt::format("\u201c{}\u201d", store::path_text(sources.front().filename()))
                                 : fmt::format("{} items", sources.size());
    const fs::path name = folder.filename();
    return fmt::format("Move {} into \u201c{}\u201d?", what, store::path_text(name.empty() ? folder : name));
}

}  // namespace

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
                if (t.m_pending_expand != key) return;
                // The timer stays in its slot: dropping it here would end the task that runs this.
                t.m_pending_expand.reset();
                auto alive = win.lock();
                if (alive && *alive && (*alive)->is_dragging()) t.set_expanded(key, true, cx);
            });
        });
}

void FileTree::clear_pending_expand() {
    m_pending_expand.reset();
    m_expand_timer = {};
}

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
    const bool copying = (window.modifiers() & Qt::ControlModifier) != 0;
    auto folder = drop_target_folder(target_is_folder ? target : parent_of(target), window);
    if (!folder) return;
    std::vector<fs::path> sources;
    for (const auto& id : dragged) {
        if (is_placeholder(id) || is_root_entry(id)) continue;
        if (auto path = path_of(id)) sources.push_back(*path);
    }
    // An entry inside another dragged entry travels with it.
    std::vector<fs::path> kept = prune_nested(sources);
    // Nothing goes into itself, and a move into the folder it is in is no move.
    std::erase_if(kept, [&](const fs::path& source) {
        return files::path_holds(source, *folder) || (!copying && source.parent_path() == *folder);
    });
    if (kept.empty()) return;
    if (copying) {
        start_transfer(std::move(kept), *folder, files::Transfer::Copy, false, window, cx);
        return;
    }
    if (tell_unsaved(kept, window, cx.app())) return;
    if (!asks_before_moving()) {
        start_transfer(std::move(kept), *folder, files::Transfer::Move, false, window, cx);
        return;
    }
    // The dialog and the "Move" button share the box's state.
    auto dont_ask = std::make_shared<bool>(false);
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

bool FileTree::asks_before_moving() const {
    if (!m_hooks.store) return true;
    auto stored = store::get_setting(*m_hooks.store, confirm_drag_move_setting);
    return !stored || base::trim_unicode_space(*stored) != "false";
}

void FileTree::confirm_move(std::vector<fs::path> sources, fs::path folder, bool dont_ask, gui::Window& window,
                            Cx& cx) {
    // A failed write only means the next drop asks again.
    if (dont_ask && m_hooks.store)
        (void)store::set_setting(*m_hooks.store, confirm_drag_move_setting, base::Json(false));
    start_transfer(std::move(sources), std::move(folder), files::Transfer::Move, false, window, cx);
}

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

std::vector<fs::path> FileTree::selected_paths(const App& app) const {
    std::vector<fs::path> paths;
    for (const auto& id : selected(app))
        if (!is_root_entry(id))
            if (auto path = path_of(id)) paths.push_back(*path);
    return prune_nested(paths);
}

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
        auto job = app.background().spawn(
            [sources, folder, how, roots] { return files::transfer(sources, folder, how, files::open_roots(roots)); });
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

void FileTree::decorate_row(gui::Element& row, const kit::TreeRow& tree_row, App& app) const {
    const kit::TreeNode& node = *tree_row.node;
    const std::string& id = node.id;
    const bool folder = !node.children.empty();
    auto self = m_self;
    row.drag_over(gui::paint().bg(kit::color(app, "drop_target.background")));
    // A right click on a row is the row's own: the menu beside the rows stays shut.
    row.on_mouse_down([](const gui::MouseDownEvent& event, gui::Window& w, App&) {
        if (event.button == gui::MouseButton::Right) w.stop_propagation();
    });
    if (!is_root_entry(id)) {
        // A row of the selection drags the whole selection; any other row drags itself.
        const auto& state = m_state.read(app);
        kit::DraggedEntries dragged = state.selected_ids().contains(id) ? kit::DraggedEntries::of(selected(app), folder)
                                                                        : kit::DraggedEntries::of({id}, folder);
        row.on_drag(dragged, [dragged](gui::Window&, App& app) { return drag_preview(dragged, app); });
    }
    row.on_drop<kit::DraggedEntries>([self, id, folder](const kit::DraggedEntries& dropped, gui::Window& w, App& app) {
        if (!dropped.entries) return;
        self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.drop_entries(*dropped.entries, id, folder, w, cx); });
    });
    row.on_drop_paths([self, id, folder](const std::vector<QString>& paths, gui::Window& w, App& app) {
        self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.drop_external_paths(paths, id, folder, w, cx); });
    });
    if (folder && !node.expanded) {
        row.on_drag_hover([self, id](bool over, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.set_pending_expand(id, over, w, cx); });
        });
    }
}

gui::Element FileTree::row_label(const kit::TreeRow& row, gui::Window& window, App& app) const {
    const kit::TreeNode& node = *row.node;
    gui::Element label = gui::div().flex_row().items_center().gap(rem(0.25)).grow().min_w(gui::px(0));
    if (is_placeholder(node.id)) {
        return std::move(label)
            .child(gui::div().w(rem(1)).flex_none())
            .child(gui::div().italic().text_color(kit::color(app, "muted.foreground")).child(node.label));
    }
    const bool folder = !node.children.empty();
    label.child(folder ? ui::folder_icon(node.label, 16) : ui::file_icon(node.label, 16));
    gui::Element name = gui::div()
                            .min_w(gui::px(0))
                            .grow()
                            .truncate()
                            .tooltip_when_cut(ui::wrap_tip_text(node.label))
                            .child(node.label);
    auto mark = m_marks.find(node.id);
    if (mark != m_marks.end()) name.text_color(kit::color(app, mark_of(mark->second).second));
    // Ignored entries and those cut for a paste are dimmed.
    const bool cut = m_clipboard && m_clipboard->cut && [&] {
        auto path = path_of(node.id);
        return path && std::ranges::find(m_clipboard->paths, *path) != m_clipboard->paths.end();
    }();
    if (m_model.is_ignored(node.id) || cut) label.opacity(0.5f);
    label.child(std::move(name));
    auto badge = [&](std::string_view text) {
        label.child(gui::div()
                        .id(fmt::format("badge-{}-{}", text, node.id))
                        .flex_none()
                        .text_xs()
                        .text_color(kit::color(app, "muted.foreground"))
                        .child(std::string(text)));
    };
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
                if (s.selected_ids().contains(id)) return;
                if (auto at = s.row_of(id)) s.select(*at);
                tcx.notify();
            });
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

kit::PopupMenu FileTree::selection_menu(kit::PopupMenu menu, const App& app) const {
    std::vector<fs::path> files_of_it;
    for (const auto& id : selected(app))
        if (!is_folder(id) && !is_root_entry(id))
            if (auto path = path_of(id)) files_of_it.push_back(*path);
    auto self = m_self;
    if (!files_of_it.empty()) {
        menu.item({.label = "Add to Chat",
                   .id = "selection-add-to-chat",
                   .on_click = [self, files_of_it](gui::Window&, App& app) {
                       auto tree = self.upgrade();
                       if (!tree) return;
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

kit::PopupMenu FileTree::area_menu(kit::PopupMenu menu) const {
    auto self = m_self;
    const fs::path top = m_roots.empty() ? fs::path() : m_roots.front().path;
    kit::MenuItem paste{.label = "Paste", .id = "area-paste", .action = gui::AnyAction(files::PasteEntry{})};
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

void FileTree::run_git_on_entry(const std::string& id, bool is_folder, GitOnEntry mode, gui::Window& window, Cx& cx) {
    auto at = git_location(id);
    if (!at) return;
    keep(cx.spawn([root = at->first, path = at->second, is_folder, mode, win = window.weak_handle()](
                      runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        auto job =
            app.background().spawn([root, path, is_folder, mode] { return run_git_on(root, path, is_folder, mode); });
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) tell_error(win, done.error().with_causes());
            t.read_staged(cx);
        });
    }));
}

std::optional<std::pair<fs::path, std::string>> FileTree::git_location(const std::string& id) const {
    auto split = files::split_display_path(m_roots, id);
    if (!split) return std::nullopt;
    if (std::ranges::find(m_repositories, split->first->path) == m_repositories.end()) return std::nullopt;
    return std::make_pair(split->first->path, std::string(split->second));
}

kit::PopupMenu FileTree::entry_menu(kit::PopupMenu menu, const std::string& id, bool folder) const {
    auto self = m_self;
    auto path = path_of(id).value_or(fs::path());
    const bool root = is_root_entry(id);
    auto act = [self](auto fn) {
        return [self, fn](gui::Window& w, App& app) {
            self.update_if_live(app, [&](FileTree& t, Cx& cx) { fn(t, w, cx); });
        };
    };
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
                const auto& services = gui::services(app);
                if (!services.desktop) return;
                auto opened = services.desktop->open_url(QUrl::fromLocalFile(QString::fromStdString(path.native())));
                if (!opened)
                    kit::notify(w, kit::Notification{.message = opened.error().message(),
                                                     .kind = gui::NotificationKind::Error});
            }));
        }
    }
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
        auto mark = m_marks.find(id);
        const bool changed = mark != m_marks.end();
        const bool untracked = changed && mark->second == git::StatusKind::Untracked;
        const bool no_history =
            m_model.is_ignored(id) || untracked || (changed && mark->second == git::StatusKind::Added);
        auto git = [self, id, folder](GitOnEntry mode) {
            return [self, id, folder, mode](gui::Window& w, App& app) {
                self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.run_git_on_entry(id, folder, mode, w, cx); });
            };
        };
        menu.separator();
        if (changed && m_staged.contains(id))
            menu.item(on(item("Unstage", "entry-unstage"), git(GitOnEntry::Unstage)));
        else if (changed)
            menu.item(on(item("Stage", "entry-stage"), git(GitOnEntry::Stage)));
        if (changed && !folder && !no_history) {
            menu.item(on(item("Compare with Last Commit", "entry-compare-last-commit"),
                         emits(files_event::CompareWithLastCommit{at->first, at->second})));
            const std::string name = store::path_text(path.filename());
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
        if (m_compare_pick && *m_compare_pick != id) {
            const auto slash = m_compare_pick->rfind('/');
            const std::string picked = slash == std::string::npos ? *m_compare_pick : m_compare_pick->substr(slash + 1);
            menu.item(on(item(fmt::format("Compare with \u201c{}\u201d", picked), "entry-compare-with"),
                         act([path](FileTree& t, gui::Window&, Cx& cx) {
                             auto pick = std::exchange(t.m_compare_pick, std::nullopt);
                             if (auto first = pick ? t.path_of(*pick) : std::nullopt)
                                 t.emit(files_event::CompareFiles{*first, path}, cx.app());
                             cx.notify();
                         })));
        }
        menu.item(
            on(item("Select for Compare", "entry-select-for-compare"), act([id](FileTree& t, gui::Window&, Cx& cx) {
                   t.m_compare_pick = id;
                   cx.notify();
               })));
    }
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

gui::Element FileTree::toolbar(gui::Window& window, Cx& cx) {
    auto weak = cx.weak_entity();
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
            auto ids = t.selected(cx.app());
            if (!ids.empty())
                if (auto p = t.path_of(ids.front())) ui::reveal_path(cx.app(), *p);
        }))
        .on_action<files::CopyEntryPath>(with([](FileTree& t, gui::Window&, Cx& cx) {
            std::vector<std::string> lines;
            for (const auto& id : t.selected(cx.app()))
                if (auto p = t.path_of(id)) lines.push_back(store::path_text(*p));
            if (!lines.empty())
                ui::copy_with_notice(cx.app(), fmt::format("{}", fmt::join(lines, "\n")), "to the clipboard");
        }))
        .on_action<files::CopyRelativePath>(with([](FileTree& t, gui::Window&, Cx& cx) {
            std::vector<std::string> lines;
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
                s.clear_selection();
                tcx.notify();
            });
            auto tree = weak.upgrade();
            return tree ? tree.read(cx.app()).area_menu(std::move(menu)) : std::move(menu);
        },
        window, cx.app());
    panel.child(toolbar(window, cx));
    if (const DriveLook* shown = shown_drive_look()) {
        // The folders of the drives that answer still list below it.
        if (nothing_to_list()) return std::move(panel).child(not_mounted_notice(*shown, window, cx));
        panel.child(not_mounted_notice(*shown, window, cx));
    }
    return std::move(panel).child(std::move(area.flex_1().min_h(gui::px(0)).flex_col()));
}

gui::Element FileTree::not_mounted_notice(const DriveLook& shown, gui::Window& window, Cx& cx) {
    App& app = cx.app();
    auto weak = cx.weak_entity();
    std::optional<std::string> description = shown.outlook;
    if (m_mount_error) description = *m_mount_error;
    const ui::EmptyState empty{
        .icon = QStringLiteral("icons/circle-alert.svg"),
        .title = shown.sentence,
        .description = std::move(description),
        .action = shown.mounts_again()
                      ? std::optional(kit::button(window, "files-mount-again")
                                          .label(m_mounting ? "Mounting\u2026" : "Mount again")
                                          .small()
                                          .disabled(m_mounting)
                                          .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                                              weak.update_if_live(a, [](FileTree& t, Cx& cx) { t.mount_again(cx); });
                                          })
                                          .build())
                      : std::nullopt};
    return gui::div()
        .id("files-not-mounted")
        .flex_1()
        .flex_col()
        .items_center()
        .justify_center()
        .p(rem(1))
        .child(empty.render(window, app));
}

class TreePage final : public FileTreePage {
public:
    TreePage(Entity<FileTree> tree, std::function<void(bool, App&)> shown)
        : m_tree(std::move(tree)), m_shown(std::move(shown)) {}
    void set_visibility(PageVisibility visibility, App& app) override {
        const bool on_screen = visibility == PageVisibility::OnScreen;
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.set_on_screen(on_screen, cx); });
        if (m_shown) m_shown(on_screen, app);
    }
    gui::AnyView view() const override { return gui::AnyView(m_tree); }
    void show_git_marks(GitMarks marks, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.show_git_marks(std::move(marks), cx); });
    }
    void reveal(const std::string& display_path, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.reveal(display_path, cx); });
    }
    void new_file_in(const std::string& folder, gui::Window& window, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.ask_new_file_in(folder, window, cx); });
    }

private:
    Entity<FileTree> m_tree;
    std::function<void(bool, App&)> m_shown;
};

}  // namespace

std::vector<gui::KeyBinding> file_tree_key_bindings() {
    return {
        key("enter", gui::AnyAction(files::OpenSelected{}), kit::tree_key_context),
        key("f2", gui::AnyAction(files::RenameEntry{}), file_tree_key_context),
        key("delete", gui::AnyAction(files::TrashEntry{}), file_tree_key_context),
        key("ctrl-d", gui::AnyAction(files::DuplicateEntry{}), file_tree_key_context),
        key("alt-ctrl-r", gui::AnyAction(files::RevealEntry{}), file_tree_key_context),
        key("alt-ctrl-c", gui::AnyAction(files::CopyEntryPath{}), file_tree_key_context),
        key("alt-shift-ctrl-c", gui::AnyAction(files::CopyRelativePath{}), file_tree_key_context),
        key("ctrl-c", gui::AnyAction(files::CopyEntry{}), file_tree_key_context),
        key("ctrl-x", gui::AnyAction(files::CutEntry{}), file_tree_key_context),
        key("ctrl-v", gui::AnyAction(files::PasteEntry{}), file_tree_key_context),
        key("ctrl-n", gui::AnyAction(files::NewFile{}), files_panel_key_context),
        key("alt-left", gui::AnyAction(files::NavigateBack{}), files_panel_key_context),
        key("alt-right", gui::AnyAction(files::NavigateForward{}), files_panel_key_context),
        key("ctrl-f", gui::AnyAction(editor::Search{}), files_panel_key_context),
        key("ctrl-h", gui::AnyAction(editor::Replace{}), files_panel_key_context),
        key("ctrl-s", gui::AnyAction(files::SaveFile{}), files_tool_key_context),
        key("ctrl-g", gui::AnyAction(files::GoToLine{}), files_tool_key_context),
        key("ctrl-f", gui::AnyAction(editor::Search{}), files_tool_key_context),
        key("ctrl-h", gui::AnyAction(editor::Replace{}), files_tool_key_context),
    };
}

std::vector<gui::AnyAction> file_tree_menu_actions() {
    using gui::AnyAction;
    return {AnyAction(files::NewFile{}),          AnyAction(files::NewFolder{}),      AnyAction(files::OpenSelected{}),
            AnyAction(files::RevealEntry{}),      AnyAction(files::CutEntry{}),       AnyAction(files::CopyEntry{}),
            AnyAction(files::PasteEntry{}),       AnyAction(files::DuplicateEntry{}), AnyAction(files::CopyEntryPath{}),
            AnyAction(files::CopyRelativePath{}), AnyAction(files::RenameEntry{}),    AnyAction(files::TrashEntry{})};
}

std::shared_ptr<FileTreePage> make_file_tree_page(std::vector<files::WorkspaceRoot> roots, FileTreeHooks hooks,
                                                  App& app) {
    auto shown = hooks.shown;
    auto tree =
        app.new_entity<FileTree>([&](FileTree::Cx& cx) { return FileTree(cx, std::move(roots), std::move(hooks)); });
    return std::make_shared<TreePage>(std::move(tree), std::move(shown));
}

}  // namespace workspace
