/*
 * Drives the commit box against real git repositories: what it sends to a message writer, how it
 * commits and amends, and which notices it emits. A test writes files, refreshes the repo, then
 * calls the box inside an entity update; the results show only after the app has run until idle.
 * Checks read three places: the box's own state, the notices and prompts the fixture collects, and
 * git's output. The writer is a fake whose reply comes through a timer, so a test can look at the
 * box while a reply is still due.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo/commit_box.h"
#include "repo_fixture.h"
#include "store/kept_typing.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using repo::CommitBox;
using repo::Notice;
using repo::Repo;
using repo_test::RepoTest;
using ::testing::HasSubstr;
using ::testing::Not;

// Taking the reply by value puts it in the coroutine frame, so it outlives the caller's copy while
// the timer is pending. Even a delay of 0ms goes through the timer.
runtime::Task<base::Result<std::string>> later(runtime::App& app, runtime::Duration delay,
                                               base::Result<std::string> reply) {
    auto wait = app.timer(delay);
    co_await std::move(wait);
    co_return reply;
}

TEST(CommitPrompt, the_diff_is_cut_at_a_character_boundary) {
    // A diff of exactly the limit passes uncut; one byte more brings the cut note.
    std::string whole(repo::max_prompt_diff, 'x');
    std::string prompt = repo::commit_message_prompt(whole);
    EXPECT_THAT(prompt, ::testing::StartsWith("Write a git commit message for the staged changes below."));
    EXPECT_THAT(prompt, ::testing::EndsWith("tools.\n\n```diff\n" + whole + "\n```"));

    EXPECT_THAT(repo::commit_message_prompt(whole + "y"),
                ::testing::EndsWith("\n```diff\n" + whole + "\n\u2026 (cut: 1 more bytes)\n```"));
    // The two-byte é starts on the last byte that fits, so cutting at the limit would split it.
    // The cut moves back one byte, leaving the 2 bytes of é and the 4 of "tail" out, hence 6.
    std::string spanning = std::string(repo::max_prompt_diff - 1, 'x') + "\u00e9" + "tail";
    EXPECT_THAT(repo::commit_message_prompt(spanning),
                ::testing::EndsWith(std::string(repo::max_prompt_diff - 1, 'x') + "\n\u2026 (cut: 6 more bytes)\n```"));
}

class CommitBoxTest : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", "a\n");
        // The commit exists before the repo entity and the box are made, so each test starts from
        // a clean tree with one commit whose message has a subject and a body.
        commit_all("First line\n\nBody");
        r = make_repo(repo);
        box = CommitBox::create(app, r);
        notice_subscription = app.subscribe<Notice>(box, [this](const Notice& n) { notices.push_back(n); });
        // Lets the startup work finish, so that a test does not mix it with its own steps.
        app.run_until_idle();
    }
    template <class F>
    void act(F&& fn) {
        box.update(app, [&](CommitBox& b, runtime::Context<CommitBox>& cx) { fn(b, cx); });
    }
    void refresh() {
        watcher_event();
        app.run_until_idle();
    }
    // Installs a writer that records the prompt as soon as it is called and answers after the
    // delay. The lambda copies reply and delay because it runs after this function has returned. A
    // prompt in the list therefore means the writer was asked, not that it has answered.
    void use_writer(base::Result<std::string> reply, runtime::Duration delay = 0ms) {
        auto writer = std::make_shared<const repo::MessageWriter>(
            [this, reply, delay](std::string prompt, fs::path folder, runtime::App& a) {
                prompts.push_back(std::move(prompt));
                EXPECT_EQ(folder, repo);
                return later(a, delay, reply);
            });
        act([&](CommitBox& b, auto&) { b.set_writer(writer); });
    }
    const CommitBox& state() { return box.read(app); }

    runtime::Entity<Repo> r;
    runtime::Entity<CommitBox> box;
    std::vector<Notice> notices;
    std::vector<std::string> prompts;
    // Declared last and so destroyed first, before the notices vector its callback appends to.
    runtime::Subscription notice_subscription;
};

TEST_F(CommitBoxTest, the_agent_describes_the_staged_diff_or_every_change) {
    write("a.txt", "changed\n");
    act([](CommitBox& b, auto& cx) { b.write_message(cx); });
    EXPECT_FALSE(state().writing) << "no writer: nothing happens";

    // The reply comes wrapped in a code fence, which must not end up in the message.
    use_writer(std::string("```text\nFix the thing\n```\n"));
    write("staged.txt", "s\n");
    sh("git add staged.txt");
    refresh();
    act([](CommitBox& b, auto& cx) { b.write_message(cx); });
    // The writer's reply needs the event loop, so the box is still waiting here.
    EXPECT_TRUE(state().writing);
    app.run_until_idle();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_THAT(prompts[0], HasSubstr("+s\n"));
    EXPECT_THAT(prompts[0], Not(HasSubstr("+changed")));
    EXPECT_EQ(state().message, "Fix the thing");
    EXPECT_FALSE(state().writing);

    // Unstaging leaves staged.txt untracked. With nothing staged the prompt covers the whole
    // working tree: a.txt as a diff, the untracked file listed by name.
    sh("git reset -q");
    refresh();
    act([](CommitBox& b, auto& cx) { b.write_message(cx); });
    app.run_until_idle();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_THAT(prompts[1], HasSubstr("+changed"));
    EXPECT_THAT(prompts[1], HasSubstr("\nNew files:\nstaged.txt\n"));
    EXPECT_TRUE(notices.empty());
}

TEST_F(CommitBoxTest, a_blank_diff_or_a_failed_writer_is_told_and_clears_writing) {
    // The tree is clean, so this reply must not be asked for; the empty prompt list proves it.
    use_writer(std::string("never"));
    act([](CommitBox& b, auto& cx) { b.write_message(cx); });
    app.run_until_idle();
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(notices,
              (std::vector<Notice>{{Notice::Kind::Warning, std::nullopt, "There are no changes to describe."}}));
    EXPECT_FALSE(state().writing);

    notices.clear();
    write("a.txt", "changed\n");
    use_writer(std::unexpected(base::Error("the agent stopped").context("Writing failed.")));
    act([](CommitBox& b, auto& cx) {
        b.message = "typed";
        b.write_message(cx);
    });
    app.run_until_idle();
    // The context's full stop gives way to a colon before the cause, and the typed text survives
    // the failure.
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {Notice::Kind::Error, "Could not write a message", "Writing failed: the agent stopped."}}));
    EXPECT_EQ(state().message, "typed");
    EXPECT_FALSE(state().writing);
}

TEST_F(CommitBoxTest, amend_loads_the_last_message_into_a_blank_box_only) {
    act([](CommitBox& b, auto& cx) {
        // Whitespace alone counts as blank, so the last commit's message replaces it.
        b.message = "  \n";
        b.set_amend(cx, true);
    });
    app.run_until_idle();
    EXPECT_EQ(state().message, "First line\n\nBody");
    act([](CommitBox& b, auto& cx) {
        b.set_amend(cx, false);
        b.message = "mine";
        b.set_amend(cx, true);
    });
    app.run_until_idle();
    EXPECT_EQ(state().message, "mine");
    EXPECT_TRUE(state().amend);
}

TEST_F(CommitBoxTest, committing_stages_everything_when_nothing_is_staged) {
    write("a.txt", "changed\n");
    write("new.txt", "n\n");
    refresh();
    act([](CommitBox& b, auto& cx) {
        b.message = "Change a and add new";
        b.commit(cx);
    });
    EXPECT_TRUE(state().committing);
    app.run_until_idle();
    EXPECT_FALSE(state().committing);
    std::string id = sh("git rev-parse --short HEAD");
    // Drops the newline that ends git's output, so the id matches the one in the notice.
    id.pop_back();
    EXPECT_EQ(notices, (std::vector<Notice>{{Notice::Kind::Success, std::nullopt, "Committed " + id}}));
    EXPECT_EQ(sh("git status --porcelain"), "");
    EXPECT_EQ(state().message, "");
    EXPECT_TRUE(r.read(app).status->entries.empty()) << "the repo refreshed";

    notices.clear();
    act([](CommitBox& b, auto& cx) {
        b.message = "nothing to commit";
        b.commit(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Commit failed");
    EXPECT_EQ(state().message, "nothing to commit");

    notices.clear();
    // A real change is present, so the blank message alone is what stops this commit.
    write("a.txt", "again\n");
    refresh();
    act([](CommitBox& b, auto& cx) {
        b.message = " ";
        b.commit(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, "The commit message is empty.");
}

TEST_F(CommitBoxTest, committing_everything_that_a_hook_refuses_leaves_the_staging_as_it_was) {
    write("a.txt", "changed\n");
    write("new.txt", "n\n");
    refresh();
    // Staged in a terminal since the box last looked: part of a file.
    write("a.txt", "a\nb\n");
    sh("git add a.txt");
    // a.txt now differs between HEAD, the index and the working tree, with only line b staged. No
    // refresh is called before the commit.
    write("a.txt", "a\nb\nc\n");
    write(".git/hooks/pre-commit", "#!/bin/sh\necho 'lint failed' >&2\nexit 1\n");
    sh("chmod +x .git/hooks/pre-commit");
    // Both snapshots are needed: status shows which files are staged, while the cached diff shows
    // whether the staged content is still just the line b.
    const std::string status_before = sh("git status --porcelain");
    const std::string staged_before = sh("git diff --cached");
    act([](CommitBox& b, auto& cx) {
        b.message = "Everything";
        b.commit(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Commit failed");
    EXPECT_THAT(notices[0].message, HasSubstr("lint failed"));
    EXPECT_EQ(state().message, "Everything");
    EXPECT_EQ(sh("git status --porcelain"), status_before);
    EXPECT_EQ(sh("git diff --cached"), staged_before);
    EXPECT_EQ(sh("git rev-list --count HEAD"), "1\n");
}

TEST_F(CommitBoxTest, a_typed_message_is_back_after_a_quit_until_a_commit_takes_it) {
    qm_test::TempDir data;
    auto opened = store::StoreHandle::open(data.path() / "db.sqlite");
    ASSERT_TRUE(opened) << opened.error().with_causes();
    const store::TypedKeep keep{.store = *opened, .key = "changes.message.here"};
    act([&](CommitBox& b, auto& cx) {
        b.keep_message_in(cx, keep);
        b.set_message(cx, "Half a\nmessage ");
    });
    // Saving finishes in the background, so it is waited for before a second box reads the same
    // key.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    // The next start: a blank box takes it back, one with text keeps its own.
    auto next = CommitBox::create(app, r);
    next.update(app, [&](CommitBox& b, auto& cx) { b.keep_message_in(cx, keep); });
    EXPECT_EQ(next.read(app).message, "Half a\nmessage ");
    act([&](CommitBox& b, auto& cx) {
        b.message = "already there";
        b.keep_message_in(cx, keep);
    });
    EXPECT_EQ(state().message, "already there");

    // A refused commit keeps it; a commit made forgets it.
    next.update(app, [](CommitBox& b, auto& cx) { b.commit(cx); });
    app.run_until_idle();
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // The tree was clean, so the commit was refused and the text stays stored exactly, with its
    // line break and trailing space.
    EXPECT_EQ(keep.kept(), (store::TypedFields{{"message", "Half a\nmessage "}})) << "nothing was changed yet";
    write("a.txt", "changed\n");
    refresh();
    next.update(app, [](CommitBox& b, auto& cx) { b.commit(cx); });
    app.run_until_idle();
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // Git joins the lines of the first paragraph with a space to form the subject and strips the
    // trailing blank.
    EXPECT_EQ(sh("git log -1 --format=%s"), "Half a message\n");
    EXPECT_TRUE(keep.kept().empty());
}

TEST_F(CommitBoxTest, an_amending_commit_never_stages_and_turns_amend_off) {
    write("a.txt", "changed\n");
    refresh();
    act([](CommitBox& b, auto& cx) {
        // Set directly rather than through set_amend, so no old message is loaded.
        b.amend = true;
        b.message = "Reworded";
        b.commit(cx);
    });
    app.run_until_idle();
    // One line in the log means the first commit was replaced, not followed by another; a.txt
    // stays modified but unstaged.
    EXPECT_EQ(sh("git log --format=%s"), "Reworded\n");
    EXPECT_EQ(sh("git status --porcelain"), " M a.txt\n");
    EXPECT_FALSE(state().amend);
}

TEST_F(CommitBoxTest, a_commit_cancels_a_message_being_written) {
    write("a.txt", "changed\n");
    refresh();
    use_writer(std::string("agent text"), 1s);
    act([](CommitBox& b, auto& cx) {
        b.message = "typed";
        b.write_message(cx);
    });
    // Running until idle does not move the clock past the 1s delay, so the writer has been asked
    // but its reply is still pending.
    app.run_until_idle();
    ASSERT_EQ(prompts.size(), 1u);
    act([](CommitBox& b, auto& cx) { b.commit(cx); });
    EXPECT_FALSE(state().writing);
    app.run_until_idle();
    // Goes beyond the 1s delay. A reply that still got through would put "agent text" into the box
    // the commit has just emptied.
    app.advance_clock(2s);
    EXPECT_EQ(state().message, "") << "the reply never arrives";
    EXPECT_EQ(sh("git log -1 --format=%s"), "typed\n");
}

}  // namespace
