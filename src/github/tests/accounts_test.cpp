/*
 * Checks how GitHub accounts are added, looked up and removed, against a local fake server, a
 * temporary database and an in-memory credential store. The fixture installs that store
 * process-wide before a test and withdraws it afterwards. Its user route accepts one token and
 * answers with one login, both plain strings that a test changes between two adds to play a new
 * token or a different user. The tests then compare the returned account, the saved setting and
 * the credential kept under "github:" plus the account id. The last test borrows the fixture for a
 * search that falls back from GraphQL to REST.
 */
#include <gtest/gtest.h>

#include <memory>

#include "github/accounts.h"
#include "github/search.h"
#include "github/testing/fake_github.h"
#include "store/credentials.h"
#include "store/settings.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace github {
namespace {

using testing::FakeGitHub;

class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        store::set_credential_backend(credentials);
        // good_token and login are read when a request arrives, not when the route is registered,
        // so changing them in a test takes effect on the next add.
        gh.on("GET", "/api/v3/user", [this](const auto& request) {
            if (request.header("authorization") != "Bearer " + good_token)
                return FakeGitHub::error(401, "Bad credentials");
            return FakeGitHub::json(200, R"({"login":")" + login + R"(","id":1})");
        });
    }
    void TearDown() override { store::set_credential_backend(nullptr); }

    base::Result<Account> add(std::string_view token) { return add_account(db, gh.host(), token, gh.api_base()); }

    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    qm_test::TempDir dir;
    store::StoreHandle db = store::StoreHandle::open(dir.path() / "q.db").value();
    FakeGitHub gh;
    std::string good_token = "ghp_good";
    std::string login = "Me";
};

TEST_F(Accounts, an_account_is_added_after_its_token_is_checked) {
    // The server compares the whole header with "Bearer ghp_good", so success shows that the
    // surrounding blanks and the line break were trimmed before sending; the credential check
    // below shows the same for storing.
    auto account = add("  ghp_good\n");
    ASSERT_TRUE(account) << account.error().with_causes();
    // With port 5000 and login "Me" the id is 127-0-0-1-5000-me, while the login field keeps its
    // capital.
    EXPECT_EQ(account->id, fmt::format("127-0-0-1-{}-me", gh.port()));
    EXPECT_EQ(account->host, gh.host());
    EXPECT_EQ(account->login, "Me");
    EXPECT_EQ(account->api_url, gh.api_base());
    EXPECT_EQ(store::read_credential("github:" + account->id).value(), "ghp_good");
    // Comparing the whole setting also proves that the token is not written to the database.
    EXPECT_EQ(store::get_setting(db, accounts_setting),
              fmt::format(R"([{{"id":"{}","host":"{}","login":"Me","api_url":"{}"}}])", account->id, gh.host(),
                          gh.api_base()));
    EXPECT_EQ(account_for_host(db, gh.host()), account.value());
    EXPECT_FALSE(account_for_host(db, " " + gh.host()));

    auto client = GitHubClient::for_account(*account);
    ASSERT_TRUE(client);
    EXPECT_EQ(current_user(*client).value().login, "Me");
}

TEST_F(Accounts, a_repository_finds_the_client_of_its_host_s_account) {
    ASSERT_TRUE(add("ghp_good"));
    auto found = client_for_repo(db, gh.host(), "octo", "cat");
    ASSERT_TRUE(found) << found.error().with_causes();
    EXPECT_EQ(found->repo, (RepoRef{"octo", "cat"}));
    EXPECT_EQ(current_user(found->client).value().login, "Me");

    EXPECT_EQ(client_for_repo(db, "GHE.Example", "octo", "cat").error().message(),
              "No GitHub account for GHE.Example (Settings \u2192 GitHub).");
    EXPECT_FALSE(client_for_repo(db, gh.host(), "octo", "../cat"));
}

TEST_F(Accounts, adding_again_replaces_the_host_s_account) {
    const Account first = add("ghp_good").value();
    // From here the server refuses the first token, so the second add succeeds only if it sends
    // the new one.
    good_token = "ghp_second";
    ASSERT_TRUE(add("ghp_second"));
    ASSERT_EQ(load_accounts(db).size(), 1u);
    EXPECT_EQ(store::read_credential("github:" + first.id).value(), "ghp_second") << "the same id: token replaced";

    // Another login makes another id, but the host is the same, so the entry is replaced: a host
    // has one account.
    login = "Other";
    const Account other = add("ghp_second").value();
    ASSERT_EQ(load_accounts(db), std::vector<Account>{other});
    EXPECT_TRUE(store::read_credential("github:" + first.id).value()) << "the dropped account's token stays";
}

TEST_F(Accounts, failures_leave_the_list_and_the_keyring_alone) {
    auto bad_host = add_account(db, " a_b ", " ", std::nullopt);
    // The token is blank too, yet the message is about the host, which is therefore checked first.
    EXPECT_EQ(bad_host.error().message(), "` a_b ` is not a host name");
    EXPECT_EQ(add_account(db, "a.b", " \n", std::nullopt).error().message(), "Paste a personal access token.");
    auto rejected = add("ghp_wrong");
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().with_causes(), "GitHub rejected the token (401): check the token above.");
    // No setting exists at all after failed adds, unlike the "[]" that removing the last account
    // leaves.
    EXPECT_FALSE(store::get_setting(db, accounts_setting));
    EXPECT_EQ(rejected.error().with_causes().find("ghp_wrong"), std::string::npos);
}

TEST_F(Accounts, removing_deletes_the_token_and_a_missing_token_is_named) {
    const Account account = add("ghp_good").value();
    ASSERT_TRUE(remove_account(db, "no-such-id"));
    EXPECT_EQ(load_accounts(db).size(), 1u);
    // Only the token goes and the account stays listed, so the removal below must also succeed
    // with no token left to delete.
    ASSERT_TRUE(store::delete_credential("github:" + account.id));
    EXPECT_EQ(GitHubClient::for_account(account).error().message(),
              fmt::format("No token saved for {}. Add it again in Settings → GitHub.", account.host));
    ASSERT_TRUE(remove_account(db, account.id));
    EXPECT_TRUE(load_accounts(db).empty());
    EXPECT_EQ(store::get_setting(db, accounts_setting), "[]");
}

TEST_F(Accounts, an_unreadable_list_reads_as_empty_and_is_replaced_by_the_next_add) {
    // The entry lacks login and api_url. Loading then yields no accounts but leaves the stored
    // text as it is; the next add overwrites it.
    ASSERT_TRUE(store::set_setting(db, accounts_setting, base::parse_json(R"([{"id":"x","host":"h"}])").value()));
    EXPECT_TRUE(load_accounts(db).empty());
    EXPECT_EQ(store::get_setting(db, accounts_setting), R"([{"id":"x","host":"h"}])");
    const Account account = add("ghp_good").value();
    EXPECT_EQ(load_accounts(db), std::vector<Account>{account});
}

TEST_F(Accounts, a_failed_detailed_search_is_logged_without_the_token) {
    qm_test::LogCapture log("warn,qm_github=info");
    const GitHubClient client(gh.api_base(), "ghp_good");
    // GraphQL reports failure inside a 200 reply, so the fallback has to depend on the errors list
    // and not on the status.
    gh.on_graphql([](const auto&) { return FakeGitHub::json(200, R"({"errors":[{"message":"boom"}]})"); });
    gh.on("GET", "/api/v3/search/issues", FakeGitHub::json(200, R"({"items":[]})"));
    ASSERT_TRUE(search_pulls(client, PullSearch::Reviewed, "me"));
    EXPECT_EQ(log.messages("INFO", "qm_github::search"),
              std::vector<std::string>{"the detailed search failed (GitHub: boom); asking the plain one"});
    EXPECT_EQ(log.text().find("ghp_good"), std::string::npos);
}

}  // namespace
}  // namespace github
