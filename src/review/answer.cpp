/*
 * Turns the free text of an agent's reply into typed answers. Both entry points take the same
 * path: answer_blocks cuts out the fenced candidates, drop_trailing_commas repairs each one, and
 * the JSON parser reads it under the shared nesting limit. Later blocks win over earlier ones, so
 * both walk the candidates from the back. parse_answer then checks the field types with read_raw
 * and normalises each finding and check, dropping single unreadable entries instead of the whole
 * answer. The functions share no state, but the blocks are views into the reply, which has to
 * outlive them.
 */
#include "review/answer.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text.h"
#include "base/utf8.h"
#include "review/classes.h"
#include "review/trim.h"

namespace review {

namespace {

// The top-level value is level 1; a container at level 128 is refused.
constexpr int nesting_limit = 127;

std::string trimmed(std::string_view text) { return std::string(trim_ends(text)); }

// Only a to z change, so the bytes of other UTF-8 characters pass through untouched.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool all_backticks(std::string_view text) {
    return text.size() >= 3 && std::all_of(text.begin(), text.end(), [](char c) { return c == '`'; });
}

// A closing fence line: backticks only once trimmed. Lines of plain ASCII
// are told without decoding them.
bool is_closing_line(std::string_view line) {
    // Any ASCII character other than a backtick or white space settles the answer at once; only a
    // line with a byte of 0x80 or above needs the Unicode trimming at the end.
    bool wide = false;
    for (char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            wide = true;
            break;
        }
        if (c != '`' && !ascii_space(c)) return false;
    }
    if (!wide) {
        const std::size_t first = line.find_first_not_of(" \t\n\r\v\f");
        if (first == std::string_view::npos) return false;
        const std::size_t last = line.find_last_not_of(" \t\n\r\v\f");
        // Spaces between backticks get past the loop above and are refused here: "`` `" is no
        // closing line, while "  ```` " is one.
        return all_backticks(line.substr(first, last - first + 1));
    }
    return all_backticks(base::trim_unicode_space(line));
}

// The first character from `at` on that is not white space, or none.
std::optional<char> next_visible(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!ascii_space(c)) return c;
            ++at;
            continue;
        }
        const auto decoded = base::decode_utf8(text, at);
        // The lead byte stands for the whole character. That is enough for the caller, which only
        // compares it with the ASCII closing brackets.
        if (!base::is_unicode_space(decoded.code_point)) return c;
        // The step is at least one byte, so the loop moves on even if a decoded length is 0.
        at += std::max<std::size_t>(1, decoded.length);
    }
    return std::nullopt;
}

// Expects a lower-cased tag. An untagged fence counts, and so does anything that starts with
// "json", such as "json5".
bool is_candidate_tag(std::string_view info) {
    return info.empty() || info.starts_with("json") || info.find("review") != std::string_view::npos ||
           info.find("quillmarch") != std::string_view::npos;
}

// Reads one side of a line range: " +12 " gives 12, while "-5", "12a" and an empty piece give
// nothing.
std::optional<std::uint64_t> read_number_piece(std::string_view piece) {
    piece = base::trim_unicode_space(piece);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A run of digits too large for 64 bits ends here with an out-of-range error and gives no
    // number, not a wrapped one.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// The pointer refers into `object` and holds only while that object lives unchanged; null means
// the key is absent.
const base::Json* member(const base::Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The first key of the group whose value is a string.
std::string first_string(const base::Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const auto* value = member(object, key); value && value->is_string()) return value->get<std::string>();
    return {};
}

// The answer's fields after the check of their outer types but before their elements are looked
// at. The arrays start empty, so a field left out reads the same as an empty one.
struct Raw {
    std::string summary;
    std::string verdict;
    base::Json findings = base::Json::array();
    base::Json resolved = base::Json::array();
    base::Json checks = base::Json::array();
};

// Accepts an object with the five keys or a bare array with the same fields by position: ["Fine",
// "approve", []] fills summary, verdict and findings and leaves the rest empty. One field of the
// wrong type, null included, refuses the whole block.
std::optional<Raw> read_raw(std::string_view block) {
    auto document = base::parse_json_document(block, {.max_depth = nesting_limit, .refuse_duplicate_keys = false});
    if (!document) return std::nullopt;
    const base::Json& value = document->value;
    Raw raw;
    // Positions follow `keys` below: 0 and 1 are strings, 2 to 4 are arrays. Reordering `keys`
    // means changing this lambda too.
    auto take = [&raw](std::size_t position, const base::Json& field) {
        if (position < 2) {
            if (!field.is_string()) return false;
            (position == 0 ? raw.summary : raw.verdict) = field.get<std::string>();
            return true;
        }
        if (!field.is_array()) return false;
        (position == 2 ? raw.findings : position == 3 ? raw.resolved : raw.checks) = field;
        return true;
    };
    constexpr std::array<std::string_view, 5> keys{"summary", "verdict", "findings", "resolved", "checks"};
    if (value.is_object()) {
        // The parser is told to let repeated keys through, so the refusal happens here.
        if (document->has_repeated_key()) return std::nullopt;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (const auto* field = member(value, keys[i]); field && !take(i, *field)) return std::nullopt;
    } else if (value.is_array()) {
        if (value.size() > keys.size()) return std::nullopt;
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!take(i, value[i])) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return raw;
}

// Case, spaces and hyphens are evened out before the comparison: "Changes Requested" becomes
// "changes_requested" and so "request_changes". An empty or unknown verdict falls to the neutral
// "comment".
std::string normal_verdict(std::string_view written) {
    std::string verdict = base::ascii_lower(written);
    std::replace(verdict.begin(), verdict.end(), ' ', '_');
    std::replace(verdict.begin(), verdict.end(), '-', '_');
    if (verdict == "approve" || verdict == "approved" || verdict == "lgtm") return "approve";
    if (verdict == "request_changes" || verdict == "changes_requested" || verdict == "reject") return "request_changes";
    return "comment";
}

}  // namespace

std::vector<std::string_view> answer_blocks(std::string_view reply) {
    std::vector<std::string_view> blocks;
    std::size_t at = 0;
    while (true) {
        const std::size_t fence = reply.find("```", at);
        if (fence == std::string_view::npos) break;
        const std::size_t info_end = reply.find('\n', fence + 3);
        // An opening fence without a line end has no body, so the scan stops and keeps the blocks
        // found so far.
        if (info_end == std::string_view::npos) break;
        const std::string info =
            base::ascii_lower(base::trim_unicode_space(reply.substr(fence + 3, info_end - fence - 3)));
        const std::size_t body = info_end + 1;
        std::optional<std::size_t> closing;
        // `line` may equal the reply's size when the opening line ends the text; the empty rest is
        // then no closing line and the loop ends.
        for (std::size_t line = body; line <= reply.size();) {
            // The min turns "no further line feed" into the end of the reply, so a closing fence
            // on an unterminated last line still counts.
            const std::size_t end = std::min(reply.find('\n', line), reply.size());
            if (is_closing_line(reply.substr(line, end - line))) {
                closing = reply.find("```", line);
                break;
            }
            if (end == reply.size()) break;
            line = end + 1;
        }
        // Without a closing fence the rest of the reply belongs to no block.
        if (!closing) break;
        if (is_candidate_tag(info)) blocks.push_back(trim_ends(reply.substr(body, *closing - body)));
        // The scan goes on behind the closing fence even for a block with another tag; otherwise
        // that fence would be taken for the next opening one.
        at = *closing + 3;
    }
    if (blocks.empty() && base::trim_unicode_space_start(reply).starts_with('{')) blocks.push_back(trim_ends(reply));
    return blocks;
}

// Removes a comma whose next visible character is "]" or "}": "[1, 2, ]" becomes "[1, 2 ]". Commas
// inside strings stay, which is why the scan tracks whether it is in one.
std::string drop_trailing_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    bool in_string = false;
    while (at < text.size()) {
        // Whole runs are copied up to the next character that matters.
        const std::size_t next = text.find_first_of(in_string ? "\"\\" : "\",", at);
        if (next == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, next - at));
        const char c = text[next];
        at = next + 1;
        if (in_string) {
            out += c;
            // An escaped character is copied together with its backslash, so the quote in \" does
            // not end the string.
            if (c == '\\' && at < text.size()) {
                out += text[at++];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
            continue;
        }
        const auto after = next_visible(text, at);
        if (after && (*after == ']' || *after == '}')) continue;
        out += c;
    }
    return out;
}

// Malformed or too deeply nested text gives none. Unlike read_raw, this does not refuse repeated
// keys.
std::optional<base::Json> read_block_json(std::string_view block) {
    auto value = base::parse_json(block, {.max_depth = nesting_limit, .refuse_duplicate_keys = false});
    if (!value) return std::nullopt;
    return std::move(*value);
}

// The number 42 gives {42, none} and the text "12-18" gives {12, 18}. A missing value, a negative
// or fractional number, or another type gives two empty sides.
std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> read_line_range(const base::Json* value) {
    if (!value) return {};
    if (value->is_number_unsigned()) return {value->get<std::uint64_t>(), std::nullopt};
    if (!value->is_string()) return {};
    const std::string& text = value->get_ref<const std::string&>();
    // "-", ":" and the en dash separate the two numbers.
    auto next_separator = [&text](std::size_t from) -> std::pair<std::size_t, std::size_t> {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (text[i] == '-' || text[i] == ':') return {i, 1};
            // The en dash is three bytes in UTF-8, hence the length returned with the position;
            // the comparison stops at the text's end by itself.
            if (text.compare(i, 3, "\xE2\x80\x93") == 0) return {i, 3};
        }
        return {std::string::npos, 0};
    };
    const auto [first_end, first_length] = next_separator(0);
    std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> out;
    out.first = read_number_piece(std::string_view(text).substr(0, first_end));
    if (first_end != std::string::npos) {
        const std::size_t start = first_end + first_length;
        // The second number ends at the next separator, so "12-18-20" gives 12 and 18.
        const std::size_t end = next_separator(start).first;
        out.second = read_number_piece(
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return out;
}

// Builds a key from the file name and at most six title words: "src/main.cpp" with "Null check is
// missing in the loop" gives "main.cpp:null-check-is-missing-in-the". The folder plays no part in
// it.
std::string finding_key(std::string_view path, std::string_view title) {
    const std::size_t slash = path.rfind('/');
    std::string key(slash == std::string_view::npos ? path : path.substr(slash + 1));
    key += ':';
    const std::string lower = base::ascii_lower(title);
    std::size_t words = 0;
    for (std::size_t i = 0; i < lower.size() && words < 6;) {
        auto word_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        // Everything but ASCII letters and digits separates words, so "don't" counts as two.
        if (!word_char(lower[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < lower.size() && word_char(lower[end])) ++end;
        if (words++ > 0) key += '-';
        key.append(lower, i, end - i);
        i = end;
    }
    return key;
}

std::string explanation_body(std::string_view what, std::string_view why, std::string_view example) {
    const std::array<std::pair<std::string_view, std::string_view>, 3> parts{
        {{"What happens", what}, {"Why it matters", why}, {"Example", example}}};
    std::string out;
    for (const auto& [label, text] : parts) {
        const std::string_view part = base::trim_unicode_space(text);
        if (part.empty()) continue;
        // The blank line goes in only after an earlier part, so skipped parts leave no gap at the
        // start.
        if (!out.empty()) out += "\n\n";
        out += "**";
        out += label;
        out += ":** ";
        out += part;
    }
    return out;
}

// Gives none for an element that is not an object, has a non-string value under one of the ten
// text keys, or offers neither title nor details. The order of the steps matters: the details are
// completed before a title may be taken from them, and the key comes last.
std::optional<ReportedFinding> read_finding(const base::Json& element) {
    if (!element.is_object()) return std::nullopt;
    ReportedFinding finding;
    const std::array<std::pair<std::string_view, std::string*>, 10> strings{{
        {"key", &finding.key},
        {"severity", &finding.severity},
        {"path", &finding.path},
        {"title", &finding.title},
        {"details", &finding.details},
        {"evidence", &finding.evidence},
        {"suggestion", &finding.suggestion},
        {"impact", &finding.impact},
        {"likelihood", &finding.likelihood},
        {"suggested_code", &finding.suggested_code},
    }};
    for (const auto& [key, field] : strings) {
        const base::Json* value = member(element, key);
        if (!value) continue;
        if (!value->is_string()) return std::nullopt;
        *field = value->get<std::string>();
    }
    const auto line = read_line_range(member(element, "line"));
    const auto end = read_line_range(member(element, "end_line"));
    finding.line = line.first;
    // An explicit "end_line" wins over the range in "line": "12-18" with an end_line of 20 ends at
    // 20, and without it at 18.
    finding.end_line = end.first ? end.first : line.second;

    if (finding.details.empty()) finding.details = first_string(element, {"description", "body", "explanation"});
    const std::string explained = explanation_body(first_string(element, {"what", "what_happens", "problem"}),
                                                   first_string(element, {"why", "why_it_matters"}),
                                                   first_string(element, {"example", "when", "scenario"}));
    // The labelled parts are added to the details and do not replace them.
    if (!explained.empty()) {
        const std::string details = trimmed(finding.details);
        finding.details = details.empty() ? explained : details + "\n\n" + explained;
    }

    const auto impact = impact_class(finding.impact);
    const auto likelihood = likelihood_class(finding.likelihood);
    // The severity is derived only when both words are recognised, and then overrides the one the
    // agent wrote. Otherwise the written severity is normalised, and impact and likelihood keep
    // their wording.
    if (impact && likelihood) {
        finding.impact = stored_word(*impact);
        finding.likelihood = stored_word(*likelihood);
        finding.severity = severity_of(*impact, *likelihood);
    } else {
        finding.severity = severity_of_word(finding.severity);
    }

    std::string_view path = base::trim_unicode_space(finding.path);
    while (path.starts_with("./")) path.remove_prefix(2);
    // `path` views the string being assigned, so a separate copy is built first. By now
    // "././src/a.cpp" has become "src/a.cpp".
    finding.path = std::string(path);

    finding.title = trimmed(finding.title);
    if (finding.title.empty()) {
        if (finding.details.empty()) return std::nullopt;
        std::string_view first = finding.details;
        if (std::size_t feed = first.find('\n'); feed != std::string_view::npos) first = first.substr(0, feed);
        // Cutting at the line feed leaves the carriage return of a CRLF line behind.
        if (first.ends_with('\r')) first.remove_suffix(1);
        finding.title = std::string(base::first_chars(first, 80));
    }
    // Runs after path and title have their final form, because the key is made from both.
    if (base::is_blank(finding.key)) finding.key = finding_key(finding.path, finding.title);
    return finding;
}

// Reads {"id": "f3", "holds": false} as label "F3", fixed. A check without a string label or a
// readable verdict is skipped, and the others still count.
std::vector<CheckAnswer> read_checks(const base::Json& checks) {
    std::vector<CheckAnswer> out;
    if (!checks.is_array()) return out;
    for (const base::Json& check : checks) {
        if (!check.is_object()) continue;
        const base::Json* label = nullptr;
        for (std::string_view key : {"label", "id", "key"})
            if (const auto* value = member(check, key); value && value->is_string()) {
                label = value;
                break;
            }
        if (!label) continue;
        std::optional<bool> fixed;
        // The first of "fixed", "holds" and "status" with the right type decides; "holds" is
        // inverted, since a finding that holds is not fixed.
        if (const auto* value = member(check, "fixed"); value && value->is_boolean()) {
            fixed = value->get<bool>();
        } else if (const auto* holds = member(check, "holds"); holds && holds->is_boolean()) {
            fixed = !holds->get<bool>();
        } else if (const auto* status = member(check, "status"); status && status->is_string()) {
            const std::string word = base::ascii_lower(status->get<std::string>());
            // Any other status word counts as not fixed, and the check is still reported.
            fixed = word == "fixed" || word == "resolved" || word == "gone" || word == "refuted" ||
                    word == "not_a_problem" || word == "false_positive";
        }
        if (!fixed) continue;
        out.push_back(CheckAnswer{.label = ascii_upper(base::trim_unicode_space(label->get<std::string>())),
                                  .note = trimmed(first_string(check, {"note", "reason", "why"})),
                                  .fixed = *fixed});
    }
    return out;
}

// Takes the last block that reads as an answer, so an example or draft earlier in the reply does
// not win over the final one.
std::optional<ReviewAnswer> parse_answer(std::string_view reply) {
    const auto blocks = answer_blocks(reply);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        auto raw = read_raw(drop_trailing_commas(*it));
        if (!raw) continue;
        // A block with only a verdict or resolved keys does not count as an answer, and the search
        // goes on to the block before it.
        if (raw->findings.empty() && raw->summary.empty() && raw->checks.empty()) continue;
        ReviewAnswer answer;
        for (const base::Json& element : raw->findings)
            if (auto finding = read_finding(element)) answer.findings.push_back(std::move(*finding));
        // Sorting has to wait until read_finding has normalised the severities that the rank is
        // taken from. Findings of equal severity keep the agent's order.
        std::stable_sort(answer.findings.begin(), answer.findings.end(),
                         [](const ReportedFinding& a, const ReportedFinding& b) {
                             return severity_rank(a.severity) < severity_rank(b.severity);
                         });
        answer.summary = trimmed(raw->summary);
        answer.verdict = normal_verdict(raw->verdict);
        for (const base::Json& key : raw->resolved)
            if (key.is_string()) answer.resolved.push_back(key.get<std::string>());
        answer.checks = read_checks(raw->checks);
        return answer;
    }
    return std::nullopt;
}

// The last object with an "agree" key decides. Blocks that are unreadable, not objects or without
// that key are passed over.
std::optional<ClaimAnswer> read_claim_answer(std::string_view reply) {
    std::vector<base::Json> values;
    for (std::string_view block : answer_blocks(reply))
        if (auto value = read_block_json(drop_trailing_commas(block))) values.push_back(std::move(*value));
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (!it->is_object()) continue;
        const base::Json* agree = member(*it, "agree");
        if (!agree) continue;
        // A value that is not a boolean ends the search with no answer instead of falling back to
        // an earlier block.
        if (!agree->is_boolean()) return std::nullopt;
        ClaimAnswer answer{.agree = agree->get<bool>()};
        if (const auto* text = member(*it, "reply"); text && text->is_string())
            answer.reply = trimmed(text->get<std::string>());
        return answer;
    }
    return std::nullopt;
}

}  // namespace review
