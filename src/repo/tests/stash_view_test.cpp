/*
 * Checks the stash list in two layers: the pure functions that build its rows and work out the
 * splice between two row lists, and then the live view on a real git repository. The fixture
 * commits one file, creates the view and records its splices and redraws. Work started by a test
 * finishes in `app.run_until_idle()`, so a check placed before that call sees the state while git
 * is still pending, and a check after it sees the result. The last test uses the same repository
 * to compare a topic branch with the default one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo/branch_comparison.h"
#include "repo/stash_view.h"
#include "repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using repo::RowsSpliced;
using repo::StashRow;
using repo::StashView;
using repo_test::RepoTest;
using Kind = StashRow::Kind;
using Rows = std::vector<StashRow>;

git::StashEntry entry(std::uint64_t index) {
    return {.index = index, .hash = "h" + std::to_string(index), .time = 0, .message = "m"};
}

TEST(StashRows, rows_follow_the_list_and_the_open_stash) {
    EXPECT_EQ(repo::stash_rows({}, 0, std::nullopt), (Rows{{Kind::Header, 0}, {Kind::Empty, 0}}));
    // With stash 1 open and 3 items, its rows follow its own row and an End row closes them, seven
    // rows in all.
    Rows open_second = {{Kind::Header, 0}, {Kind::Stash, 0}, {Kind::Stash, 1}, {Kind::Item, 0},
                        {Kind::Item, 1},   {Kind::Item, 2},  {Kind::End, 0}};
    EXPECT_EQ(repo::stash_rows({entry(0), entry(1)}, 1, 3), open_second);

    Rows closed = {{Kind::Header, 0}, {Kind::Stash, 0}, {Kind::Stash, 1}};
    // The numbers are the first differing row, the rows removed there and the rows inserted: three
    // rows are shared, none goes, and three items plus End come in.
    EXPECT_EQ(repo::row_splice(closed, open_second, true), (RowsSpliced{3, 0, 4}));
    EXPECT_EQ(repo::row_splice(open_second, closed, false), (RowsSpliced{3, 4, 0}));
    EXPECT_EQ(repo::row_splice(closed, closed, false), (RowsSpliced{3, 0, 0}));
    Rows one = {{Kind::Header, 0}, {Kind::Stash, 0}};
    EXPECT_EQ(repo::row_splice(closed, one, false), (RowsSpliced{2, 1, 0})) << "the suffix never overlaps the prefix";
    Rows empty = {{Kind::Header, 0}, {Kind::Empty, 0}};
    // Only the header is shared, so the Empty row is replaced by the first stash.
    EXPECT_EQ(repo::row_splice(empty, one, false), (RowsSpliced{1, 1, 1}));
    Rows open_first = {{Kind::Header, 0}, {Kind::Stash, 0}, {Kind::Item, 0}, {Kind::End, 0}, {Kind::Stash, 1}};
    // Header and stash 0 match; the remaining 5 of 7 rows give way to the remaining 3 of 5.
    EXPECT_EQ(repo::row_splice(open_second, open_first, true), (RowsSpliced{2, 5, 3}));
}

class StashViewTest : public RepoTest {
protected:
    // The commit comes first because git cannot stash in a repository without one. Both listeners
    // are attached before the app first runs to idle, so they may already hold something when a
    // test begins; a test that counts splices or redraws clears them first.
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", "a\n");
        commit_all("first");
        r = make_repo(repo);
        view = StashView::create(app, r);
        splices_subscription = app.subscribe<RowsSpliced>(view, [this](const RowsSpliced& s) { splices.push_back(s); });
        view_notifications = app.observe(view, [this] { ++redraws; });
        app.run_until_idle();
    }
    template <class F>
    void act(F&& fn) {
        view.update(app, [&](StashView& v, runtime::Context<StashView>& cx) { fn(v, cx); });
    }
    const StashView& state() { return view.read(app); }
    // The shell changes the repository behind the view's back, so the repo entity is notified by
    // hand to make the view read the list again.
    void stash(const std::string& files) {
        sh(files + " && git stash push -q --include-untracked");
        on_repo(r, [](repo::Repo&, auto& cx) { cx.notify(); });
        app.run_until_idle();
    }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<StashView> view;
    std::vector<RowsSpliced> splices;
    int redraws = 0;
    runtime::Subscription splices_subscription;
    runtime::Subscription view_notifications;
};

TEST_F(StashViewTest, stashes_open_close_and_reload_with_the_repo) {
    EXPECT_EQ(state().rows, (Rows{{Kind::Header, 0}, {Kind::Empty, 0}}));
    stash("echo 1 > a.txt");
    stash("echo 2 > a.txt && echo b > b.txt && echo c > c.txt");
    ASSERT_EQ(state().stashes.size(), 2u);
    // Git numbers the newest stash 0, so this is the second one, with a.txt, b.txt and c.txt; that
    // is why its diff holds 3 files.
    EXPECT_EQ(state().stashes[0].index, 0u);

    act([](StashView& v, auto& cx) { v.toggle_stash(cx, 0); });
    app.run_until_idle();
    ASSERT_TRUE(state().open_diff);
    EXPECT_EQ(state().open_diff->size(), 3u);
    EXPECT_EQ(state().rows.size(), 1u + 2u) << "no rows under the stash until its diff is cut";
    // The generation ties a count of items to the diff it was made from, so a late answer for an
    // earlier diff cannot add rows to the present one.
    const std::uint64_t generation = state().open_generation;
    act([&](StashView& v, auto& cx) { v.set_open_items(cx, generation - 1, 9); });
    EXPECT_EQ(state().rows.size(), 1u + 2u) << "items of an older diff are refused";
    act([&](StashView& v, auto& cx) { v.set_open_items(cx, generation, 4); });
    // One header, two stashes, four items and the End row.
    EXPECT_EQ(state().rows.size(), 1u + 2u + 4u + 1u);

    redraws = 0;
    on_repo(r, [](repo::Repo&, auto& cx) { cx.notify(); });
    app.run_until_idle();
    EXPECT_TRUE(state().open_diff) << "the same list keeps the stash open";
    EXPECT_EQ(redraws, 0);

    splices.clear();
    act([](StashView& v, auto& cx) { v.toggle_stash(cx, 0); });
    EXPECT_FALSE(state().open_diff) << "closed at once";
    // Stash 0 is row 1, so its rows start at 2: four items and End make the 5 removed. No run to
    // idle comes before this check, as closing needs no work from git.
    EXPECT_EQ(splices, (std::vector<RowsSpliced>{{2, 5, 0}}));

    act([](StashView& v, auto& cx) { v.toggle_stash(cx, 1); });
    // The notification comes before the diff has had a chance to load, since the app has not run
    // to idle since the toggle.
    on_repo(r, [](repo::Repo&, auto& cx) { cx.notify(); });
    app.run_until_idle();
    EXPECT_FALSE(state().open_diff) << "a reload cancels the diff that was loading";

    act([](StashView& v, auto& cx) { v.toggle_stash(cx, 1); });
    app.run_until_idle();
    act([](StashView& v, auto& cx) { v.run_stash_action(cx, 1, repo::StashAction::Drop); });
    // The busy text is set within the call, while the event and the shorter list appear only once
    // git is done.
    EXPECT_EQ(r.read(app).busy, "Dropping stash");
    app.run_until_idle();
    EXPECT_EQ(events, (std::vector<repo::RepoEvent>{done("Stash dropped")}));
    EXPECT_EQ(state().stashes.size(), 1u);
    EXPECT_FALSE(state().open_diff) << "the changed list closes the open stash";
}

TEST_F(StashViewTest, saving_stashes_with_the_description_and_empties_it) {
    write("a.txt", "changed\n");
    act([](StashView& v, auto& cx) {
        // Without a description git writes its own message, which starts with "WIP on" and the
        // branch.
        v.description = "";
        v.save(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(state().stashes.size(), 1u);
    EXPECT_THAT(state().stashes[0].message, ::testing::StartsWith("WIP on main"));
    write("a.txt", "again\n");
    act([](StashView& v, auto& cx) {
        v.description = "named";
        v.save(cx);
    });
    EXPECT_EQ(state().description, "named") << "kept until git has made the stash";
    app.run_until_idle();
    EXPECT_EQ(state().description, "");
    EXPECT_THAT(state().stashes[0].message, ::testing::HasSubstr("named"));
}

TEST_F(StashViewTest, a_stash_git_refuses_keeps_its_description_and_tells_why) {
    write("a.txt", "changed\n");
    struct Row {
        const char* lock;
        const char* reason;
    };
    // An existing lock file makes git give up. The two locks stop it at different points: one is
    // reported as another process at work, the other with the failed command and what follows it.
    for (const Row& row : {Row{".git/index.lock", "Another git process is using this repository ("},
                           Row{".git/refs/stash.lock", "git stash push --include-untracked -m kept failed: "}}) {
        write(row.lock, "");
        events.clear();
        act([](StashView& v, auto& cx) {
            v.description = "kept";
            v.save(cx);
        });
        app.run_until_idle();
        // The lock goes before the checks, so that the next row meets only its own lock.
        fs::remove(repo / row.lock);
        EXPECT_EQ(state().description, "kept") << row.lock;
        ASSERT_EQ(events.size(), 1u) << row.lock;
        EXPECT_EQ(events[0].kind, repo::RepoEvent::Kind::Failed);
        EXPECT_THAT(events[0].text, ::testing::StartsWith(row.reason));
        EXPECT_GT(events[0].text.size(), std::string_view(row.reason).size()) << "a reason follows: " << events[0].text;
        EXPECT_TRUE(state().stashes.empty());
    }
}

TEST_F(StashViewTest, the_branch_page_counts_the_lines_against_the_default_branch) {
    EXPECT_EQ(repo::compare_branch_job(repo).value(), std::nullopt) << "HEAD is the default branch";
    sh("git checkout -q -b topic");
    // This file gains the lines "+" and "b", and new.txt brings two more, which makes the 4 added.
    // In a diff the lone "+" reads "++", which must not be mistaken for part of a file header.
    write("a.txt", "a\n+\nb\n");
    write("new.txt", "n1\nn2\n");
    commit_all("topic");
    auto changes = repo::compare_branch_job(repo).value();
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->base, "main");
    EXPECT_EQ(changes->merge_base.size(), 7u);
    EXPECT_EQ(changes->file_count, 2u);
    EXPECT_EQ(changes->added, 4u) << "a lone + counts as an added line";
    EXPECT_EQ(changes->removed, 0u);
    EXPECT_EQ(repo::compare_branch_job(temp.mkdir("plain")).value(), std::nullopt) << "no default branch";
}

}  // namespace
