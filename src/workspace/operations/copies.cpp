/*
 * Finds the working copies kept in worktrees folders, judges which have gone unused, and removes
 * them together with the git folder each one is linked to. A tidying pass lists the folders, reads
 * a workspace and an optional run out of each entry's name, tests its age, and spares a copy that
 * an open lane still uses. Removal on request takes another path: it first checks that the item
 * lies inside the program's own folders, then acts by the item's kind. Both paths rely on the same
 * two-way check of a copy's git link, which has to run while the copy still exists. Doubt about a
 * copy's age, its lanes or the list of workspaces leaves the copy in place.
 */
#include "workspace/operations/copies.h"

#include <charconv>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/worktree.h"
#include "platform/at_folder.h"
#include "platform/drive_map.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/settings.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/agent_folders.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// 259200 seconds are three days of 86400 seconds. The comparison in copy_is_old is strict, so a
// copy changed exactly three days ago is kept.
constexpr auto old_after = std::chrono::seconds(259200);
// The limit is for the whole walk of one copy, not for each folder. The 5001st entry cuts the
// walk, and a copy whose walk was cut is never called old.
constexpr std::size_t walk_limit = 5000;
constexpr int walk_depth = 3;

// One recognised entry of a worktrees folder.
struct CopyName {
    // May be negative: the sign is read as part of the id.
    std::int64_t workspace = 0;
    // A lane copy's run; none for a review copy.
    std::optional<std::int64_t> run;
};

// The whole text has to be one number that fits 64 bits: "+7" gives 7 and "-7" gives -7, while
// "7x", an empty text or an overflowing number gives none. The plus is taken off by hand because
// from_chars does not accept one.
std::optional<std::int64_t> signed_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Tests the form only and converts nothing, so a review number of any length passes.
bool digits(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Splits an entry's name into its ids; none means the tidying pass leaves the entry alone.
// "7-pr-12" is a review copy of workspace 7, and "-5-pr-12" one of workspace -5.
std::optional<CopyName> read_copy_name(std::string_view name) {
    // A workspace id may start with "-", so the separator is looked for after it.
    const std::size_t from = name.empty() ? 0 : 1;
    // A name that holds "-pr-" but does not fit the review form still gets its chance as a lane
    // copy below.
    if (auto pr = name.find("-pr-", from); pr != std::string_view::npos) {
        auto id = signed_number(name.substr(0, pr));
        if (id && digits(name.substr(pr + 4))) return CopyName{.workspace = *id, .run = std::nullopt};
    }
    for (auto run = name.find("-run", from); run != std::string_view::npos; run = name.find("-run", run + 1)) {
        auto id = signed_number(name.substr(0, run));
        if (!id) continue;
        const std::string_view rest = name.substr(run + 4);
        // The run id ends at a dash, so "7-run12-1" gives workspace 7 and run 12, while "7-run12"
        // with nothing after the id is not recognised. Starting at 1 lets the id carry its own
        // minus: "7-run-3-1" gives run -3.
        for (std::size_t dash = 1; dash < rest.size(); ++dash) {
            if (rest[dash] != '-') continue;
            if (auto run_id = signed_number(rest.substr(0, dash))) return CopyName{.workspace = *id, .run = *run_id};
        }
    }
    return std::nullopt;
}

// A file that cannot be read gives the same empty string as an empty one, so callers need only
// look at the text.
std::string read_trimmed(const fs::path& file) {
    // A small file git keeps in a copy's folder; a pipe there is refused.
    const std::string text = platform::read_named_file(file, 64 * 1024).value_or(std::string());
    return std::string(base::trim_unicode_space(text));
}

// Git may write either link relative, and such a path counts from the folder that holds the link,
// not from the process's current folder. When normalizing fails, the dots are still folded by text
// alone.
fs::path absolute_from(const fs::path& folder, const fs::path& path) {
    const fs::path joined = path.is_absolute() ? path : folder / path;
    if (auto normal = store::normalize_path(joined)) return *normal;
    return joined.lexically_normal();
}

fs::path absolute_form(const fs::path& path) {
    if (auto normal = store::normalize_path(path)) return *normal;
    std::error_code error;
    return fs::absolute(path, error).lexically_normal();
}

// The root itself does not count as inside, so a check made with this never allows a whole root to
// be removed.
bool strictly_inside(const fs::path& path, const fs::path& root) {
    return store::path_starts_with(path, root) && !store::same_path(path, root);
}

// Moves the time forward only, so the order in which paths are looked at does not matter. A
// default time value is taken as no time at all.
void latest(std::optional<fs::file_time_type>& time, const fs::path& path) {
    // A missing path fails here: one look at the disk per entry.
    const auto facts = platform::path_facts(path);
    if (!facts) return;
    const auto changed = platform::modified_time(*facts);
    if (changed == fs::file_time_type()) return;
    if (!time || changed > *time) time = changed;
}

bool skipped_folder(const fs::path& name) {
    static constexpr std::string_view names[] = {".git", "dist", "build", ".venv", "target", "node_modules"};
    const std::string text = name.string();
    return std::ranges::find(names, text) != std::end(names);
}

// A removal walks into every mount below the folder and would delete what
// another disk or a server holds there.
base::Result<void> nothing_mounted_inside(const fs::path& path) {
    const std::vector<std::string> mounts = platform::mount_points_inside(absolute_form(path));
    if (mounts.empty()) return {};
    return base::fail(fmt::format("{} was not removed: a drive is mounted inside it at {}. Unmount it first.",
                                  path.string(), mounts.front()));
}

// Callers ask `nothing_mounted_inside` of the folder they empty or remove
// first, once: the mount table is read once a removal, not once an entry.
base::Result<void> delete_all(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return base::fail(fmt::format("{}: {}", path.string(), base::errno_text(error.value())));
    return {};
}

// Deletes the copy folder itself, then the git folder it had (found first).
bool delete_copy_folder(const fs::path& path) {
    // The link is read from the copy's own .git file, which the deletion below takes away.
    const auto git_dir = linked_worktree_git_dir(path);
    base::Result<void> deleted = nothing_mounted_inside(path);
    if (deleted) deleted = delete_all(path);
    if (!deleted) {
        QM_WARN("could not remove {}: {}", path.string(), deleted.error().message());
        return false;
    }
    // A git folder that cannot be removed does not change the answer, since the copy itself is
    // gone by now.
    if (git_dir) {
        std::error_code ignored;
        fs::remove_all(*git_dir, ignored);
    }
    return true;
}

// The runs of each workspace, read once a pass: a workspace's lanes are
// many copies of one folder.
class OpenLanes {
public:
    explicit OpenLanes(const store::StoreHandle& store) : m_store(store) {}

    // True keeps the copy. The first question about a workspace reads its runs and stores the
    // result, a failed read included, so a failure keeps all its lane copies for the rest of the
    // pass without asking the store again.
    bool is_open(std::int64_t workspace, std::int64_t run, const fs::path& copy) {
        auto found = m_runs.find(workspace);
        if (found == m_runs.end())
            found = m_runs.emplace(workspace, store::parallel_runs_of_project(m_store, workspace)).first;
        // Runs that cannot be read keep their copies.
        if (!found->second) return true;
        for (const auto& r : *found->second) {
            if (r.id != run) continue;
            // The path as written first, the paths' parts only when that fails.
            const std::string& text = copy.native();
            for (const auto& lane : r.lanes)
                if (lane.state == "open" && lane.worktree == text) return true;
            for (const auto& lane : r.lanes)
                if (lane.state == "open" && store::same_path(fs::path(lane.worktree), copy)) return true;
        }
        return false;
    }

private:
    // Held by reference, so the store handle has to outlive this object.
    const store::StoreHandle& m_store;
    std::map<std::int64_t, base::Result<std::vector<store::ParallelRun>>> m_runs;
};

}  // namespace

// Names the folders without checking that they exist; the tidying pass skips one it cannot list.
std::vector<fs::path> worktree_folders(const store::StoreHandle& store) {
    std::vector<fs::path> folders;
    for (const fs::path& root : store::copies_roots()) folders.push_back(root / "worktrees");
    const std::string install = store::load_install_id(store);
    for (const remote::NetworkDrive& drive : remote::drives())
        folders.push_back(git::worktrees_folder(fs::path(drive.local), install));
    return folders;
}

// Trusts the link only when both ends agree: the copy's .git file names a folder, and that
// folder's gitdir file names the copy's .git in return. Callers delete the folder returned here,
// so a stale or copied .git file must not lead them to the git folder of another copy.
std::optional<fs::path> linked_worktree_git_dir(const fs::path& path) {
    const std::string link = read_trimmed(path / ".git");
    if (!link.starts_with("gitdir:")) return std::nullopt;
    const fs::path candidate =
        absolute_from(path, fs::path(std::string(base::trim_unicode_space(std::string_view(link).substr(7)))));
    const std::string back = read_trimmed(candidate / "gitdir");
    if (back.empty()) return std::nullopt;
    const fs::path believed = absolute_from(candidate, fs::path(back));
    // Git keeps the data of linked copies in folders directly under "worktrees"; a link to
    // anything else, such as a main .git folder, is turned down.
    if (candidate.parent_path().filename() != "worktrees") return std::nullopt;
    if (!store::same_path(believed, absolute_form(path) / ".git")) return std::nullopt;
    return candidate;
}

namespace {

// Git is asked first; when it does not remove the copy, the folder and then its git folder are
// deleted by hand. Without a confirmed link only the folder itself goes. The caller has to have
// looked for mounts already.
base::Result<void> remove_unmounted_copy(const fs::path& path) {
    const auto git_dir = linked_worktree_git_dir(path);
    if (!git_dir) return delete_all(path);
    // Three steps up from the git folder: /r/.git/worktrees/a leads to /r/.git/worktrees, /r/.git
    // and then /r.
    const fs::path repository = git_dir->parent_path().parent_path().parent_path();
    if (!repository.empty() && git::remove_worktree(repository, path, true)) return {};
    if (auto deleted = delete_all(path); !deleted) return deleted;
    std::error_code ignored;
    fs::remove_all(*git_dir, ignored);
    return {};
}

}  // namespace

base::Result<void> remove_copy(const fs::path& path) {
    QM_TRY(nothing_mounted_inside(path));
    return remove_agent_folder(path, [&] { return remove_unmounted_copy(path); });
}

// The path is compared in absolute form, and the roots themselves are refused. With a copies root
// /c, /c/tasks/a passes while /c/tasks and /c/other do not, unless they lie inside the data
// folder.
bool is_quillmarchs(const fs::path& path) {
    const fs::path absolute = absolute_form(path);
    std::vector<fs::path> own = {absolute_form(store::data_dir())};
    for (const fs::path& root : store::canonical_copies_roots())
        for (const char* folder : {"github", "tasks", "worktrees"}) own.push_back(root / folder);
    return std::ranges::any_of(own, [&](const fs::path& root) { return strictly_inside(absolute, root); });
}

base::Result<void> remove_stored_item(const store::StoreHandle& store, StoredItemKind kind, std::int64_t workspace,
                                      const fs::path& path) {
    // Comes before the switch so that no kind of item can reach a deletion outside the program's
    // own folders.
    if (!is_quillmarchs(path)) return base::fail(fmt::format("{} is not Quillmarch's", path.string()));
    switch (kind) {
        case StoredItemKind::Task:
            // The folder goes before the record: if the removal fails, the record stays and the
            // task can still be found and removed later.
            if (auto removed = remove_copy(path); !removed) return removed;
            return forget_task_record(store, workspace);
        case StoredItemKind::Copy:
            return remove_copy(path);
        // Empties the folder but keeps it. The first entry that fails ends the work, and those
        // deleted before it stay deleted.
        case StoredItemKind::FolderContents: {
            QM_TRY(nothing_mounted_inside(path));
            auto entries = platform::folder_entries(path, platform::Links::Refused);
            if (!entries) return base::fail(entries.error().message());
            for (const platform::FolderEntry& entry : *entries) {
                if (auto deleted = delete_all(path / entry.name); !deleted) return deleted;
            }
            return {};
        }
        case StoredItemKind::InUse:
            return base::fail("Quillmarch needs it");
    }
    return {};
}

namespace {

// One value is shared by all levels of a walk, so the count and the newest time cover the copy as
// a whole.
struct ChangeWalk {
    std::size_t counted = 0;
    bool cut = false;
    std::optional<fs::file_time_type> newest;
};

void note_change(ChangeWalk& walk, const struct stat& info) {
    const auto changed = platform::modified_time(info);
    if (changed == fs::file_time_type()) return;
    if (!walk.newest || changed > *walk.newest) walk.newest = changed;
}

// Walks `levels` levels of the folder open at `folder` (which it closes),
// looking each entry up beside its folder's handle: a housekeeping pass
// walks hundreds of copies, and a whole path for every entry cost twice
// the plain walk.
void walk_changes(int folder, int levels, ChangeWalk& walk) {
    // From here the stream owns the descriptor, and closedir closes both. Only when fdopendir
    // fails does the descriptor still have to be closed by hand.
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return;
    }
    const int at = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++walk.counted > walk_limit) {
            walk.cut = true;
            break;
        }
        const auto own = platform::entry_facts(at, entry->d_name);
        if (!own) continue;
        const struct stat& info = *own;
        if (S_ISLNK(info.st_mode)) {
            // A link counts with the time of what it points to, and is never followed.
            if (auto target = platform::entry_facts(at, entry->d_name, platform::Links::Followed))
                note_change(walk, *target);
            continue;
        }
        // The folder's own time is noted before the test below, so a skipped folder such as
        // "build" still counts with its own time though its contents are not looked at.
        note_change(walk, info);
        // With a start of 3 levels, the copy's entries, their children and their grandchildren are
        // looked at, and nothing deeper.
        if (!S_ISDIR(info.st_mode) || levels <= 1 || skipped_folder(fs::path(name))) continue;
        if (auto child = platform::open_folder_at(at, entry->d_name, platform::FolderUse::Listing))
            walk_changes(child->release(), levels - 1, walk);
        // A cut in a child folder has to end the listing of each folder above it too.
        if (walk.cut) break;
    }
    ::closedir(dir);
}

}  // namespace

// Old means that the newest time found, in the copy or in its git folder, is more than three days
// before `now`. No time at all, a time later than `now` or a cut walk each answer false, which
// keeps the copy.
bool copy_is_old(const fs::path& copy, fs::file_time_type now) {
    ChangeWalk walk;
    latest(walk.newest, copy);
    // In a linked copy .git is only a small file, and git's own changes land in the linked folder.
    // These files show a commit or a checkout that the walk of the copy would not reach.
    if (auto git_dir = linked_worktree_git_dir(copy))
        for (const char* entry : {"index", "HEAD", "logs/HEAD"}) latest(walk.newest, *git_dir / entry);
    if (auto folder = platform::open_named_folder(copy)) walk_changes(folder->release(), walk_depth, walk);
    if (!walk.newest || *walk.newest > now) return false;
    const bool old = now - *walk.newest > old_after;
    return old && !walk.cut;
}

void tidy_copies(const store::StoreHandle& store, fs::file_time_type now) {
    tidy_copies_in(store, worktree_folders(store), now);
}

void tidy_copies_in(const store::StoreHandle& store, const std::vector<fs::path>& folders, fs::file_time_type now) {
    const auto file = store.file_name();
    if (!file) return;
    auto database_folder = store::normalize_path(fs::path(*file).parent_path());
    auto data = store::normalize_path(store::data_dir());
    // A copy whose workspace is not in the store is removed below, so the pass may run only with
    // the database that lives in the data folder. Another store, or one without a file, would list
    // other workspaces and make copies in use look ownerless.
    if (!database_folder || !data || !store::same_path(*database_folder, *data)) return;
    std::error_code ignored;
    fs::remove_all(*data / "backdrops", ignored);

    auto projects = store::list_projects(store);
    // A failed read must end the pass: treated as an empty list, it would leave each copy without
    // an owner.
    if (!projects) {
        QM_WARN("not tidying copies: reading workspaces failed: {}", projects.error().with_causes());
        return;
    }
    std::size_t removed = 0;
    OpenLanes lanes(store);
    for (const fs::path& folder : folders) {
        auto entries = platform::folder_entries(folder, platform::Links::Refused);
        if (!entries) continue;
        for (const platform::FolderEntry& entry : *entries) {
            const std::string& name = entry.name;
            if (!base::is_valid_utf8(name)) continue;
            const auto copy = read_copy_name(name);
            if (!copy) continue;
            const fs::path path = folder / name;
            const bool old = copy_is_old(path, now);
            if (!old || !strictly_inside(path, folder)) continue;
            const auto owner = std::ranges::find(*projects, copy->workspace, &store::Project::id);
            // The workspace is no longer listed, so there is no repository path to hand to git,
            // and the folder is deleted directly.
            if (owner == projects->end()) {
                removed += delete_copy_folder(path) ? 1 : 0;
                continue;
            }
            // Age alone is not enough for a lane copy: an open lane keeps it however long it has
            // been idle. A review copy has no run and goes by age only.
            if (copy->run && lanes.is_open(copy->workspace, *copy->run, path)) continue;
            if (git::remove_worktree(owner->path, path, true)) {
                ++removed;
                continue;
            }
            removed += delete_copy_folder(path) ? 1 : 0;
        }
    }
    if (removed > 0) QM_INFO("removed {} unused working copies", removed);
}

void tidy_copies_at_start(runtime::App& app, const store::StoreHandle& store) {
    std::vector<fs::path> here;
    for (const fs::path& root : store::copies_roots()) here.push_back(root / "worktrees");
    // The job may run after this function has returned, so it takes the store handle and the list
    // of folders by value.
    app.background().spawn([store, here = std::move(here)] { tidy_copies_in(store, here); }).detach();
    // A drive's copies are listed and removed on the drive's own thread: a
    // server that does not answer holds only that drive's looks.
    for (const remote::NetworkDrive& drive : remote::drives()) {
        const fs::path local(drive.local);
        // The install id is loaded inside the job, and each drive gets a pass of its own with just
        // its one folder.
        remote::look_at(app, local, [store, local] {
            tidy_copies_in(store, {git::worktrees_folder(local, store::load_install_id(store))});
        }).detach();
    }
}

}  // namespace workspace
