/*
 * Works out what a review round's card shows from the saved review, its findings and their
 * statuses before the round. The findings are counted first, and the counts then feed the status
 * line, the rows, the line for those left over and the choice of buttons. Nothing is drawn here:
 * the result is plain data whose rows and buttons carry the events to emit.
 */
#include "agent/notes/review_card.h"

#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.h"

namespace agent {

namespace {

// Both the cut of the rows and the number in "and N more" come from this limit.
constexpr std::size_t shown_findings = 6;

std::string_view kind_label(std::string_view kind) {
    if (kind == "self") return "Your changes";
    if (kind == "second") return "Second opinion";
    if (kind == "followup") return "Fixes checked";
    if (kind == "double_check") return "Double-check";
    return "Review";
}

// A verdict other than the two named ones, an empty one included, shows as plain comments.
CardPill verdict_pill(std::string_view verdict) {
    if (verdict == "request_changes") return {"Changes needed", CardColour::Danger};
    if (verdict == "approve") return {"Looks good", CardColour::Success};
    return {"Comments", CardColour::Info};
}

CardColour severity_colour(std::string_view severity) {
    if (severity == "critical") return CardColour::Danger;
    if (severity == "major") return CardColour::Attention;
    if (severity == "minor") return CardColour::Info;
    return CardColour::Muted;
}

}  // namespace

// The open list points into data.findings, so the data must outlive the counts and its findings
// must not be moved or resized meanwhile.
ReviewCounts review_counts(const ReviewCardData& data) {
    std::map<std::string_view, std::string_view> before;
    // A key listed twice keeps its first status, as emplace does not overwrite.
    for (const auto& [key, status] : data.previous_statuses) before.emplace(key, status);
    ReviewCounts counts;
    for (const store::PrFinding& finding : data.findings) {
        if (finding.status == "open") {
            counts.open.push_back(&finding);
            if (finding.first_round == data.review.round) ++counts.new_open;
        } else if (finding.status == "fixed") {
            // Only a change to fixed since the earlier statuses counts. A finding that was "open"
            // before adds one; one already "fixed", or with no earlier status, adds none.
            auto it = before.find(finding.key);
            if (it != before.end() && it->second != "fixed") ++counts.fixed;
        }
    }
    return counts;
}

std::vector<CardFindingRow> finding_rows(const std::vector<const store::PrFinding*>& open, const ReviewCardData& data) {
    std::vector<CardFindingRow> rows;
    for (const store::PrFinding* finding : open) {
        CardFindingRow row;
        row.element_id = fmt::format("card-finding-{}", finding->id);
        row.head = fmt::format("{} {}", finding->label, finding->severity);
        row.head_colour = severity_colour(finding->severity);
        row.title = finding->title;
        // In round 1 each finding would be new, so the chip appears from round 2 on.
        if (data.review.round > 1 && data.review.round == finding->first_round)
            row.chips.push_back({"new", CardColour::Info});
        if (finding->found_late) row.chips.push_back({"missed earlier", CardColour::Muted});
        if (!finding->verified) row.chips.push_back({"code not found", CardColour::Attention});
        if (!finding->path.empty()) {
            std::string_view last = finding->path;
            if (std::size_t slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
            std::optional<std::int32_t> line;
            if (finding->line) line = static_cast<std::int32_t>(*finding->line);
            std::string shown = line ? fmt::format("{}:{}", last, *line) : std::string(last);
            row.location = CardLocation{std::move(shown), review_card_event::OpenLocation{finding->path, line}};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ReviewCardLayout review_card_layout(const ReviewCardData& data) {
    const store::PrReview& review = data.review;
    ReviewCardLayout layout;
    std::string_view kind = kind_label(review.kind);
    layout.title = review.number != 0
                       ? fmt::format("{} \xC2\xB7 round {} \xC2\xB7 #{}", kind, review.round, review.number)
                       : fmt::format("{} \xC2\xB7 round {}", kind, review.round);
    layout.verdict = verdict_pill(review.verdict);

    ReviewCounts counts = review_counts(data);
    std::vector<std::string> chips;
    if (review.round > 1 && counts.new_open != 0) chips.push_back(fmt::format("{} new", counts.new_open));
    if (counts.fixed != 0) chips.push_back(fmt::format("{} fixed", counts.fixed));
    // The open part is present even at zero, so the line is never empty. In round 2, one new, two
    // fixed and three open findings give "1 new · 2 fixed · 3 open".
    chips.push_back(counts.open.empty() ? std::string("nothing open") : fmt::format("{} open", counts.open.size()));
    layout.status_line = fmt::format("{}", fmt::join(chips, " \xC2\xB7 "));
    // A round taken before the first commit has no commit to name.
    if (!review.head_sha.empty())
        layout.status_line += fmt::format(" \xC2\xB7 at {}", base::first_chars(review.head_sha, 8));
    if (!review.summary.empty()) layout.summary = review.summary;

    // The smaller of the two sizes keeps the end iterator in range. Eight open findings give six
    // rows and "and 2 more"; six give six rows and no such line.
    std::vector<const store::PrFinding*> first(
        counts.open.begin(),
        counts.open.begin() + static_cast<std::ptrdiff_t>(std::min(counts.open.size(), shown_findings)));
    layout.rows = finding_rows(first, data);
    if (counts.open.size() > shown_findings)
        layout.more = fmt::format("and {} more", counts.open.size() - shown_findings);

    const review_card_event::Again again{review.id};
    const review_card_event::Findings findings{review.id};
    if (review.kind == "self") {
        // With nothing open there are no notes to show, so only the button to review again is
        // offered.
        if (!counts.open.empty())
            layout.buttons.push_back({"Show on the lines", "card-notes",
                                      "The open findings as notes on the changes in the Git tab, to fix with the agent",
                                      findings});
        layout.buttons.push_back({"Review again", "card-again", std::nullopt, again});
    }
    // A number of zero means there is no pull request to name, so these buttons are left out, as
    // the number is in the title.
    if (review.number != 0) {
        layout.buttons.push_back({"Open findings", "card-findings", std::nullopt, findings});
        layout.buttons.push_back({"Check the fixes", "card-again",
                                  "After the author pushes: check each open finding and what changed", again});
    }
    return layout;
}

// Built anew from the current data at each call, so new data shows the next time the layout is
// asked for.
std::optional<ReviewCardLayout> ReviewCard::layout() const {
    if (!m_data) return std::nullopt;
    return review_card_layout(*m_data);
}

}  // namespace agent
