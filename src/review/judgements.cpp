/*
 * Carries out decisions about findings and watches pull requests, on GitHub and in the store.
 * Functions that talk to GitHub get their client from client_for_pull and write to the store only
 * after the GitHub call succeeded, so a failed call leaves the stored row or setting as it was.
 * Rule lists and the last seen heads are settings that are read whole, changed and written back
 * whole. check_watched compares a pull's head with the remembered one and then lets
 * sync_conversation collect the answers.
 */
#include "review/judgements.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "github/issues.h"
#include "github/pulls.h"
#include "github/writes.h"
#include "review/review_body.h"
#include "store/settings.h"

namespace review {

namespace {

// Maps pull_key to the head commit seen at the last check. A missing setting, bad JSON or a single
// value that is not a string gives an empty map, and check_watched then treats its pull as seen
// for the first time.
std::map<std::string, std::string> read_seen_heads(const store::StoreHandle& store) {
    std::map<std::string, std::string> seen;
    auto text = store::get_setting(store, watch_seen_key);
    if (!text) return seen;
    auto json = base::parse_json(*text);
    if (!json || !json->is_object()) return seen;
    for (const auto& [key, value] : json->items()) {
        if (!value.is_string()) return {};
        seen[key] = value.get<std::string>();
    }
    return seen;
}

}  // namespace

// verdict_of_open is passed along so that the review's verdict is worked out again with the new
// status.
base::Result<void> set_finding_status(const store::StoreHandle& store, std::int64_t finding_id, std::string_view status,
                                      std::string_view reason) {
    return store::judge_finding(store, finding_id, std::string(status), std::string(base::trim_unicode_space(reason)),
                                verdict_of_open);
}

// The finding leads to its review, and the review to the host, owner, repository and number that
// the client is made for.
base::Result<std::uint64_t> open_issue_for_finding(const store::StoreHandle& store, std::int64_t finding_id,
                                                   std::string_view title, std::string_view body,
                                                   const std::vector<std::string>& assignees) {
    auto read = QM_TRY(store::get_finding(store, finding_id));
    // A failed read has already returned above; this is a read that worked but found no row.
    if (!read) return base::fail("finding not found");
    store::PrFinding finding = std::move(*read);
    auto review = QM_TRY(store::get_review(store, finding.review_id));
    if (!review) return base::fail("review not found");
    const PullRef pull{review->host, review->owner, review->repo, static_cast<std::uint64_t>(review->number)};
    const PullClient client = QM_TRY(client_for_pull(store, pull));
    const github::Issue issue = QM_TRY(github::Door::create_issue(
        client.client, client.repo, title, body, {.labels = {"quillmarch"}, .assignees = assignees}, client.login));
    // Recorded only once GitHub has given the number, so a failed creation leaves the finding
    // without an issue.
    finding.issue_number = static_cast<std::int64_t>(issue.number);
    QM_TRY(store::update_finding(store, finding));
    return issue.number;
}

base::Result<std::uint64_t> post_reply(const PullClient& target, std::uint64_t number, const store::PrFinding& finding,
                                       std::string_view text) {
    // Both are needed: the kind says the comment sits on a line, and the id names the thread. If
    // this reply fails, the error is returned and the text is not posted in the conversation
    // instead.
    if (finding.comment_kind == "line" && finding.comment_id) {
        auto reply = github::Door::reply_to_review_comment(
            target.client, target.repo, number, static_cast<std::uint64_t>(*finding.comment_id), text, target.login);
        if (!reply) return std::unexpected(std::move(reply.error()).context("replying on the finding's line"));
        return reply->id;
    }
    // A conversation comment is tied to no line, so the label tells which finding is meant.
    const std::string body = fmt::format("**{}**: {}", finding.label, base::trim_unicode_space(text));
    const github::IssueComment comment =
        QM_TRY(github::Door::add_issue_comment(target.client, target.repo, number, body, target.login));
    return comment.id;
}

// Posts the reply first and then clears the finding's saved draft, so a failed post keeps the
// draft.
base::Result<void> reply_to_finding(const store::StoreHandle& store, const PullRef& pull,
                                    const store::PrFinding& finding, std::string_view text) {
    const PullClient client = QM_TRY(client_for_pull(store, pull));
    QM_TRY(post_reply(client, pull.number, finding, text));
    // An id of 0 means the finding has no stored row, and so no draft to clear.
    if (finding.id == 0) return {};
    // The row is read afresh so that writing it back does not replace newer fields with the
    // caller's copy. When it can't be read, the result is still success, since the reply has been
    // posted.
    auto stored = store::get_finding(store, finding.id);
    if (!stored || !*stored || (*stored)->draft_reply.empty()) return {};
    store::PrFinding cleared = std::move(**stored);
    cleared.draft_reply.clear();
    return store::update_finding(store, cleared);
}

base::Result<void> learn_rule(const store::StoreHandle& store, const Repository& repository, std::string_view rule) {
    const std::string trimmed(base::trim_unicode_space(rule));
    if (trimmed.empty()) return {};
    auto rules = learned_rules(store, repository);
    // The comparison is exact, so rules that differ only in case are both kept.
    if (std::find(rules.begin(), rules.end(), trimmed) == rules.end()) rules.push_back(trimmed);
    return write_string_list(store, learned_rules_key(repository), rules);
}

// An index past the end removes nothing. Removing one moves the later rules down by one, so
// indexes taken before the call no longer fit.
base::Result<void> forget_rule(const store::StoreHandle& store, const Repository& repository, std::size_t index) {
    auto rules = learned_rules(store, repository);
    if (index < rules.size()) rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    return write_string_list(store, learned_rules_key(repository), rules);
}

// Reads "host/owner/repo#12". The number follows the last "#", and only the first two slashes
// divide, so a further slash stays in the repository part.
std::optional<PullRef> parse_watched_entry(std::string_view entry) {
    const std::size_t hash = entry.rfind('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view place = entry.substr(0, hash);
    std::string_view number = entry.substr(hash + 1);
    const std::size_t first = place.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = place.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // One leading plus is accepted here because std::from_chars does not take it.
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 64 bits ends here.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return PullRef{std::string(place.substr(0, first)), std::string(place.substr(first + 1, second - first - 1)),
                   std::string(place.substr(second + 1)), value};
}

std::vector<PullRef> watched_pulls(const store::StoreHandle& store) {
    std::vector<PullRef> out;
    // Entries that can't be parsed are skipped, so one of them does not hide the rest.
    for (const std::string& entry : read_string_list(store, watched_key))
        if (auto pull = parse_watched_entry(entry)) out.push_back(std::move(*pull));
    return out;
}

base::Result<WatchNews> check_watched(const store::StoreHandle& store, const PullRef& pull) {
    const PullClient client = QM_TRY(client_for_pull(store, pull));
    const github::PullRequest request = QM_TRY(github::get_pull(client.client, client.repo, pull.number));
    WatchNews news;
    news.closed = request.state != "open" || request.merged;
    auto seen = read_seen_heads(store);
    const std::string key = pull_key(pull);
    // A push is news only when an earlier head was remembered and differs; the first check of a
    // pull just records its head.
    if (auto it = seen.find(key); it != seen.end() && it->second != request.head.sha) news.pushed = request.head.sha;
    // Stored so that the next check does not report the same push again. The whole map is written,
    // which keeps the heads of the other pulls.
    seen[key] = request.head.sha;
    base::Json object = base::Json::object();
    for (const auto& [name, sha] : seen) object[name] = sha;
    QM_TRY(store::set_setting(store, watch_seen_key, object));
    const auto summary = QM_TRY(store::last_summary_comment_id(store, store_key(pull)));
    // Without a summary comment the conversation is not synced; the news then holds only the push
    // and the closing.
    if (!summary) return news;
    const ConversationSync synced = QM_TRY(sync_conversation(store, pull));
    for (const StatusChange& change : synced.changes) news.answers.push_back({change.label, change.status, change.by});
    news.unclear = synced.unclear;
    return news;
}

}  // namespace review
