/*
 * Drives the operations of a `Repo` (branches, merges, staging, stashes, remotes) on real git
 * repositories and checks the event that is reported, the fields of the `Repo` afterwards, and
 * what git itself then says. Most steps go through `run`, which drains the application and hands
 * back the one event; tests that look at a state in mid-operation call `on_repo` themselves and
 * drain later. Shell commands change the repository without telling `r`, which shows the change
 * after its next refresh. The steps of a test build on each other, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using git_test::shell_quote;
using repo::RemoteOperation;
using repo::Repo;
using repo::RepoEvent;
using repo::StashAction;
using repo_test::RepoTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RepoOperations : public RepoTest {
protected:
    // The commit comes before `make_repo`, so that the first refresh already finds a branch with a
    // commit. Draining the application finishes that refresh: the tests start with an idle repo
    // whose `status` can be dereferenced.
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", "a\n");
        commit_all("first");
        r = make_repo(repo);
        app.run_until_idle();
    }

    // Runs one operation to its end and answers its event.
    template <class F>
    RepoEvent run(F&& start) {
        // Clearing first makes the count below belong to this operation alone. Done or failed, an
        // operation has to report exactly once and leave both `busy` and `operation` empty, or the
        // next request would be dropped.
        events.clear();
        on_repo(r, [&](Repo& state, auto& cx) { start(state, cx); });
        app.run_until_idle();
        EXPECT_EQ(events.size(), 1u);
        EXPECT_FALSE(r.read(app).busy);
        EXPECT_TRUE(r.read(app).operation.is_empty());
        // A failed EXPECT does not leave the function, so this line is also reached with no event
        // at all, where `back()` would be undefined behaviour.
        return events.empty() ? RepoEvent{} : events.back();
    }
    runtime::Entity<Repo> r;
};

TEST_F(RepoOperations, one_operation_runs_at_a_time_and_a_second_request_is_dropped) {
    sh("git branch x");
    // Started without `run`, because the busy state has to be looked at before the application is
    // drained.
    on_repo(r, [](Repo& state, auto& cx) { state.rename_branch(cx, "x", "y"); });
    EXPECT_EQ(r.read(app).busy, "Renaming x");
    EXPECT_FALSE(r.read(app).operation.is_empty());
    // The dropped request leaves no trace: `busy` keeps the text of the rename, and `events` ends
    // up with the rename's event alone.
    on_repo(r, [](Repo& state, auto& cx) { state.sync(cx, RemoteOperation::Fetch, false); });
    EXPECT_EQ(r.read(app).busy, "Renaming x");
    app.run_until_idle();
    EXPECT_EQ(events, std::vector<RepoEvent>{done("Renamed x to y")});
    EXPECT_FALSE(r.read(app).busy);
    // git puts two spaces before a listed branch that is not checked out, where the current one
    // gets a star.
    EXPECT_EQ(sh("git branch --list y"), "  y\n");
}

TEST_F(RepoOperations, branch_operations_report_their_fixed_texts) {
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.create_branch(cx, "topic", std::nullopt); }),
              done("Created and switched to topic"));
    EXPECT_EQ(sh("git branch --show-current"), "topic\n");
    write("t.txt", "t\n");
    commit_all("topic work");
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.switch_branch(cx, "main", false); }), done("Switched to main"));
    // The last argument supplies the wording for the target: main is checked out here, yet the
    // event says `this commit`.
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.merge_branch(cx, "topic", "this commit"); }),
              done("Merged topic into this commit"));

    // Gives `unmerged` a commit that main lacks, so that git refuses a plain delete. The flag
    // `true` below forces it, while `topic` goes without force because it was merged above.
    sh("git branch unmerged && git checkout -q unmerged && echo u > u.txt && git add u.txt && git commit -qm u && "
       "git checkout -q main");
    RepoEvent refused = run([](Repo& s, auto& cx) { s.delete_branch(cx, "unmerged", false); });
    EXPECT_EQ(refused.kind, RepoEvent::Kind::Failed);
    // The text starts with the git command that failed. What git adds after it is git's own
    // wording, so only the start is compared.
    EXPECT_THAT(refused.text, StartsWith("git branch -d -- unmerged failed: "));
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.delete_branch(cx, "unmerged", true); }), done("Deleted unmerged"));
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.delete_branch(cx, "topic", false); }), done("Deleted topic"));

    // git would read a name with a leading dash as an option. The name is refused with a text of
    // its own, not with the `git ... failed: ` form of a command that ran.
    RepoEvent bad = run([](Repo& s, auto& cx) { s.merge_branch(cx, "-x", "main"); });
    EXPECT_EQ(bad, (RepoEvent{RepoEvent::Kind::Failed, "not a valid branch name: `-x`"}));
}

TEST_F(RepoOperations, a_conflicting_merge_fails_shows_merge_in_progress_and_aborts) {
    // Both branches rewrite the single line of a.txt from the same parent commit, which makes the
    // merge certain to conflict.
    sh("git checkout -q -b side && echo side > a.txt && git commit -qam side && git checkout -q main && "
       "echo main > a.txt && git commit -qam main");
    RepoEvent merge = run([](Repo& s, auto& cx) { s.merge_branch(cx, "side", "main"); });
    EXPECT_EQ(merge.kind, RepoEvent::Kind::Failed);
    // `run` drains the refresh along with the operation, so these fields are current even though
    // the operation failed.
    EXPECT_EQ(r.read(app).in_progress, "merge") << "the refresh after the operation";
    EXPECT_EQ(r.read(app).status->conflicted, std::vector<std::string>{"a.txt"});

    write("a.txt", "resolved\n");
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.mark_resolved(cx, "a.txt"); }), done("Resolved a.txt"));
    EXPECT_TRUE(r.read(app).status->conflicted.empty());
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.mark_resolved(cx, "-a.txt"); }),
              (RepoEvent{RepoEvent::Kind::Failed, "not a valid path name: `-a.txt`"}));

    // Resolving the file did not conclude the merge, so there is still something to abort. The
    // abort throws away the resolved text and brings back the content committed on main.
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.abort_operation(cx); }), done("Aborted"));
    EXPECT_FALSE(r.read(app).in_progress);
    EXPECT_EQ(read("a.txt"), "main\n");
    // With nothing in progress the request still reaches `git merge --abort`, and git's refusal
    // becomes the event.
    RepoEvent nothing = run([](Repo& s, auto& cx) { s.abort_operation(cx); });
    EXPECT_EQ(nothing.kind, RepoEvent::Kind::Failed);
    EXPECT_THAT(nothing.text, StartsWith("git merge --abort failed: "));
}

TEST_F(RepoOperations, a_rebase_in_progress_is_aborted_with_rebase) {
    sh("git checkout -q -b side && echo side > a.txt && git commit -qam side && git checkout -q main && "
       "echo main > a.txt && git commit -qam main && git checkout -q side");
    // The rebase stops at the conflict with a non-zero exit code; `|| true` lets the command line
    // as a whole succeed.
    sh("git rebase main > /dev/null 2>&1 || true");
    // The rebase was started in the shell, so `r` needs this event to refresh and see it. The
    // abort below has to pick the rebase form, since `git merge --abort` fails when no merge is
    // under way.
    watcher_event();
    app.run_until_idle();
    EXPECT_EQ(r.read(app).in_progress, "rebase");
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.abort_operation(cx); }), done("Aborted"));
    EXPECT_FALSE(r.read(app).in_progress);
}

TEST_F(RepoOperations, unstaging_and_staging_take_paths_literally) {
    // Read as a pattern, `a*.txt` would match ab.txt as well. ab.txt staying staged shows that the
    // name was taken as it is.
    write("a*.txt", "star\n");
    write("ab.txt", "b\n");
    sh("git add -A");
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.unstage(cx, "a*.txt"); }), done("Unstaged a*.txt"));
    EXPECT_EQ(r.read(app).status->staged, std::vector<std::string>{"ab.txt"});

    write("c.txt", "c\n");
    // Paths are staged one after the other up to the first failure, and nothing is rolled back:
    // `a*.txt` gets staged, `missing.txt` fails and is the one path named in the error, and
    // `c.txt` is not reached. ab.txt in the list below was staged before the call.
    auto staged = repo::stage_paths(repo, {"a*.txt", "missing.txt", "c.txt"});
    ASSERT_FALSE(staged);
    EXPECT_THAT(staged.error().message(), StartsWith("git --literal-pathspecs add -- missing.txt failed: "));
    EXPECT_EQ(sh("git diff --cached --name-only"), "a*.txt\nab.txt\n");
    // An empty list counts as success.
    EXPECT_TRUE(repo::stage_paths(repo, {}));
}

// Taking a staged rename out of the commit takes out both its sides: the
// next commit must not record the old name's deletion alone.
TEST_F(RepoOperations, unstaging_a_staged_rename_unstages_both_names) {
    write("other.txt", "o\n");
    commit_all("other");
    // The removal of other.txt from the index is an unrelated staged change, there to show that
    // unstaging the rename touches nothing else.
    sh("git mv a.txt 'b c.txt' && git rm -q --cached other.txt");
    // Only the new name is passed in; the old one is found through the staged rename, and the
    // event names both.
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.unstage(cx, "b c.txt"); }), done("Unstaged a.txt and b c.txt"));
    EXPECT_EQ(sh("git diff --cached --name-status"), "D\tother.txt\n") << "other staged changes stay";
    // The index has a.txt again while the file is gone from the folder, hence ` D`; the new name
    // is back to untracked. git quotes it because of the space.
    EXPECT_EQ(sh("git status --porcelain -- a.txt 'b c.txt'"), " D a.txt\n?? \"b c.txt\"\n");
}

TEST_F(RepoOperations, stashes_are_made_applied_popped_and_dropped) {
    write("a.txt", "changed\n");
    write("new.txt", "n\n");
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.stash(cx, ""); }), done("Changes stashed"));
    EXPECT_FALSE(fs::exists(repo / "new.txt")) << "untracked files are stashed too";
    // Reads the hash of the newest stash and cuts off the newline that ends git's output.
    auto hash = [this] {
        std::string h = sh("git rev-parse stash@{0}");
        h.pop_back();
        return h;
    };
    std::string first = hash();
    // An entry is named by its position and its hash together, because positions shift whenever a
    // stash is added or removed.
    EXPECT_EQ(run([&](Repo& s, auto& cx) { s.stash_entry(cx, StashAction::Apply, 0, first); }), done("Stash applied"));
    EXPECT_EQ(read("a.txt"), "changed\n");
    // Apply left the changes in the folder. They have to go before the pop, since git will not
    // restore an untracked file over an existing one.
    sh("git checkout -q -- a.txt && rm new.txt");
    // Position 0 exists, but its hash is another one, so the request fails and the entry stays.
    // The same position with the right hash succeeds next.
    RepoEvent moved = run([&](Repo& s, auto& cx) { s.stash_entry(cx, StashAction::Pop, 0, "0000000"); });
    EXPECT_EQ(moved.kind, RepoEvent::Kind::Failed);
    EXPECT_EQ(run([&](Repo& s, auto& cx) { s.stash_entry(cx, StashAction::Pop, 0, first); }),
              done("Stash applied and removed"));
    // The changes just popped are what this stash saves. The empty list at the end shows that the
    // pop removed the first entry and the drop the second.
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.stash(cx, "again"); }), done("Changes stashed"));
    std::string second = hash();
    EXPECT_EQ(run([&](Repo& s, auto& cx) { s.stash_entry(cx, StashAction::Drop, 0, second); }), done("Stash dropped"));
    EXPECT_EQ(sh("git stash list"), "");
}

TEST_F(RepoOperations, remote_operations_against_a_bare_remote) {
    // The remote is a bare repository in the temporary folder, so pushing and fetching need no
    // network.
    fs::path remote = temp.path() / "remote.git";
    sh("git init -q --bare " + shell_quote(remote.string()), temp.path());
    sh("git remote add origin " + shell_quote(remote.string()));

    EXPECT_FALSE(r.read(app).has_upstream());
    // `has_upstream()` is false here, so this push also sets the upstream, which the refreshed
    // status then shows.
    EXPECT_EQ(run([&](Repo& s, auto& cx) { s.sync(cx, RemoteOperation::Push, s.has_upstream()); }), done("Pushed"));
    EXPECT_EQ(r.read(app).status->upstream, "origin/main") << "published with an upstream";

    fs::path other = temp.path() / "other";
    sh("git clone -q " + shell_quote(remote.string()) + " other", temp.path());
    // A second clone pushes one commit, which puts the remote one ahead of `r`. The fetch makes
    // that visible as `behind` 1 without moving the local branch; the pull brings it to 0.
    sh("echo other > o.txt && git add o.txt && git commit -qm other && git push -q", other);
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.sync(cx, RemoteOperation::Fetch, false); }),
              done("Fetched from all remotes"));
    EXPECT_EQ(r.read(app).status->behind, 1u);
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.sync(cx, RemoteOperation::Pull, false); }),
              done("Up to date with the remote"));
    EXPECT_EQ(r.read(app).status->behind, 0u);
    EXPECT_EQ(run([](Repo& s, auto& cx) { s.sync(cx, RemoteOperation::Pull, false); }),
              done("Up to date with the remote"));

    write("a.txt", "local\n");
    commit_all("local");
    EXPECT_EQ(r.read(app).status->ahead, 0u) << "not refreshed yet";
    // Without its folder the remote cannot be reached, so the push must fail.
    fs::remove_all(remote);
    events.clear();
    on_repo(r, [](Repo& s, auto& cx) { s.sync(cx, RemoteOperation::Push, true); });
    EXPECT_EQ(r.read(app).busy, "Pushing");
    app.run_until_idle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, RepoEvent::Kind::Failed);
    EXPECT_THAT(events[0].text, HasSubstr("failed: "));
    EXPECT_FALSE(r.read(app).busy);
    // The local commit was unknown to `r` until now. Counting it needs only the remote branch as
    // last seen, which is kept locally, so the missing remote does not matter.
    EXPECT_EQ(r.read(app).status->ahead, 1u) << "a refresh followed the failure";
}

TEST_F(RepoOperations, an_operation_ending_during_a_refresh_asks_that_refresh_for_one_more_pass) {
    // Starts a refresh that is still pending when the delete is requested. The delete ends while
    // that refresh is busy, so it asks for another pass instead of starting a second refresh
    // beside it.
    watcher_event();
    EXPECT_TRUE(r.read(app).refresh_task.is_pending());
    sh("git branch x");
    on_repo(r, [](Repo& s, auto& cx) { s.delete_branch(cx, "x", false); });
    app.run_until_idle();
    EXPECT_EQ(events, std::vector<RepoEvent>{done("Deleted x")});
    EXPECT_TRUE(r.read(app).refresh_task.is_pending()) << "one more pass after the pause";
    // Moving the fake clock over the pause lets the extra pass run. Nobody has asked for more by
    // then, so the task ends up empty.
    app.advance_clock(repo::refresh_pause);
    EXPECT_TRUE(r.read(app).refresh_task.is_empty());
}

TEST_F(RepoOperations, a_repo_dropped_while_an_operation_runs_reports_nothing) {
    sh("git branch x");
    on_repo(r, [](Repo& s, auto& cx) { s.delete_branch(cx, "x", false); });
    // Gives up the test's handle while the delete is under way. The fixture's subscription still
    // stands, so an event would be recorded if one were sent.
    r = {};
    app.run_until_idle();
    EXPECT_TRUE(events.empty());
}

}  // namespace
