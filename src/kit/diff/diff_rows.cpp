/*
 * Turns the lines of a diff into rows with a kind, a text and optional line numbers, and marks
 * which bytes differ between a removed line and the added line it is paired with. Both diff_rows()
 * overloads go through build_rows(), which first numbers the lines and then pairs the runs. A pair
 * reaches word_changes() directly or through a cache kept per thread. There the texts are split
 * into tokens, the shared ends are set aside and an edit script is found for the middle. Two
 * helpers read a hunk header's start line and measure the width of the number column.
 */
#include "kit/diff/diff_rows.h"

#include <charconv>
#include <functional>
#include <span>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"

namespace kit {

namespace {

void apply_cached_word_changes(DiffRow& old_row, DiffRow& new_row);
void apply_word_changes(DiffRow& old_row, DiffRow& new_row);

// Every tab becomes four spaces whatever its column, so "a\tb" turns into "a", four spaces and
// "b". The word comparison runs on this expanded text, so its byte ranges fit the row's text and
// not the original line.
std::string without_tabs(std::string_view text) {
    std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    for (; tab != std::string_view::npos; tab = text.find('\t', at)) {
        out.append(text.substr(at, tab - at));
        out += "    ";
        at = tab + 1;
    }
    out.append(text.substr(at));
    return out;
}

// A line's sign is one byte; anything else decodes as a character.
base::Utf8Char first_char(std::string_view view) {
    // The view must not be empty; build_rows() deals with empty lines before it calls this.
    const auto b = static_cast<unsigned char>(view[0]);
    if (b < 0x80) return {static_cast<char32_t>(b), 1};
    return base::decode_utf8(view, 0);
}

template <class Line>
std::vector<DiffRow> build_rows(std::span<const Line> lines, std::optional<LineStarts> starts, WordCache cache) {
    std::vector<DiffRow> rows;
    rows.reserve(lines.size());
    std::uint32_t old_line = starts ? starts->first : 1;
    std::uint32_t new_line = starts ? starts->second : 1;
    // Without starts the counters still run, but the rows get no numbers.
    const auto numbered = [&](std::uint32_t n) { return starts ? std::optional<std::uint32_t>(n) : std::nullopt; };
    for (const Line& line : lines) {
        const std::string_view view(line);
        DiffRow row;
        // An empty line has no sign to read and counts as an unchanged line, so it advances both
        // counters.
        if (view.empty()) {
            row.old_line = numbered(old_line++);
            row.new_line = numbered(new_line++);
            rows.push_back(std::move(row));
            continue;
        }
        const base::Utf8Char first = first_char(view);
        const std::string_view rest = view.substr(first.length);
        // Unchanged lines advance both counters, added and removed lines their own, and notes
        // neither. With starts 10 and 20, the lines " a", "-b", "+c", " d" get old and new numbers
        // 10/20, 11/none, none/21 and 12/22.
        switch (first.code_point) {
            case U'+':
                row.kind = RowKind::Added;
                row.text = without_tabs(rest);
                row.new_line = numbered(new_line++);
                break;
            case U'-':
                row.kind = RowKind::Removed;
                row.text = without_tabs(rest);
                row.old_line = numbered(old_line++);
                break;
            case U'\\':
                row.kind = RowKind::Note;
                // Drops the leading backslashes and spaces. When nothing else is left the search
                // returns npos, and the min turns that into an empty text where substr would
                // throw.
                row.text = std::string(view.substr(std::min(view.find_first_not_of("\\ "), view.size())));
                break;
            default:
                row.text = without_tabs(rest);
                row.old_line = numbered(old_line++);
                row.new_line = numbered(new_line++);
                break;
        }
        rows.push_back(std::move(row));
    }
    // Each run of removed rows is compared with the run of added rows right
    // after it, line by line; anything between the runs stops the pairing.
    std::size_t at = 0;
    while (at < rows.size()) {
        if (rows[at].kind != RowKind::Removed) {
            ++at;
            continue;
        }
        std::size_t removed = 0;
        while (at + removed < rows.size() && rows[at + removed].kind == RowKind::Removed) ++removed;
        std::size_t added = 0;
        while (at + removed + added < rows.size() && rows[at + removed + added].kind == RowKind::Added) ++added;
        // Rows are paired by position, and those beyond the shorter run stay unmarked: with three
        // removed and two added rows, the third removed row has no partner.
        for (std::size_t k = 0; k < std::min(removed, added); ++k) {
            DiffRow& old_row = rows[at + k];
            DiffRow& new_row = rows[at + removed + k];
            // Lines over the limit keep their row but get no marked ranges, which bounds the cost
            // of the comparison.
            if (old_row.text.size() > max_compared_line || new_row.text.size() > max_compared_line) continue;
            if (cache == WordCache::Kept)
                apply_cached_word_changes(old_row, new_row);
            else
                apply_word_changes(old_row, new_row);
        }
        // At least one removed row was counted, so this always moves forward.
        at += removed + added;
    }
    return rows;
}

struct Token {
    std::size_t start = 0;
    std::size_t length = 0;
};

// Splits a text into alternating runs of spaces and other characters: "a  bc" gives "a", two
// spaces and "bc". The tokens cover the text without gaps, which lets word_changes() find byte
// positions by adding up lengths.
std::vector<Token> tokens_of(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    bool in_space = false;
    while (at < text.size()) {
        const auto b = static_cast<unsigned char>(text[at]);
        const base::Utf8Char c = b < 0x80 ? base::Utf8Char{static_cast<char32_t>(b), 1} : base::decode_utf8(text, at);
        const bool space = b < 0x80 ? (b == ' ' || (b >= 0x09 && b <= 0x0d)) : base::is_unicode_space(c.code_point);
        if (tokens.empty() || space != in_space) tokens.push_back({at, 0});
        tokens.back().length += c.length;
        in_space = space;
        at += c.length;
    }
    return tokens;
}

// Delete stands for a token found only in the old text, Insert for one found only in the new text.
enum class Op : std::uint8_t { Equal, Delete, Insert };

// The shortest edit script of two token lists (Myers), from the front.
std::vector<Op> edit_script(std::string_view a_text, std::span<const Token> a, std::string_view b_text,
                            std::span<const Token> b) {
    // With both lists empty max would be 0 and v two entries long, yet the first step reads
    // index(1), which would then be 2.
    if (a.empty() && b.empty()) return {};
    const auto same = [&](std::size_t i, std::size_t j) {
        return a_text.substr(a[i].start, a[i].length) == b_text.substr(b[j].start, b[j].length);
    };
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    const long max = n + m;
    std::vector<long> v(static_cast<std::size_t>(2 * max + 2), 0);
    std::vector<std::vector<long>> trace;
    const auto index = [&](long k) { return static_cast<std::size_t>(k + max + 1); };
    long found = -1;
    for (long d = 0; d <= max && found < 0; ++d) {
        // The copy is taken before the round changes v, so trace[d] holds exactly what round d
        // started from. The way back below depends on that.
        trace.push_back(v);
        for (long k = -d; k <= d; k += 2) {
            // v holds, for each diagonal k = x - y, the furthest x reached so far. A step comes
            // either from k + 1 as an insert, leaving x as it is, or from k - 1 as a delete,
            // adding one to x. A tie goes to the delete.
            long x = (k == -d || (k != d && v[index(k - 1)] < v[index(k + 1)])) ? v[index(k + 1)] : v[index(k - 1)] + 1;
            long y = x - k;
            while (x < n && y < m && same(static_cast<std::size_t>(x), static_cast<std::size_t>(y))) {
                ++x;
                ++y;
            }
            v[index(k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Walks back from the end of both lists, so the steps come out in reverse and are turned round
    // at the end. For one token replaced by another, it collects Insert, then Delete, and returns
    // Delete, Insert.
    std::vector<Op> ops;
    long x = n;
    long y = m;
    for (long d = found; d > 0; --d) {
        const std::vector<long>& before = trace[static_cast<std::size_t>(d)];
        const long k = x - y;
        // Must stay the same choice as in the forward search, ties included, or the walk would
        // leave the path that was found.
        const bool down = k == -d || (k != d && before[index(k - 1)] < before[index(k + 1)]);
        const long prev_k = down ? k + 1 : k - 1;
        const long prev_x = before[index(prev_k)];
        const long prev_y = prev_x - prev_k;
        // Undoes the equal tokens that followed this round's edit, stopping just after the edit
        // itself: one further in y for an insert, one further in x for a delete.
        while (x > prev_x + (down ? 0 : 1) && y > prev_y + (down ? 1 : 0)) {
            ops.push_back(Op::Equal);
            --x;
            --y;
        }
        ops.push_back(down ? Op::Insert : Op::Delete);
        x = prev_x;
        y = prev_y;
    }
    // What is left belongs to round 0, which has no edits, just equal tokens from the start.
    while (x > 0 && y > 0) {
        ops.push_back(Op::Equal);
        --x;
        --y;
    }
    return {ops.rbegin(), ops.rend()};
}

// Ranges must come in rising order. One that starts where the last ended is merged into it, so
// neighbouring changed tokens become a single mark.
void add_range(std::vector<ByteRange>& ranges, std::size_t start, std::size_t length) {
    if (!ranges.empty() && ranges.back().end == start)
        ranges.back().end += length;
    else
        ranges.push_back({start, start + length});
}

using WordChanges = std::optional<std::pair<std::vector<ByteRange>, std::vector<ByteRange>>>;

// Both texts are kept so that a hit can be told from a hash collision. An absent result is stored
// as well, so pairs that are too different are not compared again.
struct CachedPair {
    std::string old_text;
    std::string new_text;
    WordChanges result;
};

// One cache per thread needs no lock, but word_cache_size() therefore counts the calling thread's
// entries alone.
std::unordered_multimap<std::uint64_t, CachedPair>& word_cache() {
    thread_local std::unordered_multimap<std::uint64_t, CachedPair> cache;
    return cache;
}

std::uint64_t pair_hash(std::string_view a, std::string_view b) {
    const std::uint64_t h = std::hash<std::string_view>{}(a);
    return h ^ (std::hash<std::string_view>{}(b) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

void apply_cached_word_changes(DiffRow& old_row, DiffRow& new_row) {
    auto& cache = word_cache();
    const std::uint64_t key = pair_hash(old_row.text, new_row.text);
    const WordChanges* result = nullptr;
    for (auto [it, end] = cache.equal_range(key); it != end; ++it) {
        if (it->second.old_text == old_row.text && it->second.new_text == new_row.text) {
            result = &it->second.result;
            break;
        }
    }
    if (!result) {
        // A full cache is emptied as a whole rather than entry by entry. This has to happen before
        // the insertion, as the result pointer leads into the map.
        if (cache.size() >= word_cache_limit) cache.clear();
        auto it = cache.emplace(key, CachedPair{old_row.text, new_row.text, word_changes(old_row.text, new_row.text)});
        result = &it->second.result;
    }
    if (!*result) return;
    // Copied, not moved, because the entry stays in the cache for later calls.
    old_row.changed = (*result)->first;
    new_row.changed = (*result)->second;
}

void apply_word_changes(DiffRow& old_row, DiffRow& new_row) {
    WordChanges result = word_changes(old_row.text, new_row.text);
    if (!result) return;
    old_row.changed = std::move(result->first);
    new_row.changed = std::move(result->second);
}

}  // namespace

WordChanges word_changes(std::string_view old_text, std::string_view new_text) {
    const std::vector<Token> a = tokens_of(old_text);
    const std::vector<Token> b = tokens_of(new_text);
    // The tokens both ends share are equal in any shortest script; only
    // the middle is searched.
    const auto same = [&](std::size_t i, std::size_t j) {
        return old_text.substr(a[i].start, a[i].length) == new_text.substr(b[j].start, b[j].length);
    };
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && same(prefix, prefix)) ++prefix;
    std::size_t suffix = 0;
    // The suffix may not reach into the prefix. For "a a" against "a", the prefix takes the sole
    // new token; without the bound it would be counted a second time from the end.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           same(a.size() - 1 - suffix, b.size() - 1 - suffix))
        ++suffix;
    std::vector<Op> ops(prefix, Op::Equal);
    const std::vector<Op> middle =
        edit_script(old_text, std::span<const Token>(a).subspan(prefix, a.size() - prefix - suffix), new_text,
                    std::span<const Token>(b).subspan(prefix, b.size() - prefix - suffix));
    ops.insert(ops.end(), middle.begin(), middle.end());
    ops.insert(ops.end(), suffix, Op::Equal);
    std::size_t equal = 0;
    for (Op op : ops) equal += op == Op::Equal ? 1 : 0;
    // Twice the equal tokens over all tokens of both texts, with runs of spaces counted too. "foo
    // bar" and "foo baz" share 2 of 3 tokens each, so 4 / 6, about 0.67. Two empty texts count as
    // alike, which avoids dividing by zero.
    const float similarity =
        a.empty() && b.empty() ? 1.0f : 2.0f * static_cast<float>(equal) / static_cast<float>(a.size() + b.size());
    // Below this the lines have too little in common, and the rows stay without marked ranges.
    if (similarity < 0.35f) return std::nullopt;
    std::pair<std::vector<ByteRange>, std::vector<ByteRange>> ranges;
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t old_at = 0;
    std::size_t new_at = 0;
    // Turns token steps into byte ranges, end exclusive. For "foo bar" and "foo baz" the steps are
    // Equal, Equal, Delete, Insert, which gives 4 to 7 on both sides.
    for (Op op : ops) {
        switch (op) {
            case Op::Equal:
                old_at += a[i++].length;
                new_at += b[j++].length;
                break;
            case Op::Delete:
                add_range(ranges.first, old_at, a[i].length);
                old_at += a[i++].length;
                break;
            case Op::Insert:
                add_range(ranges.second, new_at, b[j].length);
                new_at += b[j++].length;
                break;
        }
    }
    return ranges;
}

std::size_t word_cache_size() { return word_cache().size(); }

std::vector<DiffRow> diff_rows(std::span<const std::string> lines, std::optional<LineStarts> starts, WordCache cache) {
    return build_rows(lines, starts, cache);
}

std::vector<DiffRow> diff_rows(std::span<const std::string_view> lines, std::optional<LineStarts> starts,
                               WordCache cache) {
    return build_rows(lines, starts, cache);
}

// For "@@ -12,3 +14,4 @@" the sign '-' gives 12 and '+' gives 14. The first word with the sign
// decides, even when its number does not read.
std::uint32_t hunk_start(std::string_view header, char sign) {
    for (std::string_view word : base::split_unicode_space(header)) {
        if (word.empty() || word.front() != sign) continue;
        std::string_view number = word.substr(1);
        number = number.substr(0, number.find(','));
        if (number.starts_with('+')) number.remove_prefix(1);
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The end must be reached, so "12x" is refused, as is a number too large for 32 bits. Both
        // give 1, like a header without the sign.
        if (number.empty() || error != std::errc{} || end != number.data() + number.size()) return 1;
        return value;
    }
    return 1;
}

std::size_t number_width(std::span<const DiffRow> rows) {
    std::optional<std::uint32_t> largest;
    for (const DiffRow& row : rows) {
        for (const auto& n : {row.old_line, row.new_line})
            if (n && (!largest || *n > *largest)) largest = n;
    }
    // No row has a number, as when diff_rows() got no starts, so the column needs no width.
    if (!largest) return 0;
    std::size_t digits = 1;
    // Counts a digit per division: 120 goes to 12 and then 1, which makes 3.
    for (std::uint32_t n = *largest; n >= 10; n /= 10) ++digits;
    return digits;
}

}  // namespace kit
