/*
 * Fills the tree from disk and keeps it in step with drives that may be slow or silent. Disk reads
 * run as jobs grouped by drive, so that one silent drive holds up only its own folders. Their
 * results come back through a weak handle, go into m_model, and rebuild turns the model into the
 * rows held by m_state. Tasks live in member slots, and a new task put in a slot replaces the old
 * one. Listings also carry a look at the drive, and a drive that answers again has its open
 * folders listed anew.
 */
#include "files_views/file_tree.h"

#include "platform/beneath.h"
#include "platform/path_facts.h"
#include "remote/drive_silence.h"
#include "remote/landed_drive.h"

namespace workspace::file_tree {

void FileTree::show_git_marks(GitMarks marks, Cx& cx) {
    m_marks = std::move(marks);
    m_changed_folders.clear();
    // Puts the parents of each marked path into the set. "a/b/c.txt" adds "a/b" and "a";
    // "a/b/d.txt" then finds "a/b" already there and stops, because a folder is never in the set
    // without its own parents. The walk ends where parent_of gives the empty string.
    for (const auto& [path, kind] : m_marks)
        for (std::string folder = parent_of(path); !folder.empty(); folder = parent_of(folder))
            if (!m_changed_folders.insert(folder).second) break;
    read_staged(cx);
    cx.notify();
}

void FileTree::read_staged(Cx& cx) {
    for (LookGroup& group : look_groups(m_roots)) {
        // The right side of the assignment below is evaluated first and moves the group into the
        // task, so the slot's key needs a copy made beforehand.
        const std::string drive = group.drive;
        m_staged_jobs[drive] =
            cx.spawn([group = std::move(group)](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
                auto job = remote::look_at(app, group.folder(), [roots = group.roots] {
                    std::pair<std::vector<fs::path>, std::vector<fs::path>> out;
                    auto& [repositories, staged] = out;
                    // A root counts as a repository only when .git lies directly in it. All roots
                    // are tested before the staged files are read, and those come relative to
                    // their repository, so they are joined to its folder.
                    for (const auto& root : roots)
                        if (platform::path_facts(root.path / ".git")) repositories.push_back(root.path);
                    for (const auto& folder : repositories)
                        for (const auto& relative : staged_files(folder)) staged.push_back(folder / relative);
                    return out;
                });
                auto read = co_await std::move(job);
                (void)self.update(app, [&](FileTree& t, Cx&) { t.apply_staged(group, std::move(read)); });
            });
    }
}

// One drive's answer replaces only that drive's share. The joined lists are then built anew from
// the shares of all drives, so an answer from one never drops what another has told.
void FileTree::apply_staged(const LookGroup& group, std::pair<std::vector<fs::path>, std::vector<fs::path>> read) {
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

void FileTree::reveal(const std::string& display, Cx& cx) {
    std::vector<std::string> unlisted;
    // Opens each folder above the entry, from the top down, but not the entry itself:
    // "src/ui/row.cpp" opens "src" and then "src/ui". A name without a slash opens nothing.
    for (auto slash = display.find('/'); slash != std::string::npos; slash = display.find('/', slash + 1)) {
        std::string folder = display.substr(0, slash);
        m_model.set_expanded(folder, true);
        unlisted.push_back(std::move(folder));
    }
    m_model.pending_reveal = display;
    list_unlisted(std::move(unlisted), cx);
    rebuild(cx);
}

// Closing a folder leaves its listing in the model. Opening it rebuilds at once, so the row shows
// as open before its children have been read.
void FileTree::set_expanded(const std::string& id, bool expanded, Cx& cx) {
    m_model.set_expanded(id, expanded);
    if (expanded) list_unlisted({id}, cx);
    rebuild(cx);
}

void FileTree::list_unlisted(std::vector<std::string> folders, Cx& cx) {
    // A folder closed and opened again while its drive is silent keeps its
    // one look on the drive's lane, and the sentence it already tells.
    std::erase_if(folders, [&](const std::string& folder) {
        return m_model.loaded_folders().contains(folder) || listing_under_way(folder);
    });
    // A new attempt starts without the old sentence. This comes after the filter, so that folders
    // still being listed keep theirs.
    for (const std::string& folder : folders) m_model.set_unanswered(folder, std::nullopt);
    load(std::move(folders), cx);
}

bool FileTree::listing_under_way(const std::string& folder) const {
    // A folder's own listing, on its root's lane or on a drive's below it.
    return std::ranges::any_of(m_jobs, [&](const auto& job) {
        const std::string& key = job.first;
        // The folder has to be the whole last part of the key, right behind a mark. For
        // "D\x01src/a" the folder "src/a" matches, while "a" does not, as a slash stands before
        // it. The strict size test makes sure that there is a character before the folder to look
        // at.
        if (key.size() <= folder.size() || !key.ends_with(folder)) return false;
        const char mark = key[key.size() - folder.size() - 1];
        return (mark == '\x01' || mark == '\x02') && job.second.is_pending();
    });
}

// Splits the wanted folders by drive and starts one job for each. Folders on no drive share the
// empty drive name.
void FileTree::load(std::vector<std::string> folders, Cx& cx) {
    if (folders.empty()) return;
    std::vector<LookGroup> groups = look_groups(m_roots);
    std::map<std::string, std::vector<std::string>> wanted_by_drive;
    // The drive is worked out before the name is moved away: the object a call is made on is
    // evaluated before the call's arguments.
    for (std::string& folder : folders) wanted_by_drive[drive_of_display(folder)].push_back(std::move(folder));
    for (auto& [drive, wanted] : wanted_by_drive) {
        auto group = std::ranges::find(groups, drive, &LookGroup::drive);
        // The top of several folders lists their names, with no look.
        LookGroup listed_group = group == groups.end() ? LookGroup{} : *group;
        load_group(std::move(listed_group), std::move(wanted), cx);
    }
}

// Gives an empty name in three cases: the top of several roots, a path under no root, and a root
// on no drive. Only the root's path is asked, so a drive mounted further down does not show here;
// load_group finds it while listing.
std::string FileTree::drive_of_display(const std::string& display) const {
    if (display.empty() && m_roots.size() > 1) return {};
    auto split = files::split_display_path(m_roots, display);
    if (!split) return {};
    return remote::drive_of(split->first->path).value_or(std::string());
}

void FileTree::load_group(LookGroup group, std::vector<std::string> wanted, Cx& cx) {
    // A single folder is named in the key: drive D and "src" give "D\x01src". Several share one
    // key that ends in a zero byte, which also keeps them apart from the top folder, whose name is
    // empty. The byte is built by count because the literal "\0" would convert to an empty string.
    auto key = group.drive + '\x01' + (wanted.size() == 1 ? wanted.front() : std::string(1, '\0'));
    // The ignore files are read with the listing: they may lie on a drive that does not answer.
    auto& kept = m_ignores[group.drive];
    std::shared_ptr<const files::WorkspaceIgnores> ignores;
    // The kept rules serve only while no ignore file has changed since they were read. Otherwise
    // ignores stays null and the job reads them itself.
    if (kept.read == m_ignore_changes) ignores = kept.rules;
    // A folder on no drive has no drive to fall silent; one on a drive below
    // it is timed where its listing is handed over.
    if (!group.drive.empty()) tell_at_deadline(key, wanted, remote::drive_silence_at(cx.app(), group.folder()), cx);
    // The deadline above has to be set first, because this task moves group and wanted away. The
    // change counter is captured by value, so that the answer can be held against the count at its
    // start.
    m_jobs[key] =
        cx.spawn([roots = m_roots, group = std::move(group), ignores, changes = m_ignore_changes,
                  wanted = std::move(wanted)](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
            auto job = remote::look_at(app, group.folder(), [roots, group_roots = group.roots, ignores, wanted] {
                Listed out{.look = look_at_drives(group_roots), .ignores = ignores, .listings = {}};
                // A bare folder where a drive was mounted lists as empty: never listed as the drive's.
                if (!out.look.answers()) return out;
                // Made only after the drive has answered, so a bare mount folder never supplies
                // the rules. A look without an answer returns with no listings.
                if (!out.ignores) out.ignores = files::WorkspaceIgnores::make(group_roots, global_excludes());
                for (const auto& folder : wanted) {
                    (void)platform::take_drive_below();
                    // The answer of the call before this one is thrown away, so that the call
                    // after the listing speaks of this folder only and not of an earlier one.
                    std::vector<files::FolderEntry> children = files::list_folder(roots, folder, *out.ignores);
                    // Listed as nothing here; its drive's own thread lists it.
                    if (std::optional<platform::Drive> drive = platform::take_drive_below())
                        out.handed.push_back({.folder = folder, .lane = drive->lane});
                    else
                        out.listings.push_back({.folder = folder, .children = std::move(children)});
                }
                return out;
            });
            // Awaited apart from its making: a lambda made inside the await is destroyed twice by this compiler.
            auto listed = co_await std::move(job);
            (void)self.update(app, [&](FileTree& t, Cx& cx) {
                auto& kept = t.m_ignores[group.drive];
                // Copied before the pointer is moved into the kept slot, since the handed folders
                // below are listed by the same rules.
                const std::shared_ptr<const files::WorkspaceIgnores> read = listed.ignores;
                // Rules read before a change are not kept. If the job began at count 3 and an
                // ignore file changed meanwhile, the count is 4 and the next load reads them
                // again.
                if (listed.ignores && changes == t.m_ignore_changes) {
                    kept.rules = std::move(listed.ignores);
                    kept.read = changes;
                }
                // The finished job stays in its slot: dropping it here would end the task that runs this.
                const bool mounted_again =
                    !group.drive.empty() && t.apply_drive_look(group, std::move(listed.look), cx);
                if (t.m_model.apply_listings(listed.listings)) t.rebuild(cx);
                // Folders found to lie on a drive of their own get a job each on that drive's
                // lane, so that they do not hold up this group.
                for (HandedFolder& handed : listed.handed) t.list_on_drive(std::move(handed), read, cx);
                if (mounted_again) t.list_again(cx);
            });
        });
}

void FileTree::list_on_drive(HandedFolder handed, std::shared_ptr<const files::WorkspaceIgnores> ignores, Cx& cx) {
    if (!ignores) return;
    // The mark \x02 keeps this job apart from one that load_group keys with \x01 for the same
    // folder. listing_under_way knows both marks.
    auto key = handed.lane + '\x02' + handed.folder;
    tell_at_deadline(key, {handed.folder},
                     remote::drive_silence(cx.app(), remote::drive_look_threads(cx.app())->answers(handed.lane)), cx);
    m_jobs[key] = cx.spawn([roots = m_roots, handed = std::move(handed), ignores = std::move(ignores)](
                               runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        auto job = remote::look_on_lane(app, handed.lane, [roots, folder = handed.folder, ignores] {
            return files::FolderListing{.folder = folder, .children = files::list_folder(roots, folder, *ignores)};
        });
        auto listed = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (t.m_model.apply_listings({listed})) t.rebuild(cx);
        });
    });
}

// Waits until the silence task ends and then tells of the folders still unlisted. It shares its
// key with the listing job, so a newer load under that key replaces the deadline along with the
// job.
void FileTree::tell_at_deadline(const std::string& key, std::vector<std::string> folders, runtime::Task<void> silence,
                                Cx& cx) {
    m_deadlines[key] = cx.spawn([key, folders = std::move(folders), silence = std::move(silence)](
                                    runtime::WeakEntity<FileTree> self, App& app) mutable -> runtime::Task<void> {
        co_await std::move(silence);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            auto job = t.m_jobs.find(key);
            // A job that has finished in time, or is no longer in its slot, leaves nothing to
            // tell.
            if (job == t.m_jobs.end() || !job->second.is_pending()) return;
            bool told = false;
            for (const std::string& folder : folders) {
                // A folder with an earlier listing keeps showing it; the sentence is only for
                // folders that have nothing to show.
                if (t.m_model.loaded_folders().contains(folder)) continue;
                const std::optional<fs::path> path = t.path_of(folder);
                if (!path) continue;
                t.m_model.set_unanswered(folder, remote::unanswered_words(*path, remote::Late::FillsIn));
                told = true;
            }
            if (told) t.rebuild(cx);
        });
    });
}

void FileTree::collapse_all(Cx& cx) {
    m_model.collapse_all();
    rebuild(cx);
}

// Returns true only when the drive did not answer before and does now, which is the callers' sign
// to list again. Silent to silent and answering to answering both give false.
bool FileTree::apply_drive_look(const LookGroup& group, DriveLook look, Cx& cx) {
    DriveLook& found = m_drives[group.drive].found;
    // Both comparisons have to be made before found is overwritten below.
    const bool was = !found.answers();
    const bool changed = look.sentence != found.sentence;
    found = std::move(look);
    if (changed) {
        // The repository's readers (the status bar's branch) look again too.
        emit(files_event::DriveChanged{}, cx.app());
        cx.notify();
    }
    return was && found.answers();
}

// Gives the first silent drive in the order of the roots' groups, or null when none is known.
// Going by the present roots leaves out drives that only an earlier set of roots used.
const DriveLook* FileTree::shown_drive_look() const {
    for (const LookGroup& group : look_groups(m_roots)) {
        auto it = m_drives.find(group.drive);
        if (it != m_drives.end() && !it->second.found.answers()) return &it->second.found;
    }
    return nullptr;
}

void FileTree::look_at_drives_now(Cx& cx) {
    for (LookGroup& group : look_groups(m_roots)) {
        if (group.drive.empty()) continue;
        DriveState& state = m_drives[group.drive];
        // One look at a time for each drive. A look stuck on a silent mount would otherwise gain
        // another with each tick of the watch.
        if (state.look.is_pending()) continue;
        state.look = cx.spawn([group](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
            auto job = remote::look_at(app, group.folder(), [roots = group.roots] { return look_at_drives(roots); });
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
            auto limit = remote::drive_silence_at(app, group.folder());
            co_await std::move(limit);
            (void)self.update(app, [&](FileTree& t, Cx& cx) {
                const DriveState& state = t.m_drives[group.drive];
                // Nothing is told if the look has come back, or if the drive is already shown as
                // not answering, so a more exact sentence is not overwritten.
                if (!state.look.is_pending() || !state.found.answers()) return;
                auto landed = remote::landed_drive(group.folder());
                if (!landed) return;
                (void)t.apply_drive_look(group, remote::unanswered_state(landed->drive), cx);
            });
        });
    }
}

// One loop is enough for the whole tree, and none is started when no root lies on a drive. It can
// be called repeatedly.
void FileTree::watch_drives(Cx& cx) {
    if (m_drive_watch.is_pending() || !on_a_drive(m_roots)) return;
    m_drive_watch = cx.spawn([](runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        for (;;) {
            // As often as the Git tab looks at its drive.
            auto pause = app.timer(repo::drive_look_interval);
            co_await std::move(pause);
            auto live = self.update(app, [](FileTree& t, Cx& cx) {
                // While the tree is off screen the loop goes on ticking but looks at nothing.
                if (t.m_on_screen) t.look_at_drives_now(cx);
            });
            // The update fails once the tree is gone, and that ends the loop.
            if (!live) co_return;
        }
    });
}

void FileTree::set_on_screen(bool on_screen, Cx& cx) {
    m_on_screen = on_screen;
    if (!on_screen) return;
    watch_drives(cx);
    // Looks right away, as the watch would let a whole interval pass before its first look.
    look_at_drives_now(cx);
}

void FileTree::mount_again(gui::Window& window, Cx& cx) {
    const DriveLook* shown = shown_drive_look();
    // The drive is dereferenced below, so this relies on mounts_again() being true only for a look
    // that has one. The flag lets no second mount start while one is under way.
    if (m_mounting || !shown || !shown->mounts_again()) return;
    m_mounting = true;
    cx.notify();
    // Drive and window handle are captured by value. shown leads into m_drives, which can change
    // while the mount is awaited.
    m_mount_task = cx.spawn([drive = *shown->drive, win = window.weak_handle()](runtime::WeakEntity<FileTree> self,
                                                                                App& app) -> runtime::Task<void> {
        // Its look at the mount waits on the drive's own thread, never a shared worker.
        auto job = remote::look_at(app, fs::path(drive.local), [drive] { return remote::mount_drive(drive); });
        base::Result<void> mounted = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            // Cleared on success and on failure alike, so that the button can be used again after
            // an error.
            t.m_mounting = false;
            if (!mounted) tell_error(win, mounted.error().with_causes());
            cx.notify();
            // A look begun before the mount would tell of the bare folder.
            for (auto& [name, state] : t.m_drives) state.look = {};
            // Needs the slots emptied just above, since it passes over a drive whose look is still
            // pending.
            t.look_at_drives_now(cx);
        });
    });
}

void FileTree::list_again(Cx& cx) {
    m_model.forget_closed_folders();
    std::vector<std::string> folders = m_model.open_folders();
    // The top is listed even when the model does not count it among the open folders, because the
    // rows of the first level come from it.
    if (std::ranges::find(folders, std::string()) == folders.end()) folders.insert(folders.begin(), "");
    load(std::move(folders), cx);
    rebuild(cx);
}

// Lists the open folders again. Closed ones are forgotten instead, so they are read afresh when
// next opened.
void FileTree::refresh(Cx& cx) {
    m_model.forget_closed_folders();
    load(m_model.open_folders(), cx);
    rebuild(cx);
}

// Brings the model to the screen: a change in m_model does not show until this has run. The whole
// set of nodes is made anew each time.
void FileTree::rebuild(Cx& cx) {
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

std::vector<std::string> FileTree::selected(const App& app) const {
    auto ids = m_state.read(app).selection_in_order();
    // Placeholder rows can be selected but stand for no entry, so operations on the selection must
    // not meet them.
    std::erase_if(ids, is_placeholder);
    return ids;
}

std::vector<fs::path> FileTree::root_paths() const {
    std::vector<fs::path> out;
    for (const auto& root : m_roots) out.push_back(root.path);
    return out;
}

std::optional<fs::path> FileTree::path_of(const std::string& display) const {
    return files::resolve_display_path(m_roots, display);
}

// Gives the path inside the root. The root itself has nothing left after the split, so its name is
// used, and a path under no root comes back unchanged.
std::string FileTree::relative_path_text(const std::string& display) const {
    auto split = files::split_display_path(m_roots, display);
    if (!split) return display;
    return split->second.empty() ? split->first->name : std::string(split->second);
}

std::string FileTree::target_folder(const App& app) const {
    auto ids = selected(app);
    if (ids.empty()) return m_roots.size() == 1 ? std::string() : m_roots.front().name;
    const auto& id = ids.front();
    // Only the first selected entry decides. A folder is its own target, and a file gives the
    // folder around it: "src/a.cpp" gives "src". is_folder is asked too because a folder never
    // opened is known only from its parent's listing.
    return m_model.loaded_folders().contains(id) || m_model.is_expanded(id) || is_folder(id) ? id : parent_of(id);
}

// Answers from the parent's listing without touching the disk: "src/ui" is looked up as "ui" in
// the listing of "src". If the parent is not loaded the answer is false, even for a folder.
bool FileTree::is_folder(const std::string& id) const {
    auto it = m_model.loaded_folders().find(parent_of(id));
    if (it == m_model.loaded_folders().end()) return false;
    auto slash = id.rfind('/');
    std::string name = slash == std::string::npos ? id : id.substr(slash + 1);
    return std::ranges::any_of(it->second, [&](const files::FolderEntry& e) { return e.is_dir && e.name == name; });
}

void FileTree::open_selected(gui::Window& window, App& app) const {
    for (const auto& id : selected(app))
        if (!is_folder(id) && m_open) m_open(id, window, app);
}

void FileTree::after_operation(const std::string& folder, std::optional<std::string> reveal, Cx& cx) {
    m_model.pending_reveal = std::move(reveal);
    if (!folder.empty()) m_model.set_expanded(folder, true);
    // The rebuild is left to the listing job, which runs it when the listing has changed the
    // model.
    load({folder}, cx);
}

void FileTree::ask_new_file_in(const std::string& folder, gui::Window& window, Cx& cx) {
    open_name_dialog(cx.weak_entity(), NameAsk::NewFile, folder, "", "", window);
}

void FileTree::keep(runtime::Task<void> operation) {
    // Held tasks go on running, while a dropped one would end with its slot. Finished ones are
    // swept out here, so the list does not grow with each operation.
    std::erase_if(m_operations, [](const runtime::Task<void>& t) { return !t.is_pending(); });
    m_operations.push_back(std::move(operation));
}

std::optional<fs::path> FileTree::global_excludes() {
    // Looked up once for the whole run, so a later change of the setting is not seen. Listing jobs
    // may call this at the same time, and the language makes the first initialisation of a local
    // static safe for that.
    static const std::optional<fs::path> file = files::global_excludes_file(platform::current_environment());
    return file;
}

void FileTree::on_disk(const std::vector<fs::path>& paths, Cx& cx) {
    // The counter has to move before the load below, so that load_group finds the kept rules out
    // of date.
    if (std::ranges::any_of(paths, [](const fs::path& p) { return files::is_ignore_file(p); })) ++m_ignore_changes;
    std::vector<std::string> again;
    const auto open = m_model.open_folders();
    for (const auto& path : paths) {
        auto shown = files::display_path(m_roots, path.parent_path());
        // With one root, the root's own folder is named by the empty string, so a change directly
        // inside it is matched by path.
        if (!shown && m_roots.size() == 1 && path.parent_path() == m_roots.front().path) shown = "";
        // Only open folders are listed again, each once: three changed files in "src" give one
        // listing. The binary search needs open_folders() to be sorted.
        if (shown && std::ranges::binary_search(open, *shown) && std::ranges::find(again, *shown) == again.end())
            again.push_back(*shown);
    }
    if (!again.empty()) load(std::move(again), cx);
}

void FileTree::on_rescan(Cx& cx) {
    // No paths are given here, so the ignore rules count as changed, and each loaded folder is
    // read again, closed ones included.
    ++m_ignore_changes;
    std::vector<std::string> again;
    for (const auto& [folder, children] : m_model.loaded_folders()) again.push_back(folder);
    load(std::move(again), cx);
}

void FileTree::emit(FilesPanelEvent event, App& app) const {
    // Without a hook the event is dropped.
    if (m_hooks.event) m_hooks.event(std::move(event), app);
}

}  // namespace workspace::file_tree
