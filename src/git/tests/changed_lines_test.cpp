/*
 * Checks the line lists and line counts that git::changed_lines computes, mostly against real
 * repositories. Each fixture test writes files, commits them, changes the tree and compares the
 * answer with lines worked out by hand; the last test feeds fixed numstat text to the parser and
 * needs no repository.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/changed_lines.h"
#include "git_fixture.h"

namespace {

namespace fs = std::filesystem;
using git_test::GitTest;
using Strings = std::vector<std::string>;

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

class ChangedLinesTest : public GitTest {
protected:
    // rev-parse ends the id with a newline, which has to go because the functions under test
    // refuse a name that holds one. The name must resolve, as pop_back needs text to work on.
    std::string rev(const std::string& name) {
        std::string id = sh("git rev-parse " + name);
        id.pop_back();
        return id;
    }
};

TEST_F(ChangedLinesTest, the_working_tree_against_head_lists_changed_and_untracked_lines) {
    write("a.txt", "keep\nold\n");
    write("gone.txt", "x\n");
    commit_all("first");
    write("a.txt", "keep\nnew\n");
    fs::remove(repo / "gone.txt");
    write("big.txt", numbered_lines(5000));
    sh("git add big.txt");
    write("new dir/new.txt", "n1\r\nn2");
    write("empty.txt", "");
    write("latin1.txt", "caf\xe9\n");

    auto changes = git::changes_since_head(repo, std::nullopt).value();
    // Tracked changes come first by path, with big.txt among them because it was staged, then the
    // untracked files by path. That is why gone.txt stands before empty.txt.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0], (git::ChangedLines{"a.txt", {"old", "new"}}));
    EXPECT_EQ(changes[1].path, "big.txt");
    EXPECT_EQ(changes[1].lines.size(), git::max_changed_lines);
    EXPECT_EQ(changes[1].lines.back(), "line 3999");
    EXPECT_EQ(changes[2], (git::ChangedLines{"gone.txt", {"x"}}));
    EXPECT_EQ(changes[3], (git::ChangedLines{"empty.txt", {}})) << "the file that is not UTF-8 is left out";
    // The carriage return is dropped, and the last line counts without a newline.
    EXPECT_EQ(changes[4], (git::ChangedLines{"new dir/new.txt", {"n1", "n2"}}));
}

TEST_F(ChangedLinesTest, a_commit_is_compared_with_its_first_parent_or_with_nothing) {
    write("a.txt", "one\ntwo\n");
    commit_all("root");
    std::string root = rev("HEAD");
    sh("git checkout -q -b side");
    write("side.txt", "side\n");
    commit_all("side");
    sh("git checkout -q main");
    // Main gets a commit of its own so that the merge cannot be a fast-forward and has two
    // parents.
    write("a.txt", "one\nthree\n");
    commit_all("main");
    sh("git merge -q --no-edit side");
    write("untracked.txt", "not in any commit\n");

    EXPECT_EQ(git::changes_since_head(repo, root).value(), (std::vector<git::ChangedLines>{{"a.txt", {"one", "two"}}}));
    EXPECT_EQ(git::changes_since_head(repo, "HEAD").value(), (std::vector<git::ChangedLines>{{"side.txt", {"side"}}}))
        << "a merge against its first parent only, and no untracked files";
    EXPECT_EQ(git::numstat_of_commit(repo, "HEAD"), 1u);
    // HEAD~1 is the merge's first parent, the commit on main: "two" removed and "three" added make
    // 2.
    EXPECT_EQ(git::numstat_of_commit(repo, "HEAD~1"), 2u);

    for (std::string_view bad : {"", "-p", "HEAD\n", "HEAD\xc2\x85"}) {
        auto refused = git::changes_since_head(repo, bad);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(git::GitErrorKind::InvalidName));
        // The counting function has no error to give, so a refused name counts as 0.
        EXPECT_EQ(git::numstat_of_commit(repo, bad), 0u);
        EXPECT_FALSE(git::line_changes_since(repo, bad, std::nullopt, {"a.txt"}));
    }
}

TEST_F(ChangedLinesTest, line_changes_compare_untracked_files_with_the_bases_copy) {
    write("a.txt", "one\ntwo\n");
    write("same.txt", "s1\ns2\n");
    write("back.txt", "b1\nb2\n");
    commit_all("base");
    std::string base = rev("HEAD");
    write("a.txt", "one\n2\n");
    commit_all("later");
    write("a.txt", "one\n2\nthree\n");
    // Untracked again, but with the base's content, and with a changed line.
    sh("git rm -q --cached same.txt back.txt");
    write("back.txt", "b1\nb3\n");
    write("fresh.txt", "x\nx\ny\n");

    EXPECT_TRUE(git::line_changes_since(repo, base, std::nullopt, {}).value().empty());
    auto to_tree = git::line_changes_since(repo, base, std::nullopt, {"a.txt", "same.txt", "back.txt", "fresh.txt"});
    // Each row holds the path, the added lines and the removed ones. same.txt has no row, since
    // its content equals the base's although git no longer tracks it; the repeated "x" is kept
    // twice.
    EXPECT_EQ(to_tree.value(), (std::vector<git::LineChanges>{
                                   {"a.txt", {"2", "three"}, {"two"}},
                                   {"back.txt", {"b3"}, {"b2"}},
                                   {"fresh.txt", {"x", "x", "y"}, {}},
                               }));
    // With a second commit named, the working tree plays no part: "three" is not committed, and
    // fresh.txt is in neither commit.
    auto between = git::line_changes_since(repo, base, "HEAD", {"a.txt", "fresh.txt"});
    EXPECT_EQ(between.value(), (std::vector<git::LineChanges>{{"a.txt", {"2"}, {"two"}}}));
    auto literal = git::line_changes_since(repo, base, std::nullopt, {"*.txt"});
    EXPECT_TRUE(literal.value().empty()) << "paths are not wildcards";
}

TEST_F(ChangedLinesTest, numstat_since_head_counts_tracked_and_untracked_text_lines) {
    write("a.txt", "a\n");
    commit_all("first");
    write("a.txt", "b\nc\n");
    EXPECT_EQ(git::numstat_since_head(repo), 3u);
    write("three.txt", "1\n2\n3\n");
    write("two.txt", "1\n2\n3");
    write("binary.txt", std::string("1\n\0\n", 4));
    write("huge.txt", std::string(git::max_counted_file_size, '\n'));
    write("just under.txt", std::string(git::max_counted_file_size - 1, '\n'));
    // a.txt gives one line removed and two added, three.txt gives 3, and two.txt gives 2 because
    // untracked files are counted by their newlines. The file with a NUL byte adds nothing, nor
    // does the one of exactly the size limit, while one byte less is counted in full.
    EXPECT_EQ(git::numstat_since_head(repo), 3u + 3u + 2u + (git::max_counted_file_size - 1));

    fs::path fresh = temp.mkdir("fresh");
    sh("git init -q", fresh);
    write_file(fresh / "n.txt", "1\n");
    EXPECT_EQ(git::numstat_since_head(fresh), 1u) << "no HEAD yet: only the untracked file";
    EXPECT_EQ(git::numstat_since_head(temp.mkdir("plain")), 0u);
}

TEST(SumNumstat, pieces_with_two_counts_add_up) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the text. Dashes, which git prints for binary files, add
    // nothing; spaces and a plus sign around a count are accepted, so 3 + 4 + 1 + 1 makes 9; and
    // one unreadable count voids its whole piece, so "1\tx" gives 0.
    struct Case {
        std::string text;
        std::uint64_t expected;
    } cases[] = {
        {"", 0},       {"5\t2\tpath\0"s, 7}, {"-\t-\tbin\0 1\t 1 \tx\0"s, 2}, {"3\t4\0+1\t1\tq\0"s, 9},
        {"no tab", 0}, {"1\tx\tp\0"s, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(git::sum_numstat(c.text), c.expected) << c.text;
}

}  // namespace
