/*
 * Tests the questions the library answers about single files and about the working tree: diffs,
 * index and head contents, ignore rules, applying patches, and changed files with their hashes.
 * Each test builds a small repository through the fixture, calls one or two functions and compares
 * the answer with git's own or with exact text. The recurring concerns are names git could read as
 * options, patterns or quoted text, and operations that must leave the user's files alone when
 * they fail. Many checks depend on the last commit, the index and the working tree holding
 * different texts, so the order of writes and git commands in a test is part of its meaning.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "git/file_queries.h"
#include "git/status.h"
#include "git/working_diff.h"
#include "git_fixture.h"

namespace {

namespace fs = std::filesystem;
using git_test::GitTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class FileQueries : public GitTest {
protected:
    // Dereferences the lookup without checking it, so the repository must already be held when
    // this is called.
    platform::Root held_repo() const { return *platform::Root::held(repo); }
    // Git ends an id with a newline, which the library's ids don't have.
    std::string trimmed_output(const std::string& command) {
        std::string out = sh(command);
        while (out.ends_with('\n')) out.pop_back();
        return out;
    }
};

TEST_F(FileQueries, file_diffs_show_untracked_text_files_as_added_up_to_a_hundred) {
    write("a.txt", "a\n");
    commit_all("first");
    write("a.txt", "b\n");
    // The length is given because a plain literal would end at the NUL, and the file would then be
    // ordinary text.
    write("f000.txt", std::string("nul\0", 4));
    write("f001.txt", std::string(git::max_untracked_diff_size + 1, 'x'));
    // The byte e9 followed by a line break is not valid UTF-8, so this file doesn't count as text.
    write("f002.txt", "caf\xe9\n");
    for (int i = 3; i < 150; ++i) write(fmt::format("f{:03}.txt", i), "text\n");

    std::string all = git::file_diff(repo, std::nullopt, false).value();
    EXPECT_THAT(all, StartsWith("diff --git a/a.txt b/a.txt\n"));
    // The hundred covers f000 to f099. The first three are binary, too large and not UTF-8, which
    // leaves 97.
    EXPECT_EQ(count_of(all, "new file mode"), 97u) << "the three unshown files still count toward the hundred";
    EXPECT_THAT(all, HasSubstr("+++ b/f099.txt\n@@ -0,0 +1,1 @@\n+text\n"));
    EXPECT_THAT(all, ::testing::Not(HasSubstr("f100.txt")));

    EXPECT_EQ(git::file_diff(repo, "f003.txt", false).value(), "") << "a path alone shows no untracked file";
    sh("git add a.txt");
    // Once staged, the file no longer differs from the index, and only the call with true still
    // shows the change.
    EXPECT_EQ(git::file_diff(repo, "a.txt", false).value(), "");
    EXPECT_THAT(git::file_diff(repo, "a.txt", true).value(), HasSubstr("-a\n+b\n"));
    write("*.txt", "star\n");
    // The literal prefix makes git add just the file that is really called *.txt.
    sh("git add -- ':(literal)*.txt' && git commit -q -m star");
    write("a.txt", "c\n");
    // Read as a pattern the name would also cover a.txt, which has an uncommitted change at this
    // point.
    EXPECT_EQ(git::file_diff(repo, "*.txt", true).value(), "") << "a pathspec is taken literally";
}

TEST_F(FileQueries, untracked_files_become_added_file_diffs) {
    write("limit.txt", std::string(git::max_untracked_diff_size, 'x'));
    write("over.txt", std::string(git::max_untracked_diff_size + 1, 'x'));
    write("empty.txt", "");
    write("crlf.txt", "a\r\nb");
    // A file of exactly the maximum size is still shown, and one byte more gives no diff at all.
    EXPECT_TRUE(git::untracked_file_diff(repo, "limit.txt"));
    EXPECT_FALSE(git::untracked_file_diff(repo, "over.txt"));
    EXPECT_FALSE(git::untracked_file_diff(repo, "missing.txt"));
    // An empty file has the header lines but no hunk, as there is no line to add.
    EXPECT_EQ(git::untracked_file_diff(repo, "empty.txt"),
              "diff --git a/empty.txt b/empty.txt\nnew file mode 100644\n--- /dev/null\n+++ b/empty.txt\n");
    // The carriage return is dropped from the shown line. The last line counts although no newline
    // ends it, hence +1,2, and no marker is printed for that.
    EXPECT_EQ(git::untracked_file_diff(repo, "crlf.txt"),
              "diff --git a/crlf.txt b/crlf.txt\nnew file mode 100644\n--- /dev/null\n+++ b/crlf.txt\n"
              "@@ -0,0 +1,2 @@\n+a\n+b\n");
}

TEST_F(FileQueries, two_files_anywhere_are_compared) {
    fs::path one = temp.write("loose/one.txt", "same\n");
    fs::path two = temp.write("loose/two.txt", "same\n");
    // The leading dash would make git take the bare file name for an option.
    fs::path three = temp.write("loose/-three.txt", "other\n");
    // Equal files give an empty list, and different ones are a normal result. Only a comparison
    // git can't make is an error.
    EXPECT_TRUE(git::compare_files(one, two).value().empty());
    auto files = git::compare_files(one, three).value();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].hunks.size(), 1u);
    EXPECT_EQ(files[0].hunks[0].lines, (std::vector<std::string>{"-same", "+other"}));
    auto missing = git::compare_files(one, temp.path() / "loose/none.txt");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().message(), StartsWith("git diff failed: "));

    // Relative paths name files of the current folder, not of the first
    // file's folder where git runs.
    const fs::path here = fs::current_path();
    fs::current_path(temp.path());
    auto relative = git::compare_files("loose/one.txt", "loose/-three.txt");
    auto same = git::compare_files("loose/one.txt", "loose/two.txt");
    // The current folder belongs to the whole process, so it is put back before the first ASSERT,
    // which could leave the test early.
    fs::current_path(here);
    ASSERT_TRUE(relative) << relative.error().with_causes();
    ASSERT_EQ(relative->size(), 1u);
    EXPECT_EQ((*relative)[0].hunks[0].lines, (std::vector<std::string>{"-same", "+other"}));
    ASSERT_TRUE(same) << same.error().with_causes();
    EXPECT_TRUE(same->empty());
}

TEST_F(FileQueries, index_text_head_blob_and_the_top_folder) {
    // The three writes leave different texts in the commit, the index and the working tree, so the
    // answer shows which one was read.
    write("src/a.txt", "committed\n");
    commit_all("first");
    write("src/a.txt", "staged\n");
    sh("git add src/a.txt");
    write("src/a.txt", "worktree\n");
    // Leading ./ parts are removed, however many there are.
    EXPECT_EQ(git::index_text(repo, "./././src/a.txt"), "staged\n");
    EXPECT_EQ(git::index_text(repo / "src", "a.txt"), "staged\n") << "relative to the folder";
    EXPECT_EQ(git::index_text(repo, "src/none.txt"), std::nullopt);

    EXPECT_EQ(git::head_blob(repo, "src/a.txt"), trimmed_output("git rev-parse HEAD:src/a.txt"));
    EXPECT_EQ(git::head_blob(repo, "src/none.txt"), std::nullopt);
    // A name that starts with a dash simply has no blob and is not passed on as an option.
    EXPECT_EQ(git::head_blob(repo, "-a"), std::nullopt);

    EXPECT_EQ(git::repo_root(repo / "src").value(), repo);
    // A plain folder gives an error, not an empty path.
    EXPECT_FALSE(git::repo_root(temp.mkdir("plain")));
}

TEST(IgnoreRules, paths_are_anchored_and_escaped) {
    // The leading slash ties a rule to one folder, and also takes the special meaning from a first
    // ! or #. Only an opening bracket needs escaping, since ] means nothing without it. Blanks are
    // escaped at the end alone, where git would drop them. A final carriage return is put in
    // brackets, as git would otherwise take it for part of the line end.
    struct Case {
        std::string_view path;
        bool folder;
        std::string_view rule;
    } cases[] = {
        {"build", true, "/build/"},     {"/build/", true, "/build/"},
        {"a*b", false, "/a\\*b"},       {"q?[x]\\y", false, "/q\\?\\[x]\\\\y"},
        {"two  ", false, "/two\\ \\ "}, {"in side/f", false, "/in side/f"},
        {"!x", false, "/!x"},           {"#x", false, "/#x"},
        {"cr\r", false, "/cr[\r]"},
    };
    for (const Case& c : cases) EXPECT_EQ(git::ignore_rule(c.path, c.folder), c.rule) << c.path;
}

TEST_F(FileQueries, ignore_rules_are_added_once_and_bad_files_left_alone) {
    // The result tells whether the file was changed: true for a rule added, false for one already
    // there.
    EXPECT_TRUE(git::add_ignore_rule(held_repo(), "build", true).value());
    EXPECT_EQ(read(".gitignore"), "/build/\n") << "created holding only the rule";
    // Git drops blanks at a line's end, never at its start.
    write(".gitignore", "/build/  \r\n  /x\n*.o");
    // The existing line has two blanks and a carriage return at its end, yet it is the same rule
    // to git, so nothing is added.
    EXPECT_FALSE(git::add_ignore_rule(held_repo(), "build", true).value());
    EXPECT_TRUE(git::add_ignore_rule(held_repo(), "a*b", false).value());
    EXPECT_FALSE(git::add_ignore_rule(held_repo(), "a*b", false).value());
    // Here the blanks come first and belong to the pattern, so "  /x" is another rule and /x has
    // to be added.
    EXPECT_TRUE(git::add_ignore_rule(held_repo(), "x", false).value());
    EXPECT_TRUE(git::add_ignore_rule(held_repo(), "two ", false).value());
    EXPECT_FALSE(git::add_ignore_rule(held_repo(), "two ", false).value()) << "its escaped blank is part of the rule";
    // Old lines keep their bytes, including the CRLF. *.o had no line break, so one is put in
    // before the first new rule to keep the two from running together.
    EXPECT_EQ(read(".gitignore"), "/build/  \r\n  /x\n*.o\n/a\\*b\n/x\n/two\\ \n");
    // The output goes outside the repository so that the file holding it isn't listed as
    // untracked.
    sh("touch 'a*b' axb && git status --porcelain --untracked-files=all > ../status");
    EXPECT_EQ(read("../status"), "?? .gitignore\n?? axb\n") << "git reads the escaped rule as meant";

    write(".gitignore", "caf\xe9\n");
    auto refused = git::add_ignore_rule(held_repo(), "x", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "reading .gitignore");
    // A file that isn't valid UTF-8 is left byte for byte as it was, not rewritten with replaced
    // characters.
    EXPECT_EQ(read(".gitignore"), "caf\xe9\n");

    // A link at the name leading out: the outside text is never read into
    // the new file, and the rule is refused with the reason, by the Files
    // tree's writer and by the Changes panel's alike.
    fs::remove(repo / ".gitignore");
    write_file(temp.path() / "secret", "secret line\n");
    fs::create_symlink(temp.path() / "secret", repo / ".gitignore");
    // Pairs a name for the failure messages with a call, so both ways of adding a rule pass
    // through the same checks.
    struct Writer {
        const char* what;
        std::function<base::Result<bool>()> add;
    };
    const Writer writers[] = {
        {"add_ignore_rule", [&] { return git::add_ignore_rule(held_repo(), "x", false); }},
        {"add_to_gitignore", [&] { return git::add_to_gitignore(repo, "x", false); }},
    };
    for (const Writer& writer : writers) {
        auto linked = writer.add();
        ASSERT_FALSE(linked) << writer.what;
        EXPECT_NE(linked.error().with_causes().find("leads outside"), std::string::npos)
            << writer.what << ": " << linked.error().with_causes();
        // The link must still be there: putting a regular file in its place would quietly drop the
        // user's setup.
        EXPECT_TRUE(fs::is_symlink(repo / ".gitignore")) << writer.what;
        EXPECT_EQ(read("../secret"), "secret line\n") << writer.what;
    }
}

// Each rule ignores exactly the entry it was written for, whether the Files
// tree or the Changes panel (from a folder below the top) asked for it.
TEST_F(FileQueries, an_added_rule_ignores_its_own_entry_and_no_other) {
    const fs::path sub = temp.mkdir("repo/sub");
    const std::vector<std::string> named = {"[draft] notes.md", "trail.txt ", "*",      "!", "#",
                                            "back\\slash",      "cr\r",       "sp  ace"};
    // Most of these are names a badly written rule would catch: "[draft] notes.md" as a character
    // class matches "d notes.md", a lost final blank leaves "trail.txt", and a bare * matches
    // everything.
    const std::vector<std::string> others = {"d notes.md", "trail.txt", "other", "!!", "##", "backslash", "cr"};
    for (const std::string& name : named) {
        write(name, "x");
        write("sub/" + name, "x");
    }
    for (const std::string& name : others) {
        write(name, "x");
        write("sub/" + name, "x");
    }
    std::string asked;
    for (const std::string& name : named) {
        EXPECT_TRUE(git::add_ignore_rule(held_repo(), name, false).value()) << name;
        EXPECT_TRUE(git::add_to_gitignore(sub, name, false).value()) << name;
        // Asking again from the subfolder must find the rule already there, even for names whose
        // rule looks different from the name.
        EXPECT_FALSE(git::add_to_gitignore(sub, name, false).value()) << name;
    }
    for (const std::string& name : named) asked += name + '\0' + "sub/" + name + '\0';
    for (const std::string& name : others) asked += name + '\0' + "sub/" + name + '\0';
    // Git echoes back only the ignored paths, in the order asked and separated by NUL, so names
    // containing line breaks or quotes come through unchanged.
    const std::string ignored = git::git_output_with_input(repo, {"check-ignore", "-z", "--stdin"}, asked).value();
    std::string expected;
    for (const std::string& name : named) expected += name + '\0' + "sub/" + name + '\0';
    // The named entries were asked for first, so the answer must be exactly that first part. A
    // name too many or too few changes the string.
    EXPECT_EQ(ignored, expected) << read(".gitignore");

    // An ignore file holds one rule to a line and has no way to write a line break, so the name is
    // refused.
    auto broken = git::add_ignore_rule(held_repo(), "two\nlines", false);
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().message(), HasSubstr("line break"));
}

TEST_F(FileQueries, patches_apply_directly_or_by_three_way_merge) {
    write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    commit_all("first");
    write("a.txt", "1\nTWO\n3\n4\n5\n6\n7\n8\n");
    std::string change_two = sh("git diff");
    write("a.txt", "1\nZWEI\n3\n4\n5\n6\n7\nEIGHT\n");
    std::string conflicting = sh("git diff");
    sh("git checkout -q -- a.txt");

    // A patch of blanks alone is a success that does nothing. False means that no conflicts were
    // left behind.
    EXPECT_FALSE(git::apply_with_fallback(repo, " \n").value());
    EXPECT_FALSE(git::apply_with_fallback(repo, change_two).value());
    EXPECT_EQ(read("a.txt"), "1\nTWO\n3\n4\n5\n6\n7\n8\n");
    commit_all("two");

    // The tree has TWO where the patch expects 2 and wants ZWEI. The direct apply fails, and the
    // three-way merge writes both versions between markers and reports true.
    EXPECT_TRUE(git::apply_with_fallback(repo, conflicting).value()) << "conflicts are left for the user";
    EXPECT_THAT(read("a.txt"), HasSubstr("<<<<<<<"));
    EXPECT_EQ(sh("git diff --name-only --diff-filter=U"), "a.txt\n");
    // Taking the file from HEAD also clears its conflict entry in the index, so the next case
    // starts without one.
    sh("git checkout -q HEAD -- a.txt");

    // The file exists nowhere and the patch names no blob to merge from, so the direct way and the
    // fallback both fail.
    std::string unknown = "diff --git a/none.txt b/none.txt\n--- a/none.txt\n+++ b/none.txt\n@@ -1 +1 @@\n-x\n+y\n";
    auto failed = git::apply_with_fallback(repo, unknown);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(git::GitErrorKind::PatchRefused));
    EXPECT_EQ(failed.error().message(), "The changes do not apply to the project as it is now. Nothing was changed.");
    // The message is for the user, and git's own words stay available among the causes.
    EXPECT_THAT(failed.error().with_causes(), HasSubstr("git apply failed: "));
}

// A conflict the tree held before the apply is not the patch's: a patch that
// did not go in is refused, in words of the user's own change in its way.
TEST_F(FileQueries, a_patch_that_does_not_go_in_is_refused_whatever_conflicts_were_there_before) {
    write("a.txt", "base\n");
    write("rep.txt", "1\n2\n3\n");
    commit_all("first");
    sh("git checkout -q -b other");
    write("a.txt", "theirs\n");
    commit_all("theirs");
    // The dash returns to the branch left before, so the test doesn't need to know the default
    // branch's name.
    sh("git checkout -q -");
    write("a.txt", "ours\n");
    commit_all("ours");
    // A merge that stops on a conflict exits with an error, which is expected here.
    sh("git merge -q other || true");
    ASSERT_EQ(sh("git diff --name-only --diff-filter=U"), "a.txt\n");

    write("rep.txt", "1\nTWO\n3\n");
    // The patch is limited to rep.txt, because the diff of the whole tree would include the
    // conflict in a.txt.
    const std::string lane = sh("git diff -- rep.txt");
    write("rep.txt", "1\nmine\n3\n");
    auto refused = git::apply_with_fallback(repo, lane);
    // Asking git for unmerged paths after the failure would find a.txt and wrongly suggest that
    // this patch had left it.
    ASSERT_FALSE(refused) << "not said to be applied with conflicts";
    EXPECT_EQ(refused.error().message(),
              "Your own uncommitted change to rep.txt is in the way: commit or stash it in the Git tab (or undo it), "
              "then try again. Nothing was changed.");
    EXPECT_EQ(read("rep.txt"), "1\nmine\n3\n");

    // The patch touches the path already in conflict.
    write("a.txt", "conflicted\n");
    const std::string on_conflict = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-ours\n+lane\n";
    auto blocked = git::apply_with_fallback(repo, on_conflict);
    ASSERT_FALSE(blocked);
    // A path still in conflict gets its own message, as committing or stashing would be no help
    // before it is resolved.
    EXPECT_EQ(blocked.error().message(),
              "a.txt is still in conflict in the project: resolve it in the Git tab, then try again. Nothing was "
              "changed.");
}

TEST_F(FileQueries, uncommitted_changes_without_any_commit_fall_back_to_staged_then_unstaged) {
    write("staged.txt", "s\n");
    sh("git add staged.txt");
    // The same file now differs both between nothing and the index and between the index and the
    // working tree.
    write("staged.txt", "s\nmore\n");
    write("new one.txt", "n\n");
    write("new two.txt", "n\n");
    std::string text = git::uncommitted_diff_text(repo).value();
    // In the unstaged part "s" is an unchanged line with a blank before it, so "+s" can only come
    // from the staged part.
    std::size_t staged = text.find("+s\n");
    std::size_t unstaged = text.find("+more\n");
    ASSERT_NE(staged, std::string::npos);
    ASSERT_NE(unstaged, std::string::npos);
    EXPECT_LT(staged, unstaged);
    // Untracked files are only listed by name, without their content.
    EXPECT_THAT(text, ::testing::EndsWith("\nNew files:\nnew one.txt\nnew two.txt\n"));

    fs::remove(repo / "new one.txt");
    fs::remove(repo / "new two.txt");
    // With no untracked files the heading goes too.
    EXPECT_THAT(git::uncommitted_diff_text(repo).value(), ::testing::Not(HasSubstr("New files")));
}

// A folder with many changed files is read once instead of looking at each
// file; both ways must tell the same files, links, folders and gone files.
TEST_F(FileQueries, changed_files_with_hashes_whether_their_folder_changed_little_or_much) {
    // The number is the last one of the sequence, so the folders get 3 and 21 numbered files, plus
    // one to delete.
    for (const auto& [folder, count] : {std::pair{"few", 2}, std::pair{"many", 20}}) {
        sh(
            fmt::format("mkdir {0} && for n in $(seq 0 {1}); do echo $n > {0}/kept-$n.txt; done && echo x > "
                        "{0}/deleted.txt",
                        folder, count));
    }
    sh("git add -A && git commit -qm files");
    for (const char* folder : {"few", "many"}) {
        sh(
            fmt::format("for f in {0}/kept-*.txt; do echo more >> $f; done && rm {0}/deleted.txt && "
                        "ln -s kept-0.txt {0}/link-to-file && ln -s nowhere {0}/broken && "
                        "git init -q {0}/nested && touch {0}/nested/a",
                        folder));
    }
    const auto changed = git::status_with_hashes(repo);
    ASSERT_TRUE(changed) << changed.error().message();
    // Returns a word that is no hash for a path not listed, so a missing entry can't be confused
    // with a file that is gone.
    const auto hash_of = [&](const std::string& path) {
        for (const auto& change : *changed)
            if (change.path == path) return change.id;
        return std::string("absent");
    };
    // Forty zeros stand for a path with no content to hash.
    const std::string gone(40, '0');
    for (const std::string folder : {"few", "many"}) {
        EXPECT_EQ(hash_of(folder + "/kept-1.txt"), trimmed_output("git hash-object " + folder + "/kept-1.txt"));
        // hash-object follows the link, so the expected id is that of the target's content and not
        // of the link's text.
        EXPECT_EQ(hash_of(folder + "/link-to-file"), trimmed_output("git hash-object " + folder + "/link-to-file"));
        EXPECT_EQ(hash_of(folder + "/deleted.txt"), gone) << folder;
        // A link to nowhere has no content to reach and is reported like a deleted file.
        EXPECT_EQ(hash_of(folder + "/broken"), gone) << folder;
        // Git lists an untracked repository as one entry ending in a slash. It is a folder and has
        // no hash, so it is left out.
        EXPECT_EQ(hash_of(folder + "/nested/"), "absent") << folder;
    }
}

// The hasher is started before status is read; when nothing is left to
// hash, or status fails, it must go without an answer or a stray process.
TEST_F(FileQueries, changed_files_with_nothing_to_hash_or_outside_git) {
    write("a.txt", "a\n");
    commit_all("first");
    fs::remove(repo / "a.txt");
    const auto changed = git::status_with_hashes(repo);
    ASSERT_TRUE(changed) << changed.error().message();
    // The only change is a deletion, so the answer is complete without a single file being hashed.
    EXPECT_EQ(*changed, (std::vector<git::PathHash>{{"a.txt", std::string(40, '0')}}));

    const fs::path outside = temp.mkdir("not-a-repository");
    const auto failed = git::status_with_hashes(outside);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), StartsWith("git status --porcelain=v1 -z --untracked-files=all failed: "));
}

// Git reads a hasher's line that starts with a quote as a C-quoted name.
TEST_F(FileQueries, changed_files_with_hashes_take_every_name_as_it_is) {
    const std::vector<std::string> names = {"\"q\".txt", "\"", "tab\there", "back\\slash", "line\nbreak", "cr\r"};
    std::vector<git::PathHash> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Every file has its own content, so a hash paired with the wrong name would show.
        write(names[i], fmt::format("content {}\n", i));
        // The expected id is made from standard input, which keeps the difficult name out of the
        // command.
        expected.push_back(
            {names[i], trimmed_output(fmt::format("printf 'content {}\\n' | git hash-object --stdin", i))});
    }
    // The result comes ordered by path, so the expected list is brought into the same order.
    std::ranges::sort(expected, {}, &git::PathHash::path);
    const auto changed = git::status_with_hashes(repo);
    ASSERT_TRUE(changed) << changed.error().with_causes();
    EXPECT_EQ(*changed, expected);
}

// Names are taken as they are written: "*.txt" matches only itself.
TEST_F(FileQueries, tracked_names_are_those_of_the_folder_git_tracks) {
    write("sub/.a.0123456789abcdef.1.quillmarch", "kept");
    write("sub/notes.txt", "kept");
    commit_all("first");
    write("sub/.b.0123456789abcdef.1.quillmarch", "new");
    // One name is committed, one exists but is untracked, one would match notes.txt as a pattern,
    // and one doesn't exist. Only the first may come back.
    const auto tracked = git::tracked_names(
        repo / "sub", {".a.0123456789abcdef.1.quillmarch", ".b.0123456789abcdef.1.quillmarch", "*.txt", "gone"});
    ASSERT_TRUE(tracked) << tracked.error().message();
    EXPECT_EQ(*tracked, std::vector<std::string>{".a.0123456789abcdef.1.quillmarch"});
    // Outside a repository the answer is an error, so a caller can't mistake it for a list of
    // untracked names.
    EXPECT_FALSE(git::tracked_names(temp.mkdir("not-a-repository"), {"x"}));
}

}  // namespace
