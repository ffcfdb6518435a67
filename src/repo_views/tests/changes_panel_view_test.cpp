/*
 * Tests the changes panel over real git repositories: the file list, the diff beside or below it,
 * line notes, agent findings, conflicts, history and explanations. The fixture commits a few files
 * and then edits them; a test may alter that repository further before `open()` builds the models,
 * the view and the window. Each click is followed by `settle()`, which lets background work and
 * short timers finish before the next check. Element ids carry positions: a hunk's key is the
 * file's index times 10000 plus the hunk's index, so keys shift when a file leaves the list.
 * Results are checked both on screen and with git or the files on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "remote/drives.h"
#include "repo_views/changes_panel_view.h"
#include "repo_views/conflict_page.h"
#include "views_fixture.h"

namespace {

using repo::ChangesPanel;
using repo_views::ChangesPanelView;
using repo_views_test::inside;
using repo_views_test::pictures;
using repo_views_test::shown_notifications;
using ::testing::HasSubstr;

// The working folder starts with three changed tracked files (`gone.txt` deleted, `src/ui/app.txt`
// with two hunks, `src/ui/view.txt` with one) and one new file. The changed files are numbered 0,
// 1 and 2 in that order, which is where the keys in the tests come from.
class ChangesPanelViewTest : public repo_views_test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        std::string text;
        for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
        write("src/ui/app.txt", text);
        write("src/ui/view.txt", "v\n");
        write("gone.txt", "g\n");
        commit_all("first");
        text.replace(text.find("line 2\n"), 7, "line two\n");
        text.replace(text.find("line 18\n"), 8, "line eighteen\n");
        write("src/ui/app.txt", text);
        write("src/ui/view.txt", "view\n");
        sh("rm gone.txt");
        // An untracked file with a space in its name, to test paths that need quoting.
        write("notes/new file.md", "n\n");
    }
    // Kept apart from SetUp so that a test can first commit, merge or write files. What is on disk
    // at this call is what the panel reads first.
    void open() {
        r = make_repo(repo);
        panel = ChangesPanel::create(app, r);
        view = ChangesPanelView::create(app, panel);
        settle();
        w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{560, 960});
    }
    // Runs waiting work, moves the clock one second so that short delays expire, then runs what
    // they started. Before the window exists it skips the drawing, which lets `open()` use it too.
    void settle() {
        app.run_until_idle();
        app.advance_clock(std::chrono::seconds(1));
        app.run_until_idle();
        if (w) w->draw();
    }
    // Use this rather than `w->click` when the click starts git work; otherwise the checks would
    // run before its result has arrived.
    void click(std::string_view id) {
        w->click(id);
        settle();
    }

    runtime::Entity<repo::Repo> r;
    runtime::Entity<ChangesPanel> panel;
    runtime::Entity<ChangesPanelView> view;
    std::unique_ptr<gui::testing::TestWindow> w;
};

TEST_F(ChangesPanelViewTest, the_list_shows_each_file_with_its_kind_counts_and_folder) {
    open();
    // The three tracked files add 2 + 1 + 0 lines and remove 2 + 1 + 1, hence +3 and -4. The new
    // file counts among the four but adds no lines to the sum.
    EXPECT_EQ(w->text("changes-summary"), "4 changed \u00b7 +3 \u22124");
    EXPECT_TRUE(w->exists("commit-message-input")) << "the commit box heads the list";
    EXPECT_EQ(w->text(inside(*w, "change-file-src/ui/app.txt", "change-name")), "app.txt");
    EXPECT_EQ(w->text(inside(*w, "change-file-src/ui/app.txt", "change-folder-part")), "src/ui/");
    EXPECT_EQ(w->text(inside(*w, "change-file-src/ui/app.txt", "change-status")), "M");
    EXPECT_EQ(w->text(inside(*w, "change-file-gone.txt", "change-status")), "D");
    EXPECT_EQ(w->frame().find(inside(*w, "change-file-gone.txt", "change-name"))->text.strikethrough, true);
    EXPECT_EQ(w->text("new-files-heading"), "New files");
    EXPECT_TRUE(w->exists("new-file-notes/new file.md"));
    pictures(*w, "changes-list");

    click("changes-view-as");
    EXPECT_TRUE(repo_views::view_as_tree(app));
    // Folders with a single child are joined, so `src` and `ui` make one row.
    EXPECT_EQ(w->text(inside(*w, "change-folder-0", "change-folder-name")), "src/ui");
    EXPECT_EQ(w->text("change-file-src/ui/app.txt").find("src/ui/"), std::string::npos) << "no folder part in the tree";
    click("change-folder-0");
    EXPECT_FALSE(w->exists("change-file-src/ui/app.txt")) << "a collapsed folder hides its files";
    EXPECT_TRUE(w->exists("change-file-gone.txt"));
    click("change-folder-0");
    pictures(*w, "changes-tree");
    // The choice is kept for the app and not in this view, so it is put back to the list.
    repo_views::set_view_as_tree(app, false);
}

TEST_F(ChangesPanelViewTest, the_review_keeps_and_discards_lines_and_files_and_the_discard_is_undone) {
    open();
    ASSERT_TRUE(w->exists("git-review")) << "every changed file is reviewed, none chosen";
    EXPECT_EQ(w->text("review-viewed-count"), "0 of 4 viewed");
    EXPECT_TRUE(w->exists("review-file-gone.txt"));
    EXPECT_TRUE(w->exists("review-undo-src/ui/view.txt"));
    // 20000 is file 2, hunk 0: the only hunk of `src/ui/view.txt`. The two hunks of
    // `src/ui/app.txt` are 10000 and 10001.
    EXPECT_FALSE(w->exists("keep-hunk-20000")) << "a file of one hunk is kept or undone whole";
    click("change-file-src/ui/app.txt");
    EXPECT_EQ(w->text("keep-hunk-10001"), "Keep these lines");
    EXPECT_EQ(w->text("discard-hunk-10000"), "Discard these lines");
    pictures(*w, "changes-diff");
    click("pill-tab-review-mode-split");
    EXPECT_TRUE(w->exists("keep-hunk-10001")) << "side by side keeps the hunks' actions";
    // This id belongs to the unified layout. Side by side, the ids name the pair of lines and the
    // side, such as `s1r`.
    EXPECT_FALSE(w->exists("add-note-10000-1"));
    pictures(*w, "changes-diff-split");
    click("pill-tab-review-mode-unified");

    const std::size_t app_file = 1;
    // Guards the literal keys of this test: if the file order changed, it stops here and not at a
    // puzzling id further down.
    ASSERT_EQ(panel.read(app).changes()->files[app_file].path, "src/ui/app.txt");
    click("keep-hunk-10000");
    // Keeping means staging: the hunk is now in git's index, and the review goes on with what is
    // left unstaged.
    EXPECT_THAT(sh("git diff --cached"), HasSubstr("+line two"));
    EXPECT_FALSE(w->exists("keep-hunk-10001")) << "one hunk left";
    // With one hunk left, keeping it would equal keeping the file, so neither hunk button remains.
    EXPECT_FALSE(w->exists("keep-hunk-10000"));

    click("review-undo-src/ui/app.txt");
    EXPECT_THAT(read("src/ui/app.txt"), ::testing::Not(HasSubstr("eighteen")));
    EXPECT_FALSE(w->exists("review-file-src/ui/app.txt")) << "the file left the changes";
    ASSERT_TRUE(w->exists("undo-discard"));
    click("undo-discard");
    // The undo writes the discarded lines back into the file on disk.
    EXPECT_THAT(read("src/ui/app.txt"), HasSubstr("line eighteen"));
    EXPECT_FALSE(w->exists("undo-discard")) << "nothing left to undo";

    click("keep-file-src/ui/view.txt");
    EXPECT_THAT(w->text("changes-summary"), HasSubstr("kept"));
    EXPECT_TRUE(shown_notifications(*w).empty());
}

TEST_F(ChangesPanelViewTest, previous_and_next_step_from_change_to_change) {
    // Long enough below for any change to reach the top.
    std::string view_text;
    // The committed file has one line, so this edit makes a single hunk more than 60 rows long.
    for (int i = 0; i < 60; ++i) view_text += fmt::format("view {}\n", i);
    write("src/ui/view.txt", view_text);
    open();
    using At = std::pair<std::size_t, std::size_t>;
    // Reads the view anew on each call and gives the current place as file index and hunk index.
    const auto at = [&] { return At{view.read(app).review_at, view.read(app).review_hunk}; };
    // gone.txt, then src/ui/app.txt with two hunks, then src/ui/view.txt.
    click("review-next");
    // The review starts at file 0, `gone.txt`, so the first step already leads to the second file.
    EXPECT_EQ(at(), (At{1, 0}));
    click("review-next");
    EXPECT_EQ(at(), (At{1, 1})) << "a file's second hunk is a change of its own";
    EXPECT_NEAR(w->bounds("review-hunk-head-10001").top(), w->bounds("change-diff-rows").top(), 1.0)
        << "the hunk is brought to the top";
    click("review-next");
    EXPECT_EQ(at(), (At{2, 0}));
    click("review-next");
    // Stepping on at the end does not wrap round to the first file.
    EXPECT_EQ(at(), (At{2, 0})) << "the last change stays";
    click("review-previous");
    // Going back from file 2 lands on the last hunk of file 1, not its first.
    EXPECT_EQ(at(), (At{1, 1}));
}

TEST_F(ChangesPanelViewTest, a_long_file_is_drawn_a_part_at_a_time_and_keeps_its_place_when_a_file_above_leaves) {
    std::string text;
    for (int i = 1; i <= 130; ++i) text += fmt::format("long {}\n", i);
    write("long.txt", text);
    // Commits `long.txt` alone, so the fixture's own edits stay uncommitted and `gone.txt` still
    // stands before it in the list.
    sh("git add long.txt && git commit -qm long");
    // A first hunk of 120 rows, then a second far below it, longer than the review is high.
    for (int i = 1; i <= 130; ++i)
        if (i <= 60 || i >= 90) text.replace(text.find(fmt::format("long {}\n", i)), 0, "new ");
    write("long.txt", text);
    open();
    const auto& files = panel.read(app).changes()->files;
    const auto long_file = std::ranges::find(files, "long.txt", &git::DiffFile::path);
    ASSERT_NE(long_file, files.end());
    // The index is looked up and not assumed. The key is worked out now, since the refresh below
    // changes the list.
    const auto key = static_cast<std::size_t>(long_file - files.begin()) * 10000;
    ASSERT_EQ(long_file->hunks.size(), 2u);
    click("change-file-long.txt");
    EXPECT_TRUE(w->exists(fmt::format("add-note-{}-0", key)));
    // Row 110 belongs to the first hunk but lies far below the window, so no element is made for
    // it.
    EXPECT_FALSE(w->exists(fmt::format("add-note-{}-110", key))) << "the rows far below are not drawn";

    while (view.read(app).review_hunk != 1) click("review-next");
    EXPECT_NEAR(w->bounds(fmt::format("review-hunk-head-{}", key + 1)).top(), w->bounds("change-diff-rows").top(), 1.0)
        << "the far hunk is brought to the top";
    // gone.txt, listed before it, comes back: the same lines stay in view.
    sh("git checkout -- gone.txt");
    // The file was restored by git directly, so the panel is asked to read the changes again.
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    settle();
    ASSERT_FALSE(w->exists("review-file-gone.txt"));
    // With `gone.txt` out of the list the long file moves up by one index, so its keys fall by
    // 10000; `+ 1` is still its second hunk.
    EXPECT_NEAR(w->bounds(fmt::format("review-hunk-head-{}", key - 10000 + 1)).top(),
                w->bounds("change-diff-rows").top(), 1.0);
}

TEST_F(ChangesPanelViewTest, side_by_side_lines_take_notes_and_show_them) {
    open();
    click("change-file-src/ui/app.txt");
    click("pill-tab-review-mode-split");
    // Hovers over the row and draws before clicking the note control. The ASSERT leaves only this
    // lambda when it fails, not the test around it, so the checks after the calls still run.
    const auto add_note = [&](std::string_view id, std::string_view text) {
        w->hover(id);
        w->draw();
        click(id);
        ASSERT_TRUE(w->visible("note-dialog"));
        w->type(text);
        click("dialog-ok");
    };
    // The second pair of the first hunk: "-line 2" beside "+line two".
    add_note("add-note-10000-s1r", "Call it two");
    // In `s1l` the 1 is the pair's index within the hunk, counted from 0, and the last letter is
    // the left (old) or right (new) side.
    add_note("add-note-10000-s1l", "Why did this go?");
    const auto& notes = panel.read(app).notes;
    ASSERT_EQ(notes.size(), 2u);
    // Notes are kept in the order they were made, not in line order, so the one on the new line
    // comes first.
    EXPECT_EQ(notes[0].line_text, "+line two");
    EXPECT_FALSE(notes[0].removed);
    EXPECT_EQ(notes[1].line_text, "-line 2");
    EXPECT_TRUE(notes[1].removed);
    EXPECT_EQ(w->text(inside(*w, "review-note-0", "review-note-text")), "Call it two");
    EXPECT_EQ(w->text(inside(*w, "review-note-1", "review-note-text")), "Why did this go?");
    // Both notes must stand above the head of the next hunk, so they belong to the hunk they were
    // made in.
    EXPECT_LT(w->bounds("review-note-1").top(), w->bounds("review-hunk-head-10001").top()) << "under its own hunk";
    pictures(*w, "changes-notes-split");
    click("pill-tab-review-mode-unified");
    EXPECT_TRUE(w->exists("review-note-0")) << "the same notes in the other layout";
}

TEST_F(ChangesPanelViewTest, a_hunk_s_actions_follow_its_last_line_not_the_missing_newline_mark) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += fmt::format("row {}\n", i);
    // Without its last newline the file makes git end the diff with a line starting with a
    // backslash, which is not a line of the file.
    text.pop_back();
    write("tail.txt", text);
    sh("git add tail.txt && git commit -qm tail");
    text.replace(text.find("row 2\n"), 6, "row two\n");
    text.replace(text.find("row 30"), 6, "row thirty");
    write("tail.txt", text);
    open();
    const auto& files = panel.read(app).changes()->files;
    const auto tail = std::ranges::find(files, "tail.txt", &git::DiffFile::path);
    ASSERT_NE(tail, files.end());
    ASSERT_EQ(tail->hunks.size(), 2u);
    ASSERT_TRUE(tail->hunks[1].lines.back().starts_with("\\")) << "the fixture ends in the marker";
    // The `+ 1` picks the second hunk, the one that ends in the marker.
    const std::size_t key = static_cast<std::size_t>(tail - files.begin()) * 10000 + 1;
    click("change-file-tail.txt");
    // The block comes right after the row of the last changed line: the
    // nearest text drawn before it is that line's.
    const gui::Frame& frame = w->frame();
    const gui::FrameNode* block = frame.find(fmt::format("review-hunk-{}", key));
    ASSERT_NE(block, nullptr);
    std::string before;
    // Walks back through the frame's nodes from the block to the nearest one with text. The index
    // is signed so that it can pass below zero and end the loop when there is none.
    for (auto at = static_cast<std::ptrdiff_t>(block - frame.nodes.data()) - 1; at >= 0 && before.empty(); --at) {
        const gui::FrameNode& node = frame.nodes[static_cast<std::size_t>(at)];
        // A node inside a text element holds just a piece of the line, so it is passed over until
        // the whole text element is reached.
        if (node.parent >= 0 &&
            frame.nodes[static_cast<std::size_t>(node.parent)].element->kind == gui::ElementKind::Text)
            continue;
        before = frame.text_of(node);
    }
    // Had the block been placed after the marker, the nearest text would be the marker and not
    // this line.
    EXPECT_THAT(before, HasSubstr("row thirty"));
}

TEST_F(ChangesPanelViewTest, a_right_click_offers_the_rows_operations) {
    open();
    // Sends the mouse events straight to the window. The move comes first so that the pointer is
    // on the row when the button goes down.
    const auto right_click = [&](std::string_view id) {
        const QPointF at = w->bounds(id).center();
        w->window().dispatch_mouse_move({at, std::nullopt, {}});
        w->window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        w->window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        w->draw();
    };
    right_click("new-file-notes/new file.md");
    ASSERT_TRUE(w->visible("menu-gitignore"));
    EXPECT_FALSE(w->exists("menu-discard")) << "a new file has nothing to discard";
    click("menu-gitignore");
    // The leading slash ties the pattern to the top of the repository, so a file of the same name
    // in a deeper folder is not ignored.
    EXPECT_EQ(read(".gitignore"), "/notes/new file.md\n");
    EXPECT_THAT(shown_notifications(*w), ::testing::ElementsAre("Added notes/new file.md to .gitignore."));

    right_click("change-file-gone.txt");
    ASSERT_TRUE(w->visible("menu-discard"));
    click("menu-discard");
    // Discarding a deletion brings the file back with its committed content.
    EXPECT_EQ(read("gone.txt"), "g\n");
    EXPECT_FALSE(w->exists("change-file-gone.txt"));

    // Folder rows exist only in the tree, so the view is switched before the folder's menu can be
    // opened.
    click("changes-view-as");
    right_click("change-folder-0");
    click("menu-keep-all");
    // Both files of `src/ui` are staged and nothing else is. The new files, `.gitignore` among
    // them, stay untracked.
    EXPECT_EQ(sh("git diff --cached --name-only"), "src/ui/app.txt\nsrc/ui/view.txt\n");
    repo_views::set_view_as_tree(app, false);
}

TEST_F(ChangesPanelViewTest, a_merge_under_way_shows_its_conflicts_and_can_be_aborted) {
    // `commit -a` puts the fixture's edits of tracked files on `side` as well. Only the untracked
    // note is left over when main is checked out.
    sh("git checkout -q -b side && echo side > gone.txt && git commit -qam side && git checkout -q main");
    // The stash with `-u` clears the note away. The commit on main then changes the same line of
    // `gone.txt` as `side` did, which makes the conflict certain.
    sh("git stash -q -u && echo main > gone.txt && git commit -qam main");
    // git reports failure when a merge stops at a conflict. That is the state wanted here, so `||
    // true` hides it from the helper.
    sh("git merge side > /dev/null || true");
    open();
    EXPECT_EQ(w->text("operation-message"), "1 conflicted file in this merge");
    EXPECT_EQ(w->text(inside(*w, "conflict-file-0", "conflict-file-path")), "gone.txt");
    pictures(*w, "changes-operation");
    click("abort-operation");
    EXPECT_FALSE(w->exists("operation-bar"));
}

TEST_F(ChangesPanelViewTest, the_states_without_a_list_say_why) {
    // A folder in which `git init` was never run, so there is no list to show.
    r = make_repo(temp.mkdir("plain"));
    panel = ChangesPanel::create(app, r);
    view = ChangesPanelView::create(app, panel);
    w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{520, 400});
    settle();
    EXPECT_TRUE(w->exists("changes-not-repository"));

    // Staging everything leaves no open changes, which is a different state from a repository with
    // nothing to commit: the message points to the commit box, and the box must be there.
    sh("git add -A");
    auto r2 = make_repo(repo);
    auto p2 = ChangesPanel::create(app, r2);
    auto v2 = ChangesPanelView::create(app, p2);
    settle();
    // A second set of models and a second window, as `w` still shows the plain folder.
    gui::testing::TestWindow w2(app, v2, QSizeF{520, 400});
    EXPECT_TRUE(w2.exists("changes-empty"));
    EXPECT_THAT(w2.text("changes-empty"), HasSubstr("Everything is kept (staged). Commit when ready."));
    EXPECT_TRUE(w2.exists("commit-message-input"));
}

TEST_F(ChangesPanelViewTest, a_drive_folder_that_is_not_mounted_offers_to_mount_it_and_never_git_init) {
    const std::filesystem::path bare = temp.mkdir("bare-drive");
    // Declares an ordinary local folder as the mount point of a drive, so the drive counts as not
    // mounted.
    const remote::NetworkDrive drive{
        .local = bare.string(), .resolved = {}, .host = "qmtest", .port = std::nullopt, .remote = "/srv/code"};
    if (remote::drive_mounted(drive)) GTEST_SKIP() << "the temporary folder lies on a network file system";
    remote::set_drives({drive});
    r = make_repo(bare);
    panel = ChangesPanel::create(app, r);
    view = ChangesPanelView::create(app, panel);
    w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{520, 400});
    settle();
    // The list of drives is global, so it is emptied as soon as the panel has read it and drawn;
    // otherwise it would reach into later tests.
    remote::set_drives({});
    EXPECT_FALSE(w->exists("changes-not-repository"));
    EXPECT_THAT(w->text("changes-not-mounted"), HasSubstr("The network drive qmtest is not mounted."));
    EXPECT_TRUE(w->exists("mount-drive-again"));
}

TEST_F(ChangesPanelViewTest, notes_pinned_to_lines_show_under_them_and_go_to_the_chat) {
    open();
    std::vector<std::string> asked;
    std::function<void(runtime::App&)> taken;
    // The subscription object is held until the end of the test, and the handler writes into the
    // two locals above it, which are declared first and so outlive it.
    auto asking = app.subscribe<repo::ChangesPanelEvent>(panel, [&](const repo::ChangesPanelEvent& e) {
        if (const auto* ask = std::get_if<repo::changes_event::AskAgent>(&e)) {
            asked.push_back(ask->text);
            // The event carries a callback for the chat to call once it has accepted the text. It
            // is stored here so that the moment of acceptance can be chosen below.
            taken = ask->taken;
        }
    });
    click("change-file-src/ui/app.txt");
    const auto add_note = [&](std::string_view id, std::string_view text) {
        w->hover(id);
        w->draw();
        click(id);
        ASSERT_TRUE(w->visible("note-dialog"));
        w->type(text);
        click("dialog-ok");
    };
    // The first hunk of the second file: " line 1", "-line 2", "+line two", " line 3".
    add_note("add-note-10000-2", "Call it two");
    // The last number is the row within the hunk, counted from 0 through the four rows named
    // above: 1 is the removed line, 2 the added one.
    add_note("add-note-10000-1", "Why did this go?");
    add_note("add-note-10000-3", "   ");
    // A reference into the panel's state, not a copy: the count checked after the third note is
    // read through it.
    const auto& notes = panel.read(app).notes;
    ASSERT_EQ(notes.size(), 2u) << "a blank note is dropped";
    EXPECT_EQ(notes[0].line_text, "+line two");
    EXPECT_EQ(notes[0].line, 2u);
    EXPECT_FALSE(notes[0].removed);
    EXPECT_EQ(notes[1].line_text, "-line 2");
    EXPECT_TRUE(notes[1].removed);
    EXPECT_EQ(w->text(inside(*w, "review-note-0", "review-note-text")), "Call it two");
    EXPECT_EQ(w->text(inside(*w, "review-note-1", "review-note-text")), "Why did this go?");
    EXPECT_EQ(w->text("notes-count"), "2 review notes");
    EXPECT_EQ(w->text("send-notes"), "Send to chat");
    pictures(*w, "changes-notes");

    // A new file shows whole and takes notes like a changed one.
    // (Its row is below the list's fold while a diff is shown.)
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.select_file(cx, "notes/new file.md"); });
    settle();
    EXPECT_EQ(w->text(inside(*w, "review-file-notes/new file.md", "review-file-path")), "notes/new file.md");
    EXPECT_FALSE(w->exists("review-undo-notes/new file.md")) << "a new file has nothing to undo";
    // New files are numbered after the changed ones. With three changed files the first new one
    // gets key 30000.
    const std::size_t new_key = panel.read(app).changes()->files.size() * 10000;
    add_note(fmt::format("add-note-{}-0", new_key), "A heading?");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].path, "notes/new file.md");
    // Each line of a new file counts as added, so the single line "n" is recorded with a plus.
    EXPECT_EQ(notes[2].line_text, "+n");
    EXPECT_EQ(notes[2].line, 1u);
    // The note made the last file longer than the room left for it; a step brings it in.
    click("review-next");
    // Notes are addressed by position, so the last is removed first. Index 1 then still means the
    // note on the removed line, and "Call it two" is left.
    click("remove-note-2");
    click("change-file-src/ui/app.txt");
    click("remove-note-1");
    EXPECT_EQ(w->text("notes-count"), "1 review note");
    // Copied on purpose: the panel's own list is emptied later, while the prompt has to be
    // compared with the notes as they were sent.
    const std::vector<repo::ReviewNote> left = panel.read(app).notes;
    click("send-notes");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], repo::notes_prompt(repo.string(), left));
    // Until a chat has taken them the notes stay where they were made.
    EXPECT_TRUE(w->exists("review-note-0"));
    ASSERT_TRUE(taken);
    // Only this call makes the panel drop the notes, so text that no chat accepted is not lost.
    taken(app);
    settle();
    EXPECT_FALSE(w->exists("notes-bar"));
    EXPECT_FALSE(w->exists("review-note-0"));
}

TEST_F(ChangesPanelViewTest, findings_are_fixed_or_dismissed_and_viewed_files_counted) {
    open();
    // Room for the findings in the review's place.
    w->resize({560, 1600});
    w->draw();
    const repo::ChangeFinding f1{.key = "F1",
                                 .severity = "major",
                                 .title = "Leaks the handle",
                                 .path = "src/ui/app.txt",
                                 .body = "The **handle** stays open.",
                                 .fix = "Close it.",
                                 .line = 2};
    repo::ChangeFinding f2 = f1;
    f2.key = "F2";
    f2.severity = "minor";
    f2.title = "Name";
    panel.update(app, [&](ChangesPanel& p, auto& cx) {
        // Each finding is passed with a note made from it, in the same order. That is why
        // dismissing a finding also shortens the notes.
        p.set_review_result(cx, {repo::finding_note(f1), repo::finding_note(f2)}, {f1, f2});
    });
    settle();
    // A tab's id contains its label, count included, so it changes with the number of findings.
    ASSERT_TRUE(w->exists("pill-tab-review-tab-Findings 2"));
    EXPECT_TRUE(w->exists("finding-F2"));
    click("pill-tab-review-tab-Changes");
    EXPECT_FALSE(w->exists("finding-F2")) << "the Changes tab folds the findings away";
    click("pill-tab-review-tab-Findings 2");
    EXPECT_EQ(w->text("fix-findings"), "Fix all 2 with agent");
    EXPECT_EQ(w->text("send-notes"), "Fix with agent");
    EXPECT_THAT(w->text("finding-body-F1"), HasSubstr("handle stays open"));
    pictures(*w, "changes-findings");
    EXPECT_THAT(w->text("finding-fix-F1"), HasSubstr("Close it."));
    click("finding-place-F2");
    // Following a finding's place selects its file and turns to the Changes tab, so the findings
    // have to be opened again for the next step.
    EXPECT_EQ(panel.read(app).selected_path, "src/ui/app.txt");
    EXPECT_FALSE(w->exists("finding-F2")) << "the place is shown in the changes";
    click("pill-tab-review-tab-Findings 2");
    click("finding-dismiss-F1");
    EXPECT_FALSE(w->exists("finding-F1"));
    // With one finding left the label drops "all" and the number.
    EXPECT_EQ(w->text("fix-findings"), "Fix with agent");
    // The dismissed finding took its note with it: two notes became one.
    EXPECT_EQ(panel.read(app).notes.size(), 1u);
    EXPECT_FALSE(w->exists("git-review")) << "the findings take the diff's place";

    click("pill-tab-review-tab-Changes");
    click("viewed-src/ui/view.txt");
    EXPECT_THAT(w->text("changes-summary"), HasSubstr("\u00b7 1 viewed"));
    EXPECT_EQ(panel.read(app).selected_path, "src/ui/app.txt") << "the tick does not select the row";
    EXPECT_EQ(w->text("review-viewed-count"), "1 of 4 viewed");
    click("review-viewed-src/ui/view.txt");
    EXPECT_THAT(w->text("changes-summary"), ::testing::Not(HasSubstr("viewed")))
        << "the review's tick is the same mark";
    click("new-file-notes/new file.md");
    EXPECT_EQ(panel.read(app).selected_path, "notes/new file.md");
    EXPECT_TRUE(w->exists("review-file-notes/new file.md"));
    // Four files as before: new files count among those to be viewed, and selecting one does not
    // mark it.
    EXPECT_EQ(w->text("review-viewed-count"), "0 of 4 viewed");
}

TEST_F(ChangesPanelViewTest, the_tabs_show_the_branch_the_history_and_the_stashes) {
    open();
    ASSERT_TRUE(w->exists("pill-tab-git-view-Changes 4"));
    click("pill-tab-git-view-Branch");
    EXPECT_TRUE(w->exists("branch-nothing")) << "main is the default branch";

    click("pill-tab-git-view-History");
    EXPECT_THAT(w->text("history-row-0"), HasSubstr("first"));
    click("pill-tab-git-view-Stashes");
    EXPECT_FALSE(w->exists("history-page"));
    // There are no stashes here. The value being set shows that opening the tab read the list,
    // while an empty optional would mean it was not read.
    EXPECT_TRUE(panel.read(app).stashes.has_value());

    // The commit on `topic` takes in all four files, the new one too, so the comparison with main
    // lists four and the working folder has no changes left.
    sh("git checkout -q -b topic && git add -A && git commit -qm topic");
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    settle();
    click("pill-tab-git-view-Branch");
    EXPECT_THAT(w->text("branch-summary"), HasSubstr("4 files against main (since "));
    EXPECT_EQ(w->text(inside(*w, "branch-file-0", "branch-file-path")), "gone.txt");
    pictures(*w, "changes-branch");
    click("pill-tab-git-view-Changes");
    // Leaving the tab throws the comparison away, so coming back has to load it again.
    EXPECT_EQ(panel.read(app).branch_compare.kind, repo::BranchCompare::Kind::NotLoaded)
        << "a comparison lives only while it is shown";
    EXPECT_TRUE(w->exists("changes-empty"));
}

TEST_F(ChangesPanelViewTest, a_conflicted_file_is_resolved_in_place_of_the_list) {
    sh("git checkout -q -b side && echo side > gone.txt && git commit -qam side && git checkout -q main");
    sh("git stash -q -u && echo main > gone.txt && git commit -qam main");
    sh("git merge side > /dev/null || true");
    open();
    EXPECT_EQ(w->text(inside(*w, "change-file-gone.txt", "change-status")), "U");
    EXPECT_FALSE(w->exists("discard-file-gone.txt")) << "an unmerged file has nothing to discard";
    click("conflict-file-0");
    ASSERT_TRUE(w->exists("conflict-view"));
    EXPECT_EQ(w->text("conflict-status"), "0 of 1 resolved");
    EXPECT_FALSE(w->enabled("conflict-save"));
    // Theirs is the side being merged in, so the saved file holds "side" and not the "main" of the
    // current branch.
    click("use-theirs-0");
    EXPECT_TRUE(w->enabled("conflict-save"));
    pictures(*w, "changes-conflict");
    click("conflict-save");
    EXPECT_FALSE(w->exists("conflict-view"));
    EXPECT_EQ(read("gone.txt"), "side\n");
    // The M stands in the first column, git's index: saving also staged the file, which is how git
    // marks a conflict resolved.
    EXPECT_THAT(sh("git status --porcelain gone.txt"), HasSubstr("M  gone.txt"));
}

TEST_F(ChangesPanelViewTest, the_conflict_resolver_counts_what_is_resolved_and_frames_the_side_chosen) {
    const std::string block = "<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> side\n";
    // Sides of 30000 bytes each, exactly what may go to an agent whole.
    const std::string line(29999, 'x');
    // Four blocks: two small ones, one with 30000 bytes on each side (29999 letters and a
    // newline), and one whose first side has a single letter more.
    write("three.txt", "a\n" + block + "b\n" + block + "<<<<<<< HEAD\n" + line + "\n=======\n" + line +
                           "\n>>>>>>> side\n" + "<<<<<<< HEAD\n" + line + "y\n=======\n" + line + "\n>>>>>>> side\n");
    r = make_repo(repo);
    settle();
    // The page needs a writer to offer its agent buttons. This one would answer with an error, but
    // the test presses none of them.
    auto writer = std::make_shared<const repo::MessageWriter>(
        [](std::string, std::filesystem::path, runtime::App&) -> runtime::Task<base::Result<std::string>> {
            co_return std::unexpected(base::Error("No agent here."));
        });
    auto conflict = repo::ConflictView::create(app, r, "three.txt", writer);
    auto page = repo_views::ConflictPage::create(app, conflict);
    settle();
    w = std::make_unique<gui::testing::TestWindow>(app, page, QSizeF{760, 900});
    EXPECT_EQ(w->text("conflict-status"), "0 of 4 resolved");
    EXPECT_EQ(w->text("conflict-title-0"), "Conflict 1");
    EXPECT_EQ(w->text("conflict-save"), "Save and mark resolved");
    EXPECT_TRUE(w->enabled("ask-agent-merge-2")) << "60000 bytes still go to an agent";
    // The extra letter brings this block to 60001 bytes, one over the limit, so the limit itself
    // is still allowed.
    EXPECT_FALSE(w->enabled("ask-agent-merge-3"));
    EXPECT_EQ(w->tooltip_of("ask-agent-merge-3"), "Too long to send to an agent whole: pick Ours, Theirs or Both");

    // Looks the card up in the current frame on each call, so colours taken before and after a
    // click can be compared.
    auto card_edge = [&](std::string_view id) { return w->frame().find(id)->style().border_color; };
    // Collects the border colours of one card's sides. The header is found by its id within the
    // card, and the border is read from its parent, the element that frames the side. Results come
    // in drawing order: ours, then theirs.
    auto side_edges = [&](std::string_view card) {
        std::vector<QColor> edges;
        for (const gui::FrameNode& node : w->frame().nodes)
            if (node.element->id == "conflict-side-header" && node.global_id.find(card) != std::string::npos)
                edges.push_back(w->frame().nodes[std::size_t(node.parent)].style().border_color);
        return edges;
    };
    // Taken before any choice is made, as the measure for what an unsettled card looks like.
    const QColor open_edge = card_edge("conflict-block-0");
    // One answer of each kind, leaving the fourth block open so that saving must still be refused.
    for (const std::string_view id : {"use-both-0", "use-ours-1", "use-theirs-2"}) {
        click(id);
        w->draw();
    }
    EXPECT_EQ(w->text("conflict-status"), "3 of 4 resolved");
    EXPECT_FALSE(w->enabled("conflict-save"));
    EXPECT_NE(card_edge("conflict-block-0"), open_edge) << "a settled card changes its border";
    EXPECT_EQ(card_edge("conflict-block-3"), open_edge);
    const std::vector<QColor> both = side_edges("conflict-block-0");
    const std::vector<QColor> ours = side_edges("conflict-block-1");
    ASSERT_EQ(both.size(), 2u);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(both[0], both[1]) << "with both sides taken neither is framed";
    EXPECT_EQ(both[0], ours[1]) << "as the side not chosen";
    EXPECT_NE(ours[0], ours[1]);
    click("use-ours-3");
    EXPECT_TRUE(w->enabled("conflict-save"));
    pictures(*w, "changes-conflicts");

    // A file without markers has nothing to choose, so it may be saved at once. No writer is
    // passed, as there is no block to ask about.
    write("none.txt", "no markers\n");
    auto none = repo::ConflictView::create(app, r, "none.txt", nullptr);
    auto none_page = repo_views::ConflictPage::create(app, none);
    settle();
    gui::testing::TestWindow empty(app, none_page, QSizeF{560, 300});
    EXPECT_EQ(empty.text("conflict-status"), "0 of 0 resolved");
    EXPECT_EQ(empty.text("conflict-none-left"), "No conflict markers left in this file.");
    EXPECT_EQ(empty.text("conflict-save"), "Mark resolved");
    EXPECT_TRUE(empty.enabled("conflict-save"));
}

TEST_F(ChangesPanelViewTest, the_toolbar_turns_compact_when_the_panel_is_wide_or_narrow) {
    open();
    w->draw();
    EXPECT_EQ(w->text("review-changes"), "Review");
    // One width above and one below the range that shows labels; 600 further down lies inside it.
    // The label depends on a range, not on one limit.
    for (const double width : {800.0, 380.0}) {
        w->resize({width, 640});
        w->draw();
        w->draw();
        EXPECT_EQ(w->text("review-changes"), "") << width;
        // When the label is gone the tooltip starts with the same word, so the button can still be
        // told from the others.
        EXPECT_THAT(w->tooltip_of("review-changes").value_or(""), ::testing::StartsWith("Review: An agent reviews"));
    }
    w->resize({600, 640});
    w->draw();
    w->draw();
    EXPECT_EQ(w->text("review-changes"), "Review");
}

TEST_F(ChangesPanelViewTest, an_attached_explanation_has_its_tab_and_the_open_commit_its_own) {
    open();
    EXPECT_FALSE(w->exists("explain-changes")) << "nothing to explain in without an explanation view";
    EXPECT_FALSE(w->exists("review-tabs"));
    // An in-memory store on the app's own clock, so nothing reaches the disk and time moves only
    // when the test moves it.
    auto store = store::StoreHandle::open(":memory:", {.clock = app.shared_clock(), .migrations = {}});
    ASSERT_TRUE(store);
    // Without a commit the explanation is about the uncommitted changes. The one made further down
    // is given a commit's hash and title.
    auto explained = repo_views::ExplanationView::create(app, repo, std::nullopt, *store, "Codex");
    panel.update(app, [](ChangesPanel& p, auto&) { p.reviewer_name = "Codex"; });
    view.update(app, [&](ChangesPanelView& v, auto& cx) { v.set_explanation(cx, explained); });
    settle();
    EXPECT_THAT(w->tooltip_of("review-changes").value_or(""), HasSubstr("Codex reviews these changes"));
    EXPECT_THAT(w->tooltip_of("explain-changes").value_or(""), HasSubstr("Codex tells you in plain words"));
    click("change-file-src/ui/view.txt");
    click("explain-changes");
    ASSERT_TRUE(w->exists("git-explanation-text"));
    EXPECT_FALSE(w->exists("git-review")) << "the explanation takes the review's place";
    EXPECT_EQ(w->text("explain-ask"), "Explain these changes");
    pictures(*w, "changes-explanation");
    click("pill-tab-review-tab-Changes");
    EXPECT_TRUE(w->exists("git-review"));

    // The open commit offers its own explanation beside its changes.
    click("pill-tab-git-view-History");
    // Opens the commit whose hash is used below. The history has been loaded by the click on its
    // tab, so `commits[0]` exists.
    click("history-row-0");
    auto of_commit = repo_views::ExplanationView::create(
        app, repo,
        repo_views::ExplainedCommit{.hash = panel.read(app).history->read(app).commits[0].hash, .title = "first"},
        *store, "Codex");
    // With false as the last argument the tab is offered but not brought to the front, so the
    // commit's files stay in view.
    view.update(app, [&](ChangesPanelView& v, auto& cx) { v.show_commit_explanation(cx, of_commit, false); });
    settle();
    ASSERT_TRUE(w->exists("pill-tab-commit-reading-Explanation"));
    EXPECT_FALSE(w->exists("commit-explanation"));
    click("pill-tab-commit-reading-Explanation");
    EXPECT_EQ(w->text("explanation-heading"), "No explanation of this commit yet");
    pictures(*w, "history-commit-explanation");

    // Removing the main explanation also removes the open commit's tab, and the view falls back to
    // the commit's files.
    view.update(app, [&](ChangesPanelView& v, auto& cx) { v.set_explanation(cx, std::nullopt); });
    settle();
    EXPECT_FALSE(w->exists("pill-tab-commit-reading-Explanation")) << "taking explanations away takes the tabs";
    EXPECT_TRUE(w->exists("commit-file-0"));
}

TEST_F(ChangesPanelViewTest, the_review_waits_for_a_look_when_others_change_the_files) {
    open();
    EXPECT_THAT(w->text("change-diff-rows"), HasSubstr("view"));
    ASSERT_FALSE(panel.read(app).selected_path);
    write("src/ui/view.txt", "edited by an agent\n");
    // The panel reads the new content, but the review keeps its old drawing and shows a bar, so
    // lines do not move under the reader.
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    settle();
    ASSERT_TRUE(w->exists("review-behind")) << "with no file chosen in the list too";
    // The old text is still drawn although the panel already knows the new one.
    EXPECT_THAT(w->text("change-diff-rows"), ::testing::Not(HasSubstr("edited by an agent")));
    EXPECT_FALSE(w->exists("review-keep-src/ui/view.txt")) << "no control acts on a stale drawing";
    EXPECT_FALSE(w->exists("keep-hunk-10000"));
    // A file that leaves the list leaves the stale drawing at once.
    ASSERT_TRUE(w->exists("review-file-gone.txt"));
    sh("git checkout -- gone.txt");
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.refresh(cx); });
    settle();
    EXPECT_FALSE(w->exists("review-file-gone.txt"));
    EXPECT_TRUE(w->exists("review-behind")) << "the files still listed wait for a look";
    // Accepts the new state: the review is drawn from the latest reading and its controls return.
    click("review-catch-up");
    EXPECT_FALSE(w->exists("review-behind"));
    EXPECT_THAT(w->text("change-diff-rows"), HasSubstr("edited by an agent"));
    // What the panel does itself shows at once. The file's controls lie below
    // the review's fold in this window, so its keep is asked of the panel.
    ASSERT_TRUE(w->exists("review-keep-src/ui/view.txt"));
    panel.update(app, [](ChangesPanel& p, auto& cx) { p.stage_file(cx, "src/ui/view.txt"); });
    settle();
    EXPECT_FALSE(w->exists("review-behind"));
    EXPECT_FALSE(w->exists("review-file-src/ui/view.txt"));
}

TEST_F(ChangesPanelViewTest, lines_changed_on_disk_are_not_discarded_and_the_notice_says_so) {
    open();
    click("change-file-src/ui/app.txt");
    ASSERT_TRUE(w->exists("discard-hunk-10000"));
    // Another program changes the hunk's lines; no reading followed yet.
    std::string text = read("src/ui/app.txt");
    // The 9 is the length of "line two" with its newline. The panel is not refreshed, so it still
    // believes in the old line.
    text.replace(text.find("line two\n"), 9, "line 2 again\n");
    write("src/ui/app.txt", text);
    click("discard-hunk-10000");
    // The file is left byte for byte as the other program wrote it, since the hunk no longer
    // matches what is on disk.
    EXPECT_EQ(read("src/ui/app.txt"), text);
    EXPECT_EQ(shown_notifications(*w), std::vector<std::string>{std::string(repo::stale_discard_notice)});
    EXPECT_THAT(w->text("change-diff-rows"), HasSubstr("line 2 again")) << "the review shows the file as it is";
    pictures(*w, "changes-stale-discard");
    // Like every other notice, it goes after a while.
    app.advance_clock(std::chrono::seconds(6));
    // Six seconds have passed by now and `settle` adds one more, after which the notice is gone.
    settle();
    EXPECT_TRUE(shown_notifications(*w).empty());
}

TEST_F(ChangesPanelViewTest, a_long_list_keeps_rows_enough_to_work_through_beside_the_review) {
    for (int i = 0; i < 300; ++i) write(fmt::format("many/file-{:03}.txt", i), "one\n");
    // Commits the fixture's edits along with the 300 files, so the changes shown afterwards are
    // these files alone.
    commit_all("many");
    for (int i = 0; i < 300; ++i) write(fmt::format("many/file-{:03}.txt", i), "two\n");
    open();
    w->draw();
    // Counts the rows that lie entirely within the list's bounds. A row cut off at an edge is not
    // counted, and a missing list gives 0, which fails the check.
    const auto rows_seen = [&] {
        const gui::FrameNode* list = w->frame().find("changes-list");
        if (!list) return 0;
        int seen = 0;
        for (const gui::FrameNode& node : w->frame().nodes)
            if (node.element->id.starts_with("change-file-") && node.bounds.top() >= list->bounds.top() &&
                node.bounds.bottom() <= list->bounds.bottom())
                ++seen;
        return seen;
    };
    EXPECT_GE(rows_seen(), 8) << "the list stands above the review, not squeezed under the commit box";
    pictures(*w, "changes-long-list");
    // At this width the list stands beside the review instead of above it, and the same minimum of
    // rows has to hold.
    w->resize({900, 700});
    w->draw();
    w->draw();
    EXPECT_GE(rows_seen(), 8) << "beside the review";
    pictures(*w, "changes-long-list-wide");
}

}  // namespace
