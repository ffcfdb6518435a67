#include "search/text_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/fd_io.h"
#include "platform/path_facts.h"
#include "search/file_index.h"
#include "search/walk.h"

namespace search {

namespace {

constexpr std::size_t FIRST_BLOCK = 64 * 1024;
// The lines holding the caseless needle's ASCII stretch but not the needle
// after which PCRE2 searches the rest of a region itself.
constexpr std::size_t most_line_misses = 4;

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

// How common a byte is in source text and prose, from 0 (rare) to 10
// (spaces and line ends): capitals, non-ASCII bytes and most signs are rare,
// lower-case letters common, the vowels and "nrst" most.
int byte_commonness(unsigned char c) {
    if (c == ' ' || c == '\n' || c == '\t') return 10;
    if (c >= 'A' && c <= 'Z') return 2;
    if (c >= 0x80 || c < 0x20) return 3;
    if (c >= '0' && c <= '9') return 4;
    if (c >= 'a' && c <= 'z') {
        constexpr std::string_view most = "etaoinsr", middle = "hldcumfpg";
        if (most.find(char(c)) != std::string_view::npos) return 9;
        if (middle.find(char(c)) != std::string_view::npos) return 7;
        return 5;
    }
    constexpr std::string_view common_signs = ".,;:()_-=/*\"'";
    return common_signs.find(char(c)) != std::string_view::npos ? 6 : 3;
}

// Looked for alone, a byte as common as a lower-case letter stops the scan
// so often that searching for the whole needle is faster.
constexpr int rare_enough = 5;

std::optional<std::size_t> rarest_byte(std::string_view needle) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (!best || byte_commonness(static_cast<unsigned char>(needle[i])) <
                         byte_commonness(static_cast<unsigned char>(needle[*best])))
            best = i;
    if (!best || byte_commonness(static_cast<unsigned char>(needle[*best])) > rare_enough) return std::nullopt;
    return best;
}

// A character whose every case partner, as caseless matching sees them,
// is one ASCII byte.
bool has_only_ascii_cases(char32_t c) {
    if (c >= 0x80) return false;
    icu::UnicodeSet partners(static_cast<UChar32>(c), static_cast<UChar32>(c));
    partners.closeOver(USET_CASE_INSENSITIVE);
    return !partners.hasStrings() && partners.getRangeCount() > 0 &&
           partners.getRangeEnd(partners.getRangeCount() - 1) < 0x80;
}

// Shorter stretches inside a longer needle find too many places that PCRE2
// must then look at.
constexpr std::size_t shortest_inner_run = 3;

std::optional<Matcher::AsciiRun> ascii_run_of(std::string_view needle) {
    std::size_t best_at = 0, best_size = 0;
    for (std::size_t at = 0, run_at = 0; at <= needle.size();) {
        bool simple = false;
        std::size_t length = 1;
        if (at < needle.size()) {
            auto ch = base::decode_utf8(needle, at);
            simple = has_only_ascii_cases(ch.code_point);
            length = ch.length;
        }
        if (!simple) {
            if (at - run_at > best_size) best_at = run_at, best_size = at - run_at;
            run_at = at + length;
        }
        at += length;
    }
    const bool whole = best_size == needle.size();
    if (best_size == 0 || (!whole && best_size < shortest_inner_run)) return std::nullopt;
    Matcher::AsciiRun run;
    run.lower = base::ascii_lower(needle.substr(best_at, best_size));
    run.whole = whole;
    // A letter stands for both of its cases, so its commonness is taken in lower case.
    auto commonness = [&](std::size_t i) { return byte_commonness(static_cast<unsigned char>(run.lower[i])); };
    std::vector<std::size_t> places(run.lower.size());
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
    std::stable_sort(places.begin(), places.end(),
                     [&](std::size_t a, std::size_t b) { return commonness(a) < commonness(b); });
    run.first = places[0];
    run.second = places.size() > 1 ? places[1] : places[0];
    auto is_letter = [](char c) { return c >= 'a' && c <= 'z'; };
    run.fold = {static_cast<unsigned char>(is_letter(run.lower[run.first]) ? 0x20 : 0),
                static_cast<unsigned char>(is_letter(run.lower[run.second]) ? 0x20 : 0)};
    return run;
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

struct Matcher::Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;
    ~Compiled() { pcre2_code_free(code); }
};

base::Result<Matcher> Matcher::literal(std::string_view needle, Case mode) {
    if (!base::is_valid_utf8(needle))
        return std::unexpected(base::Error(SearchErrorKind::BadQuery, "The search text is not valid UTF-8."));
    Matcher matcher;
    matcher.m_needle = std::string(needle);
    matcher.m_caseless = mode == Case::Smart && !has_uppercase(needle);
    if (!matcher.m_caseless || !has_cased_characters(needle)) {
        matcher.m_rare_at = rarest_byte(needle);
        return matcher;
    }

    matcher.m_ascii_run = ascii_run_of(needle);
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(needle.data()), needle.size(),
                      PCRE2_LITERAL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS, &code, &offset, nullptr);
    if (!compiled->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        return std::unexpected(base::Error(
            SearchErrorKind::BadQuery,
            fmt::format("The search text cannot be searched for: {}.", reinterpret_cast<const char*>(message))));
    }
    compiled->jit = pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE) == 0;
    matcher.m_compiled = std::move(compiled);
    return matcher;
}

std::optional<std::size_t> Matcher::find_bytes(std::string_view text, std::size_t from) const {
    const std::size_t n = m_needle.size();
    if (from > text.size() || text.size() - from < n) return std::nullopt;
    if (!m_rare_at) {
        auto* at = static_cast<const char*>(::memmem(text.data() + from, text.size() - from, m_needle.data(), n));
        if (!at) return std::nullopt;
        return static_cast<std::size_t>(at - text.data());
    }
    // The rare byte first, then the whole needle around it.
    const std::size_t offset = *m_rare_at;
    const char rare = m_needle[offset];
    const char* const last = text.data() + text.size() - n + offset;  // the rare byte's last possible place
    for (const char* at = text.data() + from + offset; at <= last; ++at) {
        at = static_cast<const char*>(std::memchr(at, rare, static_cast<std::size_t>(last - at) + 1));
        if (!at) return std::nullopt;
        const char* start = at - offset;
        if (std::memcmp(start, m_needle.data(), n) == 0) return static_cast<std::size_t>(start - text.data());
    }
    return std::nullopt;
}

std::optional<std::size_t> Matcher::find_ascii_run(std::string_view text, std::size_t from) const {
    const AsciiRun& run = *m_ascii_run;
    const std::size_t n = run.lower.size();
    if (from > text.size() || text.size() - from < n) return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = text.size() - n;  // the last place the stretch can start
    auto holds_run_at = [&](std::size_t at) {
        for (std::size_t i = 0; i < n; ++i)
            if (base::ascii_lower(static_cast<char>(s[at + i])) != run.lower[i]) return false;
        return true;
    };
    const auto first = static_cast<unsigned char>(run.lower[run.first] | run.fold[0]);
    const auto second = static_cast<unsigned char>(run.lower[run.second] | run.fold[1]);
    std::size_t at = from;
#if defined(__SSE2__)
    // Sixteen starts at once: the two rarest bytes, in either case, each at
    // its own distance from the start; the whole stretch is compared only
    // where both are.
    const __m128i fold_first = _mm_set1_epi8(static_cast<char>(run.fold[0]));
    const __m128i fold_second = _mm_set1_epi8(static_cast<char>(run.fold[1]));
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
    const __m128i want_second = _mm_set1_epi8(static_cast<char>(second));
    for (; at + 15 <= last; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + run.first));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + run.second));
        auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold_first), want_first),
                                            _mm_cmpeq_epi8(_mm_or_si128(b, fold_second), want_second))));
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(bits));
            if (holds_run_at(start)) return start;
        }
    }
#endif
    for (; at <= last; ++at)
        if ((s[at + run.first] | run.fold[0]) == first && (s[at + run.second] | run.fold[1]) == second &&
            holds_run_at(at))
            return at;
    return std::nullopt;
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

struct LineSearcher::Pcre {
    pcre2_match_data* data = nullptr;
    ~Pcre() { pcre2_match_data_free(data); }
};

LineSearcher::LineSearcher(Matcher matcher) : m_matcher(std::move(matcher)) {
    if (auto& compiled = m_matcher.compiled()) {
        m_pcre = std::make_unique<Pcre>();
        m_pcre->data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    }
}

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
    // PCRE2 over [from, end): the subject ends at `end`, so that a search
    // limited to one line does not run on to the region's end.
    auto pcre_find = [&](std::size_t from, std::size_t end) -> std::optional<std::size_t> {
        const auto& compiled = *m_matcher.compiled();
        auto subject = reinterpret_cast<PCRE2_SPTR>(data);
        int rc = compiled.jit ? pcre2_jit_match(compiled.code, subject, end, from, 0, m_pcre->data, nullptr)
                              : pcre2_match(compiled.code, subject, end, from, 0, m_pcre->data, nullptr);
        if (rc < 0) return std::nullopt;
        return static_cast<std::size_t>(pcre2_get_ovector_pointer(m_pcre->data)[0]);
    };
    const auto& run = m_matcher.ascii_run();
    std::size_t misses = 0;
    auto find = [&](std::size_t from) -> std::optional<std::size_t> {
        if (!m_pcre) return m_matcher.find_bytes(region, from);
        if (!run) return pcre_find(from, size);
        // Every match holds the ASCII stretch, so PCRE2 looks only at the
        // lines that hold it; a needle never spans lines.
        for (;;) {
            auto at = m_matcher.find_ascii_run(region, from);
            if (!at || run->whole) return at;
            auto* before = static_cast<const char*>(::memrchr(data + from, '\n', *at - from));
            std::size_t line_start = before ? static_cast<std::size_t>(before - data) + 1 : from;
            auto* after = static_cast<const char*>(std::memchr(data + *at, '\n', size - *at));
            std::size_t line_end = after ? static_cast<std::size_t>(after - data) + 1 : size;
            // Where the stretch is common without the needle, one PCRE2 scan
            // over the rest of the region beats a call per line.
            if (misses == most_line_misses) return pcre_find(line_start, size);
            if (auto found = pcre_find(line_start, line_end)) return found;
            ++misses;
            from = line_end;
        }
    };
    std::size_t pos = 0, counted = 0;
    while (pos < size) {
        auto start = find(pos);
        if (!start) break;
        auto* before = static_cast<const char*>(::memrchr(data + pos, '\n', *start - pos));
        std::size_t line_start = before ? static_cast<std::size_t>(before - data) + 1 : pos;
        line_number += count_newlines(data + counted, line_start - counted);
        auto* after = static_cast<const char*>(std::memchr(data + *start, '\n', size - *start));
        std::size_t line_end = after ? static_cast<std::size_t>(after - data) + 1 : size;
        if (!on_line(line_number, std::string_view(data + line_start, line_end - line_start))) return false;
        counted = line_start;
        pos = line_end;
    }
    // The lines after the last hit of a file's last region are numbered for nothing.
    if (kind == Region::More) line_number += count_newlines(data + counted, size - counted);
    return true;
}

base::Result<void> LineSearcher::search_fd(int fd, const OnLine& on_line) {
    if (m_buffer.size() < FIRST_BLOCK) m_buffer.resize(FIRST_BLOCK);
    auto read_error = [](int error) {
        return std::unexpected(base::Error(fmt::format("Reading the file failed: {}.", base::errno_text(error))));
    };
    std::size_t length = 0;
    std::uint64_t line = 1;
    bool first = true;
    for (;;) {
        if (length == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);
        char* data = m_buffer.data();
        ssize_t got = platform::retry_on_eintr([&] { return ::read(fd, data + length, m_buffer.size() - length); });
        if (got < 0) {
            const int error = errno;
            // The whole lines read before the failure are still searched.
            if (auto* last = static_cast<const char*>(::memrchr(data, '\n', length)))
                search_region(std::string_view(data, static_cast<std::size_t>(last - data) + 1), line, on_line,
                              Region::Last);
            return read_error(error);
        }
        auto n = static_cast<std::size_t>(got);
        if (first && n > 0) {
            first = false;
            auto u = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
            if (n >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
                bool big_endian = u(0) == 0xFE;
                std::string raw(data + 2, n - 2);
                for (;;) {
                    ssize_t more = platform::retry_on_eintr([&] { return ::read(fd, data, m_buffer.size()); });
                    if (more < 0) return read_error(errno);
                    if (more == 0) break;
                    raw.append(data, static_cast<std::size_t>(more));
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
        if (n == 0) {
            if (length > 0) search_region(std::string_view(data, length), line, on_line, Region::Last);
            return {};
        }
        // A NUL makes the file binary: nothing of this block is reported.
        if (std::memchr(data + length, 0, n)) return {};
        length += n;
        // The buffer is filled before it is searched, so that a file that
        // fits is one last region.
        if (length < m_buffer.size()) continue;
        auto* last = static_cast<const char*>(::memrchr(data, '\n', length));
        if (!last) continue;
        auto end = static_cast<std::size_t>(last - data) + 1;
        if (!search_region(std::string_view(data, end), line, on_line, Region::More)) return {};
        std::memmove(data, data + end, length - end);
        length -= end;
    }
}

namespace {

struct SharedHits {
    std::mutex mutex;
    std::vector<TextHit> hits;
    std::atomic<bool> stop = false;
};

}  // namespace

TextResult search_folder_text(const std::filesystem::path& folder, const Matcher& matcher,
                              const std::atomic<bool>& cancel) {
    SharedHits shared;
    walk(folder, {.threads = parallel_walk_threads()}, [&]() -> WalkVisitor {
        auto searcher = std::make_shared<LineSearcher>(matcher);
        return [&shared, &cancel, searcher](const WalkEntry& file) {
            if (shared.stop.load() || cancel.load()) return WalkAction::Quit;
            std::vector<TextHit> mine;
            {
                // A pipe swapped in since the listing is passed over, never waited on.
                const auto opened = platform::open_file_in_folder(file.folder_fd, file.name);
                if (!opened) return WalkAction::Continue;
                std::string path = slash_path(file.relative);
                // A read error only costs the hits after it. A line that is not
                // UTF-8 is passed over alone: only a NUL makes the file binary.
                (void)searcher->search_fd(opened->fd(), [&](std::uint64_t number, std::string_view line) {
                    if (!base::is_valid_utf8(line)) return true;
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
                return WalkAction::Quit;
            }
            return WalkAction::Continue;
        };
    });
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
                                     const std::atomic<bool>& cancel) {
    if (base::is_blank(query)) return TextResult{};
    auto matcher = Matcher::literal(query);
    if (!matcher) return std::unexpected(std::move(matcher.error()));
    return search_folder_text(folder, *matcher, cancel);
}

}  // namespace search
