/*
 * Lists a folder tree with one or more workers that share a stack of folders still to read. A
 * worker takes a folder, reads its rule files, hands its regular files to its visitor and puts the
 * subfolders that are not ignored back on the stack. Each queued folder carries the rule chain of
 * the folders above it and an open descriptor of its parent, so rules and access pass down without
 * being looked up again. The workers stop when the stack is empty and no folder is being read, or
 * when a visitor quits; only then are the drives left out handed over.
 */
#include "search/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cores.h"
#include "base/thread_name.h"
#include "files/ignore_rules.h"
#include "platform/at_folder.h"
#include "platform/environment.h"
#include "platform/folder_below.h"
#include "platform/path_facts.h"
#include "platform/paths.h"

namespace search {

namespace fs = std::filesystem;

namespace {

// The rule files of one folder and of every folder above it, shared by the
// folders below; a folder without rule files shares its parent's node.
struct FolderRules {
    // The nearest folder above with rule files, null at the chain's end; following it goes from
    // the deepest rules to the shallowest.
    std::shared_ptr<const FolderRules> parent;
    files::IgnoreList dot_ignore;
    files::IgnoreList gitignore;
};

// Where rule paths are counted from: prefix plus a path relative to the root gives the path
// relative to the top. Outside a repository the prefix stays empty.
struct Repository {
    fs::path top;
    std::string prefix;  // the root relative to the top: "" or "a/b/"
    bool in_repository = false;
};

bool exists_no_follow(const fs::path& path) { return platform::names_anything(path); }

Repository find_repository(const fs::path& root) {
    for (fs::path dir = root;; dir = dir.parent_path()) {
        if (exists_no_follow(dir / ".git") || exists_no_follow(dir / ".jj")) {
            Repository repo{dir, {}, true};
            // With the top at /r and the root at /r/a/b, the relative path "a/b" becomes the
            // prefix "a/b/"; a root that is itself the top keeps "".
            if (const auto rel = platform::lexically_below(dir, root); rel && !rel->empty())
                repo.prefix = rel->generic_string() + "/";
            return repo;
        }
        // The parent of "/" is "/" again, and a relative path climbs to an empty one; either ends
        // the loop.
        if (dir == dir.parent_path() || dir.empty()) break;
    }
    return {root, {}, false};
}

std::optional<fs::path> user_global_excludes() {
    static const std::optional<fs::path> file = files::global_excludes_file(platform::current_environment());
    return file;
}

// The rule files of the folder `below` ("" or "a/b/") of `folder`.
std::shared_ptr<const FolderRules> read_folder_rules(std::shared_ptr<const FolderRules> parent,
                                                     const files::RuleFolder& folder, const std::string& below,
                                                     const std::string& key, bool in_repository) {
    auto dot_ignore = files::IgnoreList::read(folder, fs::path(below) / ".ignore", key);
    files::IgnoreList gitignore;
    if (in_repository) gitignore = files::IgnoreList::read(folder, fs::path(below) / ".gitignore", key);
    // Adding no node keeps the chain as short as the number of folders with rules, and lets it be
    // null when there are none.
    if (dot_ignore.empty() && gitignore.empty()) return parent;
    return std::make_shared<const FolderRules>(
        FolderRules{std::move(parent), std::move(dot_ignore), std::move(gitignore)});
}

struct Work {
    std::string path;                          // absolute
    std::string relative;                      // to the root, "" for the root
    std::shared_ptr<const FolderRules> rules;  // of the folders above this one
    // The folder that holds it, opened, from which it is opened by its name
    // alone, so that the kernel stops at a mount there; none for the root.
    std::shared_ptr<const platform::UniqueFd> parent = nullptr;
    std::string name = {};
};

class Walk {
public:
    Walk(const fs::path& root, const WalkOptions& options, platform::Crossing crossing)
        : m_root(root.lexically_normal()), m_crossing(crossing) {
        // Normalizing keeps a trailing slash: "/a/b/" has no filename and becomes "/a/b", while
        // "/" stays as it is.
        if (m_root.has_filename() == false && m_root != m_root.root_path()) m_root = m_root.parent_path();
        m_repo = find_repository(m_root);
        m_start = platform::walk_start(m_root);
        std::optional<files::RuleFolder> top;
        if (m_repo.in_repository) {
            auto global = options.global_excludes ? options.global_excludes : user_global_excludes();
            if (global) m_global = files::IgnoreList::read(platform::Unconfined{*global}, "");
            top = files::RuleFolder::open(m_repo.top);
            if (top) m_exclude = files::IgnoreList::read(*top, ".git/info/exclude", "");
        }
        // The folders from the repository's top down to the root's parent.
        std::shared_ptr<const FolderRules> above;
        const std::string& prefix = m_repo.prefix;
        if (!prefix.empty() && top) {
            std::vector<std::string> keys{""};
            // For the prefix "a/b/" the keys are "" and "a/". The root's own key "a/b/" is left
            // out, as read_folder reads those rules when it reaches the root.
            for (auto slash = prefix.find('/'); slash + 1 < prefix.size(); slash = prefix.find('/', slash + 1))
                keys.push_back(prefix.substr(0, slash + 1));
            for (const auto& key : keys) above = read_folder_rules(std::move(above), *top, key, key, true);
        }
        m_queue.push_back({m_root.string(), "", std::move(above)});
    }

    std::vector<platform::DriveLeftOut> drives_met() {
        std::lock_guard lock(m_mutex);
        return m_met;
    }

    // Runs on every walking thread at once. The lock is held only to take and return work, so
    // folders are read and visitors called outside it.
    void run_worker(const WalkVisitor& visit) {
        for (;;) {
            Work work;
            {
                std::unique_lock lock(m_mutex);
                // An empty queue alone does not end the walk: a folder still being read may add
                // subfolders, so a worker waits until m_active is 0 too.
                m_wake.wait(lock, [&] { return !m_queue.empty() || m_active == 0 || m_quit.load(); });
                if (m_quit.load() || m_queue.empty()) {
                    m_wake.notify_all();
                    return;
                }
                // The newest folder goes first, so the walk goes deep before it goes wide.
                work = std::move(m_queue.back());
                m_queue.pop_back();
                ++m_active;
            }
            std::vector<Work> found;
            read_folder(work, visit, found);
            {
                // The subfolders are queued and the count lowered under one lock. Were the count
                // lowered first on its own, a waiting worker could see no work and no reader, and
                // leave too early.
                std::lock_guard lock(m_mutex);
                for (auto& w : found) m_queue.push_back(std::move(w));
                --m_active;
            }
            // Wakes the others for new folders, for the end, or for a quit set in read_folder. As
            // the lock was taken after that store, no waiter misses it.
            m_wake.notify_all();
        }
    }

private:
    bool is_ignored(const FolderRules* rules, const std::string& relative, files::EntryKind kind) const {
        // Outside a repository the exclude and global lists were not read, so without a chain
        // nothing can be ignored.
        if (!rules && !m_repo.in_repository) return false;
        if (m_repo.prefix.empty()) return decide(rules, relative, kind);
        return decide(rules, m_repo.prefix + relative, kind);
    }

    bool decide(const FolderRules* rules, const std::string& path, files::EntryKind kind) const {
        // The whole chain is asked for ".ignore" before any ".gitignore". So a root ".ignore" that
        // keeps "a/x.log" beats an "a/.gitignore" that ignores it; the first verdict other than
        // None ends the search.
        for (auto* r = rules; r; r = r->parent.get())
            if (auto v = r->dot_ignore.decide(path, kind); v != files::Verdict::None)
                return v == files::Verdict::Ignored;
        for (auto* r = rules; r; r = r->parent.get())
            if (auto v = r->gitignore.decide(path, kind); v != files::Verdict::None)
                return v == files::Verdict::Ignored;
        if (auto v = m_exclude.decide(path, kind); v != files::Verdict::None) return v == files::Verdict::Ignored;
        return m_global.decide(path, kind) == files::Verdict::Ignored;
    }

    void read_folder(const Work& work, const WalkVisitor& visit, std::vector<Work>& found) {
        std::optional<platform::UniqueFd> opened = open_work(work);
        if (!opened) return;
        // The listing has a descriptor of its own: the folder's stays open
        // for the folders in it, while any of them waits its turn.
        auto held = std::make_shared<const platform::UniqueFd>(std::move(*opened));
        platform::UniqueFd listed(::fcntl(held->get(), F_DUPFD_CLOEXEC, 0));
        if (!listed) return;
        DIR* dir = ::fdopendir(listed.get());
        if (!dir) return;
        // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; released
        // here, it is not closed twice. Before that, a failure leaves the closing to `listed`.
        const int fd = std::move(listed).release();
        // With the prefix "a/b/", the folder "src" gets the key "a/b/src/", and the root gets
        // "a/b/".
        std::string key = work.relative.empty() ? m_repo.prefix : m_repo.prefix + work.relative + "/";
        auto rules =
            read_folder_rules(work.rules, files::RuleFolder::adopt(held, work.path), "", key, m_repo.in_repository);
        std::string path, relative;
        while (auto* entry = ::readdir(dir)) {
            if (m_quit.load(std::memory_order_relaxed)) break;
            std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name == ".git") continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report a type in the listing, so the entry itself is asked;
            // one that cannot be read is skipped.
            if (type == DT_UNKNOWN) {
                const auto facts = platform::entry_facts(fd, entry->d_name);
                if (!facts) continue;
                type = S_ISDIR(facts->st_mode) ? DT_DIR : S_ISREG(facts->st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type != DT_DIR && type != DT_REG) continue;
            // Built in place, so that an entry makes no string of its own.
            relative.assign(work.relative);
            if (!work.relative.empty()) relative += '/';
            relative += name;
            auto kind = type == DT_DIR ? files::EntryKind::Folder : files::EntryKind::File;
            // An ignored folder is never queued, so nothing below it is read, even a file that a
            // deeper rule would keep.
            if (is_ignored(rules.get(), relative, kind)) continue;
            if (type == DT_DIR) {
                path = work.path;
                // Only a walk from "/" has the slash already; adding another would give "//name".
                if (path.back() != '/') path += '/';
                path += name;
                // Both strings are moved from and assigned afresh for the next entry. The name is
                // copied, as the listing's buffer may be overwritten by the next readdir; sharing
                // `held` keeps this folder open until its last subfolder is done.
                found.push_back({std::move(path), std::move(relative), rules, held, std::string(name)});
                continue;
            }
            if (visit(WalkEntry{relative, fd, entry->d_name}) == WalkAction::Quit) {
                // Other workers see this before their next entry, and waiting ones when this
                // worker wakes them.
                m_quit.store(true);
                break;
            }
        }
        ::closedir(dir);
    }

    std::optional<platform::UniqueFd> open_work(const Work& work) {
        if (!work.parent) {
            base::Result<platform::UniqueFd> root = platform::open_named_folder(work.path, platform::Links::Refused);
            if (!root) return std::nullopt;
            return std::move(*root);
        }
        platform::FolderBelow below =
            platform::open_folder_below(work.parent->get(), work.name.c_str(), work.path, m_start, m_crossing);
        // Several workers may meet drives at once, so the list is changed under the lock.
        if (below.drive) {
            std::lock_guard lock(m_mutex);
            m_met.push_back({std::move(*below.drive), work.path});
        }
        if (!below.folder) return std::nullopt;
        return std::move(below.folder);
    }

    // The root, crossing, start, repository and two ignore lists are set in the constructor and
    // only read afterwards, so workers use them without the lock.
    fs::path m_root;
    platform::Crossing m_crossing;
    platform::WalkStart m_start;
    std::vector<platform::DriveLeftOut> m_met;
    Repository m_repo;
    files::IgnoreList m_global;
    files::IgnoreList m_exclude;
    // Guards m_queue, m_active and m_met; m_quit is atomic because it is also read while folders
    // are listed, without the lock.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Work> m_queue;
    // Folders taken from the queue whose subfolders have not been added yet.
    std::size_t m_active = 0;
    std::atomic<bool> m_quit = false;
};

// The drives the walk left out, told on the thread that asked for it.
std::vector<platform::DriveLeftOut> hand_over(Walk& walk) {
    std::vector<platform::DriveLeftOut> met = walk.drives_met();
    platform::hand_drives_met_over(met, "search::walk");
    return met;
}

}  // namespace

std::size_t parallel_walk_threads() { return std::clamp<std::size_t>(base::usable_cores(), 1, 12); }

std::vector<platform::DriveLeftOut> walk(const fs::path& root, const WalkOptions& options,
                                         const std::function<WalkVisitor()>& make_visitor) {
    // The walk's own threads may wait; whether it enters a drive is the
    // asking thread's to say.
    Walk walk(root, options, platform::crossing_here());
    // A count of 0 is taken as 1, as with no worker nothing would be walked.
    std::size_t threads = std::max<std::size_t>(options.threads, 1);
    if (threads == 1) {
        walk.run_worker(make_visitor());
        return hand_over(walk);
    }
    std::vector<WalkVisitor> visitors;
    visitors.reserve(threads);
    // The visitors are all made here, on the calling thread, before any worker starts. The vector
    // then no longer changes, so the references the workers hold stay valid.
    for (std::size_t i = 0; i < threads; ++i) visitors.push_back(make_visitor());
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        workers.emplace_back([&walk, &visitor = visitors[i]] {
            base::set_current_thread_name("Folder walk");
            walk.run_worker(visitor);
        });
    // Destroying a jthread joins it, so every worker has finished and the list of drives is
    // complete before it is handed over.
    workers.clear();
    return hand_over(walk);
}

}  // namespace search
