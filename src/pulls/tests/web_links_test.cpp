/*
 * Checks that links built in different places agree on one web address for a repository. Each row
 * saves an account and its token, looks the repository up, and compares the link, the advisory
 * page, the issue text and the posting client with the same expected address.
 */
#include <gtest/gtest.h>

#include "pulls/issue_form.h"
#include "pulls_fixture.h"
#include "review/finding_texts.h"
#include "review/posting.h"

namespace {

class WebLinksTest : public pulls_test::PullsTest {};

// Every address the program builds for a repository follows its account's
// web pages: plain http and a port of its own on an Enterprise host.
TEST_F(WebLinksTest, the_links_to_a_repository_follow_its_account_web_address) {
    struct Row {
        const char* host;
        std::optional<std::string> api_url;
        const char* repository;
    };
    const Row rows[] = {
        {"github.com", std::nullopt, "https://github.com/octo/cat"},
        {"ghe.example:8443", "https://ghe.example:8443/api/v3", "https://ghe.example:8443/octo/cat"},
        {"ghe.example:8080", "HTTP://ghe.example:8080/api/v3", "http://ghe.example:8080/octo/cat"},
    };
    store::PrFinding finding;
    finding.path = "src/a.cpp";
    finding.line = 3;
    finding.status = "open";
    store::PrReview round;
    round.head_sha = "abc";
    round.number = 5;
    for (const Row& row : rows) {
        const github::Account account{github::account_id(row.host, "Me"), row.host, "Me", row.api_url};
        ASSERT_TRUE(github::save_accounts(db, {account}));
        ASSERT_TRUE(store::save_credential("github:" + account.id, "ghp_token"));
        const pulls::RepoOutcome found = pulls::account_repo(db, row.host, "octo", "cat");
        // get_if gives null for an error, so a failed lookup is reported with its host instead of
        // throwing.
        const auto* link = std::get_if<pulls::RepoLink>(&found);
        ASSERT_NE(link, nullptr) << row.host;
        const std::string repository = row.repository;
        EXPECT_EQ(link->web_url(), repository);
        EXPECT_EQ(pulls::advisory_address(link->web_url()), repository + "/security/advisories/new");
        EXPECT_NE(review::issue_text(finding, round, link->web_url()).body.find(repository + "/blob/abc/src/a.cpp#L3"),
                  std::string::npos)
            << row.host;
        // Built from the host and names alone, without the link above, so it has to work out the
        // same address by itself.
        auto client = review::client_for_pull(db, {row.host, "octo", "cat", 5});
        ASSERT_TRUE(client) << client.error().with_causes();
        EXPECT_EQ(client->address, repository) << "the summary's links";
    }
}

}  // namespace
