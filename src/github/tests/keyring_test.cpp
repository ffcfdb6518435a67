/*
 * Takes one account through its life against the system's credential store: added, added again,
 * its token deleted directly, restored and removed. The account list lives in a temporary database
 * and the token in the keyring, so the test checks that the two stay in step.
 */
#include <gtest/gtest.h>

#include "github/accounts.h"
#include "github/testing/fake_github.h"
#include "store/credentials.h"
#include "test_support/temp_dir.h"

// Runs on a private session bus with a keyring daemon of its own.
namespace github {
namespace {

using testing::FakeGitHub;

TEST(AccountsInTheKeyring, add_add_again_remove_and_a_token_deleted_behind_our_back) {
    auto keyring = store::system_credentials();
    ASSERT_TRUE(keyring);
    store::set_credential_backend(keyring);
    qm_test::TempDir dir;
    const store::StoreHandle db = store::StoreHandle::open(dir.path() / "q.db").value();
    FakeGitHub gh;
    gh.on("GET", "/api/v3/user", FakeGitHub::json(200, R"({"login":"Me"})"));

    auto account = add_account(db, gh.host(), " ghp_one ", gh.api_base());
    ASSERT_TRUE(account) << account.error().with_causes();
    EXPECT_EQ(account_token(*account).value(), "ghp_one");
    ASSERT_TRUE(add_account(db, gh.host(), "ghp_two", gh.api_base()));
    // The same login on the same host replaces the saved token, and the account returned by the
    // first add still finds the new one.
    EXPECT_EQ(load_accounts(db).size(), 1u);
    EXPECT_EQ(account_token(*account).value(), "ghp_two");

    // Deletes the token without telling the database, so the account remains but has no token.
    ASSERT_TRUE(store::delete_credential("github:" + account->id));
    EXPECT_EQ(account_token(*account).error().message(),
              fmt::format("No token saved for {}. Add it again in Settings → GitHub.", account->host));

    ASSERT_TRUE(add_account(db, gh.host(), "ghp_three", gh.api_base()));
    ASSERT_TRUE(remove_account(db, account->id));
    EXPECT_TRUE(load_accounts(db).empty());
    EXPECT_EQ(store::read_credential("github:" + account->id).value(), std::nullopt);
    store::set_credential_backend(nullptr);
}

}  // namespace
}  // namespace github
