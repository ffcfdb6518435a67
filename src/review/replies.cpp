/*
 * Turns what people write on GitHub into statuses for a review's findings, by two routes. Free
 * text goes through finding_reference, which peels off a leading label, and classify_reply, which
 * matches the start of the rest against a table of phrases; collect_replies applies both to
 * comments not yet seen. Ticked boxes are read by ticked_boxes, and box_changes keeps those that
 * differ from the stored findings. Nothing is stored here: the caller supplies the marks of what
 * was already seen.
 */
#include "review/replies.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/utf8.h"

namespace review {

namespace {

// One status and the phrases that mean it. Rows with fewer than five phrases are filled up with
// empty views.
struct StatusWords {
    std::string_view status;
    std::array<std::string_view, 5> words;
};

// Phrases are compared with lowered text, so a new one must be in lower case. The last wont_fix
// entry has the typographic apostrophe.
constexpr std::array<StatusWords, 3> status_words{{
    {"fixed", {"fixed", "done", "resolved", "addressed"}},
    {"not_problem", {"not a problem", "false positive", "not an issue", "not a bug", "not applicable"}},
    {"wont_fix", {"won't fix", "wont fix", "will not fix", "won\xE2\x80\x99t fix"}},
}};

constexpr std::string_view em_dash = "\xE2\x80\x94";

// Strips the separators between a label and the reply, in any mix: " - Fixed" becomes "Fixed".
std::string_view skip_rest_marks(std::string_view text) {
    while (true) {
        if (text.starts_with(' ') || text.starts_with('-') || text.starts_with('*') || text.starts_with(':'))
            text.remove_prefix(1);
        else if (text.starts_with(em_dash))
            text.remove_prefix(em_dash.size());
        else
            return text;
    }
}

std::string_view skip_reason_marks(std::string_view text) {
    while (!text.empty()) {
        if (text.starts_with(em_dash)) {
            text.remove_prefix(em_dash.size());
            continue;
        }
        const char c = text.front();
        if (c == ',' || c == '-' || c == '.' || c == ':') {
            text.remove_prefix(1);
            continue;
        }
        const auto decoded = base::decode_utf8(text, 0);
        if (!base::is_unicode_space(decoded.code_point)) break;
        // At least one byte goes each time, so the loop ends even if the decoder reports a length
        // of zero.
        text.remove_prefix(std::max<std::size_t>(1, decoded.length));
    }
    return text;
}

}  // namespace

// Accepts marks before the label and either case of its letter: "**f12**: done" gives "F12" and
// "done". The digits stay text, so "F012" and "F12" are different labels.
std::optional<std::pair<std::string, std::string>> finding_reference(std::string_view text) {
    text = base::trim_unicode_space(text);
    while (!text.empty() && (text.front() == '#' || text.front() == '*' || text.front() == '@')) text.remove_prefix(1);
    if (text.empty() || (text.front() != 'F' && text.front() != 'f')) return std::nullopt;
    text.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    std::string label = "F" + std::string(text.substr(0, digits));
    return std::pair{std::move(label), std::string(skip_rest_marks(text.substr(digits)))};
}

std::optional<ReplyVerdict> classify_reply(std::string_view text) {
    text = base::trim_unicode_space(text);
    std::string rest(text);
    // A plain "Fixed" is no reference, because no digit follows its F, so the whole trimmed text
    // is classified.
    if (auto reference = finding_reference(text)) rest = std::move(reference->second);
    if (rest.empty()) return std::nullopt;
    const std::string lower = base::ascii_lower(rest);
    for (const StatusWords& row : status_words) {
        for (std::string_view word : row.words) {
            // starts_with is true for an empty view, so without this test the padding would match
            // every reply.
            if (word.empty() || !lower.starts_with(word)) continue;
            // The phrase is found in the lowered copy but the reason is cut from the original,
            // which keeps its capitals and relies on ascii_lower preserving byte positions. "Won't
            // fix, API needs it" gives "API needs it".
            const std::string_view reason =
                base::trim_unicode_space(skip_reason_marks(std::string_view(rest).substr(word.size())));
            return ReplyVerdict{std::string(reason), std::string(row.status)};
        }
    }
    return std::nullopt;
}

// Reads the boxes that review_body writes: "- [x] Fixed <!-- qm:F3:fixed -->" maps F3 to fixed.
// Other lines are passed over, and if several boxes of one label are ticked, the lowest in the
// text wins.
std::map<std::string, std::string> ticked_boxes(std::string_view body) {
    std::map<std::string, std::string> boxes;
    for (std::string_view raw : base::split_lines(body)) {
        const std::string_view line = base::trim_unicode_space(raw);
        if (line.size() < 5 || !(line.starts_with("- [x]") || line.starts_with("- [X]"))) continue;
        const std::size_t open = line.find("<!-- qm:");
        if (open == std::string_view::npos) continue;
        const std::size_t close = line.find("-->", open + 8);
        if (close == std::string_view::npos) continue;
        const std::string_view content = base::trim_unicode_space(line.substr(open + 8, close - open - 8));
        const std::size_t colon = content.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view status = content.substr(colon + 1);
        status = status.substr(0, status.find(':'));
        if (status != "fixed" && status != "not_problem" && status != "wont_fix") continue;
        boxes[std::string(content.substr(0, colon))] = std::string(status);
    }
    return boxes;
}

std::map<std::string, std::string> box_changes(std::string_view body, const std::vector<store::PrFinding>& findings) {
    std::map<std::string, std::string> changes;
    for (auto& [label, status] : ticked_boxes(body)) {
        const bool differs = std::any_of(findings.begin(), findings.end(), [&](const store::PrFinding& f) {
            return f.label == label && f.status != status;
        });
        if (differs) changes.emplace(label, status);
    }
    return changes;
}

// Two marks decide what is new: each finding's last_reply_id for its line thread, and `seen` for
// the whole conversation. Comments by own_login are left out of both, so posts under that login do
// not come back as answers.
std::vector<FindingReply> collect_replies(const std::vector<store::PrFinding>& findings,
                                          const std::vector<github::ReviewComment>& line_comments,
                                          const std::vector<github::IssueComment>& conversation, std::uint64_t seen,
                                          std::string_view own_login) {
    // Each comment is read once: line comments by the thread they answer,
    // conversation comments by the label they begin with.
    std::multimap<std::uint64_t, const github::ReviewComment*> threads;
    for (const github::ReviewComment& c : line_comments)
        if (c.in_reply_to_id && c.user.login != own_login) threads.emplace(*c.in_reply_to_id, &c);
    std::multimap<std::string, const github::IssueComment*> named;
    for (const github::IssueComment& c : conversation) {
        if (c.id <= seen || c.user.login == own_login) continue;
        if (auto reference = finding_reference(c.body)) named.emplace(std::move(reference->first), &c);
    }
    std::vector<FindingReply> replies;
    for (const store::PrFinding& f : findings) {
        if (f.comment_kind == "line" && f.comment_id) {
            const auto last = static_cast<std::uint64_t>(f.last_reply_id.value_or(0));
            auto [begin, end] = threads.equal_range(static_cast<std::uint64_t>(*f.comment_id));
            for (auto it = begin; it != end; ++it) {
                const github::ReviewComment& c = *it->second;
                if (c.id <= last) continue;
                replies.push_back({f.label, c.user.login, c.body, classify_reply(c.body), "line", c.id});
            }
        }
        // Runs for findings posted on a line too, since those can also be answered by label in the
        // conversation.
        auto [begin, end] = named.equal_range(f.label);
        for (auto it = begin; it != end; ++it) {
            const github::IssueComment& c = *it->second;
            replies.push_back({f.label, c.user.login, c.body, classify_reply(c.body), "conversation", c.id});
        }
    }
    // Replies were gathered finding by finding; this puts them in one order of ids across
    // findings.
    std::stable_sort(replies.begin(), replies.end(),
                     [](const FindingReply& a, const FindingReply& b) { return a.id < b.id; });
    return replies;
}

}  // namespace review
