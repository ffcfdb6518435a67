// Built once for each way of writing to GitHub: the door's own form
// (QM_PROBE 0) builds, and every form around the door must not, which the
// tests that build this file expect.

#include "github/checks.h"
#include "github/issues.h"
#include "github/pulls.h"
#include "github/repository.h"
#include "github/writes.h"

namespace probe {

base::Result<void> write(const github::GitHubClient& client, const github::RepoRef& repo) {
#if QM_PROBE == 0
    // The door's form, and a GraphQL document that only reads.
    (void)github::Door::add_issue_comment(client, repo, 1, "Through the door.", "me");
    (void)client.graphql("query { viewer { login } }", base::Json::object());
    (void)client.get_json("user");
#elif QM_PROBE == 1
    (void)github::add_issue_comment(client, repo, 1, "Around the door.");
#elif QM_PROBE == 2
    (void)::github::create_issue(client, repo, "T", "B", {});
#elif QM_PROBE == 3
    // clang-format off
    (void) github :: create_issue
        (client, repo, "T", "B", {});
    // clang-format on
#elif QM_PROBE == 4
    namespace gh = github;
    (void)gh::post_review(client, repo, 1, "abc", gh::ReviewEvent::Approve, "", {});
#elif QM_PROBE == 5
    using github::update_issue;
    (void)update_issue(client, repo, 9, {"me"});
#elif QM_PROBE == 6
    auto* to_merge = &github::merge_pull;
    (void)to_merge(client, repo, 1, "abc", github::MergeMethod::Merge);
#elif QM_PROBE == 7
    (void)client.send_json<std::vector<github::Issue> >("POST", "repos/o/r/issues", base::Json::object());
#elif QM_PROBE == 8
    const auto sending = &github::GitHubClient::send_empty;
    (void)(client.*sending)("post", "repos/o/r/check-runs/1/rerequest");
#elif QM_PROBE == 9
    (void)client.send("PATCH", "repos/o/r/issues/9", github::accept_github, base::Json::object());
#elif QM_PROBE == 10
    (void)client.graphql("mutation($id: ID!) { resolveReviewThread(input: {threadId: $id}) { thread { id } } }",
                         base::Json::object());
#elif QM_PROBE == 11
    (void)client.graphql(github::resolve_thread_mutation, base::Json::object());
#elif QM_PROBE == 12
    (void)client.mutate({}, github::resolve_thread_mutation, base::Json::object());
#elif QM_PROBE == 13
    github::WritePass pass;
    (void)github::rerun_check(pass, client, repo, github::Check{});
#elif QM_PROBE == 14
    (void)github::put_contents(github::WritePass{}, client, repo, "f", "b", "m", "text", std::nullopt);
#elif QM_PROBE == 15
    // A document made as the program runs is never checked, so it does not build.
    const std::string document = "query { repository(owner: \"" + repo.owner + "\") { id } }";
    (void)client.graphql(document, base::Json::object());
#else
#error "no such probe"
#endif
    return {};
}

}  // namespace probe
