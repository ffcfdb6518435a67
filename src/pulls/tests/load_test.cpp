/*
 * Runs pulls::load_pulls, read_checks and sweep_review_copies against the fixture's local server,
 * its database and real git worktrees on disk. A load yields either a LoadedList or a RepoError,
 * and a LoadedList in turn carries its pull requests as a value or an error beside a login read on
 * its own. Tests shape the answers through the fixture's served list and failure flags, then look
 * at what came back and which copy folders are left.
 */
#include <gtest/gtest.h>

#include "pulls/copies.h"
#include "pulls/load.h"
#include "pulls_fixture.h"

namespace {

using pulls::LoadedList;
using pulls::RemoteSource;

class LoadTest : public pulls_test::PullsTest {
protected:
    pulls::LoadServices services() { return {db}; }
    // A RepoError here records a failure and then makes std::get throw, so the test ends rather
    // than going on with an empty list.
    LoadedList load_named() {
        auto result = pulls::load_pulls(RemoteSource{"127.0.0.1", "octo", "cat"}, services());
        EXPECT_TRUE(std::holds_alternative<LoadedList>(result));
        return std::get<LoadedList>(std::move(result));
    }
    // A clone folder (made once) and copies of the given pull requests, as worktrees.
    void make_copies(const std::vector<std::uint64_t>& numbers) {
        const pulls::RepoKey key{"127.0.0.1", "octo", "cat"};
        if (!std::filesystem::exists(pulls::repo_clone_dir(key))) {
            write("a.txt", "a\n");
            commit_all();
            std::filesystem::create_directories(pulls::repo_copy_dir(key));
            sh("git clone -q " + git_test::shell_quote(repo.string()) + " " +
               git_test::shell_quote(pulls::repo_clone_dir(key).string()));
        }
        // A branch can be checked out in one worktree at a time; detached, the copies can all
        // stand on the same commit.
        for (auto n : numbers)
            sh("git worktree add -q --detach " + git_test::shell_quote(pulls::pull_copy_dir(key, n).string()),
               pulls::repo_clone_dir(key));
    }
    bool copy_exists(std::uint64_t n) {
        return std::filesystem::exists(pulls::pull_copy_dir({"127.0.0.1", "octo", "cat"}, n));
    }
};

TEST_F(LoadTest, checks_are_read_for_the_twenty_most_recent_only) {
    // An empty list and one past the cap of 20. With 25 listed, checks arrive for #1 to #20, and
    // at two requests for each pull request the counter ends at 40.
    for (std::size_t count : {0u, 25u}) {
        served.clear();
        checks_read = 0;
        add_open(count);
        LoadedList loaded = load_named();
        ASSERT_TRUE(loaded.pulls) << loaded.pulls.error().with_causes();
        EXPECT_EQ(loaded.pulls->size(), count);
        EXPECT_EQ(loaded.login, "Me");
        EXPECT_EQ(checks_read, 0) << "the list is read without its checks";
        std::mutex arrived_lock;
        pulls::ChecksMap checks;
        pulls::read_checks(loaded.link, *loaded.pulls, [&](std::uint64_t n, std::vector<github::Check> read) {
            std::lock_guard guard(arrived_lock);
            // The emplace result catches a pull request delivered twice, which the map's size
            // alone would hide.
            EXPECT_TRUE(checks.emplace(n, std::move(read)).second) << n;
        });
        EXPECT_EQ(checks.size(), std::min<std::size_t>(count, 20));
        for (std::uint64_t n = 1; n <= count; ++n) EXPECT_EQ(checks.contains(n), n <= 20) << n;
        if (count) {
            EXPECT_EQ(checks.at(1).at(0).name, "build");
        }
        EXPECT_EQ(checks_read, 2 * static_cast<int>(std::min<std::size_t>(count, 20)));
    }
}

TEST_F(LoadTest, a_named_repository_sweeps_its_copies_only_below_the_cap) {
    make_copies({3, 5});
    add_open(999);
    (void)load_named();
    EXPECT_TRUE(copy_exists(3) && copy_exists(5)) << "both are open among 999";

    {
        std::lock_guard guard(lock);
        // Numbers start at 1, so #3 sits at index 2.
        served.erase(served.begin() + 2);  // #3 is closed
    }
    LoadedList fewer = load_named();
    ASSERT_TRUE(fewer.pulls) << fewer.pulls.error().with_causes();
    EXPECT_EQ(fewer.pulls->size(), 998u);
    EXPECT_FALSE(copy_exists(3)) << "998 listed: swept";
    EXPECT_TRUE(copy_exists(5));

    make_copies({3});
    {
        std::lock_guard guard(lock);
        served.clear();
    }
    add_open(1000);
    {
        std::lock_guard guard(lock);
        // #3 is taken out and #1001 added, so the list stays at exactly 1000 while the copy's own
        // pull request is missing from it. A sweep that trusted this list would remove copy 3.
        served.erase(served.begin() + 2);
        served.push_back({.number = 1001});
    }
    LoadedList capped = load_named();
    ASSERT_EQ(capped.pulls->size(), 1000u);
    EXPECT_TRUE(copy_exists(3)) << "a list at the cap may be cut: nothing is swept";
}

TEST_F(LoadTest, a_folder_never_sweeps_and_a_failed_list_keeps_the_login) {
    make_copies({3});
    set_remote("origin", remote_url);
    // #1 and #2 are open and #3 is not, so a sweep would have had copy 3 to remove.
    add_open(2);
    auto result = pulls::load_pulls(pulls::LocalSource{repo}, services());
    ASSERT_TRUE(std::holds_alternative<LoadedList>(result));
    EXPECT_TRUE(copy_exists(3));

    list_fails = true;
    LoadedList failed = load_named();
    // The failure sits inside the LoadedList, in place of the pull requests, which is why
    // load_named still succeeds.
    ASSERT_FALSE(failed.pulls);
    EXPECT_NE(failed.pulls.error().with_causes().find("Resource not accessible"), std::string::npos)
        << failed.pulls.error().with_causes();
    EXPECT_EQ(failed.login, "Me");
    EXPECT_TRUE(copy_exists(3)) << "a failed list never sweeps";

    list_fails = false;
    user_fails = true;
    LoadedList no_user = load_named();
    EXPECT_TRUE(no_user.pulls);
    EXPECT_FALSE(no_user.login);
}

TEST_F(LoadTest, a_problem_with_the_repository_makes_no_request) {
    auto result = pulls::load_pulls(pulls::LocalSource{temp.mkdir("plain")}, services());
    // A folder that is no git repository gives the other alternative of the result, decided before
    // the server is asked.
    EXPECT_EQ(std::get<pulls::RepoError>(result).kind, pulls::RepoError::Kind::NotGitRepository);
    EXPECT_EQ(gh.request_count(), 0u);
}

TEST_F(LoadTest, the_sweep_keeps_open_and_unnumbered_copies_and_gives_up_while_the_lock_is_held) {
    make_copies({3, 5});
    const pulls::RepoKey key{"127.0.0.1", "octo", "cat"};
    // pr-07 stands beside the open number 7 and pr-x holds no number at all; both must outlast the
    // sweep.
    std::filesystem::create_directories(pulls::repo_copy_dir(key) / "pr-07");
    std::filesystem::create_directories(pulls::repo_copy_dir(key) / "pr-x");
    {
        std::lock_guard held(pulls::clones_lock().mutex);
        // Copy 3 is not among the open numbers 5 and 7, so the held lock is the one reason it
        // survives this call. The same call after the lock is let go returns 3.
        EXPECT_TRUE(pulls::sweep_review_copies(key, {5, 7}).empty());
    }
    EXPECT_TRUE(copy_exists(3));
    EXPECT_EQ(pulls::sweep_review_copies(key, {5, 7}), std::vector<std::uint64_t>{3});
    EXPECT_TRUE(copy_exists(5));
    EXPECT_TRUE(std::filesystem::exists(pulls::repo_copy_dir(key) / "pr-07"));
    EXPECT_TRUE(std::filesystem::exists(pulls::repo_copy_dir(key) / "pr-x"));
}

}  // namespace
