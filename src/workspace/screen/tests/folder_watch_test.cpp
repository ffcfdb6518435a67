/*
 * Follows a change on disk to the screen: the paths chosen for a git folder, the watch that turns
 * disk events into FolderChanged, and the repository model and changes panel that read git again
 * when they hear it. Real git and shell commands run in a temporary repository, and TestApp is
 * driven by hand. Disk events come from another thread, so the tests poll with short sleeps and a
 * bounded number of rounds instead of expecting news at once.
 */
#include "workspace/screen/folder_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "git/tests/git_fixture.h"
#include "repo/changes_panel.h"
#include "runtime/subscription.h"
#include "runtime/test_app.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// weakly_canonical resolves symlinks yet accepts a path that does not exist, which matters for
// packed-refs in a fresh repository. The order is kept, so the comparisons check order too.
std::vector<fs::path> canonical(std::vector<fs::path> paths) {
    for (auto& p : paths) p = fs::weakly_canonical(p);
    return paths;
}

// Holds its own subscription, so the counting lasts as long as the entity does.
struct Heard {
    int changes = 0;
    runtime::Subscription subscription;
};

class FolderWatchTest : public git_test::GitTest {
protected:
    runtime::TestApp app;
};

TEST_F(FolderWatchTest, watches_the_head_and_branches_of_a_repository_and_of_a_linked_worktree) {
    EXPECT_EQ(head_watch_paths(temp.mkdir("outside")), HeadWatchPaths{});

    const fs::path git = repo / ".git";
    // Asked from a nested folder, the search has to climb to the repository that holds it.
    const HeadWatchPaths plain = head_watch_paths(temp.mkdir("repo/src/deep"));
    EXPECT_EQ(canonical(plain.files), canonical({git / "HEAD", git / "packed-refs"}));
    EXPECT_EQ(canonical(plain.folders), canonical({git, git / "refs" / "heads"}));

    write("a.txt", "a\n");
    sh("git add a.txt && git commit -q -m first && git worktree add -q ../side -b side");
    // A linked worktree has its own HEAD under .git/worktrees/side but shares packed-refs and
    // refs/heads with the main one, hence three folders instead of two.
    const HeadWatchPaths linked = head_watch_paths(repo.parent_path() / "side");
    EXPECT_EQ(canonical(linked.files), canonical({git / "worktrees" / "side" / "HEAD", git / "packed-refs"}));
    EXPECT_EQ(canonical(linked.folders), canonical({git / "worktrees" / "side", git, git / "refs" / "heads"}));
}

TEST_F(FolderWatchTest, a_commit_or_checkout_reaches_the_folder_model_and_a_replaced_head_is_watched_again) {
    write("a.txt", "a\n");
    sh("git add a.txt && git commit -q -m first");
    auto model = app.new_entity<FolderModel>([&] { return FolderModel{.path = repo}; });
    // The watch is added after the entity exists because it needs a handle to it. The handle is
    // weak: the model owns the watch, and a strong one would keep both alive for good.
    model.update(app, [&](FolderModel& m) { m.watch = std::make_shared<FolderWatch>(app, model.downgrade(), repo); });
    auto heard = app.new_entity<Heard>([&](runtime::Context<Heard>& cx) {
        Heard h;
        h.subscription = cx.subscribe<FolderChanged>(
            model, [](Heard& self, const FolderChanged&, runtime::Context<Heard>&) { ++self.changes; });
        return h;
    });
    // Counting to exactly one catches both a watch that was lost and one added twice. Git replaces
    // HEAD by renaming a new file over it, so a watch tied to the old file would go quiet after a
    // checkout.
    const auto watched_head = [&] {
        auto paths = canonical(model.read(app).watch->watched());
        return std::ranges::count(paths, fs::weakly_canonical(repo / ".git" / "HEAD")) == 1;
    };
    ASSERT_TRUE(watched_head());
    // The kernel queued git's changes by the time it returned; the disk
    // watch's thread hands them over.
    const auto deliver = [&] {
        // Gives up after 200 rounds of 10 ms, about two seconds, and leaves as soon as one change
        // is heard.
        for (int i = 0; i < 200 && heard.read(app).changes == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.run_until_idle();
        }
    };

    sh("git checkout -q -b other");
    deliver();
    EXPECT_GT(heard.read(app).changes, 0);
    EXPECT_TRUE(watched_head());

    // Without the reset, the count left by the checkout would end the next wait before the
    // commit's news came.
    heard.update(app, [](Heard& h) { h.changes = 0; });
    write("b.txt", "b\n");
    sh("git add b.txt && git commit -q -m second");
    deliver();
    EXPECT_GT(heard.read(app).changes, 0);
    EXPECT_TRUE(watched_head());
}

TEST_F(FolderWatchTest, a_file_another_program_writes_reaches_the_repository_and_the_open_changes_panel) {
    write("a.txt", "one\ntwo\n");
    sh("git add a.txt && git commit -q -m first");
    auto model = app.new_entity<FolderModel>([&] { return FolderModel{.path = repo}; });
    model.update(app, [&](FolderModel& m) { m.watch = std::make_shared<FolderWatch>(app, model.downgrade(), repo); });
    // As the screen wires them: the repository model and the panel hear the folder model.
    auto repository = repo::Repo::create<FolderChanged>(app, model, repo);
    auto panel = repo::ChangesPanel::create(app, repository, [&](std::function<void(runtime::App&)> changed) {
        // The handler outlives this call, so it takes its own copy of the callback.
        return app.subscribe<FolderChanged>(model, [changed](const FolderChanged&, runtime::App& a) { changed(a); });
    });
    // Two clocks have to move: real time for the disk watch's thread, and the app's clock for
    // delays timed on it. 300 rounds are about 3 s of the first and 60 s of the second.
    const auto settle = [&](auto&& done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.advance_clock(std::chrono::milliseconds(200));
            app.run_until_idle();
        }
    };
    // A panel with no diff yet also counts as zero, which is why the first wait asks for the
    // Loaded state as well.
    const auto listed = [&] {
        const git::WorkingDiff* shown = panel.read(app).changes();
        return shown ? shown->files.size() + shown->untracked.size() : std::size_t{0};
    };
    const auto entries = [&] {
        const auto& status = repository.read(app).status;
        return status ? status->entries.size() : std::size_t{0};
    };
    settle([&] { return panel.read(app).state.kind == repo::ChangesState::Kind::Loaded && entries() == 0; });
    ASSERT_EQ(listed(), 0u);

    // One tracked file is modified and one untracked file is added, so both counts should reach 1
    // + 1 = 2.
    sh("printf 'one\\nTWO\\n' > a.txt && printf 'new\\n' > b.txt");
    settle([&] { return listed() == 2 && entries() == 2; });
    EXPECT_EQ(listed(), 2u) << "the changes panel read the working tree again";
    EXPECT_EQ(entries(), 2u) << "the commit box and the tree's marks read the status again";
}

}  // namespace
}  // namespace workspace
