#include "search/text_search.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "search/file_index.h"
#include "search/path_order.h"
#include "search/walk.h"

namespace search {

namespace {

// A file up to this size is read in one call; a larger one block by block,
// so that a thread's buffer stays small whatever the tree holds. The buffer
// is never cleared, so a tree of small files touches only what they fill.
constexpr std::size_t BLOCK = 1024 * 1024;

bool has_uppercase(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        auto ch = base::decode_utf8(text, at);
        if (u_isUUppercase(static_cast<UChar32>(ch.code_point))) return true;
        at += ch.length;
    }
    return false;
}

// A needle whose characters have no other case matches the same bytes either
// way, so it can take the plain byte search.
bool has_cased_characters(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        auto ch = base::decode_utf8(text, at);
        auto c = static_cast<UChar32>(ch.code_point);
        if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEMAPPED) ||
            u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED))
            return true;
        at += ch.length;
    }
    return false;
}

// How many of a million bytes of source text and prose are each byte:
// counted over C and C++ headers, Python, JavaScript and documentation in
// equal parts, and, for the bytes outside ASCII, which those hardly hold,
// what a text in another script adds: its characters' first bytes (0xC2 to
// 0xF4) recur on nearly every letter, the bytes after them spread over 64
// values, so a first byte counts for about 40 of those after it.
constexpr std::array<std::uint32_t, 256> BYTES_PER_MILLION = {
    1,      1,     1,     1,     1,     1,     1,     1,    1,     12240, 22512, 1,    1,     28,    1,     1,
    1,      1,     1,     1,     1,     1,     1,     1,    1,     1,     1,     1,    1,     1,     1,     1,
    168921, 895,   9375,  2998,  182,   237,   2316,  4351, 11369, 11378, 4029,  1086, 11146, 5382,  10954, 12484,
    5310,   4482,  3281,  2490,  1921,  1664,  1483,  1256, 1459,  1484,  12009, 4454, 8774,  9543,  9312,  506,
    115,    4772,  1528,  3625,  2165,  5111,  1396,  1160, 1202,  4250,  245,   581,  3392,  1706,  3279,  3569,
    2800,   524,   3288,  5138,  6449,  1181,  891,   700,  752,   426,   115,   2657, 1568,  2653,  116,   14704,
    1743,   38650, 7860,  23956, 21109, 72041, 15258, 8850, 14439, 33803, 2549,  3346, 26358, 14541, 39113, 35249,
    20502,  811,   35676, 38583, 52443, 17148, 6087,  4088, 4842,  9566,  695,   2591, 1425,  2584,  78,    1,
    58,     9,     11,    9,     9,     9,     9,     9,    9,     9,     9,     9,    9,     9,     9,     9,
    9,      9,     9,     9,     34,    9,     9,     9,    9,     22,    9,     9,    15,    14,    9,     18,
    211,    9,     9,     9,     9,     9,     9,     9,    9,     10,    9,     19,   9,     9,     9,     9,
    9,      9,     9,     9,     9,     9,     12,    9,    9,     9,     9,     9,    9,     9,     9,     9,
    1,      1,     509,   326,   301,   301,   301,   301,  301,   301,   301,   301,  301,   301,   301,   301,
    301,    301,   301,   301,   301,   301,   301,   301,  301,   301,   301,   301,  301,   301,   301,   301,
    301,    301,   356,   301,   301,   301,   301,   301,  301,   301,   301,   301,  301,   301,   301,   301,
    301,    301,   301,   301,   301,   1,     1,     1,    1,     1,     1,     1,    1,     1,     1,     1,
};

double byte_share(unsigned char c) { return BYTES_PER_MILLION[c] * 1e-6; }

// The forms of one character as caseless search sees them: those whose
// simple case folding is the character's own. Full folding's extra
// equivalences (U+0390 with U+1FD3, whose full folds agree) are not caseless
// matches in the usual tools, so they are left out.
std::optional<Matcher::Letter> letter_of(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    const UChar32 folded = u_foldCase(code, U_FOLD_CASE_DEFAULT);
    icu::UnicodeSet partners(code, code);
    partners.closeOver(USET_CASE_INSENSITIVE);
    std::vector<char32_t> forms{c};
    for (int32_t range = 0; range < partners.getRangeCount(); ++range)
        for (UChar32 d = partners.getRangeStart(range); d <= partners.getRangeEnd(range); ++d)
            if (d != code && u_foldCase(d, U_FOLD_CASE_DEFAULT) == folded) forms.push_back(static_cast<char32_t>(d));
    Matcher::Letter letter;
    if (forms.size() > letter.forms.size()) return std::nullopt;
    for (char32_t form : forms) {
        std::string bytes;
        base::append_utf8(bytes, form);
        auto& slot = letter.forms[letter.count++];
        slot.size = static_cast<std::uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), slot.bytes.begin());
    }
    return letter;
}

// A character matched as one ASCII byte in either case, or as itself.
bool is_ascii_letter_form(const Matcher::Letter& letter) {
    if (letter.count > 2) return false;
    for (std::uint8_t i = 0; i < letter.count; ++i)
        if (letter.forms[i].size != 1 || static_cast<unsigned char>(letter.forms[i].bytes[0]) >= 0x80) return false;
    return true;
}

bool forms_alike_long(const Matcher::Letter& letter) {
    for (std::uint8_t i = 1; i < letter.count; ++i)
        if (letter.forms[i].size != letter.forms[0].size) return false;
    return true;
}

// A byte the probes may look at: where it stands from the anchor's start,
// the letter it belongs to, and the bits in which its forms differ folded
// away (0x20 for an ASCII letter of either case; for σ, ς and Σ, whose
// first bytes differ in one bit and last in two, one pass finds them all,
// and the few other characters this lets through the whole comparison
// turns away).
struct Place {
    std::size_t offset = 0, letter = 0;
    unsigned char want = 0, fold = 0;
};

// The share of places some byte the fold lets through stands at.
double place_share(const Place& place) {
    double share = 0;
    const auto fixed = static_cast<unsigned char>(place.want & ~place.fold);
    for (unsigned bits = place.fold;; bits = (bits - 1) & place.fold) {
        share += byte_share(static_cast<unsigned char>(fixed | bits));
        if (bits == 0) break;
    }
    return share;
}

double form_share(const Matcher::Form& form) {
    const auto first = static_cast<unsigned char>(form.bytes[0]);
    const auto last = static_cast<unsigned char>(form.bytes[form.size - 1]);
    return form.size == 1 ? byte_share(first) : std::min(byte_share(first), byte_share(last));
}

// What one near miss costs against one probe's look at one place: leaving
// the vector loop, the comparison, and the way back in.
constexpr double NEAR_MISS_COST = 500;

// The bytes whose places from the start of letter `begin` are the same
// whichever form each letter takes: all of every letter whose forms are as
// long, then the bytes the next letter's shortest form holds, past which no
// place is fixed. Within a probe's reach of 255 bytes.
std::vector<Place> fixed_places(const std::vector<Matcher::Letter>& letters, std::size_t begin) {
    std::vector<Place> places;
    std::size_t offset = 0;
    for (std::size_t k = begin; k < letters.size() && offset < 256; ++k) {
        const Matcher::Letter& l = letters[k];
        std::uint8_t least = l.forms[0].size;
        for (std::uint8_t i = 1; i < l.count; ++i) least = std::min(least, l.forms[i].size);
        for (std::size_t j = 0; j < least && offset + j < 256; ++j) {
            const auto model = static_cast<unsigned char>(l.forms[0].bytes[j]);
            unsigned char fold = 0;
            for (std::uint8_t i = 1; i < l.count; ++i) fold |= static_cast<unsigned char>(l.forms[i].bytes[j]) ^ model;
            places.push_back({offset + j, k, static_cast<unsigned char>(model | fold), fold});
        }
        if (!forms_alike_long(l)) break;
        offset += least;
    }
    return places;
}

bool same_bytes(const char* at, const Matcher::Form& form) {
    return std::memcmp(at, form.bytes.data(), form.size) == 0;
}

// The two places whose bytes together stand least often, and that share;
// one place for an anchor of one byte. Two bytes of one character say
// little more than either: its first tells only the script, which a text in
// that script holds everywhere.
struct Pair {
    std::size_t a = 0, b = 0;
    double share = HUGE_VAL;
};
Pair rarest_pair(const std::vector<Place>& places) {
    // The rarest place of each character (places come character by
    // character), then the two rarest characters' places: a product of two
    // shares is below either.
    std::vector<std::pair<double, std::size_t>> rarest;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const double share = place_share(places[i]);
        if (rarest.empty() || places[rarest.back().second].letter != places[i].letter)
            rarest.emplace_back(share, i);
        else if (share < rarest.back().first)
            rarest.back() = {share, i};
    }
    if (rarest.size() == 1) {
        const std::size_t a = rarest[0].second;
        return {a, a + 1 < places.size() ? a + 1 : a == 0 ? 0 : a - 1, rarest[0].first};
    }
    std::partial_sort(rarest.begin(), rarest.begin() + 2, rarest.end());
    return {rarest[0].second, rarest[1].second, rarest[0].first * rarest[1].first};
}

// The nearer byte first: the loops look for a NUL in its loads, and the
// look before them covers up to it.
Matcher::Probe probe_of(const std::vector<Place>& places, const Pair& pair) {
    const bool in_order = places[pair.a].offset <= places[pair.b].offset;
    const Place& a = places[in_order ? pair.a : pair.b];
    const Place& b = places[in_order ? pair.b : pair.a];
    return {
        static_cast<std::uint8_t>(a.offset), static_cast<std::uint8_t>(b.offset), {a.want, b.want}, {a.fold, b.fold}};
}

void append_utf16(std::string& out, std::string_view bytes, bool big_endian) {
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = 0xFFFD;
        }
        base::append_utf8(out, c);
    }
    if (bytes.size() % 2) base::append_utf8(out, 0xFFFD);
}

}  // namespace

base::Result<Matcher> Matcher::literal(std::string_view needle, Case mode) {
    if (!base::is_valid_utf8(needle))
        return std::unexpected(base::Error(SearchErrorKind::BadQuery, "The search text is not valid UTF-8."));
    Matcher matcher;
    matcher.m_needle = std::string(needle);
    matcher.m_caseless = mode == Case::Smart && !has_uppercase(needle);
    if (needle.empty()) return matcher;
    if (!matcher.m_caseless || !has_cased_characters(needle)) {
        // Every byte within a probe's reach, each with the character it is part of.
        std::vector<Place> places;
        std::size_t letter = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(needle.size(), 256); ++i) {
            const auto byte = static_cast<unsigned char>(needle[i]);
            if ((byte & 0xC0) != 0x80) ++letter;
            places.push_back({i, letter, byte, 0});
        }
        matcher.m_probes.push_back(probe_of(places, rarest_pair(places)));
        return matcher;
    }

    for (std::size_t at = 0; at < needle.size();) {
        auto ch = base::decode_utf8(needle, at);
        auto letter = letter_of(ch.code_point);
        if (!letter)
            return std::unexpected(base::Error(
                SearchErrorKind::BadQuery, "The search text holds a character with more case forms than it can take."));
        matcher.m_letters.push_back(*letter);
        at += ch.length;
    }
    const auto& letters = matcher.m_letters;
    // The anchor: the letter and the probes after it that cost the scan
    // least, a pass for each probe and a comparison for each near miss.
    double best = HUGE_VAL;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const std::vector<Place> places = fixed_places(letters, k);
        const Pair pair = rarest_pair(places);
        if (const double cost = 1 + NEAR_MISS_COST * pair.share; cost < best) {
            best = cost;
            matcher.m_anchor_begin = k;
            matcher.m_probes = {probe_of(places, pair)};
        }
        // A letter whose forms differ in length fixes only its shortest
        // form's bytes: a probe for each form may cost less than the
        // near misses of those bytes.
        const Letter& l = letters[k];
        if (forms_alike_long(l)) continue;
        double forms_share = 0;
        for (std::uint8_t i = 0; i < l.count; ++i) forms_share += form_share(l.forms[i]);
        if (const double cost = l.count + NEAR_MISS_COST * forms_share; cost < best) {
            best = cost;
            matcher.m_anchor_begin = k;
            matcher.m_probes.clear();
            for (std::uint8_t i = 0; i < l.count; ++i) {
                const Form& f = l.forms[i];
                matcher.m_probes.push_back(
                    {0,
                     static_cast<std::uint8_t>(f.size - 1),
                     {static_cast<unsigned char>(f.bytes[0]), static_cast<unsigned char>(f.bytes[f.size - 1])},
                     {0, 0}});
            }
        }
    }
    matcher.m_all_ascii =
        matcher.m_anchor_begin == 0 && std::all_of(letters.begin(), letters.end(), is_ascii_letter_form);
    if (matcher.m_all_ascii) matcher.m_lower = base::ascii_lower(needle);
    for (std::size_t k = 0; k < matcher.m_anchor_begin; ++k) {
        std::uint8_t least = 4;
        for (std::uint8_t i = 0; i < letters[k].count; ++i) least = std::min(least, letters[k].forms[i].size);
        matcher.m_least_before += least;
    }
    return matcher;
}

std::optional<Matcher::Found> Matcher::match_at(std::string_view text, std::size_t at) const {
    const char* s = text.data();
    const std::size_t size = text.size();
    if (!m_caseless || m_letters.empty()) {
        const std::size_t n = m_needle.size();
        if (size - at < n || std::memcmp(s + at, m_needle.data(), n) != 0) return std::nullopt;
        return Found{at, n};
    }
    if (m_all_ascii) {
        const std::size_t n = m_lower.size();
        if (size - at < n) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i)
            if (base::ascii_lower(s[at + i]) != m_lower[i]) return std::nullopt;
        return Found{at, n};
    }
    // Forward from the anchor to the needle's end, then back from the
    // anchor to its start. One form of a character at most fits each place,
    // as no character's bytes end another's.
    std::size_t end = at;
    for (std::size_t k = m_anchor_begin; k < m_letters.size(); ++k) {
        const Letter& l = m_letters[k];
        std::uint8_t i = 0;
        for (; i < l.count; ++i)
            if (size - end >= l.forms[i].size && same_bytes(s + end, l.forms[i])) break;
        if (i == l.count) return std::nullopt;
        end += l.forms[i].size;
    }
    std::size_t start = at;
    for (std::size_t k = m_anchor_begin; k-- > 0;) {
        const Letter& l = m_letters[k];
        std::uint8_t i = 0;
        for (; i < l.count; ++i)
            if (start >= l.forms[i].size && same_bytes(s + start - l.forms[i].size, l.forms[i])) break;
        if (i == l.count) return std::nullopt;
        start -= l.forms[i].size;
    }
    return Found{start, end - start};
}

namespace {

// The loops below look at a block's anchor starts `width` at a time: each
// probe's two bytes, each at its own distance from the start; `verify` is
// asked only where a probe holds, and answers whether the needle is there.
// With `Nul` each step also looks for a NUL among the starts it covers.
enum class LoopEnd { Done, Found, Nul };

template <int Probes, bool Nul, class Verify>
LoopEnd sse2_loop(const unsigned char* s, std::size_t size, std::size_t& at, std::size_t reach,
                  const Matcher::Probe* probes, Verify& verify) {
#if defined(__SSE2__)
    __m128i want_first[Probes], want_second[Probes], fold_first[Probes], fold_second[Probes];
    std::size_t first[Probes], second[Probes];
    for (int p = 0; p < Probes; ++p) {
        want_first[p] = _mm_set1_epi8(static_cast<char>(probes[p].want[0]));
        want_second[p] = _mm_set1_epi8(static_cast<char>(probes[p].want[1]));
        fold_first[p] = _mm_set1_epi8(static_cast<char>(probes[p].fold[0]));
        fold_second[p] = _mm_set1_epi8(static_cast<char>(probes[p].fold[1]));
        first[p] = probes[p].first;
        second[p] = probes[p].second;
    }
    const __m128i zero = _mm_setzero_si128();
    // As in the wider loop below: the steps that find nothing call nothing.
    std::size_t pos = at;
    const std::size_t end = size >= reach + 16 ? size - reach - 15 : 0;
    while (pos < end) {
        __m128i hits = zero;
        for (; pos < end; pos += 16) {
            if constexpr (Nul) {
                if (_mm_movemask_epi8(
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos)), zero))) {
                    at = pos;
                    return LoopEnd::Nul;
                }
            }
            hits = zero;
            for (int p = 0; p < Probes; ++p) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + first[p]));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + second[p]));
                hits =
                    _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold_first[p]), want_first[p]),
                                                     _mm_cmpeq_epi8(_mm_or_si128(b, fold_second[p]), want_second[p])));
            }
            if (_mm_movemask_epi8(hits) != 0) break;
        }
        if (pos >= end) break;
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1)
            if (verify(pos + static_cast<std::size_t>(std::countr_zero(bits)))) {
                at = pos;
                return LoopEnd::Found;
            }
        pos += 16;
    }
    at = pos;
#else
    (void)s, (void)size, (void)at, (void)reach, (void)probes, (void)verify;
#endif
    return LoopEnd::Done;
}

#if defined(__x86_64__)
template <bool Folded>
__attribute__((target("avx2"), always_inline)) inline __m256i folded(__m256i bytes, __m256i fold) {
    if constexpr (Folded) return _mm256_or_si256(bytes, fold);
    (void)fold;
    return bytes;
}

// `Folded` false: no probe folds a bit away (an exact needle, or caseless
// bytes without a second case), so the loads are compared as they are.
template <int Probes, bool Nul, bool Folded, class Verify>
__attribute__((target("avx2"))) LoopEnd avx2_loop(const unsigned char* s, std::size_t size, std::size_t& at,
                                                  std::size_t reach, const Matcher::Probe* probes, Verify& verify) {
    __m256i want_first[Probes], want_second[Probes], fold_first[Probes], fold_second[Probes];
    std::size_t first[Probes], second[Probes];
    for (int p = 0; p < Probes; ++p) {
        want_first[p] = _mm256_set1_epi8(static_cast<char>(probes[p].want[0]));
        want_second[p] = _mm256_set1_epi8(static_cast<char>(probes[p].want[1]));
        fold_first[p] = _mm256_set1_epi8(static_cast<char>(probes[p].fold[0]));
        fold_second[p] = _mm256_set1_epi8(static_cast<char>(probes[p].fold[1]));
        first[p] = probes[p].first;
        second[p] = probes[p].second;
    }
    const __m256i zero = _mm256_setzero_si256();
    // The steps over blocks that hold nothing, nearly all of them, are a
    // loop of their own that calls nothing: a call keeps no vector register
    // and may read the caller's `at`, so a step that could reach `verify`
    // reloaded every vector and wrote its place to memory each time round,
    // which took twice as long.
    std::size_t pos = at;
    const std::size_t blocks_end = size >= reach + 64 ? size - reach - 63 : 0;
    while (pos < blocks_end) {
        __m256i low = zero, high = zero, nul = zero;
        // Two steps at a time, and one test of all they saw. A NUL is looked
        // for in the first probe's first loads, so the caller looks before
        // them itself.
        for (; pos < blocks_end; pos += 64) {
            low = zero;
            high = zero;
            __m256i first_loads[2];
            for (int p = 0; p < Probes; ++p)
                for (int half = 0; half < 2; ++half) {
                    const unsigned char* start = s + pos + 32 * half;
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + first[p]));
                    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + second[p]));
                    if (p == 0) first_loads[half] = a;
                    const __m256i both =
                        _mm256_and_si256(_mm256_cmpeq_epi8(folded<Folded>(a, fold_first[p]), want_first[p]),
                                         _mm256_cmpeq_epi8(folded<Folded>(b, fold_second[p]), want_second[p]));
                    (half == 0 ? low : high) = _mm256_or_si256(half == 0 ? low : high, both);
                }
            // The lesser of two bytes is 0 where either is.
            if constexpr (Nul) nul = _mm256_cmpeq_epi8(_mm256_min_epu8(first_loads[0], first_loads[1]), zero);
            const __m256i seen = _mm256_or_si256(_mm256_or_si256(low, high), nul);
            if (!_mm256_testz_si256(seen, seen)) break;
        }
        if (pos >= blocks_end) break;
        at = pos;
        if (Nul && !_mm256_testz_si256(nul, nul)) return LoopEnd::Nul;
        for (auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)); bits != 0; bits &= bits - 1)
            if (verify(pos + static_cast<std::size_t>(std::countr_zero(bits)))) return LoopEnd::Found;
        for (auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high)); bits != 0; bits &= bits - 1)
            if (verify(pos + 32 + static_cast<std::size_t>(std::countr_zero(bits)))) return LoopEnd::Found;
        pos += 64;
    }
    // At most one step of 32 is left before the narrower loops.
    if (pos + reach + 32 <= size) {
        at = pos;
        if constexpr (Nul) {
            if (_mm256_movemask_epi8(
                    _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pos)), zero)))
                return LoopEnd::Nul;
        }
        __m256i hits = zero;
        for (int p = 0; p < Probes; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pos + first[p]));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pos + second[p]));
            hits = _mm256_or_si256(
                hits, _mm256_and_si256(_mm256_cmpeq_epi8(folded<Folded>(a, fold_first[p]), want_first[p]),
                                       _mm256_cmpeq_epi8(folded<Folded>(b, fold_second[p]), want_second[p])));
        }
        for (auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)); bits != 0; bits &= bits - 1)
            if (verify(pos + static_cast<std::size_t>(std::countr_zero(bits)))) return LoopEnd::Found;
        pos += 32;
    }
    at = pos;
    return LoopEnd::Done;
}

// Asked at the first scan, not while the libraries start: the processor's
// facts are filled in by a constructor of their own, which may run later.
bool has_avx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}
#endif

}  // namespace

template <int Probes, bool Nul>
Matcher::ScanEnd Matcher::scan(std::string_view text, std::size_t from) const {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t reach = 0;
    for (int p = 0; p < Probes; ++p) reach = std::max<std::size_t>({reach, m_probes[p].first, m_probes[p].second});
    std::size_t at = from + m_least_before;
    if constexpr (Nul) {
        // Up to where the vector loops' first look for a NUL begins.
        const std::size_t looked = std::min(at + m_probes[0].first, size);
        if (std::memchr(s + from, 0, looked - std::min(from, size))) return {std::nullopt, true};
    }
    ScanEnd end;
    auto verify = [&](std::size_t anchor) {
        end.found = match_at(text, anchor);
        if (end.found && end.found->at < from) end.found.reset();
        return end.found.has_value();
    };
    LoopEnd loop = LoopEnd::Done;
#if defined(__x86_64__)
    if (has_avx2()) {
        const bool folds = std::any_of(m_probes.begin(), m_probes.begin() + Probes,
                                       [](const Probe& p) { return p.fold[0] != 0 || p.fold[1] != 0; });
        loop = folds ? avx2_loop<Probes, Nul, true>(s, size, at, reach, m_probes.data(), verify)
                     : avx2_loop<Probes, Nul, false>(s, size, at, reach, m_probes.data(), verify);
    }
#endif
    if (loop == LoopEnd::Done) loop = sse2_loop<Probes, Nul>(s, size, at, reach, m_probes.data(), verify);
    if (loop == LoopEnd::Nul) return {std::nullopt, true};
    if (loop == LoopEnd::Found) return end;
    if constexpr (Nul) {
        if (at < size && std::memchr(s + at, 0, size - at)) return {std::nullopt, true};
    }
    // One by one near the end, where each probe reaches as far as its own
    // bytes do: a form of one byte can stand where one of three cannot.
    for (; at < size; ++at)
        for (int p = 0; p < Probes; ++p) {
            const Probe& probe = m_probes[p];
            if (at + std::max(probe.first, probe.second) >= size) continue;
            if ((s[at + probe.first] | probe.fold[0]) == probe.want[0] &&
                (s[at + probe.second] | probe.fold[1]) == probe.want[1]) {
                if (verify(at)) return end;
                break;
            }
        }
    return {};
}

template <bool Nul>
Matcher::ScanEnd Matcher::dispatch(std::string_view text, std::size_t from) const {
    switch (m_probes.size()) {
        case 1:
            return scan<1, Nul>(text, from);
        case 2:
            return scan<2, Nul>(text, from);
        case 3:
            return scan<3, Nul>(text, from);
        default:
            return scan<4, Nul>(text, from);
    }
}

std::optional<Matcher::Found> Matcher::find(std::string_view text, std::size_t from) const {
    if (from > text.size()) return std::nullopt;
    if (m_needle.empty()) return Found{from, 0};
    return dispatch<false>(text, from).found;
}

Matcher::Seen Matcher::survey(std::string_view text) const {
    if (m_needle.empty()) return Seen::Match;
    const ScanEnd end = dispatch<true>(text, 0);
    if (end.nul) return Seen::Nul;
    return end.found ? Seen::Match : Seen::Nothing;
}

// The line ends in a stretch of bytes, sixteen at a time: counting them is
// most of the work in a file without hits.
std::size_t count_newlines(const char* data, std::size_t size) {
    std::size_t count = 0, at = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const std::size_t whole = size - size % 16;
    while (at < whole) {
        // Each of the sixteen byte counters holds at most 255.
        const std::size_t end = std::min(whole, at + 255 * 16);
        __m128i counters = _mm_setzero_si128();
        for (; at < end; at += 16)
            counters = _mm_sub_epi8(
                counters, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), newline));
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count +=
            static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; at < size; ++at) count += data[at] == '\n';
    return count;
}

LineSearcher::LineSearcher(Matcher matcher) : m_matcher(std::move(matcher)) {}

LineSearcher::~LineSearcher() = default;

bool LineSearcher::search_region(std::string_view region, std::uint64_t& line_number, const OnLine& on_line,
                                 Region kind) {
    const char* data = region.data();
    const std::size_t size = region.size();
    const auto& needle = m_matcher.needle();
    if (needle.find('\n') != std::string::npos) {
        if (kind == Region::More) line_number += count_newlines(data, size);
        return true;
    }
    std::size_t pos = 0, counted = 0;
    while (pos < size) {
        auto found = m_matcher.find(region, pos);
        if (!found) break;
        const std::size_t start = found->at;
        auto* before = static_cast<const char*>(::memrchr(data + pos, '\n', start - pos));
        std::size_t line_start = before ? static_cast<std::size_t>(before - data) + 1 : pos;
        line_number += count_newlines(data + counted, line_start - counted);
        auto* after = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        std::size_t line_end = after ? static_cast<std::size_t>(after - data) + 1 : size;
        if (!on_line(line_number, std::string_view(data + line_start, line_end - line_start))) return false;
        counted = line_start;
        pos = line_end;
    }
    // The lines after the last hit of a file's last region are numbered for nothing.
    if (kind == Region::More) line_number += count_newlines(data + counted, size - counted);
    return true;
}

base::Result<void> LineSearcher::search_file(platform::ListedFile& file, const OnLine& on_line) {
    if (!m_buffer) m_buffer = platform::ReadBuffer(BLOCK);
    auto read_error = [](base::Error error) {
        return std::unexpected(std::move(error).context("Reading the file failed."));
    };
    std::size_t length = 0;
    std::uint64_t line = 1;
    bool first = true;
    for (;;) {
        if (length == m_buffer.size()) {
            platform::ReadBuffer bigger(m_buffer.size() * 2);
            std::memcpy(bigger.data(), m_buffer.data(), length);
            m_buffer = std::move(bigger);
        }
        char* data = m_buffer.data();
        const std::size_t capacity = m_buffer.size();
        const std::size_t room = capacity - length;
        base::Result<std::size_t> got = file.read(data + length, room);
        if (!got) {
            // The whole lines read before the failure are still searched.
            if (auto* last = static_cast<const char*>(::memrchr(data, '\n', length)))
                search_region(std::string_view(data, static_cast<std::size_t>(last - data) + 1), line, on_line,
                              Region::Last);
            return read_error(std::move(got).error());
        }
        std::size_t n = *got;
        // Short is the end: a file that fits is one read, its end known
        // without another call or a look at its size.
        const bool at_end = n < room;
        if (first && n > 0) {
            first = false;
            auto u = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
            if (n >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
                bool big_endian = u(0) == 0xFE;
                std::string raw(data + 2, n - 2);
                for (bool done = at_end; !done;) {
                    base::Result<std::size_t> more = file.read(data, capacity);
                    if (!more) return read_error(std::move(more).error());
                    raw.append(data, *more);
                    done = *more < capacity;
                }
                std::string text;
                append_utf16(text, raw, big_endian);
                if (text.find('\0') != std::string::npos) return {};
                search_region(text, line, on_line, Region::Last);
                return {};
            }
            if (n >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
                std::memmove(data, data + 3, n - 3);
                n -= 3;
            }
        }
        // A file read whole in one call is looked at once for a match and a
        // NUL together: most files hold neither and are done.
        if (at_end && length == 0 && n > 0 && m_matcher.survey(std::string_view(data, n)) != Matcher::Seen::Match)
            return {};
        // A NUL makes the file binary: nothing of this block is reported.
        if (n > 0 && std::memchr(data + length, 0, n)) return {};
        length += n;
        if (at_end) {
            if (length > 0) search_region(std::string_view(data, length), line, on_line, Region::Last);
            return {};
        }
        // The buffer is full: its whole lines are searched and the rest kept
        // for the next read; a line longer than the buffer grows it.
        auto* last = static_cast<const char*>(::memrchr(data, '\n', length));
        if (!last) continue;
        auto end = static_cast<std::size_t>(last - data) + 1;
        if (!search_region(std::string_view(data, end), line, on_line, Region::More)) return {};
        std::memmove(data, data + end, length - end);
        length -= end;
    }
}

namespace {

// What one walking thread listed, folder by folder.
struct ThreadListing {
    std::vector<FolderRun> runs;
    std::string raw_folder;  // the last run's folder as the walk spelt it
};

struct SharedHits {
    std::mutex mutex;
    std::vector<TextHit> hits;
    std::atomic<bool> stop = false;
};

}  // namespace

TextResult search_folder_text(const std::filesystem::path& folder, const Matcher& matcher,
                              const std::atomic<bool>& cancel, FileList* listed, std::size_t cap) {
    SharedHits shared;
    std::mutex lists_mutex;
    std::vector<std::shared_ptr<ThreadListing>> lists;
    std::atomic<std::size_t> listed_count = 0;
    walk(folder, {.threads = parallel_walk_threads()}, [&]() -> WalkVisitor {
        auto searcher = std::make_shared<LineSearcher>(matcher);
        std::shared_ptr<ThreadListing> mine_listed;
        if (listed) {
            mine_listed = std::make_shared<ThreadListing>();
            std::lock_guard lock(lists_mutex);
            lists.push_back(mine_listed);
        }
        return [&shared, &cancel, &listed_count, cap, searcher, mine_listed](const WalkEntry& file) {
            if (cancel.load()) return WalkAction::Quit;
            const bool listing = mine_listed && listed_count.load(std::memory_order_relaxed) < cap;
            if (listing) {
                // A folder's files come one after the other: only its name is kept per file.
                std::string_view name(file.name);
                std::string_view in = file.relative.substr(0, file.relative.size() - name.size());
                if (!in.empty()) in.remove_suffix(1);
                auto& runs = mine_listed->runs;
                if (runs.empty() || mine_listed->raw_folder != in) {
                    mine_listed->raw_folder.assign(in);
                    runs.push_back({slash_path(in), {}});
                }
                runs.back().names.push_back(slash_path(name));
                listed_count.fetch_add(1, std::memory_order_relaxed);
            }
            if (shared.stop.load()) return listing ? WalkAction::Continue : WalkAction::Quit;
            std::vector<TextHit> mine;
            {
                // A pipe swapped in since the listing is passed over, never waited on.
                auto opened = platform::ListedFile::open(file.folder_fd, file.name);
                if (!opened) return WalkAction::Continue;
                std::string path;
                // A read error only costs the hits after it. A line that is not
                // UTF-8 is passed over alone: only a NUL makes the file binary.
                (void)searcher->search_file(*opened, [&](std::uint64_t number, std::string_view line) {
                    if (!base::is_valid_utf8(line)) return true;
                    if (path.empty()) path = slash_path(file.relative);
                    auto text = base::first_chars(base::trim_unicode_space_end(line), MAX_HIT_TEXT_CHARS);
                    mine.push_back({path, std::string(text), number});
                    return mine.size() < MAX_TEXT_HITS;
                });
            }
            if (mine.empty()) return WalkAction::Continue;
            std::lock_guard lock(shared.mutex);
            std::move(mine.begin(), mine.end(), std::back_inserter(shared.hits));
            if (shared.hits.size() >= MAX_TEXT_HITS) {
                shared.stop.store(true);
                return listing ? WalkAction::Continue : WalkAction::Quit;
            }
            return WalkAction::Continue;
        };
    });
    if (listed) {
        listed->clear();
        std::vector<FolderRun> runs;
        for (const auto& list : lists) std::move(list->runs.begin(), list->runs.end(), std::back_inserter(runs));
        append_in_path_order(runs, *listed);
        if (listed->size() >= cap)
            QM_LOG_TO("qm_search::file_index", base::log::Level::Warn, "file index capped at {} files for {}", cap,
                      folder.string());
        if (listed->size() > cap) listed->resize(cap);
    }
    TextResult result;
    result.hits = std::move(shared.hits);
    std::stable_sort(result.hits.begin(), result.hits.end(), [](const TextHit& a, const TextHit& b) {
        if (a.path != b.path) return a.path < b.path;
        return a.line < b.line;
    });
    result.capped = result.hits.size() >= MAX_TEXT_HITS;
    if (result.hits.size() > MAX_TEXT_HITS) result.hits.resize(MAX_TEXT_HITS);
    return result;
}

base::Result<TextResult> search_text(const std::filesystem::path& folder, std::string_view query,
                                     const std::atomic<bool>& cancel, FileList* listed) {
    if (base::is_blank(query)) return TextResult{};
    auto matcher = Matcher::literal(query);
    if (!matcher) return std::unexpected(std::move(matcher.error()));
    return search_folder_text(folder, *matcher, cancel, listed);
}

}  // namespace search
