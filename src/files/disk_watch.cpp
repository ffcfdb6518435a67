#include "files/disk_watch.h"

#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/folder_below.h"
#include "platform/leftovers.h"
#include "platform/path_facts.h"
#include "platform/path_looks.h"
#include "platform/paths.h"

namespace files {
namespace fs = std::filesystem;

namespace {

constexpr const char* log_target = "qm_files::watcher";

constexpr std::uint32_t folder_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool holds(const std::string& folder, const std::string& path) { return platform::lexically_holds(folder, path); }

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string key_of(const fs::path& path) {
    auto text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A temporary file younger than this may be a write under way on another
// machine that shares the folder.
constexpr std::chrono::seconds leftover_settle_time{60};

bool in_work_tree(const fs::path& folder) {
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (platform::path_facts(at / ".git")) return true;
        if (at == at.parent_path()) break;
    }
    return false;
}

// Removes from a folder first watched the temporary files of atomic writes a
// crash left there, save those git tracks. The earlier versions' shapes
// are names a user's file may have too and stay.
void remove_crash_leftovers(const fs::path& folder, const TrackedNames& tracked) {
    std::vector<std::string> names = platform::settled_atomic_leftovers(folder, leftover_settle_time);
    if (names.empty()) return;
    if (in_work_tree(folder)) {
        if (!tracked) return;
        auto kept = tracked(folder, names);
        if (!kept) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "kept the temporary files a crash left in {}: {}",
                      folder.string(), kept.error().with_causes());
            return;
        }
        std::erase_if(names, [&](const std::string& name) { return std::ranges::find(*kept, name) != kept->end(); });
    }
    for (const std::string& name : names)
        if (platform::remove_if_leftover(folder / name))
            QM_LOG_TO(log_target, base::log::Level::Info, "removed {}, the temporary file of a save a crash cut short",
                      (folder / name).string());
}

}  // namespace

struct DiskWatch::State {
    struct Client {
        std::uint64_t id = 0;
        std::string root;
        WatchDepth depth = WatchDepth::Tree;
        DiskEventHandler handler;
        bool told_limit = false;
    };
    struct Folder {
        std::string path;
        std::vector<std::uint64_t> holders;
    };

    State(platform::Inotify inotify, TrackedNames tracked) : inotify(std::move(inotify)), tracked(std::move(tracked)) {}

    std::mutex mutex;
    platform::Inotify inotify;
    TrackedNames tracked;
    std::atomic<bool> stopping{false};
    std::uint64_t next_id = 1;
    std::vector<Client> clients;
    std::unordered_map<int, Folder> by_watch;
    std::unordered_map<std::string, int> by_path;
    std::unordered_map<std::uint32_t, std::string> moved_from;

    // ----- Under the lock

    Client* client(std::uint64_t id) {
        auto it = std::ranges::find(clients, id, &Client::id);
        return it == clients.end() ? nullptr : &*it;
    }
    bool covers(const Client& c, const std::string& path) const {
        return c.depth == WatchDepth::Tree ? holds(c.root, path) : (path == c.root || parent_of(path) == c.root);
    }
    // The trees that follow a folder at `path`.
    std::vector<std::uint64_t> tree_holders(const std::string& path) const {
        std::vector<std::uint64_t> ids;
        for (const auto& c : clients)
            if ((c.depth == WatchDepth::Tree && holds(c.root, path)) || c.root == path) ids.push_back(c.id);
        return ids;
    }
    void deliver(const DiskEvent& event, const std::string& path) {
        for (auto& c : clients)
            if (covers(c, path)) c.handler(event);
    }
    void tell_limit(const std::vector<std::uint64_t>& ids) {
        for (auto id : ids) {
            auto* c = client(id);
            if (!c || c->told_limit) continue;
            c->told_limit = true;
            c->handler(DiskEvent{.kind = DiskEvent::Kind::WatchLimit, .path = c->root});
        }
    }
    void forget(int wd) {
        auto it = by_watch.find(wd);
        if (it == by_watch.end()) return;
        if (auto p = by_path.find(it->second.path); p != by_path.end() && p->second == wd) by_path.erase(p);
        by_watch.erase(it);
    }

    // A folder the walk down has open, and the name the kernel gives it:
    // the root's landing once, then its names below, which follow no link.
    struct Held {
        platform::UniqueFd folder;
        std::string place;
    };

    // Watches the folder for `ids`, then, for the trees among them, every
    // folder below it. With `report`, every entry found is reported as
    // changed: it was made before its folder's watch existed. `held` is the
    // folder as the walk down opened it from its parent; a folder named
    // alone (a root, one made meanwhile) is opened and landed here.
    base::Result<void> watch_folder(const std::string& path, const std::vector<std::uint64_t>& ids, bool report,
                                    Held held = {}) {
        auto wd = inotify.add_watch(path, folder_mask);
        if (!wd) {
            if (wd.error().is(platform::WatchErrorKind::Limit)) tell_limit(ids);
            return std::unexpected(wd.error());
        }
        if (auto old = by_path.find(path); old != by_path.end() && old->second != *wd) forget(old->second);
        auto& folder = by_watch[*wd];
        // A save killed half-way may have left its temporary file here; once
        // the folder is watched, its removal reaches the views too.
        const bool first_watch = folder.path.empty();
        if (folder.path != path) {
            if (!folder.path.empty()) by_path.erase(folder.path);
            folder.path = path;
        }
        by_path[path] = *wd;
        bool descend = false;
        for (auto id : ids) {
            if (std::ranges::find(folder.holders, id) == folder.holders.end()) folder.holders.push_back(id);
            if (auto* c = client(id); c && c->depth == WatchDepth::Tree) descend = true;
        }
        if (first_watch) remove_crash_leftovers(path, tracked);
        if (!descend && !report) return {};
        if (!held.folder) {
            held.folder = platform::open_named_folder(path, platform::Links::Followed).value_or(platform::UniqueFd{});
            if (!held.folder) return {};
            held.place = platform::path_of_open(held.folder.get()).value_or(path).string();
        }
        auto entries = platform::entries_of_folder(held.folder.get());
        if (!entries) return {};
        for (const platform::FolderEntry& entry : *entries) {
            auto child = join(path, entry.name);
            if (report) deliver(DiskEvent{.kind = DiskEvent::Kind::Changed, .path = child}, child);
            if (!descend || entry.kind != platform::PathKind::Folder) continue;
            // A drive mounted inside the tree is left unwatched, as a
            // drive's own folders are: its watch and its listing would wait
            // on its server from whichever thread asked. The kernel, asked
            // to stop at a mount on the name below the folder already
            // opened, decides; only a crossing is asked of the mount table.
            // A declared drive, a plain folder to the kernel, is matched at
            // the place the kernel gives the folder, links on the way to
            // the tree included.
            std::string place = join(held.place, entry.name);
            platform::FolderBelow opened = platform::open_folder_below(
                held.folder.get(), entry.name.c_str(), place, platform::WalkStart{}, platform::Crossing::LeftOut);
            if (opened.drive || !opened.folder) continue;
            std::vector<std::uint64_t> below;
            for (auto id : ids)
                if (auto* c = client(id); c && c->depth == WatchDepth::Tree) below.push_back(id);
            (void)watch_folder(child, below, report, Held{std::move(opened.folder), std::move(place)});
        }
        return {};
    }

    void release(std::uint64_t id) {
        for (auto it = by_watch.begin(); it != by_watch.end();) {
            std::erase(it->second.holders, id);
            if (it->second.holders.empty()) {
                inotify.remove_watch(it->first);
                by_path.erase(it->second.path);
                it = by_watch.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(clients, [&](const Client& c) { return c.id == id; });
    }

    // A folder moved inside the watched trees keeps its watches (they follow
    // the inode); their paths and holders follow the new place.
    void rekey(const std::string& from, const std::string& to) {
        std::vector<int> moved;
        for (auto& [wd, folder] : by_watch)
            if (holds(from, folder.path)) moved.push_back(wd);
        for (int wd : moved) {
            auto& folder = by_watch[wd];
            by_path.erase(folder.path);
            folder.path = to + folder.path.substr(from.size());
            by_path[folder.path] = wd;
            folder.holders = tree_holders(folder.path);
            if (folder.holders.empty()) {
                inotify.remove_watch(wd);
                forget(wd);
            }
        }
    }

    void drop_subtree(const std::string& path) {
        std::vector<int> gone;
        for (auto& [wd, folder] : by_watch)
            if (holds(path, folder.path)) gone.push_back(wd);
        for (int wd : gone) {
            inotify.remove_watch(wd);
            forget(wd);
        }
    }

    void handle(const platform::InotifyEvent& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& c : std::vector<Client>(clients))
                if (c.depth == WatchDepth::Tree) (void)watch_folder(c.root, {c.id}, false);
            for (auto& c : clients) c.handler(DiskEvent{.kind = DiskEvent::Kind::Overflow, .path = c.root});
            return;
        }
        auto it = by_watch.find(event.watch);
        if (it == by_watch.end()) return;
        if (event.mask & IN_IGNORED) {
            forget(event.watch);
            return;
        }
        std::string folder = it->second.path;
        if (event.name.empty()) {
            // The folder's parent reports the folder itself, except for a root.
            bool is_root = std::ranges::any_of(clients, [&](const Client& c) { return c.root == folder; });
            if (is_root && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
                deliver(DiskEvent{.kind = DiskEvent::Kind::Changed, .path = folder}, folder);
            return;
        }
        std::string path = join(folder, event.name);
        const PathChange change = (event.mask & (IN_CREATE | IN_MOVED_TO))     ? PathChange::Created
                                  : (event.mask & (IN_DELETE | IN_MOVED_FROM)) ? PathChange::Deleted
                                                                               : PathChange::Changed;
        deliver(DiskEvent{.kind = DiskEvent::Kind::Changed, .path = path, .change = change}, path);
        if (!(event.mask & IN_ISDIR)) return;
        if (event.mask & IN_MOVED_FROM) {
            moved_from[event.cookie] = path;
        } else if (event.mask & IN_MOVED_TO) {
            if (auto from = moved_from.find(event.cookie); from != moved_from.end()) {
                rekey(from->second, path);
                moved_from.erase(from);
            } else if (auto ids = tree_holders(path); !ids.empty()) {
                (void)watch_folder(path, ids, true);
            }
        } else if (event.mask & IN_CREATE) {
            if (auto ids = tree_holders(path); !ids.empty()) (void)watch_folder(path, ids, true);
        }
    }
};

base::Result<std::shared_ptr<DiskWatch>> DiskWatch::start(DiskWatchOptions options) {
    auto inotify = platform::Inotify::open(std::move(options.add_watch));
    if (!inotify) return std::unexpected(inotify.error());
    std::shared_ptr<DiskWatch> watch(
        new DiskWatch(std::make_shared<State>(std::move(*inotify), std::move(options.tracked))));
    watch->m_thread = std::jthread([self = watch.get()] { self->run(); });
    return watch;
}

DiskWatch::DiskWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {}

DiskWatch::~DiskWatch() {
    m_state->stopping = true;
    m_state->inotify.wake();
    if (m_thread.joinable()) m_thread.join();
}

void DiskWatch::run() {
    base::set_current_thread_name("qm-disk-watch");
    auto& s = *m_state;
    while (!s.stopping) {
        auto events = s.inotify.wait();
        if (s.stopping) break;
        if (!events) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "the disk watch stopped: {}", events.error().with_causes());
            break;
        }
        std::lock_guard lock(s.mutex);
        for (const auto& event : *events) s.handle(event);
        // A folder moved out of every tree has no second half.
        for (const auto& [cookie, path] : s.moved_from) s.drop_subtree(path);
        s.moved_from.clear();
    }
}

base::Result<DiskWatch::Registration> DiskWatch::watch(const fs::path& folder, WatchDepth depth,
                                                       DiskEventHandler handler) {
    auto root = key_of(folder);
    std::lock_guard lock(m_state->mutex);
    auto id = m_state->next_id++;
    m_state->clients.push_back(State::Client{.id = id, .root = root, .depth = depth, .handler = std::move(handler)});
    auto watched = m_state->watch_folder(root, {id}, false);
    if (!watched && !watched.error().is(platform::WatchErrorKind::Limit)) {
        m_state->release(id);
        return std::unexpected(watched.error());
    }
    return Registration(m_state, id);
}

std::size_t DiskWatch::watch_count() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->by_watch.size();
}

DiskWatch::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}

DiskWatch::Registration& DiskWatch::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        Registration dropped(std::move(*this));
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

DiskWatch::Registration::~Registration() {
    auto state = m_state.lock();
    if (!state || !m_id) return;
    std::lock_guard lock(state->mutex);
    state->release(m_id);
}

}  // namespace files
