/*
 * Finds the web address or file path under one column of a terminal line. The line is decoded to
 * code points, a word is grown from the column out to the nearest boundaries, trailing punctuation
 * is cut, and the word is tried as an address before it is tried as a path. Columns are indexes
 * into the code points, so the two must match one to one.
 */
#include "terminal/links.h"

#include <vector>

#include "base/utf8.h"

namespace terminal {

namespace {

bool is_boundary(char32_t c) {
    switch (c) {
        case U'"':
        case U'\'':
        case U'(':
        case U')':
        case U'<':
        case U'>':
        case U'[':
        case U']':
        case U'`':
        case U'{':
        case U'|':
        case U'}':
            return true;
        default:
            break;
    }
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The lead byte alone sets the length, so this relies on lossy_utf8 for well-formed input. C3 A9
// gives (0x03 << 6) | 0x29 = 0xe9.
std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    std::string valid = base::lossy_utf8(text);
    for (std::size_t i = 0; i < valid.size();) {
        auto byte = static_cast<unsigned char>(valid[i]);
        std::size_t n = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
        char32_t c = n == 1 ? byte : n == 2 ? byte & 0x1f : n == 3 ? byte & 0x0f : byte & 0x07;
        for (std::size_t k = 1; k < n && i + k < valid.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3f);
        out.push_back(c);
        i += n;
    }
    return out;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A slash of either kind is enough. Without one the name needs an extension of 1 to 6 letters or
// digits, so "a.cpp" passes while "Makefile" and ".bashrc" do not.
bool looks_like_file(std::string_view path) {
    if (path.empty()) return false;
    if (path.find_first_of("/\\") != std::string_view::npos) return true;
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view extension = path.substr(dot + 1);
    if (extension.empty() || extension.size() > 6) return false;
    for (char c : extension)
        if (!ascii_alnum(c)) return false;
    return true;
}

std::optional<std::uint32_t> line_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 4294967295ull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<LinkSpan> find_link_span(std::string_view line_text, std::size_t column) {
    if (line_text.empty()) return std::nullopt;
    std::vector<char32_t> chars = characters(line_text);
    if (column >= chars.size() || is_boundary(chars[column])) return std::nullopt;
    // The word is the half-open range from start to end.
    std::size_t start = column;
    while (start > 0 && !is_boundary(chars[start - 1])) --start;
    std::size_t end = column;
    while (end < chars.size() && !is_boundary(chars[end])) ++end;
    // This may cut the clicked column itself: a click on the last dot of "a.cpp." still finds
    // a.cpp, with a span ending before the click.
    while (end > start && (chars[end - 1] == U'.' || chars[end - 1] == U',' || chars[end - 1] == U';' ||
                           chars[end - 1] == U'!' || chars[end - 1] == U'?'))
        --end;
    if (end == start) return std::nullopt;
    std::string word;
    for (std::size_t i = start; i < end; ++i) base::append_utf8(word, chars[i]);

    if ((word.size() >= 7 && word.starts_with("http://")) || (word.size() >= 8 && word.starts_with("https://"))) {
        // A colon is one byte and one column, so word and end shrink in step.
        while (word.ends_with(':')) {
            word.pop_back();
            --end;
        }
        return LinkSpan{UrlLink{std::move(word)}, start, end - 1};
    }
    std::string_view prefix;
    std::string_view rest = word;
    // A drive letter is set aside first, or its colon would be taken for the one before the line
    // number and "C:\a.cpp:12" would be cut to "C".
    if (word.size() >= 3 && ascii_alnum(word[0]) && !(word[0] >= '0' && word[0] <= '9') && word[1] == ':' &&
        (word[2] == '\\' || word[2] == '/')) {
        prefix = std::string_view(word).substr(0, 2);
        rest.remove_prefix(2);
    }
    // "src/main.cpp:12:5" splits into the path and "12:5", of which "12" is read. The 5 is dropped
    // from the link but stays in its span. A suffix that is no number leaves the line unset and
    // keeps the link.
    std::size_t colon = rest.find(':');
    std::string_view path = rest.substr(0, colon);
    std::optional<std::uint32_t> line;
    if (colon != std::string_view::npos) {
        std::string_view after = rest.substr(colon + 1);
        line = line_number(after.substr(0, after.find(':')));
    }
    if (!looks_like_file(path)) return std::nullopt;
    // The path is copied because prefix and path only view the local word; end - 1 makes the last
    // column inclusive.
    return LinkSpan{FileLink{std::string(prefix) + std::string(path), line}, start, end - 1};
}

std::optional<Link> find_link(std::string_view line_text, std::size_t column) {
    auto span = find_link_span(line_text, column);
    if (!span) return std::nullopt;
    return std::move(span->link);
}

}  // namespace terminal
