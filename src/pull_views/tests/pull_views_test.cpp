/*
 * Drives the pulls panel and its pages, menus and dialogs through a test window, against a fake
 * GitHub and a real store. A typical test sets the answers and the stored rows first, opens a
 * source, clicks by element id, and then compares what is drawn with the model, the store or the
 * requests GitHub got. What the panel cannot do itself leaves it as a PullsEvent, which tests
 * collect through a subscription. The views read their data when they open or reload, so a change
 * made behind their back needs a reload and a settle before it shows. A few plain tests check pure
 * helpers without any window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pulls/walkthrough_view.h"

#include "base/json.h"

#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "pull_views/accounts_view.h"
#include "pull_views/finish_dialog.h"
#include "pull_views/label_chip.h"
#include "pull_views/pull_keys.h"
#include "pull_views/pull_menus.h"
#include "pull_views/pulls_panel_view.h"
#include "pull_views/templates_view.h"
#include "pulls/tests/pulls_fixture.h"
#include "repo_views/file_parts.h"
#include "repo_views/tests/views_fixture.h"
#include "review/data_block.h"
#include "review/learned.h"
#include "review/markers.h"
#include "review/posting.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/settings.h"

namespace {

using pull_views::PullsPanelView;
using pulls::PullsPanel;
using pulls_test::FakeGitHub;
using repo_views_test::pictures;
using repo_views_test::shown_notifications;

// Gives pull request 2 of octo/cat a full set of answers: one commit, one conversation comment,
// two line comments and one review that asked for changes. No panel exists after SetUp, so a test
// can still change answers or store rows and then call one of the open helpers. Registering the
// same method and path again replaces the earlier answer, which the tests rely on, both before
// opening and between two clicks.
class PullViewsTest : public pulls_test::PullsTestOn<repo_views_test::ViewsTest> {
protected:
    void SetUp() override {
        PullsTestOn::SetUp();
        services.install(app);
        // By default the pull request belongs to the user. Tests that need someone else's, for
        // instance to approve it, call this again with another login before they open it.
        pull_two_by("Me");
        gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/commits",
              FakeGitHub::json(200, R"([{"sha":"abcdef0123","commit":{"message":"Fetch\n\nmore"}}])"));
        gh.on("GET", "/api/v3/repos/octo/cat/issues/2/comments",
              FakeGitHub::json(200, R"([{"id":11,"user":{"login":"ann"},"body":"Nice *work*",)"
                                    R"("created_at":"2024-01-02T00:00:00Z"}])"));
        gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/comments",
              FakeGitHub::json(200, R"([{"id":21,"user":{"login":"bo"},"body":"Why here?","path":"cat.c","line":4,)"
                                    R"("side":"RIGHT","created_at":"2024-01-03T00:00:00Z"},)"
                                    R"({"id":22,"user":{"login":"bo"},"body":"Gone","path":"cat.c","line":null,)"
                                    R"("original_line":9,"created_at":"2024-01-04T00:00:00Z"}])"));
        gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/reviews",
              FakeGitHub::json(200, R"([{"id":31,"user":{"login":"cy"},"state":"CHANGES_REQUESTED","body":"Fix it",)"
                                    R"("submitted_at":"2024-01-05T00:00:00Z"}])"));
    }

    // Replaces the panel, the view and the window on each call, so one test can open several
    // sources in turn. It settles before it returns, so the first page is already read and drawn
    // when the caller looks for an element. References taken from an earlier panel should not be
    // used after it.
    void open(pulls::PanelSource source, std::optional<runtime::Entity<repo::Repo>> folder = std::nullopt,
              QSizeF size = {560, 640}) {
        panel = PullsPanel::create(app, {db}, std::move(source), std::move(folder));
        view = PullsPanelView::create(app, panel);
        w = std::make_unique<gui::testing::TestWindow>(app, view, size);
        settle();
    }
    // Pull request 2, opened by `login` ("Me" is the saved account).
    void pull_two_by(std::string_view login) {
        // The values are picked for what the page makes of them: "behind" gives the merge box its
        // line about main and the update button, and 12 additions with 3 deletions give the size
        // "+12 −3". The head is sha_of(2), which drafts and comparisons in other tests have to
        // name to count as current.
        gh.on(
            "GET", "/api/v3/repos/octo/cat/pulls/2",
            FakeGitHub::json(200, R"({"number":2,"title":"Teach the cat to fetch","state":"open","draft":false,)"
                                  R"("merged":false,"user":{"login":")" +
                                      std::string(login) +
                                      R"("},"html_url":"https://x.example/octo/cat/pull/2",)"
                                      R"("body":"It **fetches** now.","head":{"ref":"fetch","sha":")" +
                                      pulls_test::sha_of(2) +
                                      R"(","label":""},"base":{"ref":"main","sha":"1","label":""},)"
                                      R"("mergeable":true,"mergeable_state":"behind","additions":12,"deletions":3})"));
    }
    void open_named() { open(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}); }
    // Two rounds are needed because drawing can itself queue work: the first draw shows the
    // finished reads, the second round runs what that draw asked for and shows its result. Code
    // that changes a model through update() must call this by hand before it looks at the window.
    void settle() {
        app.run_until_idle();
        w->draw();
        app.run_until_idle();
        w->draw();
    }
    // Settles after the click, so the next lookup sees the new frame. Tests that must look at a
    // half-done gesture use the press, move and release calls of the window instead and settle
    // where they want to.
    void click(std::string_view id) {
        w->click(id);
        settle();
    }

    // The menu a fill builds now, as its entries' labels ("---" a separator).
    std::vector<std::string> menu_of(const kit::PopupMenu::Fill& fill) {
        // The fill runs without the menu being opened on screen, so the entries are tested apart
        // from the button that shows them. The built menu is kept in last_menu, as pick() runs an
        // entry's handler after this function has returned. Each call replaces it, so a pick is
        // answered by the most recent menu alone.
        auto built = kit::PopupMenu::build(w->window(), app, fill);
        last_menu = built;
        const kit::PopupMenu& m = built.read(app);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < m.entry_count(); ++i)
            out.push_back(m.entry_kind(i) == kit::PopupMenu::Kind::Separator ? "---" : m.entry_item(i).label);
        return out;
    }
    // Picks the entry labelled `label` of the menu built last.
    void pick(std::string_view label) {
        // Needs an earlier menu_of(), since last_menu is empty until then. The entry's handler is
        // called directly with the window, as a click would do, and the first entry with the label
        // is taken.
        const kit::PopupMenu& m = last_menu->read(app);
        for (std::size_t i = 0; i < m.entry_count(); ++i)
            if (m.entry_kind(i) == kit::PopupMenu::Kind::Item && m.entry_item(i).label == label) {
                m.entry_item(i).on_click(w->window(), app);
                settle();
                return;
            }
        // A missing label marks the test as failed but does not end it, so the checks after the
        // pick still run and may fail as a consequence.
        ADD_FAILURE() << "no entry " << label;
    }
    // Stores one finished round for pull request 2 and keeps its id in review_id. The default head
    // abc1234 is not the pull request's own head, so the page treats the round as made before a
    // push; pass another head to change that. Call it before opening, or reload the findings
    // afterwards. The ASSERT macros return from this helper only: when the store refuses, the
    // calling test goes on with review_id unchanged.
    void store_review(std::vector<store::PrFinding> rows, std::string head = "abc1234") {
        auto project = store::open_project(db, temp.path());
        ASSERT_TRUE(project);
        auto made =
            store::insert_review(db, project->id, {.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 2},
                                 "t", head, "full", "Claude");
        ASSERT_TRUE(made);
        ASSERT_TRUE(store::finish_review(db, made->id, "Summary.", "request_changes", rows));
        review_id = made->id;
    }
    static store::PrFinding a_finding(std::string label, std::string status) {
        store::PrFinding f;
        // The chain runs from the right: the text is moved into key and then copied from key into
        // label, so both hold it. Element ids such as "finding-F1" are built from the label.
        f.label = f.key = std::move(label);
        f.severity = "major";
        f.path = "cat.c";
        f.line = 3;
        f.title = "The cat drops the ball";
        f.body = "It lets go before it is home.";
        f.status = std::move(status);
        f.agents = "Claude";
        return f;
    }
    void open_pull_two(QSizeF size = {560, 900}) {
        {
            // The lock is held for this block only. It is released before open() runs the list's
            // read, so that nothing waits for it while the panel settles.
            std::lock_guard guard(lock);
            served = {{.number = 2, .title = "Teach the cat to fetch", .author = "Me"}};
        }
        open(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}, std::nullopt, size);
        click("pull-2");
    }
    // Both helpers dereference optionals, so a pull request must be open: call open_pull_two() or
    // click its row first. They look the entity up again at each call, which keeps them right
    // after a page was closed and another one opened.
    runtime::Entity<pulls::PullView> pull_view() { return *panel.read(app).pull_view; }
    runtime::Entity<pulls::FindingsView> findings() { return *pull_view().read(app).findings; }

    gui::testing::FakeServices services;
    std::optional<runtime::Entity<kit::PopupMenu>> last_menu;
    std::int64_t review_id = 0;
    runtime::Entity<PullsPanel> panel;
    runtime::Entity<PullsPanelView> view;
    // Members are destroyed in reverse order, so the window goes before the view and the panel it
    // draws, and the fake services go after all of them.
    std::unique_ptr<gui::testing::TestWindow> w;
};

// A TimelineItem holds a kind and an index into the loaded vector, not an id. Review index 1 has
// no time and comes first; comment index 1 and review index 0 share 2024-04-30T09:00 and the
// comment wins; comment index 0, a day later, is last. The description stands before these four,
// and checks, merge box and comment box close the list whatever the times are.
TEST(ConversationOrder, entries_sort_by_their_time_with_a_comment_before_a_review_of_the_same_time) {
    pulls::LoadedPull loaded;
    loaded.pull.state = "open";
    auto comment = [](std::uint64_t id, std::string at) {
        github::IssueComment c;
        c.id = id;
        c.created_at = std::move(at);
        return c;
    };
    auto review = [](std::uint64_t id, std::optional<std::string> at) {
        github::Review r;
        r.id = id;
        r.state = "APPROVED";
        r.submitted_at = std::move(at);
        return r;
    };
    loaded.comments = {comment(1, "2024-05-01T10:00:00Z"), comment(2, "2024-04-30T09:00:00Z")};
    loaded.reviews = {review(3, "2024-04-30T09:00:00Z"), review(4, std::nullopt)};
    using Kind = pull_views::TimelineItem::Kind;
    EXPECT_EQ(pull_views::conversation_timeline(loaded),
              (std::vector<pull_views::TimelineItem>{{Kind::Description, 0},
                                                     {Kind::Review, 1},
                                                     {Kind::Comment, 1},
                                                     {Kind::Review, 0},
                                                     {Kind::Comment, 0},
                                                     {Kind::Checks, 0},
                                                     {Kind::Merge, 0},
                                                     {Kind::CommentBox, 0}}));
}

TEST_F(PullViewsTest, the_four_problem_screens_say_what_is_missing_and_offer_their_buttons) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string screen;
        std::string title;
        bool settings;
    };
    // The order of the cases matters, as three of them share one repository and each arrange step
    // builds on the one before: it starts without a remote, then gets an origin on a host without
    // an account, then has that origin changed. "git remote set-url" fails where there is no
    // origin, so the last case cannot run alone or move up. Only the first case opens the other
    // folder, which is no repository.
    const std::filesystem::path outside = temp.mkdir("outside");
    std::vector<Case> cases = {
        {"not git", [] {}, "pulls-not-git", "Not a git repository", false},
        {"no remote", [] {}, "pulls-no-remote", "No GitHub remote", false},
        {"no account", [&] { set_remote("origin", "https://ghe.example/octo/cat.git"); }, "pulls-no-account",
         "Connect GitHub", true},
        {"bad name", [&] { sh("git remote set-url origin https://127.0.0.1/octo/...git"); }, "pulls-connect-failed",
         "Could not connect", true},
    };
    for (Case& c : cases) {
        c.arrange();
        open(pulls::LocalSource{c.name == "not git" ? outside : repo});
        ASSERT_TRUE(w->exists(c.screen)) << c.name;
        EXPECT_NE(w->text(c.screen).find(c.title), std::string::npos) << c.name << ": " << w->text(c.screen);
        EXPECT_TRUE(w->exists("pulls-retry")) << c.name;
        // The settings button is expected just where settings can help: with a missing account or
        // a failed connection. A folder without git or without a GitHub remote has the retry
        // button alone. The last case names the host the other tests connect to, so it is not the
        // missing account that stops it.
        EXPECT_EQ(w->exists("pulls-open-settings"), c.settings) << c.name;
        if (c.name == "no account") {
            EXPECT_NE(w->text(c.screen).find("Add a token for ghe.example in Settings"), std::string::npos);
            pictures(*w, "pulls-no-account");
            // The panel does not open settings itself. The click is passed on as an event, so the
            // test listens on the panel and checks that exactly one arrives and that it is the
            // OpenSettings one.
            std::vector<pulls::PullsEvent> seen;
            auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) { seen.push_back(e); });
            click("pulls-open-settings");
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(std::holds_alternative<pulls::pulls_event::OpenSettings>(seen[0]));
        }
    }
}

TEST_F(PullViewsTest, the_list_shows_pills_with_their_counts_and_one_row_a_pull_request) {
    {
        std::lock_guard guard(lock);
        served = {{.number = 1, .title = "Fix the door", .author = "Me", .head = "door"},
                  {.number = 2,
                   .title = "Teach the cat to fetch",
                   .reviewers = {"Me"},
                   .labels = {"cats", "tricks", "ui", "later", "more"}},
                  {.number = 3, .title = "Wip", .draft = true},
                  {.number = 4, .title = "Old", .state = "closed", .merged = true}};
    }
    open_named();
    // The counts cover all four rows served, the draft and the merged one included. The pills' ids
    // are made from their labels with the count in them, so exists() on "pulls-filter-To review 1"
    // checks the number as well; that 1 is pull request 2, the one that names Me as a reviewer.
    EXPECT_EQ(w->text("repo-section-pulls"), "Pull requests 4");
    EXPECT_TRUE(w->exists("pulls-filter-Open 4"));
    EXPECT_TRUE(w->exists("pulls-filter-Mine"));
    EXPECT_TRUE(w->exists("pulls-filter-To review 1"));
    EXPECT_FALSE(w->exists("pull-new")) << "a named repository has no form";
    EXPECT_EQ(w->text(repo_views_test::inside(*w, "pull-1", "pull-line")), "#1 \u00b7 Me \u00b7 door \u2192 main");
    EXPECT_TRUE(w->frame().find(repo_views_test::inside(*w, "pull-1", "pull-checks-success")));
    EXPECT_EQ(w->text(repo_views_test::inside(*w, "pull-3", "pull-state")), "Draft");
    EXPECT_EQ(w->text(repo_views_test::inside(*w, "pull-4", "pull-state")), "Merged");
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "pull-2", "pull-review-requested")));
    // Pull request 2 has five labels and the row draws three. The number of chips and the set of
    // their names are checked apart: a count of three alone would also pass if one label were
    // drawn three times, and the set alone would hide a repeated chip.
    std::size_t labels = 0;
    std::set<std::string> names;
    for (const auto& node : w->frame().nodes)
        if (node.element->id.starts_with("pull-2-label-")) {
            ++labels;
            names.insert(node.element->label);
        }
    EXPECT_EQ(labels, 3u) << "the first three labels, each its own";
    EXPECT_EQ(names, (std::set<std::string>{"Label: cats", "Label: tricks", "Label: ui"}));
    pictures(*w, "pulls-list");

    click("pulls-filter-Mine");
    EXPECT_TRUE(w->exists("pull-1"));
    EXPECT_FALSE(w->exists("pull-2"));
    click("pulls-filter-To review 1");
    EXPECT_TRUE(w->exists("pull-2"));
    EXPECT_FALSE(w->exists("pull-1"));

    // The web button follows the section in view: the first click opens the pulls page, and after
    // the switch to issues the same button opens the issues page. The fake desktop keeps each
    // address in order, so the second one is at index 1.
    click("repo-web");
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), "http://127.0.0.1/octo/cat/pulls");
    click("repo-section-issues");
    click("repo-web");
    EXPECT_EQ(services.desktop->opened[1].toString().toStdString(), "http://127.0.0.1/octo/cat/issues");

    // From here the login cannot be read. The To review filter chosen above is still in force
    // after the refresh, but with no login no row can be matched to the user, so the pill loses
    // its count and the list is empty instead of showing everything.
    user_fails = true;
    click("repo-section-pulls");
    click("pulls-refresh");
    EXPECT_TRUE(w->exists("pulls-filter-To review")) << "no login: no count";
    EXPECT_TRUE(w->exists("pulls-empty"));
}

TEST_F(PullViewsTest, a_folder_s_panel_opens_the_new_pull_request_form_for_its_branch) {
    write("a.txt", "a\n");
    commit_all();
    // The branch name is what fills the form: "fix/door-bell" becomes the title "fix door bell",
    // with the slash and the dash turned into spaces, while the heading keeps the name as it is.
    // The commit comes first so that the new branch starts from a commit.
    sh("git switch -q -c fix/door-bell");
    set_remote("origin", remote_url);
    auto folder = make_repo(repo);
    // The idle run lets the folder finish its own reads before the panel opens on it, so its
    // branch is known when the form is filled.
    app.run_until_idle();
    open(pulls::LocalSource{repo}, folder);
    ASSERT_TRUE(w->exists("pull-new"));
    click("pull-new");
    EXPECT_EQ(w->text("pull-form-heading"), "New pull request from fix/door-bell");
    EXPECT_EQ(view.read(app).title.text(), "fix door bell");
    EXPECT_EQ(view.read(app).base.text(), "main") << "the default branch fills the base";
    EXPECT_FALSE(w->exists("pull-new")) << "an open form hides New";
    EXPECT_EQ(w->text("pull-create"), "Open pull request");
    pictures(*w, "pulls-form");
    click("pull-create-cancel");
    EXPECT_FALSE(w->exists("pull-form"));
}

TEST_F(PullViewsTest, a_pull_request_opens_with_its_header_conversation_and_merge_box) {
    {
        std::lock_guard guard(lock);
        served = {{.number = 2, .title = "Teach the cat to fetch", .author = "Me"}};
    }
    // The agent's name comes from a global of the app, not from the panel. The button shortens
    // "Claude Code" to "Claude", while its tooltip keeps the full name.
    app.set_global(pulls::WalkthroughAuthor{.name = [](const runtime::App&) { return std::string("Claude Code"); }});
    // Tall enough for the whole conversation.
    open(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}, std::nullopt, {560, 1300});
    click("pull-2");
    ASSERT_TRUE(w->exists("pull-page"));
    EXPECT_EQ(w->text("pull-title"), "Teach the cat to fetch #2");
    EXPECT_EQ(w->text("pull-review-agent"), "Review with Claude");
    EXPECT_TRUE(w->tooltip_of("pull-review-agent").value_or("").starts_with("Claude Code reads the change"));
    EXPECT_EQ(w->text("pull-finish"), "Finish review\u2026") << "nothing waits to be sent";
    EXPECT_TRUE(w->tooltip_of("pull-finish").value_or("").starts_with("Post what the agent found"))
        << "my own pull request";
    EXPECT_EQ(w->text("pull-state"), "Open");
    EXPECT_EQ(w->text("pull-branches"), "Me wants to merge fetch into main");
    EXPECT_EQ(w->text("pull-size"), "+12 \u22123");
    EXPECT_EQ(w->text("pull-commits"), "1 commit");
    click("pull-commits");
    // The element's text joins its parts without a space: the first seven characters of
    // abcdef0123, then "Fetch", the first line of the message. The click after this folds the
    // commits again, which keeps them out of the picture taken below.
    EXPECT_TRUE(w->text("pull-commit-abcdef0123").starts_with("abcdef0Fetch")) << "the short id and the first line";
    click("pull-commits");
    EXPECT_TRUE(w->exists("pull-address")) << "my pull request with others' comments";
    EXPECT_NE(w->text("pull-description").find("fetches"), std::string::npos);
    EXPECT_NE(w->text("pull-comment-11").find("Nice"), std::string::npos);
    EXPECT_NE(w->text("pull-review-31").find("asked for changes"), std::string::npos);
    EXPECT_EQ(w->text("pull-verdict-cy"), "cy asked for changes") << "the status box names who judged it";
    EXPECT_FALSE(w->exists("pull-waiting-for")) << "nobody else is asked";
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "pull-thread-22", "pull-thread-outdated")));
    EXPECT_EQ(w->text("pull-merge-state"), "Its branch is behind main.");
    EXPECT_TRUE(w->exists("pull-update-branch"));
    EXPECT_EQ(w->text("pull-merge"), "Merge");
    pictures(*w, "pull-page");

    // Merging takes two clicks: the first arms the button, which then reads "Confirm merge", and
    // the second sends the request. The answer to the PUT is set between the two, as nothing may
    // be sent before the confirmation. The count of exactly one notice makes sure a success is not
    // announced twice.
    click("pull-merge");
    EXPECT_EQ(w->text("pull-merge"), "Confirm merge");
    gh.on("PUT", "/api/v3/repos/octo/cat/pulls/2/merge", FakeGitHub::json(200, R"({"merged":true})"));
    click("pull-merge");
    settle();
    EXPECT_EQ(std::ranges::count(shown_notifications(*w), std::string("Merged")), 1) << "a success is told once";

    std::vector<pulls::PullsEvent> seen;
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) { seen.push_back(e); });
    click("pull-review-agent");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(
        std::holds_alternative<pulls::pull_action::Review>(std::get<pulls::pulls_event::Request>(seen[0]).action));

    // The tab is changed before going back, so the way back to the list is checked from the files
    // tab too and not just from the conversation, where the page opened.
    click("pull-tab-files");
    EXPECT_TRUE(w->exists("files-toolbar"));
    click("pull-back");
    EXPECT_TRUE(w->exists("pulls-list"));
}

TEST_F(PullViewsTest, the_files_tab_draws_each_diff_with_its_threads_and_folds_a_read_file) {
    {
        std::lock_guard guard(lock);
        served = {{.number = 2, .title = "Teach the cat to fetch", .author = "Me"}};
    }
    // One file with a tab and a CRLF line, a thread on a new line, one on a
    // removed line, one no row shows; one long hunk; one file without patch.
    std::string long_patch = "@@ -1,330 +1,330 @@";
    // The doubled backslash writes a backslash and an n into the JSON text, which the JSON parser
    // later turns into a newline. A real newline inside a JSON string would make the answer
    // invalid. The result is one hunk of 330 context lines, 30 more than a hunk shows.
    for (int i = 1; i <= 330; ++i) long_patch += fmt::format("\\n line {}", i);
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files",
          FakeGitHub::json(
              200, R"([{"filename":"cat.c","status":"modified","sha":"s1","additions":2,"deletions":1,)"
                   R"("patch":"@@ -1,3 +1,4 @@\n int main() {\n-\treturn 1;\r\n+\treturn 0;\r\n+\t// fetched\n }"},)"
                   R"({"filename":"logo.png","previous_filename":"old.png","status":"renamed","sha":"s3"},)"
                   R"({"filename":"long.txt","status":"modified","sha":"s2","patch":")" +
                       long_patch + R"("}])"));
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/comments",
          FakeGitHub::json(200, R"([{"id":21,"user":{"login":"bo"},"body":"Why zero?","path":"cat.c","line":2,)"
                                R"("side":"RIGHT","created_at":"2024-01-03T00:00:00Z"},)"
                                R"({"id":23,"user":{"login":"ann"},"body":"Because.","path":"cat.c","line":2,)"
                                R"("in_reply_to_id":21,"created_at":"2024-01-03T01:00:00Z"},)"
                                R"({"id":24,"user":{"login":"cy"},"body":"Was one","path":"cat.c","line":2,)"
                                R"("side":"LEFT","created_at":"2024-01-03T02:00:00Z"},)"
                                R"({"id":22,"user":{"login":"bo"},"body":"Gone","path":"cat.c","line":null,)"
                                R"("original_line":9,"created_at":"2024-01-04T00:00:00Z"}])"));
    open(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}, std::nullopt, {760, 1500});
    click("pull-2");
    click("pull-tab-files");
    ASSERT_TRUE(w->exists("pull-files"));
    EXPECT_EQ(w->text("files-jump"), "0 of 3 read");

    // The new-side thread sits under line 2's row, the old-side one under the
    // removed row, the outdated one after the hunks.
    const float added_row = w->bounds("line-0-0-2").bottom();
    const float right_thread = w->bounds("pull-thread-21").top();
    const float left_thread = w->bounds("pull-thread-24").top();
    EXPECT_GE(right_thread, added_row);
    EXPECT_LT(left_thread, w->bounds("line-0-0-2").top()) << "under the removed row, before the added one";
    EXPECT_GT(w->bounds("pull-thread-22").top(), w->bounds("line-0-0-4").bottom());
    EXPECT_EQ(w->text(repo_views_test::inside(*w, "pull-thread-22", "pull-thread-earlier")),
              "On line 9 of an earlier version");
    EXPECT_NE(w->text("pull-thread-21").find("Because."), std::string::npos);
    EXPECT_NE(w->text("file-diff-0-1").find("    return 0;"), std::string::npos) << "a tab is four spaces";
    EXPECT_FALSE(w->exists("line-0-0-1")) << "a removed row takes no line id";
    const pulls::LoadedPull& loaded = *panel.read(app).pull_view->read(app).pull;
    ASSERT_TRUE(loaded.diffs[0]);
    // Display and data differ on purpose: rows show four spaces for a tab and no carriage return,
    // while the stored hunk keeps both. Suggestions are written from the stored text, so losing a
    // byte here would change the code they propose.
    EXPECT_NE(loaded.diffs[0]->hunks[0].text.find("+\treturn 0;\r\n"), std::string::npos)
        << "a CRLF patch keeps its bytes; its rows are drawn without the carriage return";
    EXPECT_EQ(w->text("line-0-0-2").find('\r'), std::string::npos);

    EXPECT_EQ(w->text("file-no-diff-1"), "renamed (no diff shown)");
    EXPECT_EQ(w->text("file-path-1"), "old.png \u2192 logo.png");
    pictures(*w, "pull-files");
    // The long hunk's note (after its header and 300 rows) ends its file's last part.
    w->scroll("pull-files", QPointF(0, -1e6));
    settle();
    // The hunk has 330 lines and shows 300. With its header and the note that makes 302 rows, and
    // as parts are numbered from 1, diff_parts(302) is also the number of the last part, where the
    // note about the other 30 lines must stand.
    EXPECT_NE(w->text(fmt::format("file-2-part-{}", repo_views::diff_parts(302))).find("\u2026 30 more lines"),
              std::string::npos);
    w->scroll("pull-files", QPointF(0, 1e6));
    settle();

    // The tooltip names the layout in force, so it tells whether the click switched. The second
    // click below returns to one column, which the checks after it expect: they compare positions
    // of rows and cards from top to bottom.
    EXPECT_TRUE(w->tooltip_of("files-split").value_or("").starts_with("One column."));
    click("files-split");
    EXPECT_TRUE(w->tooltip_of("files-split").value_or("").starts_with("Side by side."));
    EXPECT_TRUE(w->exists("pull-thread-21"));
    EXPECT_TRUE(w->exists("pull-thread-24"));
    pictures(*w, "pull-files-split");
    click("files-split");

    // A click on a new line opens the composer under it; the comment waits as a draft.
    click("line-0-0-3");
    ASSERT_TRUE(w->exists("line-composer"));
    EXPECT_EQ(w->text("line-composer-lines"),
              "Line 3 \u00b7 drag or Shift-click to cover more \u00b7 Ctrl+Enter adds it");
    click("line-composer-text");
    w->type("Say what was fetched.");
    settle();
    click("line-add");
    EXPECT_FALSE(w->exists("line-composer"));
    EXPECT_GT(w->bounds("draft-0").top(), w->bounds("line-0-0-3").bottom());
    EXPECT_EQ(w->text("draft-body-0"), "Say what was fetched.");
    EXPECT_EQ(w->text("files-send"), "Send 1 comment");
    EXPECT_EQ(w->text("files-drafts"), "1 comment of yours waits to be sent");
    // Drafts are kept in a setting named after host, repository and pull request. Each records the
    // head commit it was written on, which is how a draft from before a push can be told from a
    // current one. The start is null because the comment covers a single line.
    EXPECT_EQ(store::get_setting(db, "review.drafts.127.0.0.1/octo/cat#2"),
              R"([{"path":"cat.c","line":3,"start":null,"body":"Say what was fetched.","commit":")" +
                  pulls_test::sha_of(2) + R"("}])");
    // Editing puts the saved draft back into the composer, and cancelling must leave the draft as
    // it was. The second round saves with the keys instead of the button and expects the same
    // outcome: the box closed and the draft still there.
    click("draft-edit-0");
    EXPECT_EQ(w->text("line-add"), "Save");
    pictures(*w, "pull-files-composer");
    click("line-cancel");
    EXPECT_EQ(w->text("draft-0"), "Your comment on line 3 \u00b7 not sent yetEditDeleteSay what was fetched.");
    // The keys that save it, as the hint says.
    click("draft-edit-0");
    click("line-composer-text");
    w->press("ctrl-enter");
    settle();
    EXPECT_FALSE(w->exists("line-composer"));
    EXPECT_TRUE(w->exists("draft-0"));

    // Marking a file as read folds it and stores its path with its blob sha, here "cat.c@s1". The
    // mark belongs to that content, so the same path with another sha is a different entry.
    click("file-viewed-0");
    EXPECT_FALSE(w->exists("file-diff-0-1"));
    EXPECT_EQ(w->text("file-comments-0"), "4 comments");
    EXPECT_EQ(w->text("files-jump"), "1 of 3 read");
    {
        const auto weak = panel.read(app).pull_view->downgrade();
        // The thirty entries are made up: the menu is filled from the list it is handed, not from
        // the three files on the page. One of them is marked as read to see that the tick goes to
        // that entry and not to its neighbour. Picking an entry does act on the real page, through
        // the weak handle, and sets its current file.
        std::vector<pull_views::JumpEntry> entries;
        for (std::uint64_t i = 0; i < 30; ++i)
            entries.push_back({.label = fmt::format("f{}.c", i), .index = i, .read = i == 2});
        EXPECT_EQ(menu_of([&](kit::PopupMenu m, gui::Window&, auto&) {
                      return pull_views::files_jump_menu(entries, weak, std::move(m));
                  }).size(),
                  30u);
        EXPECT_EQ(last_menu->read(app).entry_item(2).icon, QString("icons/check.svg"));
        EXPECT_FALSE(last_menu->read(app).entry_item(1).icon);
        pick("f2.c");
        EXPECT_EQ(panel.read(app).pull_view->read(app).current_file, 2u);
        pick("f0.c");
        EXPECT_EQ(menu_of([&](kit::PopupMenu m, gui::Window&, auto&) {
                      return pull_views::file_menu("src/cat.c", 0, weak, std::move(m));
                  }),
                  (std::vector<std::string>{"Explain what changes in this file", "Copy its path"}));
        pick("Copy its path");
        EXPECT_EQ(services.clipboard->read_text(), "src/cat.c");
    }
    EXPECT_EQ(store::get_setting(db, "review.viewed.127.0.0.1/octo/cat#2"), R"(["cat.c@s1"])");

    EXPECT_FALSE(w->exists("pull-thread-21")) << "a folded file shows no threads";
    click("file-viewed-0");
    EXPECT_TRUE(w->exists("file-diff-0-1"));

    // Past 400 lines a file waits behind its button.
    std::string longer = "@@ -1,401 +1,401 @@";
    for (int i = 1; i <= 401; ++i) longer += fmt::format("\\n line {}", i);
    gh.on(
        "GET", "/api/v3/repos/octo/cat/pulls/2/files",
        FakeGitHub::json(200, R"([{"filename":"cat.c","status":"modified","sha":"s1","patch":")" + longer + R"("}])"));
    panel.read(app).pull_view->update(app, [](pulls::PullView& v, auto& cx) { v.reload(cx); });
    settle();
    EXPECT_EQ(w->text("show-diff-0"), "Show diff (401 lines)");
    EXPECT_FALSE(w->exists("file-diff-0-1"));
    click("show-diff-0");
    EXPECT_TRUE(w->exists("file-diff-0-1"));
}

// The number of rows is worked out twice: diff_length counts them from the signs of the lines, and
// file_rows lays them out. A list has to know the length before it draws, so a difference of one
// would cut off the last row or leave an empty place. Each shape is compared in both layouts,
// since two columns put removed and added lines side by side and so need another number of rows.
TEST(FileParts, a_diff_is_planned_from_its_signs_as_long_as_its_rows_are_drawn_and_items_map_to_their_files) {
    const auto hunk = [](std::vector<std::string> lines) {
        return git::DiffHunk{.header = "@@ -1,9 +1,9 @@", .lines = std::move(lines), .text = {}};
    };
    std::vector<std::string> long_run(330, " same");
    long_run[5] = "-gone";
    long_run[6] = "+came";
    const struct Case {
        const char* what;
        std::vector<git::DiffHunk> hunks;
    } cases[] = {
        {"a removed run beside a longer added run", {hunk({" a", "-b", "-c", "+d", "+e", "+f", " g"})}},
        {"an added line before a removed one, a note, a blank line",
         {hunk({"+a", "-b", "\\ No newline at end of file", ""})}},
        {"a hunk past the rows' cap", {hunk(long_run)}},
        {"two hunks", {hunk({"-a", "+b"}), hunk({"-c", "-d", "+e"})}},
        {"no hunks", {}},
    };
    for (const Case& c : cases) {
        git::DiffFile diff;
        diff.hunks = c.hunks;
        const repo_views::DiffLength length = repo_views::diff_length(diff);
        EXPECT_EQ(length.unified, repo_views::file_rows(diff, false).length) << c.what;
        EXPECT_EQ(length.split, repo_views::file_rows(diff, true).length) << c.what;
    }

    repo_views::FileItems items;
    // The three files have 1, 3 and 1 items, so file 0 has item 0, file 1 has items 1 to 3 and
    // file 2 has item 4. Item 3 is therefore the third item of file 1, written {1, 2}. Item 5 is
    // past the end and has no place, which the caller gets as an empty result.
    items.assign({1, 3, 1});
    EXPECT_EQ(items.item_count(), 5u);
    EXPECT_EQ(items.first_item(2), 4u);
    EXPECT_EQ(items.place(0), (repo_views::FileItems::Place{0, 0}));
    EXPECT_EQ(items.place(3), (repo_views::FileItems::Place{1, 2}));
    EXPECT_EQ(items.place(4), (repo_views::FileItems::Place{2, 0}));
    EXPECT_FALSE(items.place(5));
}

// A hunk of `lines` context lines from line 1, as a JSON string's body.
std::string long_hunk(int lines) {
    std::string patch = fmt::format("@@ -1,{0} +1,{0} @@", lines);
    for (int i = 1; i <= lines; ++i) patch += fmt::format("\\n line {}", i);
    return patch;
}

TEST_F(PullViewsTest, a_file_longer_than_a_part_draws_every_row_in_order_with_its_cards_under_their_rows) {
    // The hunk's header and its rows fill three parts. Line n - 1 is the
    // first part's last row, line n the second's first, line 2n - 1 the
    // second's last.
    const int n = static_cast<int>(repo_views::lines_per_part);
    const int rows = 2 * n + 20;
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files",
          FakeGitHub::json(
              200, R"([{"filename":"cat.c","status":"modified","sha":"s1","patch":")" + long_hunk(rows) + R"("}])"));
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/comments",
          FakeGitHub::json(200, fmt::format(R"([{{"id":21,"user":{{"login":"bo"}},"body":"End of one","path":"cat.c",)"
                                            R"("line":{},"side":"RIGHT"}},{{"id":22,"user":{{"login":"bo"}},)"
                                            R"("body":"Start of two","path":"cat.c","line":{},"side":"RIGHT"}},)"
                                            R"({{"id":23,"user":{{"login":"bo"}},"body":"Gone","path":"cat.c",)"
                                            R"("line":null,"original_line":9}}])",
                                            n - 1, n)));
    // The window is this tall so that all the rows are drawn together. The loop below asks for
    // each row by id, and a row outside the drawn area would have none.
    open_pull_two({760, 3600});
    // The draft is saved through the model, as the way by clicks is covered elsewhere. Its line,
    // 2n - 1, is the last one of the second part, so its card has to be drawn before the third
    // part begins.
    pull_view().update(app, [&](pulls::PullView& v, auto& cx) {
        v.open_composer(cx, "cat.c", 2 * n - 1, 2 * n - 1);
        v.composer_text = "Under the second part's last row.";
        v.save_composer(cx);
    });
    click("pull-tab-files");

    for (int part = 1; part <= 3; ++part) EXPECT_TRUE(w->exists(fmt::format("file-0-part-{}", part))) << part;
    EXPECT_FALSE(w->exists("file-0-part-4"));
    // Each row has to start at or below the end of the one before, starting from the file's
    // header. Gaps are allowed, since thread and draft cards stand between rows, but an overlap or
    // a swapped pair of parts fails with the id of the row.
    float last = w->bounds("file-header-0").bottom();
    for (int r = 0; r < rows; ++r) {
        const std::string id = fmt::format("line-0-0-{}", r);
        ASSERT_TRUE(w->exists(id)) << id;
        EXPECT_GE(w->bounds(id).top(), last) << id;
        last = w->bounds(id).bottom();
    }
    const auto between = [&](std::string_view card, int row) {
        EXPECT_GE(w->bounds(card).top(), w->bounds(fmt::format("line-0-0-{}", row)).bottom()) << card;
        EXPECT_LE(w->bounds(card).bottom(), w->bounds(fmt::format("line-0-0-{}", row + 1)).top()) << card;
    };
    between("pull-thread-21", n - 2);
    between("pull-thread-22", n - 1);
    between("draft-0", 2 * n - 2);
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "file-0-part-1", "pull-thread-21")));
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "file-0-part-2", "pull-thread-22")));
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "file-0-part-2", "draft-0")));
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "file-0-part-3", "pull-thread-earlier")))
        << "a thread no row shows closes the file";

    // Read, the file folds to its header; unread, its parts come back.
    click("file-viewed-0");
    EXPECT_FALSE(w->exists("file-0-part-1"));
    click("file-viewed-0");
    EXPECT_TRUE(w->exists("file-0-part-3"));
    EXPECT_TRUE(w->tooltip_of("files-split").value_or("").starts_with("One column."));
    click("files-split");
    EXPECT_TRUE(w->tooltip_of("files-split").value_or("").starts_with("Side by side."));
    EXPECT_TRUE(w->exists("pull-thread-21"));
    EXPECT_TRUE(w->exists("draft-0"));
    click("line-0-0-4");
    EXPECT_EQ(w->text("line-composer-lines"),
              "Line 5 \u00b7 drag or Shift-click to cover more \u00b7 Ctrl+Enter adds it")
        << "the new side picks lines in two columns";
}

TEST_F(PullViewsTest, a_press_and_a_drag_over_the_rows_pick_lines_across_hunks_and_the_release_opens_the_box) {
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files",
          FakeGitHub::json(200, R"([{"filename":"cat.c","status":"modified","sha":"s1",)"
                                R"("patch":"@@ -1,3 +1,3 @@\n a\n b\n c\n@@ -20,3 +20,3 @@\n t\n u\n v"}])"));
    open_pull_two({760, 900});
    click("pull-tab-files");
    // The picked lines as start and end, with (0, 0) for no composer; real lines start at 1, so
    // the two cannot be confused. The composer exists in the model from the press on, although its
    // box is not drawn until the button is released.
    const auto range = [&] {
        const auto& composer = pull_view().read(app).composer;
        return composer ? std::pair(composer->start, composer->end) : std::pair<std::uint64_t, std::uint64_t>(0, 0);
    };
    using Range = std::pair<std::uint64_t, std::uint64_t>;

    w->press_at(w->bounds("line-0-1-1").center());
    settle();
    EXPECT_EQ(range(), Range(21, 21));
    EXPECT_FALSE(w->exists("line-composer")) << "no box while the lines are picked";
    w->move_pressed(w->bounds("line-0-0-1").center());
    settle();
    EXPECT_EQ(range(), Range(2, 21)) << "up across the hunks, from the pressed line";
    w->move_pressed(w->bounds("file-header-0").center());
    settle();
    EXPECT_EQ(range(), Range(2, 21)) << "off the rows the range holds";
    // The release happens over the toolbar, away from the rows. It still has to end the selection
    // and open the box, which is placed under the last picked line, 21, and not where the pointer
    // was.
    w->release_at(w->bounds("files-toolbar").center());
    settle();
    ASSERT_TRUE(w->exists("line-composer"));
    EXPECT_EQ(w->text("line-composer-lines"),
              "Lines 2-21 \u00b7 drag or Shift-click to cover more \u00b7 Ctrl+Enter adds it");
    EXPECT_GT(w->bounds("line-composer").top(), w->bounds("line-0-1-1").bottom());
    w->type("typed");
    settle();
    EXPECT_EQ(pull_view().read(app).composer_text, "typed") << "the box took the keys";

    // Shift with a press stretches from the anchor and keeps the text; a
    // drag from a row already picked holds its range off the rows too.
    w->click("line-0-1-2", Qt::ShiftModifier);
    settle();
    EXPECT_EQ(range(), Range(21, 22));
    EXPECT_EQ(pull_view().read(app).composer_text, "typed");
    w->press_at(w->bounds("line-0-1-1").center());
    w->move_pressed(w->bounds("line-0-0-0").center());
    settle();
    EXPECT_EQ(range(), Range(1, 21));
    w->move_pressed(w->bounds("file-header-0").center());
    settle();
    EXPECT_EQ(range(), Range(1, 21));
    w->release_at(w->bounds("file-header-0").center());
    settle();
    // A plain press starts afresh.
    click("line-0-0-0");
    EXPECT_EQ(range(), Range(1, 1));
    EXPECT_EQ(pull_view().read(app).composer_text, "");
}

// One short file, then five of two parts each: far more than a window shows.
std::string many_files() {
    std::string files = R"([{"filename":"f0.c","status":"modified","sha":"s0","patch":"@@ -1 +1 @@\n-a\n+b"})";
    for (int f = 1; f <= 5; ++f)
        files +=
            fmt::format(R"(,{{"filename":"f{}.c","status":"modified","sha":"s{}","patch":"{}"}})", f, f, long_hunk(40));
    return files + "]";
}

TEST_F(PullViewsTest, the_files_tab_says_what_github_does_not_list_and_shows_the_drafts_it_cannot_place) {
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files", FakeGitHub::json(200, many_files()));
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2",
          FakeGitHub::json(200, R"({"number":2,"title":"Teach the cat to fetch","state":"open","user":{"login":"Me"},)"
                                R"("head":{"ref":"fetch","sha":")" +
                                    pulls_test::sha_of(2) + R"(","label":""},"changed_files":3001})"));
    ASSERT_TRUE(pulls::save_drafts(db, "review.drafts.127.0.0.1/octo/cat#2",
                                   {{"f0.c", 1, std::nullopt, "On the shown line", pulls_test::sha_of(2)},
                                    {"f0.c", 1, std::nullopt, "Before the push", std::string(40, 'e')}}));
    open_pull_two();
    click("pull-tab-files");
    EXPECT_EQ(w->text("files-not-listed"),
              "GitHub lists the first 6 of the 3001 changed files: the other 2995 are not shown here.");
    ASSERT_TRUE(w->exists("files-unplaced"));
    EXPECT_EQ(w->text("draft-where-1"), "f0.c:1 \u00b7 written on eeeeeeee");
    EXPECT_FALSE(w->exists("draft-where-0")) << "a draft on a shown line stays on it";
    pictures(*w, "pull-files-unplaced");
    // The number in the id is the draft's index among all drafts, which is why the one that could
    // not be placed is 1 here. After it is dropped the box has nothing left to list and goes away,
    // while the placed draft stays.
    click("draft-drop-1");
    EXPECT_FALSE(w->exists("files-unplaced"));
    EXPECT_EQ(pull_view().read(app).drafts.size(), 1u);
}

// Two ways of getting to a file scroll differently. A jump moves as little as it can: file 1 is in
// view and nothing moves, file 4 comes up from below and stops in the lower half of the list. A
// step then goes on from file 4, the current one, to file 5 and puts its header at the top, ready
// for reading down. The small tolerances allow for rounding.
TEST_F(PullViewsTest, a_picked_file_comes_just_into_view_while_a_stepped_one_starts_at_the_top) {
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files", FakeGitHub::json(200, many_files()));
    open_pull_two({560, 600});
    click("pull-tab-files");
    const auto go = [&](auto fn) {
        pull_view().update(app, fn);
        settle();
    };
    const QRectF list = w->bounds("pull-files");
    const QRectF shown = w->bounds("file-header-1");
    ASSERT_LT(shown.bottom(), list.bottom());
    go([](pulls::PullView& v, auto& cx) { v.jump_to_file(cx, 1); });
    EXPECT_EQ(w->bounds("file-header-1"), shown) << "already in view, nothing moves";

    go([](pulls::PullView& v, auto& cx) { v.jump_to_file(cx, 4); });
    ASSERT_TRUE(w->exists("file-header-4"));
    const QRectF picked = w->bounds("file-header-4");
    EXPECT_LE(picked.bottom(), list.bottom() + 0.5);
    EXPECT_GT(picked.top(), list.center().y()) << "brought up from below only as far as the bottom";

    go([](pulls::PullView& v, auto& cx) { v.step_file(cx, true); });
    EXPECT_NEAR(w->bounds("file-header-5").top(), list.top(), 1.5);
}

TEST_F(PullViewsTest, the_files_tab_keeps_its_measured_heights_and_place_through_changes_that_draw_nothing_there) {
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files", FakeGitHub::json(200, many_files()));
    open_pull_two({560, 600});
    click("pull-tab-files");
    // Measured at both ends, then back in the middle: the ends lie beyond
    // what is drawn, and only what is drawn would be measured again.
    w->scroll("pull-files", QPointF(0, -1e6));
    settle();
    w->scroll("pull-files", QPointF(0, 1e6));
    settle();
    w->scroll("pull-files", QPointF(0, -900));
    settle();
    // This refers to the list state inside the page and not to a copy, so heights() and the anchor
    // read later show what the updates did to it. An item without a measured height gives an empty
    // entry, which makes a height that was thrown away visible in the comparison.
    const gui::ListState& files = view.read(app).page->read(app).files;
    const auto heights = [&] {
        std::vector<std::optional<float>> out;
        for (std::size_t i = 0; i < files.item_count(); ++i) out.push_back(files.measured_height(i));
        return out;
    };
    const auto measured = heights();
    const gui::ListOffset place = files.scroll_anchor();
    ASSERT_TRUE(measured.back()) << "the last file was measured at the end";

    // The merge box, a running action and a reload of the same files.
    pull_view().update(app, [](pulls::PullView& v, auto& cx) {
        v.merge_armed = true;
        v.busy = "Merging";
        cx.notify();
    });
    settle();
    EXPECT_EQ(heights(), measured);
    pull_view().update(app, [](pulls::PullView& v, auto& cx) { v.reload(cx); });
    settle();
    EXPECT_EQ(files.scroll_anchor(), place) << "the reader stays where they were";

    // A draft is one of the things the files' heights hang on.
    pull_view().update(app, [](pulls::PullView& v, auto& cx) {
        // The draft goes to the last line of the last file, far below the view. Its card makes
        // that item taller, so the height measured before is out of date and has to be dropped,
        // even though nothing visible changed.
        v.open_composer(cx, "f5.c", 40, 40);
        v.composer_text = "Last line.";
        v.save_composer(cx);
    });
    settle();
    EXPECT_FALSE(files.measured_height(files.item_count() - 1)) << "out of view, measured when it is drawn";
}

TEST_F(PullViewsTest, a_line_selection_whose_release_never_came_ends_at_the_next_move_without_the_button) {
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files",
          FakeGitHub::json(200, R"([{"filename":"cat.c","status":"modified","sha":"s1",)"
                                R"("patch":"@@ -1,3 +1,3 @@\n a\n b\n c"}])"));
    open_pull_two({760, 900});
    click("pull-tab-files");
    w->press_at(w->bounds("line-0-0-1").center());
    settle();
    ASSERT_TRUE(pull_view().read(app).selecting);
    ASSERT_FALSE(w->exists("line-composer"));
    // The release went to a popup or outside the window.
    w->move_mouse(w->bounds("line-0-0-2").center());
    settle();
    EXPECT_FALSE(pull_view().read(app).selecting);
    ASSERT_TRUE(w->exists("line-composer"));
    EXPECT_EQ(w->text("line-composer-lines"),
              "Line 2 \u00b7 drag or Shift-click to cover more \u00b7 Ctrl+Enter adds it")
        << "the move picks no line";
    w->type("x");
    settle();
    EXPECT_EQ(pull_view().read(app).composer_text, "x") << "the box took the keys";
}

TEST_F(PullViewsTest, the_findings_tab_lists_the_review_s_findings_and_stores_each_judgement_at_once) {
    {
        std::lock_guard guard(lock);
        served = {{.number = 2, .title = "Teach the cat to fetch", .author = "Me"}};
    }
    auto project = store::open_project(db, temp.path());
    ASSERT_TRUE(project);
    auto made =
        store::insert_review(db, project->id, {.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 2}, "t",
                             "abc1234", "full", "Claude");
    ASSERT_TRUE(made);
    std::vector<store::PrFinding> rows;
    const char* severities[] = {"critical", "major", "minor", "nit"};
    for (int i = 0; i < 4; ++i) {
        store::PrFinding f;
        f.label = f.key = fmt::format("F{}", i + 1);
        f.severity = severities[i];
        f.path = "cat.c";
        f.line = 2 + i;
        f.title = fmt::format("The cat drops the ball {}", i + 1);
        f.body = "It lets go before it is home.";
        f.status = i == 3 ? "fixed" : "open";
        f.agents = "Claude";
        // Posted in the summary alone, so it can be answered on GitHub.
        if (i == 1) f.comment_kind = "summary";
        rows.push_back(std::move(f));
    }
    ASSERT_TRUE(store::finish_review(db, made->id, "Summary.", "request_changes", rows));

    open(pulls::RemoteSource{"127.0.0.1", "octo", "cat"}, std::nullopt, {560, 900});
    click("pull-2");
    EXPECT_EQ(w->text("pull-tab-findings"), "Findings 3");
    click("pull-tab-findings");
    EXPECT_EQ(w->text("findings-filter-Open"), "Open 3");
    EXPECT_TRUE(w->exists("finding-F1"));
    EXPECT_FALSE(w->exists("finding-F4")) << "a fixed finding is not open";
    EXPECT_EQ(w->text("finding-place-F2"), "cat.c:3");
    pictures(*w, "pull-findings");

    // Judging opens an editor first, and typing straight away shows that it took the focus. The
    // submit stores the status at once, the card leaves the Open list and the count on the tab
    // falls to 2. Under Done the card is folded, so its head must be clicked before the reopen
    // button can be found.
    click("finding-not_problem-F1");
    EXPECT_NE(w->text("ask-prompt").find("Why is it not a problem?"), std::string::npos);
    w->type("Meant");
    settle();
    EXPECT_EQ(findings().read(app).reply_text, "Meant") << "the opened editor has the focus";
    click("ask-submit");
    EXPECT_FALSE(w->exists("finding-F1")) << "judged";
    EXPECT_EQ(w->text("pull-tab-findings"), "Findings 2");
    EXPECT_EQ(store::findings_of_review(db, made->id).value()[0].status, "not_problem");
    click("findings-filter-Done");
    EXPECT_EQ(w->text("finding-status-F1"), "Not a problem by you: Meant");
    EXPECT_FALSE(w->exists("finding-reopen-F1")) << "a decided finding is folded";
    click("finding-head-F1");
    click("finding-reopen-F1");
    EXPECT_EQ(store::findings_of_review(db, made->id).value()[0].status, "open");

    std::atomic<int> posted = 0;
    // F2 was posted in the summary and has no line thread of its own, so its reply is sent as a
    // comment of the conversation. The count shows that one submit sends one request.
    gh.on("POST", "/api/v3/repos/octo/cat/issues/2/comments", [&](const auto&) {
        ++posted;
        return FakeGitHub::json(201, R"({"id":12,"user":{"login":"Me"},"body":"x"})");
    });
    click("findings-filter-All");
    const pulls::FindingsView& model = findings().read(app);
    // The menu is built from a snapshot of the finding's state with a weak handle to the view, so
    // the fill does not need the model itself. Index 1 is F2. The labels are not compared here;
    // menu_of() is called so that pick() has a menu to choose from.
    const pull_views::FindingMenuState state =
        pull_views::finding_menu_state(model, model.findings[1], findings().downgrade());
    menu_of([state](kit::PopupMenu m, gui::Window&, auto&) { return pull_views::finding_menu(state, std::move(m)); });
    pick("Reply on GitHub\u2026");
    click("ask-text");
    w->type("Fixed in the next push.");
    settle();
    click("ask-submit");
    EXPECT_EQ(posted.load(), 1);
    EXPECT_FALSE(w->exists("ask-text"));
    EXPECT_TRUE(w->exists("finding-more-F2"));
}

TEST_F(PullViewsTest, the_accounts_page_shows_each_account_checking_then_connected_or_failed) {
    // Two accounts with different ends: the fixture's own one gets an answer to its check, and the
    // other has no saved token, so it fails with that reason. The page runs in a window of its
    // own, without a pulls panel, so this test draws it by hand and does not use settle().
    ASSERT_TRUE(github::save_accounts(db, {account, github::Account{"other", "ghe.example", "Them", std::nullopt}}));
    gh.on("GET", "/api/v3/user", FakeGitHub::json(200, R"({"login":"Me","id":1})"));
    auto page = pulls::AccountsPage::create(app, db);
    auto shown = pull_views::AccountsView::create(app, page);
    gui::testing::TestWindow aw(app, shown, {560, 640});
    app.run_until_idle();
    aw.draw();
    EXPECT_TRUE(aw.exists(repo_views_test::inside(aw, "account-fake", "account-ok")));
    EXPECT_TRUE(aw.exists(repo_views_test::inside(aw, "account-other", "account-failed")));
    EXPECT_NE(aw.text(repo_views_test::inside(aw, "account-other", "account-failure")).find("No token saved"),
              std::string::npos);
    EXPECT_TRUE(aw.exists("reviews-announce"));
    const auto* add = aw.find("add-account");
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->element->interactivity && add->element->interactivity->disabled) << "no token typed";
    aw.click("account-token");
    aw.type("ghp_secret");
    // Select all, copy and cut are pressed in turn on the masked field. A masked field must refuse
    // both ways to the clipboard, and the cut must not delete the text either, or the user would
    // lose a token without having a copy. The model still has the whole token, while the drawn
    // text does not contain it.
    aw.press("ctrl-a");
    aw.press("ctrl-c");
    aw.press("ctrl-x");
    aw.draw();
    EXPECT_EQ(page.read(app).token, "ghp_secret") << "a cut out of the masked field keeps the token";
    EXPECT_EQ(aw.text("account-token").find("ghp_secret"), std::string::npos) << "drawn masked";
    EXPECT_FALSE(services.clipboard->read_text()) << "the token never leaves by the clipboard";
    pictures(aw, "github-accounts");
    // The state is set by hand because a check ends within one idle run and would be over before
    // anything is drawn.
    page.update(app, [](pulls::AccountsPage& p, auto& cx) {
        p.statuses["fake"] = pulls::account_status::Checking{};
        cx.notify();
    });
    aw.draw();
    EXPECT_TRUE(aw.exists(repo_views_test::inside(aw, "account-fake", "account-checking")));

    aw.click("remove-other");
    app.run_until_idle();
    aw.draw();
    EXPECT_FALSE(aw.exists("account-other"));
}

TEST(PullMenus, the_agent_s_short_name_loses_one_trailing_code_else_one_trailing_cli) {
    // The ending is dropped together with the space before it, and just once. So "Gemini CLI Code"
    // becomes "Gemini CLI" and is not cut further, " CLI" is left empty, and the lone word "Code"
    // stays, as no space comes before it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Claude Code", "Claude"},         {"Gemini CLI", "Gemini"}, {"Codex", "Codex"}, {" CLI", ""},
        {"Gemini CLI Code", "Gemini CLI"}, {"Code", "Code"}};
    for (const auto& [name, shown] : cases) EXPECT_EQ(pull_views::short_agent_name(name), shown) << name;
    EXPECT_EQ(pull_views::rules_line(1), "1 rule remembered for this repository");
    EXPECT_EQ(pull_views::rules_line(3), "3 rules remembered for this repository");
    EXPECT_EQ(pull_views::lines_label(12, 12), "line 12");
    EXPECT_EQ(pull_views::lines_label(12, 20), "lines 12-20");
}

TEST_F(PullViewsTest, the_more_menu_offers_review_again_only_for_a_reviewed_open_pull_and_the_watch_flips) {
    open_pull_two();
    const auto weak = pull_view().downgrade();
    // Puts the live page into a hand-made state, so each combination can be tried without bringing
    // the page into it. Fields left out keep their defaults: the second call below has no pull
    // request, agent or checkout, and so gets neither the review nor the branch entry.
    auto more = [&](pull_views::PullMoreState state) {
        state.view = weak;
        return menu_of(
            [state](kit::PopupMenu m, gui::Window&, auto&) { return pull_views::pull_more_menu(state, std::move(m)); });
    };
    github::PullRequest pull = pull_view().read(app).pull->pull;
    EXPECT_EQ(more({.pull = pull, .agent = "Claude Code", .has_checkout = true}),
              (std::vector<std::string>{"Review again with Claude", "Watch: tell me when the author pushes or answers",
                                        "Check out this branch", "---", "Refresh"}));
    EXPECT_EQ(more({.watching = true}), (std::vector<std::string>{"Stop watching", "---", "Refresh"}));

    // The header's own snapshot: never reviewed, so it starts with the watch.
    click("pull-more");
    EXPECT_TRUE(w->exists("menu:pull-more"));
    EXPECT_FALSE(w->exists("pull-review-again"));
    // The watch is checked in two places, the model and the store, as it has to last beyond the
    // open page. The same entry starts it, and the badge it brings to the header ends it with a
    // click.
    click("pull-watch");
    EXPECT_TRUE(pull_view().read(app).watching);
    EXPECT_TRUE(review::is_watched(db, pull_view().read(app).pull_ref()));
    EXPECT_TRUE(w->exists("pull-watching"));
    click("pull-watching");
    EXPECT_FALSE(pull_view().read(app).watching);
    EXPECT_FALSE(w->exists("pull-watching"));

    // One checked merge method, squash first; a pick disarms the merge.
    click("pull-merge");
    ASSERT_TRUE(pull_view().read(app).merge_armed);
    EXPECT_EQ(menu_of([weak](kit::PopupMenu m, gui::Window&, auto&) {
                  return pull_views::merge_method_menu(pulls::MergeMethod::Squash, weak, std::move(m));
              }),
              (std::vector<std::string>{"Squash and merge", "Merge commit", "Rebase and merge"}));
    const kit::PopupMenu& methods = last_menu->read(app);
    EXPECT_EQ(methods.entry_item(0).checked + methods.entry_item(1).checked + methods.entry_item(2).checked, 1);
    // Choosing another method takes back the armed state. Otherwise the next click would confirm a
    // merge by a method other than the one the user was asked about. The sum of the three checked
    // flags above shows that one entry is ticked, never two.
    pick("Rebase and merge");
    EXPECT_FALSE(pull_view().read(app).merge_armed);
    EXPECT_EQ(pull_view().read(app).merge_method, pulls::MergeMethod::Rebase);
}

TEST_F(PullViewsTest, an_opened_finding_shows_its_code_fix_last_check_and_the_agent_s_drafted_reply) {
    // The three findings differ in what the card may show. F1 has everything: code with CRLF and
    // trailing blank lines, a fenced fix, a note with spaces around it and a drafted reply. F2 was
    // answered by the author and has a note of spaces alone, which counts as none. F3 has a fix
    // but no code to set it against, so no code is shown for it.
    store::PrFinding judged = a_finding("F1", "open");
    judged.status_source = "author";
    judged.evidence = "let_go();\r\ndrop();\n\n";
    judged.suggested_code = "```c\nhold();\n```";
    judged.suggestion = "Hold on until home.";
    judged.note = "  Still there.  ";
    judged.claim = "disagree";
    judged.draft_reply = "It still lets go on the stairs.";
    store::PrFinding answered = a_finding("F2", "open");
    answered.status_source = "author";
    answered.note = "   ";
    store::PrFinding bare = a_finding("F3", "open");
    bare.suggested_code = "hold();";
    store_review({judged, answered, bare});
    std::atomic<int> posted = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/issues/2/comments", [&](const auto&) {
        ++posted;
        return FakeGitHub::json(201, R"({"id":12,"user":{"login":"Me"},"body":"x"})");
    });
    std::vector<pulls::PullAction> asked;
    open_pull_two({560, 1800});
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) {
        if (const auto* r = std::get_if<pulls::pulls_event::Request>(&e)) asked.push_back(r->action);
    });
    click("pull-tab-findings");
    pictures(*w, "pull-findings-details");

    // Two removed lines then the added one, the CRLF and trailing blank lines gone.
    const std::string code = w->text("finding-code-F1");
    EXPECT_NE(code.find("let_go();"), std::string::npos);
    EXPECT_EQ(code.find('\r'), std::string::npos);
    EXPECT_LT(code.find("drop();"), code.find("hold();"));
    EXPECT_NE(w->text("finding-F1").find("The change that fixes it"), std::string::npos);
    EXPECT_NE(w->text("finding-F1").find("Fix"), std::string::npos);
    EXPECT_EQ(w->text("finding-note-F1"), "Last check: Still there.");
    EXPECT_NE(w->text("claim-F1").find("The agent thinks the finding still stands. Drafted reply:"), std::string::npos);
    EXPECT_FALSE(w->exists("finding-claim-F1")) << "already judged by an agent";
    EXPECT_FALSE(w->exists("finding-code-F3")) << "a fix without the code shows no code";
    EXPECT_FALSE(w->exists("finding-note-F2"));
    EXPECT_FALSE(w->exists("claim-F2"));

    // The check is asked for by the finding's row id in the store, not by its label or position.
    // The test looks the id up from the second stored finding to compare.
    click("finding-claim-F2");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<pulls::pull_action::CheckFinding>(asked[0]).finding,
              static_cast<std::uint64_t>(store::findings_of_review(db, review_id).value()[1].id));

    // A status text stands for an operation that is still running. While it is set, posting the
    // reply is disabled but editing it is not, as editing sends nothing. The status is taken away
    // again below, or the later click on the post button would have no effect.
    findings().update(app, [](pulls::FindingsView& v, auto& cx) {
        v.status = "Updating";
        cx.notify();
    });
    settle();
    EXPECT_FALSE(w->enabled("claim-post-F1")) << "one GitHub operation at a time";
    EXPECT_TRUE(w->enabled("claim-edit-F1"));
    click("claim-edit-F1");
    EXPECT_TRUE(w->exists("ask-text"));
    EXPECT_EQ(w->text("ask-submit"), "Post reply");
    EXPECT_FALSE(w->exists("finding-not_problem-F1")) << "the editor takes the place of the buttons";
    pictures(*w, "pull-findings-ask");
    EXPECT_EQ(findings().read(app).reply_text, "It still lets go on the stairs.");
    EXPECT_EQ(posted.load(), 0);
    findings().update(app, [](pulls::FindingsView& v, auto& cx) {
        v.status.reset();
        cx.notify();
    });
    click("ask-cancel");

    // The drafted reply is posted as it is, without opening the editor. Cancelling the editor
    // before this left the draft in place, and posting removes it from the store, so the same
    // reply is not offered a second time.
    click("claim-post-F1");
    EXPECT_EQ(posted.load(), 1);
    EXPECT_FALSE(w->exists("ask-text"));
    EXPECT_TRUE(store::findings_of_review(db, review_id).value()[0].draft_reply.empty());
}

TEST_F(PullViewsTest, the_findings_menus_follow_the_round_its_replies_and_each_finding_s_state) {
    // One finding for each state the menu tells apart: F1 is open and not posted, F2 is open with
    // a line comment on GitHub, F3 is fixed. The two remembered rules are written before the page
    // opens, and the menu's last entry counts them.
    store::PrFinding posted = a_finding("F2", "open");
    posted.comment_id = 99;
    posted.comment_kind = "line";
    store::PrFinding fixed = a_finding("F3", "fixed");
    store_review({a_finding("F1", "open"), posted, fixed});
    ASSERT_TRUE(review::write_string_list(db, review::learned_rules_key({"127.0.0.1", "octo", "cat"}),
                                          {"Prefer early returns.", "Name units."}));
    open_pull_two();
    click("pull-tab-findings");
    auto menu = [&] {
        const pull_views::FindingsMoreState state = pull_views::findings_more_state(findings(), app);
        return menu_of([state](kit::PopupMenu m, gui::Window&, auto&) {
            return pull_views::findings_more_menu(state, std::move(m));
        });
    };
    // The round reviewed abc1234; the pull request's head differs, so the
    // author pushed and the tab offers its own "Check the fixes".
    EXPECT_TRUE(w->exists("findings-check-fixes"));
    EXPECT_EQ(menu(), (std::vector<std::string>{
                          "Second opinion from another agent", "Double-check: try to disprove each finding", "---",
                          "Read the author's replies", "Update on GitHub", "Copy as Markdown", "---",
                          "How reviews of this repository went", "2 rules remembered for this repository"}));
    std::vector<pulls::PullAction> asked;
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) {
        if (const auto* r = std::get_if<pulls::pulls_event::Request>(&e)) asked.push_back(r->action);
    });
    // The picks here all use the menu built by the comparison above, so no new one is made between
    // them. The double check does not start anything in the view: it leaves as a review request
    // with its own kind.
    pick("Double-check: try to disprove each finding");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<pulls::pull_action::Review>(asked[0]).kind, "double_check");
    pick("2 rules remembered for this repository");
    EXPECT_NE(w->text("findings-rules-list").find("Prefer early returns."), std::string::npos);
    pick("Copy as Markdown");
    ASSERT_TRUE(services.clipboard->read_text());
    EXPECT_NE(services.clipboard->read_text()->find("The cat drops the ball"), std::string::npos);
    EXPECT_EQ(shown_notifications(*w), (std::vector<std::string>{"Copied the findings as Markdown"}));

    // Per finding: an open unposted one can be judged, edited and issued;
    // a posted one replied to; a fixed one offers nothing.
    const pulls::FindingsView& model = findings().read(app);
    // Reads the finding through the live model at each call, so a judgement made in between
    // changes the menu. The wording can be edited while the finding is not posted; once it is on
    // GitHub the reply takes that place.
    auto finding = [&](std::size_t i) {
        const pull_views::FindingMenuState state =
            pull_views::finding_menu_state(model, model.findings[i], findings().downgrade());
        return menu_of(
            [state](kit::PopupMenu m, gui::Window&, auto&) { return pull_views::finding_menu(state, std::move(m)); });
    };
    EXPECT_EQ(finding(0), (std::vector<std::string>{"Mark as fixed", "Won't fix\u2026", "Edit the wording\u2026", "---",
                                                    "Open an issue\u2026"}));
    EXPECT_EQ(finding(1), (std::vector<std::string>{"Mark as fixed", "Won't fix\u2026", "Reply on GitHub\u2026", "---",
                                                    "Open an issue\u2026"}));
    EXPECT_TRUE(finding(2).empty());

    // The menu has to be built again before the pick: the last one built belongs to F3 and is
    // empty. The same holds for the next pick below, as the state of F1 has changed by then.
    finding(0);
    pick("Edit the wording\u2026");
    ASSERT_TRUE(w->exists("ask-editor"));
    click("ask-title");
    w->type(" now");
    settle();
    click("ask-submit");
    EXPECT_EQ(store::findings_of_review(db, review_id).value()[0].title, "The cat drops the ball now");
    pictures(*w, "pull-findings-menus");

    finding(0);
    pick("Won't fix\u2026");
    EXPECT_EQ(w->text("ask-prompt"), "Why won't it be fixed? (optional)");
    click("ask-text");
    w->type("On purpose.");
    settle();
    click("ask-submit");
    const store::PrFinding judged = store::findings_of_review(db, review_id).value()[0];
    EXPECT_EQ(judged.status, "wont_fix");
    EXPECT_EQ(judged.reason, "On purpose.");

    // A fixed finding can only be reopened: no issue for it, so no menu.
    click("findings-filter-All");
    click("finding-head-F3");
    EXPECT_TRUE(w->exists("finding-reopen-F3"));
    EXPECT_FALSE(w->exists("finding-more-F3"));
    click("finding-head-F1");
    EXPECT_TRUE(w->exists("finding-more-F1")) << "a won't-fix finding can still become an issue";
}

TEST_F(PullViewsTest, a_finding_s_buttons_follow_its_state_and_the_other_judgements_are_in_its_menu) {
    store::PrFinding answered = a_finding("F2", "open");
    answered.status_source = "author";
    answered.status_by = "ann";
    store::PrFinding issued = a_finding("F5", "wont_fix");
    issued.issue_number = 7;
    store_review({a_finding("F1", "open"), answered, a_finding("F3", "not_problem"), a_finding("F4", "fixed"), issued});
    open_pull_two({560, 2400});
    click("pull-tab-findings");
    click("findings-filter-All");
    // Decided findings are folded and a folded card has no buttons, so the three are unfolded
    // through the model. The window is tall enough for all five cards to be drawn, since a card
    // out of view would look like one without buttons.
    findings().update(app, [](pulls::FindingsView& v, auto& cx) {
        v.unfolded = {"F3", "F4", "F5"};
        cx.notify();
    });
    settle();
    pictures(*w, "pull-finding-buttons");
    // The list holds words that no case expects, "reply", "fixed" and "wont", to prove that those
    // judgements are offered in the menu and not on the card. The found buttons are collected in
    // this order, so the lists in the cases must keep it too.
    const char* words[] = {"not_problem", "fix", "claim", "reopen", "remember", "more", "reply", "fixed", "wont"};
    struct Case {
        const char* label;
        std::vector<std::string> buttons;
    };
    // F2 has the claim button because its author answered and no agent has judged the answer yet.
    // F3, dismissed as no problem, can be remembered as a rule. F4 and F5 have no menu: a fixed
    // finding needs no issue, and F5 has issue 7 already, so the menu would be empty.
    const Case cases[] = {
        {"F1", {"not_problem", "fix", "more"}},
        {"F2", {"not_problem", "fix", "claim", "more"}},
        {"F3", {"reopen", "remember", "more"}},
        {"F4", {"reopen"}},
        {"F5", {"reopen"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w->exists(fmt::format("finding-{}", c.label))) << c.label;
        std::vector<std::string> buttons;
        for (const char* word : words)
            if (w->exists(fmt::format("finding-{}-{}", word, c.label))) buttons.emplace_back(word);
        EXPECT_EQ(buttons, c.buttons) << c.label;
    }
    // A decided finding's menu offers only the issue, with nothing to separate it from.
    const pulls::FindingsView& model = findings().read(app);
    const pull_views::FindingMenuState state =
        pull_views::finding_menu_state(model, model.findings[2], findings().downgrade());
    EXPECT_EQ(menu_of([state](kit::PopupMenu m, gui::Window&, auto&) {
                  return pull_views::finding_menu(state, std::move(m));
              }),
              (std::vector<std::string>{"Open an issue\u2026"}));
}

TEST_F(PullViewsTest, without_a_round_the_findings_menu_reads_again_and_copies) {
    open_pull_two();
    click("pull-tab-findings");
    ASSERT_TRUE(w->exists("findings-none"));
    EXPECT_TRUE(w->text("findings-none").starts_with("No agent has reviewed this pull request yet."));
    EXPECT_TRUE(w->exists("findings-more"));
    // Without a round there is nothing to double-check, update or read replies to, so those
    // entries are left out and not just disabled. Reading again stays, as a review may have been
    // stored or posted since.
    const pull_views::FindingsMoreState state = pull_views::findings_more_state(findings(), app);
    EXPECT_EQ(
        menu_of([state](kit::PopupMenu m, gui::Window&, auto&) {
            return pull_views::findings_more_menu(state, std::move(m));
        }),
        (std::vector<std::string>{"Read again", "Copy as Markdown", "---", "How reviews of this repository went"}));
}

TEST_F(PullViewsTest, the_line_menu_explains_copies_or_opens_the_box_whose_ask_goes_to_the_chat) {
    open_pull_two();
    click("pull-tab-files");
    const auto weak = pull_view().downgrade();
    const pull_views::LineMenuState lines{.path = "cat.c", .first = 12, .last = 20, .text = "a\nb", .view = weak};
    EXPECT_EQ(
        menu_of([lines](kit::PopupMenu m, gui::Window&, auto&) { return pull_views::line_menu(lines, std::move(m)); }),
        (std::vector<std::string>{"Explain lines 12-20", "Ask or comment on lines 12-20\u2026", "---",
                                  "Copy lines 12-20"}));
    std::vector<pulls::PullAction> asked;
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) {
        if (const auto* r = std::get_if<pulls::pulls_event::Request>(&e)) asked.push_back(r->action);
    });
    pick("Copy lines 12-20");
    EXPECT_EQ(services.clipboard->read_text(), "a\nb");
    pick("Explain lines 12-20");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<pulls::pull_action::AskAgent>(asked[0]).prompt, pulls::explain_lines_question);
    pick("Ask or comment on lines 12-20\u2026");
    ASSERT_TRUE(pull_view().read(app).composer);
    EXPECT_EQ(pull_view().read(app).composer->start, 12u);
}

TEST_F(PullViewsTest, the_walkthrough_tab_shows_the_stored_walkthrough_and_asks_for_one_when_there_is_none) {
    app.set_global(pulls::WalkthroughAuthor{.name = [](const runtime::App&) { return std::string("Codex"); }});
    open_pull_two();
    click("pull-tab-walkthrough");
    ASSERT_TRUE(w->exists("walkthrough-none"));
    EXPECT_EQ(w->text("walk-author"), "Written by Codex");
    std::vector<pulls::PullAction> asked;
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) {
        if (const auto* r = std::get_if<pulls::pulls_event::Request>(&e)) asked.push_back(r->action);
    });
    // The walkthrough's view has to know its pull request before the button can ask for anything,
    // so this is checked first. The click sends the request to the panel's holder and shows the
    // writing state in place of the button; nothing is written by the view itself.
    ASSERT_TRUE(pull_view().read(app).walkthrough->read(app).pull);
    click("walk-ask");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<pulls::pull_action::Walkthrough>(asked[0]));
    EXPECT_TRUE(w->exists("walkthrough-writing"));
    EXPECT_FALSE(w->exists("walk-ask"));

    auto project = store::open_project(db, temp.path());
    ASSERT_TRUE(project);
    // A walkthrough is stored as a review of the kind "walkthrough", with its text in the data of
    // the round. It is made for abc1234, which is not the current head, so the page shows it but
    // calls it outdated. The reload is what ends the writing state.
    auto made =
        store::insert_review(db, project->id, {.host = "127.0.0.1", .owner = "octo", .repo = "cat", .number = 2}, "t",
                             "abc1234", "walkthrough", "Claude");
    ASSERT_TRUE(made);
    ASSERT_TRUE(store::finish_review_with_data(
        db, made->id, "", review::Walkthrough::to_json("## What changes\n\nThe cat now **fetches**; see `cat.c`.")));
    pull_view().update(app, [](pulls::PullView& v, auto& cx) { v.reload(cx); });
    settle();
    EXPECT_FALSE(w->exists("walkthrough-writing"));
    EXPECT_TRUE(w->exists("walkthrough-outdated")) << "written for another head";
    EXPECT_TRUE(w->text("walk-facts").starts_with("At abc1234new commits since: ask again for them"))
        << w->text("walk-facts");
    EXPECT_NE(w->text("pull-walkthrough").find("fetches"), std::string::npos);
    pictures(*w, "pull-walkthrough");
    // What is copied is the Markdown as it was written, stars and backquotes included, not the
    // drawn text. Asking again sends a second request, and the button says so for as long as it is
    // being written.
    click("walk-copy");
    EXPECT_EQ(services.clipboard->read_text(), "## What changes\n\nThe cat now **fetches**; see `cat.c`.");
    click("walk-again");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(w->text("walk-again"), "Writing\u2026");
}

TEST_F(PullViewsTest, the_templates_page_lists_edits_and_brings_back_templates) {
    auto page = pulls::TemplatesPage::create(app, db);
    auto shown = pull_views::TemplatesView::create(app, page);
    gui::testing::TestWindow tw(app, shown, {560, 640});
    auto redraw = [&] {
        app.run_until_idle();
        tw.draw();
    };
    redraw();
    EXPECT_EQ(tw.text("template-origin-review"), "Review \u00b7 shipped");
    EXPECT_EQ(tw.text("template-origin-explain"), "Answer \u00b7 shipped");
    EXPECT_FALSE(tw.exists("template-restore-security"));
    pictures(tw, "review-templates");

    // Removing a shipped template does not lose it: the list drops it and offers a button that
    // brings it back. That button names the template by its title, although the ids use its key.
    tw.click("template-remove-security");
    redraw();
    EXPECT_FALSE(tw.exists("template-security"));
    EXPECT_EQ(tw.text("template-restore-security"), "Bring back \u201cSecurity review\u201d");
    tw.click("template-restore-security");
    redraw();
    EXPECT_TRUE(tw.exists("template-security"));

    // A shipped template can be edited but its kind cannot, so the form has no choice of kinds.
    // The reset button is missing until there is an edit to undo: after the changed name is saved,
    // the origin reads "edited" and the reopened form has it.
    tw.click("template-review");
    redraw();
    ASSERT_TRUE(tw.exists("template-form"));
    EXPECT_FALSE(tw.exists("template-kinds")) << "a shipped template keeps its kind";
    EXPECT_FALSE(tw.exists("template-reset"));
    tw.click("template-name");
    tw.type(" twice");
    redraw();
    tw.click("template-save");
    redraw();
    EXPECT_EQ(tw.text("template-origin-review"), "Review \u00b7 edited");
    tw.click("template-review");
    redraw();
    EXPECT_TRUE(tw.exists("template-reset"));
    tw.click("template-cancel");
    redraw();

    tw.click("template-new");
    redraw();
    EXPECT_EQ(tw.text("template-form-title"), "New template");
    const auto* answer = tw.find("template-kind-An answer");
    ASSERT_TRUE(answer);
    EXPECT_NE(tw.text("template-hint").find("A request about the pull request"), std::string::npos);
    // Saved without a name, the form stays open and says why. The hint follows the kind: a new
    // template starts as an answer, and choosing the review kind changes the hint to the one about
    // the reviewing guide.
    tw.click("template-save");
    redraw();
    EXPECT_EQ(tw.text("template-error"), "A template needs a name.");
    pictures(tw, "review-templates-form");
    tw.click("template-kind-A review with findings");
    redraw();
    EXPECT_NE(tw.text("template-hint").find("The reviewing guide"), std::string::npos);
}

TEST_F(PullViewsTest, the_finish_dialog_ticks_findings_by_the_kept_threshold_and_sends_the_review_it_closes) {
    store::PrFinding critical = a_finding("F1", "open");
    critical.severity = "critical";
    store::PrFinding minor = a_finding("F2", "open");
    minor.severity = "minor";
    minor.title = "A small slip";
    store_review({critical, minor});
    // The author has to be someone else, as a review of one's own pull request cannot approve it.
    // This is set before opening, because the page reads the author then.
    pull_two_by("ann");
    open_pull_two({700, 900});
    pull_view().update(app, [](pulls::PullView& v, auto& cx) {
        v.open_composer(cx, "cat.c", 4, 4);
        v.composer_text = "\n  Why here?\nmore";
        v.save_composer(cx);
    });
    click("pull-finish");
    ASSERT_TRUE(w->exists("finish-review"));
    click("finish-cancel");
    EXPECT_FALSE(w->exists("finish-review")) << "cancel closes the dialog without sending";
    click("pull-finish");
    ASSERT_TRUE(w->exists("finish-review"));
    ASSERT_TRUE(pull_view().read(app).finish);
    const auto finish = *pull_view().read(app).finish;
    // The default threshold ticks findings from minor upwards, so both are ticked. The draft's
    // first line is empty and its second is indented, so the list shows "Why here?", the first
    // line with text in it.
    EXPECT_EQ(w->text("finish-least"), "Tick: minor and above");
    EXPECT_EQ(finish.read(app).ticked, (std::set<std::string>{"F1", "F2"}));
    EXPECT_NE(w->text("finish-drafts").find("Why here?"), std::string::npos) << "the first line that is not blank";
    click("finish-approve");
    EXPECT_EQ(finish.read(app).event, github::ReviewEvent::Approve);
    // The warning counts open findings that are critical or major, so the minor one is left out
    // and the count is 1. The three comments in the line about sending are the two ticked findings
    // and the one draft.
    EXPECT_EQ(w->text("finish-approve-warning"), "The agent found 1 critical or major problem that is still open.");
    EXPECT_EQ(w->text("finish-send"), "Approve");
    EXPECT_EQ(w->text("finish-summary-line"),
              "Sends an approval with 3 comments on the code, in one post, and a summary comment.");
    pictures(*w, "pull-finish");

    EXPECT_EQ(menu_of([weak = finish.downgrade()](kit::PopupMenu m, gui::Window&, auto&) {
                  return pull_views::finish_least_menu(weak, std::move(m));
              }),
              (std::vector<std::string>{"All, nits too", "Minor and above", "Major and above", "Critical only"}));
    // Picking a threshold ticks afresh by severity and keeps the choice in the store for the next
    // dialog. It does not bind the user: F2 can still be ticked by hand below it.
    pick("Critical only");
    EXPECT_EQ(finish.read(app).ticked, (std::set<std::string>{"F1"}));
    EXPECT_EQ(pulls::read_finish_least(db), "critical");
    click("finish-pick-F2");
    EXPECT_EQ(finish.read(app).ticked, (std::set<std::string>{"F1", "F2"}));

    // Sent without the findings, so that only the review goes to GitHub.
    std::atomic<int> posted = 0;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/2/reviews", [&](const auto&) {
        ++posted;
        return FakeGitHub::json(200, R"({"id":77,"state":"APPROVED"})");
    });
    finish.update(app, [](pulls::FinishView& f, auto& cx) {
        f.findings.clear();
        f.ticked.clear();
        f.set_summary(cx, false);
    });
    // After GitHub took the review, the dialog closes, the model lets go of it and the drafts are
    // cleared, in the page and in the store, where an empty list is left. Drafts that stayed would
    // be sent again with the next review.
    click("finish-send");
    app.run_until_idle();
    settle();
    EXPECT_EQ(posted.load(), 1);
    EXPECT_FALSE(w->exists("finish-review")) << "the dialog closes once GitHub took the review";
    EXPECT_FALSE(pull_view().read(app).finish);
    EXPECT_TRUE(pull_view().read(app).drafts.empty());
    EXPECT_EQ(store::get_setting(db, "review.drafts.127.0.0.1/octo/cat#2"), "[]");
}

TEST_F(PullViewsTest, on_the_user_s_own_pull_request_the_finish_dialog_only_comments) {
    store::PrFinding critical = a_finding("F1", "open");
    critical.severity = "critical";
    store_review({critical});
    open_pull_two({700, 900});  // opened by "Me", the saved account
    click("pull-finish");
    ASSERT_TRUE(pull_view().read(app).finish);
    const auto finish = *pull_view().read(app).finish;
    EXPECT_FALSE(w->exists("finish-approve"));
    EXPECT_FALSE(w->exists("finish-request"));
    EXPECT_FALSE(w->exists("finish-comment"));
    EXPECT_EQ(w->text("finish-own-pull"), "This is your own pull request: a review of it can only comment.");
    pictures(*w, "pull-finish-own");
    // Not even a caller can make it approve: GitHub would refuse it.
    finish.update(app, [](pulls::FinishView& f, auto& cx) { f.set_event(cx, github::ReviewEvent::Approve); });
    EXPECT_EQ(finish.read(app).event, github::ReviewEvent::Comment);

    std::string sent_event;
    gh.on("POST", "/api/v3/repos/octo/cat/pulls/2/reviews", [&](const github::testing::RecordedRequest& request) {
        sent_event = base::parse_json(request.body).value_or(base::Json())["event"].get<std::string>();
        return FakeGitHub::json(200, R"({"id":78,"state":"COMMENTED"})");
    });
    finish.update(app, [](pulls::FinishView& f, auto& cx) {
        f.findings.clear();
        f.ticked.clear();
        f.set_summary(cx, false);
        f.message = "Looks fine to me.";
    });
    click("finish-send");
    app.run_until_idle();
    settle();
    EXPECT_EQ(sent_event, "COMMENT");
}

TEST_F(PullViewsTest, a_failure_notice_replaces_the_one_before_and_a_success_stands_beside_it) {
    open_named();
    auto emit = [&](repo::Notice notice) {
        // The notice is sent through the panel's own context, just as the model would send it, so
        // the view's handling is tested without a failing request. The first error is gone
        // although the second has another text, and the success does not push the error away.
        // Without a source, as in the last notice, the text has no prefix.
        panel.update(app, [&](PullsPanel&, auto& cx) { cx.emit(notice); });
        settle();
    };
    emit({repo::Notice::Kind::Error, "GitHub", "GitHub could not be reached at 127.0.0.1:1."});
    emit({repo::Notice::Kind::Error, "GitHub", "GitHub returned 502."});
    emit({repo::Notice::Kind::Success, std::nullopt, "Opened #5"});
    EXPECT_EQ(shown_notifications(*w), (std::vector<std::string>{"GitHub: GitHub returned 502.", "Opened #5"}));
}

TEST(IssueLabels, a_label_s_colour_reads_its_low_24_bits_or_falls_back) {
    // The text is read as a hexadecimal number and its low 24 bits are the colour: 1ff0000 loses
    // its top digit and is plain red. A leading plus is accepted. Refused are empty text, a sign
    // without digits, other letters, a negative number and 123456789, whose nine digits do not fit
    // into 32 bits.
    EXPECT_EQ(pull_views::label_color("ff0000"), QColor(255, 0, 0));
    EXPECT_EQ(pull_views::label_color("1ff0000"), QColor(255, 0, 0));
    EXPECT_EQ(pull_views::label_color("+00FF00"), QColor(0, 255, 0));
    for (const char* bad : {"", "+", "zzz", "123456789", "-1"}) EXPECT_FALSE(pull_views::label_color(bad)) << bad;
}

TEST_F(PullViewsTest, a_label_chip_is_filled_with_its_colour_and_its_name_stands_out_on_it) {
    struct Case {
        const char* color;
        bool dark_text;
    };
    // GitHub's own "enhancement", "bug", "documentation" and "invalid", the
    // ends, and a mid-tone that neither the dark text nor white reach 4.5:1 on.
    const std::vector<Case> cases = {{"a2eeef", true},  {"d73a4a", false}, {"0075ca", false},
                                     {"e4e669", true},  {"000000", false}, {"ffffff", true},
                                     {"5319e7", false}, {"7057ff", false}, {"808080", true}};
    // Each colour is drawn as a real chip, so the fill and text colours come from the laid-out
    // element and not just from the helpers. Which side the text is on is told by its lightness,
    // below 128 for dark. The contrast of 4.5 is the usual limit for small text to be readable,
    // and it is required for every colour in the table.
    for (const Case& c : cases) {
        auto view = gui::testing::make_view(app, [&](gui::Window&) {
            return pull_views::label_chip(app, github::Label{"enhancement", c.color}, "chip");
        });
        gui::testing::TestWindow cw(app, view, {200, 60});
        const gui::Style& style = cw.get("chip").style();
        const QColor fill = pull_views::label_color(c.color).value();
        ASSERT_TRUE(style.background) << c.color;
        EXPECT_EQ(style.background->color, fill) << c.color;
        ASSERT_TRUE(cw.get("chip").text.color.isValid());
        const QColor text = cw.get("chip").text.color;
        EXPECT_EQ(text.lightness() < 128, c.dark_text) << c.color;
        EXPECT_GE(pull_views::contrast_ratio(fill, text), 4.5) << c.color;
        EXPECT_EQ(cw.get("chip").element->label, "Label: enhancement");
    }
    // By the usual contrast formula this grey has a luminance of about 0.216. Black on it gives
    // 0.266 / 0.05, about 5.3, and white gives 1.05 / 0.266, about 3.9. So pure black is the
    // colour that passes 4.5 here.
    EXPECT_EQ(pull_views::label_text_color(QColor(0x80, 0x80, 0x80)), QColor(Qt::black));
    EXPECT_NEAR(pull_views::contrast_ratio(QColor(0xa2, 0xee, 0xef), Qt::white), 1.3, 0.05)
        << "the colour as text on white, as it was drawn, hardly shows";
}

TEST_F(PullViewsTest, the_issues_tab_lists_searches_and_opens_an_issue_with_its_menu) {
    std::atomic<std::size_t> count = 8;
    gh.on("GET", "/api/v3/repos/octo/cat/issues", [&](const auto&) {
        std::string items = "[";
        for (std::size_t i = 1; i <= count.load(); ++i) {
            if (i > 1) items += ",";
            // Issue 2 is closed and issue 1 has a comment; the rest are open and without any. The
            // day is i % 9 + 1, which keeps it to one digit after the zero: issue 8 gets 09 and
            // issue 9 gets 01. Two of the four labels have colours that cannot be read, "zzz" and
            // an empty one, so the list must be able to draw such labels.
            items += fmt::format(
                R"({{"number":{},"title":"Issue {}","state":"{}","user":{{"login":"ann"}},)"
                R"("comments":{},"updated_at":"2024-05-0{}T00:00:00Z","labels":[{{"name":"bug","color":"d73a4a"}},)"
                R"({{"name":"a","color":"zzz"}},{{"name":"b","color":""}},{{"name":"c","color":"000000"}}]}})",
                i, i, i == 2 ? "closed" : "open", i == 1 ? 1 : 0, i % 9 + 1);
        }
        return FakeGitHub::json(200, items + "]");
    });
    gh.on("GET", "/api/v3/repos/octo/cat/issues/1",
          FakeGitHub::json(200, R"({"number":1,"title":"Issue 1","state":"open","user":{"login":"ann"},)"
                                R"("body":"The door **sticks**.","assignees":[{"login":"Me"}]})"));
    gh.on("GET", "/api/v3/repos/octo/cat/issues/1/comments",
          FakeGitHub::json(200, R"([{"id":5,"user":{"login":"bo"},"body":"Same here"}])"));
    open_named();
    click("repo-section-issues");
    ASSERT_TRUE(w->exists("issues-list"));
    EXPECT_TRUE(w->exists("issue-1"));
    EXPECT_FALSE(w->exists("issues-search")) << "eight issues need no search";
    EXPECT_NE(w->text("issue-1").find("1 comment"), std::string::npos);
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "issue-2", "issue-closed-icon")));
    pictures(*w, "issues-list");

    // The search box appears from the ninth issue on. The handler reads the count at each request,
    // so raising it and refreshing is enough to get there.
    count = 9;
    click("issues-refresh");
    EXPECT_TRUE(w->exists("issues-search"));
    click("issue-1");
    ASSERT_TRUE(w->exists("issue-page"));
    EXPECT_NE(w->text("issue-comment-5").find("Same here"), std::string::npos);
    EXPECT_EQ(w->text("issue-state"), "Open");
    EXPECT_EQ(w->text("issue-assignees-line"), "Assigned to Me");
    EXPECT_NE(w->text("issue-opened").find("ann opened this"), std::string::npos);
    EXPECT_FALSE(w->exists("issue-reading")) << "the comments are read";
    pictures(*w, "issue-page");
    const auto& issues = *panel.read(app).issues_view;
    EXPECT_EQ(menu_of([weak = issues.downgrade()](kit::PopupMenu m, gui::Window&, auto&) {
                  return pull_views::issue_menu(true, weak, std::move(m));
              }),
              (std::vector<std::string>{"Take it off me", "---", "Refresh"}));
    click("issue-back");
    EXPECT_TRUE(w->exists("issues-list"));

    // The new issue's picker: nine people bring the search box, eight chips and the rest counted.
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", [](const auto&) {
        std::string users = R"([{"login":"Me"})";
        // Adds aa to hh after Me, nine people in all. Eight of them get a chip, Me and aa to gg,
        // so hh is the one left out and the line says "and 1 more".
        for (char c = 'a'; c < 'i'; ++c) users += fmt::format(R"(,{{"login":"{}{}"}})", c, c);
        return FakeGitHub::json(200, users + "]");
    });
    std::string created;
    gh.on("POST", "/api/v3/repos/octo/cat/issues", [&](const auto& r) {
        created = r.body;
        return FakeGitHub::json(201, R"({"number":1,"title":"Door","state":"open","user":{"login":"Me"}})");
    });
    click("issue-new");
    ASSERT_TRUE(w->exists("issue-dialog"));
    EXPECT_TRUE(w->exists("issue-people"));
    EXPECT_EQ(w->text("issue-assign-Me"), "Me (you)");
    EXPECT_FALSE(w->exists("issue-assign-hh"));
    EXPECT_EQ(w->text("issue-assignees-more"), "and 1 more: type a name");
    EXPECT_FALSE(w->exists("issue-warning")) << "a new issue from the list is never warned about";
    const auto submit_disabled = [&] {
        const auto& e = w->get("issue-submit").element;
        return e->interactivity && e->interactivity->disabled;
    };
    EXPECT_TRUE(submit_disabled()) << "no title yet";
    // The choice is made before the search so that the two can clash: "H" matches hh whatever the
    // case, and does not match gg. The chosen gg must stay in sight all the same, or the user
    // could send an issue without seeing who it is assigned to.
    click("issue-assign-gg");
    EXPECT_EQ(issues.read(app).form->read(app).chosen, (std::set<std::string>{"gg"}));
    click("issue-people");
    w->type("H");
    settle();
    EXPECT_TRUE(w->exists("issue-assign-gg")) << "a chosen one stays whatever the query";
    EXPECT_TRUE(w->exists("issue-assign-hh"));
    EXPECT_FALSE(w->exists("issue-assign-aa"));
    EXPECT_FALSE(w->exists("issue-assignees-more"));
    click("issue-title-box");
    w->type("Door sticks");
    settle();
    pictures(*w, "issue-form");
    EXPECT_FALSE(submit_disabled());
    EXPECT_EQ(w->text("issue-submit"), "Open issue");
    // GitHub refuses it: the dialog stays open, filled, with the reason.
    gh.on("POST", "/api/v3/repos/octo/cat/issues",
          [](const auto&) { return FakeGitHub::validation_failed({"title is too long"}); });
    // A refused form loses nothing: the dialog stays with the reason, the title and the chosen
    // people are kept, and the button can be used again. The next click then sends the same
    // content once the answer is a good one.
    click("issue-submit");
    settle();
    ASSERT_TRUE(w->exists("issue-dialog")) << "a refused form keeps its dialog";
    EXPECT_NE(w->text("issue-failure").find("title is too long"), std::string::npos) << w->text("issue-failure");
    EXPECT_EQ(issues.read(app).form->read(app).title, "Door sticks");
    EXPECT_EQ(issues.read(app).form->read(app).chosen, (std::set<std::string>{"gg"}));
    EXPECT_FALSE(submit_disabled());
    pictures(*w, "issue-form-refused");
    gh.on("POST", "/api/v3/repos/octo/cat/issues", [&](const auto& r) {
        created = r.body;
        return FakeGitHub::json(201, R"({"number":1,"title":"Door","state":"open","user":{"login":"Me"}})");
    });
    click("issue-submit");
    settle();
    EXPECT_FALSE(w->exists("issue-dialog")) << "a form GitHub took closes its dialog";
    // The body is parsed and written out again, which takes spacing out of the comparison. It has
    // the title and the person from before the refusal. GitHub answers with number 1, so the page
    // that opens is filled from the answers already set for issue 1.
    EXPECT_EQ(base::parse_json(created).value_or(base::Json()).dump(),
              R"({"title":"Door sticks","body":"","assignees":["gg"]})");
    EXPECT_TRUE(w->exists("issue-page")) << "the new issue is opened";

    // Copying the issue for an agent.
    click("issue-copy");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain,
              "# Issue 1 (#1)\n\nOpened by ann\n\n\nThe door **sticks**.\n\n---\n\n**bo** commented:\n\nSame here\n");
    EXPECT_EQ(shown_notifications(*w).back(), "Copied issue #1 with its comments: paste it into a chat");

    // Handing it to a task leaves as the panel's request, with the same Markdown.
    std::vector<pulls::PullAction> asked;
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) {
        if (const auto* r = std::get_if<pulls::pulls_event::Request>(&e)) asked.push_back(r->action);
    });
    // The view does not start the task. The request carries the issue and its text with the
    // comments, equal to what the copy button put on the clipboard just before, so both ways give
    // an agent the same thing.
    click("issue-fix");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<pulls::pull_action::FixIssue>(asked[0]).markdown, services.clipboard->text->plain);
    EXPECT_EQ(std::get<pulls::pull_action::FixIssue>(asked[0]).issue.number, 1u);
}

TEST_F(PullViewsTest, a_failing_check_opens_under_its_row_with_what_it_said) {
    // Three checks in two forms: build and lint are check runs, one passed and one failed, while
    // legacy is an older commit status. A status has no run id, so it cannot offer to run again.
    // Annotations are served for run 8 alone, the one that failed.
    gh.on("GET", "/api/v3/repos/octo/cat/commits/" + pulls_test::sha_of(2) + "/check-runs",
          FakeGitHub::json(200, R"({"total_count":2,"check_runs":[{"id":7,"name":"build","status":"completed",)"
                                R"("conclusion":"success","html_url":"https://x.example/runs/7","details_url":"",)"
                                R"("app":{"slug":"other"}},{"id":8,"name":"lint","status":"completed",)"
                                R"("conclusion":"failure","html_url":"https://x.example/runs/8","details_url":"",)"
                                R"("output":{"title":"2 problems","summary":"Lint found two problems."},)"
                                R"("app":{"slug":"other"}}]})"));
    gh.on("GET", "/api/v3/repos/octo/cat/check-runs/8/annotations",
          FakeGitHub::json(200, R"([{"path":"cat.c","start_line":4,"annotation_level":"failure",)"
                                R"("message":"unused variable"}])"));
    gh.on("GET", "/api/v3/repos/octo/cat/commits/" + pulls_test::sha_of(2) + "/status",
          FakeGitHub::json(200, R"({"state":"success","statuses":[{"context":"legacy","state":"success",)"
                                R"("target_url":"https://x.example/legacy"}]})"));
    open_pull_two({560, 1300});
    EXPECT_EQ(w->text("pull-checks-heading"), "Checks \u00b7 1 failing");
    EXPECT_TRUE(w->exists(repo_views_test::inside(*w, "pull-check-build", "check-rerun")));
    EXPECT_EQ(w->text("pull-check-legacy").find("Run again"), std::string::npos)
        << "a commit status has no run to ask for again: " << w->text("pull-check-legacy");
    EXPECT_EQ(w->text(repo_views_test::inside(*w, "pull-check-lint", "pull-check-state")), "failed");
    EXPECT_EQ(w->text(repo_views_test::inside(*w, "pull-check-build", "pull-check-state")), "passed");
    // What a row does depends on its result. The passed one opens its page in the browser, as
    // there is nothing to read here. The failed one has a toggle that shows the summary and
    // annotations below it, and a separate button for its page.
    click("pull-check-build");
    ASSERT_EQ(services.desktop->opened.size(), 1u) << "a passed check opens its page";
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), "https://x.example/runs/7");
    ASSERT_TRUE(w->exists("check-toggle-lint"));
    EXPECT_FALSE(w->exists("check-details-lint"));
    click("check-toggle-lint");
    ASSERT_TRUE(w->exists("check-details-lint"));
    EXPECT_NE(w->text("check-details-lint").find("cat.c:4"), std::string::npos) << w->text("check-details-lint");
    EXPECT_NE(w->text("check-details-lint").find("unused variable"), std::string::npos);
    EXPECT_TRUE(w->exists("check-open-lint"));
    pictures(*w, "pull-check-details");
    click("check-toggle-lint");
    EXPECT_FALSE(w->exists("check-details-lint"));
}

TEST_F(PullViewsTest, the_checks_chip_brings_the_checks_into_view) {
    gh.on("GET", "/api/v3/repos/octo/cat/commits/" + pulls_test::sha_of(2) + "/check-runs",
          FakeGitHub::json(200, R"({"total_count":1,"check_runs":[{"id":8,"name":"lint","status":"completed",)"
                                R"("conclusion":"failure","html_url":"https://x.example/runs/8","details_url":"",)"
                                R"("app":{"slug":"other"}}]})"));
    // The window is kept low so that the checks do not fit below the header. As parts out of view
    // are not drawn, the missing element is the proof that the click on the chip has scrolled to
    // them.
    open_pull_two({560, 420});
    ASSERT_EQ(w->text("pull-checks-chip"), "1 check failing");
    ASSERT_FALSE(w->exists("pull-checks")) << "the checks start below the conversation's fold";
    click("pull-checks-chip");
    EXPECT_TRUE(w->exists("pull-checks"));
}

TEST_F(PullViewsTest, since_your_review_narrows_the_files_to_what_changed_after_the_reviewed_commit) {
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2/files",
          FakeGitHub::json(200, R"([{"filename":"a.c","status":"modified","sha":"s1","patch":"@@ -1 +1 @@\n-a\n+b"},)"
                                R"({"filename":"b.c","status":"modified","sha":"s2","patch":"@@ -1 +1 @@\n-c\n+d"}])"));
    gh.on("GET", "/api/v3/repos/octo/cat/compare/abc1234..." + pulls_test::sha_of(2),
          FakeGitHub::json(200, R"({"files":[{"filename":"b.c","status":"modified","sha":"s2",)"
                                R"("patch":"@@ -1 +1 @@\n-c\n+d"}]})"));
    open_pull_two();
    click("pull-tab-files");
    EXPECT_FALSE(w->exists("files-since")) << "no review yet";
    EXPECT_EQ(w->text("files-jump"), "0 of 2 read");

    store_review({a_finding("F1", "open")});
    // The review is stored after the page was opened, so the findings have to be read again before
    // the page knows of it. The button needs the reviewed commit, abc1234, as one end of the
    // comparison; the other end is the head.
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.reload(cx); });
    settle();
    ASSERT_TRUE(w->exists("files-since"));
    click("files-since");
    EXPECT_EQ(w->text("files-jump"), "0 of 1 read");
    EXPECT_EQ(w->text("file-path-0"), "b.c");

    // The author pushes: a reload compares the same review's commit with the new head.
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2",
          FakeGitHub::json(200, R"({"number":2,"title":"Teach the cat to fetch","state":"open","user":{"login":"Me"},)"
                                R"("head":{"ref":"fetch","sha":")" +
                                    pulls_test::sha_of(3) + R"(","label":""},"base":{"ref":"main","sha":"1"}})"));
    gh.on("GET", "/api/v3/repos/octo/cat/compare/abc1234..." + pulls_test::sha_of(3),
          FakeGitHub::json(200, R"({"files":[{"filename":"b.c","status":"modified","sha":"s2",)"
                                R"("patch":"@@ -1 +1 @@\n-c\n+d"},{"filename":"c.c","status":"added","sha":"s3",)"
                                R"("patch":"@@ -0,0 +1 @@\n+e"}]})"));
    // The comparison can be asked for once the new head is known, so it follows the read of the
    // pull request. The second settle gives that later read and its drawing their turn.
    pull_view().update(app, [](pulls::PullView& v, auto& cx) { v.reload(cx); });
    settle();
    settle();
    EXPECT_EQ(w->text("files-jump"), "0 of 2 read");
    EXPECT_EQ(w->text("file-path-1"), "c.c");
    EXPECT_TRUE(w->exists("files-since")) << "still narrowed";

    // The full list has two files, as the narrowed one has by now, so the count does not tell them
    // apart. The first path does: a.c is missing from the narrowed list.
    click("files-since");
    EXPECT_EQ(w->text("files-jump"), "0 of 2 read");
    EXPECT_EQ(w->text("file-path-0"), "a.c");

    // A long diff opened in one list is not opened for whatever file takes
    // its place in the next; a file picked by name is opened whole.
    const auto shown = [&] { return pull_view().read(app).long_files_shown; };
    // Opened long diffs are kept by index, and the same index means another file in the other
    // list: 0 is a.c in the full list and b.c in the narrowed one. So the set is emptied when the
    // list changes. Below, index 1 stands for c.c while narrowed, and for b.c after show_file has
    // gone back to the full list and opened that file.
    pull_view().update(app, [](pulls::PullView& v, auto& cx) { v.show_long_diff(cx, 0); });
    click("files-since");
    settle();
    EXPECT_EQ(w->text("file-path-0"), "b.c");
    EXPECT_TRUE(shown().empty());
    pull_view().update(app, [](pulls::PullView& v, auto& cx) { v.show_long_diff(cx, 1); });
    pull_view().update(app, [](pulls::PullView& v, auto& cx) { v.show_file(cx, "b.c"); });
    settle();
    EXPECT_EQ(w->text("file-path-0"), "a.c") << "picking a file lists them all again";
    EXPECT_EQ(shown(), (std::set<std::size_t>{1}));
}

}  // namespace

TEST_F(PullViewsTest, the_files_tab_s_keys_step_through_the_files_and_mark_them_read_but_leave_a_box_s_letters_alone) {
    gh.on(
        "GET", "/api/v3/repos/octo/cat/pulls/2/files",
        FakeGitHub::json(200, R"([{"filename":"a.c","status":"modified","sha":"s1","patch":"@@ -1 +1 @@\n-a\n+b"},)"
                              R"({"filename":"b.c","status":"modified","sha":"s2","patch":"@@ -1 +1 @@\n-a\n+b"},)"
                              R"({"filename":"c.c","status":"modified","sha":"s3","patch":"@@ -1 +1 @@\n-a\n+\tb"}])"));
    // The bindings are put into the app before the page is opened: the defaults first, then those
    // of the pull pages. The click on a file's path below puts the focus into the files tab, as
    // the keys work where the focus is.
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(pull_views::pull_key_bindings());
    app.set_global(std::move(keymap));
    open_pull_two();
    click("pull-tab-files");
    click("file-path-0");
    const auto current = [&] { return pull_view().read(app).current_file.value_or(0); };
    const auto press = [&](std::string_view keys) {
        w->press(keys);
        settle();
    };

    // The two steps reach the last file, index 2, and a third has nowhere to go. It still counts
    // as a jump, so the file is scrolled to its start again. With Ctrl the key is not the step
    // key. Three times k from there gives 1, 0 and 0 again.
    press("j");
    EXPECT_EQ(current(), 1u);
    press("shift-j");
    EXPECT_EQ(current(), 2u) << "shift is not looked at";
    const std::uint64_t jumps = pull_view().read(app).jumps;
    press("j");
    EXPECT_EQ(current(), 2u) << "no wrapping past the last file";
    EXPECT_GT(pull_view().read(app).jumps, jumps) << "the last file is scrolled to its start again";
    press("ctrl-j");
    press("k");
    press("k");
    press("k");
    EXPECT_EQ(current(), 0u);

    // "v" marks and moves on; on the last file it stays; on a read file it unmarks in place.
    press("v");
    EXPECT_EQ(current(), 1u);
    EXPECT_EQ(store::get_setting(db, "review.viewed.127.0.0.1/octo/cat#2"), R"(["a.c@s1"])");
    press("v");
    press("v");
    EXPECT_EQ(current(), 2u);
    EXPECT_EQ(w->text("files-jump"), "3 of 3 read");
    press("v");
    EXPECT_EQ(current(), 2u);
    EXPECT_EQ(store::get_setting(db, "review.viewed.127.0.0.1/octo/cat#2"), R"(["a.c@s1","b.c@s2"])");

    // A letter typed into the line comment's box goes into the box.
    click("line-2-0-1");
    click("line-composer-text");
    w->type("jk");
    settle();
    EXPECT_EQ(current(), 2u);
    EXPECT_EQ(pull_view().read(app).composer_text, "jk");
    click("line-suggest");
    EXPECT_EQ(pull_view().read(app).composer_text, "jk\n\n```suggestion\n\tb\n```\n")
        << "the patch's own bytes, the tab kept";

    // Other tabs leave the keys to others.
    click("line-cancel");
    click("pull-tab-conversation");
    click("pull-conversation");
    press("k");
    EXPECT_EQ(current(), 2u);
}

TEST_F(PullViewsTest, j_and_k_select_the_visible_findings_without_wrapping_and_a_picked_one_shows_whatever_the_filter) {
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(pull_views::pull_key_bindings());
    app.set_global(std::move(keymap));
    std::vector<store::PrFinding> rows;
    for (int i = 1; i <= 12; ++i) rows.push_back(a_finding(fmt::format("F{}", i), i == 2 ? "fixed" : "open"));
    store_review(std::move(rows));
    open_pull_two({560, 500});
    click("pull-tab-findings");
    click("findings-list");
    const auto current = [&] { return findings().read(app).current.value_or("none"); };
    const auto press = [&](std::string_view keys) {
        w->press(keys);
        settle();
    };

    // The visible order under Open is F1, F3, F4 and so on to F12. With nothing current, k takes
    // the first as j would. From F1 the key j skips the fixed F2. The keys v and Ctrl+J belong to
    // other uses and change nothing here.
    press("k");
    EXPECT_EQ(current(), "F1") << "without a current finding both keys take the first";
    press("j");
    EXPECT_EQ(current(), "F3") << "the fixed F2 is not shown under Open";
    press("shift-k");
    EXPECT_EQ(current(), "F1");
    press("k");
    EXPECT_EQ(current(), "F1") << "no wrapping before the first";
    press("v");
    press("ctrl-j");
    EXPECT_EQ(current(), "F1");
    // Eleven findings are visible, so ten steps from F1 reach F12 and the other two show that it
    // does not start over. Twelve cards do not fit into the window, which makes the check of the
    // card's place one of scrolling as well.
    for (int i = 0; i < 12; ++i) press("j");
    EXPECT_EQ(current(), "F12") << "no wrapping past the last";
    ASSERT_TRUE(w->exists("finding-F12"));
    EXPECT_TRUE(w->bounds("findings-list").contains(w->bounds("finding-F12").center())) << "the card is scrolled to";
    pictures(*w, "pull-findings-selected");

    // A finding picked elsewhere shows all findings, so a decided one is found.
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.show_finding(cx, "F2"); });
    settle();
    EXPECT_EQ(findings().read(app).filter, pulls::FindingsFilter::All);
    EXPECT_EQ(current(), "F2");
    EXPECT_TRUE(w->bounds("findings-list").contains(w->bounds("finding-F2").center()));

    // Hidden by the filter: current, but nothing to scroll to.
    click("findings-filter-Open");
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.reveal_finding(cx, "F2"); });
    settle();
    EXPECT_EQ(current(), "F2");
    EXPECT_EQ(findings().read(app).filter, pulls::FindingsFilter::Open);
    press("j");
    EXPECT_EQ(current(), "F1") << "a current finding the list does not show counts as none";

    // Letters typed into a finding's box stay there.
    click("finding-not_problem-F1");
    click("ask-text");
    w->type("jj");
    settle();
    EXPECT_EQ(current(), "F1");
}

TEST_F(PullViewsTest, a_security_finding_opens_its_issue_form_warned_on_a_public_repository_and_the_issue_is_stored) {
    store::PrFinding security = a_finding("F1", "open");
    // The two findings differ in the case of one letter. The warning is for the exact word
    // "security" on a repository that is not private, so F2 gets the plain form. It is opened
    // first, which also shows that no warning is left over from another form.
    security.impact = "security";
    store::PrFinding shouted = a_finding("F2", "open");
    shouted.impact = "Security";
    store_review({security, shouted});
    gh.on("GET", "/api/v3/repos/octo/cat", FakeGitHub::json(200, R"({"name":"cat","private":false})"));
    gh.on("GET", "/api/v3/repos/octo/cat/assignees", FakeGitHub::json(200, R"([{"login":"ann"},{"login":"Me"}])"));
    std::string created;
    gh.on("POST", "/api/v3/repos/octo/cat/issues", [&](const auto& r) {
        created = base::parse_json(r.body).value_or(base::Json())["assignees"].dump();
        return FakeGitHub::json(201, R"({"number":77,"title":"x","state":"open","user":{"login":"Me"}})");
    });
    open_pull_two();
    click("pull-tab-findings");
    auto open_issue_of = [&](std::size_t i) {
        const pulls::FindingsView& model = findings().read(app);
        const pull_views::FindingMenuState state =
            pull_views::finding_menu_state(model, model.findings[i], findings().downgrade());
        menu_of(
            [state](kit::PopupMenu m, gui::Window&, auto&) { return pull_views::finding_menu(state, std::move(m)); });
        pick("Open an issue\u2026");
        settle();
    };

    EXPECT_FALSE(w->exists("findings-filter-Open")) << "nothing decided, no filter pills";
    open_issue_of(1);
    ASSERT_TRUE(w->exists("issue-dialog"));
    EXPECT_FALSE(w->exists("issue-warning")) << "only the exact word marks a security finding";
    click("issue-cancel");
    EXPECT_FALSE(w->exists("issue-dialog"));

    open_issue_of(0);
    ASSERT_TRUE(w->exists("issue-warning"));
    EXPECT_EQ(w->text("issue-submit"), "Open a public issue anyway");
    EXPECT_EQ(findings().read(app).issue_form->read(app).title, "The cat drops the ball");
    pictures(*w, "issue-form-advisory");
    // The people are clicked as ann, then Me, but sent as Me, then ann. They are kept in an
    // ordered set, where capitals come before small letters, so the request and the notice do not
    // depend on the order of the clicks.
    click("issue-assign-ann");
    click("issue-assign-Me");
    click("issue-submit");
    EXPECT_FALSE(w->exists("issue-dialog"));
    EXPECT_EQ(created, R"(["Me","ann"])");
    EXPECT_EQ(shown_notifications(*w).back(), "Opened issue #77, assigned to Me, ann");
    EXPECT_EQ(store::findings_of_review(db, review_id).value()[0].issue_number, 77);

    // The advisory button opens the private page and closes the dialog.
    store::PrFinding again = store::findings_of_review(db, review_id).value()[0];
    again.issue_number.reset();
    ASSERT_TRUE(store::update_finding(db, again));
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.reload(cx); });
    settle();
    open_issue_of(0);
    click("issue-advisory");
    EXPECT_FALSE(w->exists("issue-dialog"));
    ASSERT_FALSE(services.desktop->opened.empty());
    EXPECT_EQ(services.desktop->opened.back().toString().toStdString(),
              "http://127.0.0.1/octo/cat/security/advisories/new")
        << "over plain http, as the account's API is";
}

TEST_F(PullViewsTest, remember_why_keeps_the_finding_s_rule_which_the_rules_box_lists_with_forget) {
    store::PrFinding dismissed = a_finding("F1", "not_problem");
    dismissed.reason = "the ball is a toy";
    store_review({dismissed, a_finding("F2", "open")});
    open_pull_two();
    click("pull-tab-findings");
    click("findings-filter-Done");
    EXPECT_FALSE(w->exists("finding-remember-F2"));
    // The decided card has to be unfolded before its button is there. The editor starts with a
    // rule made from the finding's title and the reason given for dismissing it, joined by a
    // colon, and the user can still change it before it is stored for the repository.
    click("finding-head-F1");
    click("finding-remember-F1");
    EXPECT_EQ(w->text("ask-prompt"), "The rule later reviews are told (edit it to be general)");
    EXPECT_TRUE(w->exists("ask-propose"));
    EXPECT_EQ(w->text("ask-submit"), "Remember");
    EXPECT_EQ(findings().read(app).reply_text, "The cat drops the ball: the ball is a toy");
    click("ask-submit");
    EXPECT_EQ(shown_notifications(*w).back(), "Remembered: later reviews of this repository are told.");
    // The rules box is opened through the model here; the way through the menu is covered by
    // another test. Forgetting its one rule leaves the box with nothing to show, so it closes too.
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.toggle_rules(cx); });
    settle();
    EXPECT_NE(w->text("rule-0").find("The cat drops the ball: the ball is a toy"), std::string::npos);
    pictures(*w, "pull-findings-rules");
    click("forget-rule-0");
    EXPECT_FALSE(w->exists("findings-rules-list")) << "no rules, no box";
}

TEST_F(PullViewsTest, fixing_in_a_task_asks_the_holder_for_one_finding_or_every_open_one) {
    store_review({a_finding("F1", "open"), a_finding("F2", "fixed"), a_finding("F3", "open")});
    open_pull_two();
    std::vector<pulls::PullAction> asked;
    auto s = app.subscribe<pulls::PullsEvent>(panel, [&](const pulls::PullsEvent& e) {
        if (const auto* r = std::get_if<pulls::pulls_event::Request>(&e)) asked.push_back(r->action);
    });
    click("pull-tab-findings");
    // The button counts open findings alone, so the fixed F2 is left out of both the number and
    // the request. The request names the findings by label and has the pull request with it. After
    // F1 is judged one is left, and the wording changes from a number to "it".
    EXPECT_EQ(w->text("findings-fix-all"), "Fix 2 in a task");
    click("findings-fix-all");
    click("finding-fix-F3");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(std::get<pulls::pull_action::FixFindings>(asked[0]).findings, (std::vector<std::string>{"F1", "F3"}));
    EXPECT_EQ(std::get<pulls::pull_action::FixFindings>(asked[1]).findings, (std::vector<std::string>{"F3"}));
    EXPECT_EQ(std::get<pulls::pull_action::FixFindings>(asked[1]).pull.number, 2u);
    click("finding-not_problem-F1");
    click("ask-submit");
    EXPECT_EQ(w->text("findings-fix-all"), "Fix it in a task");

    // How reviews of this repository went, read afresh at each opening.
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.toggle_repo_stats(cx); });
    settle();
    // By now F1 is not a problem, F2 is fixed and F3 is open. Two are decided and one of these was
    // no problem, which makes the 50%; the open one is not part of that share. One round on one
    // pull request gives 1.0 rounds each.
    const std::string stats = w->text("findings-stats-panel");
    for (const char* line :
         {"Reviews of cat", "1 pull request \u00b7 3 findings \u00b7 1.0 rounds each",
          "1 fixed \u00b7 1 not a problem \u00b7 0 won't fix \u00b7 1 open \u00b7 0 missed by an earlier round",
          "50% of decided findings were not a problem", "Claude: 3 findings, 1 not a problem"})
        EXPECT_NE(stats.find(line), std::string::npos) << line << " in " << stats;
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.toggle_repo_stats(cx); });
    settle();
    EXPECT_FALSE(w->exists("findings-stats-panel"));
}

TEST_F(PullViewsTest, without_an_own_review_the_review_a_member_posted_is_shown_until_an_own_one_finishes) {
    store::PrReview posted;
    posted.round = 2;
    posted.head_sha = "0123456789abcdef";
    posted.summary = "Two things.";
    // Builds the body of a comment as another user would have posted it: marker line, summary,
    // then the data block with an open and a fixed finding. It is returned as a finished JSON
    // string with its quotes and escapes, which is why the templates below have no quotes around
    // the body's place.
    auto block = [&](std::string who, std::string title) {
        store::PrFinding f = a_finding("F1", "open");
        f.title = std::move(title);
        // A posted summary comment opens with its marker line.
        return base::Json("<!-- quillmarch-review v1 -->\nSummary.\n" +
                          review::write_data_block(posted, "request_changes", who, {f, a_finding("F2", "fixed")}, 0))
            .dump();
    };
    gh.on("GET", "/api/v3/repos/octo/cat/issues/2/comments",
          FakeGitHub::json(200, "[" +
                                    fmt::format(R"({{"id":11,"user":{{"login":"cy"}},"author_association":"MEMBER",)"
                                                R"("body":{}}},)",
                                                block("cy", "Shared by a member")) +
                                    fmt::format(R"({{"id":12,"user":{{"login":"zz"}},"author_association":"NONE",)"
                                                R"("body":{}}})",
                                                block("zz", "From a passer-by")) +
                                    "]"));
    open_pull_two();
    click("pull-tab-findings");
    // The newer comment is from someone without a tie to the repository, so it is passed over in
    // favour of the member's. The heading names the round, the first eight characters of its
    // commit and who posted it. The menu is the short one of a pull request without a round, since
    // the user has no round of their own to work on.
    ASSERT_TRUE(w->exists("finding-F1")) << "the shared review's open finding";
    EXPECT_EQ(w->text("finding-title-F1"), "Shared by a member") << "a passer-by's newer comment is passed over";
    EXPECT_EQ(w->text("findings-round"), "Round 2 \u00b7 review \u00b7 at 01234567 \u00b7 posted by cy");
    EXPECT_EQ(w->text("findings-filter-Open"), "Open 1");
    const pull_views::FindingsMoreState state = pull_views::findings_more_state(findings(), app);
    EXPECT_EQ(
        menu_of([state](kit::PopupMenu m, gui::Window&, auto&) {
            return pull_views::findings_more_menu(state, std::move(m));
        }),
        (std::vector<std::string>{"Read again", "Copy as Markdown", "---", "How reviews of this repository went"}));
    pick("Copy as Markdown");
    EXPECT_NE(services.clipboard->read_text().value_or("").find("Two things."), std::string::npos);

    // Judging a shared finding is said on GitHub, in the conversation.
    std::string replied;
    gh.on("POST", "/api/v3/repos/octo/cat/issues/2/comments", [&](const github::testing::RecordedRequest& r) {
        replied = base::parse_json(r.body).value_or(base::Json())["body"].get<std::string>();
        return FakeGitHub::json(201, R"({"id":90,"user":{"login":"Me"},"body":"x"})");
    });
    // The finding lives in another user's comment, so the judgement is told to them as a comment
    // of the conversation. It starts with the finding's label, as the reader needs to know which
    // one is meant, and the spaces around the typed reason are dropped.
    click("finding-not_problem-F1");
    click("ask-text");
    w->type(" a toy ");
    settle();
    click("ask-submit");
    EXPECT_EQ(replied, "**F1**: Not a problem: a toy");
    EXPECT_EQ(shown_notifications(*w).back(), "Replied on GitHub");

    store_review({a_finding("F1", "open")});
    findings().update(app, [](pulls::FindingsView& f, auto& cx) { f.reload(cx); });
    settle();
    EXPECT_EQ(w->text("finding-title-F1"), "The cat drops the ball") << "an own finished review wins";
}

TEST_F(PullViewsTest, a_finding_card_folds_by_its_head_shows_its_badges_and_its_place_opens_the_file) {
    gh.on(
        "GET", "/api/v3/repos/octo/cat/pulls/2/files",
        FakeGitHub::json(200, R"([{"filename":"a.c","status":"modified","sha":"s1","patch":"@@ -1 +1 @@\n-a\n+b"},)"
                              R"({"filename":"cat.c","status":"modified","sha":"s2","patch":"@@ -1 +1 @@\n-c\n+d"}])"));
    store::PrFinding both = a_finding("F1", "open");
    // Each value gives one badge: two agents in the list become "both agents", the false flag
    // becomes "code not found" and the severity is written with a capital. The headed body is
    // split into sections, which are hidden when the card is folded by its head.
    both.agents = "Claude, Codex";
    both.verified = false;
    both.body = "What happens: it drops.\n\nWhy it matters: the cat is sad.";
    both.suggestion = "Hold on longer.";
    store::PrFinding issued = a_finding("F2", "fixed");
    issued.issue_number = 31;
    store_review({both, issued});
    open_pull_two();
    click("pull-tab-findings");
    const std::string head = w->text("finding-head-F1");
    for (const char* badge : {"both agents", "code not found", "Major"})
        EXPECT_NE(head.find(badge), std::string::npos) << badge << " in " << head;
    EXPECT_NE(w->text("finding-F1").find("Why it matters"), std::string::npos) << "an open card shows its sections";
    EXPECT_NE(w->text("finding-F1").find("Hold on longer."), std::string::npos);
    pictures(*w, "pull-finding-card");

    click("finding-head-F1");
    EXPECT_EQ(w->text("finding-F1").find("Why it matters"), std::string::npos) << "folded";
    click("finding-head-F1");
    EXPECT_NE(w->text("finding-F1").find("Why it matters"), std::string::npos);

    click("findings-filter-All");
    EXPECT_NE(w->text("finding-head-F2").find("issue #31"), std::string::npos);
    EXPECT_EQ(w->text("finding-status-F2"), "Fixed by the agent's check");

    // The finding's place is a path, and the page has to turn it into an index of the files list.
    // cat.c is the second of the two files served, so the current file must be 1 and the tab must
    // change to the files.
    click("finding-place-F1");
    EXPECT_EQ(pull_view().read(app).tab, pulls::PullTab::Files);
    EXPECT_EQ(pull_view().read(app).current_file, 1u);
}
