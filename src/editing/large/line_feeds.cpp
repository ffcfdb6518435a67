/*
 * Counts line feeds up to a chosen one and lower-cases ASCII letters, handling whole blocks of
 * bytes at once. The scans build a mask of the line feeds in a block and use its population count
 * to pass over blocks that end before the wanted one. The AVX2 loop hands its offset and running
 * count to the portable loop, which finishes the tail.
 */
#include "editing/large/line_feeds.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace editing::large {

namespace {

constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
constexpr std::uint64_t k_high = 0x8080808080808080ULL;

std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high bit of every byte of the word that is a line feed, exactly (no
// carries between bytes).
std::uint64_t line_feed_bits(std::uint64_t word) {
    const std::uint64_t x = word ^ (k_ones * '\n');
    // A line feed makes its byte of x zero. Adding 0x7F to the low seven bits sets the high bit
    // unless they are all zero, and the largest sum, 0xFE, cannot spill into the next byte.
    return ~(((x & ~k_high) + ~k_high) | x) & k_high;
}

// Where the (k+1)th set bit of a mask is.
unsigned nth_bit(std::uint64_t mask, std::size_t k) {
    for (; k > 0; --k) mask &= mask - 1;
    return static_cast<unsigned>(std::countr_zero(mask));
}

LineFeedScan scan_portable(std::string_view data, std::size_t wanted, std::size_t at, std::size_t count) {
    const char* p = data.data();
    const std::size_t size = data.size();
    for (; at + 8 <= size; at += 8) {
        const std::uint64_t bits = line_feed_bits(load_word(p + at));
        const auto found = static_cast<std::size_t>(std::popcount(bits));
        // The mask's bits sit at 7, 15, 23 and so on, hence the division. With wanted 5, count 3
        // and line feeds in bytes 2 and 6, nth_bit(bits, 1) is 55, which is byte 6.
        if (count + found >= wanted) return {wanted, at + nth_bit(bits, wanted - count - 1) / 8};
        count += found;
    }
    for (; at < size; ++at) {
        if (p[at] == '\n' && ++count == wanted) return {count, at};
    }
    return {count, size};
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) LineFeedScan scan_avx2(std::string_view data, std::size_t wanted) {
    const char* p = data.data();
    const std::size_t size = data.size();
    const __m256i line_feed = _mm256_set1_epi8('\n');
    std::size_t at = 0;
    std::size_t count = 0;
    for (; at + 64 <= size; at += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32));
        const auto lo_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, line_feed)));
        const auto hi_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, line_feed)));
        const std::uint64_t bits = lo_bits | (static_cast<std::uint64_t>(hi_bits) << 32);
        const auto found = static_cast<std::size_t>(std::popcount(bits));
        if (count + found >= wanted) return {wanted, at + nth_bit(bits, wanted - count - 1)};
        count += found;
    }
    return scan_portable(data, wanted, at, count);
}

const bool k_has_avx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

LineFeedScan scan_line_feeds(std::string_view data, std::size_t wanted) {
    // The loops need wanted to be at least 1, as wanted - count - 1 would wrap at zero.
    if (wanted == 0) return {0, 0};
#if defined(__x86_64__)
    if (k_has_avx2) return scan_avx2(data, wanted);
#endif
    return scan_portable(data, wanted, 0, 0);
}

LineFeedScan scan_line_feeds_portable(std::string_view data, std::size_t wanted) {
    if (wanted == 0) return {0, 0};
    return scan_portable(data, wanted, 0, 0);
}

std::size_t count_line_feeds(std::string_view data) {
    return scan_line_feeds(data, std::numeric_limits<std::size_t>::max()).count;
}

void ascii_lower_in_place(char* data, std::size_t size) {
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = load_word(data + at);
        const std::uint64_t seven = word & ~k_high;
        // Adding 63 sets the high bit from 'A' (65) up, and adding 37 below sets it from 'Z' + 1
        // (91) up. ~word then drops bytes outside ASCII, whose low seven bits may look like a
        // letter.
        const std::uint64_t at_least_a = seven + k_ones * (0x80 - 'A');
        const std::uint64_t above_z = seven + k_ones * (0x80 - 'Z' - 1);
        const std::uint64_t upper = at_least_a & ~above_z & ~word & k_high;
        // Shifting 0x80 right by two gives 0x20, the bit that turns 'A' (0x41) into 'a' (0x61).
        word |= upper >> 2;
        std::memcpy(data + at, &word, sizeof word);
    }
    for (; at < size; ++at) {
        if (data[at] >= 'A' && data[at] <= 'Z') data[at] = static_cast<char>(data[at] | 0x20);
    }
}

}  // namespace editing::large
