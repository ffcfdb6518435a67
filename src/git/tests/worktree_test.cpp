/*
 * Drives worktrees through their whole life: adding them, excluding their folders, turning their
 * changes into a patch and merging that back into the project. A worktree starts from a known
 * commit, and later calls take the same commit as the base to compare with. Merging applies the
 * patch to the project's files, plainly if possible and three-way otherwise, and its boolean
 * result tells which way was taken. Smaller tests cover link paths, reading a short summary of a
 * diff, the size of HEAD's tree and fetching one refspec.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "base/text.h"

#include "git/file_queries.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "git_fixture.h"

namespace {

namespace fs = std::filesystem;
using git_test::GitTest;
using git_test::shell_quote;

class Worktrees : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("a.txt", "a\n");
        commit_all("first");
        head = sh("git rev-parse HEAD");
        head.pop_back();
    }
    // Reads the main repository's exclude file, which its linked worktrees share.
    std::string exclude_file() { return read(".git/info/exclude"); }
    // Full id of the first commit without the line break git prints, so it can be passed as an
    // argument and compared with a "\n" added.
    std::string head;
};

TEST_F(Worktrees, worktrees_are_added_with_their_link_file_as_git_wrote_it_and_removed) {
    fs::path task = temp.path() / "task tree";
    ASSERT_TRUE(git::add_worktree(repo, task, "task", "main"));
    EXPECT_EQ(sh("git branch --show-current", task), "task\n");
    // Git names its folder for the worktree after the last part of the path and replaces the
    // space, so "task tree" becomes task-tree. The link is expected to stay absolute.
    EXPECT_EQ(sh("cat .git", task), "gitdir: " + (repo / ".git/worktrees/task-tree").string() + "\n");

    fs::path run = temp.path() / "run";
    ASSERT_TRUE(git::add_detached_worktree(repo, run, head));
    EXPECT_EQ(sh("git rev-parse HEAD", run), head + "\n");

    // An uncommitted change to a tracked file makes git refuse a plain removal. The last argument
    // forces it, and the change is lost with the folder.
    write_file(run / "a.txt", "changed\n");
    auto refused = git::remove_worktree(repo, run, false);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), ::testing::StartsWith("git worktree remove -- "));
    EXPECT_TRUE(fs::exists(run));
    ASSERT_TRUE(git::remove_worktree(repo, run, true));
    EXPECT_FALSE(fs::exists(run));
    ASSERT_TRUE(git::add_worktree(repo, temp.path() / "-dash", "dash", head)) << "a path that looks like an option";
}

TEST_F(Worktrees, names_are_checked_before_git_runs) {
    fs::path path = temp.path() / "w";
    struct Case {
        base::Result<void> result;
        std::string message;
    };
    // The calls run while this array is being filled, so the loop only looks at results. Each call
    // has one bad name among good ones, and the message says which role that name had.
    Case cases[] = {
        {git::add_worktree(repo, path, "-b", "main"), "not a valid branch name: `-b`"},
        {git::add_worktree(repo, path, "ok", "--orphan"), "not a valid start point name: `--orphan`"},
        {git::add_detached_worktree(repo, path, ""), "not a valid commit name: ``"},
        {git::fetch_refspec(repo, "origin", ""), "not a valid refspec name: ``"},
        {git::fetch_refspec(repo, "-u", "x"), "not a valid remote name: `-u`"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().message(), c.message);
        EXPECT_TRUE(c.result.error().is(git::GitErrorKind::InvalidName));
    }
    // No folder and no branch "ok" may exist: the second case has a valid branch name, so its
    // start point must be refused before anything is created.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(sh("git branch --list ok"), "");
    EXPECT_FALSE(git::parallel_result_patch(repo, "-p"));
}

TEST(WorktreeLinks, relative_paths_climb_to_the_shared_components) {
    struct Case {
        fs::path from, to;
        std::optional<std::string> expected;
    } cases[] = {
        {"/drive/work/trees/t1", "/drive/work/repo/.git/worktrees/t1", "../../repo/.git/worktrees/t1"},
        {"/drive/t", "/drive/t/.git", ".git"},
        {"/a/b", "/a/b", ""},
        {"relative/t", "other/x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(git::relative_link_path(c.from, c.to), c.expected) << c.from;
    EXPECT_TRUE(git::relative_worktree_link(fs::path("/nowhere"), fs::path("/nowhere/t"))) << "no drive: untouched";
    EXPECT_EQ(git::worktrees_folder("/r", "id"), fs::path("/r/.quillmarch/id/worktrees"));
    // The result is optional, so a caller has to be ready for a repository without such a folder.
    EXPECT_EQ(git::drive_worktrees_folder("/r", "id"), std::nullopt);
}

TEST_F(Worktrees, exclude_path_adds_one_rule_to_the_shared_exclude_file) {
    // Existing lines are compared without their surrounding blanks. As the rule is found, nothing
    // is written, and even the missing final line break stays missing.
    write(".git/info/exclude", "# comment\n  /.work/  ");
    ASSERT_TRUE(git::exclude_path(repo, repo / ".work"));
    EXPECT_EQ(exclude_file(), "# comment\n  /.work/  ") << "the rule was there, surrounded by blanks";

    // The last line has no line break, so one must be added first or the rule would become part of
    // the comment. The second call finds the rule and adds no duplicate. Its leading slash ties
    // the rule to the top folder and its trailing slash limits it to folders.
    write(".git/info/exclude", "# comment");
    ASSERT_TRUE(git::exclude_path(repo, repo / ".quillmarch" / "worktrees"));
    ASSERT_TRUE(git::exclude_path(repo, repo / ".quillmarch" / "worktrees"));
    EXPECT_EQ(exclude_file(), "# comment\n/.quillmarch/worktrees/\n");

    // The repository itself and paths outside it succeed without adding a rule. "repository"
    // begins with the same letters as "repo", so the test for being inside must compare whole path
    // components.
    ASSERT_TRUE(git::exclude_path(repo, repo));
    ASSERT_TRUE(git::exclude_path(repo, temp.path() / "elsewhere"));
    ASSERT_TRUE(git::exclude_path(repo, temp.path() / "repository"));
    EXPECT_EQ(exclude_file(), "# comment\n/.quillmarch/worktrees/\n");

    fs::path tree = temp.path() / "tree";
    ASSERT_TRUE(git::add_detached_worktree(repo, tree, head));
    // Held as a lane's copy is from its making.
    ASSERT_TRUE(platform::Root::hold_made(platform::NamedFolder::user_named(tree)));
    // With the file gone, the call must create it. Git reads this file from the main repository
    // even for a linked worktree, so the rule goes there, written relative to the worktree's own
    // top folder.
    fs::remove(repo / ".git/info/exclude");
    ASSERT_TRUE(git::exclude_path(tree, tree / "out"));
    EXPECT_EQ(exclude_file(), "/out/\n");
    EXPECT_FALSE(fs::exists(repo / ".git/worktrees/tree/info/exclude"));
}

// An agent links the repository's info folder out of it: the rule is
// refused with a sentence and the file outside stays as it was.
TEST_F(Worktrees, exclude_path_never_writes_through_an_info_folder_linked_out) {
    const fs::path outside = temp.mkdir("away");
    write_file(outside / "exclude", "outside\n");
    fs::remove_all(repo / ".git/info");
    fs::create_directory_symlink(outside, repo / ".git/info");
    auto refused = git::exclude_path(repo, repo / ".work");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().with_causes(), testing::HasSubstr("leads outside " + (repo / ".git").string() + "."));
    std::ifstream in(outside / "exclude");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside\n");

    // The exclude file itself a link out: its text is never read into the
    // repository's own file.
    fs::remove(repo / ".git/info");
    // Removing the link left its target alone. With a real info folder in place, the exclude file
    // is now the link to be refused.
    fs::create_directory(repo / ".git/info");
    write_file(outside / "secret", "secret\n");
    fs::create_symlink(outside / "secret", repo / ".git/info/exclude");
    auto unread = git::exclude_path(repo, repo / ".work");
    ASSERT_FALSE(unread);
    EXPECT_THAT(unread.error().with_causes(), testing::HasSubstr("leads outside"));
    // The link must still be there: replacing it with a regular file would also have kept the
    // outside text intact, but the call has to refuse instead.
    EXPECT_TRUE(fs::is_symlink(repo / ".git/info/exclude"));
    std::ifstream secret(outside / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret\n");
}

TEST_F(Worktrees, a_parallel_runs_work_becomes_a_binary_patch_and_counts) {
    fs::path run = temp.path() / "run";
    ASSERT_TRUE(git::add_detached_worktree(repo, run, head));
    // No changes give an empty patch and zero counts, not an error.
    EXPECT_EQ(git::parallel_result_patch(run, head).value(), "");
    EXPECT_EQ(git::parallel_result_stat(run, head).value(), git::DiffStat{});

    write_file(run / "a.txt", "a\nb\n");
    sh("git commit -q -am more", run);
    write_file(run / "a.txt", "b\n");
    write_file(run / "new.txt", "one\ntwo\n");
    // The length is given because the data starts with a NUL byte, at which a plain C string would
    // end.
    write_file(run / "blob.bin", std::string("\0\1\2\xff", 4));
    // The order is files, insertions, deletions. Against the base, a.txt swaps one line for
    // another (+1, -1), new.txt adds two, and blob.bin counts as a file without lines, giving 3,
    // 3, 1. The commit in between does not count separately, and untracked files are included.
    EXPECT_EQ(git::parallel_result_stat(run, head).value(), (git::DiffStat{3, 3, 1}));

    std::string patch = git::parallel_result_patch(run, head).value();
    EXPECT_THAT(patch, ::testing::HasSubstr("GIT binary patch"));
    EXPECT_FALSE(git::apply_with_fallback(repo, patch).value()) << "applies without the three-way merge";
    EXPECT_EQ(read("a.txt"), "b\n");
    EXPECT_EQ(read("new.txt"), "one\ntwo\n");
    EXPECT_EQ(read("blob.bin"), std::string("\0\1\2\xff", 4));
    // The patch changes files in the project but makes no commit.
    EXPECT_EQ(sh("git rev-parse HEAD"), head + "\n") << "the project's branch did not move";

    auto outside = git::parallel_result_stat(temp.mkdir("plain"), head);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(), "not a Git worktree");
}

TEST_F(Worktrees, lanes_merge_into_the_project_one_after_another_and_three_way_when_they_must) {
    write("nine.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    commit_all("nine");
    const std::string base = std::string(base::trim_unicode_space(sh("git rev-parse HEAD")));
    fs::path first = temp.path() / "first";
    fs::path second = temp.path() / "second";
    ASSERT_TRUE(git::add_detached_worktree(repo, first, base));
    ASSERT_TRUE(git::add_detached_worktree(repo, second, base));
    write_file(first / "nine.txt", "one\n2\n3\n4\n5\n6\n7\n8\n9\n");
    write_file(second / "untracked.txt", "new\n");

    // Both at once: the second waits for the first instead of failing on the index.
    base::Result<bool> results[2];
    // Each thread writes its own element of the array, and the join must come before either is
    // read.
    std::thread other([&] { results[1] = git::merge_parallel_result(repo, second, base); });
    results[0] = git::merge_parallel_result(repo, first, base);
    other.join();
    for (const auto& result : results) ASSERT_TRUE(result) << result.error().with_causes();
    // False means the plain apply was enough. The lanes touch different files, so this holds
    // whichever of them goes first.
    EXPECT_FALSE(*results[0]);
    EXPECT_FALSE(*results[1]);
    EXPECT_EQ(read("untracked.txt"), "new\n");

    // The project moved on near the lane's change: the plain apply fails on
    // its context, the three-way merge takes both, and that counts as conflicts.
    sh("git checkout -q -- . && rm untracked.txt");
    write("nine.txt", "1\n2\nthree\n4\n5\n6\n7\n8\n9\n");
    commit_all("three");
    auto merged = git::merge_parallel_result(repo, first, base);
    ASSERT_TRUE(merged) << merged.error().with_causes();
    EXPECT_TRUE(*merged);
    EXPECT_EQ(read("nine.txt"), "one\n2\nthree\n4\n5\n6\n7\n8\n9\n");

    // Unsaved work in the project where the lane changed it: neither apply
    // takes the patch, git's reason comes back and the work stays.
    sh("git reset -q --hard");
    write("nine.txt", "ONE\n2\nthree\n4\n5\n6\n7\n8\n9\n");
    auto refused = git::merge_parallel_result(repo, first, base);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().with_causes().find("nine.txt"), std::string::npos) << refused.error().with_causes();
    EXPECT_EQ(read("nine.txt"), "ONE\n2\nthree\n4\n5\n6\n7\n8\n9\n");

    auto gone = git::merge_parallel_result(repo, temp.path() / "missing", base);
    ASSERT_FALSE(gone);
    // A folder that does not exist gives the same message as one that is no worktree.
    EXPECT_EQ(gone.error().message(), "not a Git worktree");
}

TEST(Shortstat, summaries_are_read_piece_by_piece) {
    struct Case {
        std::string_view text;
        git::DiffStat expected;
    } cases[] = {
        {"", {}},
        {" 1 file changed, 1 insertion(+)\n", {1, 1, 0}},
        {" 2 files changed, 3 deletions(-)\n", {2, 0, 3}},
        {" 4 files changed, 10 insertions(+), 7 deletions(-)\n", {4, 10, 7}},
        {"+5 files changed, - insertions, 99999999999999999999 deletions", {5, 0, 0}},
        {"1 file, 2 files", {2, 0, 0}},
        {"x files changed, 3", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(git::parse_shortstat(c.text), c.expected) << c.text;
}

TEST_F(Worktrees, head_tree_size_adds_every_blob_once) {
    write("sub/deeper/b.txt", "12345");
    write("sub/c.txt", "123");
    commit_all("more");
    // Mode 160000 records a submodule, which points to a commit and has no blob size. It must be
    // passed over without breaking the sum.
    sh("git update-index --add --cacheinfo 160000," + head + ",module && git commit -q -m module");
    // The blobs are "a\n", "12345" and "123", so the sum is 2 + 5 + 3 = 10.
    EXPECT_EQ(git::head_tree_size(repo).value(), 2u + 5u + 3u);

    fs::path empty = temp.mkdir("empty");
    sh("git init -q", empty);
    // A repository without commits has no HEAD tree, and that is reported as an error rather than
    // as size 0.
    EXPECT_FALSE(git::head_tree_size(empty));
}

TEST_F(Worktrees, one_refspec_is_fetched_from_a_remote) {
    fs::path remote = temp.path() / "remote.git";
    sh("git init -q --bare " + shell_quote(remote.string()), temp.path());
    // The ref lies outside refs/heads, so the remote's default fetch rule would not bring it. It
    // arrives in the clone because the refspec names it and says where to store it.
    sh("git push -q " + shell_quote(remote.string()) + " main:refs/pull/7/head");
    fs::path clone = temp.mkdir("clone");
    sh("git init -q && git remote add origin " + shell_quote(remote.string()), clone);
    ASSERT_TRUE(git::fetch_refspec(clone, "origin", "refs/pull/7/head:refs/review/7"));
    EXPECT_EQ(sh("git rev-parse refs/review/7", clone), head + "\n");
    auto missing = git::fetch_refspec(clone, "origin", "refs/pull/8/head:refs/review/8");
    ASSERT_FALSE(missing);
    // The "--" ends git's options, so the remote and the refspec after it cannot be read as such.
    EXPECT_THAT(missing.error().message(), ::testing::StartsWith("git fetch --quiet --force -- origin "));
}

}  // namespace
