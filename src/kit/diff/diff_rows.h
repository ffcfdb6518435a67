#pragma once

// The display rows of one unified-diff hunk: each marked line becomes a row
// with its kind, its text ready to draw (tabs as four spaces), its numbers
// in the old and new file, and the byte ranges of the words that changed
// between a removed line and the added line that replaced it. Pure, apart
// from a per-thread cache of compared pairs, so it is called freely while
// views draw and on background threads alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

enum class RowKind : std::uint8_t { Context = 0, Added = 1, Removed = 2, Note = 3 };

// [start, end) into a row's text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct DiffRow {
    std::string text;
    // Increasing and never touching; only compared removed and added rows have them.
    std::vector<ByteRange> changed;
    std::optional<std::uint32_t> old_line;
    std::optional<std::uint32_t> new_line;
    RowKind kind = RowKind::Context;
    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

// (old start, new start).
using LineStarts = std::pair<std::uint32_t, std::uint32_t>;

// Whether compared pairs go through this thread's cache: rows drawn again
// at every frame keep it, rows made once and kept skip it.
enum class WordCache : std::uint8_t { Kept, Skipped };

// One row per line, each line with its one-character marker and without its
// line break. Without starts no row carries a number.
std::vector<DiffRow> diff_rows(std::span<const std::string> lines, std::optional<LineStarts> starts,
                               WordCache cache = WordCache::Kept);
std::vector<DiffRow> diff_rows(std::span<const std::string_view> lines, std::optional<LineStarts> starts,
                               WordCache cache = WordCache::Kept);

// The first line of one side of a hunk from its "@@" line: `sign` is '-' for
// the old side and '+' for the new one; 1 when the header does not say.
std::uint32_t hunk_start(std::string_view header, char sign);

// The digits of the largest line number of the rows (of each row the larger
// of its numbers), 0 when no row has one: the width of the number gutter.
std::size_t number_width(std::span<const DiffRow> rows);

// Pairs longer than this on either side are not compared word by word.
inline constexpr std::size_t max_compared_line = 400;
// The per-thread cache of compared pairs is emptied when it would grow past this.
inline constexpr std::size_t word_cache_limit = 4096;
// Hunks are drawn with at most this many rows.
inline constexpr std::size_t max_hunk_rows = 300;

// The changed words of a removed and an added text, none when the two are
// too different to be worth highlighting. Uncached.
std::optional<std::pair<std::vector<ByteRange>, std::vector<ByteRange>>> word_changes(std::string_view old_text,
                                                                                      std::string_view new_text);
// How many pairs this thread's cache holds, for tests.
std::size_t word_cache_size();

}  // namespace kit
