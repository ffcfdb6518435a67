/*
 * Checks how a Git folder, or a host, owner and name, is turned into either a RepoLink or a
 * RepoError. The tests point the fixture's repository at chosen remotes, change the saved accounts
 * or token, and then look at which half of the returned variant is filled. The fixture's folder
 * and database are shared by the steps of a test, so each step builds on the remotes and accounts
 * the one before it left.
 */
#include <gtest/gtest.h>

#include "pulls/repo_link.h"
#include "pulls_fixture.h"

namespace {

using pulls::RepoError;
using Kind = pulls::RepoError::Kind;

class RepoLinkTest : public pulls_test::PullsTest {};

TEST_F(RepoLinkTest, the_main_remote_names_the_repository_origin_before_upstream) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> remotes;
        std::string remote;
    };
    // Same host and port as the fake but another owner, so the owner check below shows which
    // remote's address was really read.
    const std::string other = fmt::format("http://127.0.0.1:{}/other/dog.git", gh.port());
    for (const Case& c : {Case{"origin only", {{"origin", remote_url}}, "origin"},
                          Case{"upstream only", {{"upstream", remote_url}}, "upstream"},
                          Case{"both", {{"upstream", other}, {"origin", remote_url}}, "origin"}}) {
        // The cases share one folder. Without this, "upstream only" would still find the origin
        // left by the case before it.
        sh("for r in $(git remote); do git remote remove $r; done");
        for (const auto& [name, url] : c.remotes) set_remote(name, url);
        auto found = pulls::folder_repo(repo, db);
        // The streamed std::get runs only when the assertion fails, which is when the variant does
        // hold the error.
        ASSERT_TRUE(std::holds_alternative<pulls::RepoLink>(found))
            << c.name << ": " << std::get<RepoError>(found).text();
        const auto& link = std::get<pulls::RepoLink>(found);
        EXPECT_EQ(link.remote, c.remote) << c.name;
        EXPECT_EQ(link.owner, "octo") << c.name;
        EXPECT_EQ(link.name, "cat") << c.name;
        EXPECT_EQ(link.account, account) << c.name;
        // The fake's API is on plain http, so its pages are too.
        EXPECT_EQ(link.web_url(), "http://127.0.0.1/octo/cat");
    }
}

TEST_F(RepoLinkTest, a_remote_on_a_port_finds_the_account_saved_with_that_port) {
    const github::Account on_port{"fake", fmt::format("127.0.0.1:{}", gh.port()), "Me", gh.api_base()};
    const github::Account elsewhere{"other", "127.0.0.1:1", "You", std::string("http://127.0.0.1:1/api/v3")};
    ASSERT_TRUE(github::save_accounts(db, {elsewhere, on_port}));
    set_remote("origin", remote_url);
    auto found = pulls::folder_repo(repo, db);
    ASSERT_TRUE(std::holds_alternative<pulls::RepoLink>(found)) << std::get<RepoError>(found).text();
    EXPECT_EQ(std::get<pulls::RepoLink>(found).account, on_port);
    EXPECT_EQ(std::get<pulls::RepoLink>(found).web_url(), fmt::format("http://127.0.0.1:{}/octo/cat", gh.port()));

    // Picks a port that is neither the fake's nor the 1 of the other account: 2, or 3 if the fake
    // happens to listen on 2.
    sh(fmt::format("git remote set-url origin http://127.0.0.1:{}/octo/cat.git", gh.port() == 2 ? 3 : 2));
    EXPECT_EQ(std::get<RepoError>(pulls::folder_repo(repo, db)).kind, Kind::NoAccount) << "another port";
}

TEST_F(RepoLinkTest, each_missing_piece_gives_the_first_failing_kind_with_its_text) {
    // A repository that is found becomes an Other error with the text "found", so std::get cannot
    // throw and the checks can compare plain RepoErrors.
    const auto problem = [&](const std::filesystem::path& folder) {
        auto found = pulls::folder_repo(folder, db);
        return std::holds_alternative<RepoError>(found) ? std::get<RepoError>(found) : RepoError{Kind::Other, "found"};
    };
    const auto outside = temp.mkdir("outside");
    EXPECT_EQ(problem(outside).text(), "Not a Git repository.");
    EXPECT_EQ(problem(repo).text(), "No GitHub remote.") << "no remote at all";

    // From here on each step repairs what failed before and breaks the next piece. This call
    // creates origin, which the later set-url commands need.
    set_remote("origin", "not-an-address");
    EXPECT_EQ(problem(repo).kind, Kind::NoGitHubRemote) << "an address that names no repository";
    sh("git remote set-url origin https://GHE.Example/octo/cat.git");
    EXPECT_EQ(problem(repo), (RepoError{Kind::NoAccount, "ghe.example"})) << "the host as the remote reading gives it";
    EXPECT_EQ(problem(repo).text(), "No GitHub account for ghe.example (Settings \u2192 GitHub).");

    // Taking the .git ending off "...git" leaves ".." as the repository name.
    sh("git remote set-url origin https://127.0.0.1/octo/...git");
    EXPECT_EQ(problem(repo).kind, Kind::Other) << "a refused name";
    EXPECT_NE(problem(repo).text(), "");

    sh("git remote set-url origin " + remote_url);
    // The remote is good again, so the missing token is the only thing left to fail. The text is
    // compared too, because a refused name also gives Other.
    ASSERT_TRUE(store::delete_credential("github:fake"));
    const RepoError no_token = problem(repo);
    EXPECT_EQ(no_token.kind, Kind::Other);
    EXPECT_NE(no_token.text().find("No token saved"), std::string::npos) << no_token.text();
}

TEST_F(RepoLinkTest, a_named_repository_uses_origin_and_never_reads_git) {
    // No remote is set in this test and no folder is passed, so "origin" here cannot have come
    // from Git.
    auto found = pulls::account_repo(db, "127.0.0.1", "octo", "cat");
    ASSERT_TRUE(std::holds_alternative<pulls::RepoLink>(found));
    EXPECT_EQ(std::get<pulls::RepoLink>(found).remote, "origin");
    auto missing = pulls::account_repo(db, "ghe.example", "octo", "cat");
    EXPECT_EQ(std::get<RepoError>(missing), (RepoError{Kind::NoAccount, "ghe.example"}));
}

}  // namespace
