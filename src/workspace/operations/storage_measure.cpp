#include "workspace/operations/storage_measure.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "browser/hub.h"
#include "github/accounts.h"
#include "platform/drive_map.h"
#include "platform/folder_entries.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "pulls/copies.h"
#include "store/paths.h"
#include "store/projects.h"
#include "workspace/operations/copies.h"
#include "workspace/operations/tasks.h"

namespace workspace::storage {

namespace fs = std::filesystem;

namespace {

// The files a measure has counted, by device and inode: a file with several
// hard links takes its blocks once. The program's own file is there from
// the start, so a hard link to it (a helper's sub-command name) counts
// nothing: removing the link would free nothing.
class Counted {
public:
    Counted() {
        if (auto exe = platform::current_exe())
            if (auto facts = platform::path_facts(*exe)) m_seen.emplace(facts->st_dev, facts->st_ino);
    }
    // Whether the file is new to the measure; a file of one link is met once
    // anyway, so only those of several are remembered.
    bool first_time(const struct stat& facts) {
        return facts.st_nlink <= 1 || m_seen.emplace(facts.st_dev, facts.st_ino).second;
    }

private:
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

// The blocks a file takes, a link's own and none for a folder.
std::uint64_t blocks_in(const base::Result<struct stat>& facts, Counted& counted) {
    if (!facts || S_ISDIR(facts->st_mode) || facts->st_blocks <= 0) return 0;
    if (!counted.first_time(*facts)) return 0;
    // st_blocks counts 512-byte units whatever the file system's block size.
    return static_cast<std::uint64_t>(facts->st_blocks) * 512;
}

// The drive a folder lies on when the measure must not look at it: a
// network drive other than `here`, the data folder's. The measure runs
// where a look at the data folder belongs (its drive's own thread, or the
// shared workers for a local one), so that a drive that stops answering
// never holds the page, nor a thread that must go on.
std::optional<platform::Drive> out_of_reach(const fs::path& path, const std::optional<platform::Drive>& here) {
    std::optional<platform::Drive> on = platform::drive_at(path);
    if (!on) return std::nullopt;
    if (here && here->lane == on->lane) return std::nullopt;
    return on;
}

std::optional<platform::Drive> out_of_reach(const fs::path& path) {
    return out_of_reach(path, platform::drive_at(store::data_dir()));
}

std::uint64_t size_on_disk(const fs::path& path, Counted& counted) {
    const base::Result<struct stat> facts = platform::path_facts(path, platform::Links::Refused);
    if (!facts) return 0;
    if (!S_ISDIR(facts->st_mode)) return blocks_in(facts, counted);
    const std::optional<platform::Drive> here = platform::drive_at(store::data_dir());
    std::uint64_t total = 0;
    (void)platform::walk_tree(
        path,
        [&](const platform::TreeEntry& entry) {
            // A network mount inside the folder (in a worktree, say) is passed
            // by its name alone: even its own stat would ask its server.
            if (out_of_reach(entry.path, here)) return platform::WalkStep::Pass;
            total += blocks_in(entry.facts(), counted);
            return platform::WalkStep::Enter;
        },
        platform::Links::Refused);
    return total;
}

std::string not_measured(const platform::Drive& drive) {
    return fmt::format("Not measured: it lies on the network drive {}", base::lossy_utf8(drive.name));
}

// A row that stands for a folder left unmeasured; nothing to remove in it.
StorageItem unmeasured_folder(const fs::path& folder, const platform::Drive& drive) {
    return {.action = Keep{},
            .label = base::lossy_utf8(folder.string()),
            .detail = not_measured(drive),
            .path = folder,
            .size = 0};
}

std::string name_text(const fs::path& path) { return base::lossy_utf8(path.filename().string()); }

bool inside(const fs::path& path, const fs::path& root) { return store::path_starts_with(path, root); }

std::string clone_label(const fs::path& clone, const fs::path& github) {
    std::vector<std::string> parts;
    for (const fs::path& part : platform::lexically_below(github, clone).value_or(fs::path()))
        parts.push_back(base::lossy_utf8(part.string()));
    if (parts.size() == 3 && parts[0] == github::public_host) parts.erase(parts.begin());
    std::string label;
    for (const std::string& part : parts) label += (label.empty() ? "" : "/") + part;
    return label;
}

void add_clones(const fs::path& github, std::vector<StorageItem>& clones, std::vector<StorageItem>& copies,
                Counted& counted) {
    if (auto drive = out_of_reach(github)) {
        clones.push_back(unmeasured_folder(github, *drive));
        return;
    }
    for (const fs::path& host : subfolders(github))
        for (const fs::path& owner : subfolders(host))
            for (const fs::path& clone : subfolders(owner)) {
                const std::string label = clone_label(clone, github);
                if (const auto repo = platform::path_facts(clone / "repo"); repo && S_ISDIR(repo->st_mode))
                    clones.push_back({.action = Remove{},
                                      .label = label,
                                      .detail = "Clone, for reviews and fixes",
                                      .path = clone,
                                      .size = size_on_disk(clone / "repo", counted)});
                for (const fs::path& copy : subfolders(clone)) {
                    const std::string name = name_text(copy);
                    if (name.size() <= 2 || !name.starts_with("pr-")) continue;
                    copies.push_back({.action = Remove{},
                                      .label = fmt::format("{} #{}", label, name.substr(3)),
                                      .detail = "Pull request copy",
                                      .path = copy,
                                      .size = size_on_disk(copy, counted)});
                }
            }
}

std::vector<StorageItem> task_items(const store::StoreHandle& store, Counted& counted) {
    std::vector<StorageItem> items;
    for (const Task& task : saved_tasks(store)) {
        const std::optional<platform::Drive> drive = out_of_reach(task.path);
        if (!drive) {
            const auto facts = platform::path_facts(task.path);
            if (!facts || !S_ISDIR(facts->st_mode)) continue;
        }
        std::string label = task.branch;
        if (auto project = store::get_project(store, task.project); project && *project) label = (*project)->name;
        std::string detail = fmt::format("Task worktree \u00b7 branch {}", task.branch);
        if (drive) detail += " \u00b7 " + not_measured(*drive);
        items.push_back({.action = RemoveTask{task.project},
                         .label = std::move(label),
                         .detail = std::move(detail),
                         .path = task.path,
                         .size = drive ? 0 : size_on_disk(task.path, counted)});
    }
    return items;
}

void largest_first(std::vector<StorageItem>& items) {
    std::ranges::stable_sort(items, std::ranges::greater{}, &StorageItem::size);
}

}  // namespace

std::uint64_t folder_size(const fs::path& path) {
    Counted counted;
    return size_on_disk(path, counted);
}

std::vector<fs::path> subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    if (auto entries = platform::folder_entries(folder, platform::Links::Refused))
        for (const platform::FolderEntry& entry : *entries)
            if (entry.kind == platform::PathKind::Folder) found.push_back(folder / entry.name);
    return found;
}

namespace {

std::optional<StorageItem> data_part(const fs::path& data, const std::string& name, const std::string& label,
                                     ItemAction action, Counted& counted) {
    const fs::path path = data / name;
    if (!platform::path_facts(path)) return std::nullopt;
    return StorageItem{
        .action = action, .label = label, .detail = {}, .path = path, .size = size_on_disk(path, counted)};
}

}  // namespace

std::optional<StorageItem> data_part(const fs::path& data, const std::string& name, const std::string& label,
                                     ItemAction action) {
    Counted counted;
    return data_part(data, name, label, action, counted);
}

std::vector<StorageGroup> measure(const store::StoreHandle& store) {
    const fs::path data = store::data_dir();
    // One count for the whole page, so that its total is what the folders hold.
    Counted counted;
    std::vector<StorageItem> clones;
    std::vector<StorageItem> pull_copies;
    // The folders that a group or a row of its own measures.
    std::vector<fs::path> measured;
    for (const fs::path& github : pulls::github_copies_dirs()) {
        add_clones(github, clones, pull_copies, counted);
        measured.push_back(github);
    }
    for (StorageItem& clone : clones) {
        const auto n =
            std::ranges::count_if(pull_copies, [&](const StorageItem& c) { return inside(c.path, clone.path); });
        if (n > 0)
            clone.detail =
                fmt::format("Clone, for reviews and fixes \u00b7 removing it also removes its {} pull request {}", n,
                            n == 1 ? "copy" : "copies");
    }

    std::vector<StorageItem> tasks = task_items(store, counted);
    std::vector<StorageItem> copies;
    std::vector<fs::path> scanned = worktree_folders(store);
    for (const fs::path& root : store::copies_roots()) scanned.push_back(root / "tasks");
    measured.insert(measured.end(), scanned.begin(), scanned.end());
    for (const fs::path& folder : scanned) {
        if (auto drive = out_of_reach(folder)) {
            copies.push_back(unmeasured_folder(folder, *drive));
            continue;
        }
        for (const fs::path& copy : subfolders(folder)) {
            const bool a_task =
                std::ranges::any_of(tasks, [&](const StorageItem& task) { return store::same_path(task.path, copy); });
            if (a_task) continue;
            copies.push_back({.action = Remove{},
                              .label = name_text(copy),
                              .detail = folder.filename() == "tasks" ? "A task's worktree whose workspace is gone"
                                                                     : "Review or parallel-run copy",
                              .path = copy,
                              .size = size_on_disk(copy, counted)});
        }
    }

    std::vector<StorageItem> other;
    // The browser's profiles are measured where the browser itself keeps them.
    // Each is a part of the data folder unless the browser keeps it elsewhere.
    const auto part_of_data = [&](const fs::path& folder) {
        return store::path_text(platform::lexically_below(data, folder).value_or(folder));
    };
    const std::string browser_data = part_of_data(browser::profiles_root());
    const std::string browser_downloads = part_of_data(browser::downloads_root());
    const std::tuple<std::string, const char*, ItemAction> parts[] = {
        {"recordings", "Screen recordings", Clear{}},
        {"captures", "Screenshots sent to chats", Clear{}},
        {"logs", "Logs", Clear{}},
        {browser_data, "Browser data (cookies, cache)", Clear{}},
        // What the user chose to download is theirs: shown, never cleared here.
        {browser_downloads, "Files downloaded in the browser", Keep{}},
        {"unsaved", "Unsaved edits kept after a quit", Keep{}},
        {"quillmarch.db", "Chats and settings", Keep{}},
    };
    for (const auto& [name, label, action] : parts) {
        measured.push_back(data / name);
        if (auto item = data_part(data, name, label, action, counted)) other.push_back(std::move(*item));
    }
    // The database's journal files and every other part of the data folder
    // (the web view's data, kept terminals, themes, ...) are the program's
    // own: they count under the database's row, which keeps them, so that
    // the page's total is what the data folder holds.
    std::uint64_t rest = 0;
    const auto entries = platform::folder_entries(data, platform::Links::Refused);
    for (const platform::FolderEntry& entry : entries ? *entries : std::vector<platform::FolderEntry>()) {
        const fs::path part = data / entry.name;
        if (std::ranges::none_of(measured, [&](const fs::path& known) { return store::same_path(known, part); }))
            rest += size_on_disk(part, counted);
    }
    auto database = std::ranges::find(other, data / "quillmarch.db", &StorageItem::path);
    if (database != other.end())
        database->size += rest;
    else if (rest > 0)
        other.push_back(StorageItem{.action = Keep{},
                                    .label = "Chats and settings",
                                    .detail = {},
                                    .path = data / "quillmarch.db",
                                    .size = rest});

    for (auto* group : {&clones, &pull_copies, &tasks, &copies}) largest_first(*group);
    return {
        {std::move(clones), "GitHub clones", "One per repository you reviewed in the GitHub view."},
        {std::move(pull_copies), "Pull request copies", "Each reviewed or fixed pull request, checked out."},
        {std::move(tasks), "Tasks", "Worktrees of tasks; removing one also takes its workspace out of Quillmarch."},
        {std::move(copies), "Review and run copies", "Copies agents worked in; old ones are tidied away on their own."},
        {std::move(other), "Other data", "Recordings, screenshots, logs and the browser's data can be cleared."},
    };
}

base::Result<void> removal_job(const store::StoreHandle& store, const ItemAction& action, const fs::path& path) {
    if (const auto* task = std::get_if<RemoveTask>(&action))
        return remove_stored_item(store, StoredItemKind::Task, task->workspace, path);
    if (std::holds_alternative<Clear>(action))
        return remove_stored_item(store, StoredItemKind::FolderContents, 0, path);
    if (std::holds_alternative<Keep>(action)) return remove_stored_item(store, StoredItemKind::InUse, 0, path);
    return remove_stored_item(store, StoredItemKind::Copy, 0, path);
}

}  // namespace workspace::storage
