/*
 * Makes git worktrees for fixing pull requests and issues, and checks their branch, folder,
 * starting commit and the text handed to the agent. SetUp builds a checkout and a bare repository
 * that git reaches through a local script, so fetches and pushes run for real without a network. A
 * task looks for a checkout among the candidates, fetches the pull request's head, and adds a
 * worktree under the tasks folder. A task that fails must leave neither folder nor branch behind,
 * which the tests check by looking and by using the name again.
 */
#include "workspace/operations/pr_tasks.h"

#include <cstdlib>
#include <fstream>

#include "base/text.h"
#include "git/tests/git_fixture.h"
#include "pulls/copies.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// A checkout 'app' whose origin is github.com/owner/app as git itself reads
// it, served over a stand-in for ssh from a local bare repository that holds
// pull request 42's head. (A url.insteadOf rewrite to the bare repository
// would make git, and so the program, read the origin as that folder.)
class PrTasks : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        // The program's data folder is moved into the temporary one before any code asks for it,
        // so review clones land there as well.
        data = temp.mkdir("data");
        ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
        write("README", "hello\n");
        commit_all("first");
        const fs::path served = temp.mkdir("served");
        const fs::path bare = served / "owner" / "app.git";
        fs::create_directories(bare);
        sh("git init -q --bare " + git_test::shell_quote(bare.string()), temp.path());
        // git runs "<ssh> [options] git@github.com '<git-upload-pack 'owner/app.git'>'":
        // the last word is the command, run where the served repositories are.
        const fs::path ssh = temp.path() / "fake-ssh";
        {
            // The inner scope closes the script before git runs it; Linux refuses to execute a
            // file that is still open for writing.
            std::ofstream script(ssh);
            // The loop does nothing but leave the last argument in $last. After the cd,
            // owner/app.git resolves to the bare repository under served.
            script << "#!/bin/sh\nfor last; do :; done\ncd " << git_test::shell_quote(served.string())
                   << " && exec sh -c \"$last\"\n";
        }
        // Git has to execute the script, and a newly written file has no execute permission.
        fs::permissions(ssh, fs::perms::owner_all);
        ::setenv("GIT_SSH_COMMAND", ssh.c_str(), 1);
        // This push already goes through the script, so GIT_SSH_COMMAND has to be set by now.
        sh("git remote add origin git@github.com:owner/app.git && git push -q origin main");
        // The change is pushed to refs/pull/42/head alone, never as a branch of origin, so a task
        // has to fetch that ref to get it.
        sh("git checkout -q -b feature && echo change > change.txt && git add change.txt && "
           "git commit -q -m change && git push -q origin feature:refs/pull/42/head && git checkout -q main");
        // Read before the branch is deleted. Afterwards the checkout has no branch at this commit,
        // and the name no longer resolves.
        pr_head = std::string(base::trim_unicode_space(sh("git rev-parse feature")));
        sh("git branch -q -D feature");
        app = temp.path() / "app";
        // The checkout is moved to a folder called app, and repo follows because the old folder is
        // gone.
        fs::rename(repo, app);
        repo = app;
        tasks = data / "tasks";
    }
    // Environment variables belong to the whole process and would otherwise reach the tests that
    // run next.
    void TearDown() override {
        ::unsetenv("QUILLMARCH_DATA_DIR");
        ::unsetenv("GIT_SSH_COMMAND");
    }

    PrTaskRequest request(std::string head_label, decltype(PrTaskRequest::kind) kind = pr_fix::Check{}) {
        PrTaskRequest r{.host = "github.com", .owner = "owner", .name = "app", .remote = "origin"};
        r.pull.number = 42;
        r.pull.title = "Better things";
        r.pull.head.label = std::move(head_label);
        r.pull.head.ref = "feature";
        r.kind = std::move(kind);
        // The first candidate is never created, so the search has to pass over it to find app.
        r.candidates = {{temp.path() / "elsewhere", "Elsewhere"}, {app, "App"}};
        return r;
    }
    // With --verify --quiet git fails without a message when the ref does not exist, and that
    // comes back here as no value.
    bool has_branch(const std::string& branch) {
        return git::git_output(app, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).has_value();
    }

    fs::path data;
    fs::path app;
    fs::path tasks;
    std::string pr_head;
};

TEST_F(PrTasks, a_task_starts_at_the_fetched_head_and_takes_the_next_free_name) {
    auto made = make_pr_task(request("owner:feature", pr_fix::Check{.name = "build", .report = "it broke"}), tasks);
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(made->checkout, (Checkout{app, "App"}));
    EXPECT_EQ(made->made.branch, "task/pr-42-fix");
    EXPECT_EQ(made->made.path, tasks / "app-pr-42-fix");
    // Base and start are both the fetched head, not the tip of main.
    EXPECT_EQ(made->made.base, pr_head);
    EXPECT_EQ(made->made.start, pr_head);
    EXPECT_EQ(made->made.root, app);
    // This file is in the pull request's commit and not on main, so it proves what was checked
    // out.
    EXPECT_TRUE(fs::exists(made->made.path / "change.txt"));
    EXPECT_EQ(base::trim_unicode_space(sh("git rev-parse refs/quillmarch/pr/42")), pr_head);
    // The label's owner is the repository's own, so the push goes to origin and no fork is
    // mentioned.
    EXPECT_EQ(made->headline,
              "Make the check \u201c"
              "build\u201d of #42 \u201c"
              "Better things\u201d pass. Push with `git push origin "
              "HEAD:feature` when done.");
    EXPECT_NE(made->body.find("it broke"), std::string::npos);

    // A folder left behind without its branch still takes its name.
    fs::create_directories(tasks / "app-pr-42-fix-2");
    // The first name is taken by the task above and the second by the bare folder, so the number
    // goes on to 3 although no branch ends in 2.
    auto third = make_pr_task(request("OWNER:feature"), tasks);
    ASSERT_TRUE(third) << third.error().with_causes();
    EXPECT_EQ(third->made.branch, "task/pr-42-fix-3");
    EXPECT_EQ(third->made.path, tasks / "app-pr-42-fix-3");
}

TEST_F(PrTasks, a_forks_branch_is_pushed_there_and_its_agent_settings_are_taken_out) {
    // Adds a commit with agent settings on top of the fetched head and pushes it back to the same
    // ref. The checkout then returns to main, so the settings are in the pull request alone.
    sh("git fetch -q origin refs/pull/42/head && git checkout -q FETCH_HEAD && mkdir -p .claude && "
       "echo '{}' > .claude/settings.json && git add .claude && git commit -q -m settings && "
       "git push -q origin HEAD:refs/pull/42/head && git checkout -q main");
    // The label's owner differs from the repository's, which marks the branch as one on a fork.
    auto made = make_pr_task(request("someone:feature"), tasks);
    ASSERT_TRUE(made) << made.error().with_causes();
    // The file is in the fetched commit, so its absence shows that it was removed from the
    // worktree.
    EXPECT_FALSE(fs::exists(made->made.path / ".claude" / "settings.json"));
    EXPECT_TRUE(made->headline.ends_with(
        "Its branch is on someone's fork: push there (feature) if they let maintainers edit. (The pull request's "
        "agent settings are taken out of this task so they cannot act on the agent: .claude/settings.json.)"))
        << made->headline;
}

TEST_F(PrTasks, comments_that_cannot_be_had_undo_the_worktree_and_the_branch) {
    // Wraps a ready answer in a callable, so a test decides whether reading the comments gives
    // some, none or an error. The answer is captured by value and outlives the call.
    const auto comments = [](base::Result<std::vector<review::ReviewerComment>> answer) {
        return pr_fix::Comments{[answer] { return answer; }};
    };
    auto none = make_pr_task(request("owner:feature", comments(std::vector<review::ReviewerComment>{})), tasks);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "No comments to address on #42.");
    // The worktree is undone together with its branch; either one left behind would keep the name
    // taken.
    EXPECT_FALSE(fs::exists(tasks / "app-pr-42-fix"));
    EXPECT_FALSE(has_branch("task/pr-42-fix"));

    auto failing = make_pr_task(request("owner:feature", comments(base::fail("reading the comments"))), tasks);
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().message(), "reading the comments");

    auto some = make_pr_task(
        request("owner:feature", comments(std::vector<review::ReviewerComment>{{"ann", "a.cpp:3", "rename it"}})),
        tasks);
    ASSERT_TRUE(some) << some.error().with_causes();
    // The plain name without a number: the two failed attempts before this one left nothing that
    // holds it.
    EXPECT_EQ(some->made.branch, "task/pr-42-fix");
    EXPECT_TRUE(some->headline.starts_with("Address the 1 review comments on #42"));
    EXPECT_NE(some->body.find("rename it"), std::string::npos);
}

TEST_F(PrTasks, the_checkout_is_an_open_workspace_or_the_review_clone) {
    // Owner and name match without regard to case.
    EXPECT_EQ(find_repo_checkout("github.com", "Owner", "APP", {{app, "App"}}), (Checkout{app, "App"}));
    // The open checkout belongs to another repository and no review clone exists yet, so nothing
    // is found.
    EXPECT_EQ(find_repo_checkout("github.com", "owner", "other", {{app, "App"}}), std::nullopt);

    const fs::path clone = pulls::repo_clone_dir({"github.com", "owner", "other"});
    // An empty .git folder is enough for the clone to be accepted, and its title is then the
    // repository's name.
    fs::create_directories(clone / ".git");
    EXPECT_EQ(find_repo_checkout("github.com", "owner", "other", {{app, "App"}}), (Checkout{clone, "other"}));

    PrTaskRequest lost = request("owner:feature");
    // Without candidates, and with no review clone of app in the fresh data folder, there is
    // nowhere to make the worktree.
    lost.candidates.clear();
    auto none = make_pr_task(lost, tasks);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "Open the repository in a workspace (or review the pull request first) to fix it in a task.");
}

TEST_F(PrTasks, an_issue_is_fixed_in_a_task_of_its_open_checkout) {
    // The link carries no client, so making the task must not need one. The owner is written with
    // a capital and still has to match the origin.
    pulls::RepoLink link{.account = {}, .owner = "Owner", .name = "app", .remote = "origin", .client = nullptr};
    link.account.host = "github.com";
    auto made = make_issue_task({{temp.path() / "elsewhere", "Elsewhere"}, {app, "App"}}, link, "issue 7", tasks);
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(made->root, app);
    // The label "issue 7" becomes issue-7 in the branch name, its space replaced by a hyphen.
    EXPECT_EQ(made->branch, "task/issue-7");
    EXPECT_TRUE(has_branch(made->branch));
    EXPECT_TRUE(fs::exists(made->path / "README"));
}

}  // namespace
}  // namespace workspace
