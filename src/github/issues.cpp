/*
 * Reads, opens and edits GitHub issues over REST, and turns issue text into Markdown or into issue
 * numbers. A read builds a path, passes the reply through reply_error and only then parses it, so
 * a failure at any step returns early through QM_TRY. Writes take a WritePass and send JSON. No
 * state is kept between calls.
 */
#include "github/issues.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/text.h"

namespace github {
namespace {

base::Json string_array(const std::vector<std::string>& items) {
    base::Json array = base::Json::array();
    for (const auto& item : items) array.push_back(item);
    return array;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Asks for one page of 100, latest update first. Open and AssignedToMe both ask for state=open,
// and only the latter adds the login.
std::string list_issues_path(const RepoRef& repo, IssueFilter filter, std::string_view login) {
    std::string query = fmt::format("issues?state={}&sort=updated&direction=desc&per_page={}",
                                    filter == IssueFilter::Closed ? "closed" : "open", 100);
    if (filter == IssueFilter::AssignedToMe) {
        std::string kept;
        // Just letters, digits and hyphens are kept, so the value needs no percent-encoding and
        // cannot add a query parameter: "ann&state=all" becomes "annstateall".
        for (const char c : login)
            if (c == '-' || is_ascii_letter(c) || (c >= '0' && c <= '9')) kept += c;
        query += "&assignee=" + kept;
    }
    return repo_path(repo, query);
}

base::Result<std::vector<Issue>> list_issues(const GitHubClient& client, const RepoRef& repo, IssueFilter filter,
                                             std::string_view login) {
    HttpReply reply = QM_TRY(client.get(list_issues_path(repo, filter, login), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    std::vector<Issue> items = QM_TRY(read_reply<std::vector<Issue>>(reply));
    // GitHub's issues endpoint lists pull requests too. They are dropped after the page has
    // arrived, so 100 items with 30 pull requests among them give 70 issues, and a short list does
    // not mean there are no more.
    std::erase_if(items, [](const Issue& issue) { return issue.pull_request.has_value(); });
    return items;
}

base::Result<Issue> get_issue(const GitHubClient& client, const RepoRef& repo, std::uint64_t number) {
    HttpReply reply = QM_TRY(client.get(repo_path(repo, fmt::format("issues/{}", number)), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<Issue>(reply);
}

// Empty labels or assignees leave their key out, which is how create_issue gives up a refused
// list: it clears the vector and builds the body again.
base::Json new_issue_body(std::string_view title, std::string_view description, const IssueExtras& extras) {
    base::Json json = base::Json::object();
    json["title"] = std::string(title);
    json["body"] = std::string(description);
    if (!extras.labels.empty()) json["labels"] = string_array(extras.labels);
    if (!extras.assignees.empty()) json["assignees"] = string_array(extras.assignees);
    return json;
}

base::Result<Issue> create_issue(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                 std::string_view title, std::string_view description, const IssueExtras& extras) {
    const std::string path = repo_path(repo, "issues");
    IssueExtras sent = extras;
    auto created = client.send_json<Issue>(pass, "POST", path, new_issue_body(title, description, sent));
    // GitHub refuses the whole issue over a label or a person it will not
    // take; the issue matters more than either, so each is given up in turn.
    // Only after a refusal: a send without an answer may stand already.
    if (!created && created.error().is(GitHubErrorKind::Status) && !sent.labels.empty()) {
        sent.labels.clear();
        created = client.send_json<Issue>(pass, "POST", path, new_issue_body(title, description, sent));
    }
    // This tests the latest answer, which is the second one if labels were dropped. Labels stay
    // cleared, so an issue with both lists is sent at most three times: with both, with assignees
    // only, with neither.
    if (!created && created.error().is(GitHubErrorKind::Status) && !sent.assignees.empty()) {
        sent.assignees.clear();
        created = client.send_json<Issue>(pass, "POST", path, new_issue_body(title, description, sent));
    }
    return created;
}

// GitHub replaces the whole set of assignees with this list, so pass everyone who should remain.
// An empty list is still sent, as [], and clears them all.
base::Result<Issue> update_issue(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                 std::uint64_t number, const std::vector<std::string>& assignees) {
    base::Json json = base::Json::object();
    json["assignees"] = string_array(assignees);
    return client.send_json<Issue>(pass, "PATCH", repo_path(repo, fmt::format("issues/{}", number)), json);
}

base::Result<std::vector<User>> assignable_users(const GitHubClient& client, const RepoRef& repo) {
    HttpReply reply = QM_TRY(client.get(repo_path(repo, "assignees?per_page=100"), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<std::vector<User>>(reply);
}

std::string issue_markdown(const Issue& issue, const std::vector<IssueComment>& comments) {
    std::string out = fmt::format("# {} (#{})\n\nOpened by {}", base::trim_unicode_space(issue.title), issue.number,
                                  issue.user.login);
    if (!issue.labels.empty()) {
        std::vector<std::string_view> names;
        for (const auto& label : issue.labels) names.push_back(label.name);
        out += fmt::format(" \u00B7 {}", fmt::join(names, ", "));
    }
    out += "\n" + issue.html_url + "\n";
    const std::string_view body = issue.body ? base::trim_unicode_space(*issue.body) : std::string_view();
    if (!body.empty()) {
        out += fmt::format("\n{}\n", body);
    } else {
        out += "\n(No description.)\n";
    }
    for (const auto& comment : comments)
        out += fmt::format("\n---\n\n**{}** commented:\n\n{}\n", comment.user.login,
                           base::trim_unicode_space(comment.body));
    return out;
}

// Finds a closing keyword directly followed by a word that starts with # and a digit. "Fixes #12,
// closes #13" gives 12 and 13, but "Fixes #12, #13" gives only 12, since the word before #13 is no
// keyword. Each number is kept once, in order of first appearance.
std::vector<std::uint64_t> closing_issue_numbers(std::string_view text) {
    static constexpr std::string_view keywords[] = {"fix",    "fixes",   "fixed",    "close",   "closes",
                                                    "closed", "resolve", "resolves", "resolved"};
    const std::vector<std::string_view> words = base::split_unicode_space(text);
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string_view word = words[i];
        const auto first = std::find_if(word.begin(), word.end(), is_ascii_letter);
        if (first == word.end()) continue;
        // base() points just past the last letter, so "(Fixes:" is cut to "Fixes". A first letter
        // was found above, so the range is not empty.
        const auto last = std::find_if(word.rbegin(), word.rend(), is_ascii_letter).base();
        const std::string part = base::ascii_lower(std::string_view(first, last));
        if (std::find(std::begin(keywords), std::end(keywords), part) == std::end(keywords)) continue;
        const std::string_view next = words[i + 1];
        if (!next.starts_with('#')) continue;
        const std::string_view rest = next.substr(1);
        const auto digits = std::find_if(rest.begin(), rest.end(), [](char c) { return c < '0' || c > '9'; });
        if (digits == rest.begin()) continue;
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + (digits - rest.begin()), number);
        // A number too large for 64 bits is reported as an error here and skipped. Text after the
        // digits does no harm: "#12." gives 12.
        if (error != std::errc()) continue;
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    }
    return numbers;
}

}  // namespace github
