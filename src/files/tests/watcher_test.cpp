/*
 * Follows a file change from the kernel to the program's subscribers. DiskWatch turns inotify
 * events on real folders into DiskEvents, WatchFilter drops or classes them by ignore rules, git
 * paths and registered interests, and ProjectWatcher gathers what is left into one batch per time
 * window. Two clocks are in play: the disk thread needs real time, so tests poll for it, while the
 * batch window closes only when a test advances the app's clock. A test therefore subscribes,
 * changes files, waits for messages to be counted, and then advances the clock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "files/disk_watch.h"
#include "files/project_watcher.h"
#include "files/watch_filter.h"
#include "platform/drive_map.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "test_support/log_capture.h"
#include "test_support/own_mounts.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using files::DiskEvent;
using files::WatchMessage;
using namespace std::chrono_literals;

// ----- The filter

TEST(WatchFilter, lets_through_what_views_show_and_git_files_that_matter) {
    qm_test::TempDir dir;
    dir.mkdir(".git/info");
    dir.write(".gitignore", "*.log\n!node_modules/\nbuild/\n");
    dir.write(".git/info/exclude", "secret.txt\n");
    dir.write("sub/.gitignore", "*.c\n");
    auto root = dir.path().string();
    auto interests = std::make_shared<files::InterestRegistry>();
    auto [tx, rx] = runtime::unbounded_channel<WatchMessage>();
    files::WatchFilter filter(dir.path(), files::IgnoreRules::for_watch(dir.path()), interests, std::move(tx));
    // Registering a folder asks for its direct children, not for what lies deeper:
    // node_modules/a.js comes through below and node_modules/lib/a.js does not. A registered file,
    // such as open.log, is matched by its own path.
    interests->set(interests->new_key(), files::InterestRegistry::PathSet{root + "/node_modules", root + "/open.log"});

    using K = WatchMessage::Kind;
    struct Row {
        const char* path;
        std::optional<K> kind;
    };
    // Several rows pin down where the filter departs from plain gitignore rules. The
    // "!node_modules/" line does not bring that folder back, the "*.c" of sub/.gitignore is not
    // applied to sub/x.c, and Pods is dropped while pods is kept, so case counts. Inside .git a
    // short list of names passes; lock files, logs and objects do not. The .github row guards
    // against matching .git as a mere prefix.
    const Row rows[] = {
        {"/node_modules", K::Changed},  // the folder itself, tested as a file
        {"/node_modules/a.js", K::IgnoredChanged},
        {"/node_modules/lib/a.js", std::nullopt},
        {"/web/node_modules/x/y.js", std::nullopt},
        {"/open.log", K::IgnoredChanged},
        {"/other.log", std::nullopt},
        {"/secret.txt", std::nullopt},
        {"/sub/x.c", K::Changed},
        {"/build/out.o", std::nullopt},
        {"/pods/x", K::Changed},
        {"/Pods/x", std::nullopt},
        {"/src/main.cpp", K::Changed},
        {"/.git", std::nullopt},
        {"/.git/HEAD", K::Changed},
        {"/.git/index", K::Changed},
        {"/.git/FETCH_HEAD", K::Changed},
        {"/.git/MERGE_HEAD", K::Changed},
        {"/.git/packed-refs", K::Changed},
        {"/.git/refs/heads/main", K::Changed},
        {"/.git/refs/heads/main.lock", std::nullopt},
        {"/.git/index.lock", std::nullopt},
        {"/.git/logs/HEAD", std::nullopt},
        {"/.git/ORIG_HEAD", std::nullopt},
        {"/.git/COMMIT_EDITMSG", std::nullopt},
        {"/.git/objects/ab/cdef", std::nullopt},
        {"/.github/workflows/ci.yml", K::Changed},
    };
    for (const auto& row : rows) EXPECT_EQ(filter.decide(root + row.path), row.kind) << row.path;

    // Three events go in and two messages come out: the deep node_modules path is dropped without
    // a trace, and an overflow becomes a Rescan of the root, because it does not say which paths
    // were lost.
    filter.handle(DiskEvent{.kind = DiskEvent::Kind::Changed, .path = root + "/node_modules/lib/a.js"});
    filter.handle(DiskEvent{.kind = DiskEvent::Kind::Changed, .path = root + "/a.txt"});
    filter.handle(DiskEvent{.kind = DiskEvent::Kind::Overflow, .path = root});
    EXPECT_EQ(rx.try_recv(), (WatchMessage{.kind = K::Changed, .path = root + "/a.txt"}));
    EXPECT_EQ(rx.try_recv(), (WatchMessage{.kind = K::Rescan, .path = root}));
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(InterestRegistry, keys_count_up_and_sets_replace_or_remove) {
    files::InterestRegistry registry;
    EXPECT_EQ(registry.new_key(), 0u);
    EXPECT_EQ(registry.new_key(), 1u);
    EXPECT_EQ(registry.new_key(), 2u);
    registry.set(1, files::InterestRegistry::PathSet{"/w/a"});
    // Setting a key again replaces its set, so the count stays at one and a single removal is
    // enough to clear it.
    registry.set(1, files::InterestRegistry::PathSet{"/w/a"});
    EXPECT_EQ(registry.key_count(), 1u);
    // The second argument is the parent of the first. /w/a/x is wanted because its parent is
    // registered; /w/a/x/y is not, since neither it nor /w/a/x is in the set.
    EXPECT_TRUE(registry.wants("/w/a/x", "/w/a"));
    EXPECT_FALSE(registry.wants("/w/a/x/y", "/w/a/x"));
    registry.set(1, std::nullopt);
    EXPECT_EQ(registry.key_count(), 0u);
    EXPECT_FALSE(registry.wants("/w/a", "/w"));
}

// ----- The disk watch on real folders

struct Collector {
    // Guards events, which the watch's own thread fills while the test's thread searches it.
    std::mutex mutex;
    std::vector<DiskEvent> events;

    // The handler keeps a pointer to this Collector, so the Collector must outlive the watch. The
    // tests declare it before the hold, which is thus destroyed first.
    files::DiskEventHandler handler() {
        return [this](const DiskEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
    }
    bool saw(const fs::path& path, DiskEvent::Kind kind = DiskEvent::Kind::Changed) {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(events, [&](const DiskEvent& e) { return e.kind == kind && e.path == path; });
    }
    std::size_t count(DiskEvent::Kind kind) {
        std::lock_guard lock(mutex);
        return std::ranges::count(events, kind, &DiskEvent::kind);
    }
    // Polls for about five seconds at most, 1000 rounds of 5 ms. The lock is taken inside saw and
    // released before the sleep, so the handler can add events between two looks.
    bool wait_for(const fs::path& path, DiskEvent::Kind kind = DiskEvent::Kind::Changed) {
        for (int i = 0; i < 1000; ++i) {
            if (saw(path, kind)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST(DiskWatch, a_new_folder_is_watched_and_what_it_holds_is_seen) {
    qm_test::TempDir dir;
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk.has_value());
    Collector seen;
    auto hold = (*disk)->watch(dir.path(), files::WatchDepth::Tree, seen.handler());
    ASSERT_TRUE(hold.has_value());
    // Made in one go: the inner file may exist before the inner folder's watch.
    fs::create_directories(dir.path() / "a" / "b");
    dir.write("a/b/early.txt", "x");
    EXPECT_TRUE(seen.wait_for(dir.path() / "a" / "b" / "early.txt"));
    EXPECT_TRUE(seen.wait_for(dir.path() / "a" / "b"));
    for (int i = 0; i < 200 && (*disk)->watch_count() < 3; ++i) std::this_thread::sleep_for(5ms);
    dir.write("a/b/later.txt", "x");
    EXPECT_TRUE(seen.wait_for(dir.path() / "a" / "b" / "later.txt"));
    EXPECT_EQ((*disk)->watch_count(), 3u);
}

// An atomic write's temporary file a crashed save left is removed when
// its folder is first watched; a file of that shape git tracks, one that
// may be a write under way, and every name an earlier version used (a
// user's file may have any of them) stay.
TEST(DiskWatch, a_folder_first_watched_loses_only_the_untracked_temporary_files_of_a_crashed_save) {
    // A child that exits at once and is reaped gives a process id that belonged to a real process
    // and now names none running, which is what a crashed save leaves in its file name. The child
    // uses _exit so that it runs none of the test program's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Old enough that a file with this time is not taken for a write still under way; young.txt
    // below keeps its fresh time and so must stay.
    const auto settled = fs::file_time_type::clock::now() - 2min;
    for (const bool with_check : {true, false}) {
        SCOPED_TRACE(with_check ? "git asked" : "no way to ask git");
        qm_test::TempDir dir;
        dir.mkdir(".git");
        auto old_file = [&](const std::string& name) {
            auto path = dir.write("sub/" + name, "half");
            fs::last_write_time(path, settled);
            return path;
        };
        const auto leftover = old_file(fmt::format(".notes.txt.0123456789abcdef.{}.quillmarch", child));
        const auto tracked = old_file(fmt::format(".kept.txt.fedcba9876543210.{}.quillmarch", child));
        // Each entry misses one condition for removal. The first is tracked, the "aa" file carries
        // the id of this running process, and the "bb" file is too new. The next three lack the
        // full shape of name, sixteen hex digits, process id and ending, and the last is an
        // ordinary file.
        const std::vector<fs::path> kept = {
            tracked,
            old_file(fmt::format(".notes.txt.00000000000000aa.{}.quillmarch", ::getpid())),
            dir.write(fmt::format("sub/.young.txt.00000000000000bb.{}.quillmarch", child), "under way"),
            old_file(fmt::format("backup.tmp-{}-1", child)),
            old_file(fmt::format(".notes.txt.{}.quillmarch", child)),
            old_file(fmt::format("0123456789abcdef.txt.{}.tmp", child)),
            dir.write("sub/notes.txt", "whole"),
        };
        std::vector<std::string> asked;
        files::DiskWatchOptions options;
        // On the second pass the option stays unset. Nothing can then tell whether git tracks a
        // file, and the leftover has to stay too.
        if (with_check)
            options.tracked = [&](const fs::path&, const std::vector<std::string>& names) {
                asked = names;
                return base::Result<std::vector<std::string>>(std::vector{tracked.filename().string()});
            };
        qm_test::LogCapture log;
        auto disk = files::DiskWatch::start(std::move(options));
        ASSERT_TRUE(disk.has_value());
        Collector seen;
        auto hold = (*disk)->watch(dir.path(), files::WatchDepth::Tree, seen.handler());
        ASSERT_TRUE(hold.has_value());
        EXPECT_EQ(fs::exists(leftover), !with_check);
        for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
        if (!with_check) continue;
        std::ranges::sort(asked);
        // Git is asked about just the two files that pass the tests of name, age and process.
        // Sorting makes the order fixed: ".kept" comes before ".notes".
        EXPECT_EQ(asked, (std::vector{tracked.filename().string(), leftover.filename().string()}));
        // The removal is reported to the handler like other changes, and logged in a single line
        // that names the file.
        EXPECT_TRUE(seen.wait_for(leftover));
        const auto removals = log.messages("INFO", "qm_files::watcher");
        ASSERT_EQ(removals.size(), 1u);
        EXPECT_NE(removals[0].find(leftover.string()), std::string::npos) << removals[0];
    }
}

TEST(DiskWatch, a_renamed_folder_reports_changes_under_its_new_name) {
    qm_test::TempDir dir;
    dir.write("old/deep/f.txt", "x");
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk.has_value());
    Collector seen;
    auto hold = (*disk)->watch(dir.path(), files::WatchDepth::Tree, seen.handler());
    ASSERT_TRUE(hold.has_value());
    fs::rename(dir.path() / "old", dir.path() / "new");
    // An inotify watch belongs to the folder itself and not to its path, so it goes on working
    // after a rename, and the path kept beside it has to be corrected. Waiting for the new name
    // makes sure the rename was handled before the next write.
    ASSERT_TRUE(seen.wait_for(dir.path() / "new"));
    dir.write("new/deep/f.txt", "changed");
    EXPECT_TRUE(seen.wait_for(dir.path() / "new" / "deep" / "f.txt"));
    // This also shows that files already there when a watch begins are not reported.
    EXPECT_FALSE(seen.saw(dir.path() / "old" / "deep" / "f.txt"));
}

TEST(DiskWatch, a_folder_moved_out_of_the_tree_is_no_longer_watched) {
    qm_test::TempDir dir;
    qm_test::TempDir outside;
    dir.write("gone/a/f.txt", "x");
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk.has_value());
    Collector seen;
    auto hold = (*disk)->watch(dir.path(), files::WatchDepth::Tree, seen.handler());
    ASSERT_TRUE(hold.has_value());
    // The root, gone and gone/a.
    EXPECT_EQ((*disk)->watch_count(), 3u);
    // The kernel would go on reporting from the moved folders, so their watches must be taken off
    // explicitly. A rename cannot cross file systems, so both temporary folders have to be on the
    // same one.
    fs::rename(dir.path() / "gone", outside.path() / "gone");
    ASSERT_TRUE(seen.wait_for(dir.path() / "gone"));
    // The event may reach the handler before the watches are gone, so the count is polled for up
    // to a second.
    for (int i = 0; i < 200 && (*disk)->watch_count() > 1; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ((*disk)->watch_count(), 1u);
}

TEST(DiskWatch, nested_roots_share_one_watch_per_folder) {
    qm_test::TempDir dir;
    dir.write("lib/src/a.c", "x");
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk.has_value());
    Collector outer_seen, inner_seen;
    auto outer = (*disk)->watch(dir.path(), files::WatchDepth::Tree, outer_seen.handler());
    ASSERT_TRUE(outer.has_value());
    {
        auto inner = (*disk)->watch(dir.path() / "lib", files::WatchDepth::Tree, inner_seen.handler());
        ASSERT_TRUE(inner.has_value());
        // The root, lib and lib/src. The inner tree adds no watches of its own, yet a single
        // change in lib/src has to reach both handlers.
        EXPECT_EQ((*disk)->watch_count(), 3u);
        dir.write("lib/src/a.c", "changed");
        EXPECT_TRUE(inner_seen.wait_for(dir.path() / "lib" / "src" / "a.c"));
        EXPECT_TRUE(outer_seen.wait_for(dir.path() / "lib" / "src" / "a.c"));
    }
    EXPECT_EQ((*disk)->watch_count(), 3u);  // the outer tree still holds them
    { auto dropped = std::move(*outer); }
    // Moving the hold into a block-local variable destroys it at the end of the block. The count
    // is read straight after, so releasing the last hold must take the watches off before it
    // returns.
    EXPECT_EQ((*disk)->watch_count(), 0u);
}

TEST(DiskWatch, an_overflowing_queue_is_told_and_the_tree_is_watched_again) {
    qm_test::TempDir dir;
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk.has_value());
    // The first event holds the watch's thread until the kernel's queue
    // (16,384 events by default) has overflowed.
    std::mutex gate;
    // Held by the test so that the handler below blocks on its first event. It has to be locked
    // before the watch starts, and the handler uses gate and forward by reference, so both are
    // declared ahead of the hold.
    std::unique_lock hold_thread(gate);
    Collector seen;
    auto forward = seen.handler();
    auto hold = (*disk)->watch(dir.path(), files::WatchDepth::Tree, [&](const DiskEvent& e) {
        std::lock_guard wait(gate);
        forward(e);
    });
    ASSERT_TRUE(hold.has_value());
    dir.write("first.txt", "x");
    // Gives the disk thread time to read first.txt and block in the handler, so that it does not
    // drain the queue during the flood.
    std::this_thread::sleep_for(50ms);
    // Each file is created, modified and closed, so 7000 files make about 21,000 events, well over
    // the 16,384 the queue takes.
    for (int i = 0; i < 7000; ++i) dir.write(fmt::format("f{}.txt", i), "x");
    // Made while nothing was read: found by the rescan.
    dir.mkdir("late/inner");
    hold_thread.unlock();
    for (int i = 0; i < 1000 && seen.count(DiskEvent::Kind::Overflow) == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(seen.count(DiskEvent::Kind::Overflow), 1u);
    // The event for late/inner may have been lost in the overflow, so this file can be seen only
    // if the rescan found the folder.
    dir.write("late/inner/after.txt", "x");
    EXPECT_TRUE(seen.wait_for(dir.path() / "late" / "inner" / "after.txt"));
}

TEST(DiskWatch, running_out_of_watches_is_told_once_and_a_missing_folder_fails) {
    qm_test::TempDir dir;
    for (int i = 0; i < 5; ++i) dir.mkdir("f" + std::to_string(i));
    // The tree has six folders, the root and five below it. Three get a watch and three fail with
    // ENOSPC, the error inotify gives at its limit, yet the handler is told once and the three
    // watches stay in use. The lambda holds this counter by reference, so the test can raise it
    // later.
    int allowed = 3;
    auto disk = files::DiskWatch::start({.add_watch = [&allowed](int fd, const char* path, std::uint32_t mask) {
        if (allowed-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    }});
    ASSERT_TRUE(disk.has_value());
    Collector seen;
    auto hold = (*disk)->watch(dir.path(), files::WatchDepth::Tree, seen.handler());
    ASSERT_TRUE(hold.has_value());
    EXPECT_EQ((*disk)->watch_count(), 3u);
    EXPECT_EQ(seen.count(DiskEvent::Kind::WatchLimit), 1u);

    // Raised so that the next failure comes from the missing folder and not from the limit.
    allowed = 100;
    auto missing = (*disk)->watch(dir.path() / "nope", files::WatchDepth::Tree, seen.handler());
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message().find("nope"), std::string::npos);
}

// Mounts on this computer inside a tree named through a link are watched
// like its folders, a bind mount and a tmpfs alike; a folder declared a
// drive is not, nor anything below it, though only the kernel's name for
// the tree, not the link's, is the one it was declared at.
TEST(DiskWatch, local_mounts_below_are_watched_and_a_declared_drive_is_not) {
    qm_test::TempDir dir;
    const fs::path real = dir.mkdir("real");
    const fs::path outside = dir.mkdir("outside");
    dir.mkdir("outside/inner");
    for (const char* name : {"sub", "tmp", "bound", "box"}) dir.mkdir(fmt::format("real/{}", name));
    dir.mkdir("real/box/inner");
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(real, link);
    // Runs in the child process and returns its exit code: 0 when the rows hold, 1 when a row
    // fails, 3 for a failed mount and 4 for a failed watch.
    const auto watch_in_own_mounts = [&] {
        if (::mount("qm-watch", (real / "tmp").c_str(), "tmpfs", 0, nullptr) != 0) return 3;
        if (::mount(outside.c_str(), (real / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return 3;
        // Made after the mount, because a mount hides whatever its folder held before.
        fs::create_directory(real / "tmp" / "inner");
        // The drive is declared by its resolved path while the tree is watched through the link,
        // so the watch has to resolve names before comparing them.
        platform::set_declared_drives(
            {{.root = fs::canonical(real / "box").string(), .name = "box:/srv", .lane = "box"}});
        // Collects the path of each watch asked for. It is declared before the disk watch, whose
        // callback writes to it.
        std::vector<std::string> watched;
        auto disk = files::DiskWatch::start({.add_watch = [&](int fd, const char* path, std::uint32_t mask) {
            watched.emplace_back(path);
            return ::inotify_add_watch(fd, path, mask);
        }});
        if (!disk) return 4;
        auto tree = (*disk)->watch(link, files::WatchDepth::Tree, [](const DiskEvent&) {});
        if (!tree) return 4;
        const struct {
            const char* below;
            bool watched;
        } rows[] = {{"sub", true},         {"tmp", true},  {"tmp/inner", true},
                    {"bound/inner", true}, {"box", false}, {"box/inner", false}};
        int failed = 0;
        for (const auto& row : rows) {
            // Paths are expected under the link's name, the one the caller gave. Comparing the
            // count with one also catches a folder that is watched twice.
            if ((std::ranges::count(watched, (link / row.below).string()) == 1) == row.watched) continue;
            std::fprintf(stderr, "%s: expected %s\n", row.below, row.watched ? "watched" : "unwatched");
            failed = 1;
        }
        return failed;
    };
    // The child ends without its destructors: it unmounts and removes its
    // own copy of the folders itself.
    const auto in_own_mounts = [&] {
        const int code = watch_in_own_mounts();
        // A folder cannot be removed while something is mounted on it, so the mounts come off
        // before the tree is deleted.
        for (const char* name : {"tmp", "bound"}) ::umount2((real / name).c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(dir.path(), ignored);
        std::fflush(stderr);
        ::_exit(code);
    };
    if (!qm_test::own_mounts_allowed()) GTEST_SKIP() << "no mount table of its own can be had here";
    // In this style the child runs the test again from its start in a fresh process instead of
    // going on from a fork. It therefore makes its own temporary folder, which is why it has to
    // remove one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The comma operator sets the order: the child takes its own mount table first, so the mounts
    // made afterwards are not seen by the rest of the system.
    EXPECT_EXIT((qm_test::take_own_mounts(), in_own_mounts()), testing::ExitedWithCode(0), "")
        << "rows failed (named above); 3: a mount failed, 4: no watch, 200: no table of its own";
}

// ----- Project watchers

struct Events {
    std::vector<files::FilesChanged> changed;
    std::vector<files::IgnoredFilesChanged> ignored;
    int limits = 0;
    // Kept here so that the subscriptions last as long as the lists their callbacks write to.
    std::vector<runtime::Subscription> subscriptions;

    // The callbacks capture this object's address, so it must not be moved or copied elsewhere
    // once it follows a watcher.
    void follow(runtime::TestApp& app, const runtime::Entity<files::ProjectWatcher>& watcher) {
        subscriptions.push_back(app.subscribe<files::FilesChanged>(
            watcher, [this](const files::FilesChanged& e) { changed.push_back(e); }));
        subscriptions.push_back(app.subscribe<files::IgnoredFilesChanged>(
            watcher, [this](const files::IgnoredFilesChanged& e) { ignored.push_back(e); }));
        subscriptions.push_back(
            app.subscribe<files::WatchLimitReached>(watcher, [this](const files::WatchLimitReached&) { ++limits; }));
    }
};

// Counts messages, not files: writing one file adds several. Tests use it to tell that the disk
// thread has made progress, and so wait for "at least" a number.
std::uint64_t sent(runtime::TestApp& app, const runtime::Entity<files::ProjectWatcher>& w) {
    return w.read(app).messages_sent();
}

// Lets the reader run until nothing more comes, however slow the machine.
void until_quiet(runtime::TestApp& app, const runtime::Entity<files::ProjectWatcher>& w) {
    // Stops after a whole round of 100 ms in which the count did not move. If nothing has been
    // sent yet it returns at once, so callers first wait for some messages.
    for (std::uint64_t last = 0; last != sent(app, w);) {
        last = sent(app, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app.run_until_idle();
    }
}

TEST(ProjectWatcher, a_burst_of_a_thousand_files_arrives_as_one_sorted_batch) {
    qm_test::TempDir dir;
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    ASSERT_TRUE(watcher.read(app).is_watching());
    Events events;
    events.follow(app, watcher);
    // Written from last to first, so a batch that merely kept the order of arrival would fail the
    // check for sorting. Writing f0001.txt again must not add a path: 1000 remain.
    for (int i = 999; i >= 0; --i) dir.write(fmt::format("f{:04}.txt", i), "x");
    dir.write("f0001.txt", "again");
    // Every file is created, modified and closed: three messages at least;
    // then the reader is let run until nothing more comes, however slow the
    // machine, so that the burst is whole before the window closes.
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) >= 3000; }));
    until_quiet(app, watcher);
    // However much real time has gone by, nothing is published until the app's clock passes the
    // window.
    EXPECT_TRUE(events.changed.empty());
    app.advance_clock(files::watch_batch_window);
    ASSERT_EQ(events.changed.size(), 1u);
    const auto& paths = events.changed[0].paths;
    ASSERT_EQ(paths.size(), 1000u);
    EXPECT_EQ(paths.front(), dir.path() / "f0000.txt");
    EXPECT_TRUE(std::ranges::is_sorted(paths));
    EXPECT_TRUE(events.ignored.empty());

    // A change after the drain opens the next window.
    auto before = sent(app, watcher);
    dir.write("late.txt", "x");
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) > before; }));
    app.advance_clock(files::watch_batch_window);
    ASSERT_EQ(events.changed.size(), 2u);
}

// A server that is told a new module changed, not made, never looks for it.
TEST(ProjectWatcher, a_batch_says_which_paths_were_made_and_which_removed) {
    qm_test::TempDir dir;
    dir.write("kept.txt", "x");
    dir.write("gone.txt", "x");
    dir.write("again.txt", "x");
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    ASSERT_TRUE(watcher.read(app).is_watching());
    Events events;
    events.follow(app, watcher);
    dir.write("new.txt", "x");
    dir.write("kept.txt", "changed");
    fs::remove(dir.path() / "gone.txt");
    fs::remove(dir.path() / "again.txt");
    dir.write("again.txt", "back");
    // Five changes were made on disk, and each gives at least one message.
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) >= 5; }));
    until_quiet(app, watcher);
    app.advance_clock(files::watch_batch_window);
    ASSERT_EQ(events.changed.size(), 1u);
    const auto& batch = events.changed[0];
    // new, kept, gone and again. The last was removed and made again within one window, so it
    // counts as changed and is in neither of the lists below.
    EXPECT_EQ(batch.paths.size(), 4u);
    EXPECT_EQ(batch.created, std::vector<fs::path>{dir.path() / "new.txt"});
    EXPECT_EQ(batch.deleted, std::vector<fs::path>{dir.path() / "gone.txt"});
}

TEST(ProjectWatcher, one_watcher_per_root_until_its_holders_let_go) {
    qm_test::TempDir dir;
    runtime::TestApp app;
    auto first = files::ProjectWatcher::shared(dir.path(), app);
    // The trailing slash must not make a second root.
    auto again = files::ProjectWatcher::shared(dir.path().string() + "/", app);
    EXPECT_TRUE(first == again);
    auto id = first.entity_id();
    // Both handles have to go, since either alone keeps the watcher alive. The app then runs until
    // idle so that the release is carried out before the root is asked for again.
    first = {};
    again = {};
    app.run_until_idle();
    auto fresh = files::ProjectWatcher::shared(dir.path(), app);
    EXPECT_NE(fresh.entity_id(), id);
    // One entry shows that the new watcher did not end up beside a stale entry for the old one.
    EXPECT_EQ(app.global<files::WatchRegistry>().roots.size(), 1u);
}

TEST(ProjectWatcher, ignored_paths_come_only_when_registered_and_alone_when_alone) {
    qm_test::TempDir dir;
    dir.mkdir(".git");
    dir.write(".gitignore", "*.log\n");
    dir.mkdir("node_modules/pkg");
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    Events events;
    events.follow(app, watcher);
    auto interests = watcher.read(app).interests();
    // node_modules is treated as ignored although .gitignore names just "*.log". Registering it
    // lets through its direct children, as IgnoredFilesChanged.
    interests->set(interests->new_key(), files::InterestRegistry::PathSet{(dir.path() / "node_modules").string()});

    dir.write("node_modules/pkg/deep.js", "x");  // not registered: dropped
    dir.write("node_modules/top.js", "x");
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) >= 2; }));
    app.advance_clock(files::watch_batch_window);
    // A window with nothing but ignored paths must not send an empty FilesChanged.
    EXPECT_TRUE(events.changed.empty());
    ASSERT_EQ(events.ignored.size(), 1u);
    EXPECT_EQ(events.ignored[0].paths, std::vector<fs::path>{dir.path() / "node_modules" / "top.js"});
}

TEST(ProjectWatcher, a_file_watcher_hears_only_its_file) {
    qm_test::TempDir dir;
    auto file = dir.write("notes.md", "x");
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::for_file(file, app);
    Events events;
    events.follow(app, watcher);
    // Written first: events of one folder arrive in order, so if the sibling were let through it
    // would already be counted when the message for notes.md comes.
    dir.write("sibling.md", "x");
    dir.write("notes.md", "changed");
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) >= 1; }));
    app.advance_clock(files::watch_batch_window);
    ASSERT_EQ(events.changed.size(), 1u);
    EXPECT_EQ(events.changed[0].paths, std::vector<fs::path>{file});
}

// A root the program leaves unwatched (a network drive's folder) is never
// walked nor followed, as a tree or as one file's folder; the others are.
TEST(ProjectWatcher, a_root_left_unwatched_gets_a_watcher_that_watches_nothing) {
    qm_test::TempDir dir;
    dir.mkdir("drive/deep");
    auto file = dir.write("drive/notes.md", "x");
    runtime::TestApp app;
    const fs::path drive = dir.path() / "drive";
    // The slash added on both sides makes the drive folder match itself and keeps out neighbours
    // that merely begin alike: "/t/drive2/" does not start with "/t/drive/". It is set before the
    // watchers are made, since they look at it when they start.
    files::ProjectWatcher::leave_unwatched(
        app, [drive](const fs::path& root) { return (root.string() + "/").starts_with(drive.string() + "/"); });
    auto tree = files::ProjectWatcher::shared(drive, app);
    auto one = files::ProjectWatcher::for_file(file, app);
    EXPECT_FALSE(tree.read(app).is_watching());
    EXPECT_FALSE(one.read(app).is_watching());
    EXPECT_EQ(tree.read(app).root(), drive);
    auto disk = files::ProjectWatcher::disk(app);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->watch_count(), 0u) << "nothing of the drive was walked";
    // Checked last because it adds watches, which would spoil the count of zero above. The parent
    // folder is still watched as a root of its own.
    EXPECT_TRUE(files::ProjectWatcher::shared(dir.path(), app).read(app).is_watching());
}

TEST(ProjectWatcher, a_missing_root_is_logged_once_and_stays_silent) {
    qm_test::LogCapture log;
    qm_test::TempDir dir;
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::shared(dir.path() / "missing", app);
    EXPECT_FALSE(watcher.read(app).is_watching());
    // The failed watcher is shared like a working one, so asking again neither tries again nor
    // logs a second line.
    auto again = files::ProjectWatcher::shared(dir.path() / "missing", app);
    EXPECT_TRUE(watcher == again);
    auto text = log.text();
    auto first = text.find("cannot watch " + (dir.path() / "missing").string());
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("cannot watch", first + 1), std::string::npos);
}

TEST(ProjectWatcher, the_watch_limit_reaches_subscribers) {
    qm_test::TempDir dir;
    dir.mkdir("a/b/c");
    runtime::TestApp app;
    // The tree has four folders, the root, a, a/b and a/b/c, so two of them go without a watch and
    // the subscriber still hears of it once.
    int allowed = 2;
    auto disk = files::DiskWatch::start({.add_watch = [&allowed](int fd, const char* path, std::uint32_t mask) {
        if (allowed-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    }});
    ASSERT_TRUE(disk.has_value());
    // Must come before the first watcher is made, which would otherwise start on a disk watch
    // without the limit.
    files::ProjectWatcher::use_disk_watch(app, *disk);
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    Events events;
    events.follow(app, watcher);
    app.run_until_idle();
    app.advance_clock(files::watch_batch_window);
    // The subscription is made after the watcher, yet the event is not lost: it arrives once the
    // app has run and the window has passed.
    EXPECT_EQ(events.limits, 1);
    EXPECT_TRUE(events.changed.empty());
}

// ----- Git's own files, from a real commit and checkout

bool git(const fs::path& dir, std::vector<std::string> args) {
    // The name and address are given on the command line because a commit needs them, and HOME
    // below points at the test's folder so that the settings of whoever runs the tests play no
    // part.
    std::vector<std::string> all{"-C", dir.string(), "-c", "user.name=T", "-c", "user.email=t@example.com"};
    all.insert(all.end(), args.begin(), args.end());
    auto child = platform::ChildProcess::spawn({.program = "git",
                                                .arguments = all,
                                                .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.string()}},
                                                .stdout_mode = platform::Stdio::Null,
                                                .stderr_mode = platform::Stdio::Null});
    // False both when git cannot be started and when it ends with an error; its output is
    // discarded.
    if (!child) return false;
    auto status = child->wait();
    return status && status->success();
}

TEST(ProjectWatcher, a_commit_and_a_checkout_report_only_git_files_that_matter) {
    qm_test::TempDir dir;
    // The repository exists before the watcher starts, so what is reported comes from the add, the
    // commit and the checkout.
    ASSERT_TRUE(git(dir.path(), {"init", "-q", "-b", "main"}));
    dir.write("a.txt", "one");
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    Events events;
    events.follow(app, watcher);
    ASSERT_TRUE(git(dir.path(), {"add", "a.txt"}));
    ASSERT_TRUE(git(dir.path(), {"commit", "-q", "-m", "one"}));
    ASSERT_TRUE(git(dir.path(), {"checkout", "-q", "-b", "topic"}));
    auto git_dir = dir.path() / ".git";
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) >= 3; }));
    // Let the rest of git's writes be read before the window closes.
    std::this_thread::sleep_for(100ms);
    app.run_until_idle();
    app.advance_clock(files::watch_batch_window);
    ASSERT_FALSE(events.changed.empty());
    std::vector<fs::path> all;
    for (const auto& e : events.changed) all.insert(all.end(), e.paths.begin(), e.paths.end());
    auto has = [&](const fs::path& p) { return std::ranges::find(all, p) != all.end(); };
    // Git writes these through a lock file that it renames into place. The final name must be
    // reported although the ".lock" one is dropped: index from the add, refs/heads/main from the
    // commit and HEAD from the checkout.
    EXPECT_TRUE(has(git_dir / "index"));
    EXPECT_TRUE(has(git_dir / "HEAD"));
    EXPECT_TRUE(has(git_dir / "refs" / "heads" / "main"));
    for (const auto& p : all) {
        auto text = p.string();
        EXPECT_EQ(text.find("/objects"), std::string::npos) << text;
        EXPECT_FALSE(text.ends_with(".lock")) << text;
        EXPECT_FALSE(text.ends_with("COMMIT_EDITMSG")) << text;
        EXPECT_EQ(text.find("/logs"), std::string::npos) << text;
    }
}

TEST(ProjectWatcher, a_link_swapped_in_a_loop_is_held_once_and_the_watcher_still_answers) {
    qm_test::TempDir dir;
    dir.write("img/a.png", "x");
    dir.write("img/b.png", "y");
    fs::create_symlink("img", dir.path() / "link");
    runtime::TestApp app;
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    ASSERT_TRUE(watcher.read(app).is_watching());
    Events events;
    events.follow(app, watcher);
    // The folder and the link trade places as fast as the system allows,
    // while the UI thread takes nothing: a queue of events would hold every
    // one of them.
    std::atomic<bool> stop = false;
    const auto img = (dir.path() / "img").string();
    const auto link = (dir.path() / "link").string();
    // RENAME_EXCHANGE swaps the two names in one step, so neither is ever missing and the loop can
    // run without pause.
    std::thread swapper([&] {
        while (!stop) ::renameat2(AT_FDCWD, img.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    // Bounds the wait, so a disk thread that has stopped makes the test fail instead of hanging
    // it.
    const auto hang = std::chrono::steady_clock::now() + 5min;
    while (sent(app, watcher) < 100000 && std::chrono::steady_clock::now() < hang) std::this_thread::sleep_for(50ms);
    // The thread is stopped and joined before the next assertion: leaving the test with a running
    // std::thread would end the whole program.
    stop = true;
    swapper.join();
    ASSERT_GE(sent(app, watcher), 100000u);
    // Two names, what the folder holds under each, and the root: a few paths.
    EXPECT_LE(watcher.read(app).most_held(), 16u);
    until_quiet(app, watcher);
    app.advance_clock(files::watch_batch_window);
    ASSERT_EQ(events.changed.size(), 1u);
    EXPECT_LE(events.changed[0].paths.size(), 16u);

    // On a busy machine the disk thread may still be reading the tail of the
    // swaps when the file comes, so the file is looked for in every batch
    // after the first; a batch that asks to read the root again tells it too.
    dir.write("after.txt", "x");
    // Starts at index 1 to pass over the batch of the swaps, which was made before after.txt
    // existed.
    auto told = [&] {
        for (std::size_t i = 1; i < events.changed.size(); ++i) {
            const auto& paths = events.changed[i].paths;
            if (events.changed[i].rescan || std::ranges::find(paths, dir.path() / "after.txt") != paths.end())
                return true;
        }
        return false;
    };
    const auto later = std::chrono::steady_clock::now() + 2min;
    // Each round waits for new messages, closes a window and looks at the batches so far. The
    // count is read again only after that, and the loop gives up after two minutes.
    for (auto before = sent(app, watcher); std::chrono::steady_clock::now() < later; before = sent(app, watcher)) {
        app.run_until([&] { return sent(app, watcher) > before; });
        app.advance_clock(files::watch_batch_window);
        if (told()) break;
    }
    EXPECT_TRUE(told());
}

TEST(ProjectWatcher, more_paths_than_the_inbox_holds_become_one_re_read_of_the_root) {
    qm_test::TempDir dir;
    runtime::TestApp app;
    // Set before the watcher is made, so that its inbox is built with this bound.
    files::ProjectWatcher::use_inbox_bound(app, 50);
    auto watcher = files::ProjectWatcher::shared(dir.path(), app);
    ASSERT_TRUE(watcher.read(app).is_watching());
    Events events;
    events.follow(app, watcher);
    for (int i = 0; i < 200; ++i) dir.write(fmt::format("f{:03}.txt", i), "x");
    // 200 files with three messages each make 600, far past the bound of 50 paths.
    ASSERT_TRUE(app.run_until([&] { return sent(app, watcher) >= 600; }));
    until_quiet(app, watcher);
    app.advance_clock(files::watch_batch_window);
    ASSERT_EQ(events.changed.size(), 1u);
    EXPECT_TRUE(events.changed[0].rescan);
    // The single paths are given up and the root stands for them all, so a subscriber has to read
    // it again. Memory stays bounded, as the last check shows, at the price of knowing which files
    // changed.
    EXPECT_EQ(events.changed[0].paths, std::vector<fs::path>{dir.path()});
    EXPECT_LE(watcher.read(app).most_held(), 50u);
}

}  // namespace
