/*
 * Stores the reviews of pull requests and their findings, and answers which review of a pull is
 * the newest of a certain sort. insert_review opens an unfinished review and gives it a round
 * number, and finish_review or finish_review_with_data later fills it in and marks it finished.
 * Most lookups by pull see only finished reviews, and the highest id counts as the newest. Changes
 * that touch both tables, in finish_review and judge_finding, run in one transaction so that
 * findings and verdict stay in step.
 */
#include "store/reviews.h"

#include <limits>

namespace store {

namespace {

// The kinds that count as review rounds; a walkthrough does not.
#define QM_REVIEW_KINDS "('full', 'followup', 'second', 'double_check', 'self')"

auto read_review = [](const Row& row) { return PrReview::from_row(row); };
auto read_finding = [](const Row& row) { return PrFinding::from_row(row); };

// Keeps a stored number within the range of the field instead of letting it wrap: -3 becomes 0,
// and 5000000000 becomes 4294967295.
std::uint32_t round_from(std::int64_t v) {
    if (v < 0) return 0;
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

}  // namespace

base::Result<PrReview> PrReview::from_row(const Row& row) {
    PrReview r;
    r.id = QM_TRY(row.i64("id"));
    r.project_id = QM_TRY(row.i64("project_id"));
    r.host = QM_TRY(row.text("host"));
    r.owner = QM_TRY(row.text("owner"));
    r.repo = QM_TRY(row.text("repo"));
    r.number = QM_TRY(row.i64("number"));
    r.title = QM_TRY(row.text("title"));
    r.head_sha = QM_TRY(row.text("head_sha"));
    r.session_id = QM_TRY(row.opt_i64("session_id"));
    r.summary = QM_TRY(row.text("summary"));
    r.verdict = QM_TRY(row.text("verdict"));
    r.finished = QM_TRY(row.flag("finished"));
    r.created_at = QM_TRY(row.i64("created_at"));
    r.round = round_from(QM_TRY(row.i64("round")));
    r.kind = QM_TRY(row.text("kind"));
    r.agent = QM_TRY(row.text("agent"));
    r.summary_comment_id = QM_TRY(row.opt_i64("summary_comment_id"));
    r.data = QM_TRY(row.text("data"));
    return r;
}

base::Result<PrFinding> PrFinding::from_row(const Row& row) {
    PrFinding f;
    f.id = QM_TRY(row.i64("id"));
    f.review_id = QM_TRY(row.i64("review_id"));
    f.key = QM_TRY(row.text("key"));
    f.label = QM_TRY(row.text("label"));
    f.severity = QM_TRY(row.text("severity"));
    f.impact = QM_TRY(row.text("impact"));
    f.likelihood = QM_TRY(row.text("likelihood"));
    f.path = QM_TRY(row.text("path"));
    f.line = QM_TRY(row.opt_i64("line"));
    f.end_line = QM_TRY(row.opt_i64("end_line"));
    f.title = QM_TRY(row.text("title"));
    f.body = QM_TRY(row.text("body"));
    f.evidence = QM_TRY(row.text("evidence"));
    f.suggestion = QM_TRY(row.text("suggestion"));
    f.suggested_code = QM_TRY(row.text("suggested_code"));
    f.status = QM_TRY(row.text("status"));
    f.status_source = QM_TRY(row.text("status_source"));
    f.status_by = QM_TRY(row.text("status_by"));
    f.reason = QM_TRY(row.text("reason"));
    std::int64_t first = QM_TRY(row.i64("first_round"));
    // Counted rounds start at 1, so a stored 0 or negative number is raised to 1, while 3 stays 3.
    // This differs from a review's own round, where 0 is normal for a walkthrough.
    f.first_round = first < 1 ? 1 : round_from(first);
    f.found_late = QM_TRY(row.flag("found_late"));
    f.verified = QM_TRY(row.flag("verified"));
    f.agents = QM_TRY(row.text("agents"));
    f.note = QM_TRY(row.text("note"));
    f.issue_number = QM_TRY(row.opt_i64("issue_number"));
    f.last_reply_id = QM_TRY(row.opt_i64("last_reply_id"));
    f.claim = QM_TRY(row.text("claim"));
    f.draft_reply = QM_TRY(row.text("draft_reply"));
    f.comment_id = QM_TRY(row.opt_i64("comment_id"));
    f.comment_kind = QM_TRY(row.opt_text("comment_kind"));
    f.fixed_notified = QM_TRY(row.flag("fixed_notified"));
    return f;
}

// The round is one more than that of the pull's newest finished counting review: after a finished
// round 2 it is 3, and with none before it is 1. Unfinished reviews don't count, so a review
// started after one that was never finished gets the same number. A walkthrough keeps 0.
base::Result<PrReview> insert_review(const StoreHandle& store, std::int64_t project_id, const PullKey& pull,
                                     const std::string& title, const std::string& head_sha, const std::string& kind,
                                     const std::string& agent) {
    std::uint32_t round = 0;
    if (kind != "walkthrough") {
        auto previous = QM_TRY(previous_review(store, pull, std::nullopt));
        round = previous ? previous->round + 1 : 1;
    }
    const std::int64_t now = store.now_ms();
    std::int64_t id = 0;
    {
        // The lock covers the insert and the reading of its row id, as another insert on this
        // connection would replace that id.
        auto conn = store.lock_conn();
        QM_TRY(conn->execute(
            "INSERT INTO pr_reviews (project_id, host, owner, repo, number, title, head_sha, created_at, round, kind, "
            "agent) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
            project_id, pull.host, pull.owner, pull.repo, pull.number, title, head_sha, now, round, kind, agent));
        id = conn->last_insert_rowid();
    }
    auto review = QM_TRY(get_review(store, id));
    if (!review) return base::fail(StoreErrorKind::Database, "Query returned no rows");
    return std::move(*review);
}

base::Result<std::optional<PrReview>> get_review(const StoreHandle& store, std::int64_t id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<PrReview>> {
        return conn.query_row("SELECT * FROM pr_reviews WHERE id = ?1", read_review, id);
    });
}

// If several reviews carry the same session, the one with the highest id wins.
base::Result<std::optional<PrReview>> review_of_session(const StoreHandle& store, std::int64_t session_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<PrReview>> {
        return conn.query_row("SELECT * FROM pr_reviews WHERE session_id = ?1 ORDER BY id DESC LIMIT 1", read_review,
                              session_id);
    });
}

// The kind is matched exactly, so this can also find a walkthrough, which previous_review leaves
// out.
base::Result<std::optional<PrReview>> latest_finished_review(const StoreHandle& store, const PullKey& pull,
                                                             const std::string& kind) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<PrReview>> {
        return conn.query_row(
            "SELECT * FROM pr_reviews WHERE host = ?1 AND owner = ?2 AND repo = ?3 AND number = ?4 AND finished = 1 "
            "AND kind = ?5 ORDER BY id DESC LIMIT 1",
            read_review, pull.host, pull.owner, pull.repo, pull.number, kind);
    });
}

// before_id is exclusive: with finished counting reviews 3, 5 and 8 of one pull, 8 gives 5.
// Without a value the largest 64-bit number is used, so the same statement gives 8.
base::Result<std::optional<PrReview>> previous_review(const StoreHandle& store, const PullKey& pull,
                                                      std::optional<std::int64_t> before_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<PrReview>> {
        return conn.query_row(
            "SELECT * FROM pr_reviews WHERE host = ?1 AND owner = ?2 AND repo = ?3 AND number = ?4 AND finished = 1 "
            "AND id < ?5 AND kind IN " QM_REVIEW_KINDS " ORDER BY id DESC LIMIT 1",
            read_review, pull.host, pull.owner, pull.repo, pull.number,
            before_id.value_or(std::numeric_limits<std::int64_t>::max()));
    });
}

// Gives one review for each pull of the repo that has a finished counting one. The inner query
// must repeat the finished and kind conditions. If pull 12 has a finished full review 4 and a
// finished walkthrough 9, it yields 4; without the kind test it would yield 9, which the outer
// condition rejects, and the pull would be missing from the list.
base::Result<std::vector<PrReview>> latest_reviews_of_repo(const StoreHandle& store, const std::string& host,
                                                           const std::string& owner, const std::string& repo) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<PrReview>> {
        return conn.query_list(
            "SELECT * FROM pr_reviews r WHERE host = ?1 AND owner = ?2 AND repo = ?3 AND finished = 1 AND kind "
            "IN " QM_REVIEW_KINDS
            " AND id = (SELECT max(id) FROM pr_reviews o WHERE o.host = r.host AND o.owner = r.owner AND o.repo = "
            "r.repo "
            "AND o.number = r.number AND o.finished = 1 AND o.kind IN " QM_REVIEW_KINDS ") ORDER BY id DESC",
            read_review, host, owner, repo);
    });
}

// Looks at reviews of every kind, finished or not, and passes over those without a comment id: if
// review 7 has none and review 5 has 900, the result is 900. The NULL test also allows reading the
// column as a plain integer.
base::Result<std::optional<std::int64_t>> last_summary_comment_id(const StoreHandle& store, const PullKey& pull) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<std::int64_t>> {
        return conn.query_row(
            "SELECT summary_comment_id FROM pr_reviews WHERE host = ?1 AND owner = ?2 AND repo = ?3 AND number = ?4 "
            "AND summary_comment_id IS NOT NULL ORDER BY id DESC LIMIT 1",
            [](const Row& r) { return r.i64_at(0); }, pull.host, pull.owner, pull.repo, pull.number);
    });
}

base::Result<void> set_review_session(const StoreHandle& store, std::int64_t id, std::int64_t session_id) {
    return store.execute("UPDATE pr_reviews SET session_id = ?2 WHERE id = ?1", id, session_id);
}
base::Result<void> set_review_verdict(const StoreHandle& store, std::int64_t id, const std::string& verdict) {
    return store.execute("UPDATE pr_reviews SET verdict = ?2 WHERE id = ?1", id, verdict);
}
base::Result<void> set_summary_comment_id(const StoreHandle& store, std::int64_t id, std::int64_t comment_id) {
    return store.execute("UPDATE pr_reviews SET summary_comment_id = ?2 WHERE id = ?1", id, comment_id);
}
// Unlike finish_review, this leaves the verdict and the findings as they are, so a single
// statement is enough.
base::Result<void> finish_review_with_data(const StoreHandle& store, std::int64_t id, const std::string& summary,
                                           const std::string& data) {
    return store.execute("UPDATE pr_reviews SET summary = ?2, data = ?3, finished = 1 WHERE id = ?1", id, summary,
                         data);
}

// Replaces the review's findings as a whole, so finishing twice doesn't double them, and an empty
// list leaves none. The transaction keeps the old findings if an insert fails. The id and
// review_id inside each finding are ignored, and the table assigns new ids, so a caller that needs
// them has to read the findings again.
base::Result<void> finish_review(const StoreHandle& store, std::int64_t id, const std::string& summary,
                                 const std::string& verdict, const std::vector<PrFinding>& findings) {
    auto conn = store.lock_conn();
    return in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        QM_TRY(c.execute("DELETE FROM pr_findings WHERE review_id = ?1", id));
        auto insert =
            QM_TRY(c.prepare("INSERT INTO pr_findings (review_id, key, severity, path, line, end_line, title, body, "
                             "suggestion, status, comment_id, "
                             "comment_kind, fixed_notified, evidence, label, impact, likelihood, status_source, "
                             "status_by, reason, first_round, found_late, "
                             "verified, agents, note, issue_number, last_reply_id, suggested_code, claim, draft_reply) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                             "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, "
                             "?26, ?27, ?28, ?29, ?30)"));
        for (const auto& f : findings) {
            // Values are bound by position and must follow the column list above, whose order
            // differs from that in from_row. A new column needs its name, its placeholder and its
            // value in matching places.
            QM_TRY(insert.bind(id, f.key, f.severity, f.path, f.line, f.end_line, f.title, f.body, f.suggestion,
                               f.status, f.comment_id, f.comment_kind, f.fixed_notified, f.evidence, f.label, f.impact,
                               f.likelihood, f.status_source, f.status_by, f.reason, f.first_round, f.found_late,
                               f.verified, f.agents, f.note, f.issue_number, f.last_reply_id, f.suggested_code, f.claim,
                               f.draft_reply));
            QM_TRY(insert.run());
        }
        QM_TRY(c.execute("UPDATE pr_reviews SET summary = ?2, verdict = ?3, finished = 1 WHERE id = ?1", id, summary,
                         verdict));
        return {};
    });
}

base::Result<std::optional<PrFinding>> get_finding(const StoreHandle& store, std::int64_t id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<PrFinding>> {
        return conn.query_row("SELECT * FROM pr_findings WHERE id = ?1", read_finding, id);
    });
}

base::Result<std::vector<PrFinding>> findings_of_review(const StoreHandle& store, std::int64_t review_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<PrFinding>> {
        return conn.query_list("SELECT * FROM pr_findings WHERE review_id = ?1 ORDER BY id", read_finding, review_id);
    });
}

// Leaves title, body, path, lines and the other descriptive columns alone. The columns it does
// write all come from f, so a copy read earlier puts its old values back over newer ones. The
// review's verdict isn't worked out again here, as it is in judge_finding.
base::Result<void> update_finding(const StoreHandle& store, const PrFinding& f) {
    return store.execute(
        "UPDATE pr_findings SET status = ?2, status_source = ?3, status_by = ?4, reason = ?5, severity = ?6, note = "
        "?7, "
        "comment_id = ?8, comment_kind = ?9, fixed_notified = ?10, issue_number = ?11, last_reply_id = ?12, verified = "
        "?13, "
        "claim = ?14, draft_reply = ?15 WHERE id = ?1",
        f.id, f.status, f.status_source, f.status_by, f.reason, f.severity, f.note, f.comment_id, f.comment_kind,
        f.fixed_notified, f.issue_number, f.last_reply_id, f.verified, f.claim, f.draft_reply);
}

// Sets the status and then works out the review's verdict anew, emptying the claim and the draft
// reply on the way. verdict_of runs with the connection locked and the transaction open, so it
// should work from the severities alone and not call the store.
base::Result<void> judge_finding(const StoreHandle& store, std::int64_t finding_id, const std::string& status,
                                 const std::string& reason, const VerdictOf& verdict_of) {
    auto conn = store.lock_conn();
    return in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        const std::int64_t judged =
            QM_TRY(c.execute("UPDATE pr_findings SET status = ?2, status_source = 'me', status_by = '', reason = ?3, "
                             "claim = '', draft_reply = '' WHERE id = ?1",
                             finding_id, status, reason));
        if (judged == 0) return base::fail("finding not found");
        const std::optional<std::int64_t> review = QM_TRY(c.query_row(
            "SELECT review_id FROM pr_findings WHERE id = ?1", [](const Row& r) { return r.i64_at(0); }, finding_id));
        // Read after the update, so the finding just judged counts with its new status. With three
        // open findings, closing one passes two severities to verdict_of, and closing the last
        // passes an empty list.
        const std::vector<std::string> open = QM_TRY(c.query_list(
            "SELECT severity FROM pr_findings WHERE review_id = ?1 AND status = 'open'",
            [](const Row& r) { return r.text_at(0); }, review.value_or(0)));
        const std::int64_t set =
            QM_TRY(c.execute("UPDATE pr_reviews SET verdict = ?2 WHERE id = ?1", review.value_or(0), verdict_of(open)));
        // No row changed means that the finding points to a review that isn't in the table.
        if (set == 0) return base::fail("review not found");
        return {};
    });
}

// Changes the wording only; the status and the review's verdict stay as they are.
base::Result<void> set_finding_text(const StoreHandle& store, std::int64_t id, const std::string& title,
                                    const std::string& body) {
    return store.execute("UPDATE pr_findings SET title = ?2, body = ?3 WHERE id = ?1", id, title, body);
}

}  // namespace store
