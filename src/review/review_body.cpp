/*
 * Builds the Markdown of a review's summary comment: marker, verdict and counts, summary, open
 * findings by severity, closed ones, and a data block at the end. The length written so far steers
 * the rest: entries first lose their details, later they are only counted. review_event picks an
 * event from the findings, while review_body words whatever event it is given. The box markers
 * written here are read back by ticked_boxes in replies.cpp, so the two have to change together.
 */
#include "review/review_body.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/letter_case.h"
#include "base/text.h"
#include "review/comment_text.h"
#include "review/data_block.h"

namespace review {

namespace {

// The order matters: counts and sections come out in this sequence, most severe first.
constexpr std::array<std::string_view, 4> severities{"critical", "major", "minor", "nit"};
// Limits on the bytes written so far, tested before an entry is added, so the last entry can run
// past them. The closed limit is the highest, which leaves closed findings some room after a long
// open part.
constexpr std::size_t open_entries_until = 26'000;
constexpr std::size_t details_until = 13'000;
constexpr std::size_t closed_entries_until = 30'000;

// Late minor and nit findings stay out of the open list and its counts. review_event does not use
// this filter, so there they still weigh on the event.
bool listed_open(const store::PrFinding& f) {
    if (f.status != "open") return false;
    return !(f.found_late && (f.severity == "minor" || f.severity == "nit"));
}

std::string short_sha(std::string_view sha) { return std::string(sha.substr(0, 7)); }

std::string open_entry(const BodyContext& context, const store::PrFinding& f, std::size_t written) {
    const std::string& sha = context.review.head_sha;
    std::string place;
    if (f.line && f.end_line && *f.end_line > *f.line) {
        place = fmt::format("[`{0}:{1}-{2}`]({3}/blob/{4}/{0}#L{1}-L{2})", f.path, *f.line, *f.end_line,
                            context.address, sha);
    } else if (f.line) {
        place = fmt::format("[`{0}:{1}`]({2}/blob/{3}/{0}#L{1})", f.path, *f.line, context.address, sha);
    } else if (!f.path.empty()) {
        place = fmt::format("`{}`", f.path);
    }
    std::string out = fmt::format("**{}** · {} · {}", f.label, base::trim_unicode_space(f.title), place);
    const std::uint32_t round = context.review.round;
    // In the first round every finding is new, so the mark would tell nothing.
    if (round >= 2 && f.first_round == round) out += " · *new*";
    out += "\n\n";
    // A finding with its own line comment gets a link in place of its text, however short the body
    // still is.
    if (f.comment_id && f.comment_kind && *f.comment_kind == "line") {
        out += fmt::format("Details on the line: [comment]({}/pull/{}#discussion_r{}).\n\n", context.address,
                           context.number, *f.comment_id);
    } else if (written <= details_until) {
        if (const std::string_view body = base::trim_unicode_space(f.body); !body.empty())
            out += cut_bytes(body, 1'500) + "\n\n";
        if (const std::string fix = fix_text(f, ""); !fix.empty()) out += cut_bytes(fix, 2'500) + "\n\n";
    }
    if (round >= 2 && !f.note.empty()) out += fmt::format("*{}*\n\n", base::trim_unicode_space(f.note));
    // The HTML comment does not show in rendered Markdown; it ties a tick to its label and status.
    out += fmt::format(
        "- [ ] Fixed <!-- qm:{0}:fixed -->\n- [ ] Not a problem <!-- qm:{0}:not_problem -->\n"
        "- [ ] Won't fix <!-- qm:{0}:wont_fix -->\n\n",
        f.label);
    return out;
}

}  // namespace

std::string review_event(const std::vector<store::PrFinding>& findings) {
    std::vector<std::string> open;
    for (const store::PrFinding& f : findings)
        if (f.status == "open") open.push_back(f.severity);
    return verdict_of_open(open);
}

// One critical or major settles the verdict at once. Otherwise a minor gives "comment", so nit and
// minor together comment, while nits alone or an empty list approve.
std::string verdict_of_open(const std::vector<std::string>& open_severities) {
    bool minor = false;
    for (const std::string& severity : open_severities) {
        if (severity == "critical" || severity == "major") return "request_changes";
        if (severity == "minor") minor = true;
    }
    return minor ? "comment" : "approve";
}

std::string review_body(const BodyContext& context, const std::vector<store::PrFinding>& findings,
                        std::string_view event) {
    const store::PrReview& review = context.review;
    const std::string short_id = short_sha(review.head_sha);
    std::string out = fmt::format("<!-- quillmarch-review v1 sha={} round={} -->\n", review.head_sha, review.round);
    out += fmt::format("### Quillmarch review · round {} · `{}`\n\n", review.round, short_id);

    std::vector<std::string> counts;
    bool any_listed = false;
    for (std::string_view severity : severities) {
        std::size_t n = 0;
        for (const store::PrFinding& f : findings)
            if (listed_open(f) && f.severity == severity) ++n;
        if (n > 0) counts.push_back(fmt::format("{} {}", n, severity));
    }
    for (const store::PrFinding& f : findings) any_listed |= listed_open(f);
    // Tested before the closed counts join, so two fixed findings and none open read "nothing open
    // · 2 fixed".
    if (counts.empty()) counts.emplace_back("nothing open");
    std::size_t fixed = 0;
    std::size_t other_closed = 0;
    for (const store::PrFinding& f : findings) {
        if (f.status == "open") continue;
        // The conditional yields the counter itself, not a copy, so the increment reaches the
        // right one.
        ++(f.status == "fixed" ? fixed : other_closed);
    }
    if (fixed > 0) counts.push_back(fmt::format("{} fixed", fixed));
    if (other_closed > 0) counts.push_back(fmt::format("{} not fixing", other_closed));
    const std::string_view verdict = event == "approve"           ? "Looks good"
                                     : event == "request_changes" ? "Changes requested"
                                                                  : "Comments";
    out += fmt::format("**{}** · {}\n\n", verdict, fmt::join(counts, " · "));

    if (const std::string_view summary = base::trim_unicode_space(review.summary); !summary.empty())
        out += std::string(summary) + "\n\n";
    if (any_listed)
        out +=
            "> When you have dealt with a finding, tick one of its boxes, or reply on its line starting with "
            "*Fixed*, *Not a problem* or *Won't fix* and why. The next review checks it.\n\n";

    std::size_t left_out = 0;
    for (std::string_view severity : severities) {
        bool heading = false;
        for (const store::PrFinding& f : findings) {
            if (!listed_open(f) || f.severity != severity) continue;
            if (!heading) {
                out += fmt::format("#### {}\n\n", base::upper_first(severity));
                heading = true;
            }
            // Past the limit, findings are only counted; left_out runs across the severities and
            // gives one total below.
            if (out.size() > open_entries_until) {
                ++left_out;
                continue;
            }
            out += open_entry(context, f, out.size());
        }
    }
    if (left_out > 0)
        out += fmt::format(
            "*And {} more open, too many for one comment: see them in Quillmarch or on their lines.*\n\n", left_out);

    if (fixed + other_closed > 0) {
        out += "#### Done\n\n";
        std::size_t closed_left_out = 0;
        for (const store::PrFinding& f : findings) {
            if (f.status == "open") continue;
            if (out.size() > closed_entries_until) {
                ++closed_left_out;
                continue;
            }
            std::string state;
            if (f.status == "fixed") {
                state = "fixed";
            } else {
                state = status_word(f.status);
                if (const std::string_view reason = base::trim_unicode_space(f.reason); !reason.empty())
                    state += ": " + std::string(reason);
            }
            out += fmt::format("- **{}** {} · {}\n", f.label, base::trim_unicode_space(f.title), state);
        }
        if (closed_left_out > 0) out += fmt::format("- and {} more\n", closed_left_out);
        out += '\n';
    }
    out += fmt::format(
        "<sub>Reviewed `{}` with {}. Findings are AI-generated; check them before acting. Posted with "
        "Quillmarch.</sub>\n",
        short_id, context.agents.empty() ? std::string("an agent") : context.agents);
    // Has to come last, as it is given the length of everything before it.
    out += write_data_block(review, event, context.login, findings, out.size());
    return out;
}

}  // namespace review
