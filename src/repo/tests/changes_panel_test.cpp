/*
 * Exercises the changes panel's model against real git repositories, from reading the working tree
 * to keeping, discarding and undoing changes and handing notes to a chat. A test edits files on
 * disk, acts on the panel inside an update, lets the app settle, and compares the panel's state
 * with the files and with git's own output. The panel acts on what it last read, so the order of
 * writing, refreshing and acting decides whether a change counts as current or out of date.
 * Notices to the user are collected, and an empty collection is how a test shows that nothing went
 * wrong.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/runner.h"
#include "git/working_diff.h"
#include "repo/changes_panel.h"
#include "repo_fixture.h"
#include "store/kept_typing.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using repo::ChangesPanel;
using repo::ChangesState;
using repo::PanelActivity;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = ChangesState::Kind;

// Both ends are included, and a `from` above `to` gives an empty text. The last line has its line
// end too.
std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// Starts from a repository with one committed file of thirty lines, long enough for edits far
// apart to fall into separate hunks. The panel is not made in the set-up, because most tests first
// arrange the files its first reading should find.
class ChangesPanelTest : public repo_test::RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        write("a.txt", numbered_lines(1, 30));
        commit_all("first");
    }
    // Makes a `Repo` and a panel for the folder and waits for the first reading. A test may call
    // it twice to play a second start of the program: the old models and subscriptions are
    // replaced, but `notices` and `redraws` run on.
    void open(const fs::path& folder) {
        r = make_repo(folder);
        // The panel asks through this function to be called when the folder changes. Tying it to
        // the fixture's watcher lets a test report a change by hand, at a moment it chooses.
        panel = ChangesPanel::create(app, r, [this](std::function<void(runtime::App&)> fn) {
            return app.subscribe<repo_test::FolderChanged>(
                watcher, [fn](const repo_test::FolderChanged&, runtime::App& a) { fn(a); });
        });
        notices_subscription =
            app.subscribe<repo::Notice>(panel, [this](const repo::Notice& n) { notices.push_back(n); });
        panel_notifications = app.observe(panel, [this] { ++redraws; });
        settle();
    }
    // Runs everything, the pause before a further reading included.
    void settle() {
        app.run_until_idle();
        // One second is longer than the 300 ms pause between two readings and shorter than the
        // five seconds a hidden panel waits.
        app.advance_clock(std::chrono::seconds(1));
        app.run_until_idle();
    }
    // Acts on the panel and settles, so the results are in place when it returns. Tests that look
    // at a moment in between, or count time exactly, call `panel.update` themselves.
    template <class F>
    void on_panel(F&& fn) {
        panel.update(app, [&](ChangesPanel& p, runtime::Context<ChangesPanel>& cx) { fn(p, cx); });
        settle();
    }
    const ChangesPanel& model() { return panel.read(app); }
    // When nothing is loaded this fails the test but still returns an empty listing, so the checks
    // after it do not read through a null pointer. The reference is into what the panel shows now:
    // take it again after a reading.
    const git::WorkingDiff& listing() {
        static const git::WorkingDiff empty;
        const git::WorkingDiff* shown = model().changes();
        EXPECT_NE(shown, nullptr);
        return shown ? *shown : empty;
    }
    // The place of a file depends on what else is listed, so tests look it up by path. A path that
    // is not listed fails the test and gives the number of files, which is past the last one.
    std::size_t file_index(const std::string& path) {
        const auto& files = listing().files;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i].path == path) return i;
        ADD_FAILURE() << path << " is not listed";
        return files.size();
    }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<ChangesPanel> panel;
    std::vector<repo::Notice> notices;
    // Counts the panel's notifications, which shows whether a reading that found nothing new
    // caused a drawing.
    int redraws = 0;
    runtime::Subscription notices_subscription;
    runtime::Subscription panel_notifications;
};

TEST_F(ChangesPanelTest, a_reading_lists_changed_new_and_binary_files_and_counts_the_staged) {
    write("a.txt", "changed\n" + numbered_lines(2, 30));
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end.
    write("bin.dat", std::string("\0\1\2", 3));
    write("b.txt", "b\n");
    sh("git add b.txt");
    write("new file \xc3\xa9.txt", "n\n");
    open(repo);
    ASSERT_EQ(model().state.kind, Kind::Loaded);
    // b.txt is in the index and the same on disk, so it counts as staged and appears neither among
    // the changed files nor among the new ones.
    EXPECT_EQ(listing().staged_count, 1u);
    EXPECT_THAT(listing().untracked, ElementsAre("bin.dat", "new file \xc3\xa9.txt"));
    ASSERT_EQ(listing().files.size(), 1u);
    EXPECT_EQ(listing().files[0].path, "a.txt");

    // Once committed, bin.dat is tracked, and the new bytes make it a changed file instead of a
    // new one. It is marked binary and has no hunks, as there are no lines to show.
    sh("git add bin.dat && git commit -q -m bin && printf '\\3\\4' > bin.dat");
    on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    const auto& binary = listing().files[file_index("bin.dat")];
    EXPECT_TRUE(binary.binary);
    EXPECT_THAT(binary.hunks, IsEmpty());

    // Nothing changed: the shared value stays and nothing redraws.
    const auto before = model().state.changes;
    const int redraws_before = redraws;
    on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    EXPECT_EQ(model().state.changes, before);
    EXPECT_EQ(redraws, redraws_before);
}

TEST_F(ChangesPanelTest, a_folder_outside_any_repository_is_no_failure) {
    open(temp.mkdir("plain"));
    EXPECT_EQ(model().state.kind, Kind::NotARepository);
}

// The fixture holds its repository as the workspace model holds a
// workspace's folder: one put in its place after a rename is no repository
// to read, while a folder nothing holds is read as it is.
TEST_F(ChangesPanelTest, a_held_folder_replaced_since_it_was_held_is_not_read) {
    open(repo);
    ASSERT_EQ(model().state.kind, Kind::Loaded);
    fs::rename(repo, temp.path() / "moved");
    // A new folder now has the old path, so the path alone would not tell the two apart. The
    // reading must fail with an explanation and not report a plain folder without a repository.
    fs::create_directory(repo);
    on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    EXPECT_EQ(model().state.kind, Kind::Failed);
    EXPECT_THAT(model().state.error, HasSubstr("no longer the folder this workspace had"));
    // `fs::remove` takes an empty folder and no other, so this line would also fail had the panel
    // written into the wrong one.
    fs::remove(repo);
    fs::rename(temp.path() / "moved", repo);
    on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    EXPECT_EQ(model().state.kind, Kind::Loaded) << "the folder back in its place is read again";
}

TEST_F(ChangesPanelTest, readings_follow_the_activity) {
    open(repo);
    const std::size_t first = model().readings;
    EXPECT_EQ(first, 1u);

    // Requests during a reading fold into one more, 300 ms after it.
    panel.update(app, [](ChangesPanel& p, auto& cx) {
        // The first request starts a reading at once and the other three share one more. That one
        // begins 300 ms after the first has ended, which the steps of 299 ms and 1 ms pin down.
        p.refresh(cx);
        p.refresh(cx);
        p.refresh(cx);
        p.refresh(cx);
    });
    app.run_until_idle();
    EXPECT_EQ(model().readings, first + 1);
    app.advance_clock(std::chrono::milliseconds(299));
    app.run_until_idle();
    EXPECT_EQ(model().readings, first + 1);
    app.advance_clock(std::chrono::milliseconds(1));
    app.run_until_idle();
    EXPECT_EQ(model().readings, first + 2);
    EXPECT_TRUE(model().refresh_task.is_empty() || !model().refresh_task.is_pending());

    // Hidden: one timer for a burst, one reading when it fires.
    const std::size_t hidden = model().readings;
    // The update is made directly because `on_panel` would move the clock by a second and upset
    // the count.
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.set_activity(cx, PanelActivity::Hidden); });
    watcher_event();
    // The second event comes two seconds into the wait and does not start it again: three seconds
    // later the five are over and one reading serves both events.
    app.advance_clock(std::chrono::seconds(2));
    watcher_event();
    app.run_until_idle();
    EXPECT_EQ(model().readings, hidden);
    app.advance_clock(std::chrono::seconds(3));
    app.run_until_idle();
    EXPECT_EQ(model().readings, hidden + 1);

    // Idle: nothing until it is seen again, then at once.
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.set_activity(cx, PanelActivity::Idle); });
    watcher_event();
    // An idle panel sets no timer, so even thirty seconds bring no reading. The change is
    // remembered, and moving to hidden reads at once instead of after five seconds.
    app.advance_clock(std::chrono::seconds(30));
    app.run_until_idle();
    EXPECT_EQ(model().readings, hidden + 1);
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.set_activity(cx, PanelActivity::Hidden); });
    app.run_until_idle();
    EXPECT_EQ(model().readings, hidden + 2);

    // Seen before the hidden timer fires: the timer goes, the reading is at once.
    watcher_event();
    // The event before this started the hidden timer. Becoming visible drops it and reads at once,
    // and the ten seconds below show that the dropped timer does not bring a second reading.
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.set_activity(cx, PanelActivity::Visible); });
    app.run_until_idle();
    EXPECT_EQ(model().readings, hidden + 3);
    EXPECT_TRUE(model().deferred_refresh_task.is_empty());
    app.advance_clock(std::chrono::seconds(10));
    app.run_until_idle();
    EXPECT_EQ(model().readings, hidden + 3);
}

TEST_F(ChangesPanelTest, single_hunks_are_kept_and_discarded_and_discards_come_back_in_order) {
    // Three hunks far enough apart, the last line without its line end.
    std::string changed = numbered_lines(1, 30);
    changed.replace(changed.find("line 2\n"), 7, "two\n");
    changed.replace(changed.find("line 15\n"), 8, "fifteen\n");
    changed.replace(changed.find("line 30\n"), 8, "thirty");
    write("a.txt", changed);
    open(repo);
    ASSERT_EQ(listing().files.size(), 1u);
    ASSERT_EQ(listing().files[0].hunks.size(), 3u);

    // Files and hunks are named by their places in the listing, so this is the middle hunk,
    // "fifteen".
    on_panel([](ChangesPanel& p, auto& cx) { p.stage_hunk(cx, 0, 1); });
    EXPECT_THAT(sh("git diff --cached"), HasSubstr("+fifteen"));
    EXPECT_THAT(sh("git diff --cached"), ::testing::Not(HasSubstr("+two")));
    ASSERT_EQ(listing().files[0].hunks.size(), 2u) << "the kept hunk left the list";

    // The same numbers now mean another hunk: with "fifteen" kept and gone from the list, place 1
    // is "thirty". The last eight characters show that the discard brought the final line end back
    // as well.
    on_panel([](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, 0, 1); });
    EXPECT_EQ(read("a.txt").substr(read("a.txt").size() - 8), "line 30\n");
    // A path that is not listed is passed over without a notice. The file goes back to the index
    // and not to the commit, so the kept "fifteen" stays in it.
    on_panel([](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"a.txt", "untracked.txt"}); });
    EXPECT_EQ(read("a.txt"), sh("git show :a.txt"));
    EXPECT_EQ(model().undo_stack.size(), 2u);

    // The latest discard comes back first. That one held "two" alone, since "thirty" had been
    // discarded before it and needs the second undo.
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_THAT(read("a.txt"), HasSubstr("two\n"));
    EXPECT_THAT(read("a.txt"), ::testing::Not(HasSubstr("thirty")));
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_EQ(read("a.txt"), changed);
    EXPECT_THAT(notices, IsEmpty());
    const std::size_t readings = model().readings;
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_EQ(model().readings, readings) << "an empty stack starts nothing";
    on_panel([](ChangesPanel& p, auto& cx) { p.stage_hunk(cx, 0, 9); });
    EXPECT_EQ(model().readings, readings) << "a hunk past the last does nothing";
    // Set by hand to stand for a running operation. Hunk 0 is there and could be kept otherwise.
    on_repo(r, [](repo::Repo& state, auto&) { state.busy = "Fetching"; });
    on_panel([](ChangesPanel& p, auto& cx) {
        p.stage_hunk(cx, 0, 0);
        p.discard_files(cx, {"a.txt"});
    });
    EXPECT_EQ(model().readings, readings) << "nothing starts while the repository runs an operation";
    EXPECT_EQ(read("a.txt"), changed);
}

TEST_F(ChangesPanelTest, hunks_apply_byte_for_byte_whatever_the_line_ends_and_names) {
    // Committed before the attributes, its line ends stay in the index.
    write("kept.txt", "one\r\ntwo\r\n");
    commit_all("kept");
    write(".gitattributes", "* text=auto\n");
    write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
    write("dir with space/\xc3\xa9t\xc3\xa9.txt", "caf\xc3\xa9\n");
    // The single byte \xe9 is not valid UTF-8, so a patch that went through any text conversion
    // would no longer fit the file.
    write("latin1.txt", "caf\xe9\n");
    write("gone.txt", "g\n");
    commit_all("kinds");
    sh("rm gone.txt");
    write("crlf.txt", "one\r\nTWO\r\nthree\r\n");
    write("kept.txt", "one\r\nTWO\r\n");
    write("dir with space/\xc3\xa9t\xc3\xa9.txt", "th\xc3\xa9\n");
    write("latin1.txt", "th\xe9\n");
    open(repo);
    ASSERT_EQ(listing().files.size(), 5u);
    // Discarded on its own, so that the next discard is a separate undo step. The one undo below
    // brings back the four edits and leaves gone.txt in place.
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"gone.txt"}); });
    EXPECT_EQ(read("gone.txt"), "g\n") << "a deleted file comes back";
    const std::vector<std::string> paths = {"crlf.txt", "dir with space/\xc3\xa9t\xc3\xa9.txt", "kept.txt",
                                            "latin1.txt"};
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_files(cx, paths); });
    EXPECT_THAT(notices, IsEmpty());
    // A normalized file comes back as a checkout writes it, with line feeds.
    EXPECT_EQ(read("crlf.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(read("kept.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(read("latin1.txt"), "caf\xe9\n");
    EXPECT_THAT(model().changes()->files, IsEmpty());
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    // The edit returns on top of the line feeds the discard wrote, so the carriage returns of the
    // first version do not come back here, while kept.txt has them in both states.
    EXPECT_EQ(read("crlf.txt"), "one\nTWO\nthree\n");
    EXPECT_EQ(read("kept.txt"), "one\r\nTWO\r\n");
    EXPECT_EQ(read("latin1.txt"), "th\xe9\n");
    EXPECT_EQ(read("dir with space/\xc3\xa9t\xc3\xa9.txt"), "th\xc3\xa9\n");

    on_panel([&](ChangesPanel& p, auto& cx) { p.stage_files(cx, paths); });
    EXPECT_THAT(model().changes()->files, IsEmpty());
    EXPECT_EQ(model().changes()->staged_count, 4u);
}

TEST_F(ChangesPanelTest, a_discard_that_fails_part_way_keeps_what_it_did_and_says_so) {
    write("a.txt", "changed\n" + numbered_lines(2, 30));
    open(repo);
    auto patches = model().file_hunk_patches({"a.txt"});
    ASSERT_EQ(patches.size(), 1u);
    // The same patch twice: the first copy removes the change, and the second finds nothing left
    // to remove and fails.
    patches.push_back(patches[0]);
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_patches(cx, patches); });
    ASSERT_EQ(model().undo_stack.size(), 1u);
    // The undo step holds the one patch that was applied. Recording both would make the undo try
    // to bring back a change that was not taken away.
    EXPECT_EQ(model().undo_stack[0].size(), 1u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Error);
    EXPECT_EQ(notices[0].title, std::string(repo::discard_failed_title)) << "a sentence over git's words";
    EXPECT_THAT(notices[0].message, HasSubstr("git apply failed"));
}

TEST_F(ChangesPanelTest, lines_changed_on_disk_since_they_were_read_are_never_applied) {
    // Two hunks far apart: one will only move, the other change.
    std::string changed = numbered_lines(1, 30);
    changed.replace(changed.find("line 5\n"), 7, "five\n");
    changed.replace(changed.find("line 25\n"), 8, "twenty-five\n");
    write("a.txt", changed);
    open(repo);
    ASSERT_EQ(listing().files[0].hunks.size(), 2u);

    // Another program edits the file; the panel has not read it again.
    const std::string edited = "added on top\n" + changed;
    write("a.txt", edited);
    on_panel([](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, 0, 1); });
    EXPECT_THAT(notices, IsEmpty()) << "a hunk that only moved is discarded where it is now";
    EXPECT_THAT(read("a.txt"), HasSubstr("line 25\n"));
    EXPECT_THAT(read("a.txt"), HasSubstr("added on top\nline 1\n"));
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_EQ(read("a.txt"), edited);

    // One way to act on the first hunk after its lines changed on disk, with the warning that
    // should follow.
    struct Case {
        const char* name;
        std::function<void(ChangesPanel&, runtime::Context<ChangesPanel>&)> act;
        std::string_view told;
    };
    const std::vector<Case> cases = {
        {"a hunk", [](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, 0, 0); }, repo::stale_discard_notice},
        {"a file", [](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"a.txt"}); }, repo::stale_discard_notice},
        {"a kept hunk", [](ChangesPanel& p, auto& cx) { p.stage_hunk(cx, 0, 0); }, repo::stale_keep_notice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the panel up to date with the round before, so that the write below is the one
        // change it does not know of.
        on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
        std::string now = edited;
        // The search finds the first "five", on the changed fifth line, and not the end of
        // "twenty-five" further down. The case's name makes the text differ from round to round.
        now.replace(now.find("five\n"), 5, std::string("five, ") + c.name + "\n");
        write("a.txt", now);
        notices.clear();
        const std::size_t undo = model().undo_stack.size();
        on_panel(c.act);
        // A refused action leaves the file, the index and the undo steps as they were. It gives a
        // warning, not an error, and reads the files again so that the next click acts on the
        // present lines.
        EXPECT_EQ(read("a.txt"), now);
        EXPECT_EQ(sh("git diff --cached"), "");
        EXPECT_EQ(model().undo_stack.size(), undo);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, repo::Notice::Kind::Warning);
        EXPECT_EQ(notices[0].message, std::string(c.told));
        EXPECT_THAT(listing().files[0].hunks[0].text, HasSubstr(std::string("+five, ") + c.name))
            << "the panel read the file again";
    }
}

TEST_F(ChangesPanelTest, the_undo_stack_keeps_the_last_twenty_discards) {
    open(repo);
    // Twenty-one discards against a limit of twenty: the oldest, "change 1", is dropped and the
    // stack begins at "change 2".
    for (int i = 1; i <= 21; ++i) {
        write("a.txt", "change " + std::to_string(i) + "\n" + numbered_lines(2, 30));
        on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
        on_panel([](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"a.txt"}); });
    }
    ASSERT_EQ(model().undo_stack.size(), repo::undo_limit);
    // The line end in the search keeps "change 2" from matching "change 20" or "change 21".
    EXPECT_THAT(model().undo_stack.front()[0], HasSubstr("+change 2\n"));
    EXPECT_THAT(model().undo_stack.back()[0], HasSubstr("+change 21\n"));
}

TEST_F(ChangesPanelTest, a_folder_inside_a_repository_applies_from_the_top_and_adds_from_itself) {
    write("sub/tracked.txt", "t\n");
    commit_all("sub");
    write("sub/tracked.txt", "T\n");
    write("a.txt", "top change\n");
    write("sub/new.txt", "n\n");
    write("other.txt", "o\n");
    // Opening the subfolder gives paths from two starting points: changed files are named from the
    // top of the repository, new files from the opened folder. That is why other.txt, a new file
    // outside the folder, is not listed.
    open(repo / "sub");
    ASSERT_EQ(model().state.kind, Kind::Loaded);
    EXPECT_EQ(listing().top_level, repo);
    ASSERT_EQ(listing().files.size(), 2u);
    EXPECT_EQ(listing().files[file_index("sub/tracked.txt")].path, "sub/tracked.txt");
    EXPECT_THAT(listing().untracked, ElementsAre("new.txt")) << "new files of the folder, from the folder";

    const std::size_t tracked = file_index("sub/tracked.txt");
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, tracked, 0); });
    EXPECT_THAT(notices, IsEmpty());
    EXPECT_EQ(read("sub/tracked.txt"), "t\n");
    // One call with both kinds of path: a.txt is taken from the top level and new.txt from the
    // opened folder, where it becomes sub/new.txt in the index.
    on_panel([](ChangesPanel& p, auto& cx) { p.stage_files(cx, {"a.txt", "new.txt"}); });
    EXPECT_THAT(notices, IsEmpty());
    EXPECT_EQ(sh("git diff --cached --name-only"), "a.txt\nsub/new.txt\n");

    std::vector<repo::ChangesPanelEvent> heard;
    auto events =
        app.subscribe<repo::ChangesPanelEvent>(panel, [&](const repo::ChangesPanelEvent& e) { heard.push_back(e); });
    // The flag says that the path is that of a new file, which decides the folder it is joined to.
    // Without it, new.txt would be looked for at the top of the repository.
    on_panel([](ChangesPanel& p, auto& cx) {
        p.open_file(cx, "sub/tracked.txt", false, 3);
        p.open_file(cx, "new.txt", true);
    });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(std::get<repo::changes_event::OpenFile>(heard[0]).path, repo / "sub/tracked.txt");
    EXPECT_EQ(std::get<repo::changes_event::OpenFile>(heard[1]).path, repo / "sub/new.txt");
}

TEST_F(ChangesPanelTest, adding_to_the_ignore_file_says_what_it_did) {
    write("build/out.o", "o\n");
    open(repo);
    // The first flag marks a folder, which gives the rule a slash at its end. The slash in front
    // ties the rule to the top, so a folder named build deeper down is not ignored by it.
    on_panel([](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, "build", true, false); });
    on_panel([](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, "build", true, false); });
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].message, "Added build to .gitignore.");
    EXPECT_EQ(notices[1].message, "build is in .gitignore already.");
    // The second request finds the rule and does not write it again. The ignore file is itself new
    // to git, so it takes the folder's place among the new files.
    EXPECT_EQ(read(".gitignore"), "/build/\n");
    EXPECT_THAT(listing().untracked, ElementsAre(".gitignore"));
}

// A "!" rule read after the new one keeps the file; git is asked after the
// write, and the rule that keeps it is named instead of "Added".
TEST_F(ChangesPanelTest, a_file_a_negated_rule_keeps_is_said_to_be_still_not_ignored) {
    // Git gives a rule in a deeper folder the last word over one from the top, so this line goes
    // on keeping n.txt whatever is added above it.
    write("neg/.gitignore", "!n.txt\n");
    write("neg/n.txt", "n\n");
    // The rule that ignores dup.txt is there already, so it is not added again, and the line after
    // it still decides.
    write(".gitignore", "/dup.txt\n!/dup.txt\n");
    write("dup.txt", "d\n");
    commit_all("rules");
    write("neg/n.txt", "changed\n");
    // Ignore rules have no effect on tracked files. Taking the two out of the index, but not off
    // the disk, makes them files that a rule could hide.
    sh("git rm -q --cached neg/n.txt dup.txt");
    open(repo);
    on_panel([](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, "neg/n.txt", false, false); });
    on_panel([](ChangesPanel& p, auto& cx) { p.add_to_gitignore(cx, "dup.txt", false, false); });
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].message,
              "neg/n.txt is still not ignored: the rule neg/.gitignore:1: !n.txt keeps it. Remove that rule to "
              "ignore it.");
    EXPECT_EQ(notices[1].message,
              "dup.txt is still not ignored: the rule .gitignore:2: !/dup.txt keeps it. Remove that rule to ignore "
              "it.");
}

TEST_F(ChangesPanelTest, a_type_change_is_not_discarded_by_halves) {
    write("tc.txt", "text\n");
    commit_all("tc");
    // A text file becomes a link of the same name, which git reports as the old file deleted and a
    // new one added.
    sh("rm tc.txt && ln -s a.txt tc.txt");
    open(repo);
    std::size_t rows = 0;
    for (const auto& file : listing().files) rows += file.path == "tc.txt";
    ASSERT_EQ(rows, 2u) << "git lists a type change as a deletion and an addition";
    // Both rows have the same path, and undoing one of them without the other would leave neither
    // the file nor the link as it was. The request is refused as a whole, before anything is
    // applied.
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"tc.txt"}); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0].message, HasSubstr("tc.txt changed its type"));
    EXPECT_TRUE(fs::is_symlink(repo / "tc.txt")) << "nothing was discarded";
    EXPECT_TRUE(model().undo_stack.empty());
}

TEST_F(ChangesPanelTest, an_unmerged_file_is_listed_without_patches_and_keeping_it_resolves_it) {
    write("both.txt", "base\n");
    commit_all("base");
    // Two branches change the same line, so the merge below must stop with a conflict. The merge
    // then reports an error, which `|| true` keeps from counting as a failed command.
    sh("git checkout -q -b side && printf 'theirs\\n' > both.txt && git commit -q -am theirs");
    sh("git checkout -q - && printf 'ours\\n' > both.txt && git commit -q -am ours");
    sh("git merge -q side >/dev/null 2>&1 || true");
    write("a.txt", "changed\n" + numbered_lines(2, 30));
    open(repo);
    ASSERT_EQ(listing().files.size(), 2u);
    const auto& unmerged = listing().files[file_index("both.txt")];
    // The conflict can be shown, since it has hunks, but it gives no patches, so it cannot be
    // discarded piece by piece.
    EXPECT_TRUE(unmerged.conflicted);
    EXPECT_FALSE(unmerged.hunks.empty());
    // The combined lines stay out of the file listed before it.
    const auto& changed = listing().files[file_index("a.txt")];
    EXPECT_EQ(changed.hunks.size(), 1u);
    EXPECT_EQ(model().file_hunk_patches({"both.txt"}).size(), 0u);

    on_panel([](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"both.txt"}); });
    EXPECT_THAT(model().undo_stack, IsEmpty());
    // Adding an unmerged file tells git that the conflict is settled. The index then holds what is
    // on disk, so the file leaves the list.
    on_panel([](ChangesPanel& p, auto& cx) { p.stage_file(cx, "both.txt"); });
    ASSERT_EQ(listing().files.size(), 1u);
    EXPECT_EQ(listing().files[0].path, "a.txt");
}

TEST_F(ChangesPanelTest, notes_and_findings_go_to_the_chat_and_leave_the_lists_once_it_took_them) {
    open(repo);
    std::vector<std::string> asked;
    // Kept from the event so that the test can play the chat: it decides when the message counts
    // as sent.
    std::function<void(runtime::App&)> taken;
    int explains = 0;
    auto asking = app.subscribe<repo::ChangesPanelEvent>(panel, [&](const repo::ChangesPanelEvent& e) {
        if (const auto* ask = std::get_if<repo::changes_event::AskAgent>(&e)) {
            asked.push_back(ask->text);
            taken = ask->taken;
        }
        explains += std::holds_alternative<repo::changes_event::ExplainRequested>(e);
    });
    const repo::ChangeFinding f1{
        .key = "F1", .severity = "major", .title = "One", .path = "a.txt", .body = "", .fix = "", .line = 2};
    repo::ChangeFinding f12 = f1;
    f12.key = "F12";
    // The note of nothing but spaces is dropped, so three remain: the user's own and one for each
    // finding. The user's note starts with "F1" on purpose, to look like the note of that finding.
    on_panel([&](ChangesPanel& p, auto& cx) {
        p.add_note(cx, {.path = "a.txt", .line_text = " x", .text = "   ", .line = 1});
        p.add_note(cx, {.path = "a.txt", .line_text = "+y", .text = "F1 mine", .line = 2});
        p.set_review_result(cx, {repo::finding_note(f1), repo::finding_note(f12)}, {f1, f12});
    });
    ASSERT_EQ(model().notes.size(), 3u);
    EXPECT_EQ(model().review_tab, repo::ReviewTab::Findings);

    // Dismissing F1 keeps F12's note and the user's note that starts with the key.
    on_panel([](ChangesPanel& p, auto& cx) { p.dismiss_finding(cx, "F1"); });
    ASSERT_EQ(model().notes.size(), 2u);
    EXPECT_EQ(model().notes[0].text, "F1 mine");
    EXPECT_TRUE(model().notes[1].text.starts_with("F12 "));
    ASSERT_EQ(model().findings.size(), 1u);

    // A new review replaces the last one's notes and none leaves the tab on Changes.
    on_panel([&](ChangesPanel& p, auto& cx) { p.set_review_result(cx, {}, {}); });
    EXPECT_EQ(model().notes.size(), 1u);
    EXPECT_EQ(model().review_tab, repo::ReviewTab::Changes);

    // Two findings are listed, and the key picks the one to ask about.
    on_panel([&](ChangesPanel& p, auto& cx) {
        p.set_review_result(cx, {repo::finding_note(f1)}, {f1, f12});
        p.fix_findings(cx, "F12");
    });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], repo::findings_prompt(repo.string(), std::vector{f12}));
    // Listed until the message asking for the fix is sent.
    EXPECT_EQ(model().findings.size(), 2u);
    ASSERT_TRUE(taken);
    taken(app);
    app.run_until_idle();
    EXPECT_EQ(model().findings.size(), 1u);
    // Cleared so that the check further down proves that sending the notes gave a callback of its
    // own.
    taken = {};

    // The message has the findings first and the user's notes after them. The note that came with
    // F1 is left out of the second part, because the finding itself already says it.
    on_panel([](ChangesPanel& p, auto& cx) { p.send_notes(cx); });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], repo::findings_prompt(repo.string(), std::vector{f1}) + "\n" +
                            repo::notes_prompt(repo.string(), std::vector<repo::ReviewNote>{{.path = "a.txt",
                                                                                             .line_text = "+y",
                                                                                             .text = "F1 mine",
                                                                                             .line = 2,
                                                                                             .from_review = false,
                                                                                             .removed = false}}));
    // Kept until a chat takes them; a note written meanwhile stays after.
    EXPECT_EQ(model().notes.size(), 2u);
    EXPECT_EQ(model().findings.size(), 1u);
    // Written after the message was made and before the chat took it. Taking it removes what the
    // message contained, so this note must stay.
    on_panel([](ChangesPanel& p, auto& cx) {
        p.add_note(cx, {.path = "a.txt", .line_text = " x", .text = "written since", .line = 1});
    });
    ASSERT_TRUE(taken);
    taken(app);
    app.run_until_idle();
    ASSERT_EQ(model().notes.size(), 1u);
    EXPECT_EQ(model().notes[0].text, "written since");
    EXPECT_THAT(model().findings, IsEmpty());
    on_panel([](ChangesPanel& p, auto& cx) { p.clear_notes(cx); });

    // Asking for an explanation turns the review to the tab that shows it.
    on_panel([](ChangesPanel& p, auto& cx) { p.request_explanation(cx); });
    EXPECT_EQ(explains, 1);
    EXPECT_EQ(model().review_tab, repo::ReviewTab::Explanation);
}

TEST_F(ChangesPanelTest, the_users_notes_are_back_after_a_quit_an_agents_are_not_and_those_a_chat_took_are_gone) {
    using namespace std::chrono_literals;
    qm_test::TempDir data;
    auto opened = store::StoreHandle::open(data.path() / "db.sqlite");
    ASSERT_TRUE(opened) << opened.error().with_causes();
    // Both panels use this same store and key, which is how the second finds what the first one
    // left.
    const store::TypedKeep keep{.store = *opened, .key = "changes.notes.here"};
    std::function<void(runtime::App&)> taken;
    runtime::Subscription asking;
    const repo::ReviewNote mine{
        .path = "a.txt", .line_text = "-y", .text = "Why\nremove this?", .line = 2, .removed = true};
    const repo::ChangeFinding f1{
        .key = "F1", .severity = "major", .title = "One", .path = "a.txt", .body = "", .fix = "", .line = 2};
    open(repo);
    // A note still in its dialog comes back as one of them.
    const repo::ReviewNote typing{.path = "a.txt", .line_text = "+z", .text = "Check the null case", .line = 3};
    // The notes have three origins here: one the user added, one from the agent's review and one
    // still being typed. The first and the last should be there after the restart, in that order.
    on_panel([&](ChangesPanel& p, auto& cx) {
        p.keep_notes_in(cx, keep);
        p.add_note(cx, mine);
        p.set_review_result(cx, {repo::finding_note(f1)}, {f1});
        p.keep_note_draft(typing);
    });
    // Typed text is written in the background, so the test waits for it before it plays the next
    // start. Otherwise the new panel could look before the notes are stored.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    // The next start, with a panel of its own.
    open(repo);
    asking = app.subscribe<repo::ChangesPanelEvent>(panel, [&](const repo::ChangesPanelEvent& e) {
        if (const auto* ask = std::get_if<repo::changes_event::AskAgent>(&e)) taken = ask->taken;
    });
    on_panel([&](ChangesPanel& p, auto& cx) { p.keep_notes_in(cx, keep); });
    EXPECT_EQ(model().notes, (std::vector{mine, typing}));

    // Sent to a chat whose composer stays idle: still kept until the chat takes them.
    on_panel([](ChangesPanel& p, auto& cx) { p.send_notes(cx); });
    ASSERT_TRUE(taken);
    // Waits for any writing that sending may have caused. An empty store here would mean that the
    // notes are lost if the program quits before the message goes out.
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_FALSE(keep.kept().empty());
    taken(app);
    app.run_until_idle();
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    EXPECT_TRUE(keep.kept().empty());
}

TEST_F(ChangesPanelTest, an_attached_explanation_is_brought_forward_and_its_detaching_gives_way) {
    open(repo);
    // With no explanation attached, asking to show it must not move the user away from the
    // history.
    on_panel([](ChangesPanel& p, auto& cx) {
        p.show_view(cx, repo::ChangesView::History);
        p.show_explanation(cx);
    });
    EXPECT_EQ(model().view, repo::ChangesView::History) << "nothing to bring forward without an explanation";
    EXPECT_FALSE(model().history->read(app).announce);

    // Here the user starts from the branch comparison. Showing the explanation turns to the
    // changes view and its own tab, and leaving the comparison drops it back to not loaded.
    on_panel([](ChangesPanel& p, auto& cx) {
        p.set_explanation_attached(cx, true);
        p.show_view(cx, repo::ChangesView::Branch);
        p.show_explanation(cx);
    });
    EXPECT_EQ(model().view, repo::ChangesView::Changes);
    EXPECT_EQ(model().branch_compare.kind, repo::BranchCompare::Kind::NotLoaded) << "the comparison is dropped";
    EXPECT_EQ(model().review_tab, repo::ReviewTab::Explanation);
    EXPECT_TRUE(model().history->read(app).announce);

    // The tab that showed the explanation has nothing left to show, so the review goes back to its
    // changes.
    on_panel([](ChangesPanel& p, auto& cx) { p.set_explanation_attached(cx, false); });
    EXPECT_EQ(model().review_tab, repo::ReviewTab::Changes);
    EXPECT_FALSE(model().history->read(app).announce);
}

TEST_F(ChangesPanelTest, a_viewed_mark_lasts_until_its_file_changes) {
    write("b.txt", "b\n");
    commit_all("b");
    write("a.txt", "changed\n" + numbered_lines(2, 30));
    write("b.txt", "b2\n");
    write("new.txt", "n\n");
    open(repo);
    on_panel([](ChangesPanel& p, auto& cx) {
        p.set_viewed(cx, "a.txt", true);
        p.set_viewed(cx, "b.txt", true);
        p.set_viewed(cx, "new.txt", true);
    });
    // A new file has no diff to remember, so its mark holds zero. That is why the mark outlasts
    // the change to "n2" below, while the one of b.txt falls with its diff.
    EXPECT_EQ(model().viewed.at("new.txt"), 0u);
    write("b.txt", "b3\n");
    write("new.txt", "n2\n");
    on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    EXPECT_TRUE(model().is_viewed("a.txt"));
    EXPECT_FALSE(model().is_viewed("b.txt"));
    EXPECT_TRUE(model().is_viewed("new.txt"));
    // Once added, the new file is a tracked change its mark was not given for.
    sh("git add new.txt && printf 'n3\\n' > new.txt");
    on_panel([](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    EXPECT_FALSE(model().is_viewed("new.txt"));
    EXPECT_TRUE(model().is_viewed("a.txt"));
    // Taking back the last mark leaves the map empty, which shows that the outdated marks of b.txt
    // and new.txt had been removed and not just passed over.
    on_panel([](ChangesPanel& p, auto& cx) { p.set_viewed(cx, "a.txt", false); });
    EXPECT_THAT(model().viewed, IsEmpty());
}

TEST_F(ChangesPanelTest, odd_names_modes_and_links_are_listed_kept_and_discarded) {
    // Git writes a name with a line break or quotes in an escaped form. The listing has to undo
    // that, or the path would not find the file again.
    const std::string odd = "x\ny \"q\".txt";
    write(odd, "a\n");
    write("run.sh", "#!/bin/sh\n");
    sh("ln -s a.txt link && git add -A && git commit -qm odd");
    write(odd, "A\n");
    // Two changes that are not edits of text: a permission bit, which gives no hunk, and a new
    // link target, which git shows as one line replaced.
    sh("chmod +x run.sh && rm link && ln -s run.sh link");
    open(repo);
    ASSERT_EQ(listing().files.size(), 3u);
    const auto& named = listing().files[file_index(odd)];
    EXPECT_EQ(git::diff_change_kind(named), git::DiffKind::Modified);
    EXPECT_TRUE(listing().files[file_index("run.sh")].hunks.empty()) << "a mode change has no hunk";
    EXPECT_EQ(listing().files[file_index("link")].hunks.size(), 1u);

    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {odd, "link"}); });
    EXPECT_EQ(read(odd), "a\n");
    EXPECT_EQ(fs::read_symlink(repo / "link"), "a.txt");
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_EQ(read(odd), "A\n");
    // Both calls come in one update, with no run of the app between them, and both files must end
    // up in the index. The link was brought back by the undo and is the one change left.
    on_panel([&](ChangesPanel& p, auto& cx) {
        p.stage_file(cx, odd);
        p.stage_file(cx, "run.sh");
    });
    settle();
    EXPECT_EQ(listing().files.size(), 1u);
    EXPECT_EQ(listing().files[0].path, "link");
}

// A change without lines (binary content, a mode, an empty file gone) is
// discarded whole and comes back with Undo discard; a submodule is left as
// it is, and the user is told why.
TEST_F(ChangesPanelTest, changes_without_lines_are_discarded_whole_and_come_back) {
    write("pic.bin", std::string("\0\1\2", 3));
    write("run.sh", "#!/bin/sh\n");
    write("empty.txt", "");
    const fs::path inner = temp.mkdir("inner");
    sh("git init -q && git commit -q --allow-empty -m one", inner);
    // The setting is needed because git by default refuses to clone a submodule from a path on the
    // same machine.
    sh("git -c protocol.file.allow=always submodule --quiet add " + git_test::shell_quote(inner.string()) +
       " sub && git add -A && git commit -qm kinds");
    // Moves the submodule to a commit other than the one the outer repository recorded, which
    // makes git list it as changed.
    sh("git -C sub commit -q --allow-empty -m two");
    write("pic.bin", std::string("\0\3\4\5", 4));
    sh("chmod +x run.sh && rm empty.txt");
    open(repo);
    const std::vector<std::string> paths = {"pic.bin", "run.sh", "empty.txt"};
    for (const std::string& path : paths) EXPECT_THAT(listing().files[file_index(path)].hunks, IsEmpty()) << path;
    const std::string moved = sh("git -C sub rev-parse HEAD");

    // The submodule is named together with three files that can be discarded. It brings one notice
    // and does not hold the others back, so the undo step has three patches.
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"pic.bin", "run.sh", "empty.txt", "sub"}); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0].message, HasSubstr("sub is a submodule: it is left as it is"));
    EXPECT_EQ(read("pic.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(fs::status(repo / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::exists(repo / "empty.txt"));
    EXPECT_EQ(sh("git -C sub rev-parse HEAD"), moved) << "the submodule's checkout is untouched";
    ASSERT_EQ(model().undo_stack.size(), 1u);
    EXPECT_EQ(model().undo_stack[0].size(), 3u);

    // Bringing the changes back means the new bytes, the permission bit and the missing file
    // again. The count of notices stays at the one from the discard.
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(read("pic.bin"), std::string("\0\3\4\5", 4));
    EXPECT_TRUE((fs::status(repo / "run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(repo / "empty.txt"));

    // The submodule's own row or hunk records nothing to undo.
    notices.clear();
    // The undo above emptied the stack, so an entry found here could come from this refused
    // discard alone.
    on_panel([&](ChangesPanel& p, auto& cx) { p.discard_hunk(cx, file_index("sub"), 0); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(model().undo_stack.empty());
}

// A folder whose name ends in " b" holds " b/" in its files' names: every
// row must still name, keep and undo its own file, not the top-level one.
TEST_F(ChangesPanelTest, rows_in_a_folder_ending_in_b_act_on_their_own_files) {
    write("x.txt", "top\n");
    write("Plan b/x.txt", "inner\n");
    write("Plan b/pic.png", std::string("\0\1\2", 3));
    write("Plan b/run.sh", "#!/bin/sh\n");
    commit_all("plan");
    // A change of mode has no --- and +++ lines in git's output, so its name must be read from the
    // "diff --git" line. There, "a/Plan b/run.sh b/Plan b/run.sh" offers more than one place to
    // cut.
    sh("rm 'Plan b/x.txt' && chmod +x 'Plan b/run.sh'");
    write("Plan b/pic.png", std::string("\0\3\4", 3));
    write("x.txt", "top changed\n");
    open(repo);
    std::vector<std::string> paths;
    for (const git::DiffFile& file : listing().files) paths.push_back(file.path);
    std::ranges::sort(paths);
    EXPECT_THAT(paths, ElementsAre("Plan b/pic.png", "Plan b/run.sh", "Plan b/x.txt", "x.txt"));
    // Compares addresses: the panel must find this very entry, not one whose path merely ends the
    // same way as the x.txt at the top.
    EXPECT_EQ(model().diff_of("Plan b/x.txt"), &listing().files[file_index("Plan b/x.txt")]);

    on_panel([](ChangesPanel& p, auto& cx) { p.discard_files(cx, {"Plan b/x.txt"}); });
    EXPECT_THAT(notices, IsEmpty());
    EXPECT_EQ(read("Plan b/x.txt"), "inner\n");
    EXPECT_EQ(read("x.txt"), "top changed\n");
    on_panel([](ChangesPanel& p, auto& cx) { p.undo_discard(cx); });
    EXPECT_THAT(notices, IsEmpty());
    // The discarded change was a deletion, so undoing the discard removes the file once more.
    EXPECT_FALSE(fs::exists(repo / "Plan b/x.txt"));

    // A deletion, a binary change and a mode change are kept in one call. The x.txt at the top has
    // to stay in the list, since it was not named.
    on_panel([](ChangesPanel& p, auto& cx) { p.stage_files(cx, {"Plan b/x.txt", "Plan b/pic.png", "Plan b/run.sh"}); });
    EXPECT_THAT(notices, IsEmpty());
    ASSERT_EQ(listing().files.size(), 1u);
    EXPECT_EQ(listing().files[0].path, "x.txt");
    EXPECT_EQ(listing().staged_count, 3u);
}

}  // namespace
