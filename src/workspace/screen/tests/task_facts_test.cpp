/*
 * Checks how a folder's branch, pull request and check state are read, first as plain functions
 * and then through the shared entity that repeats the reading on a timer. Real Git folders supply
 * the branches, while a fake pull source stands in for GitHub and counts its list requests. One
 * reading's map is handed to the next, so quick readings can keep pull requests without asking
 * again. The timer test moves a fake clock, and its counts build on one another from top to
 * bottom.
 */
#include "workspace/screen/task_facts.h"

#include <gtest/gtest.h>

#include "git/names.h"
#include "git/tests/git_fixture.h"
#include "runtime/test_app.h"

namespace workspace::task_facts {
namespace {

using namespace std::chrono_literals;
using State = Checks::State;

TEST(TaskFactsChecks, a_failure_wins_then_a_running_check_then_passed) {
    struct Case {
        std::vector<std::string> results;
        std::optional<Checks> expected;
    };
    // In the fourth row only "cancelled" counts as a failure and "neutral" does not, so the count
    // is 1 out of six results. No results at all give no state, which differs from passed.
    const Case cases[] = {
        {{"success", "success", "skipped"}, Checks{State::Passed, 0}},
        {{"success", ""}, Checks{State::Pending, 0}},
        {{"failure", "in_progress"}, Checks{State::Failed, 1}},
        {{"success", "success", "success", "success", "cancelled", "neutral"}, Checks{State::Failed, 1}},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_checks(c.results), c.expected) << c.results.size();
}

TEST(TaskFactsKeys, FolderKeysSplitAtSlashesOnly) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    const Case cases[] = {
        {"/w/app", "/w/app/", true},
        {"/w/app", "/w//app", true},
        {"/w/app/", "/w//app//", true},
        {"/w/app", "/w/App", false},
        // A backslash is a character of a folder's name here.
        {"/w/a\\b", "/w/a/b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathEqual{}(std::string(c.a), std::string(c.b)), c.same) << c.a << " " << c.b;
    // The map must look keys up by the same rule as PathEqual: an entry stored as /w/a/b is found
    // with a doubled or trailing slash, but not with a backslash.
    FactsMap map;
    map["/w/a/b"] = FolderFacts{.branch = "main", .pull = std::nullopt};
    EXPECT_TRUE(map.contains("/w//a/b/"));
    EXPECT_FALSE(map.contains("/w/a\\b"));
}

class TaskFactsTest : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("a.txt", "a\n");
        commit_all();
        other = temp.mkdir("other");
        // A linked worktree gives a second folder of the same repository on another branch, which
        // is what lets one pull request list serve two folders.
        sh("git worktree add -q -b feature " + git_test::shell_quote(other.string()));
        outside = temp.mkdir("outside");
    }
    // One repository with two pull requests; counts what GitHub was asked.
    PullSource source() {
        return PullSource{
            .repository = [](const std::filesystem::path& folder,
                             const store::StoreHandle&) -> std::optional<std::string> {
                if (!git::in_repository(folder)) return std::nullopt;
                return "github.com/me/repo";
            },
            .open_pulls = [this](const std::string&,
                                 const store::StoreHandle&) -> std::optional<std::vector<OpenPull>> {
                // Only list requests are counted; looking up the repository or the checks leaves
                // the counter alone.
                ++lists;
                return std::vector<OpenPull>{
                    {.head_ref = "feature", .head_sha = "f1", .url = "u/7", .number = 7, .draft = true},
                    {.head_ref = "main", .head_sha = "m1", .url = "u/3", .number = 3, .draft = false}};
            },
            .checks = [](const std::string&, const std::string& sha,
                         const store::StoreHandle&) -> std::optional<std::vector<std::string>> {
                // The head of main has an empty list of checks, which must end as no state; the
                // other head has one failure among two results, so Failed with 1.
                if (sha == "m1") return std::vector<std::string>{};
                return std::vector<std::string>{"success", "failure"};
            },
        };
    }
    std::filesystem::path other;
    std::filesystem::path outside;
    int lists = 0;
    store::StoreHandle store = *store::StoreHandle::open(temp.path() / "data" / "db.sqlite");
};

TEST_F(TaskFactsTest, reads_branches_and_asks_github_once_per_repository) {
    // Four paths name three folders, since `other` comes once with a trailing slash and once
    // without. Two of the three lie in the one repository, so a single list request must cover
    // both.
    const FactsMap facts =
        read_facts({repo.string(), other.string() + "/", outside.string(), other.string()}, {}, store, true, source());
    ASSERT_EQ(facts.size(), 3u);  // the same folder twice is read once
    EXPECT_EQ(lists, 1);
    const FolderFacts& main = facts.at(repo.string());
    EXPECT_EQ(main.branch, "main");
    ASSERT_TRUE(main.pull);
    EXPECT_EQ(main.pull->number, 3u);
    EXPECT_EQ(main.pull->checks, std::nullopt);  // a head commit without checks
    const FolderFacts& feature = facts.at(other.string());
    EXPECT_EQ(feature.branch, "feature");
    EXPECT_EQ(feature.pull->checks, (Checks{State::Failed, 1}));
    EXPECT_TRUE(feature.pull->draft);
    // A folder outside Git still gets an entry, with neither branch nor pull request.
    EXPECT_EQ(facts.at(outside.string()), FolderFacts{});

    // Between GitHub readings: the same branch keeps its pull request, a
    // switched one loses it, a detached head has neither.
    sh("git checkout -q -b moved", other);
    sh("git checkout -q --detach", repo);
    // The first reading goes in as the previous facts, and `false` keeps this one from asking
    // GitHub, so a pull request can only come from those facts.
    FactsMap quick = read_facts({repo.string(), other.string()}, facts, store, false, source());
    EXPECT_EQ(quick.at(other.string()), (FolderFacts{.branch = "moved", .pull = std::nullopt}));
    EXPECT_EQ(quick.at(repo.string()), FolderFacts{});
    sh("git checkout -q main", repo);
    // This starts from `facts` again, not from `quick`, where the detached head had already lost
    // its pull request; back on main, the old entry returns whole.
    quick = read_facts({repo.string()}, facts, store, false, source());
    EXPECT_EQ(quick.at(repo.string()), main);
    EXPECT_EQ(lists, 1);
}

TEST_F(TaskFactsTest, refreshes_every_fifteen_seconds_and_reads_github_every_twelfth_time_or_for_new_folders) {
    runtime::TestApp app;
    // Set before the entity starts reading, because get_or_make is given only the app and the
    // store, not the source.
    app.set_global(source());
    auto facts = TaskFacts::get_or_make(app, store);
    EXPECT_EQ(TaskFacts::get_or_make(app, store), facts);
    int redraws = 0;
    runtime::Subscription observing = app.observe(facts, [&] { ++redraws; });

    // A new window's folders have no facts: GitHub is read at once.
    facts.update(app, [&](TaskFacts& f, runtime::Context<TaskFacts>& cx) { f.set_folders(1, {repo.string()}, cx); });
    app.run_until_idle();
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(redraws, 1);
    ASSERT_NE(facts.read(app).facts_of(repo.string()), nullptr);
    EXPECT_EQ(facts.read(app).facts_of(repo.string())->pull->number, 3u);

    // Another window with the same folder asks nothing new.
    facts.update(app, [&](TaskFacts& f, runtime::Context<TaskFacts>& cx) { f.set_folders(2, {repo.string()}, cx); });
    app.run_until_idle();
    EXPECT_EQ(facts.read(app).refreshes(), 1u);

    // Ten quick refreshes, then the twelfth reads GitHub; an unchanged map
    // does not redraw.
    app.advance_clock(150s);
    // 150 seconds hold ten ticks of 15, and with the first reading that makes 1 + 10 = 11. The
    // next tick is the twelfth and asks GitHub for the second time.
    EXPECT_EQ(facts.read(app).refreshes(), 11u);
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(redraws, 1);
    app.advance_clock(15s);
    EXPECT_EQ(lists, 2);

    // A timer tick while a reading runs is skipped, not queued.
    facts.update(app, [&](TaskFacts& f, runtime::Context<TaskFacts>& cx) { f.refresh(false, cx); });
    // Running only the foreground leaves the thirteenth reading unfinished in the background, so
    // the call that follows meets one under way and the count stays at 13.
    app.run_foreground_until_idle();
    EXPECT_TRUE(facts.read(app).refreshing());
    facts.update(app, [&](TaskFacts& f, runtime::Context<TaskFacts>& cx) { f.refresh(true, cx); });
    EXPECT_EQ(facts.read(app).refreshes(), 13u);
    // Lets the waiting reading end; otherwise the tick further down would be skipped as well.
    app.run_until_idle();

    // With no window left, the next refresh drops every entry and reads nothing.
    facts.update(app, [](TaskFacts& f) {
        f.forget_window(1);
        f.forget_window(2);
    });
    // Forgetting the windows does not touch the map itself; the entry stays until the next tick
    // clears it, and that tick is not counted as a refresh.
    EXPECT_EQ(facts.read(app).facts().size(), 1u);
    app.advance_clock(15s);
    EXPECT_TRUE(facts.read(app).facts().empty());
    EXPECT_EQ(facts.read(app).refreshes(), 13u);
}

}  // namespace
}  // namespace workspace::task_facts
