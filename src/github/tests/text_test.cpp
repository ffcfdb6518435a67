/*
 * Checks, without any network, the text that the GitHub layer takes in and gives out: URLs, paging
 * links, error messages, host and repository names, stored accounts, issue text, log excerpts,
 * checks and search results. Most tests compare literal inputs with exact expected strings, so a
 * change of wording in the code under test has to be made here too. The helpers reply_of and
 * numbered_log build replies and logs for the tests that follow them. Messages that depend on the
 * time get their clock as an argument, which keeps their results fixed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "github/accounts.h"
#include "github/checks.h"
#include "github/client.h"
#include "github/issues.h"
#include "github/repo_ref.h"
#include "github/search.h"
#include "github/urls.h"

namespace github {
namespace {

TEST(Urls, url_for_and_owns_url_keep_the_token_under_the_base) {
    // The base loses its trailing slashes and a path loses its leading ones, so joining them
    // leaves one slash between. A full URL passes through url_for untouched, even to another host;
    // owns_url is what tells whether it lies under the base.
    const GitHubClient client("https://ghe.example/api/v3///", "t");
    EXPECT_EQ(client.api_base(), "https://ghe.example/api/v3");
    EXPECT_EQ(client.url_for("repos/a/b"), "https://ghe.example/api/v3/repos/a/b");
    EXPECT_EQ(client.url_for("///repos/a/b"), "https://ghe.example/api/v3/repos/a/b");
    EXPECT_EQ(client.url_for("https://other.example/x"), "https://other.example/x");
    EXPECT_TRUE(client.owns_url("https://ghe.example/api/v3"));
    EXPECT_TRUE(client.owns_url("https://ghe.example/api/v3/repositories/1/pulls?page=2"));
    // A plain prefix test would accept this one: the base is followed by an x, where the accepted
    // URLs above have a slash or the end of the text.
    EXPECT_FALSE(client.owns_url("https://ghe.example/api/v3x/repos"));
    EXPECT_FALSE(client.owns_url("https://ghe.example/api/v"));
    EXPECT_FALSE(client.owns_url("https://GHE.example/api/v3/repos"));
    EXPECT_FALSE(client.owns_url("http://ghe.example/api/v3/repos"));
    // A base ending in /api/v3 has its v3 replaced by graphql, while the public API gets /graphql
    // appended.
    EXPECT_EQ(client.graphql_url(), "https://ghe.example/api/graphql");
    EXPECT_EQ(GitHubClient("https://api.github.com", "t").graphql_url(), "https://api.github.com/graphql");
}

TEST(Urls, url_host_and_resolve_location) {
    EXPECT_EQ(url_host("https://user@a.b:8443/x/y"), "user@a.b:8443");
    EXPECT_EQ(url_host("a.b/c"), "a.b");
    const std::string current = "http://127.0.0.1:9/api/v3/x";
    struct Case {
        const char* location;
        std::optional<std::string> target;
    };
    // A location with a lower-case http or https scheme is used as it is, and one that starts with
    // a single slash gets the scheme, host and port of the current URL. The other forms give
    // nothing: a double slash would name another host, and "y" would have to be resolved against
    // the current path.
    for (const Case& c : std::vector<Case>{
             {"https://o.example/p", "https://o.example/p"},
             {"http://o.example/p", "http://o.example/p"},
             {"/api/v3/y?z=1", "http://127.0.0.1:9/api/v3/y?z=1"},
             {"//o.example/p", std::nullopt},
             {"y", std::nullopt},
             {"", std::nullopt},
             {"HTTPS://o.example/p", std::nullopt},
         })
        EXPECT_EQ(resolve_location(current, c.location), c.target) << c.location;
    EXPECT_EQ(resolve_location("no-scheme/x", "/y"), std::nullopt);
}

TEST(Urls, next_page_url_reads_real_link_headers) {
    EXPECT_EQ(next_page_url("<https://api.github.com/repositories/1300192/issues?page=2>; rel=\"next\", "
                            "<https://api.github.com/repositories/1300192/issues?page=515>; rel=\"last\""),
              "https://api.github.com/repositories/1300192/issues?page=2");
    EXPECT_EQ(next_page_url("<https://x/?page=1>; rel=\"prev\", <https://x/?page=1>; rel=\"first\", "
                            "  <https://x/?page=3>; rel=\"next\"  "),
              "https://x/?page=3");
    // The relation must be written as rel="next": without the quotes, with another relation, or
    // without the semicolon before it, there is no next page.
    EXPECT_EQ(next_page_url("<https://x/?page=2>; rel=next"), std::nullopt);
    EXPECT_EQ(next_page_url("<https://x/?page=2>; rel=\"last\""), std::nullopt);
    EXPECT_EQ(next_page_url("<https://x/?page=2> rel=\"next\""), std::nullopt);
    EXPECT_EQ(next_page_url(""), std::nullopt);
    EXPECT_EQ(first_page("repos/a/b/pulls?state=open"), "repos/a/b/pulls?state=open&per_page=100");
    EXPECT_EQ(first_page("repos/a/b/pulls/1/files"), "repos/a/b/pulls/1/files?per_page=100");
}

// Leaves reason as HttpReply starts it, so the phrases expected below for bare statuses, such as
// Bad Gateway, have to come from reply_error itself.
HttpReply reply_of(std::uint16_t status, std::string body,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

TEST(ReplyError, words_each_status_for_the_user) {
    // An empty remaining means that the header is not sent at all, not that it is sent with an
    // empty value.
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string remaining;
        std::string message;
    };
    const std::string saml = R"({"message": "Resource protected by organization SAML enforcement.", "errors": ["x"]})";
    // The second and third rows share a body: a remaining count of 0 wins over the single sign-on
    // message. "00" is not taken for 0. A 422 appends the errors that are strings or have a
    // message, so A and B are joined while the code-only entry and the 7 drop out. When the body
    // gives no usable message, as with HTML, an empty body or a message that is an array, the
    // standard phrase for the status is used; 599 has none, so its message ends after the number.
    for (const Case& c : std::vector<Case>{
             {401, R"({"message":"Bad credentials"})", "",
              "GitHub rejected the token (401). Check it in Settings → GitHub."},
             {403, saml, "0", "GitHub's rate limit is used up. Try again later."},
             {403, saml, "",
              "This organization needs single sign-on: authorize the token for it on GitHub. "
              "(Resource protected by organization SAML enforcement.)"},
             {403, R"({"message":"Forbidden"})", "1", "GitHub refused (403): Forbidden"},
             {403, R"({"message":"Forbidden"})", "00", "GitHub refused (403): Forbidden"},
             {404, R"({"message":"Not Found"})", "", "Not found on GitHub (404), or the token cannot see it."},
             {422, R"({"message":"M","errors":[{"message":"A"},"B",{"code":"missing"},7]})", "",
              "GitHub could not do that (422): M: A; B"},
             {422, R"({"message":"Validation Failed","errors":[{"resource":"Issue","code":"invalid"}]})", "",
              "GitHub could not do that (422): Validation Failed"},
             {422, R"({"message":"M","errors":[]})", "", "GitHub could not do that (422): M"},
             {500, "<html>oops</html>", "", "GitHub returned 500: Internal Server Error"},
             {502, "", "", "GitHub returned 502: Bad Gateway"},
             {403, "", "", "GitHub refused (403): Forbidden"},
             {599, "", "", "GitHub returned 599."},
             {429, R"({"message":"slow down"})", "0", "GitHub's rate limit is used up. Try again later."},
             {301, "", "", "GitHub returned 301: Moved Permanently"},
             {409, R"({"message":[1]})", "", "GitHub returned 409: Conflict"},
         }) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.remaining.empty()) headers.emplace_back("x-ratelimit-remaining", c.remaining);
        auto result = reply_error(reply_of(c.status, c.body, headers));
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(result.error().message(), c.message);
        // The expected kind comes from the expected text: a message that mentions the rate limit
        // means Limited, whether the status is 403 or 429, and the rest is split at 500.
        const bool limited = c.message.find("rate limit") != std::string::npos;
        const GitHubErrorKind kind = limited           ? GitHubErrorKind::Limited
                                     : c.status >= 500 ? GitHubErrorKind::ServerFault
                                                       : GitHubErrorKind::Status;
        EXPECT_TRUE(result.error().is(kind)) << c.status;
        // From 500 on, the server may have carried out the request before failing, so its outcome
        // counts as not known.
        EXPECT_EQ(outcome_not_known(result.error()), c.status >= 500) << c.status;
    }
    // The status line's own words go before the usual ones.
    auto worded = reply_of(509, "<html></html>");
    worded.reason = "Bandwidth Limit Exceeded";
    EXPECT_EQ(reply_error(worded).error().message(), "GitHub returned 509: Bandwidth Limit Exceeded");
    EXPECT_TRUE(reply_error(reply_of(204, "")));
    EXPECT_TRUE(reply_error(reply_of(299, "")));
}

TEST(ReplyError, a_rate_limit_says_when_to_try_again) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // A fixed clock handed to reply_error, so that reset times turn into known waits: 1800000042
    // is 42 seconds on, and 1799999999 is already past.
    const std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
    const std::string used = R"({"message":"API rate limit exceeded for user ID 1."})";
    const std::string secondary = R"({"message":"You have exceeded a secondary rate limit. Please wait."})";
    struct Case {
        std::uint16_t status;
        std::string body;
        Headers headers;
        std::string message;
    };
    // Short waits are worded in seconds and longer ones in minutes, rounded up: 601 seconds are
    // just over ten minutes and become 11, and 120 become 2. retry-after goes before the reset
    // time, so the fifth row says 1 second and not 42. A reset that is past or not a number, or a
    // retry-after that is a date, gives no wait and ends in "later". Without a remaining count of
    // 0, the secondary-limit text or a 429 selects the other wording.
    for (const Case& c : std::vector<Case>{
             {403,
              used,
              {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1800000042"}},
              "GitHub's rate limit is used up. Try again in 42 seconds."},
             {429,
              used,
              {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1800000601"}},
              "GitHub's rate limit is used up. Try again in 11 minutes."},
             {403,
              used,
              {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1799999999"}},
              "GitHub's rate limit is used up. Try again later."},
             {403,
              used,
              {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "soon"}},
              "GitHub's rate limit is used up. Try again later."},
             {403,
              used,
              {{"x-ratelimit-remaining", "0"}, {"retry-after", "1"}, {"x-ratelimit-reset", "1800000042"}},
              "GitHub's rate limit is used up. Try again in 1 second."},
             {403,
              secondary,
              {{"retry-after", "42"}},
              "GitHub limits how often it may be asked: try again in 42 seconds."},
             {403, secondary, {}, "GitHub limits how often it may be asked: try again later."},
             {429,
              "",
              {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}},
              "GitHub limits how often it may be asked: try again later."},
             {429, "", {{"retry-after", "120"}}, "GitHub limits how often it may be asked: try again in 2 minutes."},
             // A reset without the used-up mark is no limit of this request's.
             {403,
              R"({"message":"Forbidden"})",
              {{"x-ratelimit-reset", "1800000042"}},
              "GitHub refused (403): Forbidden"},
         }) {
        auto result = reply_error(reply_of(c.status, c.body, c.headers), now);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().is(GitHubErrorKind::Limited), c.message.find("GitHub refused") == std::string::npos)
            << c.message;
    }
}

TEST(Hosts, a_remote_s_host_finds_the_account_of_the_same_name_and_port) {
    const std::vector<Account> accounts{{"a", "ghe", "me", std::nullopt},
                                        {"b", "ghe:8443", "me", std::nullopt},
                                        {"c", "solo:9000", "me", std::nullopt},
                                        {"d", "bare", "me", std::nullopt}};
    const auto id_for = [&](std::string_view host) {
        auto found = account_matching(accounts, host);
        return found ? found->id : std::string("none");
    };
    // The exact name and port win over the bare name, whatever the case of the letters: GHE:8443
    // finds b, although a could also stand for ghe.
    EXPECT_EQ(id_for("ghe"), "a");
    EXPECT_EQ(id_for("GHE:8443"), "b");
    EXPECT_EQ(id_for("ghe:9000"), "a") << "the account without a port stands for the name";
    EXPECT_EQ(id_for("solo"), "c") << "an ssh remote gives no web port";
    // Both sides name a port and the ports differ, and no account has the bare name solo to fall
    // back on.
    EXPECT_EQ(id_for("solo:9001"), "none");
    EXPECT_EQ(id_for("bare:8080"), "d");
    EXPECT_EQ(id_for("other"), "none");
    EXPECT_EQ(account_matching({{"b", "ghe:8443", "me", std::nullopt}, {"c", "ghe:9443", "me", std::nullopt}}, "ghe"),
              std::nullopt)
        << "two ports of one name leave it open";
}

TEST(ReplyError, a_header_value_outside_visible_ascii_counts_as_absent) {
    // The value starts with 0 but a control character follows, so the header is dropped and the
    // reply is worded as a plain refusal instead of a used-up limit.
    auto reply = reply_of(403, R"({"message":"Forbidden"})", {{"x-ratelimit-remaining", "0\x01"}});
    EXPECT_EQ(reply_error(reply).error().message(), "GitHub refused (403): Forbidden");
}

TEST(Hosts, normalize_host) {
    EXPECT_EQ(normalize_host("  https://A.B:8443/x/y ").value(), "a.b:8443");
    EXPECT_EQ(normalize_host("https://https://a.b").value(), "a.b");
    EXPECT_EQ(normalize_host("a.b/").value(), "a.b");
    EXPECT_EQ(normalize_host("HTTPS://A.B").value(), "https:");
    EXPECT_EQ(normalize_host("GitHub.com/owner/repo").value(), "github.com");
    // Refused are hosts that are empty once trimmed and stripped, that begin with a hyphen or a
    // dot, or that hold an underscore, a space, an @ or a byte outside ASCII. The message quotes
    // the input as it was given, spaces included.
    for (const char* bad : {"", "   ", "https://", "-a.b", ".a.b", "a_b", "a b", "me@a.b", "\xC3\xA4.b"}) {
        auto result = normalize_host(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().message(), fmt::format("`{}` is not a host name", bad));
    }
    // Dots and the colon become hyphens, the login is lower-cased, and a hyphen joins the two.
    EXPECT_EQ(account_id("a.b:8443", "Me"), "a-b-8443-me");
    EXPECT_EQ(api_base_url(Account{"i", "a.b:8443", "me", std::nullopt}), "https://a.b:8443/api/v3");
    EXPECT_EQ(api_base_url(Account{"i", "github.com", "me", std::nullopt}), "https://api.github.com");
    // The public API address goes with the bare name github.com; with a port, even 443, the host
    // is treated like any other server.
    EXPECT_EQ(api_base_url(Account{"i", "github.com:443", "me", std::nullopt}), "https://github.com:443/api/v3");
    EXPECT_EQ(api_base_url(Account{"i", "a.b", "me", std::string(" http://127.0.0.1:8/api/v3// ")}),
              "http://127.0.0.1:8/api/v3");
    // A blank api_url counts as not set, so the address is derived from the host again.
    EXPECT_EQ(api_base_url(Account{"i", "a.b", "me", std::string("   ")}), "https://a.b/api/v3");
    EXPECT_EQ(web_base_url(Account{"i", "github.com", "me", std::nullopt}), "https://github.com");
    EXPECT_EQ(web_base_url(Account{"i", "a.b:8080", "me", std::string(" http://a.b:8080/api/v3")}), "http://a.b:8080");
    EXPECT_EQ(web_base_url(Account{"i", "a.b", "me", std::string("https://a.b/api/v3")}), "https://a.b");
}

TEST(Hosts, the_account_list_reads_all_or_nothing) {
    EXPECT_EQ(read_accounts("[]").value().size(), 0u);
    EXPECT_FALSE(read_accounts(""));
    EXPECT_FALSE(read_accounts("{}"));
    // Refused for a missing login, then for a repeated id, then for an array of two: unlike the
    // records read from GitHub, an account cannot leave out one of its first three members.
    EXPECT_FALSE(read_accounts("[{\"id\":\"i\",\"host\":\"h\"}]"));
    EXPECT_FALSE(read_accounts("[{\"id\":\"i\",\"id\":\"j\",\"host\":\"h\",\"login\":\"l\"}]"));
    EXPECT_FALSE(read_accounts("[[\"i\",\"h\"]]"));
    auto accounts = read_accounts(R"([{"id":"i","host":"h","login":"l","x":1,"api_url":null},["j","k","m"],)"
                                  R"(["a","b","c","http://x"]])");
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 3u);
    EXPECT_EQ((*accounts)[0], (Account{"i", "h", "l", std::nullopt}));
    EXPECT_EQ((*accounts)[2].api_url, "http://x");
    // Whichever form an account was read from, it is written as an object with all four keys, and
    // api_url is null when it is not set.
    EXPECT_EQ(base::to_json_text(accounts_json(*accounts)),
              R"([{"id":"i","host":"h","login":"l","api_url":null},{"id":"j","host":"k","login":"m","api_url":null},)"
              R"({"id":"a","host":"b","login":"c","api_url":"http://x"}])");
}

TEST(RepoNames, check_repo_name) {
    // A leading dot or hyphen and a double dot inside a name are fine. Refused below are a name
    // that is . or .. as a whole, an empty one, and one with a space, a slash or a non-ASCII
    // letter.
    for (auto [owner, name] :
         std::vector<std::pair<const char*, const char*>>{{".github", "a..b"}, {"-x", "UPPER_case.1"}}) {
        auto repo = check_repo_name(owner, name);
        ASSERT_TRUE(repo);
        EXPECT_EQ(repo->owner, owner);
        EXPECT_EQ(repo->name, name);
    }
    for (auto [owner, name] : std::vector<std::pair<const char*, const char*>>{
             {".", "a"}, {"a", ".."}, {"", "a"}, {"a", ""}, {"a b", "c"}, {"a", "b/c"}, {"\xC3\xA4", "b"}}) {
        auto repo = check_repo_name(owner, name);
        ASSERT_FALSE(repo);
        EXPECT_EQ(repo.error().message(), fmt::format("`{}/{}` is not a GitHub repository name", owner, name));
    }
}

TEST(Issues, closing_issue_numbers) {
    using N = std::vector<std::uint64_t>;
    EXPECT_EQ(closing_issue_numbers("Fixes #12 and closes #12, resolves #7"), (N{12, 7}));
    EXPECT_EQ(closing_issue_numbers("Closes:\n#9"), (N{9}));
    // The closing word may follow a bracket and be in capitals, a comma may come after it, and the
    // number ends at the first letter.
    EXPECT_EQ(closing_issue_numbers("(closes #3) RESOLVED, #4abc"), (N{3, 4}));
    // These phrases lack digits right after the #, a closing word standing on its own, or a gap
    // between the word and the #; fixing is not a closing word, and owner/repo#9 names a
    // repository first.
    EXPECT_EQ(closing_issue_numbers("fix # fix #x see #5 prefix #6 fixing #7 fixes#8 fixes owner/repo#9"), N{});
    // 2^64 does not fit and is dropped rather than wrapped round to 0, while 2^64 - 1 is kept.
    EXPECT_EQ(closing_issue_numbers("fixes #18446744073709551616 fixes #18446744073709551615"),
              (N{18446744073709551615u}));
    EXPECT_EQ(closing_issue_numbers("fixes"), N{});
}

TEST(Issues, issue_markdown) {
    Issue issue;
    issue.title = " Crash on start ";
    issue.number = 7;
    issue.user.login = "alice";
    issue.labels = {{"crash", ""}, {"ui", ""}};
    issue.html_url = "https://github.com/o/r/issues/7";
    issue.body = "It crashes.\n";
    IssueComment comment;
    comment.user.login = "bob";
    comment.body = " Same here. ";
    EXPECT_EQ(issue_markdown(issue, {comment}),
              "# Crash on start (#7)\n\nOpened by alice \u00B7 crash, ui\nhttps://github.com/o/r/issues/7\n\n"
              "It crashes.\n\n---\n\n**bob** commented:\n\nSame here.\n");
    // With no labels the dot before them goes as well, a body of whitespace counts as no
    // description, and with no comments there is no rule at the end.
    issue.labels.clear();
    issue.body = " \n ";
    EXPECT_EQ(issue_markdown(issue, {}),
              "# Crash on start (#7)\n\nOpened by alice\nhttps://github.com/o/r/issues/7\n\n(No description.)\n");
    // The underscore and the dot are dropped from the login before it goes into the query: a_b.c-9
    // becomes abc-9. The Closed filter below leaves the login out.
    EXPECT_EQ(list_issues_path({"o", "r"}, IssueFilter::AssignedToMe, "a_b.c-9"),
              "repos/o/r/issues?state=open&sort=updated&direction=desc&per_page=100&assignee=abc-9");
    EXPECT_EQ(list_issues_path({"o", "r"}, IssueFilter::Closed, "me"),
              "repos/o/r/issues?state=closed&sort=updated&direction=desc&per_page=100");
}

// An error_at outside the range, such as -1, gives a log with no error line. Ordinary lines end in
// \r\n, so the comparisons below also prove that the \r is removed along with the timestamp.
std::string numbered_log(int lines, int error_at) {
    std::string log;
    for (int i = 0; i < lines; ++i)
        log += i == error_at ? fmt::format("2024-01-02T03:04:05.1234567Z ##[error]line {}\n", i)
                             : fmt::format("2024-01-02T03:04:05.1234567Z line {}\r\n", i);
    return log;
}

TEST(Checks, log_excerpt_picks_the_lines_around_the_first_error) {
    // The excerpt is 60 lines long: 48 before the error, the error itself and 11 after it, so an
    // error at 100 gives 52 to 111.
    const std::string around = log_excerpt(numbered_log(200, 100));
    EXPECT_TRUE(around.starts_with("line 52\n")) << around.substr(0, 20);
    EXPECT_TRUE(around.ends_with("line 111"));
    EXPECT_NE(around.find("\nerror: line 100\n"), std::string::npos);
    // Near the top the lines before the error are cut at 0 and the end stays at 5 + 11 = 16; the
    // excerpt gets shorter and does not reach further down.
    EXPECT_TRUE(log_excerpt(numbered_log(200, 5)).starts_with("line 0\n"));
    EXPECT_TRUE(log_excerpt(numbered_log(200, 5)).ends_with("line 16"));
    // Without an error line the last 60 lines are taken, 440 to 499.
    const std::string tail = log_excerpt(numbered_log(500, -1));
    EXPECT_TRUE(tail.starts_with("line 440\n"));
    EXPECT_TRUE(tail.ends_with("line 499"));
    EXPECT_EQ(log_excerpt(""), "");
    // A group marker is dropped when it starts the line, but stays when a space comes before it;
    // the lines between markers are kept. A timestamp is cut when it has the full date, T and time
    // form, while a bare time or a date followed by a space is left.
    EXPECT_EQ(log_excerpt("##[group]Run x\nkept\n##[endgroup]\n ##[group]stays\n10:00:00Z not cut\n"
                          "2024-01-02 03:04:05Z not cut either\n"),
              "kept\n ##[group]stays\n10:00:00Z not cut\n2024-01-02 03:04:05Z not cut either");
    EXPECT_EQ(log_excerpt("##[group]only\n##[endgroup]"), "");
}

TEST(Checks, runs_and_statuses_merge_into_checks) {
    CheckRun run;
    run.id = 42;
    run.status = "in_progress";
    run.conclusion = "success";
    // Until the status is exactly completed the conclusion is ignored, so the success set above
    // does not show; Completed with a capital does not count.
    EXPECT_EQ(check_of_run(run).state, "pending");
    run.status = "Completed";
    EXPECT_EQ(check_of_run(run).state, "pending");
    run.status = "completed";
    run.conclusion = "skipped";
    EXPECT_EQ(check_of_run(run).state, "skipped");
    // A run that is completed but has no conclusion is held as pending, not as passed.
    run.conclusion.reset();
    EXPECT_EQ(check_of_run(run).state, "pending");
    run.output.title = "  two words ";
    // A blank summary adds nothing to the detail; when both parts have text, they are joined by an
    // empty line.
    run.output.summary = " ";
    EXPECT_EQ(check_of_run(run).detail, "two words");
    run.output.summary = "sum";
    EXPECT_EQ(check_of_run(run).detail, "two words\n\nsum");
    run.app.slug = "github-actions";
    EXPECT_TRUE(check_of_run(run).from_actions);
    EXPECT_EQ(check_of_run(run).id, 42u);
    run.id = 0;
    EXPECT_FALSE(check_of_run(run).id);
    EXPECT_EQ(check_of_status({"ci/build", "error", std::nullopt}).state, "failure");
    EXPECT_EQ(check_of_status({"ci/build", "pending", "u"}).url, "u");
    for (const char* word : {"failure", "timed_out", "cancelled", "action_required", "startup_failure", "error"})
        EXPECT_TRUE(checks::is_failing(word)) << word;
    for (const char* word : {"success", "neutral", "skipped", "pending", "stale", "Failure"})
        EXPECT_FALSE(checks::is_failing(word)) << word;
}

TEST(Search, nodes_and_plain_items_become_found_pulls) {
    // This reader is lenient where read_record is strict: a null isDraft, a numeric color and a
    // file without a path become false, "" and "" and do not fail the node.
    const base::Json node = base::parse_json(R"({
        "number": 5, "title": "T", "url": "u", "updatedAt": "d", "isDraft": null,
        "author": {"login": "me", "__typename": "User", "avatarUrl": "a"},
        "repository": {"nameWithOwner": "a/b/c"}, "additions": 3, "mergeable": "UNKNOWN",
        "reviewDecision": null, "headRefOid": "abc",
        "labels": {"nodes": [{"name": "x", "color": 1}]},
        "commits": {"nodes": [{"commit": {"statusCheckRollup": {"state": "ERROR"}}}]},
        "reviewRequests": {"nodes": [{"requestedReviewer": {"__typename": "User", "login": "Alice"}},
                                     {"requestedReviewer": {"__typename": "Team", "name": "core"}}]},
        "latestReviews": {"nodes": [{"author": {"login": "ALICE"}, "state": "APPROVED", "commit": {"oid": "c1"}},
                                    {"author": {"login": "alice"}, "state": "COMMENTED"}]},
        "files": {"nodes": [{"path": "f"}, {}]}})")
                                .value();
    // The login given here is matched without regard to case, against the reviewer Alice and the
    // review author ALICE.
    auto pull = found_pull_from_node(node, "alice");
    ASSERT_TRUE(pull && pull->details);
    EXPECT_EQ(pull->owner, "a");
    EXPECT_EQ(pull->name, "b/c");
    EXPECT_FALSE(pull->draft);
    EXPECT_EQ(pull->author.type, "User");
    EXPECT_EQ(pull->labels.at(0), (Label{"x", ""}));
    EXPECT_TRUE(pull->details->review_requested_from_me);
    EXPECT_EQ(pull->details->requested_teams, std::vector<std::string>{"core"});
    // Two of the latest reviews are by alice; the approval on c1 is the one taken, not the
    // comment, which has no commit.
    EXPECT_EQ(pull->details->my_review->commit, "c1");
    EXPECT_EQ(pull->details->checks, ChecksState::Failing);
    EXPECT_EQ(pull->details->mergeable, Mergeable::Undecided);
    EXPECT_EQ(pull->details->review_decision, ReviewDecision::NoDecision);
    EXPECT_EQ(pull->details->additions, 3u);
    EXPECT_EQ(pull->details->deletions, 0u);
    EXPECT_EQ(pull->details->files, (std::vector<std::string>{"f", ""}));
    // Without a slash there is no owner to split off, and -1 is no pull number; either way the
    // node gives nothing.
    EXPECT_FALSE(
        found_pull_from_node(base::parse_json(R"({"number": 1, "repository": {"nameWithOwner": "ab"}})").value(), "x"));
    EXPECT_FALSE(found_pull_from_node(
        base::parse_json(R"({"number": -1, "repository": {"nameWithOwner": "a/b"}})").value(), "x"));
    EXPECT_EQ(checks_state_of("EXPECTED"), ChecksState::Pending);

    // The owner and name follow /repos/ in a full API address, and a slash at the end is ignored.
    // For the other addresses both stay empty, and repository() then gives nothing.
    for (auto [url, owner, name] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"https://api.github.com/repos/octo/demo/", "octo", "demo"},
             {"https://api.github.com/repos/octo/demo", "octo", "demo"},
             {"https://api.github.com/x/octo/demo", "", ""},
             {"octo/demo", "", ""},
             {"", "", ""}}) {
        Plain item;
        item.repository_url = url;
        const FoundPull found = found_pull_from_plain(item);
        EXPECT_EQ(found.repository().has_value(), *owner != '\0') << url;
        EXPECT_EQ(found.owner, owner) << url;
        EXPECT_EQ(found.name, name) << url;
        EXPECT_FALSE(found.details);
    }
    EXPECT_EQ(plain_search_path(PullSearch::Authored),
              "search/issues?q=is%3Apr+is%3Aopen+archived%3Afalse+author%3A%40me&sort=updated&order=desc&per_page=50");
    // Pins the length of the query text, so an edit that changes the length has to update this
    // number too.
    EXPECT_EQ(pull_search_query.size(), 708u);
}

}  // namespace
}  // namespace github
