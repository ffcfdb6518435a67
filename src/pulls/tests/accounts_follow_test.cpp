/*
 * Follows one panel from a missing account to a listed repository and back, while a separately
 * made accounts page adds and then removes the account. The two share the app and the store
 * handle, so the test hands nothing from one to the other. Each change is queued first and takes
 * effect once `run_until_idle` has run, so the panel is read after that call.
 */
#include <gtest/gtest.h>

#include "pulls/accounts_page.h"
#include "pulls/pulls_panel.h"
#include "pulls_fixture.h"

namespace {

using pulls::AccountsPage;
using pulls::PullsPanel;

class AccountsFollowTest : public pulls_test::PullsTest {};

// The accounts page stands for the settings of any window: the panel was
// made before and is told nothing but the change itself.
TEST_F(AccountsFollowTest, a_panel_follows_an_account_added_and_removed_in_the_settings) {
    // The fixture stores an account of its own; emptying the list makes the panel start with
    // `NoAccount`.
    ASSERT_TRUE(github::save_accounts(db, {}));
    add_open(2);
    auto panel = PullsPanel::create(app, {db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
    app.run_until_idle();
    auto problem = [&]() -> std::optional<pulls::RepoError::Kind> {
        const auto* state = std::get_if<pulls::panel_state::Problem>(&panel.read(app).state);
        return state ? std::optional(state->error.kind) : std::nullopt;
    };
    ASSERT_EQ(problem(), pulls::RepoError::Kind::NoAccount);

    auto page = AccountsPage::create(app, db);
    page.update(app, [&](AccountsPage& p, auto& cx) {
        p.host = "127.0.0.1";
        p.token = "ghp_token";
        p.api_url = gh.api_base();
        p.add_account(cx);
    });
    app.run_until_idle();
    ASSERT_EQ(page.read(app).accounts.size(), 1u) << page.read(app).error.value_or("");
    EXPECT_EQ(problem(), std::nullopt);
    ASSERT_NE(panel.read(app).link(), nullptr);
    EXPECT_EQ(panel.read(app).pulls.size(), 2u);

    // Copied, because the removal changes the list this id is read from.
    const std::string id = page.read(app).accounts.front().id;
    page.update(app, [&](AccountsPage& p, auto& cx) { p.remove_account(cx, id); });
    app.run_until_idle();
    EXPECT_EQ(problem(), pulls::RepoError::Kind::NoAccount);
}

}  // namespace
