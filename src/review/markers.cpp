/*
 * Pulls marked parts, titles and code references out of Markdown, and turns code references into
 * links. The extract functions cut a part out of a reply, and the title functions pick a short
 * line from such text after trimming its lines. link_code_refs goes through Markdown line by line,
 * leaves fenced code alone and hands the rest to link_spans, which asks parse_code_ref whether a
 * code span names a file. parse_file_link reads back what file_link writes, and both parsers
 * refuse a path that is_repo_path refuses. No state is kept between calls.
 */
#include "review/markers.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <QChar>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"

namespace review {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

bool is_heading(std::string_view line) { return !line.empty() && line.front() == '#'; }

// Removes heading marks of any depth, so "## In short" and "In short" compare alike.
std::string_view without_hashes(std::string_view line) {
    while (!line.empty() && line.front() == '#') line.remove_prefix(1);
    return base::trim_unicode_space(line);
}

// A line beginning with "#" and a space: its trimmed text after those two.
std::optional<std::string> title_line(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.starts_with("# ")) return trimmed(std::string_view(line).substr(2));
    return std::nullopt;
}

bool is_in_short(std::string_view text) { return base::ascii_iequals(text, "in short"); }

// Takes digits only: an empty text, a sign or a value beyond 64 bits gives none.
std::optional<std::uint64_t> read_u64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Letters and numbers of any script pass, so file names need not be ASCII.
bool allowed_path_char(char32_t c) {
    if (c == '+' || c == '-' || c == '.' || c == '/' || c == '_') return true;
    return QChar::isLetterOrNumber(c);
}

}  // namespace

std::string strip_white_space(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // At least one byte is stepped over, since a length of 0 would keep the loop in place
        // forever.
        const std::size_t length = std::max<std::size_t>(1, base::utf8_sequence_length(text, at));
        const auto decoded = base::decode_utf8(text, at);
        if (!base::is_unicode_space(decoded.code_point)) out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

std::vector<std::string> trimmed_lines(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : base::split_lines(text)) out.push_back(trimmed(line));
    return out;
}

// White space and ASCII case are ignored on both sides, but the marker must be the whole line;
// other text beside it makes this false.
bool is_marker_line(std::string_view line, std::string_view marker) {
    return base::ascii_iequals(strip_white_space(line), strip_white_space(marker));
}

// The last opening marker counts, so an earlier mention of it in the reply does no harm. Without a
// closing marker the text runs to the end. The markers are matched exactly and may stand inside a
// line, unlike those of extract_explanation.
std::optional<std::string> extract_walkthrough(std::string_view reply) {
    const std::size_t open = reply.rfind(walkthrough_open);
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view rest = reply.substr(open + walkthrough_open.size());
    if (std::size_t close = rest.find(walkthrough_close); close != std::string_view::npos) rest = rest.substr(0, close);
    std::string out = trimmed(rest);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> extract_explanation(std::string_view reply) {
    const auto lines = base::split_lines(reply);
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (is_marker_line(lines[i], explanation_open)) open = i;
    if (!open) return std::nullopt;
    std::string joined;
    for (std::size_t i = *open + 1; i < lines.size(); ++i) {
        // When no closing line follows, everything to the end of the reply is taken.
        if (is_marker_line(lines[i], explanation_close)) break;
        if (i > *open + 1) joined += '\n';
        joined += lines[i];
    }
    std::string out = trimmed(joined);
    if (out.empty()) return std::nullopt;
    return out;
}

// Prefers the text under an "In short" heading, up to the next heading and across blank lines.
// Without that heading it takes the first paragraph that is not a heading: "#
// T\n\nOne.\nTwo.\n\nThree." gives "One. Two.".
std::string in_short_summary(std::string_view text) {
    const auto lines = trimmed_lines(text);
    // These are views into `lines`, which must stay unchanged until they are joined.
    std::vector<std::string_view> collected;
    auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return is_heading(line) && is_in_short(without_hashes(line));
    });
    if (heading != lines.end()) {
        for (auto it = heading + 1; it != lines.end(); ++it) {
            if (it->empty()) continue;
            if (is_heading(*it)) break;
            collected.push_back(*it);
        }
    } else {
        auto start = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return !line.empty() && !is_heading(line); });
        for (auto it = start; it != lines.end() && !it->empty() && !is_heading(*it); ++it) collected.push_back(*it);
    }
    std::string out;
    for (std::string_view line : collected) {
        if (!out.empty()) out += ' ';
        out += line;
    }
    return out;
}

// A "# " title is returned uncut. Otherwise the summary's first sentence is used, at most 80
// characters: "Adds a cache. It is small." gives "Adds a cache". A full stop at the very end has
// no space after it and stays.
std::string explanation_title(std::string_view text) {
    if (auto title = title_line(trimmed_lines(text))) return *title;
    std::string summary = in_short_summary(text);
    if (std::size_t stop = summary.find(". "); stop != std::string::npos) summary.resize(stop);
    return std::string(base::first_chars(summary, 80));
}

// Tries a "# " title, then the first line with text after an "In short" line, then the first line
// with text at all. Here "In short" may be a plain line as well as a heading. Blank input gives an
// empty string.
std::string walkthrough_headline(std::string_view walkthrough) {
    const auto lines = trimmed_lines(walkthrough);
    if (auto title = title_line(lines)) return *title;
    auto in_short = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return is_in_short(without_hashes(line)); });
    if (in_short != lines.end()) {
        auto next = std::find_if(in_short + 1, lines.end(), [](const std::string& line) { return !line.empty(); });
        if (next != lines.end()) return std::string(without_hashes(*next));
    }
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return !line.empty(); });
    if (first == lines.end()) return {};
    return std::string(without_hashes(*first));
}

std::string Walkthrough::to_json(std::string_view markdown) {
    base::Json object = base::Json::object();
    object["markdown"] = std::string(markdown);
    return base::to_json_text(object);
}

// Accepts an object with a "markdown" string, as to_json writes it, or an array holding just one
// string. Repeated keys and blank text give none, while other keys in the object are ignored.
std::optional<std::string> Walkthrough::from_json(std::string_view json) {
    auto document = base::parse_json_document(json);
    if (!document || document->has_repeated_key()) return std::nullopt;
    const base::Json& value = document->value;
    std::string markdown;
    if (value.is_object()) {
        auto it = value.find("markdown");
        if (it == value.end() || !it->is_string()) return std::nullopt;
        markdown = it->get<std::string>();
    } else if (value.is_array()) {
        if (value.size() != 1 || !value[0].is_string()) return std::nullopt;
        markdown = value[0].get<std::string>();
    } else {
        return std::nullopt;
    }
    if (base::is_blank(markdown)) return std::nullopt;
    return markdown;
}

std::string file_link(std::string_view path, std::optional<std::uint64_t> line) {
    std::string out = std::string(file_link_prefix) + std::string(path);
    if (line) out += fmt::format("#{}", *line);
    return out;
}

// Splits at the first "#". A line number that can't be read is dropped and the path kept, so
// "a.cpp#x" after the prefix gives a.cpp without a line.
std::optional<std::pair<std::string, std::optional<std::uint64_t>>> parse_file_link(std::string_view target) {
    if (!target.starts_with(file_link_prefix)) return std::nullopt;
    std::string_view rest = target.substr(file_link_prefix.size());
    std::string_view path = rest;
    std::optional<std::uint64_t> line;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        path = rest.substr(0, hash);
        std::string_view number = rest.substr(hash + 1);
        if (number.starts_with('+')) number.remove_prefix(1);
        line = read_u64(number);
    }
    if (!is_repo_path(path)) return std::nullopt;
    return std::pair{std::string(path), line};
}

// Requires a relative path whose parts are not empty, not ".." and free of colons. Both kinds of
// slash divide parts, so "a\\..\\b" is refused like "a/../b"; a trailing slash leaves an empty
// last part and is refused too.
bool is_repo_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (part.empty() || part == ".." || part.find(':') != std::string_view::npos) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::optional<CodeRef> parse_code_ref(std::string_view span) {
    std::string_view text = base::trim_unicode_space(span);
    while (text.starts_with("./")) text.remove_prefix(2);
    std::string_view path = text;
    std::optional<std::string_view> lines;
    const std::size_t colon = text.find(':');
    // The first colon starts line numbers only if nothing but digits and dashes follows. Otherwise
    // it stays in the path, and the character check below refuses the span, as with "a.b::c".
    const bool colon_lines = colon != std::string_view::npos && colon + 1 < text.size() &&
                             std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon + 1), text.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    if (colon_lines) {
        path = text.substr(0, colon);
        lines = text.substr(colon + 1);
    } else if (std::size_t anchor = text.rfind("#L"); anchor != std::string_view::npos) {
        path = text.substr(0, anchor);
        lines = text.substr(anchor + 2);
    }
    // A leading dash reads as a command option and "://" as a web address, not as a file.
    if (path.empty() || base::has_unicode_space(path) || path.find("://") != std::string_view::npos ||
        path.front() == '-')
        return std::nullopt;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A lone word needs a dot to count as a file: "main" is refused, while "main.cpp" and
    // "src/main" pass.
    if (slash == std::string_view::npos && name.find('.') == std::string_view::npos) return std::nullopt;
    if (!name.empty() && name.back() == '.') return std::nullopt;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = std::max<std::size_t>(1, base::utf8_sequence_length(path, at));
        if (!allowed_path_char(base::decode_utf8(path, at).code_point)) return std::nullopt;
        at += length;
    }
    if (!is_repo_path(path)) return std::nullopt;
    CodeRef ref{.path = std::string(path)};
    if (lines) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        // Runs one step past the end to close the last piece. Dash and "L" both divide, so
        // "10-L20" gives "10" and "20", and the empty piece between them is skipped.
        for (std::size_t i = 0; i <= lines->size(); ++i) {
            if (i == lines->size() || (*lines)[i] == '-' || (*lines)[i] == 'L') {
                if (i > start) pieces.push_back(lines->substr(start, i - start));
                start = i + 1;
            }
        }
        if (!pieces.empty()) ref.first_line = read_u64(pieces[0]);
        if (pieces.size() > 1) ref.last_line = read_u64(pieces[1]);
    }
    return ref;
}

namespace {

// Wraps the code spans of one line that name files in links and copies everything else as it
// stands.
std::string link_spans(std::string_view line, const std::vector<std::string>& changed,
                       std::optional<std::string_view> base_url, std::string_view head) {
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t open = line.find('`', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = line.find('`', open + 1);
        if (close == std::string_view::npos) break;
        out.append(line.substr(at, open - at));
        const std::string_view content = line.substr(open + 1, close - open - 1);
        const std::string_view span = line.substr(open, close - open + 1);
        at = close + 1;
        // The span is already the text of a Markdown link, and a second link around it would nest.
        const bool in_link = open > 0 && line[open - 1] == '[' && line.substr(close + 1).starts_with("](");
        auto ref = in_link ? std::nullopt : parse_code_ref(content);
        if (!ref) {
            out.append(span);
            continue;
        }
        // A path that equals a changed one gets a file_link, which carries only the first line.
        if (std::find(changed.begin(), changed.end(), ref->path) != changed.end()) {
            out += fmt::format("[{}]({})", span, file_link(ref->path, ref->first_line));
        } else if (base_url && !head.empty()) {
            std::string_view root = *base_url;
            while (root.ends_with('/')) root.remove_suffix(1);
            std::string target = fmt::format("{}/blob/{}/{}", root, head, ref->path);
            if (ref->first_line && ref->last_line && *ref->first_line < *ref->last_line)
                target += fmt::format("#L{}-L{}", *ref->first_line, *ref->last_line);
            else if (ref->first_line)
                target += fmt::format("#L{}", *ref->first_line);
            out += fmt::format("[{}]({})", span, target);
        } else {
            out.append(span);
        }
    }
    // Also copies a backtick that has no partner, with the text after it.
    out.append(line.substr(at));
    return out;
}

}  // namespace

std::string link_code_refs(std::string_view markdown, const std::vector<std::string>& changed_paths,
                           std::optional<std::string_view> base_url, std::string_view head_commit) {
    std::string out;
    // Holds the marks that opened the current code block, and is empty outside one.
    std::optional<std::string> fence;
    std::size_t at = 0;
    while (at < markdown.size()) {
        std::size_t end = markdown.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? markdown.size() : end + 1;
        const std::string_view whole = markdown.substr(at, next - at);
        std::string_view text = whole;
        if (text.ends_with('\n')) text.remove_suffix(1);
        at = next;
        if (fence) {
            out.append(whole);
            // Only a line with exactly the opening marks closes the block, so one opened with four
            // backticks can show a line of three. A block that is never closed leaves the rest of
            // the text without links.
            if (base::trim_unicode_space(text) == *fence) fence.reset();
            continue;
        }
        const std::string_view lead = base::trim_unicode_space_start(text);
        if (lead.starts_with("```") || lead.starts_with("~~~")) {
            // Cuts off a language name: "```cpp" is remembered as "```". If nothing follows the
            // marks, the search finds no end and the whole line is kept.
            const std::size_t run = lead.find_first_not_of("`~");
            fence = std::string(lead.substr(0, run));
            out.append(whole);
            continue;
        }
        out += link_spans(text, changed_paths, base_url, head_commit);
        // The newline is put back only where there was one, so a last line without it stays that
        // way.
        if (whole.size() > text.size()) out += '\n';
    }
    return out;
}

}  // namespace review
