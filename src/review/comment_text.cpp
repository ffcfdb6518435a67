/*
 * Builds the Markdown that shows a finding to people and reads its hidden label back.
 * finding_comment joins the title, class words, body and fix, then ends with an HTML comment that
 * marker_label can later pick out of a posted body. Suggested code passes through strip_fence
 * before fix_text wraps it in a new fence, so a fence that came with the code is not doubled.
 */
#include "review/comment_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/letter_case.h"
#include "base/text.h"
#include "base/utf8.h"
#include "review/classes.h"

namespace review {

namespace {

// Only line breaks go, so the indentation of the first code line survives.
std::string_view trim_line_breaks(std::string_view text) {
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view status_word(std::string_view status) {
    if (status == "fixed") return "Fixed";
    if (status == "not_problem") return "Not a problem";
    if (status == "wont_fix") return "Won't fix";
    return "Open";
}

std::string impact_words(const store::PrFinding& finding) {
    return impact_likelihood_label(finding.impact, finding.likelihood);
}

std::string strip_fence(std::string_view code) {
    const std::string_view outer = trim_line_breaks(code);
    // The fully trimmed view serves to recognise a fence. Code without one is returned from
    // `outer`, which keeps its indentation.
    const std::string_view inner = base::trim_unicode_space(outer);
    const bool fenced = inner.size() >= 3 && ((inner.starts_with("```") && inner.ends_with("```")) ||
                                              (inner.starts_with("~~~") && inner.ends_with("~~~")));
    if (fenced) {
        // The opening line goes with whatever follows its fence characters. A 12-byte block of
        // "```cpp", "x" and "```" has its break at 6, so 2 bytes from 7 are taken and trimmed to
        // "x". Fenced text on a single line has no break and is returned as it is.
        const std::size_t feed = inner.find('\n');
        if (feed != std::string_view::npos && feed < inner.size() - 3)
            return std::string(base::trim_unicode_space_end(inner.substr(feed + 1, inner.size() - 3 - feed - 1)));
    }
    return std::string(outer);
}

std::string fix_text(const store::PrFinding& finding, std::string_view info) {
    std::string out;
    const std::string_view suggestion = base::trim_unicode_space(finding.suggestion);
    if (!suggestion.empty()) {
        // A suggestion of several lines starts its own paragraph, so that a list or block at its
        // beginning still renders as one.
        out = suggestion.find('\n') != std::string_view::npos ? "**Fix:**\n\n" : "**Fix:** ";
        out += suggestion;
    }
    const std::string code = strip_fence(finding.suggested_code);
    if (base::is_blank(code)) return out;
    // Finds the longest run of backticks anywhere in the code.
    std::size_t longest = 0;
    for (std::size_t i = 0; i < code.size();) {
        if (code[i] != '`') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < code.size() && code[end] == '`') ++end;
        longest = std::max(longest, end - i);
        i = end;
    }
    // The fence must be longer than any run inside, or the code would close it early: code that
    // holds three backticks in a row gets a fence of four.
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    if (!out.empty()) out += "\n\n";
    out += fence;
    out += info;
    out += '\n';
    out += base::trim_unicode_space_end(code);
    out += '\n';
    out += fence;
    return out;
}

// An HTML comment does not show in rendered Markdown but stays in the raw body.
std::string finding_marker(std::string_view label) { return fmt::format("<!-- qm:{} -->", label); }

std::string finding_comment(const store::PrFinding& finding, bool offer_suggestion) {
    std::string out = fmt::format("**{} · {}: {}**", finding.label, base::upper_first(finding.severity),
                                  base::trim_unicode_space(finding.title));
    if (const std::string words = impact_words(finding); !words.empty()) out += " <sub>" + words + "</sub>";
    if (const std::string_view body = base::trim_unicode_space(finding.body); !body.empty()) {
        out += "\n\n";
        out += body;
    }
    if (const std::string fix = fix_text(finding, offer_suggestion ? "suggestion" : ""); !fix.empty())
        out += "\n\n" + fix;
    out += "\n\n<sub>Reply starting with *Fixed*, *Not a problem* or *Won't fix* (and why).</sub>";
    out += "\n" + finding_marker(finding.label);
    return out;
}

std::optional<std::string> marker_label(std::string_view body) {
    const std::size_t open = body.find("<!-- qm:");
    if (open == std::string_view::npos) return std::nullopt;
    // 8 is the length of the opening "<!-- qm:", so the label starts right behind it.
    const std::size_t close = body.find("-->", open + 8);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view label = base::trim_unicode_space(body.substr(open + 8, close - open - 8));
    // A colon inside means a marker of several parts, such as "F3:fixed" on a check-box line,
    // which does not name a line comment. Later markers in the body are not tried.
    if (label.find(':') != std::string_view::npos) return std::nullopt;
    return std::string(label);
}

std::string cut_bytes(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // Steps back while the byte at the cut continues a character. "aé" is 3 bytes; with limit 2
    // the cut falls inside "é", moves to 1 and gives "a…". The ellipsis adds 3 bytes on top of the
    // limit.
    std::size_t end = limit;
    while (end > 0 && base::is_utf8_continuation(text, end)) --end;
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

}  // namespace review
