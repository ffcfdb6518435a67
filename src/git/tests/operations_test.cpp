/*
 * Runs the git library's operations on real repositories in a temporary folder, then checks the
 * outcome through the library's own readers, plain git commands and the files on disk. Each test
 * starts from one commit, "first", in which a.txt holds the line "a", and from a bare remote that
 * is named but not yet pushed to. A test shapes the repository with `sh` and `write`, calls the
 * operation, and compares its answer with what git says. Steps within a test build on one another,
 * so their order matters. The later tests give the readers awkward names, forged subjects and
 * repository settings that bend git's output.
 */
#include <algorithm>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/blame.h"
#include "git/branches.h"
#include "git/commit_all.h"
#include "git/conflicts.h"
#include "git/diff.h"
#include "git/log.h"
#include "git/output.h"
#include "git/stash.h"
#include "git/status.h"
#include "git/working_diff.h"
#include "git_fixture.h"

namespace {

namespace fs = std::filesystem;
using git_test::GitTest;

// googletest makes a new fixture object for each test, so commits, hooks and repository settings
// made in one test do not reach the next.
class Operations : public GitTest {
protected:
    void SetUp() override {
        // Has to come first: it sets HOME and the identity that commit_all needs, and makes
        // `repo`, the folder where `sh` and `write` work by default.
        GitTest::SetUp();
        remote = temp.path() / "remote.git";
        // The remote lies beside `repo`, not inside it; within the working tree it would turn up
        // as an untracked folder in the status checks.
        sh("git init -q --bare " + git_test::shell_quote(remote.string()), temp.path());
        write("a.txt", "a\n");
        commit_all("first");
        // This only names the remote. Nothing is fetched or pushed, so main has no upstream until
        // a test publishes it.
        sh("git remote add origin " + git_test::shell_quote(remote.string()));
    }
    fs::path remote;
};

TEST_F(Operations, push_fetch_and_pull_against_a_bare_remote_count_ahead_and_behind) {
    // With false the push has to publish the branch: main has no upstream at this point, and the
    // status read next expects origin/main.
    ASSERT_TRUE(git::push_branch(repo, false)) << "publishing push";
    auto status = git::parse_status_v2(repo).value();
    EXPECT_EQ(status.head, "main");
    EXPECT_EQ(status.upstream, "origin/main");
    EXPECT_EQ(status.ahead, 0u);

    // Makes the two sides diverge by one commit each: "local" stays unpushed here, "theirs" is
    // pushed from a second clone. They touch different files, so the pull further down merges
    // without a conflict.
    write("a.txt", "local\n");
    commit_all("local");
    fs::path other = temp.path() / "other";
    sh("git clone -q " + git_test::shell_quote(remote.string()) + " other", temp.path());
    write_file(other / "b.txt", "b\n");
    sh("git add -A && git commit -q -m theirs && git push -q", other);
    // Ahead and behind are counted against this repository's own copy of origin/main, so the
    // commit from the other clone counts only once it has been fetched.
    ASSERT_TRUE(git::git_output(repo, {"fetch", "--all", "--prune", "--quiet"}));
    status = git::parse_status_v2(repo).value();
    EXPECT_EQ(status.ahead, 1u);
    EXPECT_EQ(status.behind, 1u);
    auto branches = git::list_branches(repo).value();
    ASSERT_FALSE(branches.empty());
    EXPECT_EQ(branches[0].name, "main");
    EXPECT_EQ(branches[0].ahead, 1u);
    EXPECT_EQ(branches[0].behind, 1u);
    // Only the remote's own HEAD, a symbolic ref, is an alias to leave out.
    sh("git branch release/HEAD && git push -q origin release/HEAD && "
       "git symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
    std::vector<std::string> names;
    // The list is kept in a named variable because, before C++23, a range-for straight over
    // `.value()` of a temporary can be left walking a destroyed object.
    const std::vector<git::BranchInfo> listed = git::list_branches(repo).value();
    for (const git::BranchInfo& branch : listed) names.push_back(branch.name);
    // Sorted because this check is about which names appear, not their order: origin/HEAD is left
    // out while release/HEAD stays, both as a local and as a remote branch.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"main", "origin/main", "origin/release/HEAD", "release/HEAD"}));
    sh("git symbolic-ref --delete refs/remotes/origin/HEAD");

    // --no-rebase settles how the diverged sides are joined, and --no-edit keeps the merge from
    // opening an editor. The merge leaves main 2 ahead (its own commit and the merge) and 0
    // behind; the push then brings both to 0.
    ASSERT_TRUE(git::git_output(repo, {"pull", "--quiet", "--no-rebase", "--no-edit"}));
    ASSERT_TRUE(git::push_branch(repo, true));
    status = git::parse_status_v2(repo).value();
    EXPECT_EQ(status.ahead, 0u);
    EXPECT_EQ(status.behind, 0u);
    EXPECT_EQ(git::default_branch(repo), "main");
    // Nothing is expected although origin exists: its URL is a plain folder path, with no host or
    // owner in it.
    EXPECT_EQ(git::main_remote(repo), std::nullopt);
}

TEST_F(Operations, branches_are_created_switched_renamed_and_tested) {
    // A name with a leading dash would read as an option on git's command line, so it is refused
    // with a message that quotes it. Two dots, as in the next name, are not allowed in a git ref.
    auto refused = git::create_branch(repo, "-x", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not a valid branch name: `-x`");
    EXPECT_FALSE(git::create_branch(repo, "bad..name", std::nullopt));
    ASSERT_TRUE(git::create_branch(repo, "feature/x", std::nullopt));
    // create_branch also switches: the new branch is current with no switch call in between.
    EXPECT_EQ(git::current_branch(repo), "feature/x");
    // feature/x was started from main and has no commit of its own, so main is already contained
    // in HEAD and counts as merged.
    EXPECT_TRUE(git::is_merged(repo, "main"));
    ASSERT_TRUE(git::rename_branch(repo, "feature/x", "feature/y"));
    ASSERT_TRUE(git::switch_branch(repo, "main", false));
    EXPECT_EQ(git::head_name(repo), "main");
    // On a detached HEAD the two questions part: current_branch answers nothing, while head_name
    // falls back to "HEAD". The status has no head name either, but still gives the commit, cut to
    // 8 digits.
    sh("git checkout -q --detach");
    EXPECT_EQ(git::current_branch(repo), std::nullopt);
    EXPECT_EQ(git::head_name(repo), "HEAD");
    auto detached = git::parse_status_v2(repo).value();
    EXPECT_EQ(detached.head, std::nullopt);
    EXPECT_EQ(detached.oid->size(), 8u);
}

TEST_F(Operations, stashes_are_guarded_against_a_changed_list) {
    EXPECT_TRUE(git::stash_list(repo).value().empty());
    write("a.txt", "stashed\n");
    write("new.txt", "untracked goes too\n");
    // A message of blanks does not stop the stash, and untracked files go along: new.txt leaves
    // the working tree and has to show up in the stash's diff.
    ASSERT_TRUE(git::stash_push(repo, "  "));
    EXPECT_FALSE(fs::exists(repo / "new.txt"));
    auto stashes = git::stash_list(repo).value();
    ASSERT_EQ(stashes.size(), 1u);
    EXPECT_THAT(git::stash_show(repo, 0).value(), ::testing::HasSubstr("new.txt"));
    // An index alone does not identify a stash, since pushing or dropping one renumbers the
    // others. The caller therefore passes the hash it saw at that index, and a different hash
    // there means the list has moved on.
    auto stale = git::stash_apply(repo, 0, std::string(40, '0'));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), "the stashes changed meanwhile: look again and retry");
    // The hash is right but the list has one entry, so index 5 points past its end and must be
    // refused as well.
    EXPECT_FALSE(git::stash_apply(repo, 5, stashes[0].hash));
    // Index and hash agree, so the pop goes through: it brings back the untracked file and takes
    // the entry off the list.
    ASSERT_TRUE(git::stash_pop(repo, 0, stashes[0].hash));
    EXPECT_EQ(read("new.txt"), "untracked goes too\n");
    EXPECT_TRUE(git::stash_list(repo).value().empty());
}

TEST_F(Operations, commits_take_their_message_from_standard_input) {
    // A message of nothing but blanks and newlines counts as empty and is answered with the
    // library's own sentence.
    auto empty = git::commit(repo, " \n\n", false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "The commit message is empty.");
    write("a.txt", "changed\n");
    sh("git add a.txt");
    // The message is kept nearly as typed: the blank lines at its end go, the two spaces before
    // the subject stay, as the commit_message check shows.
    auto id = git::commit(repo, "  Subject line\n\nBody\n\n", false);
    ASSERT_TRUE(id) << id.error().with_causes();
    // commit answers the abbreviated hash without a line end, hence the newline added to match
    // git's output.
    EXPECT_EQ(*id + "\n", sh("git rev-parse --short HEAD"));
    EXPECT_EQ(git::commit_message(repo).value(), "  Subject line\n\nBody");
    // With true the last commit is replaced, not followed: "first" and "Amended" make 2 commits
    // where a plain commit would have made 3.
    ASSERT_TRUE(git::commit(repo, "Amended\n", true));
    EXPECT_EQ(git::log_graph(repo, 10, 0, false).size(), 2u);
    EXPECT_EQ(git::log_graph(repo, 10, 0, false).front().subject, "Amended");
}

TEST_F(Operations, committing_everything_that_a_hook_refuses_leaves_the_index_byte_for_byte) {
    write("b.txt", "one\ntwo\n");
    commit_all("second");
    // A partly staged file, a staged new file, a deleted one and an untracked one.
    write("b.txt", "ONE\ntwo\n");
    // From here b.txt has three versions: one/two in HEAD, ONE/two in the index and ONE/TWO on
    // disk. Both diffs taken below therefore hold something that a careless restore of the index
    // would lose.
    sh("git add b.txt");
    write("b.txt", "ONE\nTWO\n");
    write("staged.txt", "s\n");
    // a.txt is removed from disk only. The index still has it, so its deletion is an unstaged
    // change.
    sh("git add staged.txt && rm a.txt");
    write("loose.txt", "l\n");
    write(".git/hooks/pre-commit", "#!/bin/sh\necho 'no commits today' >&2\nexit 1\n");
    // Git skips a hook that is not executable, and the commit would then succeed. The hook's line
    // on standard error has to reach the caller in the error message.
    sh("chmod +x .git/hooks/pre-commit");
    const std::string index_before = read(".git/index");
    const std::string staged_before = sh("git diff --cached");
    const std::string unstaged_before = sh("git diff");

    auto refused = git::commit_all(repo, "Everything");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), ::testing::HasSubstr("no commits today"));
    EXPECT_EQ(read(".git/index"), index_before);
    EXPECT_EQ(sh("git diff --cached"), staged_before);
    EXPECT_EQ(sh("git diff"), unstaged_before);
    // A lock left behind would make later git commands that write the index fail.
    EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
    // Still the commits "first" and "second": the refused attempt added none.
    EXPECT_EQ(sh("git rev-list --count HEAD"), "2\n");
    // Another git holding the index is told, and the index is left to it.
    write(".git/index.lock", "");
    auto locked = git::commit_all(repo, "Everything");
    ASSERT_FALSE(locked);
    EXPECT_THAT(locked.error().message(), ::testing::HasSubstr("index.lock exists"));
    // The lock belongs to whoever made it, so commit_all must not delete it when it gives up. The
    // test made this one and removes it itself, as the last commit would otherwise be refused too.
    EXPECT_TRUE(fs::exists(repo / ".git/index.lock"));
    fs::remove(repo / ".git/index.lock");

    fs::remove(repo / ".git/hooks/pre-commit");
    // With hook and lock gone the same call takes all four changes: the deletion, the edit, the
    // untracked file and the staged one. b.txt goes in as it is on disk, ONE/TWO, not as it was
    // staged.
    auto id = git::commit_all(repo, "Everything");
    ASSERT_TRUE(id) << id.error().with_causes();
    EXPECT_EQ(*id + "\n", sh("git rev-parse --short HEAD"));
    EXPECT_EQ(sh("git status --porcelain"), "");
    EXPECT_EQ(sh("git show --format= --name-status HEAD"), "D\ta.txt\nM\tb.txt\nA\tloose.txt\nA\tstaged.txt\n");
    EXPECT_EQ(sh("git show HEAD:b.txt"), "ONE\nTWO\n");
}

TEST_F(Operations, a_commit_without_a_name_and_e_mail_says_how_to_set_them_in_one_sentence) {
    // Overwriting the file drops the fixture's name and e-mail, and useConfigOnly stops git from
    // making them up from the user and host names, so the commit fails on any machine.
    write_file(home / ".gitconfig", "[user]\n\tuseConfigOnly = true\n");
    write("a.txt", "changed\n");
    const std::string sentence =
        "Git needs your name and e-mail to commit: set them with git config --global user.name \"Your Name\" and "
        "git config --global user.email \"you@example.com\".";
    auto all = git::commit_all(repo, "Change");
    ASSERT_FALSE(all);
    // Compared with the whole chain of causes, so git's own longer complaint must not trail behind
    // the sentence.
    EXPECT_EQ(all.error().with_causes(), sentence);
    // commit takes only what is staged, so the change is added first to make the identity the one
    // thing that can fail.
    sh("git add a.txt");
    auto staged = git::commit(repo, "Change", false);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().with_causes(), sentence);
    // A different git failure gives no sentence, which leaves the caller free to report the
    // failure itself.
    EXPECT_EQ(git::missing_identity_sentence("fatal: not a git repository"), std::nullopt);
}

TEST_F(Operations, a_merge_conflict_shows_in_status_and_state) {
    EXPECT_EQ(git::repo_state(repo), std::nullopt);
    // A folder that is no repository gets the same empty answer as a repository with no operation
    // under way.
    EXPECT_EQ(git::repo_state(home), std::nullopt);
    // Both branches change the one line of a.txt, which leaves git no way to merge them by itself.
    sh("git switch -q -c side && echo side > a.txt && git commit -qam side && git switch -q main && "
       "echo main > a.txt && git commit -qam main");
    // git merge exits with an error on a conflict, and `sh` fails the test for that, so the status
    // is swallowed here.
    sh("git merge side >/dev/null || true");
    EXPECT_EQ(git::repo_state(repo), "merge");
    auto status = git::parse_status_v2(repo).value();
    EXPECT_EQ(status.conflicted, std::vector<std::string>{"a.txt"});
    auto blocks = git::conflict_blocks(git::parse_conflicts(read("a.txt")));
    ASSERT_EQ(blocks.size(), 1u);
    // "Ours" is the branch that was checked out when the merge ran, main; "theirs" is the branch
    // merged into it.
    EXPECT_EQ(blocks[0].ours, "main\n");
    EXPECT_EQ(blocks[0].theirs, "side\n");
}

// Git's remedy for text that holds marker-like lines is longer markers: the
// file's own lines of seven are text, the long ones the conflict.
TEST_F(Operations, a_conflict_is_read_with_the_file_s_marker_size) {
    write(".gitattributes", "*.md conflict-marker-size=12\n");
    // The seven equals signs underline a Markdown heading, yet look exactly like the separator of
    // a conflict with markers of the default size.
    write("notes.md", "Title\n=======\nbody\n");
    commit_all("notes");
    EXPECT_EQ(git::conflict_marker_size(repo, "notes.md").value(), 12u);
    // a.txt matches no pattern in .gitattributes, so it gets git's default of 7.
    EXPECT_EQ(git::conflict_marker_size(repo, "a.txt").value(), 7u);
    sh("git switch -q -c side && printf 'Title\n=======\nside\n' > notes.md && git commit -qam side && "
       "git switch -q main && printf 'Title\n=======\nmain\n' > notes.md && git commit -qam main");
    sh("git merge side >/dev/null || true");
    const std::string text = read("notes.md");
    ASSERT_NE(text.find(std::string(12, '<') + " HEAD\n"), std::string::npos) << text;
    // The size has to be passed in, because the markers' length cannot be told from the text
    // alone.
    const auto segments = git::parse_conflicts(text, 12);
    const auto blocks = git::conflict_blocks(segments);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].ours, "main\n");
    EXPECT_EQ(blocks[0].theirs, "side\n");
    // Both branches kept the heading and its underline, so these lie before the block and must
    // come out as text.
    EXPECT_EQ(std::get<std::string>(segments.front()), "Title\n=======\n");
    EXPECT_EQ(git::resolve_conflicts(segments, {std::nullopt}), text) << "an open block is written back as it was";
    EXPECT_TRUE(git::conflict_blocks(git::parse_conflicts(text)).empty()) << "seven-character markers are not these";
}

TEST_F(Operations, a_single_hunk_is_staged_discarded_and_put_back) {
    // A tracked file gains the line "b" and a new file appears. Only the first is a diff with
    // hunks; new.txt is listed by name as untracked.
    write("a.txt", "a\nb\n");
    write("new.txt", "n\n");
    auto diff = git::working_diff(repo).value();
    ASSERT_EQ(diff.files.size(), 1u);
    EXPECT_EQ(diff.untracked, std::vector<std::string>{"new.txt"});
    EXPECT_EQ(diff.staged_count, 0u);
    std::string patch = *git::hunk_patch(diff.files[0], 0);
    ASSERT_TRUE(git::apply_patch(repo, patch, git::ApplyMode::Stage));
    EXPECT_EQ(git::working_diff(repo).value().staged_count, 1u);
    // Discard takes the hunk out of the file on disk, which goes from "a\nb\n" to "a\n"; Reapply
    // puts it back from the same patch text, so a discard can be undone by whoever kept the patch.
    ASSERT_TRUE(git::apply_patch(repo, patch, git::ApplyMode::Discard));
    EXPECT_EQ(read("a.txt"), "a\n");
    ASSERT_TRUE(git::apply_patch(repo, patch, git::ApplyMode::Reapply));
    EXPECT_EQ(read("a.txt"), "a\nb\n");
    // The line is already in the index from the first Stage, so the same patch no longer fits
    // there and git's refusal has to come through.
    auto stale = git::apply_patch(repo, patch, git::ApplyMode::Stage);
    ASSERT_FALSE(stale);
    EXPECT_THAT(stale.error().message(), ::testing::StartsWith("git apply failed: "));
    EXPECT_THAT(git::uncommitted_diff_text(repo).value(), ::testing::EndsWith("\nNew files:\nnew.txt\n"));

    // True means a line was added, false that it was there already. The last argument marks a
    // folder, which gets a closing slash: "build" becomes "/build/".
    EXPECT_TRUE(git::add_to_gitignore(repo, "build", true).value());
    EXPECT_FALSE(git::add_to_gitignore(repo, "build", true).value());
    // Called from a subfolder, the entry still goes to the top .gitignore, with its path from
    // there. The leading slash also keeps "#notes.txt" from being read as a comment.
    EXPECT_TRUE(git::add_to_gitignore(temp.mkdir("repo/src"), "#notes.txt", false).value());
    EXPECT_EQ(read(".gitignore"), "/build/\n/src/#notes.txt\n");
}

// A folder whose name ends in " b" puts " b/" inside its files' names, where
// a diff line has it only between its two names.
TEST_F(Operations, names_in_a_folder_ending_in_b_are_read_whole_in_history_and_stashes) {
    write("x.txt", "top\n");
    // The same file name also exists at the top, so a bad cut gives a believable wrong answer:
    // taking what follows the last " b/" of "a/Plan b/x.txt b/Plan b/x.txt" leaves "x.txt".
    write("Plan b/x.txt", "inner\n");
    // The length is given because the content begins with a NUL, which would end a plain literal.
    // The NUL also makes git treat the file as binary.
    write("Plan b/pic.png", std::string("\0\1\2", 3));
    write("Plan b/run.sh", "#!/bin/sh\n");
    commit_all("plan");
    // Picks changes whose diffs name the file differently: a binary change and a mode change have
    // no ---/+++ lines, and a deletion has /dev/null as its new side.
    const auto change = [&] {
        sh("rm 'Plan b/x.txt' && chmod +x 'Plan b/run.sh'");
        write("Plan b/pic.png", std::string("\0\3\4", 3));
        write("x.txt", "top changed\n");
    };
    const auto paths = [](const std::vector<git::DiffFile>& files) {
        std::vector<std::string> out;
        for (const git::DiffFile& file : files) out.push_back(file.path);
        std::ranges::sort(out);
        return out;
    };
    const std::vector<std::string> expected = {"Plan b/pic.png", "Plan b/run.sh", "Plan b/x.txt", "x.txt"};

    change();
    ASSERT_TRUE(git::stash_push(repo, "plan"));
    EXPECT_EQ(paths(git::parse_unified_diff(git::stash_show(repo, 0).value())), expected);
    // Brings the same changes back, so that the commit holds what the stash held and both can be
    // checked against one list.
    ASSERT_TRUE(git::stash_pop(repo, 0, ""));
    commit_all("changed");
    const std::vector<git::LogCommit> history = git::log_graph(repo, 10, 0, false);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(paths(git::commit_files(repo, history.front()).value()), expected);
    // Asking for one path must not bring in the x.txt at the top, which changed in the same
    // commit.
    const auto one = git::file_commit_diff(repo, history.front().hash, "Plan b/x.txt").value();
    EXPECT_EQ(paths(one), std::vector<std::string>{"Plan b/x.txt"});
}

// Git keeps the record and unit separators in a subject and a name, so
// they must not be able to make up or cut a commit.
TEST_F(Operations, history_lists_exactly_the_commits_git_has_whatever_their_subjects_and_names_hold) {
    const std::string first = git::trimmed(sh("git rev-parse HEAD"));
    // Shaped like the end of one record and the start of another: a reader that split on these
    // bytes would list a second commit, under the real hash of "first", by "Someone Else". The
    // literal is broken before 1600000000 because \x1f would otherwise take the digits into its
    // escape.
    const std::string forged =
        "sneaky change\x1e" + first + "\x1f\x1fSomeone Else\x1fx@y\x1f" + "1600000000\x1fHarmless docs fix\x1f";
    write("a.txt", "b\n");
    // The author's name carries the separators too, and "tag: v9" placed so that a wrong split
    // could show it as a ref.
    sh("git add -A && GIT_AUTHOR_NAME=" + git_test::shell_quote("Ann\x1ftag: v9\x1eY") + " git commit -q -m " +
       git_test::shell_quote(forged));
    write("a.txt", "c\n");
    commit_all("plain");

    std::vector<std::string> expected;
    // rev-list prints bare hashes, one on each line, so this list does not depend on subjects or
    // names.
    std::istringstream listed(sh("git rev-list HEAD"));
    for (std::string line; std::getline(listed, line);) expected.push_back(line);
    const auto hashes = [](const std::vector<git::LogCommit>& commits) {
        std::vector<std::string> out;
        for (const git::LogCommit& commit : commits) out.push_back(commit.hash);
        return out;
    };
    const std::vector<git::LogCommit> history = git::log_graph(repo, 10, 0, true);
    EXPECT_EQ(hashes(history), expected);
    // Newest first: "plain", the forged one, "first". Index 1 is therefore the commit whose
    // subject and name must come back whole and with no refs.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].subject, forged);
    EXPECT_EQ(history[1].author_name, "Ann\x1ftag: v9\x1eY");
    EXPECT_TRUE(history[1].refs.empty());
    // All three commits touch a.txt, so its own history is the same list.
    EXPECT_EQ(hashes(git::file_log(repo, "a.txt", 10).value()), expected);

    write("a.txt", "stashed\n");
    ASSERT_TRUE(git::stash_push(repo, forged));
    const auto stashes = git::stash_list(repo).value();
    ASSERT_EQ(stashes.size(), 1u);
    EXPECT_EQ(stashes[0].hash, git::trimmed(sh("git rev-parse stash@{0}")));
    // Git itself puts "On main: " before a message given to a stash.
    EXPECT_EQ(stashes[0].message, "On main: " + forged);
}

// What the readers are given is git's plain output whatever the repository
// asks for: another log encoding re-encodes the separators too, colours and
// prefixes bend the diff, decorations lengthen the refs.
TEST_F(Operations, the_repository_s_own_settings_change_nothing_the_readers_read) {
    // The umlaut in the name is there for the quoting of paths, the blank line for the setting
    // that changes how empty context lines are written.
    write("Größe.txt", "eins\n\nzwei\n");
    commit_all("Größe ändern");
    sh("git tag v1.0");
    write("Größe.txt", "eins\n\ndrei\n");
    write("neu.txt", "neu\n");
    commit_all("zweite Änderung");
    write("Größe.txt", "eins\n\nvier\n");
    write("frisch.txt", "x\n");
    ASSERT_TRUE(git::stash_push(repo, "Größe gespart"));
    write("Größe.txt", "eins\n\nfünf\n");
    // In a folder of its own, because a status may name just "sub/" where the reading has to list
    // the file inside.
    write("sub/frisch.txt", "y\n");

    struct Reading {
        std::vector<git::LogCommit> history, file_history;
        std::vector<git::StashEntry> stashes;
        std::vector<git::DiffFile> commit, working;
        std::vector<std::string> untracked;
        git::RepoStatus status;
        bool operator==(const Reading&) const = default;
    };
    // Runs the readers in one go, once with no settings as the baseline and again for each
    // encoding, so both sides are gathered the same way.
    const auto read_all = [&] {
        Reading r;
        r.history = git::log_graph(repo, 10, 0, true);
        r.file_history = git::file_log(repo, "Größe.txt", 10).value();
        r.stashes = git::stash_list(repo).value();
        // The size of the history is asserted only after this returns, and front() on an empty
        // vector is undefined.
        if (!r.history.empty()) r.commit = git::commit_files(repo, r.history.front()).value();
        const git::WorkingDiff diff = git::working_diff(repo).value();
        r.working = diff.files;
        r.untracked = diff.untracked;
        r.status = git::parse_status_v2(repo).value();
        return r;
    };
    // The baseline is held to known values first; otherwise two readings wrong in the same way
    // would count as equal.
    const Reading plain = read_all();
    ASSERT_EQ(plain.history.size(), 3u);
    EXPECT_EQ(plain.history[0].subject, "zweite Änderung");
    EXPECT_EQ(plain.history[1].refs, std::vector<std::string>{"tag: v1.0"});
    ASSERT_EQ(plain.stashes.size(), 1u);
    EXPECT_EQ(plain.stashes[0].message, "On main: Größe gespart");
    ASSERT_EQ(plain.working.size(), 1u);
    EXPECT_EQ(plain.working[0].path, "Größe.txt");
    EXPECT_EQ(plain.untracked, (std::vector<std::string>{"sub/frisch.txt"}));

    // Written to the repository's own configuration. Taken at their word, these would hide
    // sub/frisch.txt, drop the a/ and b/ prefixes, write "Größe.txt" with octal escapes and put
    // colour codes into the text.
    sh("git config log.decorate full && git config color.ui always && git config color.diff always && "
       "git config color.status always && git config diff.noprefix true && git config diff.mnemonicPrefix true && "
       "git config diff.suppressBlankEmpty true && git config diff.relative true && "
       "git config status.showUntrackedFiles no && git config core.quotePath true");
    // UTF-16 turns each one-byte separator into two bytes; ISO-8859-1 leaves the separators alone
    // but makes "ö" a single byte that is not valid UTF-8.
    for (const char* encoding : {"UTF-16", "ISO-8859-1"}) {
        sh(std::string("git config i18n.logOutputEncoding ") + encoding);
        const Reading configured = read_all();
        EXPECT_EQ(configured.history, plain.history) << encoding;
        EXPECT_EQ(configured.file_history, plain.file_history) << encoding;
        EXPECT_EQ(configured.stashes, plain.stashes) << encoding;
        EXPECT_EQ(configured.commit, plain.commit) << encoding;
        EXPECT_EQ(configured.working, plain.working) << encoding;
        EXPECT_EQ(configured.untracked, plain.untracked) << encoding;
        EXPECT_EQ(configured.status, plain.status) << encoding;
    }
    // A message the program commits is stored as the UTF-8 it is, whatever
    // encoding the repository claims for new commits.
    sh("git config i18n.commitEncoding ISO-8859-1");
    // Were the commit marked as ISO-8859-1, the two UTF-8 bytes of "ö" would be read back as two
    // characters.
    ASSERT_TRUE(git::commit_all(repo, "Größe drei"));
    EXPECT_EQ(git::log_graph(repo, 1, 0, false).front().subject, "Größe drei");
}

TEST_F(Operations, blame_in_a_sha256_repository_names_each_line_s_commit) {
    // The hash format is fixed when a repository is made, so this test needs one of its own beside
    // `repo`.
    const fs::path wide = temp.mkdir("wide");
    sh("git init -q --object-format=sha256 && printf 'one\ntwo\n' > f.txt && git add f.txt && git commit -q -m first",
       wide);
    const std::string id = git::trimmed(sh("git rev-parse HEAD", wide));
    ASSERT_EQ(id.size(), 64u);
    const auto rows = git::blame_file(wide, "f.txt").value();
    ASSERT_EQ(rows.size(), 2u);
    // The time of the commit is not known beforehand, so it is copied from the row itself; the
    // check is on the id cut to 8 digits, the author and the summary.
    EXPECT_EQ(rows[1], (git::BlameLine{id.substr(0, 8), "Test Person", "first", rows[1].author_time}));
    // Lines count from 1, so 2 is the last line, "two". Unlike the rows, the origin keeps the full
    // 64 digits.
    const auto origin = git::blame_lines(wide, "f.txt", 2).value();
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->commit, id);
    EXPECT_EQ(origin->text, "two");
}

}  // namespace
