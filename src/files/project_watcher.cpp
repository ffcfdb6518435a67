/*
 * Turns raw disk events into batched events for subscribers. A handler given to the shared disk
 * watch puts messages into an inbox, and a task wakes, waits out a window, takes the whole inbox
 * and emits what it held. The disk watch, the settings and weak links to the folder watchers sit
 * in one global of the app, made on first need, so a setting has to be given before the watchers
 * it is meant for. A watcher that cannot watch is still returned and simply stays silent.
 */
#include "files/project_watcher.h"

#include <algorithm>

#include "base/log.h"
#include "platform/drive_map.h"

namespace files {
namespace fs = std::filesystem;

namespace {

constexpr const char* log_target = "qm_files::watcher";

// Component by component, each by its bytes.
bool path_less(const fs::path& a, const fs::path& b) {
    // Whole components keep a folder next to its contents: "/w/a/b" sorts before "/w/a.txt"
    // because "a" is less than "a.txt", while as plain strings "." would come before "/".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

void sort_unique(std::vector<fs::path>& paths) {
    // unique drops only neighbours, so equal paths must first be brought together by the sort.
    std::ranges::sort(paths, path_less);
    auto tail = std::ranges::unique(paths, [](const fs::path& a, const fs::path& b) { return a == b; });
    paths.erase(tail.begin(), tail.end());
}

void ensure_registry(runtime::App& app) {
    // Set only when absent: a second registry would drop the disk watch, the settings and the
    // known roots.
    if (!app.has_global<WatchRegistry>()) app.set_global(WatchRegistry{});
}

std::shared_ptr<DiskWatch> disk_watch(runtime::App& app) {
    ensure_registry(app);
    return app.update_global<WatchRegistry>([](WatchRegistry& registry) -> std::shared_ptr<DiskWatch> {
        if (!registry.disk) {
            // The tracked names are handed over at the start, so a later use_tracked_names does
            // not reach a watch already running.
            auto started = DiskWatch::start({.tracked = registry.tracked});
            if (!started) {
                QM_LOG_TO(log_target, base::log::Level::Warn, "cannot watch project folder: {}",
                          started.error().with_causes());
                // A failed start is not remembered, so the next watcher made tries again.
                return nullptr;
            }
            registry.disk = std::move(*started);
        }
        return registry.disk;
    });
}

// The shared pointers are taken by value so that the coroutine's frame keeps them across each
// wait. The watcher is held weakly, so its own task does not keep it alive.
runtime::Task<void> run_batches(runtime::WeakEntity<ProjectWatcher> self, runtime::App& app,
                                std::shared_ptr<WatchInbox> inbox,
                                std::shared_ptr<runtime::Receiver<std::monostate>> wake) {
    while (true) {
        auto first = co_await wake->recv();
        if (!first) co_return;
        // A fixed window from the first news: a burst becomes one batch.
        co_await app.timer(watch_batch_window);
        WatchNews news = inbox->take();
        // News put during the window can leave another wake behind after take() has already
        // fetched it; that round finds nothing and waits again.
        if (news.empty()) continue;

        // Only the path lists are moved out; the `limit` flag is still read from `news` below.
        FilesChanged changed{.paths = std::move(news.changed),
                             .created = std::move(news.created),
                             .deleted = std::move(news.deleted),
                             .rescan = news.rescan};
        IgnoredFilesChanged ignored{.paths = std::move(news.ignored)};
        sort_unique(changed.paths);
        sort_unique(changed.created);
        sort_unique(changed.deleted);
        sort_unique(ignored.paths);
        auto done = self.update(app, [&](ProjectWatcher&, runtime::Context<ProjectWatcher>& cx) {
            // `paths` alone decides whether the event goes out; `created` and `deleted` only
            // describe some of its entries.
            if (!changed.paths.empty()) cx.emit(std::move(changed));
            if (!ignored.paths.empty()) cx.emit(std::move(ignored));
            if (news.limit) cx.emit(WatchLimitReached{});
        });
        // The watcher is gone, so nobody is left to tell.
        if (!done) co_return;
    }
}

}  // namespace

std::string watch_root_key(const fs::path& root) {
    // Works on the text alone: "/w//app/./" becomes "/w/app", and "/" stays because the loop keeps
    // the last character. Links are not resolved, so two names of one folder through a link give
    // two keys.
    auto text = root.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

ProjectWatcher ProjectWatcher::make(const fs::path& root, const fs::path& watched, WatchDepth depth, bool single_file,
                                    runtime::Context<ProjectWatcher>& cx) {
    ProjectWatcher w;
    w.m_root = root;
    // Each early return leaves `m_watch` empty, so is_watching() is false while root() and
    // interests() still work. This check comes first so that an unwatched root does not start the
    // shared disk watch.
    if (leaves_unwatched(cx.app(), root)) return w;
    w.m_disk = disk_watch(cx.app());
    if (!w.m_disk) return w;
    // One slot is enough: a wake carries no news, and one waiting wake leads to a take of
    // everything.
    auto [wake_tx, wake_rx] = runtime::bounded_channel<std::monostate>(1);
    const auto* registry = cx.app().try_global<WatchRegistry>();
    auto inbox = std::make_shared<WatchInbox>(fs::path(watch_root_key(root)),
                                              registry ? registry->inbox_bound : watch_inbox_bound, std::move(wake_tx));
    auto interests = std::make_shared<InterestRegistry>();
    std::shared_ptr<WatchFilter> filter;
    DiskEventHandler handler;
    if (single_file) {
        // A lone file: only its own path counts, without ignore rules.
        auto file = watch_root_key(root);
        // The folder's watch also tells of sibling files, which are dropped here. After an
        // overflow the file's own event may be among the lost ones, so it is reported as changed.
        // The handler captures shared pointers, not the local `w`.
        handler = [file, inbox, counter = w.m_file_messages](const DiskEvent& event) {
            if (event.kind == DiskEvent::Kind::Changed && watch_root_key(event.path) == file)
                inbox->put({.kind = WatchMessage::Kind::Changed, .path = event.path});
            else if (event.kind == DiskEvent::Kind::Overflow)
                inbox->put({.kind = WatchMessage::Kind::Changed, .path = fs::path(file)});
            else
                return;
            counter->fetch_add(1);
        };
    } else {
        filter = std::make_shared<WatchFilter>(watched, IgnoreRules::for_watch(watched), interests, inbox);
        handler = [filter](const DiskEvent& event) { filter->handle(event); };
    }
    // Events may come from here on, before the task below runs; the inbox and its wake already
    // exist to hold them.
    auto registration = w.m_disk->watch(watched, depth, std::move(handler));
    if (!registration) {
        QM_LOG_TO(log_target, base::log::Level::Warn, "cannot watch {}: {}", watched.string(),
                  registration.error().with_causes());
        return w;
    }
    w.m_watch = std::move(*registration);
    w.m_filter = std::move(filter);
    // Replaces the default registry by the one the filter reads, so that interests registered
    // through the watcher take effect.
    w.m_interests = std::move(interests);
    w.m_inbox = inbox;
    // This lambda is no coroutine: it passes its captures on as arguments, which run_batches keeps
    // in its own frame.
    w.m_batches = cx.spawn([inbox, wake = std::make_shared<runtime::Receiver<std::monostate>>(std::move(wake_rx))](
                               runtime::WeakEntity<ProjectWatcher> self, runtime::App& app) {
        return run_batches(self, app, inbox, wake);
    });
    return w;
}

runtime::Entity<ProjectWatcher> ProjectWatcher::shared(const fs::path& root, runtime::App& app) {
    auto key = watch_root_key(root);
    if (const auto* registry = app.try_global<WatchRegistry>()) {
        if (auto it = registry->roots.find(key); it != registry->roots.end())
            if (auto live = it->second.upgrade()) return live;
    }
    auto watcher = app.new_entity<ProjectWatcher>([&](runtime::Context<ProjectWatcher>& cx) {
        // The key serves as the path too, so root() gives the normal form whatever spelling the
        // caller used.
        return make(fs::path(key), fs::path(key), WatchDepth::Tree, false, cx);
    });
    // Needed even after make, which returns before any registry exists when the root is left
    // unwatched.
    ensure_registry(app);
    app.update_global<WatchRegistry>([&](WatchRegistry& registry) {
        std::erase_if(registry.roots, [](const auto& entry) { return entry.second.is_released(); });
        registry.roots[key] = watcher.downgrade();
    });
    return watcher;
}

runtime::Entity<ProjectWatcher> ProjectWatcher::for_file(const fs::path& file, runtime::App& app) {
    return app.new_entity<ProjectWatcher>([&](runtime::Context<ProjectWatcher>& cx) {
        auto folder = fs::path(watch_root_key(file)).parent_path();
        // "a.txt" has no parent and "/" is its own, so neither has a folder to watch and the
        // watcher stays silent.
        if (folder.empty() || folder == file) {
            ProjectWatcher w;
            w.m_root = file;
            return w;
        }
        return make(file, folder, WatchDepth::Folder, true, cx);
    });
}

std::shared_ptr<DiskWatch> ProjectWatcher::disk(runtime::App& app) { return disk_watch(app); }

void ProjectWatcher::use_tracked_names(runtime::App& app, TrackedNames tracked) {
    ensure_registry(app);
    app.update_global<WatchRegistry>([&](WatchRegistry& registry) { registry.tracked = std::move(tracked); });
}

bool ProjectWatcher::has_tracked_names(const runtime::App& app) {
    const auto* registry = app.try_global<WatchRegistry>();
    return registry && registry->tracked;
}

void ProjectWatcher::leave_unwatched(runtime::App& app, std::function<bool(const fs::path&)> unwatched) {
    ensure_registry(app);
    app.update_global<WatchRegistry>([&](WatchRegistry& registry) { registry.unwatched = std::move(unwatched); });
}

bool ProjectWatcher::leaves_unwatched(const runtime::App& app, const fs::path& root) {
    const auto* registry = app.try_global<WatchRegistry>();
    // A given rule replaces the drive check altogether, so it must answer for network drives as
    // well.
    if (registry && registry->unwatched) return registry->unwatched(root);
    return platform::drive_at(root).has_value();
}

void ProjectWatcher::use_inbox_bound(runtime::App& app, std::size_t bound) {
    ensure_registry(app);
    app.update_global<WatchRegistry>([&](WatchRegistry& registry) { registry.inbox_bound = bound; });
}

void ProjectWatcher::use_disk_watch(runtime::App& app, std::shared_ptr<DiskWatch> disk) {
    ensure_registry(app);
    // Watchers made earlier keep the disk watch they started with through their own pointer.
    app.update_global<WatchRegistry>([&](WatchRegistry& registry) { registry.disk = std::move(disk); });
}

}  // namespace files
