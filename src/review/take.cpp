/*
 * Turns an agent's reply into the findings stored for its round. take_review_answer parses the
 * reply, loads the previous round's findings and the diff between the two heads, and hands them to
 * carry_findings, which moves the old findings, applies the checks, then merges or numbers the new
 * ones. The list is then sorted, saved and counted. The order matters: old findings must stand at
 * their new lines before new ones are compared with them, and the checks must have run before a
 * repeated finding can reopen a fixed one.
 */
#include "review/take.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "git/runner.h"
#include "platform/read_file.h"
#include "review/classes.h"
#include "review/likeness.h"
#include "review/review_body.h"

namespace review {

namespace {

// In bytes: 4 * 1024 * 1024 = 4194304. read_reviewed_file refuses a text of exactly this size too,
// so the longest it returns has 4194303.
constexpr std::size_t largest_reviewed_file = 4 * 1024 * 1024;

// Takes digits with at most one plus sign before them: "+12" gives 12, while "", "+", "-1" and
// "1x" give none. from_chars reports overflow through ec, so a number too large for 64 bits is
// none as well and not a wrapped value.
std::optional<std::uint64_t> unsigned_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> label_number(std::string_view label) {
    if (!label.starts_with('F') || label.size() < 2) return std::nullopt;
    label.remove_prefix(1);
    // The digits are tested here because unsigned_number alone would let a plus sign through:
    // "F12" gives 12, but "F+12" is no label.
    if (!std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return unsigned_number(label);
}

// Splits "@@ -10,2 +14,3 @@" at its spaces and reads the second and third pieces, giving {10, 2,
// 14, 3}. Text after the closing "@@" is ignored. If either range is malformed the whole header is
// none.
std::optional<DiffHunk> read_hunk(std::string_view header) {
    const auto pieces = base::split_unicode_space(header);
    if (pieces.size() < 3 || !pieces[1].starts_with('-') || !pieces[2].starts_with('+')) return std::nullopt;
    auto range = [](std::string_view text) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        text.remove_prefix(1);
        const std::size_t comma = text.find(',');
        auto start = unsigned_number(text.substr(0, comma));
        if (!start) return std::nullopt;
        // A range without a comma covers one line, so "-7" is start 7, count 1.
        if (comma == std::string_view::npos) return std::pair{*start, std::uint64_t{1}};
        auto count = unsigned_number(text.substr(comma + 1));
        if (!count) return std::nullopt;
        return std::pair{*start, *count};
    };
    auto old_range = range(pieces[1]);
    auto new_range = range(pieces[2]);
    if (!old_range || !new_range) return std::nullopt;
    return DiffHunk{old_range->first, old_range->second, new_range->first, new_range->second};
}

// Joins the words of a line with single spaces, so "  if (a)\t{ " becomes "if (a) {" and a blank
// line becomes empty. Evidence and file are both put in this form, which makes indentation
// irrelevant to the match.
std::string collapsed(std::string_view line) {
    std::string out;
    bool space = false;
    for (std::string_view piece : base::split_unicode_space(line)) {
        if (space) out += ' ';
        out += piece;
        space = true;
    }
    return out;
}

// Writes the four status fields together, so that the source, agent or reason of an earlier state
// cannot stay behind. The note is left to the caller.
void set_status(store::PrFinding& finding, std::string_view status, std::string_view source, std::string_view agent,
                std::string_view reason) {
    finding.status = status;
    finding.status_source = source;
    finding.status_by = agent;
    finding.reason = reason;
}

// Decides whether two findings describe one problem. The paths must be equal; then an equal,
// nonempty key settles it, and otherwise the closer the places are, the less alike the texts need
// to be.
bool is_same_finding(const store::PrFinding& listed, const store::PrFinding& reported) {
    if (listed.path != reported.path) return false;
    if (!listed.key.empty() && listed.key == reported.key) return true;
    if (listed.line && reported.line) {
        // The max guards against an end line that stands before the start line.
        const std::int64_t reported_end = std::max(*reported.line, reported.end_line.value_or(*reported.line));
        const std::int64_t listed_end = std::max(*listed.line, listed.end_line.value_or(*listed.line));
        if (reported_end + 3 >= *listed.line && listed_end + 3 >= *reported.line) {
            return text_similarity(listed.title, reported.title) >= 0.3 ||
                   text_similarity(listed.evidence, reported.evidence) >= 0.6;
        }
    }
    // With no nearness to support the match, the titles alone must carry it, hence the higher
    // threshold.
    return text_similarity(listed.title, reported.title) >= 0.7;
}

// True when a finding of a later round stands on lines that the diff since the previous head did
// not touch, so it could have been reported before. Without a line or a diff this cannot be
// judged, and the answer is false.
bool found_late(const store::PrReview& review, const std::optional<DiffMap>& diff, const store::PrFinding& finding) {
    if (review.round < 2 || (review.kind != "full" && review.kind != "followup") || !diff || !finding.line)
        return false;
    const auto line = static_cast<std::uint64_t>(*finding.line);
    const std::uint64_t end = finding.end_line ? std::max(line, static_cast<std::uint64_t>(*finding.end_line)) : line;
    auto entry = std::find_if(diff->begin(), diff->end(),
                              [&](const DiffFile& file) { return file.new_path && *file.new_path == finding.path; });
    // A file that is not in the diff is unchanged since the previous head. A file without an old
    // path, tested next, is new, so nothing in it can be late.
    if (entry == diff->end()) return true;
    if (!entry->old_path) return false;
    return std::none_of(entry->hunks.begin(), entry->hunks.end(), [&](const DiffHunk& hunk) {
        // Tests overlap with the new side of the hunk. A hunk with new_start 20 and new_count 3
        // covers 20 to 22, so a finding on 22 to 25 touches it and one at 23 does not. A pure
        // deletion has new_count 0 and covers no line.
        return hunk.new_count > 0 && hunk.new_start <= end && line < hunk.new_start + hunk.new_count;
    });
}

// Splits the ", " list and compares whole names, so "alpha" is still added when just "alpha-2" is
// listed. A substring search would take it as present.
void add_agent(store::PrFinding& finding, std::string_view agent) {
    if (agent.empty()) return;
    std::vector<std::string> names;
    std::string_view rest = finding.agents;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        std::string_view name = rest.substr(0, comma);
        if (!name.empty()) names.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 2);
    }
    if (std::find(names.begin(), names.end(), agent) != names.end()) return;
    names.emplace_back(agent);
    finding.agents.clear();
    for (const std::string& name : names) {
        if (!finding.agents.empty()) finding.agents += ", ";
        finding.agents += name;
    }
}

}  // namespace

DiffMap parse_diff_hunks(std::string_view diff) {
    DiffMap files;
    for (std::string_view line : base::split_lines(diff)) {
        if (line.starts_with("diff --git ")) {
            files.emplace_back();
            continue;
        }
        if (files.empty()) continue;
        DiffFile& file = files.back();
        if (line.starts_with("@@")) {
            // A hunk header that cannot be read is dropped, and the lines it would have shifted
            // keep their numbers.
            if (auto hunk = read_hunk(line)) file.hunks.push_back(*hunk);
            continue;
        }
        // After the first hunk, lines are file content, and content can look like a header:
        // removing the line "-- x" shows as "--- x". Reading on would overwrite the paths.
        if (!file.hunks.empty()) continue;
        auto side = [](std::string_view rest, std::string_view prefix) -> std::optional<std::string> {
            rest = base::trim_unicode_space(rest);
            // Git writes /dev/null for the side that does not exist. The path stays empty then,
            // which is how added and deleted files are recognised later.
            if (rest == "/dev/null") return std::nullopt;
            if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
            return std::string(rest);
        };
        if (line.starts_with("--- ")) {
            file.old_path = side(line.substr(4), "a/");
        } else if (line.starts_with("+++ ")) {
            file.new_path = side(line.substr(4), "b/");
        } else if (line.starts_with("rename from ")) {
            // A rename without content changes has no "---" and "+++" lines, so its paths come
            // from here. These lines carry no "a/" or "b/" prefix to strip.
            file.old_path = std::string(line.substr(12));
        } else if (line.starts_with("rename to ")) {
            file.new_path = std::string(line.substr(10));
        }
    }
    return files;
}

std::optional<MovedPlace> map_through_diff(const DiffMap& diff, std::string_view path, std::uint64_t line,
                                           std::uint64_t end) {
    const std::uint64_t last = std::max(line, end);
    auto entry = std::find_if(diff.begin(), diff.end(),
                              [&](const DiffFile& file) { return file.old_path && *file.old_path == path; });
    // A file that the diff does not mention has kept its path and its lines.
    if (entry == diff.end()) return MovedPlace{std::string(path), line, last};
    if (!entry->new_path) return std::nullopt;
    std::int64_t shift = 0;
    for (const DiffHunk& hunk : entry->hunks) {
        const bool before = hunk.old_count > 0 ? hunk.old_start + hunk.old_count - 1 < line : hunk.old_start < line;
        if (before) shift += static_cast<std::int64_t>(hunk.new_count) - static_cast<std::int64_t>(hunk.old_count);
    }
    auto moved = [shift](std::uint64_t at) {
        const std::int64_t value = static_cast<std::int64_t>(at) + shift;
        return static_cast<std::uint64_t>(std::max<std::int64_t>(1, value));
    };
    // Both ends use the shift found for the first line, so the range keeps its length even if a
    // hunk lies inside it.
    return MovedPlace{*entry->new_path, moved(line), moved(last)};
}

// Looks for the evidence lines in sequence from each line of the file and keeps the match nearest
// to the reported line.
std::optional<EvidenceRange> place_by_evidence(std::string_view file, std::string_view evidence,
                                               std::uint64_t reported_line) {
    std::vector<std::string> wanted;
    std::size_t wanted_bytes = 0;
    for (std::string_view raw : base::split_lines(evidence)) {
        std::string line = collapsed(raw);
        // Evidence may be quoted from a diff, so one leading marker is taken off: "+ foo();" is
        // searched for as "foo();".
        if (line.starts_with('+') || line.starts_with('-'))
            line = std::string(base::trim_unicode_space(line.substr(1)));
        if (line.empty() || line.starts_with("...")) continue;
        wanted_bytes += line.size();
        wanted.push_back(std::move(line));
    }
    // Five bytes or fewer in total, such as a lone "}", would match in too many places to say
    // anything about the position.
    if (wanted.empty() || wanted_bytes <= 5) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string_view raw : base::split_lines(file)) lines.push_back(collapsed(raw));

    std::optional<EvidenceRange> best;
    std::uint64_t best_distance = 0;
    for (std::size_t start = 0; start < lines.size(); ++start) {
        std::size_t at = start;
        std::optional<std::size_t> first;
        std::size_t last = 0;
        bool matched = true;
        // Blank evidence lines were dropped above, so blank file lines are stepped over as well;
        // otherwise a quote that spans a blank line could not match.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            while (at < lines.size() && lines[at].empty()) ++at;
            if (at >= lines.size()) {
                matched = false;
                break;
            }
            // A quote may begin or end in the middle of a line, so its first and last lines may
            // match as part of a file line if they have at least 6 bytes: "return total" finds
            // "return total + tax;". Lines between them must be equal. A single line of evidence
            // counts as both ends.
            const bool edge = i == 0 || i + 1 == wanted.size();
            const bool ok = lines[at] == wanted[i] ||
                            (edge && wanted[i].size() >= 6 && lines[at].find(wanted[i]) != std::string::npos);
            if (!ok) {
                matched = false;
                break;
            }
            // The match begins here and not at start, which may be a blank line above it.
            if (!first) first = at;
            last = at;
            ++at;
        }
        if (!matched || !first) continue;
        // The indexes count from 0, the lines of a finding from 1.
        const EvidenceRange range{*first + 1, last + 1};
        const std::uint64_t distance =
            range.first > reported_line ? range.first - reported_line : reported_line - range.first;
        if (!best || distance < best_distance) {
            best = range;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<std::string> read_reviewed_file(const store::PrReview& review, const std::filesystem::path& folder,
                                              std::string_view path) {
    const std::filesystem::path relative{std::string(path)};
    if (path.empty() || relative.has_root_path()) return std::nullopt;
    // Each part must be a plain name: "src/a.cpp" passes, while "../a.cpp", "./a.cpp" and "src/",
    // whose last part is empty, do not.
    for (const auto& part : relative)
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    auto working = [&]() -> std::optional<std::string> {
        // An agent names the file: a pipe there is refused, never waited on.
        auto file = platform::NamedFile::open(folder / relative);
        if (!file) return std::nullopt;
        auto bytes = file->read_head(static_cast<std::size_t>(file->size()));
        if (!bytes) return std::nullopt;
        return base::lossy_utf8(*bytes);
    };
    std::optional<std::string> text;
    // Kinds other than "self" ask git for the file at the reviewed head and turn to the folder
    // when that fails. --no-textconv keeps the text as committed, since a converted form could
    // have other line numbers.
    if (review.kind == "self") {
        text = working();
    } else if (auto shown =
                   git::git_output(folder, {"show", "--no-textconv", review.head_sha + ":" + std::string(path)})) {
        text = std::move(*shown);
    } else {
        text = working();
    }
    if (text && text->size() >= largest_reviewed_file) return std::nullopt;
    return text;
}

// Applies one verdict to one finding. What fixed means depends on the kind: in a double check it
// says that the finding did not hold up, elsewhere that the problem is gone. A finding that is
// neither open nor fixed, such as "not_problem", is left as it is.
void apply_check(store::PrFinding& finding, std::string_view kind, std::string_view agent, bool fixed,
                 std::string_view note) {
    const std::string said(base::trim_unicode_space(note));
    // Chooses the wording by whether the agent left a note: "Checked: " followed by the note, or
    // the complete sentence when the note is blank.
    auto with = [&said](std::string_view lead, std::string_view alone) {
        return said.empty() ? std::string(alone) : std::string(lead) + said;
    };
    if (kind == "double_check") {
        if (finding.status != "open") return;
        if (fixed) {
            set_status(finding, "not_problem", "double_check", agent, said);
            finding.note = "Did not hold up: " + said;
        } else {
            finding.note = fmt::format("Double-checked by {}: it holds.", agent);
        }
        return;
    }
    if (finding.status == "open") {
        if (fixed) {
            set_status(finding, "fixed", "agent", agent, "");
            finding.note = with("Checked: ", "Checked: fixed.");
        } else {
            // The status stays open but is written again, so that it names the agent that checked
            // it last.
            set_status(finding, "open", "agent", agent, "");
            finding.note = with("Still there: ", "Still there.");
        }
    } else if (finding.status == "fixed") {
        if (fixed) {
            // A fix already credited to an agent keeps its agent and note. One from another source
            // is confirmed here and becomes the agent's.
            if (finding.status_source == "agent") return;
            set_status(finding, "fixed", "agent", agent, "");
            finding.note = with("Checked: ", "Checked: fixed.");
        } else {
            set_status(finding, "open", "agent", agent, "");
            finding.note =
                with("Said to be fixed, but it is still there: ", "Said to be fixed, but it is still there.");
        }
    }
}

std::vector<store::PrFinding> carry_findings(const store::PrReview& review, const ReviewAnswer& answer,
                                             const std::vector<store::PrFinding>& earlier,
                                             const std::optional<DiffMap>& diff, const std::filesystem::path& folder,
                                             std::string_view agent) {
    std::vector<store::PrFinding> list;
    for (store::PrFinding finding : earlier) {
        // The copies become rows of this round; the earlier list itself stays unchanged, because
        // take_review_answer compares against it afterwards.
        finding.review_id = review.id;
        if (diff && finding.line) {
            const auto line = static_cast<std::uint64_t>(*finding.line);
            const auto end = static_cast<std::uint64_t>(finding.end_line.value_or(*finding.line));
            if (auto moved = map_through_diff(*diff, finding.path, line, end)) {
                finding.path = moved->path;
                finding.line = static_cast<std::int64_t>(moved->line);
                // An end line is stored just for a range of more than one line, the same form that
                // placement by evidence gives below.
                finding.end_line =
                    moved->end > moved->line ? std::optional(static_cast<std::int64_t>(moved->end)) : std::nullopt;
            } else if (finding.status == "open") {
                // With the file gone an open problem has nowhere to be. Findings with another
                // status keep it, along with their old place.
                set_status(finding, "fixed", "agent", agent, "");
                finding.note = "Its file was deleted.";
            }
        }
        list.push_back(std::move(finding));
    }
    for (const CheckAnswer& check : answer.checks) {
        // A check whose label is not in the list has no effect.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const store::PrFinding& finding) { return finding.label == check.label; });
        if (it != list.end()) apply_check(*it, review.kind, agent, check.fixed, check.note);
    }
    for (const std::string& key : answer.resolved) {
        auto it = std::find_if(list.begin(), list.end(), [&](const store::PrFinding& finding) {
            return finding.key == key && finding.status == "open";
        });
        // The kind is fixed to "followup" because a resolved key means that the problem is gone.
        // Passing "double_check" on would mark the finding "not_problem" instead.
        if (it != list.end()) apply_check(*it, "followup", agent, true, "");
    }
    // Findings of every status count, so a label in the list is not given out twice: with F1 open
    // and F4 fixed, the next new finding is F5.
    std::uint64_t highest = 0;
    for (const store::PrFinding& finding : list)
        if (auto number = label_number(finding.label)) highest = std::max(highest, *number);

    for (const ReportedFinding& reported : answer.findings) {
        store::PrFinding finding;
        finding.review_id = review.id;
        finding.key = reported.key;
        finding.severity = reported.severity;
        finding.path = reported.path;
        finding.title = reported.title;
        finding.body = reported.details;
        finding.evidence = reported.evidence;
        finding.suggestion = reported.suggestion;
        finding.impact = reported.impact;
        finding.likelihood = reported.likelihood;
        finding.suggested_code = reported.suggested_code;
        auto as_line = [](std::optional<std::uint64_t> line) -> std::optional<std::int64_t> {
            if (!line) return std::nullopt;
            // Capped before the cast, since a larger unsigned value would turn into a negative
            // line.
            return static_cast<std::int64_t>(std::min<std::uint64_t>(*line, INT64_MAX));
        };
        finding.line = as_line(reported.line);
        finding.end_line = as_line(reported.end_line);
        finding.verified = false;
        // Evidence found in the file overrides the line the agent gave. If there is none, or it is
        // not found, the reported lines stay and the finding remains unverified.
        if (!base::is_blank(reported.evidence)) {
            if (auto text = read_reviewed_file(review, folder, reported.path)) {
                if (auto range = place_by_evidence(*text, reported.evidence, reported.line.value_or(0))) {
                    finding.line = static_cast<std::int64_t>(range->first);
                    finding.end_line = range->last > range->first
                                           ? std::optional(static_cast<std::int64_t>(range->last))
                                           : std::nullopt;
                    finding.verified = true;
                }
            }
        }
        // Comparison comes after placement, so it works on the corrected lines. The list already
        // holds the new findings added by this loop, so one reported twice in the same reply is
        // merged too.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const store::PrFinding& listed) { return is_same_finding(listed, finding); });
        if (same != list.end()) {
            add_agent(*same, agent);
            // The listed finding keeps its own text and label. Just a fixed one reopens; one
            // marked "not_problem" stays so even when reported again.
            if (same->status == "fixed" && review.kind != "double_check") {
                set_status(*same, "open", "agent", agent, "");
                same->note = "Reported again after it was fixed.";
            }
            continue;
        }
        // A double check judges the findings that exist and adds none of its own.
        if (review.kind == "double_check") continue;
        finding.label = fmt::format("F{}", ++highest);
        set_status(finding, "open", "agent", agent, "");
        finding.agents = agent;
        finding.first_round = review.round;
        finding.found_late = found_late(review, diff, finding);
        list.push_back(std::move(finding));
    }
    return list;
}

std::string verdict_of_findings(const std::vector<store::PrFinding>& findings) { return review_event(findings); }

base::Result<std::optional<TakenCounts>> take_review_answer(const store::StoreHandle& store,
                                                            const store::PrReview& review, std::string_view reply,
                                                            const std::filesystem::path& folder,
                                                            std::string_view agent_name) {
    auto answer = parse_answer(reply);
    // Returns before the store is touched. The empty value is a success, distinct from the errors
    // below.
    if (!answer) return std::optional<TakenCounts>{};
    const store::PullKey pull{review.host, review.owner, review.repo, review.number};
    auto previous = store::previous_review(store, pull, review.id);
    if (!previous) return std::unexpected(std::move(previous.error()));
    std::vector<store::PrFinding> earlier;
    std::optional<DiffMap> diff;
    if (*previous) {
        auto rows = store::findings_of_review(store, (*previous)->id);
        if (!rows) return std::unexpected(std::move(rows.error()));
        earlier = std::move(*rows);
        const std::string& before = (*previous)->head_sha;
        // With equal heads no line has moved, so no diff is needed. If git fails, diff stays empty
        // and the findings keep their places.
        if (!before.empty() && before != review.head_sha) {
            // -U0 matters: context lines would widen the hunks and falsify both the line shifts
            // and the late test. -M keeps a renamed file as one entry; as a deletion plus an
            // addition, its open findings would be closed as deleted.
            auto output = git::git_output(
                folder, {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "-U0", "-M", before, review.head_sha});
            if (output) diff = parse_diff_hunks(*output);
        }
    }
    std::vector<store::PrFinding> list = carry_findings(review, *answer, earlier, diff, folder, agent_name);
    // Open findings come first, then the lower severity rank, then the label number. Comparing
    // numbers puts F2 before F10, which comparing text would not; labels without a number go last.
    std::stable_sort(list.begin(), list.end(), [](const store::PrFinding& a, const store::PrFinding& b) {
        const bool a_open = a.status == "open";
        const bool b_open = b.status == "open";
        if (a_open != b_open) return a_open;
        const int a_rank = severity_rank(a.severity);
        const int b_rank = severity_rank(b.severity);
        if (a_rank != b_rank) return a_rank < b_rank;
        const auto a_number = label_number(a.label);
        const auto b_number = label_number(b.label);
        if (a_number && b_number) return *a_number < *b_number;
        return a_number.has_value() && !b_number.has_value();
    });
    std::string summary = answer->summary;
    // A reply without a summary keeps the one of the previous round.
    if (summary.empty() && *previous) summary = (*previous)->summary;
    if (auto saved = store::finish_review(store, review.id, summary, verdict_of_findings(list), list); !saved)
        return std::unexpected(std::move(saved.error()).context("saving the review"));

    TakenCounts counts;
    for (const store::PrFinding& finding : list) {
        // Findings carried over keep their first_round, so this picks out those that
        // carry_findings added now.
        const bool is_new = finding.first_round == review.round;
        if (finding.status == "open") ++counts.open;
        if (is_new && finding.status == "open") ++counts.new_open;
        if (is_new && !finding.verified) ++counts.unplaced_new;
        if (finding.status == "fixed") {
            auto before = std::find_if(earlier.begin(), earlier.end(),
                                       [&](const store::PrFinding& old) { return old.label == finding.label; });
            // Counts just the change made in this round: a finding that was open before and is
            // fixed now counts, one that was already fixed does not.
            if (before != earlier.end() && before->status != "fixed") ++counts.fixed_now;
        }
    }
    return std::optional<TakenCounts>{counts};
}

}  // namespace review
