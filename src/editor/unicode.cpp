#include "editor/unicode.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "base/utf8.h"

namespace editor {

namespace {

// Longer lines are searched in a window of them around the offset.
constexpr std::size_t whole_line_limit = 8192;
constexpr std::size_t window_half = 2048;

// A break iterator of each kind per thread: making one costs far more than a
// search.
class Breaker {
public:
    explicit Breaker(UBreakIteratorType type) {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator = ubrk_open(type, "", nullptr, 0, &status);
        if (U_FAILURE(status)) m_iterator = nullptr;
    }
    ~Breaker() {
        if (m_iterator) ubrk_close(m_iterator);
    }
    Breaker(const Breaker&) = delete;
    Breaker& operator=(const Breaker&) = delete;

    // Points the iterator at `text`, which must outlive its use; null when
    // ICU could not make one.
    UBreakIterator* over(std::string_view text) {
        if (!m_iterator) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) return nullptr;
        ubrk_setUText(m_iterator, ut, &status);
        utext_close(ut);
        return U_FAILURE(status) ? nullptr : m_iterator;
    }

private:
    UBreakIterator* m_iterator = nullptr;
};

UBreakIterator* graphemes(std::string_view text) {
    thread_local Breaker breaker(UBRK_CHARACTER);
    return breaker.over(text);
}

UBreakIterator* words(std::string_view text) {
    thread_local Breaker breaker(UBRK_WORD);
    return breaker.over(text);
}

// A piece of the text around an offset, within one line.
struct Window {
    std::string text;
    std::size_t start = 0;
    std::size_t end() const { return start + text.size(); }
};

// [begin, end) limited to a window around `at` when it is long.
Window window_of(const Rope& rope, std::size_t begin, std::size_t end, std::size_t at) {
    if (end - begin > whole_line_limit) {
        const std::size_t from = at > begin + window_half ? rope.floor_char_boundary(at - window_half) : begin;
        const std::size_t to = end > at + window_half ? rope.floor_char_boundary(at + window_half) : end;
        begin = from;
        end = std::max(to, at);
    }
    return {rope.slice(begin, end), begin};
}

// The line of `at` with its line break.
Window line_window(const Rope& rope, std::size_t at) {
    const std::size_t line = rope.line_of(at);
    return window_of(rope, rope.line_start(line), rope.line_next_start(line), at);
}

struct Segment {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool word = false;
};

// The word segments of [begin, end) (a line's content), around `at`.
std::vector<Segment> segments(const Rope& rope, std::size_t begin, std::size_t end, std::size_t at) {
    const Window window = window_of(rope, begin, end, at);
    std::vector<Segment> out;
    UBreakIterator* it = words(window.text);
    if (!it) {
        if (!window.text.empty()) out.push_back({window.start, window.end(), true});
        return out;
    }
    const std::string_view text(window.text);
    int32_t from = ubrk_first(it);
    for (int32_t to = ubrk_next(it); to != UBRK_DONE; to = ubrk_next(it)) {
        const auto begin = static_cast<std::size_t>(from);
        const auto stop = static_cast<std::size_t>(to);
        from = to;
        if (ubrk_getRuleStatus(it) < UBRK_WORD_NONE_LIMIT) {
            out.push_back({window.start + begin, window.start + stop, false});
            continue;
        }
        // A word of Unicode's is cut again at each character inside it that
        // is no word character: "a.b" and "it's" are three words in code.
        std::size_t run = begin;
        for (std::size_t at = begin; at < stop;) {
            const base::Utf8Char c = base::decode_utf8(text, at);
            const std::size_t next = std::min(stop, at + c.length);
            if (!is_word_char(c.code_point)) {
                if (run < at) out.push_back({window.start + run, window.start + at, true});
                out.push_back({window.start + at, window.start + next, false});
                run = next;
            }
            at = next;
        }
        if (run < stop) out.push_back({window.start + run, window.start + stop, true});
    }
    return out;
}

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool may_run_right_to_left(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Only these bytes may lead such a character: 0xD6 to 0xDF, and 0xE0,
    // 0xE2, 0xEF and 0xF0 before the right one. ASCII, the bytes inside a
    // character and every other lead are of characters that run left to
    // right or take their neighbours' direction.
    const auto may_lead = [](unsigned char b) {
        return (b >= 0xD6 && b <= 0xDF) || b == 0xE0 || b == 0xE2 || b == 0xEF || b == 0xF0;
    };
    for (std::size_t i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Sixteen bytes at a time up to the next such lead.
        const __m128i d6 = _mm_set1_epi8(static_cast<char>(0xD6));
        const __m128i nine = _mm_set1_epi8(9);
        const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
        const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
        const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF));
        const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i past = _mm_sub_epi8(v, d6);
            __m128i lead = _mm_cmpeq_epi8(_mm_min_epu8(past, nine), past);
            lead = _mm_or_si128(lead, _mm_or_si128(_mm_cmpeq_epi8(v, e0), _mm_cmpeq_epi8(v, e2)));
            lead = _mm_or_si128(lead, _mm_or_si128(_mm_cmpeq_epi8(v, ef), _mm_cmpeq_epi8(v, f0)));
            if (const unsigned at = unsigned(_mm_movemask_epi8(lead)); at != 0) {
                i += std::size_t(__builtin_ctz(at));
                break;
            }
        }
        if (i >= n) break;
#endif
        const unsigned char lead = bytes[i];
        if (!may_lead(lead)) continue;
        // U+0580 to U+07FF: Hebrew, Arabic, Syriac, Thaana, N'Ko.
        if (lead <= 0xDF) return true;
        const unsigned char next = i + 1 < n ? bytes[i + 1] : 0;
        // U+0800 to U+08FF: Samaritan, Mandaic, Arabic's extensions.
        if (lead == 0xE0 && next >= 0xA0 && next <= 0xA3) return true;
        // U+2000 to U+207F: the marks, embeddings, overrides and isolates.
        if (lead == 0xE2 && (next == 0x80 || next == 0x81)) return true;
        // U+FB00 to U+FEFF: Hebrew and Arabic presentation forms.
        if (lead == 0xEF && next >= 0xAC && next <= 0xBB) return true;
        // U+10000 to U+10FFF and U+1E000 to U+1EFFF, which hold the
        // historic scripts written right to left and Arabic's symbols.
        if (lead == 0xF0 && (next == 0x90 || next == 0x9E)) return true;
    }
    return false;
}

bool is_word_char(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_isdigit(cp)) return true;
    return (U_GET_GC_MASK(cp) & (U_GC_M_MASK | U_GC_PC_MASK)) != 0;
}

std::size_t next_grapheme(const Rope& text, std::size_t at) {
    if (at >= text.size()) return text.size();
    const Window window = line_window(text, at);
    UBreakIterator* it = graphemes(window.text);
    if (!it) return text.next_char_boundary(at);
    const int32_t next = ubrk_following(it, static_cast<int32_t>(at - window.start));
    return next == UBRK_DONE ? window.end() : window.start + static_cast<std::size_t>(next);
}

std::size_t previous_grapheme(const Rope& text, std::size_t at) {
    at = std::min(at, text.size());
    if (at == 0) return 0;
    // The cluster before a line's start is the line break before it.
    const Window window = line_window(text, at - 1);
    UBreakIterator* it = graphemes(window.text);
    if (!it) return text.floor_char_boundary(at - 1);
    const int32_t previous = ubrk_preceding(it, static_cast<int32_t>(at - window.start));
    return previous == UBRK_DONE ? window.start : window.start + static_cast<std::size_t>(previous);
}

std::size_t floor_grapheme(const Rope& text, std::size_t at) {
    at = std::min(at, text.size());
    if (at == 0 || at == text.size()) return at;
    const Window window = line_window(text, at);
    UBreakIterator* it = graphemes(window.text);
    if (!it) return text.floor_char_boundary(at);
    const auto local = static_cast<int32_t>(at - window.start);
    if (ubrk_isBoundary(it, local)) return at;
    const int32_t previous = ubrk_preceding(it, local);
    return previous == UBRK_DONE ? window.start : window.start + static_cast<std::size_t>(previous);
}

std::size_t next_grapheme_in(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    UBreakIterator* it = graphemes(text);
    if (!it) return std::min(text.size(), at + std::max<std::size_t>(1, base::decode_utf8(text, at).length));
    const int32_t next = ubrk_following(it, static_cast<int32_t>(at));
    return next == UBRK_DONE ? text.size() : static_cast<std::size_t>(next);
}

bool extends_cluster(char32_t c) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_EXTEND:
        case U_GCB_ZWJ:
        case U_GCB_SPACING_MARK:
            return true;
        default:
            return false;
    }
}

bool breaks_around(char32_t c) {
    if (c < 0x2E80) return false;
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
        case U_LB_IDEOGRAPHIC:
        case U_LB_CONDITIONAL_JAPANESE_STARTER:
            return true;
        default:
            return false;
    }
}

bool starts_no_row(char32_t c) {
    if (c < 0x80) return c != 0 && ascii_starting_no_row.find(char(c)) != std::string_view::npos;
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
        case U_LB_NONSTARTER:
        case U_LB_CONDITIONAL_JAPANESE_STARTER:
        case U_LB_CLOSE_PUNCTUATION:
        case U_LB_CLOSE_PARENTHESIS:
        case U_LB_EXCLAMATION:
        case U_LB_INFIX_NUMERIC:
        case U_LB_QUOTATION:
        case U_LB_GLUE:
            return true;
        default:
            return false;
    }
}

bool ends_no_row(char32_t c) {
    if (c < 0x80) return c != 0 && ascii_ending_no_row.find(char(c)) != std::string_view::npos;
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
        case U_LB_OPEN_PUNCTUATION:
        case U_LB_PREFIX_NUMERIC:
        case U_LB_QUOTATION:
        case U_LB_GLUE:
            return true;
        default:
            return false;
    }
}

std::size_t next_word_end(const Rope& text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t line = text.line_of(at);
    const std::size_t end = text.line_end(line);
    if (at >= end) return text.line_next_start(line);
    for (const Segment& s : segments(text, text.line_start(line), end, at))
        if (s.word && s.end > at) return s.end;
    return end;
}

std::size_t previous_word_start(const Rope& text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t line = text.line_of(at);
    const std::size_t start = text.line_start(line);
    if (at <= start) return line > 0 ? text.line_end(line - 1) : 0;
    const std::size_t end = std::max(at, text.line_end(line));
    const std::vector<Segment> found = segments(text, start, end, at);
    for (auto s = found.rbegin(); s != found.rend(); ++s)
        if (s->word && s->begin < at) return s->begin;
    return start;
}

Range word_range_at(const Rope& text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t line = text.line_of(at);
    const std::size_t start = text.line_start(line);
    const std::size_t end = text.line_end(line);
    at = std::min(at, end);
    if (start == end) return {at, at};
    const Segment* left = nullptr;
    const Segment* right = nullptr;
    const std::vector<Segment> found = segments(text, start, end, at);
    for (const Segment& s : found) {
        if (s.begin <= at && at < s.end) right = &s;
        if (s.end == at) left = &s;
    }
    const Segment* chosen = right && right->word ? right : left && left->word ? left : right ? right : left;
    if (!chosen) return {at, at};
    return {chosen->begin, chosen->end};
}

}  // namespace editor
