/*
 * Runs the checkpoint library against real repositories and judges the outcome with the git
 * command line and direct file reads. The usual path is to commit a base, edit the working tree,
 * take a checkpoint, edit again, restore, then compare bytes, refs and the counts in the restore's
 * outcome. Since a checkpoint is itself a commit, its id can be handed to git log, ls-tree and
 * cat-file. Several tests change links, attributes or the saved state between those steps, and two
 * do it from a second thread while restores run. Order matters throughout: what is written before
 * a checkpoint belongs to it, and what comes later is restored over, removed or spared.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/checkpoint.h"
#include "git_fixture.h"
#include "platform/folders.h"
#include "platform/root.h"

namespace {

namespace fs = std::filesystem;
using git_test::GitTest;
using git_test::shell_quote;

// Shorthand over the fixture's `repo`. The helpers compare through git's own output or raw bytes,
// so a test doesn't depend on the library to confirm its own work.
class Checkpoints : public GitTest {
protected:
    // Creation has three outcomes: an error, success without an id, and success with one. Only the
    // last passes here. Failures are recorded with EXPECT because ASSERT can't be used in a
    // function that returns a value, so a failing call goes on with an empty id. The error text is
    // read only when the first check fails.
    std::string take(std::string_view label = "turn") {
        auto id = git::create_checkpoint(repo, label);
        EXPECT_TRUE(id) << id.error().with_causes();
        EXPECT_TRUE(id && *id);
        return id && *id ? **id : std::string();
    }
    // Raw bytes show a rewrite of the index that git status would not report, such as refreshed
    // file times. A missing index reads as an empty string.
    std::string index_bytes() const {
        std::ifstream in(repo / ".git/index", std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::size_t ref_count() { return git::list_checkpoints(repo).value().size(); }
    // With -r git prints files and no folders, in byte order, so expected strings must be written
    // in that order (.gitignore before b.txt). Git quotes unusual names here, so use it for plain
    // ones.
    std::string tree_listing(const std::string& id) { return sh("git ls-tree -r --name-only " + id); }
};

// Taking a checkpoint outside a repository is a success that holds no id, so callers can do it
// unconditionally, while restoring there is an error.
TEST_F(Checkpoints, a_folder_outside_any_repository_gives_none) {
    auto none = git::create_checkpoint(home, "x");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    auto gone = git::restore_checkpoint(home, "abc");
    EXPECT_FALSE(gone);
}

TEST_F(Checkpoints, restore_puts_the_files_back_and_leaves_the_index_alone) {
    write("kept.txt", "kept\n");
    write("changed.txt", "before\n");
    write("deleted.txt", "deleted\n");
    write("run.sh", "#!/bin/sh\n");
    fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    write(".gitignore", "*.log\n");
    commit_all();
    write("untracked at the time.txt", "was new\n");
    // The last commit, the index and the working tree now each hold a different text for this
    // file. A checkpoint that saved the staged text, or a restore that wrote to the index, would
    // show up below.
    write("changed.txt", "staged change\n");
    sh("git add changed.txt");
    write("changed.txt", "unstaged change\n");
    std::string index_before = index_bytes();
    std::string status_before = sh("git status --porcelain=v2");

    std::string id = take("before the turn");
    EXPECT_EQ(index_bytes(), index_before);
    // The label becomes the message body under a fixed subject. The last newline is the one git
    // log adds after the message.
    EXPECT_EQ(sh("git log -1 --format=%B " + id), "Quillmarch checkpoint\n\nbefore the turn\n\n");
    // The commit that was checked out is the checkpoint's only parent.
    EXPECT_EQ(sh("git log -1 --format=%P " + id), sh("git rev-parse HEAD"));
    EXPECT_EQ(sh("git log -1 --format='%an <%ae>' " + id), "Quillmarch <checkpoints@quillmarch.invalid>\n");

    // What the agent does afterwards.
    write("changed.txt", "agent wrote this\n");
    // From here each kind of difference occurs at least once: changed text, a missing tracked
    // file, a missing untracked file, a lost execute bit, new files and a new ignored file.
    fs::remove(repo / "deleted.txt");
    fs::remove(repo / "untracked at the time.txt");
    fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::remove);
    write("new file.txt", "agent made this\n");
    write("new dir/nested.txt", "agent made this too\n");
    write("debug.log", "ignored, so spared\n");

    auto outcome = git::restore_checkpoint(repo, id);
    ASSERT_TRUE(outcome) << outcome.error().with_causes();
    // The four are changed.txt, deleted.txt, the untracked file and run.sh, which differs only in
    // its mode. kept.txt already matches and is not counted.
    EXPECT_EQ(outcome->restored, 4u);
    // Only the two files the agent made count as removed; debug.log matches *.log and appears in
    // no count.
    EXPECT_EQ(outcome->removed, 2u);
    EXPECT_EQ(outcome->kept, 0u);
    EXPECT_EQ(read("changed.txt"), "unstaged change\n");
    EXPECT_EQ(read("deleted.txt"), "deleted\n");
    EXPECT_EQ(read("untracked at the time.txt"), "was new\n");
    EXPECT_NE(fs::status(repo / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(repo / "new file.txt"));
    EXPECT_FALSE(fs::exists(repo / "new dir/nested.txt"));
    EXPECT_TRUE(fs::exists(repo / "debug.log"));
    EXPECT_EQ(index_bytes(), index_before);
    fs::remove(repo / "debug.log");
    // The same status means the staged and the unstaged change to changed.txt are both back, not
    // merged into one.
    EXPECT_EQ(sh("git status --porcelain=v2"), status_before);

    // The undo checkpoint brings back what the restore replaced and deleted.
    auto undone = git::restore_checkpoint(repo, outcome->undo_checkpoint);
    ASSERT_TRUE(undone) << undone.error().with_causes();
    EXPECT_EQ(read("changed.txt"), "agent wrote this\n");
    EXPECT_EQ(read("new file.txt"), "agent made this\n");
    EXPECT_EQ(read("new dir/nested.txt"), "agent made this too\n");
    // The file was missing when the undo checkpoint was taken, so going back to that state deletes
    // it again.
    EXPECT_FALSE(fs::exists(repo / "deleted.txt"));
}

TEST_F(Checkpoints, an_unchanged_tree_reuses_the_newest_checkpoint) {
    write("a.txt", "a\n");
    commit_all();
    std::string first = take();
    // The second call finds the same tree and hands out the existing id instead of making another
    // commit and ref.
    EXPECT_EQ(take(), first);
    EXPECT_EQ(ref_count(), 1u);
    auto outcome = git::restore_checkpoint(repo, first);
    ASSERT_TRUE(outcome);
    // The restore takes its undo checkpoint by the same rule, so with nothing changed the undo id
    // is the very checkpoint being restored, and no file is touched.
    EXPECT_EQ(*outcome, (git::RestoreOutcome{.undo_checkpoint = first, .restored = 0, .removed = 0, .kept = 0}));
    write("a.txt", "b\n");
    EXPECT_NE(take(), first);
    EXPECT_EQ(ref_count(), 2u);
}

// An agent that put links where the checkpoint's temporary files used to go
// (the copy of the index in the repository's folder, a restored file's
// temporary beside it, named by process and a counter) never gets the file
// they point to written, and the restored file is a regular one.
TEST_F(Checkpoints, links_planted_at_the_old_temporary_names_are_never_written_through) {
    const fs::path victim = home / "victim.txt";
    write_file(victim, "outside");
    write("a.txt", "a\n");
    commit_all();
    write("a.txt", "changed\n");
    // The library runs inside the test's process, so this is the number its own names would carry.
    const std::string pid = std::to_string(::getpid());
    // The counters are the process's, so earlier tests have moved them on.
    for (int n = 0; n <= 400; ++n)
        fs::create_symlink(victim, repo / ".git" / fmt::format("quillmarch-checkpoint-{}-{}.index", pid, n));
    std::string id = take();
    // The links planted under .git are not part of the working tree and must not appear in the
    // checkpoint.
    EXPECT_EQ(tree_listing(id), "a.txt\n");
    // Without this edit a.txt would already match the checkpoint and the restore would have no
    // reason to write it.
    write("a.txt", "later\n");
    for (int n = 0; n <= 400; ++n)
        fs::create_symlink(victim, repo / fmt::format("a.txt.quillmarch-restore-{}-{}", pid, n));
    ASSERT_TRUE(git::restore_checkpoint(repo, id));
    EXPECT_EQ(read("a.txt"), "changed\n");
    // symlink_status looks at the name itself. A check that follows links would also accept a link
    // to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(repo / "a.txt")));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

// A workspace that is a folder of a larger repository: its restore writes
// the whole working tree from the repository's top, reached from the folder
// the workspace holds; a folder nothing holds is not restored at all.
TEST_F(Checkpoints, a_restore_reaches_the_top_above_a_held_folder_and_refuses_an_unheld_one) {
    // This repository is built apart from the fixture's `repo`, so the test decides itself when a
    // folder of it becomes held.
    const fs::path outer = temp.mkdir("outer");
    sh("git init -q", outer);
    write_file(outer / "top.txt", "top\n");
    write_file(outer / "ws/a.txt", "a\n");
    sh("git add -A && git commit -qm base", outer);
    auto id = git::create_checkpoint(outer / "ws", "turn");
    // The two ways to fail get their own message: an error, or success without a checkpoint.
    ASSERT_TRUE(id && *id) << (id ? "no checkpoint" : id.error().with_causes());
    write_file(outer / "top.txt", "changed\n");
    write_file(outer / "ws/a.txt", "changed\n");

    auto refused = git::restore_checkpoint(outer / "ws", **id);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(platform::PlatformErrorKind::Refused)) << refused.error().with_causes();
    // The refusal has to come before the first write, so even the file above the workspace keeps
    // its changed text.
    EXPECT_EQ(read(outer / "top.txt"), "changed\n");

    // Holding the subfolder is the only thing that differs between the two calls. The same id then
    // restores top.txt as well, although it lies above the held folder.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(outer / "ws")));
    auto restored = git::restore_checkpoint(outer / "ws", **id);
    ASSERT_TRUE(restored) << restored.error().with_causes();
    EXPECT_EQ(read(outer / "top.txt"), "top\n");
    EXPECT_EQ(read(outer / "ws/a.txt"), "a\n");
}

// An agent swaps a committed folder for a link out of the repository, once
// with the link excluded and once by a loop that puts the link back whenever
// the folder is real again: a restore never writes outside.
TEST_F(Checkpoints, a_restore_never_writes_through_a_folder_linked_out) {
    // The file outside has the same name as the one in `sub`, so writing sub/a.txt through the
    // link would replace its text.
    const fs::path outside = home / "cpdir";
    write_file(outside / "a.txt", "outside");
    write("sub/a.txt", "checkpoint\n");
    commit_all();
    const std::string id = take();
    const auto victim = [&] {
        std::ifstream in(outside / "a.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The real folder moves aside within the repository and the link takes its name, so the path
    // sub/a.txt still resolves, but to the file outside.
    fs::rename(repo / "sub", repo / "x");
    fs::create_directory_symlink(outside, repo / "sub");
    // The exclude rule keeps git from listing the link as an untracked file, so the restore still
    // meets it when it comes to write sub/a.txt.
    write(".git/info/exclude", "sub\n");
    auto refused = git::restore_checkpoint(repo, id);
    ASSERT_FALSE(refused);
    // The error names both the file being restored and the link that led out, so the user can find
    // the cause.
    EXPECT_EQ(refused.error().with_causes(),
              "restoring sub/a.txt: The path " + (repo / "sub").string() + " leads outside " + repo.string() + ".");
    EXPECT_EQ(victim(), "outside");

    // Without the rule git lists the link as untracked again, so a restore may clear it away and
    // make the folder real, which is the moment the thread below waits for.
    fs::remove(repo / ".git/info/exclude");
    std::atomic<bool> done = false;
    std::thread relinker([&] {
        // Acts only when `sub` is a real folder. It moves that folder to a fresh numbered name,
        // because a rename onto a folder with files in it would fail, then builds the link as
        // `next` and renames it into place, so the link appears complete.
        for (int moved = 0; !done;) {
            // The overloads that take an error code don't throw. Losing a race to the restore is
            // normal here, and an exception leaving the thread would end the whole test program.
            std::error_code ec;
            if (!fs::is_directory(fs::symlink_status(repo / "sub", ec))) continue;
            fs::rename(repo / "sub", repo / fmt::format("moved-{}", moved++), ec);
            fs::create_directory_symlink(outside, repo / "next", ec);
            fs::rename(repo / "next", repo / "sub", ec);
        }
    });
    // Either side may win a round, so the results are ignored. What must hold is the state of the
    // outside folder.
    for (int round = 0; round < 5; ++round) (void)git::restore_checkpoint(repo, id);
    // The thread's loop ends only on this flag, so it has to be set before the join.
    done = true;
    relinker.join();
    EXPECT_EQ(victim(), "outside");
    // One entry means that no temporary or restored file was left outside either, which the text
    // of a.txt alone would not show.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// The files made since a checkpoint are removed on a restore while a thread
// trades the folder they are in for a link out, in one step each round.
TEST_F(Checkpoints, a_restore_never_removes_through_a_folder_exchanged_for_a_link_out) {
    const fs::path outside = home / "cpdir";
    // This shares its name with the file made in `sub` each round, so a removal that goes through
    // the link would delete it.
    write_file(outside / "new.txt", "outside");
    write("sub/a.txt", "a\n");
    commit_all();
    const std::string id = take();
    fs::create_directory_symlink(outside, repo / "swap");
    // The real folder stays reachable whichever name it has at the moment.
    const int real = ::open((repo / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    const fs::path sub = repo / "sub";
    const fs::path swap = repo / "swap";
    std::atomic<bool> done = false;
    // An exchange needs both names to exist and leaves no moment at which `sub` is missing. That
    // makes it a harder case than the two separate renames of the test before. A failed exchange
    // is ignored.
    std::thread swapper([&] {
        // A short pause between swaps leaves each state in place long
        // enough for a whole look and removal to run inside it.
        while (!done) {
            (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int round = 0; round < 120; ++round) {
        // Opening relative to the descriptor always reaches the real folder. Through the path,
        // O_TRUNC would sometimes empty the outside file and the test would fail by its own doing.
        const int made = ::openat(real, "new.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A negative result means no file could be made this round, and the restore is tried all
        // the same.
        if (made >= 0) ::close(made);
        (void)git::restore_checkpoint(repo, id);
    }
    done = true;
    swapper.join();
    ::close(real);
    std::ifstream in(outside / "new.txt");
    // A deleted file reads as an empty string, so this one comparison catches both removal and
    // overwriting.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

// The saved state names the kept index by a token that becomes part of a
// file name: one that is not the program's own form is ignored, and nothing
// it names outside is read or removed.
TEST_F(Checkpoints, a_saved_index_token_that_climbs_out_is_ignored) {
    // The name ends in .index because the token is placed between a fixed prefix and that ending.
    const fs::path victim = temp.path() / "O/victim.index";
    write_file(victim, "outside");
    write("a.txt", "a\n");
    commit_all();
    take();
    const fs::path state = repo / ".git/quillmarch-checkpoint-state";
    std::string text;
    {
        std::ifstream in(state, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The token is the first line of the state. Without a line break the substr below would have
    // no place to start from.
    ASSERT_NE(text.find('\n'), std::string::npos);
    // The token turns the path into .git/quillmarch-checkpoint-x/../../../O/victim.index. The
    // system resolves each `..` through real folders, so this one must exist for the path to lead
    // anywhere: up to .git, to the repository, to its parent, then down into O.
    fs::create_directory(repo / ".git/quillmarch-checkpoint-x");
    // Only the first line is replaced. The rest stays as the program wrote it, so the token is the
    // only thing that can cause the state to be turned down.
    write_file(state, "x/../../../O/victim" + text.substr(text.find('\n')));
    write("a.txt", "changed\n");
    const std::string id = take();
    // Ignoring the saved state costs nothing in the result: the checkpoint is still taken, with
    // the right tree.
    EXPECT_EQ(tree_listing(id), "a.txt\n");
    EXPECT_TRUE(fs::exists(victim));
    // The next state is the program's own again.
    std::ifstream in(state, std::ios::binary);
    std::string token;
    std::getline(in, token);
    // The program's own token contains two hyphens and the planted one none, so the count tells
    // which of them is in the state.
    EXPECT_EQ(std::ranges::count(token, '-'), 2) << token;
    // The index kept before the state was tampered with goes: only the one
    // the new state names is left, and a name of another form stays.
    write_file(repo / ".git/quillmarch-checkpoint-notes.index", "mine");
    // Each round hides the previous kept index behind a bad token. If only the index named by the
    // state were cleaned up, every round would leave one more behind.
    for (int round = 0; round < 3; ++round) {
        write_file(state, "x/../../../O/victim\nbase\n-\n");
        // A different text each time, so that a new checkpoint is needed and not the last one
        // reused.
        write("a.txt", fmt::format("round {}\n", round));
        take();
    }
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(repo / ".git")) {
        const std::string name = entry.path().filename().string();
        // The state file and the folder ending in -x share the prefix, but not the ending.
        if (name.starts_with("quillmarch-checkpoint-") && name.ends_with(".index")) kept.push_back(name);
    }
    std::ranges::sort(kept);
    std::ifstream last(state, std::ios::binary);
    std::getline(last, token);
    // The comparison relies on the token sorting before `notes`.
    EXPECT_EQ(kept, (std::vector<std::string>{"quillmarch-checkpoint-" + token + ".index",
                                              "quillmarch-checkpoint-notes.index"}));
}

TEST_F(Checkpoints, a_repository_without_commits_or_index_gets_a_parentless_checkpoint) {
    write("first.txt", "hello\n");
    // Confirms the starting point: nothing has been staged or committed, so there is no index to
    // copy and no commit to use as parent.
    EXPECT_FALSE(fs::exists(repo / ".git/index"));
    std::string id = take();
    // No parent leaves just the newline that git log prints.
    EXPECT_EQ(sh("git log -1 --format=%P " + id), "\n");
    EXPECT_EQ(tree_listing(id), "first.txt\n");
    write("first.txt", "changed\n");
    write("second.txt", "new\n");
    ASSERT_TRUE(git::restore_checkpoint(repo, id));
    EXPECT_EQ(read("first.txt"), "hello\n");
    EXPECT_FALSE(fs::exists(repo / "second.txt"));
    // Neither the checkpoint nor the restore may leave an index behind where the user had none.
    EXPECT_FALSE(fs::exists(repo / ".git/index"));
}

TEST_F(Checkpoints, bytes_are_stored_and_restored_exactly_whatever_the_attributes) {
    // A clean filter that changes content, an LFS-style filter whose program
    // is not installed, line-end rules, and the user converting line ends.
    sh("git config --global filter.upper.clean 'tr a-z A-Z' && git config --global filter.upper.smudge cat && "
       "git config --global filter.lfs.clean 'git-lfs-absent clean -- %f' && "
       "git config --global filter.lfs.process 'git-lfs-absent filter-process' && "
       "git config --global filter.lfs.required true");
    write(".gitattributes", "*.crlf text eol=crlf\n*.up filter=upper\n*.bin filter=lfs diff=lfs merge=lfs -text\n");
    write("windows.crlf", "one\r\ntwo\r\n");
    write("shout.up", "quiet words\n");
    // An ordinary commit does apply the rules: it stores LF for windows.crlf and capitals for
    // shout.up. The checkpoint must therefore not take these blobs over as if they held the files'
    // bytes. lfs.bin is written only afterwards, because its required filter can't run.
    commit_all();
    sh("git config --global core.autocrlf true");
    write("lfs.bin", "raw \x01 bytes\r\n");
    write("unchanged.crlf", "x\r\ny\r\n");
    // The ident attribute would shorten the text below to $Id$ when git stores it.
    write("sub/.gitattributes", "*.txt ident\n");
    write("sub/id.txt", "$Id: kept as it is $\r\n");
    std::string id = take();
    // cat-file blob prints the stored bytes with no conversion on the way out, so this checks the
    // saving side alone.
    EXPECT_EQ(sh("git cat-file blob " + id + ":windows.crlf"), "one\r\ntwo\r\n");
    EXPECT_EQ(sh("git cat-file blob " + id + ":shout.up"), "quiet words\n");
    EXPECT_EQ(sh("git cat-file blob " + id + ":lfs.bin"), "raw \x01 bytes\r\n");
    EXPECT_EQ(sh("git cat-file blob " + id + ":sub/id.txt"), "$Id: kept as it is $\r\n");

    // Every file is overwritten, so each has to be written back from its blob and none can pass by
    // having been left alone.
    for (const char* path : {"windows.crlf", "shout.up", "lfs.bin", "unchanged.crlf", "sub/id.txt"})
        write(path, "gone");
    auto outcome = git::restore_checkpoint(repo, id);
    ASSERT_TRUE(outcome) << outcome.error().with_causes();
    EXPECT_EQ(read("windows.crlf"), "one\r\ntwo\r\n");
    EXPECT_EQ(read("shout.up"), "quiet words\n");
    EXPECT_EQ(read("lfs.bin"), "raw \x01 bytes\r\n");
    EXPECT_EQ(read("unchanged.crlf"), "x\r\ny\r\n");
    EXPECT_EQ(read("sub/id.txt"), "$Id: kept as it is $\r\n");
}

TEST_F(Checkpoints, each_checkpoint_follows_the_untracked_files_since_the_one_before) {
    write(".gitattributes", "*.crlf text eol=crlf\n");
    write("a.txt", "a\n");
    commit_all();
    write("new.txt", "one\n");
    write("later.log", "log\n");
    write("w.crlf", "x\r\n");
    std::string first = take();
    EXPECT_EQ(tree_listing(first), ".gitattributes\na.txt\nlater.log\nnew.txt\nw.crlf\n");

    // The new text has another length too, so the change is visible even if both writes fall
    // within one tick of the file clock.
    write("new.txt", "two, longer\n");
    write("w.crlf", "y\r\nz\r\n");
    write(".gitignore", "*.log\n");
    write("b.txt", "b\n");
    // A tracked file that is gone must leave the next checkpoint, although the user's index still
    // lists it.
    fs::remove(repo / "a.txt");
    std::string second = take();
    EXPECT_EQ(tree_listing(second), ".gitattributes\n.gitignore\nb.txt\nnew.txt\nw.crlf\n")
        << "a file ignored since is left out";
    EXPECT_EQ(sh("git cat-file blob " + second + ":new.txt"), "two, longer\n");
    EXPECT_EQ(sh("git cat-file blob " + second + ":w.crlf"), "y\r\nz\r\n");

    // Staging changes the user's index; the next checkpoint starts from it.
    sh("git add b.txt");
    fs::remove(repo / "new.txt");
    std::string third = take();
    EXPECT_EQ(tree_listing(third), ".gitattributes\n.gitignore\nb.txt\nw.crlf\n");
    // w.crlf has not changed since the second checkpoint. Starting over from the user's index must
    // still store its bytes unconverted.
    EXPECT_EQ(sh("git cat-file blob " + third + ":w.crlf"), "y\r\nz\r\n");
    EXPECT_EQ(take(), third) << "nothing changed since";
    // The untracked files put into the checkpoints never show up as staged.
    EXPECT_EQ(sh("git diff --cached --name-only"), "b.txt\n") << "the user's index as the user left it";
}

TEST_F(Checkpoints, line_end_rules_outside_the_tree_change_no_bytes) {
    write("a.txt", "a\n");
    commit_all();
    // Git reads this as the user's own attributes file. Under its rule an ordinary add would store
    // "u\r\n" as "u\n".
    write_file(home / ".config/git/attributes", "*.win text\n");
    write("user.win", "u\r\n");
    EXPECT_EQ(sh("git cat-file blob " + take() + ":user.win"), "u\r\n");
    // Attributes in .git/info take precedence over every .gitattributes file in the tree, so
    // overriding those in the tree would not be enough.
    write(".git/info/attributes", "*.info text\n");
    write("repo.info", "r\r\n");
    write("a.txt", "b\r\n");
    std::string id = take();
    EXPECT_EQ(sh("git cat-file blob " + id + ":repo.info"), "r\r\n");
    EXPECT_EQ(sh("git cat-file blob " + id + ":user.win"), "u\r\n");
}

TEST_F(Checkpoints, paths_with_spaces_quotes_and_new_lines_round_trip) {
    write("plain.txt", "p\n");
    commit_all();
    // Git's line-based output quotes or splits such names, so they survive only if paths are
    // passed around in a form that needs no quoting.
    const std::string names[] = {"with space.txt", "quote\"d.txt", "new\nline.txt", "back\\slash.txt", "ünï.txt"};
    for (const auto& name : names) write(name, name + " content\r\n");
    std::string id = take();
    for (const auto& name : names) write(name, "changed");
    ASSERT_TRUE(git::restore_checkpoint(repo, id));
    // The content contains the name, so two files swapped by a wrongly parsed path would be
    // noticed.
    for (const auto& name : names) EXPECT_EQ(read(name), name + " content\r\n");
}

TEST_F(Checkpoints, large_untracked_files_make_a_partial_checkpoint) {
    write("a.txt", "a\n");
    commit_all();
    // Setting the size gives the file its length without the test having to write that many bytes.
    auto sized = [&](const char* name, std::uintmax_t size) {
        write(name, "");
        fs::resize_file(repo / name, size);
    };
    // The limit itself still counts as small enough; one byte more does not.
    sized("limit.dat", git::max_untracked_file_size);
    std::string complete = take();
    EXPECT_EQ(tree_listing(complete), "a.txt\nlimit.dat\n");

    sized("over.dat", git::max_untracked_file_size + 1);
    std::string partial = take("big");
    EXPECT_EQ(tree_listing(partial), "a.txt\nlimit.dat\n");
    // The trailer at the end of the message is what marks a checkpoint as partial.
    EXPECT_EQ(sh("git log -1 --format=%B " + partial),
              "Quillmarch checkpoint\n\nbig\n\nQuillmarch-Untracked: partial\n\n");
    // A partial checkpoint is never reused: each one gets a ref of its own.
    take("big");
    // One complete and two partial checkpoints, although all three hold the same tree.
    EXPECT_EQ(ref_count(), 3u);

    // Files created since a partial checkpoint may have been left out of it,
    // so they stay.
    write("later.txt", "later\n");
    auto outcome = git::restore_checkpoint(repo, partial);
    ASSERT_TRUE(outcome) << outcome.error().with_causes();
    // later.txt and over.dat are both missing from the checkpoint's tree, yet just one is counted:
    // the large file was already there when it was taken.
    EXPECT_EQ(outcome->kept, 1u);
    EXPECT_EQ(outcome->removed, 0u);
    EXPECT_TRUE(fs::exists(repo / "later.txt"));
}

TEST_F(Checkpoints, more_than_twenty_thousand_untracked_files_are_all_left_out) {
    write("a.txt", "a\n");
    commit_all();
    sh("mkdir many && cd many && seq 1 20000 | xargs touch");
    std::string all = take();
    // The 20000 files plus a.txt: a count exactly at the limit is still saved in full.
    EXPECT_EQ(sh("git ls-tree -r --name-only " + all + " | wc -l"), "20001\n");
    write("many/one-more", "");
    std::string none = take();
    // One file more and the untracked files are dropped as a whole, not cut off after the first
    // 20000.
    EXPECT_EQ(tree_listing(none), "a.txt\n");
    EXPECT_THAT(sh("git log -1 --format=%B " + none), ::testing::HasSubstr("Quillmarch-Untracked: partial"));
}

TEST_F(Checkpoints, the_store_keeps_the_newest_two_hundred) {
    write("a.txt", "a\n");
    commit_all();
    std::string head = sh("git rev-parse HEAD");
    // The line break has to go, as each id is followed by one in the commands below.
    head.pop_back();
    std::string refs;
    // Makes the refs in a single git call instead of taking 200 checkpoints. Their stamps run from
    // 1000 to 1199 milliseconds, far older than anything taken now.
    for (int i = 0; i < 200; ++i)
        refs += fmt::format("create refs/quillmarch/checkpoints/{} {}\n", git::checkpoint_stamp(1000 + i, i), head);
    sh("printf %s " + shell_quote(refs) + " | git update-ref --stdin");
    // The planted refs point at the current commit, so an unchanged tree would match the newest of
    // them.
    write("a.txt", "changed\n");
    std::string newest = take();
    auto ids = git::list_checkpoints(repo).value();
    ASSERT_EQ(ids.size(), 200u);
    // The list starts with the newest checkpoint.
    EXPECT_EQ(ids.front(), newest);
    std::string names = sh("git for-each-ref --format='%(refname)' refs/quillmarch/checkpoints");
    // The 201st checkpoint pushes out the oldest stamp and no more: 1000 is gone and 1001 is still
    // there.
    EXPECT_EQ(names.find(git::checkpoint_stamp(1000, 0)), std::string::npos);
    EXPECT_NE(names.find(git::checkpoint_stamp(1001, 1)), std::string::npos);
}

TEST_F(Checkpoints, the_checkpoints_ignore_rules_are_restored_before_deleting) {
    write(".gitignore", "*.log\n");
    write("a.txt", "a\n");
    commit_all();
    std::string id = take();
    // Under the emptied rules build.log is an ordinary new file, so it survives only if the
    // checkpoint's .gitignore is back in place before new files are looked for.
    write(".gitignore", "");
    write("build.log", "spared: the checkpoint ignores it\n");
    write("notes.txt", "deleted\n");
    auto outcome = git::restore_checkpoint(repo, id);
    ASSERT_TRUE(outcome) << outcome.error().with_causes();
    EXPECT_EQ(read(".gitignore"), "*.log\n");
    EXPECT_TRUE(fs::exists(repo / "build.log"));
    EXPECT_FALSE(fs::exists(repo / "notes.txt"));
    EXPECT_EQ(outcome->removed, 1u);
}

TEST_F(Checkpoints, bad_and_gone_ids_fail_before_anything_changes) {
    write("a.txt", "a\n");
    commit_all();
    // Git would read this as an option, so the form of the id is checked first.
    auto option = git::restore_checkpoint(repo, "--help");
    ASSERT_FALSE(option);
    EXPECT_EQ(option.error().message(), "not a valid checkpoint name: `--help`");
    // Forty hex digits have the right form, so this gets past that check and fails because there
    // is no such object.
    auto gone = git::restore_checkpoint(repo, "0123456789012345678901234567890123456789");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "that checkpoint is gone");
    EXPECT_TRUE(gone.error().is(git::GitErrorKind::Gone));
    // No undo checkpoint was taken for a restore that could not start.
    EXPECT_EQ(ref_count(), 0u);
}

TEST(CheckpointStamp, stamps_sort_by_time_then_counter) {
    // Fifteen digits of milliseconds and six of counter, padded with zeros, make the order of the
    // text the order of time.
    EXPECT_EQ(git::checkpoint_stamp(1700000000123, 7), "001700000000123-000007");
    // A time before the epoch becomes zero, and a counter past six digits keeps its last six, so
    // 1000001 gives 000001 and the width never changes.
    EXPECT_EQ(git::checkpoint_stamp(-5, 1000001), "000000000000000-000001");
}

}  // namespace
