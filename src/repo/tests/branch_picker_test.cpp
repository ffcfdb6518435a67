/*
 * Drives the branch picker's model against a real git repository in a temporary folder, without
 * drawing anything. A test changes the picker inside an update, looks at the `Repo`'s busy text to
 * see which operation was started, then runs the app until it is idle and asks git itself what
 * came of it. The branch list is a copy that goes out of date, so a test reads it again before it
 * relies on branches made since. Time is the app's own clock, which moves when a test advances it.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo/branch_picker.h"
#include "repo/picker_header.h"
#include "repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using git_test::shell_quote;
using repo::BranchPicker;
using repo::Repo;
using repo::RowMode;
using repo_test::RepoTest;

// The counts and the time stay zero because the grouping tests look at names alone. `head` marks
// the current branch, which the grouping leaves out.
git::BranchInfo local(std::string name, std::optional<std::string> upstream = std::nullopt, bool head = false) {
    return {.name = std::move(name),
            .subject = {},
            .upstream = std::move(upstream),
            .ahead = 0,
            .behind = 0,
            .committed_at = 0,
            .is_remote = false,
            .is_head = head};
}
git::BranchInfo remote(std::string name) {
    return {.name = std::move(name),
            .subject = {},
            .upstream = {},
            .ahead = 0,
            .behind = 0,
            .committed_at = 0,
            .is_remote = true,
            .is_head = false};
}
std::vector<std::string> names(const std::vector<git::BranchInfo>& branches) {
    std::vector<std::string> out;
    for (const auto& branch : branches) out.push_back(branch.name);
    return out;
}
using Names = std::vector<std::string>;

// A remote branch is left out when a local branch has the name that follows the remote's:
// upstream/main goes because of main, although main tracks origin/main. That comparison minds the
// case, so origin/feature stays beside the local Feature, while the find text matches in any case.
TEST(BranchGroups, local_and_remote_only_branches_match_in_any_case) {
    std::vector<git::BranchInfo> branches = {local("main", "origin/main", true),
                                             local("fix/x"),
                                             local("Feature"),
                                             local("ΣΟΦΙΑΣ"),
                                             remote("origin/main"),
                                             remote("upstream/main"),
                                             remote("origin/feature"),
                                             remote("origin/fix/x"),
                                             remote("origin/topic")};
    auto all = BranchPicker::group_branches(branches, "");
    EXPECT_EQ(names(all.local), (Names{"fix/x", "Feature", "ΣΟΦΙΑΣ"})) << "the current branch is never listed";
    EXPECT_EQ(names(all.remote), (Names{"origin/feature", "origin/topic"}));
    EXPECT_EQ(names(BranchPicker::group_branches(branches, "FIX").local), Names{"fix/x"});
    EXPECT_EQ(names(BranchPicker::group_branches(branches, "feat").local), Names{"Feature"});
    EXPECT_EQ(names(BranchPicker::group_branches(branches, "feat").remote), Names{"origin/feature"});
    EXPECT_EQ(names(BranchPicker::group_branches(branches, "σοφιας").local), Names{"ΣΟΦΙΑΣ"})
        << "a final capital sigma lower-cases to its final form on both sides";
    // Both remote main branches match the text, yet neither is listed: the local main hides them
    // even though, as the current branch, it is not listed itself.
    EXPECT_TRUE(BranchPicker::group_branches(branches, "MAIN").remote.empty());
}

// Holds a repository on main with three more branches at the same commit, and a picker over it.
// The helpers that change the picker do not run the app, so a test can see the state between the
// click and git's answer.
class Picker : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", "a\n");
        commit_all("first");
        sh("git branch feature-login && git branch fix/one && git branch fix/two");
        r = make_repo(repo);
        picker = BranchPicker::create(app, r);
        // Lets whatever creating the two models started come to its end, so that the tests begin
        // from a quiet app.
        app.run_until_idle();
    }
    // Runs `fn` inside an update of the picker and returns without running the app. Work that was
    // started is still pending then, which is what lets a test read the busy text right after.
    template <class F>
    void act(F&& fn) {
        picker.update(app, [&](BranchPicker& p, runtime::Context<BranchPicker>& cx) { fn(p, cx); });
    }
    // Reads the list if it is due and waits for the result. It does not force a reading: within
    // ten seconds of the last one, with no change in between, the old list stays.
    void read_now() {
        act([](BranchPicker& p, auto& cx) { p.read_if_due(cx); });
        app.run_until_idle();
    }
    // Puts the text in the find box and presses Enter, without waiting for git.
    void enter(std::string text) {
        act([&](BranchPicker& p, auto& cx) {
            p.filter = text;
            p.on_filter_enter(cx);
        });
    }
    std::optional<std::string> busy() { return r.read(app).busy; }
    const BranchPicker& state() { return picker.read(app); }
    // Ends the running operation and forgets the events it sent, so that a later check of `events`
    // sees those of the next operation alone.
    void finish() {
        app.run_until_idle();
        events.clear();
    }

    runtime::Entity<Repo> r;
    runtime::Entity<BranchPicker> picker;
};

TEST_F(Picker, the_list_is_read_at_most_every_ten_seconds_and_after_a_change) {
    EXPECT_FALSE(state().last_read);
    act([](BranchPicker& p, auto& cx) { p.read_if_due(cx); });
    EXPECT_TRUE(state().read_task.is_pending());
    // The second call comes while the first read is still pending and must not disturb it.
    act([](BranchPicker& p, auto& cx) { p.read_if_due(cx); });
    app.run_until_idle();
    Names read = names(state().branches);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (Names{"feature-login", "fix/one", "fix/two", "main"}));
    EXPECT_TRUE(state().last_read);

    sh("git branch newer");
    // Nine seconds leave the list as it was although git has a new branch. The one second further
    // down makes it ten, and the fifth branch appears.
    app.advance_clock(9s);
    read_now();
    EXPECT_EQ(state().branches.size(), 4u) << "not yet ten seconds";
    app.advance_clock(1s);
    read_now();
    EXPECT_EQ(state().branches.size(), 5u);

    sh("git branch newest");
    on_repo(r, [](Repo&, auto& cx) { cx.notify(); });
    app.run_until_idle();
    EXPECT_FALSE(state().last_read) << "a change of the repo makes the next drawing read";
    read_now();
    EXPECT_EQ(state().branches.size(), 6u);

    // A change while a read runs may have come after the read looked: the
    // read still ends, and the next drawing reads again at once.
    act([](BranchPicker& p, auto& cx) { p.read_if_due(cx); });
    // The branch is deleted and the change reported while this read is still under way, so the
    // read's own list cannot be relied on. That `last_read` is empty afterwards is what makes the
    // next drawing read again.
    act([](BranchPicker& p, auto& cx) { p.read_if_due(cx); });
    sh("git branch -D newest");
    on_repo(r, [](Repo&, auto& cx) { cx.notify(); });
    app.run_until_idle();
    EXPECT_FALSE(state().last_read);
    read_now();
    EXPECT_EQ(state().branches.size(), 5u);

    fs::remove_all(repo / ".git");
    // The clock has not moved since the last read, so it is the focus on the find box that makes
    // this read due. A failed read still sets `last_read`; otherwise a broken repository would be
    // read again at every drawing.
    act([](BranchPicker& p, auto& cx) { p.focus_filter(cx, false); });
    read_now();
    EXPECT_TRUE(state().branches.empty()) << "a failed read leaves an empty list";
    EXPECT_TRUE(state().last_read);
}

// Enter tries the exact name first, then a single match, and creates a branch when neither fits. A
// switch empties the find box at once, while a creation keeps the text until git has succeeded.
TEST_F(Picker, enter_switches_to_the_named_or_only_match_or_creates_the_name) {
    read_now();
    enter("   ");
    enter("main");
    EXPECT_FALSE(busy());
    EXPECT_EQ(state().filter, "main") << "the current branch: nothing happens";

    // The typed text is made into a branch name before it is looked up, so the space becomes a
    // hyphen and finds feature-login.
    enter("feature login");
    EXPECT_EQ(busy(), "Switching to feature-login");
    EXPECT_EQ(state().filter, "");
    finish();
    EXPECT_EQ(sh("git branch --show-current"), "feature-login\n");

    enter("two");
    EXPECT_EQ(busy(), "Switching to fix/two") << "the one branch that matches";
    finish();

    enter("main");
    finish();
    read_now();
    // The letter is in feature-login, fix/one and fix/two, so there is no single match to switch
    // to and a branch named o is made.
    enter("o");
    EXPECT_EQ(busy(), "Creating o") << "several matches and no exact one: a new branch";
    EXPECT_EQ(state().filter, "o") << "kept until git has made the branch";
    finish();
    EXPECT_EQ(state().filter, "");
    EXPECT_EQ(sh("git branch --show-current"), "o\n");

    read_now();
    enter("a:b");
    EXPECT_FALSE(busy()) << "a refused name that matches nothing";
    // The busy text is set by hand to stand for a running operation. fix/one is in the list and
    // would be switched to otherwise.
    on_repo(r, [](Repo& s, auto& cx) { s.busy = "Fetching", cx.notify(); });
    enter("fix/one");
    EXPECT_EQ(busy(), "Fetching");
    EXPECT_EQ(state().filter, "fix/one") << "nothing at all while an operation runs";
}

TEST_F(Picker, enter_with_a_remote_branch_name_switches_with_tracking) {
    fs::path bare = temp.path() / "remote.git";
    sh("git init -q --bare " + shell_quote(bare.string()), temp.path());
    // The branch is pushed under another name, so the remote has a topic that no local branch is
    // called. Switching to origin/topic therefore has to make the local topic.
    sh("git remote add origin " + shell_quote(bare.string()) + " && git push -q origin fix/one:topic && git fetch -q");
    read_now();
    enter("origin/topic");
    EXPECT_EQ(busy(), "Switching to origin/topic");
    finish();
    EXPECT_EQ(sh("git branch --show-current"), "topic\n");
}

TEST_F(Picker, the_new_branch_form_creates_only_a_new_valid_name_while_idle) {
    read_now();
    // The row is left open in the middle of a rename. Opening the form must end the rename but
    // keep the row open.
    act([](BranchPicker& p, auto& cx) {
        p.expanded_branch = "fix/one";
        p.row_mode = RowMode{.kind = RowMode::Kind::Renaming, .rename_text = "x"};
        p.open_new_branch_form(cx, "fix/one", "");
    });
    EXPECT_EQ(state().row_mode.kind, RowMode::Kind::Actions);
    EXPECT_EQ(state().expanded_branch, "fix/one");
    // An empty name, a taken one and one that breaks a rule: each leaves the form open and starts
    // nothing.
    for (std::string name : {"", "fix/two", "bad:name"}) {
        act([&](BranchPicker& p, auto& cx) {
            p.new_branch_form->name = name;
            p.create_from_form(cx);
        });
        EXPECT_TRUE(state().new_branch_form) << name;
        EXPECT_FALSE(busy()) << name;
    }
    // The typed name is tidied to from-one before git gets it. The form, the open row and the find
    // text are cleared when git has made the branch, not at the click.
    act([](BranchPicker& p, auto& cx) {
        p.filter = "something";
        p.new_branch_form->name = " from  one ";
        p.create_from_form(cx);
    });
    EXPECT_EQ(busy(), "Creating from-one");
    EXPECT_TRUE(state().new_branch_form) << "the form waits for git";
    finish();
    EXPECT_FALSE(state().new_branch_form);
    EXPECT_FALSE(state().expanded_branch);
    EXPECT_EQ(state().filter, "");
    EXPECT_EQ(sh("git rev-parse from-one"), sh("git rev-parse fix/one"));
}

TEST_F(Picker, a_branch_git_refuses_to_create_keeps_the_form_and_the_find_text_with_the_reason) {
    read_now();
    // Git locks a branch by creating a file of its name with .lock added, so a file already there
    // makes it refuse to create held.
    write(".git/refs/heads/held.lock", "");
    act([](BranchPicker& p, auto& cx) {
        p.open_new_branch_form(cx, std::nullopt, "");
        p.new_branch_form->name = "held";
        p.create_from_form(cx);
    });
    finish();
    ASSERT_TRUE(state().new_branch_form);
    EXPECT_EQ(state().new_branch_form->name, "held");
    auto view = new_branch_form_view(state(), r.read(app));
    ASSERT_TRUE(view && view->hint);
    EXPECT_THAT(view->hint->text, ::testing::HasSubstr("held.lock"));
    // The reason is shown as a hint but the button stays usable, because the same name may work on
    // a second try.
    EXPECT_TRUE(view->can_create);
    // Typing another name puts the reason away.
    act([](BranchPicker& p, auto&) { p.new_branch_form->name = "other"; });
    EXPECT_FALSE(new_branch_form_view(state(), r.read(app))->hint);
    act([](BranchPicker& p, auto& cx) { p.close_new_branch_form(cx); });

    // The same refusal through the find box: the text stays for another try, and once the lock
    // file is gone the same Enter succeeds and empties it.
    enter("held");
    finish();
    EXPECT_EQ(state().filter, "held");
    EXPECT_EQ(sh("git branch --show-current"), "main\n");
    fs::remove(repo / ".git/refs/heads/held.lock");
    enter("held");
    finish();
    EXPECT_EQ(state().filter, "");
    EXPECT_EQ(sh("git branch --show-current"), "held\n");
}

TEST_F(Picker, rows_rename_only_to_a_usable_new_name) {
    read_now();
    act([](BranchPicker& p, auto& cx) { p.toggle_row(cx, "fix/one"); });
    EXPECT_EQ(state().expanded_branch, "fix/one");
    act([](BranchPicker& p, auto& cx) { p.toggle_row(cx, "fix/one"); });
    EXPECT_FALSE(state().expanded_branch) << "the open row's button closes it";
    act([](BranchPicker& p, auto& cx) { p.start_rename(cx, "fix/one"); });
    EXPECT_EQ(state().row_mode.rename_text, "fix/one");
    // The old name, with and without spaces around it, a blank, a name that breaks a rule and a
    // taken one. `rename_target` gives nothing for these, and confirming then starts nothing.
    for (std::string text : {"fix/one", "  fix/one ", "   ", "a:b", "fix/two"}) {
        act([&](BranchPicker& p, auto& cx) {
            p.row_mode.rename_text = text;
            EXPECT_FALSE(p.rename_target(cx.app())) << text;
            p.confirm_rename(cx);
        });
        EXPECT_FALSE(busy()) << text;
    }
    act([](BranchPicker& p, auto& cx) {
        p.row_mode.rename_text = "fix login";
        p.confirm_rename(cx);
    });
    EXPECT_EQ(busy(), "Renaming fix/one");
    EXPECT_FALSE(state().expanded_branch);
    EXPECT_EQ(state().row_mode.kind, RowMode::Kind::Actions);
    finish();
    EXPECT_EQ(sh("git branch --list fix-login"), "  fix-login\n");
}

TEST_F(Picker, delete_asks_first_only_for_a_branch_with_its_own_commits) {
    // Gives own a commit that main lacks, while the other branches point at a commit main already
    // has.
    sh("git checkout -q -b own && echo o > o.txt && git add o.txt && git commit -qm own && git checkout -q main");
    read_now();
    // Whether the branch is merged is asked of git in the background, so the busy text is still
    // empty right after the click.
    act([](BranchPicker& p, auto& cx) {
        p.toggle_row(cx, "fix/one");
        p.check_then_delete(cx, "fix/one");
    });
    EXPECT_FALSE(busy()) << "nothing happens at the click";
    app.run_until_idle();
    EXPECT_FALSE(state().expanded_branch);
    EXPECT_EQ(sh("git branch --list fix/one"), "") << "merged: deleted without a question";
    finish();

    // The second check takes the place of the first before either has run. fix/two is merged and
    // would be deleted without a question, so its survival shows that the first check was dropped.
    act([](BranchPicker& p, auto& cx) {
        p.check_then_delete(cx, "fix/two");
        p.check_then_delete(cx, "own");
    });
    app.run_until_idle();
    EXPECT_FALSE(busy());
    EXPECT_EQ(sh("git branch --list fix/two"), "  fix/two\n") << "only the later test ran to its end";
    EXPECT_EQ(state().expanded_branch, "own");
    EXPECT_EQ(state().row_mode.kind, RowMode::Kind::ConfirmDelete);
    act([](BranchPicker& p, auto& cx) { p.back_to_actions(cx); });
    EXPECT_EQ(state().row_mode.kind, RowMode::Kind::Actions);
    EXPECT_EQ(state().expanded_branch, "own") << "kept, the row shows its actions again";

    // The answer to the question: with `true`, the branch goes although its commit is not in main.
    act([](BranchPicker& p, auto& cx) { p.delete_branch(cx, "own", true); });
    EXPECT_EQ(busy(), "Deleting own");
    finish();
    EXPECT_EQ(sh("git branch --list own"), "");
}

TEST_F(Picker, merge_and_remote_buttons_hand_the_work_to_the_repo) {
    act([](BranchPicker& p, auto& cx) {
        p.toggle_row(cx, "fix/one");
        p.merge(cx, "fix/one");
    });
    EXPECT_EQ(busy(), "Merging fix/one");
    EXPECT_FALSE(state().expanded_branch);
    app.run_until_idle();
    EXPECT_THAT(events, ::testing::ElementsAre(done("Merged fix/one into main")));
    finish();

    // The checkout is made behind the `Repo`'s back, so the watcher event has to tell it before
    // the merge. With no current branch, the message says "this commit" in place of a name.
    sh("git checkout -q --detach");
    watcher_event();
    app.run_until_idle();
    act([](BranchPicker& p, auto& cx) { p.merge(cx, "fix/two"); });
    app.run_until_idle();
    EXPECT_THAT(events, ::testing::ElementsAre(done("Merged fix/two into this commit")));
    finish();

    sh("git checkout -q main");
    fs::path bare = temp.path() / "remote.git";
    sh("git init -q --bare " + shell_quote(bare.string()), temp.path());
    sh("git remote add origin " + shell_quote(bare.string()));
    act([](BranchPicker& p, auto& cx) { p.run_remote_operation(cx, repo::RemoteOperation::Push); });
    EXPECT_EQ(busy(), "Pushing");
    app.run_until_idle();
    EXPECT_THAT(events, ::testing::ElementsAre(done("Pushed")));
    EXPECT_EQ(r.read(app).status->upstream, "origin/main") << "no upstream: published";
}

}  // namespace
