/*
 * Carries the answers people gave on a pull request into the stored findings of its latest review,
 * and looks up the newest shared data block in its conversation. sync_conversation changes the
 * findings in memory, first from ticked boxes and then from replies, so a reply can overrule a box
 * in the same run. Only afterwards does it store the touched findings and the verdict that follows
 * from them. A failing store or client ends the sync with an error, while comments that cannot be
 * read from GitHub are left out of that run.
 */
#include "review/conversation.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/json.h"
#include "base/log.h"
#include "review/replies.h"
#include "review/review_body.h"
#include "store/settings.h"

namespace review {

namespace {

// One read-modify-write of the shared seen marks at a time, so that syncs
// of different pull requests never lose each other's mark.
std::mutex seen_lock;

// These are the association values GitHub reports for people with a standing in the repository;
// others, such as "CONTRIBUTOR", do not count.
bool repository_person(std::string_view association) {
    return association == "OWNER" || association == "MEMBER" || association == "COLLABORATOR";
}

// The setting is one JSON object from pull key to the highest comment id read. A missing or
// unreadable setting gives an empty map, and so does a single value of the wrong kind, after which
// each pull counts from 0 again.
std::map<std::string, std::int64_t> read_seen(const store::StoreHandle& store) {
    std::map<std::string, std::int64_t> seen;
    auto text = store::get_setting(store, conversation_seen_key);
    if (!text) return seen;
    auto json = base::parse_json(*text);
    if (!json || !json->is_object()) return seen;
    for (const auto& [key, value] : json->items()) {
        // An unsigned value above the signed maximum is refused, since the cast would turn it
        // negative.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
            seen[key] = static_cast<std::int64_t>(value.get<std::uint64_t>());
        else if (value.is_number_integer() && !value.is_number_unsigned())
            seen[key] = value.get<std::int64_t>();
        else
            return {};
    }
    return seen;
}

}  // namespace

base::Result<ConversationSync> sync_conversation(const store::StoreHandle& store, const PullRef& pull) {
    ConversationSync result;
    auto review = store::previous_review(store, store_key(pull), std::nullopt);
    if (!review) return std::unexpected(std::move(review.error()));
    // A pull request without a stored review has nothing to answer, which is a success with an
    // empty result.
    if (!*review) return result;
    auto loaded = store::findings_of_review(store, (*review)->id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    std::vector<store::PrFinding> findings = std::move(*loaded);
    // Runs parallel to `findings` by index, so neither may be reordered or resized before the
    // saving loop.
    std::vector<bool> changed(findings.size(), false);
    auto client = client_for_pull(store, pull);
    if (!client) return std::unexpected(std::move(client.error()));
    auto first_with = [&findings](std::string_view label) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < findings.size(); ++i)
            if (findings[i].label == label) return i;
        return std::nullopt;
    };

    auto summary_id = store::last_summary_comment_id(store, store_key(pull));
    if (!summary_id) return std::unexpected(std::move(summary_id.error()));
    if (*summary_id) {
        auto comment =
            github::get_issue_comment(client->client, client->repo, static_cast<std::uint64_t>(**summary_id));
        if (!comment) {
            QM_INFO("reading the summary comment of #{} failed: {}", pull.number, comment.error().with_causes());
        } else {
            const auto block = read_data_block(comment->body);
            // A block from an earlier round than the stored review shows boxes for older findings,
            // so its ticks are ignored: round 2 against a stored round 3 is skipped. A comment
            // without a readable block is still used.
            if (!block || block->round >= (*review)->round) {
                for (const auto& [label, status] : box_changes(comment->body, findings)) {
                    auto at = first_with(label);
                    if (!at) continue;
                    store::PrFinding& f = findings[*at];
                    // A tick only moves a finding that is still open and never one whose status
                    // source is "me". Replies further down are not held to this.
                    if (f.status != "open" || f.status_source == "me") continue;
                    f.status = status;
                    f.status_source = "author";
                    // A ticked box tells neither who set it nor why, so values from an earlier
                    // status must not stay beside the new one.
                    f.status_by.clear();
                    f.reason.clear();
                    result.changes.push_back({label, status, "", ""});
                    changed[*at] = true;
                }
            }
        }
    }

    // Stays empty when the request fails. takes_part tests for that, so an unknown author never
    // matches a comment with an empty login.
    std::string author;
    if (auto request = github::get_pull(client->client, client->repo, pull.number)) author = request->user.login;
    // Counts the account itself, the pull request's author and the repository's people. Others are
    // filtered out before the seen mark is computed as well, so their comments do not move it.
    auto takes_part = [&](std::string_view login, std::string_view association) {
        return login == client->login || (!author.empty() && login == author) || repository_person(association);
    };
    std::vector<github::ReviewComment> line_comments;
    if (auto read = github::review_comments(client->client, client->repo, pull.number)) {
        for (github::ReviewComment& c : *read)
            if (takes_part(c.user.login, c.author_association)) line_comments.push_back(std::move(c));
    }
    std::vector<github::IssueComment> conversation;
    if (auto read = github::issue_comments(client->client, client->repo, pull.number)) {
        for (github::IssueComment& c : *read)
            if (takes_part(c.user.login, c.author_association)) conversation.push_back(std::move(c));
    }

    const std::string key = pull_key(pull);
    // Held from reading the marks until they are written back, because the setting holds the marks
    // of all pull requests in one value. It covers this process only.
    std::unique_lock guard(seen_lock);
    auto seen_marks = read_seen(store);
    const auto seen_at = seen_marks.find(key);
    const std::int64_t seen = seen_at == seen_marks.end() ? 0 : seen_at->second;

    // A negative stored mark is raised to 0 first, since as an unsigned number it would be larger
    // than any real id.
    for (const FindingReply& reply :
         collect_replies(findings, line_comments, conversation,
                         static_cast<std::uint64_t>(std::max<std::int64_t>(seen, 0)), client->login)) {
        auto at = first_with(reply.label);
        if (!at) continue;
        store::PrFinding& f = findings[*at];
        // Line replies are remembered per finding; conversation comments are covered by the pull's
        // seen mark instead.
        if (reply.kind == "line") f.last_reply_id = static_cast<std::int64_t>(reply.id);
        // A reply without a verdict leaves the status alone and is reported as unclear.
        if (!reply.verdict) {
            result.unclear.push_back({reply.label, reply.author});
        } else if (reply.verdict->status != f.status) {
            f.status = reply.verdict->status;
            f.status_source = "author";
            f.status_by = reply.author;
            f.reason = reply.verdict->reason;
            f.claim.clear();
            f.draft_reply.clear();
            result.changes.push_back({reply.label, reply.verdict->status, reply.author, reply.verdict->reason});
        }
        // Set even when the status did not move, so that a new last_reply_id is stored too.
        changed[*at] = true;
    }

    if (!conversation.empty()) {
        std::uint64_t highest = 0;
        for (const github::IssueComment& c : conversation) highest = std::max(highest, c.id);
        // The mark only rises: with 40 stored and comments 38 and 45 it becomes 45, and with
        // nothing newer the setting is not written.
        if (static_cast<std::int64_t>(highest) > seen) {
            seen_marks[key] = static_cast<std::int64_t>(highest);
            base::Json object = base::Json::object();
            for (const auto& [name, id] : seen_marks) object[name] = id;
            if (auto saved = store::set_setting(store, conversation_seen_key, object); !saved)
                return std::unexpected(std::move(saved.error()));
        }
    }
    // The findings below are separate records, so other syncs need not wait while they are saved.
    guard.unlock();

    bool any = false;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (!changed[i]) continue;
        any = true;
        if (auto saved = store::update_finding(store, findings[i]); !saved)
            return std::unexpected(std::move(saved.error()));
    }
    if (any) {
        // The verdict is worked out from the whole list, including findings this run left alone,
        // since one changed status can alter it.
        if (auto saved = store::set_review_verdict(store, (*review)->id, review_event(findings)); !saved)
            return std::unexpected(std::move(saved.error()));
    }
    return result;
}

base::Result<std::optional<std::pair<std::int64_t, SharedReview>>> latest_shared_data(const store::StoreHandle& store,
                                                                                      const PullRef& pull) {
    auto client = client_for_pull(store, pull);
    if (!client) return std::unexpected(std::move(client.error()));
    auto comments = github::issue_comments(client->client, client->repo, pull.number);
    if (!comments) return std::unexpected(std::move(comments.error()));
    // Walks the list from its end, where the newest comments stand, and stops at the first block
    // that can be read. A comment whose block is damaged is passed over in favour of an older one.
    for (auto it = comments->rbegin(); it != comments->rend(); ++it) {
        // Narrower than takes_part above: being the pull request's author is not enough to have a
        // data block accepted.
        if (it->user.login != client->login && !repository_person(it->author_association)) continue;
        if (auto block = read_data_block(it->body))
            return std::optional{std::pair{static_cast<std::int64_t>(it->id), std::move(*block)}};
    }
    // Finding no block is a success with an empty value; errors are kept for a failed client or
    // request.
    return std::optional<std::pair<std::int64_t, SharedReview>>{};
}

}  // namespace review
