/*
 * Drives the resolver for one conflicted file against a real git merge, and the panel that opens
 * it. Each view test opens a view on a.txt, makes choices or asks an agent for them, saves, and
 * then looks at the file on disk, the git status and the count of closing events. Work finishes
 * only when the app is run and its clock is advanced, so a test can look at a save or an agent's
 * merge while it is still under way.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/root.h"
#include "repo/changes_panel.h"
#include "repo/conflict_view.h"
#include "repo_fixture.h"

namespace {

using git::ConflictResolution;
using repo::ConflictView;
using ::testing::HasSubstr;
using Kind = ConflictResolution::Kind;

// An agent that answers "merged" and the number of its request ten seconds later.
runtime::Task<base::Result<std::string>> later(runtime::App& app, std::string reply) {
    // Ten seconds outlast the single second that settle() lets pass, so a merge stays under way
    // until a test advances the clock itself.
    auto wait = app.timer(std::chrono::seconds(10));
    co_await std::move(wait);
    co_return reply;
}

// Sets up a repository whose merge of side into main stopped with two conflict blocks in a.txt,
// and counts in closes how often the view under test reported itself closed.
class ConflictViewTest : public repo_test::RepoTest {
protected:
    // These unchanged lines keep the edits at the top and at the end apart, so that the merge
    // leaves two blocks and not one.
    const std::string middle = "1\n2\n3\n4\n5\n";
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", "top\n" + middle + "end\n");
        commit_all("base");
        write("a.txt", "top!\n" + middle + "end!\n");
        // The uncommitted edit is stashed while side gets its own commit on top of base, then
        // popped and committed on main. Both branches thus change the same two lines: ours has
        // top! and end!, theirs has TOP and END.
        sh("git checkout -q -b side HEAD && git stash -q && printf 'TOP\\n1\\n2\\n3\\n4\\n5\\nEND\\n' > a.txt && git "
           "commit -qam side");
        sh("git checkout -q main && git stash pop -q && git commit -qam main");
        // The merge is meant to stop with conflicts, which makes git exit with an error, so the
        // exit code is swallowed here.
        sh("git merge -q side >/dev/null 2>&1 || true");
    }
    // The second run is for work that became due when the clock moved.
    void settle() {
        app.run_until_idle();
        app.advance_clock(std::chrono::seconds(1));
        app.run_until_idle();
    }
    // Settles after the update, so what the calls started has run before the test looks, except
    // for waits longer than a second.
    template <class F>
    void on_view(F&& fn) {
        view.update(app, [&](ConflictView& v, runtime::Context<ConflictView>& cx) { fn(v, cx); });
        settle();
    }
    void open(std::shared_ptr<const repo::MessageWriter> writer = {}) {
        r = make_repo(repo);
        settle();
        view = ConflictView::create(app, r, "a.txt", std::move(writer));
        closed = app.subscribe<repo::ConflictClosed>(view, [this](const repo::ConflictClosed&) { ++closes; });
        settle();
    }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<ConflictView> view;
    runtime::Subscription closed;
    int closes = 0;
};

TEST_F(ConflictViewTest, each_block_takes_a_side_and_saving_writes_and_marks_the_file) {
    open();
    const ConflictView& v = view.read(app);
    ASSERT_EQ(v.resolutions.size(), 2u);
    EXPECT_FALSE(v.all_resolved());
    on_view([](ConflictView& c, auto& cx) {
        c.choose(cx, 0, {.kind = Kind::Theirs, .text = {}});
        c.save(cx);
    });
    EXPECT_EQ(closes, 0) << "a block without a choice keeps the file from being saved";
    on_view([](ConflictView& c, auto& cx) {
        c.choose(cx, 1, {.kind = Kind::Both, .text = {}});
        // There is no block 7, so this choice is ignored and does not keep the save from going
        // through.
        c.choose(cx, 7, {.kind = Kind::Ours, .text = {}});
        c.save(cx);
    });
    EXPECT_EQ(closes, 1);
    // Block 0 takes theirs, TOP. Block 1 takes both sides with ours first, which gives end! and
    // then END.
    EXPECT_EQ(read("a.txt"), "TOP\n" + middle + "end!\nEND\n");
    EXPECT_THAT(sh("git status --porcelain"), HasSubstr("M  a.txt"));
}

// A workspace that is a folder of the repository: the file is written at the
// top git names, reached from the folder the workspace holds.
TEST_F(ConflictViewTest, a_workspace_below_the_top_saves_the_file_at_the_top) {
    std::filesystem::create_directories(repo / "sub");
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(repo / "sub")));
    r = make_repo(repo / "sub");
    settle();
    // The path is still a.txt and not ../a.txt: it counts from the top of the repository, not from
    // the workspace folder.
    view = ConflictView::create(app, r, "a.txt", {});
    closed = app.subscribe<repo::ConflictClosed>(view, [this](const repo::ConflictClosed&) { ++closes; });
    settle();
    on_view([](ConflictView& c, auto& cx) {
        c.choose(cx, 0, {.kind = Kind::Theirs, .text = {}});
        c.choose(cx, 1, {.kind = Kind::Both, .text = {}});
        c.save(cx);
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(read("a.txt"), "TOP\n" + middle + "end!\nEND\n");
}

// The write runs off the window's thread: the view shows it under way and
// takes no choice meanwhile; a write that fails says why and keeps every
// choice, and the next try writes them.
TEST_F(ConflictViewTest, a_save_that_fails_keeps_the_choices_and_the_next_try_writes_them) {
    open();
    std::vector<repo::Notice> notices;
    const runtime::Subscription told =
        app.subscribe<repo::Notice>(view, [&](const repo::Notice& n) { notices.push_back(n); });
    // Kept so that the file can be put back with its markers before the second try.
    const std::string conflicted = read("a.txt");
    std::filesystem::remove(repo / "a.txt");
    // A folder in the file's place makes the write fail.
    std::filesystem::create_directory(repo / "a.txt");
    view.update(app, [](ConflictView& c, auto& cx) {
        // The text counts only for Kind::Custom. The saved file has TOP for this block, not
        // "ignored".
        c.choose(cx, 0, {.kind = Kind::Theirs, .text = "ignored"});
        c.choose(cx, 1, {.kind = Kind::Custom, .text = "merged by hand\n"});
        c.save(cx);
        EXPECT_TRUE(c.saving) << "the write has not run on the window's thread";
        c.choose(cx, 1, {.kind = Kind::Ours, .text = {}});
    });
    settle();
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Error);
    EXPECT_THAT(notices[0].message, HasSubstr("Cannot save: "));
    const ConflictView& v = view.read(app);
    EXPECT_FALSE(v.saving);
    ASSERT_TRUE(v.resolutions[1]);
    EXPECT_EQ(v.resolutions[1]->kind, Kind::Custom) << "no choice is taken while the save runs";
    EXPECT_EQ(v.resolutions[1]->text, "merged by hand\n");

    std::filesystem::remove(repo / "a.txt");
    write("a.txt", conflicted);
    // Nothing is chosen again before this save, so what it writes can only come from the choices
    // kept after the failure.
    on_view([](ConflictView& c, auto& cx) { c.save(cx); });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(read("a.txt"), "TOP\n" + middle + "merged by hand\n");
}

TEST_F(ConflictViewTest, one_agent_merge_runs_at_a_time_and_a_choice_made_meanwhile_stands) {
    auto prompts = std::make_shared<std::vector<std::string>>();
    // Notes each prompt and numbers the reply by how many were asked so far, so the first request
    // is answered with "merged 1".
    auto writer = std::make_shared<const repo::MessageWriter>(
        [prompts](std::string prompt, std::filesystem::path, runtime::App& a) {
            prompts->push_back(std::move(prompt));
            return later(a, "merged " + std::to_string(prompts->size()));
        });
    open(writer);
    on_view([](ConflictView& c, auto& cx) {
        c.ask_agent(cx, 0);
        c.ask_agent(cx, 1);
    });
    ASSERT_EQ(prompts->size(), 1u) << "a second request waits for the first";
    EXPECT_THAT(prompts->at(0), HasSubstr("Resolve this git merge conflict in `a.txt`."));
    EXPECT_THAT(prompts->at(0), HasSubstr("Ours (HEAD):\n```\ntop!\n```\n\nTheirs (side):\n```\nTOP\n```"));
    EXPECT_EQ(view.read(app).merging, 0u);
    app.advance_clock(std::chrono::seconds(10));
    settle();
    // With the first merge done nothing is merging, so the second request was dropped and not
    // queued. Block 1 has to be asked for again below.
    EXPECT_EQ(view.read(app).merging, std::nullopt);
    ASSERT_TRUE(view.read(app).resolutions[0]);
    // The agent's reply has no line break at its end; one was added as the block's last line needs
    // it.
    EXPECT_EQ(view.read(app).resolutions[0]->text, "merged 1\n");

    // Only one second passes here, so the choice is made while the agent still works. Its reply
    // arrives after the next ten seconds and finds the block already resolved.
    on_view([](ConflictView& c, auto& cx) {
        c.ask_agent(cx, 1);
        c.choose(cx, 1, {.kind = Kind::Ours, .text = {}});
    });
    app.advance_clock(std::chrono::seconds(10));
    settle();
    ASSERT_EQ(prompts->size(), 2u);
    EXPECT_EQ(view.read(app).resolutions[1]->kind, Kind::Ours) << "the user's choice is not overwritten";
}

TEST_F(ConflictViewTest, the_sides_sent_to_an_agent_are_limited) {
    git::ConflictBlock block{.ours_label = "a",
                             .theirs_label = "b",
                             .ours = std::string(30000, 'x'),
                             .theirs = std::string(30000, 'y'),
                             .base_label = {},
                             .base = std::nullopt};
    // 30000 bytes on each side are still accepted; a single byte more in theirs is refused.
    EXPECT_TRUE(repo::agent_can_merge(block));
    block.theirs += 'y';
    EXPECT_FALSE(repo::agent_can_merge(block));
}

TEST_F(ConflictViewTest, the_panel_opens_one_resolver_and_closes_it_when_it_is_done) {
    r = make_repo(repo);
    auto panel = repo::ChangesPanel::create(app, r);
    settle();
    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.open_conflict(cx, "a.txt"); });
    settle();
    ASSERT_TRUE(panel.read(app).conflict);
    // A weak handle, so that the test itself does not keep the first resolver alive and can see
    // that it was released.
    const auto first = panel.read(app).conflict->downgrade();
    panel.update(app, [](repo::ChangesPanel& p, auto& cx) { p.open_conflict(cx, "a.txt"); });
    settle();
    EXPECT_FALSE(first.upgrade()) << "the first resolver was released";
    panel.read(app).conflict->update(app, [](ConflictView& c, auto& cx) { c.back(cx); });
    settle();
    EXPECT_FALSE(panel.read(app).conflict);
    EXPECT_THAT(read("a.txt"), HasSubstr("<<<<<<<")) << "going back changes nothing on disk";
}

}  // namespace
