/*
 * Declares the records and calls through which a review round is stored, looked up and closed. A
 * round starts with insert_review, whose returned record carries the id that the later setters and
 * the two finish calls take. Findings are handed over as a list when the round is finished, and
 * are afterwards read, changed or judged one at a time by their own id. The lookups that may match
 * nothing return an optional inside the Result, so a caller tests for failure first and for
 * absence second.
 */
#pragma once

// Agent reviews of pull requests: one `pr_reviews` row per round and the
// `pr_findings` rows of what the round found.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

// The number identifies a pull request only together with host, owner and repo, because different
// repositories use the same numbers.
struct PullKey {
    std::string host = {};
    std::string owner = {};
    std::string repo = {};
    std::int64_t number = 0;
};

// Carries the parts of a PullKey as flat fields beside the row's own id, so a key for further
// lookups can be built from a loaded review without another query.
struct PrReview {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string host = {};
    std::string owner = {};
    std::string repo = {};
    std::int64_t number = 0;
    std::string title = {};
    std::string head_sha = {};
    // Empty is a normal state here: insert_review takes no session, and set_review_session
    // supplies one by review id later.
    std::optional<std::int64_t> session_id = {};
    std::string summary = {};
    std::string verdict = {};
    bool finished = false;
    std::int64_t created_at = 0;
    // Not an argument of insert_review, so a caller reads the round from the returned record
    // instead of choosing it.
    std::uint32_t round = 0;
    std::string kind = {};
    std::string agent = {};
    std::optional<std::int64_t> summary_comment_id = {};
    std::string data = {};

    [[nodiscard]] static base::Result<PrReview> from_row(const Row& row);
};

// A finding belongs to a review through review_id, while its own id is what get_finding,
// judge_finding and set_finding_text take.
struct PrFinding {
    std::int64_t id = 0;
    std::int64_t review_id = 0;
    std::string key = {};
    std::string label = {};
    std::string severity = {};
    std::string impact = {};
    std::string likelihood = {};
    std::string path = {};
    // Optional, so that a finding tied to no line stays distinct from one that holds a number;
    // end_line can be missing on its own.
    std::optional<std::int64_t> line = {};
    std::optional<std::int64_t> end_line = {};
    std::string title = {};
    std::string body = {};
    std::string evidence = {};
    std::string suggestion = {};
    std::string suggested_code = {};
    std::string status = {};
    std::string status_source = {};
    std::string status_by = {};
    std::string reason = {};
    // Starts at 1, unlike PrReview::round, which starts at 0 in a default-built record.
    std::uint32_t first_round = 1;
    bool found_late = false;
    bool verified = true;
    std::string agents = {};
    std::string note = {};
    std::optional<std::int64_t> issue_number = {};
    std::optional<std::int64_t> last_reply_id = {};
    std::string claim = {};
    std::string draft_reply = {};
    std::optional<std::int64_t> comment_id = {};
    std::optional<std::string> comment_kind = {};
    bool fixed_notified = false;

    [[nodiscard]] static base::Result<PrFinding> from_row(const Row& row);
};

[[nodiscard]] base::Result<PrReview> insert_review(const StoreHandle& store, std::int64_t project_id,
                                                   const PullKey& pull, const std::string& title,
                                                   const std::string& head_sha, const std::string& kind,
                                                   const std::string& agent);
[[nodiscard]] base::Result<std::optional<PrReview>> get_review(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::optional<PrReview>> review_of_session(const StoreHandle& store,
                                                                      std::int64_t session_id);
[[nodiscard]] base::Result<std::optional<PrReview>> latest_finished_review(const StoreHandle& store,
                                                                           const PullKey& pull,
                                                                           const std::string& kind);
// The optional before_id lets a caller ask without having a review of its own to compare with.
[[nodiscard]] base::Result<std::optional<PrReview>> previous_review(const StoreHandle& store, const PullKey& pull,
                                                                    std::optional<std::int64_t> before_id);
[[nodiscard]] base::Result<std::vector<PrReview>> latest_reviews_of_repo(const StoreHandle& store,
                                                                         const std::string& host,
                                                                         const std::string& owner,
                                                                         const std::string& repo);
[[nodiscard]] base::Result<std::optional<std::int64_t>> last_summary_comment_id(const StoreHandle& store,
                                                                                const PullKey& pull);
[[nodiscard]] base::Result<void> set_review_session(const StoreHandle& store, std::int64_t id, std::int64_t session_id);
[[nodiscard]] base::Result<void> set_review_verdict(const StoreHandle& store, std::int64_t id,
                                                    const std::string& verdict);
[[nodiscard]] base::Result<void> set_summary_comment_id(const StoreHandle& store, std::int64_t id,
                                                        std::int64_t comment_id);
// Takes neither a verdict nor findings, unlike finish_review, which receives both along with the
// summary.
[[nodiscard]] base::Result<void> finish_review_with_data(const StoreHandle& store, std::int64_t id,
                                                         const std::string& summary, const std::string& data);
[[nodiscard]] base::Result<void> finish_review(const StoreHandle& store, std::int64_t id, const std::string& summary,
                                               const std::string& verdict, const std::vector<PrFinding>& findings);
[[nodiscard]] base::Result<std::optional<PrFinding>> get_finding(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::vector<PrFinding>> findings_of_review(const StoreHandle& store, std::int64_t review_id);
// Takes a whole record, not a set of changes, so start from one returned by get_finding or
// findings_of_review; a default-built one has id 0 and blank texts.
[[nodiscard]] base::Result<void> update_finding(const StoreHandle& store, const PrFinding& finding);
// The user's own judgement of a stored finding: its status and reason, set
// by "me", with any author's login, agent's check of a claim and drafted
// reply dropped. The review's verdict then becomes `verdict_of` the
// severities of its findings still open; both land together or neither does.
using VerdictOf = std::function<std::string(const std::vector<std::string>& open_severities)>;
[[nodiscard]] base::Result<void> judge_finding(const StoreHandle& store, std::int64_t finding_id,
                                               const std::string& status, const std::string& reason,
                                               const VerdictOf& verdict_of);
// Takes just the title and body, so a rewording needs no loaded PrFinding.
[[nodiscard]] base::Result<void> set_finding_text(const StoreHandle& store, std::int64_t id, const std::string& title,
                                                  const std::string& body);

}  // namespace store
