/*
 * Tests the branch picker against real git repositories: a working one and a bare remote, both in
 * a temporary folder. Tests click and type in a test window, then compare three things: what is
 * drawn, the last entry of `events`, and what git itself reports. Changes made by running git
 * directly are unknown to the picker until `watcher_event()` or a timed reading brings them in,
 * and the window shows them only after a drawing. The busy state and the ahead and behind counts
 * are in places written straight into the models, which spares running an operation for them.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "repo/tests/repo_fixture.h"
#include "repo_views/branch_picker_view.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace {

namespace fs = std::filesystem;
using git_test::shell_quote;
using repo_views::BranchPickerView;

// A repository whose `main` tracks a bare remote, with two local branches
// beside it: `feature-login` (merged into main) and `topic` (a commit of its
// own), and `only-remote`, a branch that exists only on the remote.
class BranchPickerViewTest : public repo_test::RepoTest {
protected:
    // The repository is built completely before the view is created, and the app runs until idle
    // before the window exists, so each test starts with the branch list already read.
    void SetUp() override {
        RepoTest::SetUp();
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
        remote = temp.mkdir("remote.git");
        sh("git init -q --bare", remote);
        write("a.txt", "a\n");
        commit_all("first");
        sh("git remote add origin " + shell_quote(remote.string()) + " && git push -q -u origin main");
        // `feature-login` is made at main's only commit, so it counts as merged. `topic` gets one
        // commit more and is pushed under the name `only-remote` without `-u`: the remote branch
        // exists, yet `topic` has no upstream and shows as only on this computer. The final switch
        // back makes main the current branch for each test.
        sh("git branch feature-login && git switch -q -c topic && echo t > t.txt && git add t.txt && "
           "git commit -q -m 'topic work' && git push -q origin topic:only-remote && git switch -q main && "
           "git fetch -q origin");
        r = make_repo(repo);
        view = BranchPickerView::create(app, r);
        app.run_until_idle();
        w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{460, 620});
    }

    // Gives the model behind the view. The reference is into app state, so read it anew after each
    // action instead of keeping it.
    const repo::BranchPicker& picker() { return view.read(app).picker.read(app); }
    // Returns git's raw output, hence the trailing newline in the expected values. On a detached
    // HEAD it is empty.
    std::string current_branch() { return sh("git branch --show-current"); }
    // git sorts refs by name unless told otherwise, so expected lists are alphabetical, one name
    // to a line.
    std::string branches() { return sh("git for-each-ref --format='%(refname:short)' refs/heads"); }
    // Replaces the text of the input by typing, as a user would.
    void type_into(std::string_view input_id, std::string_view text) {
        w->click(input_id);
        // Selecting everything first makes the text replace the old query. An empty `text`
        // therefore just clears the field.
        w->press("ctrl-a backspace");
        w->type(text);
        w->draw();
    }
    // A commit on the remote's main made elsewhere, so that main is behind.
    void commit_on_the_remote() {
        // The counter gives each clone a folder of its own, because git refuses to clone into a
        // folder that exists and is not empty.
        fs::path other = temp.path() / ("other-" + std::to_string(++clones));
        sh("git clone -q " + shell_quote(remote.string()) + " " + shell_quote(other.string()), temp.path());
        // Appending to `o.txt` gives each call something to commit. A later call clones after the
        // earlier push, so two calls leave main two commits behind, in one line of history.
        sh("echo o >> o.txt && git add o.txt && git commit -q -m 'elsewhere' && git push -q", other);
    }
    // Which of the picker's inputs has the keyboard, with its text.
    std::string focused() {
        const BranchPickerView& v = view.read(app);
        // Asks the window for the real keyboard focus, so the answer does not depend on which form
        // the view believes is open.
        auto has = [&](const gui::TextInput& input) { return input.focus_handle().is_focused(w->window()); };
        if (has(v.filter_input)) return "filter: " + v.filter_input.text();
        // The name and rename inputs exist only while their forms do, so they are tested for
        // presence before they are asked about focus.
        if (v.name_input && has(*v.name_input)) return "name: " + v.name_input->text();
        if (v.rename_input && has(*v.rename_input)) return "rename: " + v.rename_input->text();
        return "none";
    }
    // Puts the label into the repository state as a running operation would, without running one;
    // `nullopt` ends it. The notification is needed for the view to draw the change.
    void set_busy(std::optional<std::string> label) {
        on_repo(r, [&](repo::Repo& state, runtime::Context<repo::Repo>& cx) {
            state.busy = label;
            cx.notify();
        });
        w->draw();
    }

    gui::testing::FakeServices services;
    fs::path remote;
    runtime::Entity<repo::Repo> r;
    runtime::Entity<BranchPickerView> view;
    std::unique_ptr<gui::testing::TestWindow> w;
    // Number of clones made so far, used to name the next one.
    int clones = 0;
};

TEST_F(BranchPickerViewTest, the_header_follows_the_upstream_and_the_remote_buttons_run_against_the_remote) {
    EXPECT_EQ(w->text("picker-title"), "main");
    EXPECT_EQ(w->text("picker-status"), "Up to date with origin/main");
    EXPECT_EQ(w->tooltip_of("git-fetch"), "Fetch: see what is new on the remotes");
    EXPECT_EQ(w->tooltip_of("git-pull"), "Pull from origin/main");
    EXPECT_EQ(w->tooltip_of("git-push"), "Push to origin/main");

    write("b.txt", "b\n");
    commit_all("ahead");
    // The commit was made by git outside the picker, which learns of it through this event; the
    // drawing then shows it.
    watcher_event();
    w->draw();
    EXPECT_EQ(w->text("picker-status"), "1 commit to push to origin/main");
    // The count and the label are separate texts inside one button, and `text` joins them without
    // a space.
    EXPECT_EQ(w->text("git-push"), "1Push");
    EXPECT_EQ(w->tooltip_of("git-push"), "Push 1 commit to origin/main");
    // The count badge is drawn only when there is something to pull, so its absence means zero.
    EXPECT_FALSE(w->exists("git-pull-count"));
    w->click("git-push");
    EXPECT_EQ(events.back().text, "Pushed");
    EXPECT_EQ(w->text("picker-status"), "Up to date with origin/main");

    // Two commits, so that the plural wording and the count 2 are both tested. Nothing shows until
    // the fetch, since git knows the remote only as last fetched.
    commit_on_the_remote();
    commit_on_the_remote();
    w->click("git-fetch");
    EXPECT_EQ(events.back().text, "Fetched from all remotes");
    EXPECT_EQ(w->text("picker-status"), "2 commits to pull from origin/main");
    EXPECT_EQ(w->text("git-pull-count"), "2");
    EXPECT_EQ(w->tooltip_of("git-pull"), "Pull 2 commits from origin/main");
    w->click("git-pull");
    EXPECT_EQ(events.back().text, "Up to date with the remote");
    EXPECT_EQ(w->text("picker-status"), "Up to date with origin/main");

    // `topic` has no upstream, so pull disappears and push turns into Publish.
    sh("git switch -q topic");
    watcher_event();
    w->draw();
    EXPECT_EQ(w->text("picker-title"), "topic");
    EXPECT_EQ(w->text("picker-status"), "Only on this computer");
    EXPECT_FALSE(w->exists("git-pull"));
    EXPECT_EQ(w->text("git-push"), "Publish");
    EXPECT_EQ(w->tooltip_of("git-push"), "Publish: put this branch on the remote");
    w->click("git-push");
    EXPECT_EQ(events.back().text, "Pushed");
    EXPECT_EQ(w->text("picker-status"), "Up to date with origin/topic") << "published with an upstream";

    sh("git switch -q --detach HEAD");
    watcher_event();
    w->draw();
    EXPECT_TRUE(w->text("picker-title").starts_with("Detached at ")) << w->text("picker-title");
}

TEST_F(BranchPickerViewTest, a_running_operation_shows_its_label_and_disables_what_would_start_another) {
    // The row is opened first, because its action buttons must be on screen for the loop below to
    // find them disabled.
    w->click("branch-more-topic");
    set_busy("Fetching");
    EXPECT_EQ(w->text("picker-status"), "Fetching");
    EXPECT_TRUE(w->exists("picker-busy-bar-0")) << "the loader stands before the label";
    for (const char* id :
         {"git-fetch", "git-pull", "git-push", "branch-new-from", "branch-rename", "branch-merge", "branch-delete"})
        EXPECT_FALSE(w->enabled(id)) << id;
    EXPECT_TRUE(w->enabled("new-branch")) << "opening the form starts nothing";
    type_into("picker-filter-input", "fresh");
    EXPECT_FALSE(w->enabled("create-branch"));
    w->press("enter");
    w->draw();
    // A successful creation empties the find field, so the query still standing there shows that
    // Enter was refused.
    EXPECT_EQ(picker().filter, "fresh") << "Enter creates nothing while an operation runs";
    EXPECT_EQ(branches(), "feature-login\nmain\ntopic\n");
    set_busy(std::nullopt);
    EXPECT_TRUE(w->enabled("git-fetch"));
    EXPECT_TRUE(w->enabled("create-branch"));
}

TEST_F(BranchPickerViewTest, rows_list_local_and_remote_only_branches_with_counts_and_date_line) {
    EXPECT_TRUE(w->exists("branch-feature-login"));
    EXPECT_TRUE(w->exists("branch-topic"));
    EXPECT_FALSE(w->exists("branch-main")) << "the header shows the current branch";
    EXPECT_FALSE(w->exists("branch-origin/main")) << "main tracks it";
    // Only the end is compared: what stands before the dot depends on when the test runs.
    EXPECT_TRUE(w->text("branch-topic").ends_with(" \u00b7 topic work")) << w->text("branch-topic");
    EXPECT_EQ(w->text("branches-remote"), "On a remote only \u00b7 1");
    EXPECT_TRUE(w->exists("branches-remote-chevron"));
    EXPECT_FALSE(w->exists("branch-origin/only-remote")) << "folded while local branches are listed";
    w->click("branches-remote");
    EXPECT_TRUE(w->exists("branch-origin/only-remote"));

    // A query opens the remote section and hides the chevron.
    w->click("branches-remote");
    // Upper case on purpose: the query matches `only-remote` whatever its case.
    type_into("picker-filter-input", "ONLY");
    EXPECT_TRUE(w->exists("branch-origin/only-remote"));
    EXPECT_FALSE(w->exists("branches-remote-chevron"));
    EXPECT_FALSE(w->exists("branch-topic"));

    struct Case {
        std::uint64_t ahead, behind;
        const char* counts;
    } cases[] = {{2, 0, "\u21912"}, {0, 3, "\u21933"}, {2, 3, "\u21912 \u21933"}, {0, 0, nullptr}};
    // The query still hides `topic`; clearing it brings back the row whose counts are checked.
    type_into("picker-filter-input", "");
    for (const Case& c : cases) {
        // Writes the counts into the listed branch directly, which covers each combination without
        // building a matching history.
        view.read(app).picker.update(app, [&](repo::BranchPicker& p, runtime::Context<repo::BranchPicker>& cx) {
            for (git::BranchInfo& b : p.branches)
                if (b.name == "topic") b.ahead = c.ahead, b.behind = c.behind;
            cx.notify();
        });
        w->draw();
        if (c.counts)
            EXPECT_EQ(w->text("picker-counts-topic"), c.counts);
        else
            EXPECT_FALSE(w->exists("picker-counts-topic"));
    }
}

TEST_F(BranchPickerViewTest, the_find_field_offers_creates_and_switches_on_enter) {
    type_into("picker-filter-input", "fresh start");
    // Spaces become hyphens before the name is judged, so "fresh start" is offered as
    // `fresh-start`.
    EXPECT_EQ(w->text("create-branch"), "Create branch \u201cfresh-start\u201d from main");
    type_into("picker-filter-input", "a:b");
    // For a name git would not take, the offer's place is used to say why.
    EXPECT_EQ(w->text("create-branch"), "A branch name cannot contain ~ ^ : ? * [ or \\");
    type_into("picker-filter-input", "main");
    EXPECT_EQ(w->text("picker-list-message"), "You are on main.");
    w->press("enter");
    EXPECT_EQ(picker().filter, "main") << "Enter on the current branch does nothing";

    // The outer spaces are dropped and the inner one becomes a hyphen. The result,
    // `feature-login`, already exists, so Enter switches to it instead of creating a branch.
    type_into("picker-filter-input", " feature login ");
    w->press("enter");
    w->draw();
    EXPECT_EQ(current_branch(), "feature-login\n");
    EXPECT_EQ(view.read(app).filter_input.text(), "") << "the find field is emptied";
    EXPECT_EQ(w->text("picker-title"), "feature-login");

    type_into("picker-filter-input", "fresh start");
    w->click("create-branch");
    EXPECT_EQ(current_branch(), "fresh-start\n");
    EXPECT_EQ(events.back().text, "Created and switched to fresh-start");
    EXPECT_EQ(view.read(app).filter_input.text(), "");
}

TEST_F(BranchPickerViewTest, the_new_branch_form_takes_the_query_and_starts_where_it_was_opened) {
    type_into("picker-filter-input", "fix login");
    w->click("new-branch");
    EXPECT_FALSE(w->exists("picker-search"));
    EXPECT_FALSE(w->exists("create-branch")) << "the form replaces the offer";
    EXPECT_EQ(w->text("new-branch-from-label"), "New branch from main");
    // The query is carried over as typed. Only the hint below shows the name it will turn into.
    EXPECT_EQ(focused(), "name: fix login");
    EXPECT_EQ(w->text("new-branch-hint"), "It will be called fix-login.");
    // Typed at the end of the text already there, giving "fix login/.x", whose part after the
    // slash starts with a dot.
    w->type("/.x");
    w->draw();
    EXPECT_EQ(w->text("new-branch-hint"), "A branch name, or a part of it after a /, cannot start with - / or .");
    EXPECT_FALSE(w->enabled("new-branch-create"));
    w->press("ctrl-a backspace");
    w->type("topic");
    w->draw();
    EXPECT_EQ(w->text("new-branch-hint"), "There is a branch \u201ctopic\u201d already.");
    w->press("enter");
    EXPECT_TRUE(w->exists("new-branch-form")) << "a taken name keeps the form open";
    w->click("new-branch-cancel");
    EXPECT_FALSE(w->exists("new-branch-form"));
    // Cancelling gives back the keyboard and also the query typed before the form was opened.
    EXPECT_EQ(focused(), "filter: fix login");

    type_into("picker-filter-input", "");
    w->click("branch-more-topic");
    w->click("branch-new-from");
    EXPECT_EQ(w->text("new-branch-from-label"), "New branch from topic");
    EXPECT_TRUE(w->exists("picker-row-actions")) << "the row stays open";
    // No click on the input is needed, since opening the form from the row has already focused it.
    w->type("on topic");
    w->press("enter");
    w->draw();
    EXPECT_EQ(current_branch(), "on-topic\n");
    // The new branch's last commit is the one only `topic` had, so it started there and not at
    // main, which was current.
    EXPECT_EQ(sh("git log -1 --format=%s"), "topic work\n");
    EXPECT_FALSE(w->exists("new-branch-form"));
    EXPECT_EQ(view.read(app).filter_input.text(), "");
}

TEST_F(BranchPickerViewTest, a_row_opens_its_actions_and_renames_to_a_usable_name) {
    w->click("branch-more-topic");
    EXPECT_EQ(current_branch(), "main\n") << "the more button does not switch";
    for (const char* id : {"branch-new-from", "branch-rename", "branch-merge", "branch-delete"})
        EXPECT_TRUE(w->exists(id)) << id;
    EXPECT_EQ(w->text("branch-merge"), "Merge into main");
    // The expanded row is a single value in the model, so opening this one closes `topic`. A
    // second click on the same button clears it.
    w->click("branch-more-feature-login");
    EXPECT_EQ(picker().expanded_branch, "feature-login") << "one row open at a time";
    w->click("branch-more-feature-login");
    EXPECT_FALSE(w->exists("picker-row-actions"));

    w->click("branches-remote");
    w->click("branch-more-origin/only-remote");
    EXPECT_TRUE(w->exists("branch-new-from"));
    // A branch that exists only on the remote can be the start of a new one, but offers none of
    // the actions on local branches.
    for (const char* id : {"branch-rename", "branch-merge", "branch-delete"}) EXPECT_FALSE(w->exists(id)) << id;

    w->click("branch-more-topic");
    w->click("branch-rename");
    EXPECT_EQ(focused(), "rename: topic");
    EXPECT_FALSE(w->enabled("branch-rename-save")) << "its own name";
    // Three kinds of unusable name: blank, with a forbidden character, and already taken.
    for (const char* typed : {"  ", "a:b", "feature-login"}) {
        w->press("ctrl-a backspace");
        w->type(typed);
        w->draw();
        EXPECT_FALSE(w->enabled("branch-rename-save")) << typed;
    }
    w->press("ctrl-a backspace");
    w->type("fix login");
    w->draw();
    EXPECT_TRUE(w->enabled("branch-rename-save"));
    // Being busy disables saving without losing the typed text, so once idle again Enter completes
    // the rename with the same input.
    set_busy("Fetching");
    EXPECT_FALSE(w->enabled("branch-rename-save"));
    set_busy(std::nullopt);
    w->press("enter");
    w->draw();
    EXPECT_EQ(events.back().text, "Renamed topic to fix-login");
    EXPECT_EQ(branches(), "feature-login\nfix-login\nmain\n");
    EXPECT_FALSE(w->exists("picker-row-actions"));

    // Closing the row drops what was typed for a rename.
    w->click("branch-more-fix-login");
    w->click("branch-rename");
    // Extends the text to "fix-login-more". The next two clicks close and reopen the row, after
    // which the input must hold the plain branch name again.
    w->type("-more");
    w->click("branch-more-fix-login");
    w->click("branch-more-fix-login");
    w->click("branch-rename");
    EXPECT_EQ(focused(), "rename: fix-login");
    w->click("branch-rename-cancel");
    EXPECT_TRUE(w->exists("branch-rename")) << "back to the actions";
}

TEST_F(BranchPickerViewTest, delete_asks_only_for_a_branch_with_commits_of_its_own_and_merge_merges) {
    w->click("branch-more-topic");
    w->click("branch-delete");
    // The question is about main alone: the same commit is also on `origin/only-remote`, yet
    // deleting still asks.
    EXPECT_EQ(w->text("picker-delete-question"), "It has commits that are not in main. Deleting it loses them.");
    w->click("branch-delete-keep");
    EXPECT_TRUE(w->exists("branch-delete"));
    EXPECT_EQ(branches(), "feature-login\nmain\ntopic\n");
    w->click("branch-delete");
    w->click("branch-delete-anyway");
    EXPECT_EQ(events.back().text, "Deleted topic");
    EXPECT_EQ(branches(), "feature-login\nmain\n");

    w->click("branch-more-feature-login");
    w->click("branch-delete");
    EXPECT_EQ(events.back().text, "Deleted feature-login") << "merged into main: no question";
    EXPECT_EQ(branches(), "main\n");
    EXPECT_TRUE(w->exists("branch-origin/only-remote")) << "no other local branch: the remote section is open";
    EXPECT_FALSE(w->exists("branches-remote-chevron"));

    // `side` starts at main and adds one commit, and the picker is not told of it.
    sh("git switch -q -c side && echo s > s.txt && git add s.txt && git commit -q -m side && git switch -q main");
    // The list is read again at the first drawing ten seconds on.
    w->advance(repo::branch_read_interval);
    // Advancing the clock alone reads nothing. The notification causes the drawing that finds the
    // list out of date and starts the reading.
    view.update(app, [](BranchPickerView&, runtime::Context<BranchPickerView>& cx) { cx.notify(); });
    w->draw();
    w->click("branch-more-side");
    w->click("branch-merge");
    EXPECT_EQ(events.back().text, "Merged side into main");
    // The file exists only in the commit on `side`, so finding it in the working folder proves
    // that the merge reached the files.
    EXPECT_EQ(read("s.txt"), "s\n");
    EXPECT_FALSE(w->exists("picker-row-actions"));

    sh("git switch -q --detach HEAD");
    watcher_event();
    w->draw();
    w->click("branch-more-side");
    EXPECT_FALSE(w->exists("branch-merge")) << "nothing to merge into on a detached HEAD";
}

TEST_F(BranchPickerViewTest, bringing_the_picker_up_focuses_the_find_field_unless_a_form_is_open) {
    // Calls `focus_filter`, which takes the keyboard for the find field but must leave it with an
    // open form.
    auto focus = [&] {
        view.update(
            app, [&](BranchPickerView& v, runtime::Context<BranchPickerView>& cx) { v.focus_filter(w->window(), cx); });
        w->draw();
    };
    focus();
    EXPECT_EQ(focused(), "filter: ");
    w->type("fe");
    w->draw();
    EXPECT_EQ(picker().filter, "fe");
    w->click("new-branch");
    focus();
    EXPECT_EQ(focused(), "name: fe") << "the form's input keeps the keyboard";
    w->click("new-branch-cancel");
    w->click("branch-more-feature-login");
    w->click("branch-rename");
    focus();
    EXPECT_EQ(focused(), "rename: feature-login");
}

// Writes the picker in both themes when QM_SCREENSHOTS names a folder, for a
// person to look at.
TEST_F(BranchPickerViewTest, draws_in_the_dark_and_the_light_theme) {
    const char* out = std::getenv("QM_SCREENSHOTS");
    if (!out) GTEST_SKIP() << "QM_SCREENSHOTS is not set";
    write("b.txt", "b\n");
    commit_all("ahead");
    watcher_event();
    w->click("branches-remote");
    for (bool dark : {true, false}) {
        // Lives for one pass of the loop, so the window follows one theme at a time. `dark` is
        // captured by value and does not depend on the loop variable.
        kit::WindowTheme follow(w->window(), [dark](const runtime::App&) {
            return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
        });
        auto shoot = [&](const char* pose) {
            w->draw();
            // Names are made of pose and theme, for example `branch-picker-actions-dark.png`. The
            // folder itself is not created here.
            w->screenshot().save(QString("%1/branch-picker-%2-%3.png").arg(out, pose, dark ? "dark" : "light"));
        };
        w->click("branch-more-topic");
        shoot("actions");
        w->click("branch-delete");
        shoot("question");
        // Closes the row together with its question before the next picture.
        w->click("branch-more-topic");
        type_into("picker-filter-input", "a:b");
        shoot("refused");
        type_into("picker-filter-input", "topic");
        // The query names an existing branch, so this picture shows the form refusing a taken
        // name.
        w->click("new-branch");
        shoot("form");
        // Cancelling and clearing the query bring the picker back to its starting state for the
        // pass with the other theme.
        w->click("new-branch-cancel");
        type_into("picker-filter-input", "");
    }
}

}  // namespace
