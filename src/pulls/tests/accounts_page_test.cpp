/*
 * Exercises the accounts page's model against a fake GitHub server and a real store, along with
 * the review settings and the link to the page where a token is made. The page's actions start
 * work and return; `run_until_idle` carries that work to its end, so a test can look at the state
 * in between, such as `Checking` or `adding`, and at the outcome afterwards. Failures are read
 * from the page's fields and from its per-account statuses.
 */
#include <gtest/gtest.h>

#include <memory>

#include "pulls/accounts_page.h"
#include "pulls_fixture.h"
#include "store/settings.h"
#include "test_support/refused_settings.h"

namespace {

using pulls::AccountsPage;
using pulls::ReviewSettings;
using pulls_test::FakeGitHub;

class AccountsPageTest : public pulls_test::PullsTest {};

TEST_F(AccountsPageTest, review_settings_read_each_key_and_fall_back_to_the_defaults) {
    struct Case {
        const char* text;
        std::optional<ReviewSettings> read;
    };
    // The pair is `announce`, then `auto_review`, with defaults true and false:
    // `{"auto_review":true}` reads as {true, true}. An array fills the fields by position, so
    // `[false]` sets `announce` alone. Unknown keys are passed over, but a wrong type, a repeated
    // key or too long an array makes the whole value unreadable instead of half read.
    for (const Case& c : {Case{"null", ReviewSettings{}}, Case{R"({"auto_review":true})", ReviewSettings{true, true}},
                          Case{R"({"announce":false,"other":1})", ReviewSettings{false, false}},
                          Case{"[false]", ReviewSettings{false, false}}, Case{"[true,true,true]", std::nullopt},
                          Case{R"({"announce":"yes"})", std::nullopt},
                          Case{R"({"announce":true,"announce":false})", std::nullopt}, Case{"3", std::nullopt}})
        EXPECT_EQ(pulls::read_review_settings(c.text), c.read) << c.text;
    EXPECT_EQ(pulls::load_review_settings(db), ReviewSettings{});
    // The save goes through the app, so the stored text is read once the app is idle.
    pulls::save_review_settings(app, db, {false, true});
    app.run_until_idle();
    EXPECT_EQ(store::get_setting(db, pulls::review_settings_key), R"({"announce":false,"auto_review":true})");
    EXPECT_EQ(pulls::load_review_settings(db), (ReviewSettings{false, true}));
}

TEST_F(AccountsPageTest, the_token_page_follows_the_typed_host) {
    EXPECT_EQ(pulls::token_page(""),
              "https://github.com/settings/tokens/new?scopes=repo,read:org&description=Quillmarch");
    // The typed host is trimmed and lowercased before it goes into the link; text that cannot be a
    // host falls back to GitHub's public site.
    EXPECT_EQ(pulls::token_page(" GHE.example "),
              "https://ghe.example/settings/tokens/new?scopes=repo,read:org&description=Quillmarch");
    EXPECT_TRUE(pulls::token_page("not a host!").starts_with("https://github.com/"));
    // The scheme comes from the API address where one is given, in any letter case and after
    // leading spaces, and the host's port is kept.
    EXPECT_EQ(pulls::token_page("ghe.example:8080", " HTTP://ghe.example:8080/api/v3"),
              "http://ghe.example:8080/settings/tokens/new?scopes=repo,read:org&description=Quillmarch");
    EXPECT_TRUE(pulls::token_page("ghe.example", "https://ghe.example/api/v3").starts_with("https://ghe.example/"));
}

TEST_F(AccountsPageTest, every_account_is_checked_at_once_and_an_added_one_is_connected) {
    const std::string good = "ghp_token";
    // The header is compared whole, so a wrong token, or one sent with its spaces, gets the 401.
    gh.on("GET", "/api/v3/user", [&](const auto& request) {
        if (request.header("authorization") != "Bearer " + good) return FakeGitHub::error(401, "Bad credentials");
        return FakeGitHub::json(200, R"({"login":"Me","id":1})");
    });
    // Creating the page already starts the check: the status is `Checking` before the app has run
    // anything.
    auto page = AccountsPage::create(app, db);
    EXPECT_TRUE(std::holds_alternative<pulls::account_status::Checking>(page.read(app).statuses.at("fake")));
    app.run_until_idle();
    EXPECT_TRUE(std::holds_alternative<pulls::account_status::Ok>(page.read(app).statuses.at("fake")));

    // Swaps the token under the stored account, so the same check now meets the 401.
    ASSERT_TRUE(store::save_credential("github:fake", "ghp_old"));
    page.update(app, [](AccountsPage& p, auto& cx) { p.check_all(cx); });
    app.run_until_idle();
    const auto* failed = std::get_if<pulls::account_status::Failed>(&page.read(app).statuses.at("fake"));
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->message.find("401"), std::string::npos) << failed->message;

    page.update(app, [&](AccountsPage& p, auto& cx) {
        p.host = gh.host();
        // The spaces must be trimmed for the fake to accept this token.
        p.token = " ghp_token ";
        p.api_url = gh.api_base();
        p.add_account(cx);
        EXPECT_TRUE(p.adding);
    });
    app.run_until_idle();
    const AccountsPage& done = page.read(app);
    EXPECT_FALSE(done.adding);
    EXPECT_EQ(done.notice, fmt::format("Connected to {} as Me.", gh.host())) << done.error.value_or("");
    EXPECT_EQ(done.accounts.size(), 2u);
    EXPECT_TRUE(done.token.empty()) << "the form is emptied";

    // The added account is the last in the list. Its id is copied, as it is used again after the
    // list may have changed.
    const std::string id = done.accounts.back().id;
    // A store that refuses the list keeps the account listed, and says why.
    qm_test::refuse_settings(db, true);
    // The same removal runs twice, first refused and then accepted, so the count stays at 2 and
    // then drops to 1.
    page.update(app, [&](AccountsPage& p, auto& cx) { p.remove_account(cx, id); });
    app.run_until_idle();
    qm_test::refuse_settings(db, false);
    EXPECT_EQ(page.read(app).accounts.size(), 2u);
    ASSERT_TRUE(page.read(app).error);
    EXPECT_TRUE(page.read(app).error->starts_with("Could not remove the account: ")) << *page.read(app).error;
    page.update(app, [&](AccountsPage& p, auto& cx) { p.remove_account(cx, id); });
    app.run_until_idle();
    EXPECT_EQ(page.read(app).accounts.size(), 1u);
}

TEST_F(AccountsPageTest, a_host_that_cannot_be_reached_is_one_sentence_with_its_detail_and_the_form_is_kept) {
    // A server is started for its address and then destroyed, which leaves a well-formed host
    // where nothing answers.
    auto gone = std::make_unique<FakeGitHub>();
    const std::string host = gone->host();
    const std::string api = gone->api_base();
    gone.reset();
    auto page = AccountsPage::create(app, db);
    app.run_until_idle();
    page.update(app, [&](AccountsPage& p, auto& cx) {
        p.host = host;
        p.token = "ghp_token";
        p.api_url = api;
        p.add_account(cx);
    });
    app.run_until_idle();
    const AccountsPage& done = page.read(app);
    EXPECT_EQ(done.error, "GitHub could not be reached at " + host + ".");
    EXPECT_FALSE(done.error_detail.empty());
    EXPECT_EQ(done.token, "ghp_token") << "the form keeps what was typed";
}

}  // namespace
