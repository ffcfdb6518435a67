/*
 * Drives the whole GitHub page in a test window against a fake GitHub, and checks the drawn
 * elements by id, their text and the model behind them. The fixture makes GraphQL fail, so the
 * lists come from the plain REST search. A test first saves accounts and sets remotes, then calls
 * open_page, then alternates clicks or direct model changes with settle. The text of an element
 * joins that of its children without separators, which is why a label and its count read as one
 * word in the expected strings.
 */
#include <gtest/gtest.h>

#include "agent/setup/installed.h"
#include "github_view/github_page.h"
#include "github_view/queue_page.h"
#include "github_view/repositories.h"
#include "gui/testing/fake_services.h"
#include "pulls/tests/pulls_fixture.h"
#include "repo_views/tests/views_fixture.h"
#include "review/templates.h"
#include "store/settings.h"

namespace {

using namespace github_view;
using pulls_test::FakeGitHub;
using pulls_test::FakeReply;
using pulls_test::RecordedRequest;

// Combines the pull request fixture, with its store and fake GitHub, with the view fixture that
// supplies the app, and adds the model, page and window on top.
class GithubPageTest : public pulls_test::PullsTestOn<repo_views_test::ViewsTest> {
protected:
    void SetUp() override {
        PullsTestOn::SetUp();
        services.install(app);
        // GraphQL reports failure inside a 200 reply, so the errors in the body have to be
        // noticed, not the status. The view then falls back to the REST search registered next.
        gh.on_graphql(
            [](const RecordedRequest&) { return FakeGitHub::json(200, R"({"errors":[{"message":"down"}]})"); });
        gh.on("GET", "/api/v3/search/issues", [this](const RecordedRequest& request) { return search(request); });
        add_open(3);
    }

    FakeReply search(const RecordedRequest& request) {
        // The number also serves as the day in updated_at, so it has to be a single digit from 1
        // to 9: number 4 gives 2024-01-04.
        auto item = [&](std::uint64_t number, std::string title, std::string author, bool draft) {
            return fmt::format(
                R"({{"number":{},"title":"{}","updated_at":"2024-01-0{}T00:00:00Z","draft":{},)"
                R"("user":{{"login":"{}","type":"User"}},"repository_url":"{}/repos/octo/cat","labels":[]}})",
                number, title, number, draft, author, gh.api_base());
        };
        std::vector<std::string> items;
        // The reply depends on the exact search path of a group. Any other search gets an empty
        // list with a total of 0, so the remaining tabs load without an error.
        if (request.target == "/api/v3/" + github::plain_search_path(InboxGroup::ReviewRequested)) {
            items = {item(2, "Teach the cat to fetch", "ann", false), item(1, "Trim the whiskers", "bo", false),
                     item(3, "Half a thought", "cy", true)};
        } else if (request.target == "/api/v3/" + github::plain_search_path(InboxGroup::Authored)) {
            items = {item(4, "My own change", "Me", false)};
        }
        return FakeGitHub::json(
            200, fmt::format(R"({{"total_count":{},"items":[{}]}})", items.size(), fmt::join(items, ",")));
    }

    // Call it after the accounts, settings and remotes are in place, since the first load happens
    // inside it. The model is made before the page that shows it, and requests to open settings
    // are recorded in settings_opened instead of opening anything.
    void open_page(std::vector<WorkspaceFolders> workspaces = {}) {
        model = GithubView::create(app, db, {std::move(workspaces)});
        page = GithubPage::create(app, *model, [this](SettingsPage opened, gui::Window&, runtime::App&) {
            settings_opened.push_back(opened);
        });
        w = std::make_unique<gui::testing::TestWindow>(app, *page, QSizeF{900, 600});
        settle();
    }
    // Two rounds are run because drawing can itself queue work: the second round finishes that
    // work and draws its result, so checks see a steady page.
    void settle() {
        app.run_until_idle();
        w->draw();
        app.run_until_idle();
        w->draw();
    }
    void click(std::string_view id) {
        w->click(id);
        settle();
    }

    // Members are destroyed in reverse order, so the window goes before the page and the model it
    // draws, and the services go last of these.
    gui::testing::FakeServices services;
    std::optional<runtime::Entity<GithubView>> model;
    std::optional<runtime::Entity<GithubPage>> page;
    std::unique_ptr<gui::testing::TestWindow> w;
    std::vector<SettingsPage> settings_opened;
};

TEST_F(GithubPageTest, without_an_account_the_view_asks_to_connect_github) {
    // Saving an empty list takes away the accounts, which is the state in which the page offers to
    // connect.
    ASSERT_TRUE(github::save_accounts(db, {}));
    open_page();
    ASSERT_TRUE(w->exists("github-connect"));
    EXPECT_TRUE(w->exists("github-sidebar"));
    EXPECT_EQ(w->text("github-inbox-review"), "Needs my review") << "no count before any result";
    click("github-open-settings");
    EXPECT_EQ(settings_opened, std::vector{SettingsPage::GitHub});
    EXPECT_FALSE(w->exists("github-add-repo-input"));
    EXPECT_EQ(w->text("github-repos-hint"), "Your workspaces' repositories show here; add others with +.");
    click("github-add-repo");
    EXPECT_TRUE(w->exists("github-add-repo-input")) << "the plus button opens the input of a repository to add";
    EXPECT_FALSE(w->exists("github-repos-hint")) << "the open box takes the hint's place";
}

TEST_F(GithubPageTest, an_added_repository_has_a_menu_and_the_clones_size_leads_to_the_storage_settings) {
    ASSERT_TRUE(github::save_accounts(db, {account}));
    // The text matches the key's own spelling, so the row counts as added by hand and gets a menu.
    // The cat repository comes from the workspace folder's remote and has none.
    ASSERT_TRUE(set_json_setting(db, repositories_setting, {"127.0.0.1/octo/dog"}));
    set_remote("origin", remote_url);
    open_page({{"Cats", {repo}}});
    EXPECT_FALSE(w->exists("github-repo-menu-127.0.0.1/octo/cat")) << "only a workspace holds it";
    ASSERT_TRUE(w->exists("github-repo-menu-127.0.0.1/octo/dog"));
    EXPECT_FALSE(w->exists("github-storage")) << "no size measured yet";

    // The size is put straight into the model, so no folder has to be measured. 1536 bytes are 1.5
    // times 1024, hence "1.5 KB"; without the notify the page would not know to redraw.
    model->update(app, [](GithubView& v, runtime::Context<GithubView>& cx) {
        v.clones_size = 1536;
        cx.notify();
    });
    settle();
    EXPECT_TRUE(w->text("github-storage-row").starts_with("Clones use 1.5 KB"));
    repo_views_test::pictures(*w, "github-view-sidebar");
    click("github-storage");
    EXPECT_EQ(settings_opened, std::vector{SettingsPage::Storage});

    click("github-repo-menu-127.0.0.1/octo/dog");
    ASSERT_TRUE(w->exists("github-repo-remove"));
    // Removing takes away the hand-added repository and leaves the one that a workspace still
    // holds.
    click("github-repo-remove");
    EXPECT_FALSE(w->exists("github-repo-127.0.0.1/octo/dog"));
    EXPECT_TRUE(w->exists("github-repo-127.0.0.1/octo/cat"));
    EXPECT_FALSE(std::holds_alternative<RepoSelection>(model->read(app).selection))
        << "the menu's button does not open the repository";
}

TEST_F(GithubPageTest, an_inbox_github_could_not_read_keeps_its_last_items_and_says_so) {
    open_page();
    ASSERT_TRUE(w->exists("github-found-127.0.0.1/octo/cat#2"));
    // Takes the place of the search handler from SetUp. GraphQL is failing already, so the next
    // refresh has no way left to get a list.
    gh.on("GET", "/api/v3/search/issues", FakeGitHub::error(500, "down"));
    model->update(app, [](GithubView& v, auto& cx) { v.refresh(cx); });
    settle();
    EXPECT_TRUE(w->exists("github-inbox-error"));
    EXPECT_TRUE(w->exists("github-found-127.0.0.1/octo/cat#2")) << "the last items stay";
    EXPECT_FALSE(w->exists("github-inbox-empty")) << "nothing claims the list is empty";
}

TEST_F(GithubPageTest, the_inbox_lists_each_group_and_a_click_opens_the_pull_request_in_its_panel) {
    // An account without a token sits beside a working one, to show that its error appears while
    // the other account's pull requests are still listed.
    const github::Account untokened{"ghe", "ghe.example", "Me", std::nullopt};
    ASSERT_TRUE(github::save_accounts(db, {untokened, account}));
    set_remote("origin", remote_url);
    open_page({{"Cats", {repo}}});

    // The label and the count run together: the search returned numbers 2, 1 and 3, and the draft
    // 3 is left out, which leaves 2.
    EXPECT_EQ(w->text("github-inbox-review"), "Needs my review2") << "the draft is neither listed nor counted";
    EXPECT_TRUE(w->exists("github-found-127.0.0.1/octo/cat#2"));
    EXPECT_FALSE(w->exists("github-found-127.0.0.1/octo/cat#3"));
    EXPECT_EQ(w->text("github-inbox-error"), "No token saved for ghe.example. Add it again in Settings \u2192 GitHub.");
    EXPECT_TRUE(w->text("github-found-127.0.0.1/octo/cat#2")
                    .starts_with("Teach the cat to fetchocto/cat #2 \u00b7 ann \u00b7 "));
    EXPECT_TRUE(w->exists("queue-review-127.0.0.1/octo/cat#2")) << "nothing known: a review can start";
    EXPECT_TRUE(w->exists("github-repo-127.0.0.1/octo/cat"));
    repo_views_test::pictures(*w, "github-view-inbox");

    click("github-inbox-mine");
    EXPECT_TRUE(w->exists("github-found-127.0.0.1/octo/cat#4"));
    EXPECT_FALSE(w->exists("github-found-127.0.0.1/octo/cat#2"));
    EXPECT_EQ(w->text("github-inbox-mine"), "My pull requests") << "the plain search gives no detail to count";

    click("github-inbox-review");
    click("queue-open-127.0.0.1/octo/cat#2");
    EXPECT_TRUE(std::holds_alternative<RepoSelection>(model->read(app).selection));
    ASSERT_TRUE(w->exists("pulls-panel"));
    // The panel is looked up by repository and used again after the next click, to see that the
    // same panel drops its open pull request and goes back to the list.
    const auto& panel = *model->read(app).panel_of({"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(panel.read(app).pull_view);
    EXPECT_EQ(panel.read(app).pull_view->read(app).number, 2u);
    repo_views_test::pictures(*w, "github-view-pull");
    // The repository's own row, the repository in front, goes back to its list.
    click("github-repo-127.0.0.1/octo/cat");
    EXPECT_FALSE(panel.read(app).pull_view);
    EXPECT_TRUE(w->exists("pulls-panel"));

    // Choosing an inbox tab leaves the repository: the queue takes the panel's place in the
    // window.
    click("github-inbox-waiting");
    EXPECT_TRUE(w->exists("github-queue"));
    EXPECT_FALSE(w->exists("pulls-panel"));
}

// Builds an inbox entry without any request. Host, repository and time are fixed, so a test varies
// the number, title, draft flag and author; the number is what tells the rows apart in their ids.
InboxPull listed(std::uint64_t number, std::string title, bool draft = false, std::string login = "ann") {
    InboxPull entry{"127.0.0.1", {}};
    entry.pull.owner = "octo";
    entry.pull.name = "cat";
    entry.pull.number = number;
    entry.pull.title = std::move(title);
    entry.pull.draft = draft;
    entry.pull.author.login = std::move(login);
    entry.pull.updated_at = "2024-01-01T00:00:00Z";
    return entry;
}

TEST_F(GithubPageTest, the_queue_page_sections_its_rows_and_starts_the_ticked_reviews_from_its_bar) {
    ASSERT_TRUE(github::save_accounts(db, {account}));
    open_page();
    const PullKey first{"127.0.0.1", "octo", "cat", 11};
    const PullKey second{"127.0.0.1", "octo", "cat", 12};
    // Replaces the fetched group with six entries, each standing for one case: 11 and 12 can be
    // reviewed, 13 gets a finished review's summary, 14 joins the line later, 15 is a draft and 16
    // comes from a bot.
    model->update(app, [&](GithubView& v, runtime::Context<GithubView>& cx) {
        InboxGroupResult review;
        review.pulls = {listed(11, "Teach the cat to fetch"), listed(12, "Trim the whiskers"),
                        listed(13, "Read the findings"),      listed(14, "Waiting one"),
                        listed(15, "Half a thought", true),   listed(16, "Bump the lock", false, "renovate[bot]")};
        v.inbox[InboxGroup::ReviewRequested] = std::move(review);
        v.summaries[{"127.0.0.1", "octo", "cat", 13}] = {"major", 40, 2, 1};
        // The hints show up in the row of 11 in a fixed order: size with its 12 lines, the state
        // of the checks, then the risk area. The button's text "Review" ends the string.
        ReviewHints& hints = v.hints[first];
        hints.risk_areas = {"auth"};
        hints.lines = 12;
        hints.checks = github::ChecksState::Failing;
        cx.notify();
    });
    settle();
    EXPECT_EQ(w->text("queue-title"), "Needs my review");
    EXPECT_FALSE(w->exists("inbox-filter")) << "six fetched: no filter field";
    // The heading's count of 1 is followed directly by the text of the only row in the section.
    EXPECT_EQ(w->text("queue-group-findings"), "Findings to read1" + w->text("github-found-127.0.0.1/octo/cat#13"));
    EXPECT_TRUE(w->text("github-found-127.0.0.1/octo/cat#13").ends_with("2 findings, 1 majorRead"));
    EXPECT_TRUE(
        w->text("github-found-127.0.0.1/octo/cat#11").ends_with("small \u00b7 12 lineschecks failingauthReview"));
    EXPECT_EQ(w->text("inbox-hidden"), "1 draft and 1 from bots not shown here.Show");
    EXPECT_FALSE(w->exists("queue-pick-127.0.0.1/octo/cat#13")) << "only rows not started have a tick box";

    // The three are 11, 12 and 14: number 13 has findings to read, and 15 and 16 are hidden. With
    // none ticked, the batch button is disabled.
    EXPECT_EQ(w->text("queue-select-all"), "3 not reviewed yet");
    EXPECT_FALSE(w->enabled("queue-review-selected"));
    click("queue-pick-127.0.0.1/octo/cat#12");
    EXPECT_EQ(w->text("queue-review-selected"), "Review 1");
    // With one of three ticked, the box completes the choice instead of clearing it. The next
    // click finds all three ticked and clears them.
    click("queue-select-all");
    EXPECT_EQ(model->read(app).picked.size(), 3u);
    EXPECT_EQ(w->text("queue-review-selected"), "Review 3");
    click("queue-select-all");
    EXPECT_TRUE(model->read(app).picked.empty());
    EXPECT_EQ(w->text("queue-review-selected"), "Review");

    // Number 14 waits in line and 11 is starting, so both move to the section of agents at work
    // and 12 is the one left to tick.
    model->update(app, [&](GithubView& v, runtime::Context<GithubView>& cx) {
        v.review_line.push_back({"127.0.0.1", "octo", "cat", 14});
        queue::set_starting(v, first, StartingReview{std::nullopt, app.now(), "Review #11", "Checking out #11"}, cx);
    });
    settle();
    // "Agents at work" has 14 characters and the count is the fifteenth, so the cut drops the
    // rows' text that follows.
    EXPECT_EQ(w->text("queue-group-working").substr(0, 15), "Agents at work2");
    EXPECT_TRUE(w->text("github-found-127.0.0.1/octo/cat#14").ends_with("Waits its turnCancel"));
    EXPECT_TRUE(w->exists("queue-busy-127.0.0.1/octo/cat#11"));
    EXPECT_FALSE(w->exists("queue-busy-127.0.0.1/octo/cat#14")) << "a waiting row shows no loading indicator";
    EXPECT_EQ(w->text("queue-select-all"), "1 not reviewed yet");
    repo_views_test::pictures(*w, "github-view-queue");

    click("queue-unline-127.0.0.1/octo/cat#14");
    EXPECT_TRUE(model->read(app).review_line.empty());
    // The order is changed in the model and also written to the store, so both places are checked.
    click("inbox-sort");
    EXPECT_TRUE(model->read(app).review_first);
    EXPECT_EQ(w->text("inbox-sort"), "Review first");
    EXPECT_EQ(store::get_setting(db, review_first_setting), "true");
    // One button reveals drafts and bots together, after which nothing is hidden and the note
    // disappears.
    click("inbox-show-hidden");
    EXPECT_TRUE(model->read(app).show_drafts && model->read(app).show_bots);
    EXPECT_FALSE(w->exists("inbox-hidden"));
    // The seventh entry brings in the filter field, which goes by the pull requests fetched, not
    // by those shown. Drafts are hidden again so that a note would be due if no filter were typed.
    // The filter's blanks and capitals do not matter: it still finds "Trim the whiskers".
    model->update(app, [&](GithubView& v, runtime::Context<GithubView>& cx) {
        v.inbox[InboxGroup::ReviewRequested].pulls.push_back(listed(17, "Seventh"));
        v.show_drafts = false;
        v.filter = "  WHISKERS ";
        cx.notify();
    });
    settle();
    EXPECT_TRUE(w->exists("inbox-filter")) << "seven fetched";
    EXPECT_TRUE(w->exists("github-found-127.0.0.1/octo/cat#12"));
    EXPECT_FALSE(w->exists("github-found-127.0.0.1/octo/cat#11"));
    EXPECT_FALSE(w->exists("inbox-hidden")) << "no note while a filter is typed";
    // No listed pull request matches "dog", so the empty list blames the filter instead of using
    // the tab's own text.
    model->update(app, [&](GithubView& v, runtime::Context<GithubView>& cx) {
        v.filter = "dog";
        cx.notify();
    });
    settle();
    EXPECT_EQ(w->text("github-inbox-empty"), "Nothing matches.");
}

TEST_F(GithubPageTest, the_reviewer_menu_lists_installed_agents_and_review_templates_with_the_choices_ticked) {
    ASSERT_TRUE(github::save_accounts(db, {account}));
    open_page();
    // A template of kind Prompt is saved on purpose: the reviewer menu has to leave it out, which
    // the line count further down checks.
    ASSERT_TRUE(review::save_template(db, {"ask", "Ask a question", "", review::TemplateKind::Prompt, "Ask."}));
    // Builds the menu for the given choices and flattens it to one text per entry, such as "#
    // Agent", "--" or "[x] Codex". The menu entity is returned as well, so that a caller can run
    // an entry's action while the menu is still alive.
    auto menu_of = [&](std::optional<std::string> agent, std::optional<std::string> chosen) {
        auto made = app.new_entity<kit::PopupMenu>([&](runtime::Context<kit::PopupMenu>& mcx) {
            return agent_template_menu(kit::PopupMenu(mcx), app, db, agent, chosen, model->downgrade());
        });
        std::vector<std::string> lines;
        const kit::PopupMenu& menu = made.read(app);
        for (std::size_t i = 0; i < menu.entry_count(); ++i) {
            const kit::MenuItem& item = menu.entry_item(i);
            switch (menu.entry_kind(i)) {
                case kit::PopupMenu::Kind::Heading:
                    lines.push_back("# " + item.label);
                    break;
                case kit::PopupMenu::Kind::Separator:
                    lines.emplace_back("--");
                    break;
                default:
                    lines.push_back((item.checked ? "[x] " : "[ ] ") + item.label);
            }
        }
        return std::pair(made, lines);
    };
    // The expected names are read from the store, so the test does not depend on how many review
    // templates there are. At least two are required, as one tick among a single entry would prove
    // little.
    std::vector<std::string> templates;
    for (const review::Template& t : review::load_templates(db))
        if (t.kind == review::TemplateKind::Review) templates.push_back(t.name);
    ASSERT_GE(templates.size(), 2u);

    // Sets the shared list of installed agents to empty, so the result does not depend on the
    // programs on the machine running the test.
    agent::installed_list().replace({});
    auto [bare, lines] = menu_of(std::nullopt, std::nullopt);
    ASSERT_GE(lines.size(), 3u);
    // With no agent installed, the agent heading is followed at once by the separator. The three
    // fixed entries plus one per review template make up the whole menu.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"# Agent", "--", "# Template"}));
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("[x]"); }), 1)
        << "the default review template, and no agent";
    EXPECT_EQ(lines.size(), 3 + templates.size()) << "no template of kind prompt";

    agent::installed_list().replace({agent::supported_agent("codex")});
    // Entry 0 is the agent heading, so the one installed agent is entry 1. It stays unticked
    // because no agent was chosen.
    auto [one, with_codex] = menu_of(std::nullopt, std::nullopt);
    EXPECT_EQ(with_codex[1], "[ ] Codex");
    const kit::PopupMenu& menu = one.read(app);
    // Runs the entry's action directly, without opening the menu on screen. The choice is then
    // read from the model once the queued work is done.
    menu.entry_item(1).on_click(w->window(), app);
    app.run_until_idle();
    EXPECT_EQ(model->read(app).queue_agent, "codex");
    // menu_of passes the choice in by hand, so this checks that the menu ticks the given id, apart
    // from what the model now holds.
    EXPECT_EQ(menu_of("codex", std::nullopt).second[1], "[x] Codex");
    // The list outlives this test, so the made-up entries are dropped at the end.
    agent::installed_list().forget();
}

}  // namespace
