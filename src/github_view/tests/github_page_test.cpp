#include <gtest/gtest.h>

#include "github_view/github_page.h"
#include "gui/testing/fake_services.h"
#include "pulls/tests/pulls_fixture.h"
#include "repo_views/tests/views_fixture.h"

namespace {

using namespace github_view;
using pulls_test::FakeGitHub;
using pulls_test::FakeReply;
using pulls_test::RecordedRequest;

class GithubPageTest : public pulls_test::PullsTestOn<repo_views_test::ViewsTest> {
protected:
    void SetUp() override {
        PullsTestOn::SetUp();
        services.install(app);
        gh.on_graphql(
            [](const RecordedRequest&) { return FakeGitHub::json(200, R"({"errors":[{"message":"down"}]})"); });
        gh.on("GET", "/api/v3/search/issues", [this](const RecordedRequest& request) { return search(request); });
        add_open(3);
    }

    FakeReply search(const RecordedRequest& request) {
        auto item = [&](std::uint64_t number, std::string title, std::string author, bool draft) {
            return fmt::format(
                R"({{"number":{},"title":"{}","updated_at":"2024-01-0{}T00:00:00Z","draft":{},)"
                R"("user":{{"login":"{}","type":"User"}},"repository_url":"{}/repos/octo/cat","labels":[]}})",
                number, title, number, draft, author, gh.api_base());
        };
        std::vector<std::string> items;
        if (request.target == "/api/v3/" + github::plain_search_path(InboxGroup::ReviewRequested)) {
            items = {item(2, "Teach the cat to fetch", "ann", false), item(1, "Trim the whiskers", "bo", false),
                     item(3, "Half a thought", "cy", true)};
        } else if (request.target == "/api/v3/" + github::plain_search_path(InboxGroup::Authored)) {
            items = {item(4, "My own change", "Me", false)};
        }
        return FakeGitHub::json(
            200, fmt::format(R"({{"total_count":{},"items":[{}]}})", items.size(), fmt::join(items, ",")));
    }

    void open_page(std::vector<WorkspaceFolders> workspaces = {}) {
        model = GithubView::create(app, db, {std::move(workspaces)});
        page = GithubPage::create(app, *model, [this](gui::Window&, runtime::App&) { ++settings_opened; });
        w = std::make_unique<gui::testing::TestWindow>(app, *page, QSizeF{900, 600});
        settle();
    }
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

    gui::testing::FakeServices services;
    std::optional<runtime::Entity<GithubView>> model;
    std::optional<runtime::Entity<GithubPage>> page;
    std::unique_ptr<gui::testing::TestWindow> w;
    int settings_opened = 0;
};

TEST_F(GithubPageTest, without_an_account_the_view_asks_to_connect_github) {
    ASSERT_TRUE(github::save_accounts(db, {}));
    open_page();
    ASSERT_TRUE(w->exists("github-connect"));
    EXPECT_TRUE(w->exists("github-sidebar"));
    EXPECT_EQ(w->text("github-inbox-review"), "Needs my review") << "no count before any result";
    click("github-open-settings");
    EXPECT_EQ(settings_opened, 1);
}

TEST_F(GithubPageTest, the_inbox_lists_each_group_and_a_click_opens_the_pull_request_in_its_panel) {
    const github::Account untokened{"ghe", "ghe.example", "Me", std::nullopt};
    ASSERT_TRUE(github::save_accounts(db, {untokened, account}));
    set_remote("origin", remote_url);
    open_page({{"Cats", {repo}}});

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
    const auto& panel = *model->read(app).panel_of({"127.0.0.1", "octo", "cat"});
    ASSERT_TRUE(panel.read(app).pull_view);
    EXPECT_EQ(panel.read(app).pull_view->read(app).number, 2u);
    repo_views_test::pictures(*w, "github-view-pull");

    click("github-inbox-waiting");
    EXPECT_TRUE(w->exists("github-queue"));
    EXPECT_FALSE(w->exists("pulls-panel"));
}

}  // namespace
