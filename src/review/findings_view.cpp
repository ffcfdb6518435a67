/*
 * Turns findings and search hits into rows, sections and figures that can be shown. Nothing is
 * kept between calls, and only repository_statistics reads the store; it gathers the findings and
 * leaves the counting to summarize_reviews. explanation_sections walks a text by paragraphs, with
 * section_lead telling a heading from plain text and count_fences telling it when it is inside a
 * code block. pull_triage takes its areas from risk_areas and compares the pull's head with the
 * commit reviewed last.
 */
#include "review/findings_view.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "review/trim.h"

namespace review {

namespace {

std::optional<std::int64_t> signed_of(const std::optional<std::uint64_t>& value) {
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// Counts runs of three backticks anywhere in the text, without overlap, so six in a row count as
// two. The caller uses only whether the count is odd.
std::size_t count_fences(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("```"); at != std::string_view::npos; at = text.find("```", at + 3)) ++n;
    return n;
}

// Recognizes a paragraph that opens with a known heading in bold. The colon or full stop may stand
// inside or outside the bold: "**example:** text" and "**Example**: text" both give {"Example",
// "text"}. The heading comes back in the table's spelling, and bold text with another name gives
// none, so it stays ordinary text.
std::optional<std::pair<std::string, std::string>> section_lead(std::string_view paragraph) {
    const std::string_view lead = base::trim_unicode_space_start(paragraph);
    if (!lead.starts_with("**")) return std::nullopt;
    const std::size_t close = lead.find("**", 2);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view name = trim_ends(lead.substr(2, close - 2));
    while (!name.empty() && (name.back() == ':' || name.back() == '.')) name.remove_suffix(1);
    // Trimmed again because a space may have stood before the removed mark, as in "Example :".
    name = trim_ends(name);
    std::string heading;
    for (std::string_view known : {"Example", "What happens", "Why it matters"})
        if (base::ascii_iequals(name, known)) heading = known;
    if (heading.empty()) return std::nullopt;
    std::string_view rest = lead.substr(close + 2);
    while (!rest.empty() && (rest.front() == ':' || rest.front() == '.')) rest.remove_prefix(1);
    return std::pair{heading, std::string(base::trim_unicode_space_start(rest))};
}

}  // namespace

store::PrFinding shared_finding_row(const Shared& shared) {
    store::PrFinding row;
    row.key = shared.label;
    row.label = shared.label;
    row.severity = shared.severity;
    row.impact = shared.impact;
    row.likelihood = shared.likelihood;
    row.path = shared.path;
    row.title = shared.title;
    row.body = shared.body;
    row.evidence = shared.evidence;
    row.suggestion = shared.suggestion;
    row.suggested_code = shared.suggested_code;
    row.status = shared.status;
    row.status_by = shared.status_by;
    row.reason = shared.reason;
    row.note = shared.note;
    row.line = signed_of(shared.line);
    row.end_line = signed_of(shared.end_line);
    row.comment_id = signed_of(shared.comment_id);
    // post_reply needs both this kind and the id to answer in the line's thread, so they are set
    // together.
    if (row.comment_id) row.comment_kind = "line";
    row.issue_number = signed_of(shared.issue_number);
    // A first round of 0 becomes 1, so the row never carries round 0.
    row.first_round = shared.first_round == 0 ? 1 : shared.first_round;
    row.found_late = shared.found_late;
    row.verified = true;
    return row;
}

// Splits at blank lines. A paragraph with a known heading starts a section; another one is joined
// to the section before it with the blank line put back. "Intro\n\n**Example:** a\n\nb" gives
// {none, "Intro"} and {"Example", "a\n\nb"}.
std::vector<ExplanationSection> explanation_sections(std::string_view text) {
    text = trim_ends(text);
    std::vector<ExplanationSection> sections;
    bool in_fence = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find("\n\n", at), text.size());
        const std::string_view paragraph = text.substr(at, end - at);
        // Bold text inside a code block is part of the sample and must not start a section.
        auto lead = in_fence ? std::nullopt : section_lead(paragraph);
        if (lead) {
            sections.push_back({std::move(lead->first), std::move(lead->second)});
        } else if (sections.empty()) {
            sections.push_back({std::nullopt, std::string(paragraph)});
        } else {
            sections.back().text += "\n\n";
            sections.back().text += paragraph;
        }
        // A code block with a blank line in it spans several paragraphs. Its first one holds a
        // single fence, an odd count, which turns the flag on until the closing fence turns it
        // off; a block within one paragraph counts two and changes nothing.
        if (count_fences(paragraph) % 2 == 1) in_fence = !in_fence;
        if (end == text.size()) break;
        at = end + 2;
    }
    // Blank sections are dropped only now, since a heading alone in its paragraph gets its text
    // from the paragraphs after it.
    std::erase_if(sections, [](const ExplanationSection& s) { return base::is_blank(s.text); });
    return sections;
}

// Takes one pair for each pull request: its round number and its findings. A status other than the
// three named counts as open, so the four status counts add up to the findings. Rounds 1 and 3
// give a mean of 2.
ReviewStatistics summarize_reviews(const std::vector<std::pair<std::uint32_t, std::vector<store::PrFinding>>>& rounds) {
    ReviewStatistics stats;
    std::uint64_t round_sum = 0;
    for (const auto& [round, findings] : rounds) {
        ++stats.pull_requests;
        round_sum += round;
        for (const store::PrFinding& f : findings) {
            ++stats.findings;
            if (f.status == "fixed")
                ++stats.fixed;
            else if (f.status == "not_problem")
                ++stats.not_problem;
            else if (f.status == "wont_fix")
                ++stats.wont_fix;
            else
                ++stats.open;
            if (f.found_late) ++stats.found_late;
            // A finding is credited to each agent named in its ", " separated list, so the agents'
            // figures can add up to more than the total. An empty list adds to no agent.
            std::string_view rest = f.agents;
            while (true) {
                const std::size_t comma = rest.find(", ");
                const std::string_view name = rest.substr(0, comma);
                if (!name.empty()) {
                    AgentFigures& figures = stats.by_agent[std::string(name)];
                    ++figures.findings;
                    if (f.status == "not_problem") ++figures.not_problem;
                }
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 2);
            }
        }
    }
    if (stats.pull_requests > 0)
        stats.mean_rounds = static_cast<float>(round_sum) / static_cast<float>(stats.pull_requests);
    return stats;
}

// A failed read returns its error at once, so there are no figures from only part of the reviews.
base::Result<ReviewStatistics> repository_statistics(const store::StoreHandle& store, std::string_view host,
                                                     std::string_view owner, std::string_view name) {
    const auto reviews =
        QM_TRY(store::latest_reviews_of_repo(store, std::string(host), std::string(owner), std::string(name)));
    std::vector<std::pair<std::uint32_t, std::vector<store::PrFinding>>> rounds;
    for (const store::PrReview& review : reviews)
        rounds.emplace_back(review.round, QM_TRY(store::findings_of_review(store, review.id)));
    return summarize_reviews(rounds);
}

std::vector<std::string> risk_areas(const std::vector<std::string>& paths) {
    struct Area {
        std::string_view name;
        std::array<std::string_view, 7> words;
    };
    // Words are sought anywhere in a path, so "src/authors.txt" touches "auth". They must be lower
    // case, because the paths are lowered first. Shorter lists leave empty slots in the array;
    // these are skipped below, as an empty word would be found in every path.
    constexpr std::array<Area, 6> areas{{
        {"auth", {"auth", "login", "session", "token", "password", "oauth", "permission"}},
        {"security", {"crypto", "secret", "security", "sanitiz", "csrf", "xss"}},
        {"migration", {"migration", "migrations/", "schema", ".sql"}},
        {"payments", {"payment", "billing", "invoice", "stripe"}},
        {"CI", {".github/workflows", ".gitlab-ci", "jenkinsfile", "dockerfile"}},
        {"dependencies",
         {"cargo.lock", "package-lock.json", "yarn.lock", "pnpm-lock", "go.sum", "poetry.lock", "gemfile.lock"}},
    }};
    std::vector<std::string> lowered;
    lowered.reserve(paths.size());
    for (const std::string& path : paths) lowered.push_back(base::ascii_lower(path));
    std::vector<std::string> touched;
    for (const Area& area : areas) {
        const bool hit = std::any_of(lowered.begin(), lowered.end(), [&](const std::string& path) {
            return std::any_of(area.words.begin(), area.words.end(), [&](std::string_view word) {
                return !word.empty() && path.find(word) != std::string::npos;
            });
        });
        if (hit) touched.emplace_back(area.name);
    }
    return touched;
}

std::optional<PullTriage> pull_triage(const github::FoundPull& hit, const std::optional<std::string>& reference) {
    if (!hit.details) return std::nullopt;
    const github::PullDetails& details = *hit.details;
    PullTriage triage;
    triage.areas = risk_areas(details.files);
    triage.head_sha = details.head_sha;
    triage.changed_lines = details.additions + details.deletions;
    // Up to 150 changed lines is class 0, 151 to 600 is class 1, more is class 2: 100 additions
    // and 80 deletions make 180, class 1.
    triage.size_class = triage.changed_lines <= 150 ? 0 : triage.changed_lines <= 600 ? 1 : 2;
    triage.checks_state = details.checks;
    std::optional<std::string> against = reference;
    if (!against && details.my_review && !details.my_review->commit.empty()) against = details.my_review->commit;
    // With nothing to compare against, both flags stay false; that means unknown, not up to date.
    if (against) {
        triage.reviewed_at_head = *against == details.head_sha;
        triage.new_commits = !triage.reviewed_at_head;
    }
    return triage;
}

}  // namespace review
