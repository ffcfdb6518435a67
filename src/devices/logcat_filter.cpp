/*
 * Turns one line of typed filter text into a set of terms and tests log lines against them.
 * Parsing splits the text at Unicode white space, sorts each token by its prefix and leaves
 * whatever no prefix claims as a plain word. Both matching routines then reject a line at the
 * first kind of term it fails, so kinds combine with "and". Text terms are compared byte for byte
 * through one substring search, which works because parsing folds them with the same lowering that
 * the lines' lowered fields are expected to carry.
 */
#include "devices/logcat_filter.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace devices::logcat {
namespace {

// The tokens are views into `text`, so it must outlive them. `start` is npos while between tokens,
// which makes runs of white space yield no empty tokens.
std::vector<std::string_view> white_space_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    while (at < text.size()) {
        std::size_t here = at;
        const base::Utf8Char c = base::decode_utf8(text, at);
        at += c.length;
        const bool space = u_hasBinaryProperty(static_cast<UChar32>(c.code_point), UCHAR_WHITE_SPACE);
        if (space && start != std::string_view::npos) {
            tokens.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) tokens.push_back(text.substr(start));
    return tokens;
}

#if defined(__SSE2__)
// Where the needle starts among the positions set in `mask`, counted from
// `base`; its first and last bytes are known to agree there.
std::size_t agreeing(const char* text, std::size_t base, unsigned mask, std::string_view needle) {
    // The needles are typed words, a few bytes long: a call to compare them
    // would cost more than the comparing.
    const std::size_t inner = needle.size() - 1;
    // Clearing the lowest set bit each round visits candidates from left to right, so the first
    // full match is also the earliest.
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = base + static_cast<std::size_t>(__builtin_ctz(mask));
        std::size_t i = 1;
        while (i < inner && text[at + i] == needle[i]) ++i;
        // With a two-byte needle `inner` is 1 and the loop above never runs: both bytes were
        // already compared.
        if (i >= inner) return at;
    }
    return std::string_view::npos;
}

// Bit i of the result is set when a needle could start at `at + i`. Both loads read 16 bytes, so
// `at + last_offset + 16` must not pass the end of the text.
unsigned candidates(const char* text, std::size_t at, std::size_t last_offset, __m128i first, __m128i last) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + last_offset));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
}
#endif

bool contains(std::string_view haystack, std::string_view needle) {
    return find_text(haystack, needle) != std::string_view::npos;
}

// `prefix` names `name` when it is all of it, or is followed by one of `ends`.
bool names_process(std::string_view prefix, std::string_view name, std::string_view ends) {
    // With the end ":", "com.a" names "com.a" and "com.a:push" but not "com.ab".
    if (!name.starts_with(prefix)) return false;
    return name.size() == prefix.size() || ends.find(name[prefix.size()]) != std::string_view::npos;
}

}  // namespace

// Refiltering runs this for every term on every kept line, mostly over
// short texts where a general search spends its time getting started. Here
// sixteen positions at a time are tested for the needle's first and last
// bytes, and only where both agree is the rest compared.
std::size_t find_text(std::string_view haystack, std::string_view needle) {
    constexpr std::size_t none = std::string_view::npos;
    const std::size_t size = needle.size();
    // An empty needle is found at 0, so `contains` holds for it on any text.
    if (size == 0) return 0;
    if (haystack.size() < size) return none;
#if defined(__SSE2__)
    // This length gives at least 16 starting positions, which keeps both loads inside the haystack
    // and `positions - 16` from wrapping. Shorter texts and one-byte needles take the general
    // search below.
    if (size >= 2 && haystack.size() >= size + 15) {
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i last = _mm_set1_epi8(needle.back());
        const char* text = haystack.data();
        const std::size_t positions = haystack.size() - size + 1;
        std::size_t at = 0;
        for (; at + 16 <= positions; at += 16)
            if (const unsigned mask = candidates(text, at, size - 1, first, last); mask != 0)
                if (const std::size_t found = agreeing(text, at, mask, needle); found != none) return found;
        if (at == positions) return none;
        // The last block overlaps the one before it; what that one saw is masked out.
        const std::size_t base = positions - 16;
        // For 40 bytes and a needle of 5 there are 36 positions: the loop covers 0 to 31, `base`
        // is 20, and the low 12 bits are cleared so that only 32 to 35 remain.
        const unsigned mask = candidates(text, base, size - 1, first, last) & ~((1U << (at - base)) - 1);
        return mask == 0 ? none : agreeing(text, base, mask, needle);
    }
#endif
    return haystack.find(needle);
}

LogFilter LogFilter::parse(std::string_view text) {
    LogFilter filter;
    for (std::string_view token : white_space_tokens(text)) {
        std::string folded = lower(token);
        std::string_view low = folded;
        if (low.starts_with("tag:")) {
            filter.tags.emplace_back(low.substr(4));
            continue;
        }
        // Has to come before the general '-' case, which would otherwise take the token as an
        // excluded word.
        if (low.size() >= 5 && low.starts_with("-tag:")) {
            filter.not_tags.emplace_back(low.substr(5));
            continue;
        }
        // Tested on the token as typed, and its case is kept, because `matches` compares package
        // terms with the process name exactly. "Package:x" therefore ends up as a plain word.
        if (token.starts_with("package:") || token.starts_with("app:")) {
            std::string_view rest = token.substr(token.starts_with("package:") ? 8 : 4);
            if (!rest.empty()) filter.packages.emplace_back(rest);
            continue;
        }
        // A pid that does not parse falls through and is searched for as an ordinary word.
        if (low.starts_with("pid:") && low.size() > 4) {
            if (auto pid = parse_id(low.substr(4))) {
                filter.pids.push_back(*pid);
                continue;
            }
        }
        if (low.size() >= 6 && low.starts_with("level:")) {
            // An unknown level name is dropped and leaves an earlier level in force; of several
            // valid ones the last wins.
            if (auto level = parse_level_name(low.substr(6))) filter.level = level;
            continue;
        }
        if (low == "is:crash") {
            filter.crash = true;
            continue;
        }
        if (low == "is:stacktrace") {
            filter.stack_trace = true;
            continue;
        }
        // A lone "-" is too short for this and becomes a plain word.
        if (low.size() >= 2 && low.starts_with('-')) {
            filter.not_words.emplace_back(low.substr(1));
            continue;
        }
        // `low` views `folded`, so the move has to be the last use of either.
        filter.words.push_back(std::move(folded));
    }
    return filter;
}

bool LogFilter::matches(const LogLine& line, const std::string* process,
                        const std::vector<std::string>& own_packages) const {
    if (level && line.level < *level) return false;
    if (!packages.empty()) {
        // A line whose process is unknown cannot satisfy a package term.
        if (!process) return false;
        bool named = std::ranges::any_of(packages, [&](const std::string& term) {
            if (term == "mine")
                return std::ranges::any_of(own_packages,
                                           [&](const std::string& own) { return names_process(own, *process, ".:"); });
            // "mine" also accepts a '.' after an own package, so "com.a" covers "com.a.debug"; a
            // typed name accepts only ':' there.
            return names_process(term, *process, ":");
        });
        if (!named) return false;
    }
    if (!pids.empty() && std::ranges::find(pids, line.pid) == pids.end()) return false;
    if (crash && !is_crash_line(line)) return false;
    if (stack_trace && !is_stack_trace_line(line.message())) return false;
    // One matching tag term is enough, whereas every plain word further down must be found, each
    // in either the tag or the message.
    if (!tags.empty() && std::ranges::none_of(tags, [&](const std::string& t) { return contains(line.tag_lower, t); }))
        return false;
    for (const std::string& t : not_tags)
        if (contains(line.tag_lower, t)) return false;
    for (const std::string& w : not_words)
        if (contains(line.tag_lower, w) || contains(line.message_lower, w)) return false;
    for (const std::string& w : words)
        if (!contains(line.tag_lower, w) && !contains(line.message_lower, w)) return false;
    return true;
}

// Tests level, pids, tags and words only: packages, `crash` and `stack_trace` are not consulted,
// so true says nothing about them. The text must already be lowered, with the tag in its first
// `tag_size` bytes.
bool LogFilter::matches_text(LogLevel line_level, std::uint32_t pid, std::string_view tag_and_message,
                             std::size_t tag_size) const {
    if (level && line_level < *level) return false;
    if (!pids.empty() && std::ranges::find(pids, pid) == pids.end()) return false;
    const std::string_view tag = tag_and_message.substr(0, tag_size);
    if (!tags.empty() && std::ranges::none_of(tags, [&](const std::string& t) { return contains(tag, t); }))
        return false;
    for (const std::string& t : not_tags)
        if (contains(tag, t)) return false;
    for (const std::string& w : not_words)
        if (contains(tag_and_message, w)) return false;
    for (const std::string& w : words)
        if (!contains(tag_and_message, w)) return false;
    return true;
}

bool is_crash_line(const LogLine& line) {
    // Relies on the levels being ordered by severity, as the level test in `matches` does.
    if (line.tag() == "AndroidRuntime") return line.level >= LogLevel::Error;
    if (line.tag() == "libc" || line.tag() == "DEBUG") return line.level == LogLevel::Fatal;
    if (line.tag() == "ActivityManager") return line.message().starts_with("ANR in ");
    return false;
}

bool is_stack_trace_line(std::string_view message) {
    auto first = message.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) return false;
    message.remove_prefix(first);
    if (message.size() < 3) return false;
    // The parenthesis keeps ordinary sentences that begin with "at " from counting as frames.
    if (message.starts_with("at ")) return contains(message, "(");
    if (message.starts_with("Caused by:")) return true;
    // Accepts "... 12 more"; what stands between the two ends is not checked.
    return message.starts_with("... ") && message.ends_with(" more");
}

}  // namespace devices::logcat
