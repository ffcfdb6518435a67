#include "kit/markdown/nesting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "kit/markdown/line_end.h"

namespace kit::markdown {
namespace {

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_punct(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Punctuation that can open or close emphasis on its own does not count as
// the punctuation that flanks a run.
bool is_other_punct(char32_t c) { return is_ascii_punct(c) && c != '*' && c != '_' && c != '~'; }

bool is_address_char(char c) {
    return is_ascii_alnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
}

bool is_trailing_punct(char c) {
    return c == '!' || c == ')' || c == '*' || c == ',' || c == '.' || c == ':' || c == '?' || c == '_' || c == '~';
}

bool is_word_break(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// What a byte may be to the inline scan, looked up once per byte: a word
// break, a mark the scan acts on, or the first byte of what may make a word
// part of an address or a link's destination. Most bytes of prose are none.
enum ByteClass : std::uint8_t { WordBreak = 1, ScanMark = 2, LinkStart = 4 };

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> classes{};
    for (const char c : std::string_view(" \t\n\f\r")) classes[static_cast<unsigned char>(c)] |= WordBreak;
    for (const char c : std::string_view("*_~<\\[]`")) classes[static_cast<unsigned char>(c)] |= ScanMark;
    for (const char c : std::string_view("]@:wW")) classes[static_cast<unsigned char>(c)] |= LinkStart;
    return classes;
}();

std::uint8_t byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }

bool starts_with_www(std::string_view line, std::size_t at) {
    if (at + 4 > line.size()) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[at + i] != 'w' && line[at + i] != 'W') return false;
    }
    return line[at + 3] == '.';
}

// Asked at every byte of every word: its first byte decides which form to
// look for.
bool link_like_at(std::string_view line, std::size_t at, std::size_t word_start) {
    switch (line[at]) {
        case '@':
            return at > word_start && is_address_char(line[at - 1]);
        case ':':
            return line.substr(at, 3) == "://";
        case 'w':
        case 'W':
            return starts_with_www(line, at);
        default:
            return false;
    }
}

bool contains_link_like(std::string_view line, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (line[i] == '@' && i > begin && is_address_char(line[i - 1])) return true;
        if (line.substr(i, std::min<std::size_t>(3, end - i)) == "://") return true;
        if (i + 4 <= end && starts_with_www(line, i)) return true;
    }
    return false;
}

// The code point before byte `at`; none (whitespace) at the line's start.
std::optional<char32_t> char_before(std::string_view line, std::size_t at) {
    if (at == 0) return std::nullopt;
    std::size_t start = at - 1;
    for (int back = 0; back < 3 && start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80; ++back)
        --start;
    auto decoded = base::decode_utf8(line, start);
    if (start + decoded.length != at) return U'\uFFFD';
    return decoded.code_point;
}

std::optional<char32_t> char_at(std::string_view line, std::size_t at) {
    if (at >= line.size()) return std::nullopt;
    return base::decode_utf8(line, at).code_point;
}

bool is_space(std::optional<char32_t> c) { return !c || base::is_unicode_space(*c); }

using Paragraph = NestingScan::Paragraph;

struct Span {
    std::size_t begin;
    std::size_t end;
};

using Delimiter = NestingScan::Delimiter;

// Counts stop here, far past any limit, so that a huge line cannot overflow them.
constexpr int max_counted = 1 << 24;

}  // namespace

int container_depth(std::string_view line) {
    std::size_t i = 0;
    int depth = 0;
    bool previous_was_list = false;
    while (i < line.size()) {
        int indent = 0;
        int spaces = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            if (indent < max_counted) indent += line[i] == ' ' ? 1 : 4;
            ++spaces;
            ++i;
        }
        if (spaces >= 5 && previous_was_list) return depth;
        if (i >= line.size()) return depth;
        auto ends_marker = [&](std::size_t at) { return at >= line.size() || line[at] == ' ' || line[at] == '\t'; };
        std::size_t width = 0;
        bool list = false;
        const char c = line[i];
        if ((c == '*' || c == '+' || c == '-') && ends_marker(i + 1)) {
            width = 1;
            list = true;
        } else if (c == '>') {
            width = 1;
        } else if (line.substr(i, 2) == "[^") {
            auto close = line.find("]:", i + 2);
            if (close == std::string_view::npos) return depth;
            width = close + 2 - i;
        } else if (c >= '0' && c <= '9') {
            std::size_t digits = 0;
            while (i + digits < line.size() && line[i + digits] >= '0' && line[i + digits] <= '9') ++digits;
            if (digits > 9 || i + digits >= line.size()) return depth;
            const char after = line[i + digits];
            if ((after != '.' && after != ')') || !ends_marker(i + digits + 1)) return depth;
            width = digits + 1;
            list = true;
        } else {
            return depth;
        }
        depth += indent / 2 + 1;
        if (depth >= max_counted) return max_counted;
        previous_was_list = list;
        i += width;
    }
    return depth;
}

namespace {

// The link destinations and link-like parts of the word [word_start,
// word_end), where emphasis characters are part of an address rather than
// delimiters. Every span lies within its word, so a line's spans are found
// word by word as its scan reaches each word. `allowance` bounds the steps
// spent on destinations across the whole line.
void word_spans(std::string_view line, std::size_t word_start, std::size_t word_end, std::size_t& allowance,
                std::vector<Span>& spans) {
    spans.clear();
    std::size_t j = word_start;
    while (j < word_end) {
        if (line[j] == ']' && j + 1 < line.size() && line[j + 1] == '(' && j + 2 < line.size()) {
            std::size_t k = j + 2;
            int nested = 0;
            std::optional<std::size_t> close;
            while (k < line.size() && allowance > 0) {
                --allowance;
                const char c = line[k];
                if (is_word_break(c) || c == '<') break;
                if (c == '(') {
                    ++nested;
                } else if (c == ')') {
                    if (nested == 0) {
                        close = k;
                        break;
                    }
                    --nested;
                }
                ++k;
            }
            if (close) {
                const std::size_t dest_begin = j + 2;
                const std::size_t dest_end = *close + 1;
                spans.push_back({dest_begin, dest_end});
                if (contains_link_like(line, dest_begin, *close)) {
                    const bool only_trailing = std::all_of(line.begin() + static_cast<std::ptrdiff_t>(dest_end),
                                                           line.begin() + static_cast<std::ptrdiff_t>(word_end),
                                                           [](char c) { return is_trailing_punct(c); });
                    if (!only_trailing) {
                        spans.push_back({dest_end, word_end});
                        return;
                    }
                }
                j = dest_end;
                continue;
            }
        }
        if (link_like_at(line, j, word_start)) {
            spans.clear();
            spans.push_back({word_start, word_end});
            return;
        }
        ++j;
    }
}

bool in_spans(const std::vector<Span>& spans, std::size_t at) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return at >= s.begin && at < s.end; });
}

bool span_starts_at(const std::vector<Span>& spans, std::size_t at) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return s.begin == at; });
}

// The allowance of destination steps a line of this size gets.
std::size_t line_allowance(std::size_t size) { return 4 * size + 1024; }

// A stack bigger than this is not copied into a resume point: a line of
// thousands of open delimiters is scanned whole again instead.
constexpr std::size_t max_resume_stack = 4096;

// The inline scan of one line; the limit the paragraph passed, if any. With
// `resume`, the scan starts from the resume point it holds (when it is
// within the line) and leaves in it the line's last one. A resume point is
// taken only where the scan would be in the same state had it started at
// the line's first byte: the allowance, which a longer line makes larger,
// never ran out before it.
std::optional<NestingExcess> inline_excess(std::string_view line, Paragraph& para, const NestingLimits& limits,
                                           NestingScan::Resume* resume) {
    using Kind = NestingExcess::Kind;
    std::vector<Delimiter> stack;
    std::size_t i = 0;
    std::size_t allowance = line_allowance(line.size());
    if (resume && resume->at > 0 && resume->at < line.size()) {
        i = resume->at;
        para = resume->para;
        stack = resume->stack;
        allowance -= std::min(allowance, resume->spent);
    }
    const std::size_t start_allowance = line_allowance(line.size());
    // The last word start, where a resume point is taken once the scan
    // reaches it: the words before it are whole.
    std::size_t last_word = 0;
    if (resume) {
        const std::size_t last_break = line.find_last_of(" \t\n\f\r");
        if (last_break != std::string_view::npos && last_break + 1 < line.size() && last_break + 1 > i)
            last_word = last_break + 1;
    }
    bool ran_out = false;
    std::vector<Span> spans;
    std::size_t word_end = i;
    std::size_t code_end = 0;
    bool unclosed_backticks = false;
    while (i < line.size()) {
        // A scan never steps over a word break, so it meets each word at its
        // first byte.
        if (i >= word_end) {
            if (is_word_break(line[i])) {
                spans.clear();
                word_end = i + 1;
            } else {
                if (resume && i == last_word && !ran_out && i >= code_end && !unclosed_backticks &&
                    stack.size() <= max_resume_stack)
                    *resume = {i, para, stack, start_allowance - allowance};
                word_end = i;
                std::uint8_t seen = 0;
                for (std::uint8_t at; word_end < line.size() && ((at = byte_class(line[word_end])) & WordBreak) == 0;
                     ++word_end)
                    seen |= at;
                // A word with no byte that starts an address or a destination
                // has no span.
                if ((seen & LinkStart) != 0) {
                    word_spans(line, i, word_end, allowance, spans);
                } else {
                    spans.clear();
                }
                if (allowance == 0) ran_out = true;
            }
        }
        // The bytes of a word up to its next mark change nothing.
        while (i < word_end && (byte_class(line[i]) & ScanMark) == 0) ++i;
        if (i >= word_end) continue;
        const char c = line[i];
        if (c == '*' || c == '_' || c == '~') {
            const std::size_t p = i;
            std::size_t n = 0;
            while (p + n < line.size() && line[p + n] == c) ++n;
            std::size_t backslashes = 0;
            while (backslashes < p && line[p - 1 - backslashes] == '\\') ++backslashes;
            const bool escaped = backslashes % 2 == 1;
            const bool is_protected = p < code_end || in_spans(spans, p);
            if (escaped && !is_protected && n == 1) {
                ++i;
                continue;
            }
            i = p + n;
            const auto before = char_before(line, p);
            const auto after = char_at(line, p + n);
            const bool before_space = is_space(before);
            const bool after_space = is_space(after);
            if (before_space && after_space) continue;
            if (c == '_' && before && after && is_ascii_alnum(*before) && is_ascii_alnum(*after)) continue;
            enum class Run { Opener, Closer, Neither } kind = Run::Neither;
            if (escaped) {
                kind = Run::Neither;
            } else if (before_space && !after_space) {
                kind = Run::Opener;
            } else if (!before_space && after_space) {
                kind = Run::Closer;
            } else if (is_other_punct(*before)) {
                kind = is_ascii_alnum(*after) ? Run::Opener : Run::Neither;
            } else {
                kind = is_other_punct(*after) && is_ascii_alnum(*before) ? Run::Closer : Run::Neither;
            }
            const int count = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
            if (kind != Run::Closer && !after_space) {
                para.open_total += count;
                if (para.open_total > limits.max_delimiter_tally) para.crowded = true;
                if (!is_protected) {
                    if (kind == Run::Opener) {
                        stack.push_back({n, c, para.brackets});
                        if (para.tally > limits.max_delimiter_tally) return NestingExcess{Kind::Delimiters, para.tally};
                        continue;
                    }
                    stack.clear();
                }
            } else if (kind == Run::Closer) {
                if (!is_protected && !(c == '~' && n > 2) && !stack.empty() && stack.back().ch == c &&
                    stack.back().length == n && stack.back().brackets == para.brackets) {
                    stack.pop_back();
                    para.open_total -= count;
                }
            }
            if (!before_space && para.crowded && kind != Run::Opener) {
                para.tally += count;
                if (para.tally > limits.max_delimiter_tally) return NestingExcess{Kind::Delimiters, para.tally};
            }
            continue;
        }
        if (c == '<' || c == '\\') {
            stack.clear();
            ++i;
            continue;
        }
        if (c == '[') {
            if (++para.brackets > limits.max_open_brackets) return NestingExcess{Kind::Brackets, para.brackets};
            ++i;
            continue;
        }
        if (c == ']') {
            para.brackets = std::max(0, para.brackets - 1);
            std::erase_if(stack, [&](const Delimiter& d) { return d.brackets > para.brackets; });
            if (i + 1 < line.size() && line[i + 1] == '(' && !span_starts_at(spans, i + 2)) stack.clear();
            ++i;
            continue;
        }
        if (c == '`') {
            const std::size_t p = i;
            std::size_t n = 0;
            while (p + n < line.size() && line[p + n] == '`') ++n;
            i = p + n;
            if (p < code_end) continue;
            if (unclosed_backticks || in_spans(spans, p)) {
                stack.clear();
                unclosed_backticks = true;
                continue;
            }
            std::size_t k = p + n;
            bool found = false;
            while (k < line.size()) {
                if (line[k] != '`') {
                    ++k;
                    continue;
                }
                std::size_t m = 0;
                while (k + m < line.size() && line[k + m] == '`') ++m;
                if (m == n) {
                    code_end = k + m;
                    found = true;
                    break;
                }
                k += m;
            }
            if (!found) {
                stack.clear();
                unclosed_backticks = true;
            }
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// One line's share of the estimate: the limit it passes, or the paragraph
// state carried on (reset by an empty or blank line).
std::optional<NestingExcess> scan_line(std::string_view line, Paragraph& para, const NestingLimits& limits,
                                       NestingScan::Resume* resume = nullptr) {
    if (line.empty()) {
        para = {};
        return std::nullopt;
    }
    if (const int depth = container_depth(line); depth > limits.max_container_depth)
        return NestingExcess{NestingExcess::Kind::Containers, depth};
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
        para = {};
        return std::nullopt;
    }
    return inline_excess(line, para, limits, resume);
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::optional<NestingExcess> nesting_excess(std::string_view text, const NestingLimits& limits) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(3);
    Paragraph para;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = find_line_end(text, at);
        std::size_t next;
        if (end == std::string_view::npos) {
            end = text.size();
            next = end;
        } else {
            next = end + 1;
            if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        }
        const std::string_view line = text.substr(at, end - at);
        at = next;
        if (auto excess = scan_line(line, para, limits)) return excess;
    }
    return std::nullopt;
}

void NestingScan::push(std::string_view piece) {
    m_read += piece.size();
    std::size_t at = 0;
    while (at < piece.size() && !m_excess) {
        if (m_after_cr) {
            m_after_cr = false;
            if (piece[at] == '\n') {
                ++at;
                continue;
            }
        }
        const std::size_t end = find_line_end(piece, at);
        if (end == std::string_view::npos) {
            m_line.append(piece.substr(at));
            return;
        }
        m_line.append(piece.substr(at, end - at));
        m_after_cr = piece[end] == '\r';
        end_line();
        at = end + 1;
    }
}

void NestingScan::end_line() {
    std::string_view line = m_line;
    if (m_first_line && line.starts_with(byte_order_mark)) line.remove_prefix(3);
    m_first_line = false;
    m_excess = scan_line(line, m_paragraph, m_limits, &m_resume);
    m_line.clear();
    m_resume = {};
}

std::optional<NestingExcess> NestingScan::excess() const {
    if (m_excess || m_line.empty()) return m_excess;
    std::string_view line = m_line;
    if (m_first_line && line.starts_with(byte_order_mark)) line.remove_prefix(3);
    Paragraph para = m_paragraph;
    return scan_line(line, para, m_limits, &m_resume);
}

bool nests_too_deep(std::string_view text, const NestingLimits& limits) {
    return nesting_excess(text, limits).has_value();
}

std::size_t longest_backtick_run(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace kit::markdown
