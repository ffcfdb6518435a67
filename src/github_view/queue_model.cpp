/*
 * Turns searched pull requests and stored reviews into what the queue draws. hints_of,
 * read_summaries and read_unsent read the store and give maps or sets by pull request key. Those
 * results then feed section_of, which picks a row's group, and review_first_key, on which both
 * sort overloads rest. A pull request without a key gets no hints and no summary, so each rule has
 * a default for it.
 */
#include "github_view/queue_model.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "pulls/files_tab.h"
#include "review/classes.h"
#include "review/findings_view.h"
#include "store/reviews.h"

namespace github_view {

std::string pull_key_text(const PullKey& key) {
    return fmt::format("{}/{}/{}#{}", key.host, key.owner, key.name, key.number);
}

std::string row_id(const InboxPull& entry, const std::optional<PullKey>& key) {
    if (key) return pull_key_text(*key);
    return fmt::format("{}/#{}", entry.host, entry.pull.number);
}

bool is_bot(const github::FoundPull& pull) {
    return base::ascii_iequals(pull.author.type, "bot") || pull.author.login.ends_with("[bot]");
}

std::string_view size_word(SizeClass size) {
    switch (size) {
        case SizeClass::Small:
            return "small";
        case SizeClass::Medium:
            return "medium";
        // Large shares the final return, so a value outside the enum also reads "large" and no
        // path ends without a result.
        case SizeClass::Large:
            break;
    }
    return "large";
}

namespace {

store::PullKey store_key(const PullKey& key) {
    return {key.host, key.owner, key.name, static_cast<std::int64_t>(key.number)};
}

}  // namespace

std::map<PullKey, ReviewSummary> read_summaries(const store::StoreHandle& store, const std::vector<PullKey>& keys) {
    std::map<PullKey, ReviewSummary> summaries;
    for (const PullKey& key : keys) {
        // Skips a repeated key that already has a summary. A key with no review or a failed read
        // is read again at each repeat.
        if (summaries.contains(key)) continue;
        auto review = store::previous_review(store, store_key(key), std::nullopt);
        if (!review) {
            QM_WARN("reading the latest review of {} failed: {}", pull_key_text(key), review.error().with_causes());
            continue;
        }
        // The outer value tells whether the read worked, the inner one whether a review exists.
        // Having none is no failure, so it gives no warning.
        if (!*review) continue;
        auto findings = store::findings_of_review(store, (*review)->id);
        if (!findings) {
            QM_WARN("reading the findings of review {} failed: {}", (*review)->id, findings.error().with_causes());
            continue;
        }
        ReviewSummary summary;
        summary.review_id = (*review)->id;
        // The lowest rank met so far; a smaller rank is more severe, and on a tie the first
        // severity text stays.
        std::optional<int> worst;
        for (const store::PrFinding& finding : *findings) {
            if (finding.status != "open") continue;
            ++summary.open_findings;
            const int rank = review::severity_rank(finding.severity);
            if (!worst || rank < *worst) {
                worst = rank;
                summary.worst_severity = finding.severity;
            }
        }
        // Needs a second pass, because the worst severity is known only after the whole list. Open
        // findings minor, major, major give open_findings 3, worst_severity "major" and
        // worst_count 2.
        for (const store::PrFinding& finding : *findings)
            if (finding.status == "open" && finding.severity == summary.worst_severity) ++summary.worst_count;
        // A review without open findings is stored too: section_of reads that entry as "Reviewed,
        // nothing found", but a missing one as not started.
        summaries.emplace(key, std::move(summary));
    }
    return summaries;
}

std::set<PullKey> read_unsent(const store::StoreHandle& store, const std::vector<PullKey>& keys) {
    std::set<PullKey> unsent;
    // The drafts lie under the prefix plus pull_key_text, so a change to that text form would make
    // this look under other names.
    for (const PullKey& key : keys)
        if (!pulls::read_drafts(store, "review.drafts." + pull_key_text(key)).empty()) unsent.insert(key);
    return unsent;
}

std::map<PullKey, ReviewHints> hints_of(const store::StoreHandle& store,
                                        const std::map<InboxGroup, InboxGroupResult>& groups) {
    std::map<PullKey, ReviewHints> hints;
    for (const auto& [group, result] : groups) {
        for (const InboxPull& entry : result.pulls) {
            auto key = pull_key(entry);
            // A pull request listed in several groups keeps the first hints made for it. An entry
            // without details is passed over, so a later listing with details can still supply
            // them.
            if (!key || !entry.pull.details || hints.contains(*key)) continue;
            std::optional<std::string> head;
            // A failed read and a missing review both leave head empty, and the triage runs all
            // the same.
            if (auto review = store::previous_review(store, store_key(*key), std::nullopt); review && *review)
                head = (*review)->head_sha;
            std::optional<review::PullTriage> triage = review::pull_triage(entry.pull, head);
            if (!triage) continue;
            // The cast of size_class holds only while the triage numbers its classes as SizeClass
            // does, from 0 for Small to 2 for Large.
            hints.emplace(std::move(*key), ReviewHints{.updated_at = entry.pull.updated_at,
                                                       .risk_areas = std::move(triage->areas),
                                                       .head = std::move(triage->head_sha),
                                                       .lines = triage->changed_lines,
                                                       .pushed_since_review = triage->new_commits,
                                                       .reviewed = triage->reviewed_at_head,
                                                       .size = static_cast<SizeClass>(triage->size_class),
                                                       .checks = triage->checks_state});
        }
    }
    return hints;
}

QueueSection section_of(InboxGroup tab, const InboxPull& entry, const std::optional<PullKey>& key,
                        const SectionFacts& facts) {
    const github::FoundPull& pull = entry.pull;
    // The first test that fits wins, so their order matters. The index is the section's slot
    // within its tab, not the order of testing: working agents are tested first but have index 1.
    switch (tab) {
        case InboxGroup::ReviewRequested: {
            if (key && facts.agent_at_work) return {1, "Agents at work", "working"};
            if (key) {
                if (auto found = facts.summaries.find(*key); found != facts.summaries.end()) {
                    if (found->second.open_findings > 0) return {0, "Findings to read", "findings"};
                    // With unsent comments this falls through to the unsent section, even though
                    // the agent found nothing.
                    if (!facts.unsent) return {4, "Reviewed, nothing found", "clean"};
                }
            }
            // The user's own review has begun: it waits on them, not on an agent.
            if (key && facts.unsent) return {2, "Comments not sent yet", "unsent"};
            return {3, "Not started", "new", true};
        }
        case InboxGroup::Reviewed: {
            if (key) {
                auto found = facts.hints.find(*key);
                if (found != facts.hints.end() && found->second.pushed_since_review)
                    return {0, "New commits since your review", "yours"};
            }
            if (!pull.details || !pull.details->my_review) return {1, "Waiting for the author", "authors"};
            const github::MyReview& mine = *pull.details->my_review;
            // An empty commit can't be compared and doesn't count as a push. A review at commit
            // "a" with the head at "b" lands here even if it approved.
            if (!mine.commit.empty() && mine.commit != pull.details->head_sha)
                return {0, "New commits since your review", "yours"};
            if (mine.state != "APPROVED") return {1, "Waiting for the author", "authors"};
            return {2, "Approved by you", "approved"};
        }
        case InboxGroup::Authored:
            break;
    }
    // Tested before the rest, so a draft with failing checks stays under Drafts.
    if (pull.draft) return {5, "Drafts", "drafts"};
    if (!pull.details) return {4, "Waiting for review", "waiting"};
    const github::PullDetails& details = *pull.details;
    if (details.review_decision == github::ReviewDecision::ChangesRequested) return {0, "Changes requested", "changes"};
    if (details.checks == github::ChecksState::Failing) return {1, "Checks failing", "checks"};
    if (details.mergeable == github::Mergeable::Conflicting) return {2, "Conflicts with the base", "conflicts"};
    // Failing checks and conflicts have returned above. Pending checks hold an approved pull
    // request back, while having no checks does not.
    if (details.review_decision == github::ReviewDecision::Approved && details.checks != github::ChecksState::Pending)
        return {3, "Ready to merge", "ready"};
    return {4, "Waiting for review", "waiting"};
}

ReviewFirstKey review_first_key(const std::map<PullKey, ReviewHints>& hints, const InboxPull& entry) {
    auto key = pull_key(entry);
    // The leading 1 sorts entries without hints last; their equal keys leave them in search order.
    if (!key) return {1, 0, 0, 0, 0};
    auto found = hints.find(*key);
    if (found == hints.end()) return {1, 0, 0, 0, 0};
    const ReviewHints& h = found->second;
    // Pushed since the review gives 0, not reviewed 1, reviewed at this head 3. An unreviewed
    // large pull request with a risk area and passing checks gets {0, 1, 0, 0, 2} and precedes a
    // small one without risk, {0, 1, 0, 1, 0}.
    const std::uint8_t stage = h.pushed_since_review ? 0 : !h.reviewed ? 1 : 3;
    return {0, stage, static_cast<std::uint8_t>(h.checks == github::ChecksState::Failing ? 1 : 0),
            static_cast<std::uint8_t>(h.risk_areas.empty() ? 1 : 0), static_cast<std::uint8_t>(h.size)};
}

namespace {

// Each item's key once, then a stable sort of the positions.
template <class T, class Get>
void sort_by_review_key(std::vector<T>& pulls, const std::map<PullKey, ReviewHints>& hints, Get get) {
    if (pulls.size() < 2) return;
    std::vector<std::pair<ReviewFirstKey, std::size_t>> order;
    order.reserve(pulls.size());
    for (std::size_t i = 0; i < pulls.size(); ++i) order.emplace_back(review_first_key(hints, get(pulls[i])), i);
    std::ranges::stable_sort(order, {}, &std::pair<ReviewFirstKey, std::size_t>::first);
    std::vector<T> sorted;
    sorted.reserve(pulls.size());
    // Each index occurs once, so no item is moved twice. The keys had to be made earlier, while
    // the items were still whole.
    for (const auto& [key, index] : order) sorted.push_back(std::move(pulls[index]));
    pulls = std::move(sorted);
}

}  // namespace

void sort_for_review(std::vector<InboxPull>& pulls, const std::map<PullKey, ReviewHints>& hints) {
    sort_by_review_key(pulls, hints, [](const InboxPull& entry) -> const InboxPull& { return entry; });
}

void sort_for_review(std::vector<const InboxPull*>& pulls, const std::map<PullKey, ReviewHints>& hints) {
    // Reorders the pointers alone. They are followed to make the keys, so none may be null.
    sort_by_review_key(pulls, hints, [](const InboxPull* entry) -> const InboxPull& { return *entry; });
}

std::string filter_query(std::string_view text) { return base::ascii_lower(base::trim_unicode_space(text)); }

bool matches_filter(std::string_view query, const InboxPull& entry) {
    const github::FoundPull& pull = entry.pull;
    if (base::ascii_lower(pull.title).contains(query)) return true;
    // Joined before the search, so that a query may span the slash, as in "owner/na".
    if (base::ascii_lower(fmt::format("{}/{}", pull.owner, pull.name)).contains(query)) return true;
    if (base::ascii_lower(pull.author.login).contains(query)) return true;
    // Matches the number as text: "#12" finds 12 and also 120.
    return fmt::format("#{}", pull.number).contains(query);
}

std::size_t count_hidden(const std::vector<InboxPull>& pulls, bool show_drafts, bool show_bots, HiddenKind kind) {
    std::size_t count = 0;
    for (const InboxPull& entry : pulls) {
        // A draft by a bot is hidden if either switch is off, yet counts under Drafts alone.
        const bool hidden = (!show_drafts && entry.pull.draft) || (!show_bots && is_bot(entry.pull));
        const bool passes = kind == HiddenKind::Drafts ? entry.pull.draft : !entry.pull.draft;
        if (hidden && passes) ++count;
    }
    return count;
}

}  // namespace github_view
