/*
 * Follows the commit list of a real repository through paging, branch filtering and changes made
 * behind its back, and tracks which commit is open. Opening and closing a commit is heard through
 * HistoryEvent, and an explanation may be attached to the open commit as a reading. The last test
 * builds the prompt for release notes from the log since the newest tag and has a writer answer
 * it. Commits made with the shell reach an open view only after watcher_event() and settle().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo/history_view.h"
#include "repo_fixture.h"

namespace {

using repo::HistoryEvent;
using repo::HistoryView;

// Holds the view together with the events it emitted, in order, so a test can check both its state
// and what it told others.
class HistoryViewTest : public repo_test::RepoTest {
protected:
    void open() {
        r = make_repo(repo);
        settle();
        history = HistoryView::create(app, r);
        heard = app.subscribe<HistoryEvent>(history, [this](const HistoryEvent& e) { events.push_back(e); });
        // Opening a commit is announced only while this is on, and the tests that count events
        // rely on it.
        on_history([](HistoryView& h, auto& cx) { h.set_announce(cx, true); });
    }
    void settle() {
        app.run_until_idle();
        app.advance_clock(std::chrono::seconds(1));
        app.run_until_idle();
    }
    template <class F>
    void on_history(F&& fn) {
        history.update(app, [&](HistoryView& h, runtime::Context<HistoryView>& cx) { fn(h, cx); });
        settle();
    }
    const HistoryView& model() { return history.read(app); }
    // Commits without file changes are enough to make the list long, and they leave no diff to
    // load.
    void empty_commits(int n) {
        sh("for i in $(seq 1 " + std::to_string(n) + "); do git commit -q --allow-empty -m \"c $i\"; done");
    }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<HistoryView> history;
    std::vector<HistoryEvent> events;
    runtime::Subscription heard;
};

TEST_F(HistoryViewTest, a_commit_opens_with_its_first_fifty_files_and_follows_the_list) {
    // One file more than the fifty a commit opens with, so that files and total differ: 50 shown
    // of 51.
    for (int i = 0; i < 51; ++i) write("f" + std::to_string(i) + ".txt", "x\n");
    commit_all("many files");
    write("f0.txt", "y\n");
    commit_all("one more");
    open();
    ASSERT_EQ(model().commits.size(), 2u);
    EXPECT_FALSE(model().has_more);
    EXPECT_EQ(model().rows.size(), 2u);

    // The newest commit is at index 0, so index 1 is the root commit with the many files.
    on_history([](HistoryView& h, auto& cx) { h.select(cx, 1); });
    ASSERT_TRUE(model().diff);
    EXPECT_EQ(model().diff->files.size(), 50u);
    EXPECT_EQ(model().diff->total, 51u) << "a root commit shows whole";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].commit->second, "many files");

    // A late answer for another commit is refused.
    on_history([](HistoryView& h, auto& cx) {
        h.select(cx, 0);
        h.store_diff(cx, repo::CommitDiff{.hash = h.commits[1].hash, .files = {}, .total = 9, .top_level = {}});
    });
    ASSERT_TRUE(model().diff);
    EXPECT_EQ(model().diff->total, 1u);

    // A new commit on top moves the open one down; an amend takes it away.
    const std::string open_hash = model().commits[0].hash;
    // The selection follows the commit and not its position: the open one moves from index 0 to 1
    // and its diff stays.
    empty_commits(1);
    watcher_event();
    settle();
    ASSERT_EQ(model().commits.size(), 3u);
    EXPECT_EQ(model().selected, 1u);
    EXPECT_TRUE(model().diff);
    // The reset drops the empty commit and the amend gives the open one a new hash. The hash that
    // was open is no longer listed, so both selection and diff are cleared.
    sh("git reset -q --soft HEAD~1 && git commit -q --amend -m amended");
    watcher_event();
    settle();
    EXPECT_EQ(model().selected, std::nullopt);
    EXPECT_FALSE(model().diff);

    on_history([](HistoryView& h, auto& cx) { h.close_commit(cx); });
    EXPECT_FALSE(events.back().commit);
    // An index past the end selects nothing.
    on_history([](HistoryView& h, auto& cx) { h.select(cx, 99); });
    EXPECT_EQ(model().selected, std::nullopt);
}

TEST_F(HistoryViewTest, an_explanation_reading_belongs_to_the_open_commit) {
    write("a.txt", "a\n");
    commit_all("first");
    write("a.txt", "b\n");
    commit_all("second");
    open();
    const std::string newest = model().commits[0].hash;
    const std::string oldest = model().commits[1].hash;

    on_history([](HistoryView& h, auto& cx) { h.set_announce(cx, false); });
    on_history([](HistoryView& h, auto& cx) { h.select(cx, 0); });
    EXPECT_TRUE(events.empty()) << "without explanations an opened commit is not announced";
    on_history([](HistoryView& h, auto& cx) { h.close_commit(cx); });
    ASSERT_EQ(events.size(), 1u) << "closing always is";
    EXPECT_FALSE(events[0].commit);
    on_history([](HistoryView& h, auto& cx) { h.set_announce(cx, true); });

    on_history([](HistoryView& h, auto& cx) { h.select(cx, 0); });
    // This reading carries the hash of the older commit while the newest is open, and
    // reading_open() holds only when the two match.
    on_history([&](HistoryView& h, auto& cx) { h.set_reading(cx, oldest, true); });
    EXPECT_FALSE(model().reading_open()) << "another commit's explanation offers no tabs";
    on_history([&](HistoryView& h, auto& cx) { h.set_reading(cx, newest, false); });
    EXPECT_TRUE(model().reading_open());
    EXPECT_TRUE(model().show_explanation) << "a reading handed in with show opened its tab, and a later one kept it";
    on_history([](HistoryView& h, auto& cx) { h.set_reading_tab(cx, 0); });
    EXPECT_FALSE(model().show_explanation);

    on_history([](HistoryView& h, auto& cx) { h.select(cx, 1); });
    EXPECT_FALSE(model().reading) << "opening a commit drops the reading, even of the same commit";
    on_history([&](HistoryView& h, auto& cx) { h.set_reading(cx, oldest, true); });
    // Turning the announcements off also drops the reading and leaves the explanation's tab, as no
    // explanation is expected any more.
    on_history([](HistoryView& h, auto& cx) { h.set_announce(cx, false); });
    EXPECT_FALSE(model().reading);
    EXPECT_FALSE(model().show_explanation);
}

TEST_F(HistoryViewTest, pages_of_two_hundred_load_on_request_and_branches_narrow) {
    write("a.txt", "a\n");
    commit_all("root");
    // With the root that makes 205 commits on main, and the one on side makes 206: a first page of
    // 200 and a second of 6.
    empty_commits(204);
    // The branch leaves main three commits below its tip, so both lines run next to each other in
    // the graph.
    sh("git checkout -q -b side HEAD~3 && git commit -q --allow-empty -m side && git checkout -q main");
    open();
    EXPECT_EQ(model().commits.size(), 200u);
    EXPECT_TRUE(model().has_more);
    on_history([](HistoryView& h, auto& cx) { h.load_more(cx); });
    EXPECT_EQ(model().commits.size(), 206u);
    EXPECT_FALSE(model().has_more);
    EXPECT_EQ(model().rows.size(), 206u);
    const std::size_t widest = std::ranges::max(model().rows, {}, &git::GraphRow::width).width;
    EXPECT_EQ(widest, 2u) << "the side branch runs in a lane of its own";

    // Narrowing starts the list again from its first page: of the 205 commits on main 200 are
    // loaded, although 206 were shown before.
    on_history([](HistoryView& h, auto& cx) { h.set_all_branches(cx, false); });
    EXPECT_EQ(model().commits.size(), 200u);
    EXPECT_TRUE(std::ranges::none_of(model().commits, [](const git::LogCommit& c) { return c.subject == "side"; }));
}

TEST_F(HistoryViewTest, release_notes_are_asked_for_the_commits_since_the_last_tag) {
    write("a.txt", "a\n");
    commit_all("Start");
    // The tag sits on "Start", so only the three commits made after it belong in the notes.
    sh("git tag v1.2.0");
    for (const char* subject : {"Add export", "Fix the crash", "Tidy"}) {
        write("a.txt", subject);
        commit_all(subject);
    }
    auto release = repo::read_release_log(repo);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->tag, "v1.2.0");
    auto prompt = repo::release_notes_prompt(*release);
    ASSERT_TRUE(prompt);
    EXPECT_THAT(*prompt, ::testing::StartsWith("Write release notes (Markdown) for the changes since v1.2.0 from"));
    // The log runs from newest to oldest, so the prompt ends with "Add export", two commits below
    // HEAD. The substr keeps just the seven characters of the short hash from the command's
    // output.
    EXPECT_THAT(*prompt, ::testing::EndsWith("- Add export (" + sh("git rev-parse --short HEAD~2").substr(0, 7) +
                                             ", Test Person)\n"));

    // A log of nothing but blanks leaves nothing to write about, so no prompt is made.
    EXPECT_FALSE(repo::release_notes_prompt({.tag = "v2", .log = " \n"}));
    // Cut on a character boundary, saying how much was left out.
    const std::string log = std::string(repo::max_release_log - 1, 'x') + "\xc3\xa9";
    auto cut = repo::release_notes_prompt({.tag = std::nullopt, .log = log});
    ASSERT_TRUE(cut);
    // Without a tag there is no "since" to name, and the prompt speaks of the commit list instead.
    EXPECT_THAT(*cut, ::testing::HasSubstr("the changes from the commit list"));
    EXPECT_THAT(*cut, ::testing::EndsWith("x\n\u2026 (cut: 2 more bytes)"));

    // One job at a time, its answer emitted for the page.
    auto prompts = std::make_shared<std::vector<std::string>>();
    auto writer = std::make_shared<const repo::MessageWriter>(
        [prompts](std::string p, std::filesystem::path, runtime::App&) -> runtime::Task<base::Result<std::string>> {
            prompts->push_back(std::move(p));
            co_return std::string("## Features\n- Export");
        });
    r = make_repo(repo);
    settle();
    // A new view replaces the one from open(), which was created without a writer.
    history = HistoryView::create(app, r, writer);
    std::vector<std::string> answers;
    auto written = app.subscribe<repo::ReleaseNotesWritten>(
        history, [&](const repo::ReleaseNotesWritten& w) { answers.push_back(w.answer.value_or("error")); });
    settle();
    // Both calls fall into one update, so the second finds the first job still running and is
    // dropped: one prompt, one answer. The writing flag is cleared once the answer is out.
    on_history([](HistoryView& h, auto& cx) {
        h.write_release_notes(cx);
        h.write_release_notes(cx);
    });
    EXPECT_EQ(prompts->size(), 1u);
    EXPECT_THAT(answers, ::testing::ElementsAre("## Features\n- Export"));
    EXPECT_FALSE(model().writing);
}

}  // namespace
