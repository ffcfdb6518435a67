// A page of 100 pull requests (about 2.6 MB, GitHub's shape) read into the
// records, beside a SAX pass over the same bytes that keeps nothing and a
// parse into a document tree; a request on a pooled connection beside a bare
// libcurl request to the same fake GitHub; the checks of a commit with every
// reply 200 ms late.

#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bare_curl.h"
#include "github/checks.h"
#include "github/client.h"
#include "github/records.h"
#include "github/testing/fake_github.h"

namespace {

using github::testing::FakeGitHub;

// Times three ways of reading one large JSON page, then requests to a fake GitHub server in the
// same process. The page is put together from nested helpers: a pull request embeds user and
// repository objects, and 100 of them form one array. The three readers get the very same string,
// so their bytes per second can be compared directly. The request benchmarks share one server,
// whose routes are added once on first use.
std::string user_json(std::string_view login) {
    // Doubled braces are literal ones to fmt, and {0} is the login wherever it appears.
    // {{/other_user}} therefore comes out as {/other_user}, the placeholder form of a URL
    // template.
    return fmt::format(
        R"({{"login":"{0}","id":583231,"node_id":"MDQ6VXNlcjU4MzIzMQ==","avatar_url":"https://avatars.githubusercontent.com/u/583231?v=4",)"
        R"("gravatar_id":"","url":"https://api.github.com/users/{0}","html_url":"https://github.com/{0}",)"
        R"("followers_url":"https://api.github.com/users/{0}/followers","following_url":"https://api.github.com/users/{0}/following{{/other_user}}",)"
        R"("gists_url":"https://api.github.com/users/{0}/gists{{/gist_id}}","starred_url":"https://api.github.com/users/{0}/starred{{/owner}}{{/repo}}",)"
        R"("subscriptions_url":"https://api.github.com/users/{0}/subscriptions","organizations_url":"https://api.github.com/users/{0}/orgs",)"
        R"("repos_url":"https://api.github.com/users/{0}/repos","events_url":"https://api.github.com/users/{0}/events{{/privacy}}",)"
        R"("received_events_url":"https://api.github.com/users/{0}/received_events","type":"User","site_admin":false}})",
        login);
}

std::string repo_json() {
    std::string keys;
    // Each name becomes one member: forks gives "forks_url" with an address ending in
    // /forks{/number}. The comma after each one, the last included, is needed because "private"
    // follows in the result.
    for (const char* key :
         {"forks",       "keys",         "collaborators", "teams",       "hooks",      "issue_events",
          "events",      "assignees",    "branches",      "tags",        "blobs",      "git_tags",
          "git_refs",    "trees",        "statuses",      "languages",   "stargazers", "contributors",
          "subscribers", "subscription", "commits",       "git_commits", "comments",   "issue_comment",
          "contents",    "compare",      "merges",        "archive",     "downloads",  "issues",
          "pulls",       "milestones",   "notifications", "labels",      "releases",   "deployments"})
        keys += fmt::format(R"("{}_url":"https://api.github.com/repos/octocat/Hello-World/{}{{/number}}",)", key, key);
    // Joined with plus signs and not formatted, so the braces in these strings are single and
    // stand for themselves.
    return R"({"id":1296269,"node_id":"MDEwOlJlcG9zaXRvcnkxMjk2MjY5","name":"Hello-World","full_name":"octocat/Hello-World",)"
           R"("owner":)" +
           user_json("octocat") + "," + keys +
           R"("private":false,"description":"This your first repo!","fork":false,"topics":["octocat","api"],)"
           R"("created_at":"2011-01-26T19:01:12Z","updated_at":"2011-01-26T19:14:43Z","pushed_at":"2011-01-26T19:06:43Z",)"
           R"("size":108,"stargazers_count":80,"watchers_count":80,"language":null,"has_issues":true,"default_branch":"master",)"
           R"("permissions":{"admin":false,"push":false,"pull":true},"license":{"key":"mit","name":"MIT License"}})";
}

std::string pull_json(int number) {
    // At about 26 kB for each pull request, this text is well under half of it; the rest is the
    // many short members a reader has to step over.
    const std::string body(10000, 'b');
    // The numbered arguments let one user object go into five places and one repository into both
    // head and base. fmt does not scan inserted text again, so the braces within those objects do
    // no harm. The id is the number with a zero added: pull request 7 has id 70.
    return fmt::format(
        R"({{"url":"https://api.github.com/repos/octocat/Hello-World/pulls/{0}","id":{0}0,"number":{0},"state":"open",)"
        R"("locked":false,"title":"Amazing new feature {0}","user":{1},"body":"{2}","labels":[{{"id":208045946,"name":"bug","color":"f29513","default":true}}],)"
        R"("milestone":null,"created_at":"2011-01-26T19:01:12Z","updated_at":"2011-01-26T19:01:12Z","closed_at":null,"merged_at":null,)"
        R"("merge_commit_sha":"e5bd3914e2e596debea16f433f57875b5b90bcd6","assignee":{1},"assignees":[{1},{3}],)"
        R"("requested_reviewers":[{3}],"requested_teams":[{{"id":1,"name":"Justice League","slug":"justice-league"}}],)"
        R"("head":{{"label":"octocat:new-topic","ref":"new-topic","sha":"6dcb09b5b57875f334f61aebed695e2e4193db5e","user":{1},"repo":{4}}},)"
        R"("base":{{"label":"octocat:master","ref":"master","sha":"6dcb09b5b57875f334f61aebed695e2e4193db5e","user":{1},"repo":{4}}},)"
        R"("_links":{{"self":{{"href":"https://api.github.com/repos/octocat/Hello-World/pulls/{0}"}}}},"author_association":"OWNER",)"
        R"("auto_merge":null,"draft":false}})",
        number, user_json("octocat"), body, user_json("hubot"), repo_json());
}

const std::string& page_of_pulls() {
    // Built once by the lambda and kept, so the benchmarks that read it share the same bytes and
    // none of them times the formatting.
    static const std::string page = [] {
        std::string out = "[";
        for (int i = 1; i <= 100; ++i) {
            // The comma goes before each entry but the first, since JSON allows none after the
            // last.
            if (i > 1) out += ',';
            out += pull_json(i);
        }
        return out + "]";
    }();
    return page;
}

void BM_PageIntoRecords(benchmark::State& state) {
    const std::string& page = page_of_pulls();
    for (auto _ : state) {
        auto pulls = github::read_record<std::vector<github::PullRequest>>(page);
        // The count is checked so that a failed or partial read is reported as an error and not as
        // a fast time.
        if (!pulls || pulls->size() != 100) state.SkipWithError("the page did not read");
        benchmark::DoNotOptimize(pulls);
    }
    // Total bytes over all iterations, from which the library works out the bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    // Shows the real size of the page beside the times, as it depends on the strings above.
    state.counters["page_bytes"] = double(page.size());
}
BENCHMARK(BM_PageIntoRecords)->Unit(benchmark::kMillisecond);

// The same kind of handler as the records' reader: no virtual calls.
struct KeepNothing {
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;
    // True tells the parser to go on, here and in the handlers below. A false from any of them
    // would end the pass early and make the time meaningless.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    // The parser has already decoded the text into its own buffer when it calls this, so the pass
    // still pays for reading strings, only not for keeping them.
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    // False ends the parse, and sax_parse then returns false as well.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

void BM_PageKeepNothingSax(benchmark::State& state) {
    const std::string& page = page_of_pulls();
    for (auto _ : state) {
        KeepNothing sax;
        // The result is handed to DoNotOptimize so that the compiler cannot drop a pass whose
        // handler does nothing.
        benchmark::DoNotOptimize(nlohmann::json::sax_parse(page.data(), page.data() + page.size(), &sax));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageKeepNothingSax)->Unit(benchmark::kMillisecond);

void BM_PageDomParse(benchmark::State& state) {
    const std::string& page = page_of_pulls();
    // Builds a node for each value, wanted or not, and frees the whole tree within the same
    // iteration. ordered_json keeps members in the order they are read.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageDomParse)->Unit(benchmark::kMillisecond);

FakeGitHub& fake() {
    static FakeGitHub gh;
    // The initialiser of a static runs once, so the routes are added a single time however often
    // fake() is called. gh is set up before it, and the lambda can use it without a capture
    // because it is static.
    static const bool routed = [] {
        gh.on("GET", "/api/v3/ping", FakeGitHub::json(200, R"({"ok":true})"));
        gh.on("GET", "/api/v3/repos/o/r/commits/abc/check-runs", [](const auto&) {
            auto reply =
                FakeGitHub::json(200, R"({"check_runs":[{"id":1,"status":"completed","conclusion":"success"}]})");
            // Both routes of a commit's checks answer this late. Asked one after the other they
            // take at least 400 ms, asked together about 200 ms, so the measured time shows which
            // of the two happens.
            reply.delay = std::chrono::milliseconds(200);
            return reply;
        });
        gh.on("GET", "/api/v3/repos/o/r/commits/abc/status", [](const auto&) {
            auto reply = FakeGitHub::json(200, R"({"statuses":[{"context":"ci","state":"success"}]})");
            reply.delay = std::chrono::milliseconds(200);
            return reply;
        });
        return true;
    }();
    (void)routed;
    return gh;
}

void BM_PooledRequest(benchmark::State& state) {
    // The client is made outside the loop, so a connection it keeps open can serve the following
    // requests.
    const github::GitHubClient client(fake().api_base(), "token");
    for (auto _ : state) {
        auto reply = client.get_json("ping");
        if (!reply) state.SkipWithError("the request failed");
    }
}
BENCHMARK(BM_PooledRequest)->Unit(benchmark::kMicrosecond);

void BM_BareCurlRequest(benchmark::State& state) {
    // Asks for the same route as BM_PooledRequest, and it too lives across the loop, so the two
    // differ in what the client adds to a request.
    bench_support::BareCurlGet get(fake().url("/api/v3/ping"),
                                   {"Authorization: Bearer token", "Accept: application/vnd.github+json"});
    for (auto _ : state)
        if (!get.perform()) state.SkipWithError("the request failed");
}
BENCHMARK(BM_BareCurlRequest)->Unit(benchmark::kMicrosecond);

void BM_CommitChecksWithLateReplies(benchmark::State& state) {
    const github::GitHubClient client(fake().api_base(), "token");
    for (auto _ : state) {
        auto checks = github::commit_checks(client, {"o", "r"}, "abc");
        // One check run and one status make two checks; any other count means that one of the
        // replies was lost.
        if (!checks || checks->size() != 2) state.SkipWithError("the checks did not read");
    }
}
// The time goes into waiting, which uses hardly any CPU, so wall time is what counts. Five fixed
// iterations keep the run short at 200 ms or more each.
BENCHMARK(BM_CommitChecksWithLateReplies)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
