// The disk watch beside a bare kernel watch loop over the same 20,000
// folders, the watch filter over an install-sized burst of 50,000 events, and
// the rebuild of a 20,000-entry tree's items.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "files/disk_watch.h"
#include "files/file_tree_model.h"
#include "files/watch_filter.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

// Times the disk watch, a plain inotify loop, the watch filter and the rebuild of a tree's items.
// The first three share one folder tree on disk, which is made on first use and removed when the
// process ends, so its making falls outside the timed loops. The last one needs no disk and fills
// its model from listings in memory.
struct Folders {
    fs::path root;
    Folders() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "qm-files-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        bench_support::scratch_folders(root / ".git");
        for (int a = 0; a < 200; ++a)
            for (int b = 0; b < 100; ++b) bench_support::scratch_folders(root / fmt::format("d{}/e{}", a, b));
    }
    ~Folders() {
        // With an error_code, a failed removal is reported through ec instead of being thrown out
        // of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Folders& folders() {
    // The library may call a benchmark function several times to settle its iteration count; the
    // static keeps the folders from being made again each time.
    static Folders f;
    return f;
}

void BM_WatchTwentyThousandFolders(benchmark::State& state) {
    auto& tree = folders();
    for (auto _ : state) {
        auto disk = files::DiskWatch::start();
        if (!disk) state.SkipWithError("no disk watch");
        // hold is declared after disk and so is destroyed first. Both are torn down within the
        // iteration, so the time covers ending the watch too.
        auto hold = (*disk)->watch(tree.root, files::WatchDepth::Tree, [](const files::DiskEvent&) {});
        benchmark::DoNotOptimize(hold);
    }
}
BENCHMARK(BM_WatchTwentyThousandFolders)->Unit(benchmark::kMillisecond);

void BM_BareInotifyLoop(benchmark::State& state) {
    auto& tree = folders();
    for (auto _ : state) {
        int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd, tree.root.c_str(), IN_CREATE | IN_DELETE | IN_MODIFY);
        // inotify does not watch below a folder, so each folder needs its own call. Finding the
        // folders is part of the timed work.
        for (const fs::path& folder : bench_support::scratch_folders_below(tree.root))
            ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MODIFY);
        ::close(fd);
    }
}
BENCHMARK(BM_BareInotifyLoop)->Unit(benchmark::kMillisecond);

// An install: 50,000 changes under node_modules, which nobody shows.
void BM_FilterInstallBurst(benchmark::State& state) {
    auto& tree = folders();
    auto interests = std::make_shared<files::InterestRegistry>();
    // The one registered interest is src, while the events all lie under node_modules, so none of
    // them touches a path that was asked for.
    interests->set(interests->new_key(), files::InterestRegistry::PathSet{(tree.root / "src").string()});
    // rx stays in scope to the end, which keeps the channel's receiving side alive while the
    // filter holds the sender.
    auto [tx, rx] = runtime::unbounded_channel<files::WatchMessage>();
    files::WatchFilter filter(tree.root, files::IgnoreRules::for_watch(tree.root), interests, std::move(tx));
    std::vector<files::DiskEvent> events;
    // Event 123 becomes pkg2/lib/file23.js: 1,000 packages of 50 files each.
    for (int i = 0; i < 50000; ++i)
        events.push_back({.kind = files::DiskEvent::Kind::Changed,
                          .path = tree.root / fmt::format("node_modules/pkg{}/lib/file{}.js", i / 50, i % 50)});
    for (auto _ : state)
        for (const auto& event : events) filter.handle(event);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 50000);
}
BENCHMARK(BM_FilterInstallBurst)->Unit(benchmark::kMillisecond);

void BM_RebuildTwentyThousandItems(benchmark::State& state) {
    files::FileTreeModel model;
    // listings[0] is the root's listing. It is reached by index on each round because the
    // push_back below may move the vector's storage.
    std::vector<files::FolderListing> listings(1);
    for (int a = 0; a < 200; ++a) {
        auto folder = fmt::format("d{}", a);
        listings[0].children.push_back({.name = folder, .is_dir = true});
        files::FolderListing listing{.folder = folder};
        for (int b = 0; b < 100; ++b) listing.children.push_back({.name = fmt::format("f{}.txt", b)});
        listings.push_back(std::move(listing));
        // Each folder is opened, so that its 100 files count towards the items and not just the
        // 200 folders.
        model.set_expanded(folder, true);
    }
    model.apply_listings(listings);
    for (auto _ : state) benchmark::DoNotOptimize(model.build_items());
}
BENCHMARK(BM_RebuildTwentyThousandItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
