/*
 * Turns script places such as url:line:column in a text into source file places, by way of source
 * maps. read_source_map scans the JSON once for raw slices of four members, and the mappings slice
 * goes to MappingIndex::build, which walks it in full and keeps sparse marks. A lookup then
 * resumes the same walk, walk_segments, from the nearest mark, so a mark must hold the entire
 * running state at its offset. That walk reads a few bytes ahead, which is why mapping texts get
 * NULs appended before any pointer into them is taken. map_places ties it together: it finds the
 * places, looks each up and splices the results into a copy of the text.
 */
#include "browser/source_maps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "platform/path_looks.h"
#include "platform/paths.h"

namespace browser::devtools {

namespace {

// Gives -1 for any other byte, '=' included, which leaves that byte's entry in char_class at
// broken_class.
constexpr int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Takes a decoded code point, not a byte: 0x85 and 0xA0 also occur as trailing bytes inside longer
// UTF-8 characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Reads a decimal number with at most one leading '+': "+7" gives 7, while "", "+" and "-1" give
// nothing.
std::optional<std::uint32_t> place_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not ensure a fit: 4294967296 passes the check above and is refused here as
    // out of range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Tells whether a normalized path names a file under one of the folders. A ".." part is refused
// before any join, since it could lead back out of the folder the path is joined to.
bool found_in_workspace(const std::string& path, const std::vector<std::filesystem::path>& folders) {
    namespace fs = std::filesystem;
    fs::path p(path);
    for (const auto& part : p)
        if (part == "..") return false;
    // Joining a folder with an absolute path would drop the folder, so an absolute path is instead
    // tested for lying within each folder.
    if (p.is_absolute()) {
        for (const fs::path& folder : folders)
            if (platform::lexically_holds(folder, p) &&
                platform::path_kind(p, platform::Links::Followed) == platform::PathKind::File)
                return true;
        return false;
    }
    for (const fs::path& folder : folders)
        if (platform::path_kind(folder / p, platform::Links::Followed) == platform::PathKind::File) return true;
    return false;
}

}  // namespace

namespace {

// What each byte is in `mappings`: a Base64 digit (0 to 63), a separator,
// the NUL that ends a std::string's text, or nothing usable.
enum : std::uint8_t { comma_class = 64, semicolon_class = 65, end_class = 66, broken_class = 127 };
// The numeric order of the classes carries meaning. Below 32 is a digit that ends a number, 32 to
// 63 a digit with more to follow ('g' is 32), and from comma_class up no digit at all, so one
// comparison answers each question.
constexpr std::array<std::uint8_t, 256> char_class = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(broken_class);
    for (int c = 0; c < 256; ++c)
        if (int digit = base64_digit(static_cast<char>(c)); digit >= 0)
            table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(digit);
    table[static_cast<unsigned char>(',')] = comma_class;
    table[static_cast<unsigned char>(';')] = semicolon_class;
    table[0] = end_class;
    return table;
}();

// Column, source, source line and source column as the segments so far left
// them; wide enough that no run of deltas can overflow unnoticed.
struct Running {
    std::int64_t values[4] = {0, 0, 0, 0};
};

// The largest value a MapSegment field can hold.
constexpr std::uint64_t segment_top = std::numeric_limits<std::uint32_t>::max();
// The quick path in walk_segments reads at[0] to at[4]. With at[0] on the last byte of the text,
// at[4] is the fourth NUL.
constexpr std::size_t mapping_padding = 4;

// The text with room for the NULs that walk_segments reads past its end.
std::string with_room(std::string_view text) {
    std::string out;
    // Only capacity is added here. The NULs are appended later, and this room spares that append
    // from copying a large text again.
    out.reserve(text.size() + mapping_padding);
    out.append(text);
    return out;
}

// One Base64 VLQ whose first digit, of class `c`, is at `at`. Leaves `at`
// past it and `c` the class of the byte there. False when the number is cut
// short or runs past seven digits.
[[gnu::always_inline]] inline bool take_number(const unsigned char*& at, unsigned& c, std::int64_t& out) {
    // Each digit carries five bits, lowest first, and bit 32 says another follows. In "gB", g
    // gives 0 and goes on, B gives 1 << 5, so the value is 32. Its lowest bit is the sign and the
    // rest the magnitude: 16. "D" is 3, which reads as -1.
    auto value = static_cast<std::uint64_t>(c & 31);
    // Most deltas are small and take one digit.
    if (c & 32) {
        int shift = 5;
        for (int digits = 1;; ++digits) {
            c = char_class[*++at];
            // At digits == 6 the seventh digit is being read, and it must end the number. The
            // value thus stays within 35 bits, far from overflowing.
            if (c >= comma_class || (digits == 6 && c >= 32)) return false;
            value |= static_cast<std::uint64_t>(c & 31) << shift;
            shift += 5;
            if (!(c & 32)) break;
        }
    }
    // `at` still stands on the number's last digit here, so one step brings it to whatever
    // follows.
    c = char_class[*++at];
    auto magnitude = static_cast<std::int64_t>(value >> 1);
    out = (value & 1) ? -magnitude : magnitude;
    return true;
}

// Walks the segments of `text` from `at`, calling on_segment(next, segment)
// for each usable one (four or five numbers, all in range; `next` is where
// the text goes on after it) and on_line_end(next, state) after
// each ';'. Either may answer false to stop the walk there. False when the
// text is broken. `mapping_padding` NULs must follow `end`, so that a NUL
// ends the text and a segment's first five bytes can be read at once; the
// state lives in locals so that it stays in registers.
template <class OnSegment, class OnLineEnd>
[[gnu::always_inline]] inline bool walk_segments(const char*& at_io, const char* end_of_text, Running& run,
                                                 OnSegment&& on_segment, OnLineEnd&& on_line_end) {
    auto at = reinterpret_cast<const unsigned char*>(at_io);
    const auto end = reinterpret_cast<const unsigned char*>(end_of_text);
    std::int64_t column = run.values[0], source = run.values[1], line = run.values[2], source_column = run.values[3];
    // Each way out of the walk goes through here, so the caller's position and state are written
    // back whether the walk ended, was stopped or failed.
    auto leave = [&](bool whole) {
        at_io = reinterpret_cast<const char*>(at);
        run = Running{{column, source, line, source_column}};
        return whole;
    };
    while (true) {
        unsigned c = char_class[*at];
        if (c == comma_class) {
            ++at;
            continue;
        }
        if (c == semicolon_class) {
            ++at;
            // Only the generated column starts again on each line. Source, source line and source
            // column carry over, which is why a line cannot be decoded without the state at its
            // start.
            column = 0;
            if (!on_line_end(reinterpret_cast<const char*>(at), Running{{column, source, line, source_column}}))
                return leave(true);
            continue;
        }
        // A NUL ends the text only at `end`; one inside the text counts as broken, as does any
        // byte without a class.
        if (c >= comma_class) return leave(c == end_class && at == end);
        std::int64_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        bool four = false;
        // Four one-digit numbers and a separator: the common segment, read
        // without a branch per number.
        if (c < 32) {
            unsigned c1 = char_class[at[1]], c2 = char_class[at[2]], c3 = char_class[at[3]];
            // The OR is below 32 just when all three classes are, so one test covers them. "AACA,"
            // passes and reads as 0, 0, 1, 0. "AAgB" does not, as g announces another digit, and
            // goes number by number below.
            if ((c1 | c2 | c3) < 32 && char_class[at[4]] >= comma_class) {
                auto small = [](unsigned digit) {
                    auto magnitude = static_cast<std::int64_t>(digit >> 1);
                    return (digit & 1) ? -magnitude : magnitude;
                };
                d0 = small(c);
                d1 = small(c1);
                d2 = small(c2);
                d3 = small(c3);
                // Leaves `at` on the separator, where take_number would have left it, so both ways
                // meet in the same state.
                at += 4;
                four = true;
            }
        }
        // On the slower way `c` is the class of the byte after the number just read; below
        // comma_class it means the segment has another number.
        if (four) {
        } else if (!take_number(at, c, d0)) {
            return leave(false);
        } else if (c < comma_class) {
            if (!take_number(at, c, d1)) return leave(false);
            if (c < comma_class) {
                if (!take_number(at, c, d2)) return leave(false);
                if (c < comma_class) {
                    if (!take_number(at, c, d3)) return leave(false);
                    four = true;
                    // The name index, and anything after it, is read past.
                    while (c < comma_class) {
                        std::int64_t ignored = 0;
                        if (!take_number(at, c, ignored)) return leave(false);
                    }
                }
            }
        }
        if (__builtin_add_overflow(column, d0, &column)) return leave(false);
        // A segment of fewer than four numbers moves the generated column, which later segments
        // build on, but is not reported.
        if (!four) continue;
        if (__builtin_add_overflow(source, d1, &source) || __builtin_add_overflow(line, d2, &line) ||
            __builtin_add_overflow(source_column, d3, &source_column))
            return leave(false);
        // A negative value shows as a huge one here.
        if (static_cast<std::uint64_t>(column | source | line | source_column) > segment_top) continue;
        const MapSegment segment{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(source),
                                 static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(source_column)};
        // A stop asked for by the callback is no error, so the walk still answers true.
        if (!on_segment(reinterpret_cast<const char*>(at), segment)) return leave(true);
    }
}

// A usable segment's values are the running state at its end, so decoding can resume right after
// it from these alone.
Running running_after(const MapSegment& s) {
    return Running{{s.generated_column, s.source, s.source_line, s.source_column}};
}

// Compares columns only. Together with a stable sort, segments of equal column keep their order in
// the text, and lookups take the last of them.
bool by_column(const MapSegment& a, const MapSegment& b) { return a.generated_column < b.generated_column; }

// Segments of one line, from a state at `at` up to the line's end.
std::optional<std::vector<MapSegment>> line_segments(const std::string& text, const char* at, Running run) {
    // `text` must already carry its padding, which is taken off below to find the real end.
    // Stopping at ';' counts as success, so an empty result means the line itself is broken.
    std::vector<MapSegment> line;
    bool whole = walk_segments(
        at, text.data() + text.size() - mapping_padding, run,
        [&](const char*, const MapSegment& segment) {
            line.push_back(segment);
            return true;
        },
        [](const char*, const Running&) { return false; });
    if (!whole) return std::nullopt;
    // Built scripts list their segments in order; only a stray line pays for the sort.
    if (!std::is_sorted(line.begin(), line.end(), by_column)) std::stable_sort(line.begin(), line.end(), by_column);
    return line;
}

// A lookup decodes at most this many usable segments after its mark.
constexpr std::size_t segments_per_mark = 16;

}  // namespace

// Unpacks every line at once, where MappingIndex keeps marks. It starts with one line and adds one
// per ';', so an empty text gives one empty line and ";;" gives three.
std::optional<std::vector<std::vector<MapSegment>>> decode_mappings(std::string_view mappings) {
    std::vector<std::vector<MapSegment>> lines(1);
    std::string text = with_room(mappings);
    text.append(mapping_padding, '\0');
    // Taken only after the append, which may move the string's buffer.
    const char* at = text.data();
    Running run;
    bool whole = walk_segments(
        at, text.data() + mappings.size(), run,
        [&](const char*, const MapSegment& segment) {
            lines.back().push_back(segment);
            return true;
        },
        [&](const char*, const Running&) {
            lines.emplace_back();
            return true;
        });
    if (!whole) return std::nullopt;
    for (auto& line : lines)
        if (!std::is_sorted(line.begin(), line.end(), by_column)) std::stable_sort(line.begin(), line.end(), by_column);
    return lines;
}

// Walks the whole text once, which both checks it and sets the marks. Lines found out of column
// order are decoded a second time and stored sorted, since a binary search over marks needs rising
// columns.
std::optional<MappingIndex> MappingIndex::build(std::string text) {
    MappingIndex index;
    index.m_text = std::move(text);
    index.m_text.append(mapping_padding, '\0');
    // Marks store distances from here and not pointers, as the characters may sit at another
    // address once the index has been moved.
    const char* const begin = index.m_text.data();
    const char* at = begin;
    Running run;
    // The line being read: where it starts, its state there and its order.
    const char* line_start = at;
    // Kept beside line_start so that end_line can decode the line again if it turns out unsorted.
    Running line_run;
    std::uint32_t line = 0;
    std::size_t usable = 0;
    std::uint32_t last_column = 0;
    bool sorted = true;
    // A usable segment takes at least four digits and a separator; a mark
    // more a line is allowed for.
    index.m_marks.reserve(index.m_text.size() / (4 * segments_per_mark));
    // The first line's marks begin at 0. Each end_line adds where the next line's begin, so n
    // lines make n + 1 entries and line i owns the marks from entry i up to entry i + 1.
    index.m_line_marks.push_back(0);
    auto end_line = [&]() __attribute__((always_inline))->bool {
        if (!sorted) {
            // Marks need the line in column order; this one keeps its segments sorted instead.
            index.m_marks.resize(index.m_line_marks.back());
            auto segments = line_segments(index.m_text, line_start, line_run);
            if (!segments) return false;
            index.m_sorted_lines.emplace(line, std::move(*segments));
        }
        index.m_line_marks.push_back(static_cast<std::uint32_t>(index.m_marks.size()));
        ++line;
        usable = 0;
        last_column = 0;
        sorted = true;
        return true;
    };
    bool broken = false;
    bool whole = walk_segments(
        at, index.m_text.data() + index.m_text.size() - mapping_padding, run,
        [&](const char* next, const MapSegment& segment) {
            // Equal columns count as in order. last_column is 0 at the start of a line, so the
            // first segment passes.
            sorted &= segment.generated_column >= last_column;
            last_column = segment.generated_column;
            // Marks go on the 1st, 17th, 33rd usable segment and so on; a line of 40 has three.
            // The first one of a sorted line is thus marked, which line() relies on.
            if (usable % segments_per_mark == 0)
                index.m_marks.push_back({static_cast<std::size_t>(next - begin), segment});
            ++usable;
            return true;
        },
        [&](const char* next, const Running& now) {
            // Stopping the walk from here looks like success to the caller, hence the separate
            // `broken` flag. end_line must also run before line_start and line_run move on, since
            // it may decode the line they describe.
            if (!end_line()) {
                broken = true;
                return false;
            }
            line_start = next;
            line_run = now;
            return true;
        });
    // No ';' follows the last line, so it is closed here. An empty text therefore still has one
    // line.
    if (!whole || broken || !end_line()) return std::nullopt;
    return index;
}

// Gives nothing for a line past the end, or for a column before the line's first usable segment.
std::optional<MapSegment> MappingIndex::segment_at(std::uint32_t line, std::uint32_t column) const {
    if (line >= line_count()) return std::nullopt;
    if (auto sorted = m_sorted_lines.find(line); sorted != m_sorted_lines.end()) {
        const auto& segments = sorted->second;
        // Finds the first segment beyond the column, so the one before it is the last at or before
        // it.
        auto after = std::upper_bound(segments.begin(), segments.end(), column,
                                      [](std::uint32_t c, const MapSegment& s) { return c < s.generated_column; });
        if (after == segments.begin()) return std::nullopt;
        return *(after - 1);
    }
    auto first = m_marks.begin() + m_line_marks[line];
    auto last = m_marks.begin() + m_line_marks[line + 1];
    // With marks at columns 0, 90 and 200 and column 120 asked for, this stops at 200. Decoding
    // then starts from the mark at 90.
    auto after = std::upper_bound(first, last, column,
                                  [](std::uint32_t c, const Mark& m) { return c < m.segment.generated_column; });
    if (after == first) return std::nullopt;
    const Mark& mark = *(after - 1);
    const char* at = m_text.data() + mark.offset;
    Running run = running_after(mark.segment);
    // The walk reports only what comes after the mark, so the mark's own segment is the answer
    // until a later one fits.
    std::optional<MapSegment> found = mark.segment;
    (void)walk_segments(
        at, m_text.data() + m_text.size() - mapping_padding, run,
        [&](const char*, const MapSegment& segment) {
            // A segment at exactly the column still replaces the one before, which agrees with the
            // search in sorted lines. Columns rise in these lines, so the first one beyond ends
            // the walk.
            if (segment.generated_column > column) return false;
            found = segment;
            return true;
        },
        [](const char*, const Running&) { return false; });
    return found;
}

std::vector<MapSegment> MappingIndex::line(std::uint32_t line) const {
    if (line >= line_count()) return {};
    if (auto sorted = m_sorted_lines.find(line); sorted != m_sorted_lines.end()) return sorted->second;
    // With unsorted lines dealt with above, an empty range means the line has no usable segment.
    if (m_line_marks[line] == m_line_marks[line + 1]) return {};
    const Mark& mark = m_marks[m_line_marks[line]];
    // The first mark holds the line's first usable segment, and the walk from its offset supplies
    // the others.
    std::vector<MapSegment> segments{mark.segment};
    auto rest = line_segments(m_text, m_text.data() + mark.offset, running_after(mark.segment));
    if (rest) segments.insert(segments.end(), rest->begin(), rest->end());
    return segments;
}

namespace {

// Where a run of string bytes that need no second look ends: anything but
// the quote, the backslash and control bytes. A byte from 0x80 clears
// `plain`. Sixteen bytes at a time, as `mappings` is one such run of
// megabytes.
const char* string_run_end(const char* p, const char* end, bool& plain) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_top = _mm_set1_epi8(0x1F);
    // Only full blocks are loaded, so nothing at or past `end` is read. The loop below takes the
    // remaining bytes, or all of them without SSE2.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // SSE2 has no unsigned byte comparison, and a signed one would take bytes from 0x80 for
        // negative and so for control bytes. A byte equal to its minimum with 0x1F is one of 0x00
        // to 0x1F.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, control_top), bytes);
        __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        int stops = _mm_movemask_epi8(stop);
        // The mask gathers the top bit of each byte, which is set just for bytes from 0x80.
        int wide = _mm_movemask_epi8(bytes);
        if (stops != 0) {
            int before = __builtin_ctz(static_cast<unsigned>(stops));
            // Bytes past the stop are not part of the run and must not clear `plain`. With the
            // stop at byte 5, the mask is 0x1F and keeps bytes 0 to 4.
            if (wide & ((1 << before) - 1)) plain = false;
            return p + before;
        }
        if (wide) plain = false;
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c >= 0x80) plain = false;
    }
    return p;
}

// A map can be tens of megabytes, nearly all of it `mappings` and
// `sourcesContent`; building a JSON tree of it costs far more than decoding
// it. This reader checks the whole text is JSON but keeps only where the
// members it needs stand, and hands the small ones to the JSON library.
class MapScanner {
public:
    // Keeps a view, and scan() hands out views into the same text, so the text must outlive both
    // the scanner and its results.
    explicit MapScanner(std::string_view text) : m_text(text) {}

    // Raw JSON slices: strings still have their quotes and escapes, and a member that was not seen
    // is empty.
    struct Found {
        std::optional<std::string_view> version;
        std::optional<std::string_view> source_root;
        std::optional<std::string_view> sources;
        std::optional<std::string_view> mappings;
        // Whether that value, when a string, holds an escape.
        bool mappings_escaped = false;
    };

    // Only members of the outermost object are matched. value() passes over nested objects whole,
    // so a "sources" inside one of them is not picked up.
    std::optional<Found> scan() {
        // Steps over a UTF-8 byte order mark.
        if (m_text.starts_with("\xEF\xBB\xBF")) m_at = 3;
        space();
        if (!take('{')) return std::nullopt;
        Found found;
        space();
        if (!take('}')) {
            while (true) {
                space();
                std::size_t key_start = m_at;
                if (!string()) return std::nullopt;
                // Includes the quotes, so a key without escapes can be compared as it stands.
                std::string_view key = m_text.substr(key_start, m_at - key_start);
                space();
                if (!take(':')) return std::nullopt;
                space();
                std::size_t value_start = m_at;
                if (!value()) return std::nullopt;
                std::string_view raw = m_text.substr(value_start, m_at - value_start);
                // A later duplicate wins, as with the JSON library.
                if (key == "\"version\"")
                    found.version = raw;
                else if (key == "\"sourceRoot\"")
                    found.source_root = raw;
                else if (key == "\"sources\"")
                    found.sources = raw;
                else if (key == "\"mappings\"") {
                    found.mappings = raw;
                    // m_escaped describes the last string read, which is this value when it is a
                    // string. For an array or object it says nothing about the value as a whole;
                    // read_source_map turns those away before using it.
                    found.mappings_escaped = m_escaped;
                } else if (key.find('\\') != std::string_view::npos) {
                    // An escaped key may still spell one of the four.
                    auto decoded = base::parse_json(key);
                    if (!decoded) return std::nullopt;
                    const std::string& name = decoded->get_ref<const std::string&>();
                    if (name == "version")
                        found.version = raw;
                    else if (name == "sourceRoot")
                        found.source_root = raw;
                    else if (name == "sources")
                        found.sources = raw;
                    else if (name == "mappings") {
                        found.mappings = raw;
                        found.mappings_escaped = m_escaped;
                    }
                }
                space();
                if (take('}')) break;
                if (!take(',')) return std::nullopt;
            }
        }
        space();
        // Anything but white space after the closing brace fails the scan.
        if (m_at != m_text.size()) return std::nullopt;
        return found;
    }

private:
    // Steps forward only on a match, so a failed take can be followed by trying another character.
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void space() {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++m_at;
        }
    }
    static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // Reads one string and leaves m_at after its closing quote. `plain` stays true while only
    // ASCII and short escapes are seen, and then no second pass over the bytes is needed.
    bool string() {
        m_escaped = false;
        if (!take('"')) return false;
        std::size_t start = m_at;
        bool plain = true;
        while (true) {
            // The long runs of `mappings` and of sources' text are plain bytes.
            m_at = static_cast<std::size_t>(string_run_end(m_text.data() + m_at, m_text.data() + m_text.size(), plain) -
                                            m_text.data());
            if (m_at >= m_text.size()) return false;
            char c = m_text[m_at];
            if (c == '"') break;
            // The run ended at neither a quote nor a backslash, so this is a raw control byte,
            // which JSON forbids in strings.
            if (c != '\\') return false;
            m_escaped = true;
            if (m_at + 1 >= m_text.size()) return false;
            char e = m_text[m_at + 1];
            if (e == 'u') {
                if (m_at + 6 > m_text.size()) return false;
                for (std::size_t k = 2; k < 6; ++k)
                    if (!hex(m_text[m_at + k])) return false;
                // Surrogates must pair; the library decides that.
                plain = false;
                m_at += 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                m_at += 2;
            } else {
                return false;
            }
        }
        std::string_view inside = m_text.substr(start, m_at - start);
        ++m_at;
        if (plain) return true;
        // The run search only noted that bytes from 0x80 occur; whether they form valid UTF-8 is
        // settled here.
        if (!base::is_valid_utf8(inside)) return false;
        if (inside.find("\\u") == std::string_view::npos) return true;
        // The slice takes in both quotes, so the library sees a whole JSON string.
        return base::parse_json(m_text.substr(start - 1, m_at - start + 1)).has_value();
    }

    bool number() {
        take('-');
        auto digit = [&] { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; };
        // A leading zero stands alone. In "012" the number ends after 0, and the caller then fails
        // on the 1, which is neither a comma nor a closing bracket.
        if (take('0')) {
        } else if (digit()) {
            while (digit()) ++m_at;
        } else {
            return false;
        }
        if (take('.')) {
            if (!digit()) return false;
            while (digit()) ++m_at;
        }
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digit()) return false;
            while (digit()) ++m_at;
        }
        return true;
    }

    bool word(std::string_view w) {
        // substr cuts off at the end of the text, so a shortened word simply compares unequal.
        if (m_text.substr(m_at, w.size()) != w) return false;
        m_at += w.size();
        return true;
    }

    // One whole value, however deep, without recursion.
    bool value() {
        // The brackets still open, innermost last. Keeping them here lets deep nesting use heap
        // memory and not the call stack.
        std::vector<char> open;
        while (true) {
            space();
            if (m_at >= m_text.size()) return false;
            char c = m_text[m_at];
            bool opened = false;
            if (c == '{' || c == '[') {
                ++m_at;
                open.push_back(c);
                // As deep as the JSON library reads, the map itself counting one.
                if (open.size() + 1 > max_depth) return false;
                space();
                // An empty object or array is a finished value, so it goes on to the step after a
                // value. Otherwise its first member is read next, with the key of an object
                // already consumed.
                if (take(c == '{' ? '}' : ']')) {
                    open.pop_back();
                } else {
                    opened = true;
                    if (c == '{') {
                        if (!string()) return false;
                        space();
                        if (!take(':')) return false;
                    }
                }
            } else if (c == '"') {
                if (!string()) return false;
            } else if (c == 't') {
                if (!word("true")) return false;
            } else if (c == 'f') {
                if (!word("false")) return false;
            } else if (c == 'n') {
                if (!word("null")) return false;
            } else if (!number()) {
                return false;
            }
            if (opened) continue;
            // After a value: close what ended, or go on to the next member.
            while (true) {
                // Nothing is left open, so the value that scan() asked for is complete.
                if (open.empty()) return true;
                space();
                char close = open.back() == '{' ? '}' : ']';
                if (take(close)) {
                    open.pop_back();
                    // A closed container is itself a value in the one around it, so the check
                    // repeats. In "[[1]]" both brackets close in this loop.
                    continue;
                }
                // After a comma another member must follow. "[1,]" fails because number() meets
                // the ']', and "{"a":1,}" because string() meets the '}'.
                if (!take(',')) return false;
                if (open.back() == '{') {
                    space();
                    if (!string()) return false;
                    space();
                    if (!take(':')) return false;
                }
                break;
            }
        }
    }

    // A member's value may therefore nest 127 deep; the 128th open bracket fails.
    static constexpr std::size_t max_depth = 128;
    std::string_view m_text;
    std::size_t m_at = 0;
    // Whether the string read last held an escape.
    bool m_escaped = false;
};

// Decodes a raw value that the scanner has already accepted, so one that starts with a quote also
// ends with one. Without a backslash the bytes between the quotes are the text itself. Any other
// kind of value gives nothing.
std::optional<std::string> json_text(std::string_view raw) {
    if (!raw.starts_with('"')) return std::nullopt;
    std::string_view inside = raw.substr(1, raw.size() - 2);
    if (inside.find('\\') == std::string_view::npos) return std::string(inside);
    auto decoded = base::parse_json(raw);
    if (!decoded || !decoded->is_string()) return std::nullopt;
    return decoded->get<std::string>();
}

}  // namespace

std::optional<SourceMap> read_source_map(std::string_view text) {
    auto found = MapScanner(text).scan();
    if (!found) return std::nullopt;
    // Compares the raw text, so 3.0, the string "3" and an absent version are all refused.
    if (found->version != "3") return std::nullopt;
    std::string root;
    // A sourceRoot that is null or otherwise not a string counts as empty.
    if (found->source_root) root = json_text(*found->source_root).value_or("");
    if (!found->sources || !found->sources->starts_with('[') || !found->mappings || !found->mappings->starts_with('"'))
        return std::nullopt;
    auto sources = base::parse_json(*found->sources);
    if (!sources || !sources->is_array()) return std::nullopt;
    SourceMap map;
    // Decided before the slashes are stripped: a root of "/" becomes empty below but still turns
    // "a.ts" into "/a.ts".
    bool rooted = !root.empty();
    while (root.ends_with('/')) root.pop_back();
    map.sources.reserve(sources->size());
    for (const base::Json& source : *sources) {
        // An entry that is not a string still takes its slot, because segments refer to sources by
        // index.
        std::string entry = source.is_string() ? source.get<std::string>() : std::string();
        // Entries with a scheme or a leading slash are already complete and are not joined to the
        // root.
        bool keep = !rooted || entry.find("://") != std::string::npos || entry.starts_with('/');
        map.sources.push_back(keep ? entry : fmt::format("{}/{}", root, entry));
    }
    std::string_view raw = *found->mappings;
    std::optional<MappingIndex> mappings;
    if (!found->mappings_escaped) {
        // The usual case: the bytes between the quotes are copied once, with room for the NULs
        // that build() appends.
        mappings = MappingIndex::build(with_room(raw.substr(1, raw.size() - 2)));
    } else {
        auto decoded = json_text(raw);
        if (!decoded) return std::nullopt;
        mappings = MappingIndex::build(std::move(*decoded));
    }
    if (!mappings) return std::nullopt;
    map.mappings = std::move(*mappings);
    return map;
}

namespace {

struct FoundPlace {
    // Into the text searched.
    std::string_view url;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::size_t at = 0;
    // Spans url, line and column together, the whole stretch that map_places replaces.
    std::size_t length = 0;
};

// The places with where each stands in the text, so that one pass can
// rewrite them all.
std::vector<FoundPlace> find_places(std::string_view text) {
    std::vector<FoundPlace> found;
    auto consider = [&](std::size_t at, std::string_view piece) {
        if (piece.size() < 7 ||
            !(piece.starts_with("http://") || piece.starts_with("https://") || piece.starts_with("file://")))
            return;
        auto last = piece.rfind(':');
        if (last == std::string_view::npos || last == 0) return;
        auto middle = piece.rfind(':', last - 1);
        if (middle == std::string_view::npos) return;
        auto line = place_number(piece.substr(middle + 1, last - middle - 1));
        auto column = place_number(piece.substr(last + 1));
        if (!line || !column) return;
        found.push_back({piece.substr(0, middle), *line, *column, at, piece.size()});
    };
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Most of a stack is printable ASCII inside its words.
        if (byte > 0x20 && byte < 0x80 && byte != '(' && byte != ')') {
            ++at;
            continue;
        }
        base::Utf8Char c = byte < 0x80 ? base::Utf8Char{byte, 1} : base::decode_utf8(text, at);
        // At least one byte is taken whatever the decoder reports, so the loop moves forward.
        std::size_t length = std::max<std::size_t>(c.length, 1);
        if (is_white_space(c.code_point) || c.code_point == '(' || c.code_point == ')') {
            consider(start, text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    // The last word has no separator after it.
    consider(start, text.substr(start));
    return found;
}

}  // namespace

// Lines and columns are given as written in the text, not shifted to start at 0.
std::vector<StackLocation> stack_locations(std::string_view text) {
    std::vector<StackLocation> places;
    for (const FoundPlace& found : find_places(text))
        places.push_back({std::string(found.url), found.line, found.column});
    return places;
}

std::string normalize_source_path(std::string_view path) {
    std::string_view p = path;
    if (p.starts_with("webpack://")) {
        p.remove_prefix(10);
        if (auto slash = p.find('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
    } else if (p.starts_with("/@fs")) {
        // Returned before the slashes are stripped: "/@fs/home/a.ts" becomes "/home/a.ts", an
        // absolute path that found_in_workspace handles in its own branch.
        return std::string(p.substr(4));
    } else if (auto scheme = p.find("://"); scheme != std::string_view::npos) {
        p.remove_prefix(scheme + 3);
        if (auto slash = p.find('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
    }
    while (p.starts_with("./")) p.remove_prefix(2);
    while (p.starts_with("../")) p.remove_prefix(3);
    while (p.starts_with('/')) p.remove_prefix(1);
    return std::string(p);
}

std::string map_places(std::string_view text, const SourceMaps& maps,
                       const std::vector<std::filesystem::path>& folders) {
    std::string working;
    working.reserve(text.size());
    // Everything before this offset is already in `working`. A place that cannot be mapped is
    // passed over without moving it, so its text is copied unchanged with the next piece.
    std::size_t copied = 0;
    // A stack names few sources many times: each is made a workspace path
    // and looked for once.
    struct Source {
        std::string path;
        bool in_workspace = false;
    };
    std::map<std::pair<const SourceMap*, std::uint32_t>, Source> sources;
    // Separate from `sources`, so that two maps naming the same path still cause only one search
    // of the folders.
    std::map<std::string, bool, std::less<>> in_workspace;
    for (const FoundPlace& place : find_places(text)) {
        auto map = maps.find(place.url);
        if (map == maps.end()) continue;
        if (place.line < 1 || place.line > map->second.mappings.line_count()) continue;
        // Columns count from 1 too, but a column of 0 is taken as the first one.
        std::uint32_t c = place.column == 0 ? 0 : place.column - 1;
        auto segment = map->second.mappings.segment_at(place.line - 1, c);
        if (!segment) continue;
        // Decoding checks only that the index fits 32 bits, not that the map lists such a source.
        if (segment->source >= map->second.sources.size()) continue;
        auto known = sources.find({&map->second, segment->source});
        if (known == sources.end()) {
            std::string path = normalize_source_path(map->second.sources[segment->source]);
            auto looked = in_workspace.find(path);
            if (looked == in_workspace.end())
                looked = in_workspace.emplace(path, found_in_workspace(path, folders)).first;
            known = sources.emplace(std::pair{&map->second, segment->source}, Source{path, looked->second}).first;
        }
        // Back to counting from 1, with the largest value left as it is since adding 1 would wrap
        // to 0.
        auto plus_one = [](std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; };
        working.append(text.substr(copied, place.at - copied));
        working += known->second.path;
        for (std::uint32_t number : {plus_one(segment->source_line), plus_one(segment->source_column)}) {
            // A 32-bit number has at most ten digits, so the conversion has room enough.
            char digits[12];
            auto written = std::to_chars(digits, digits + sizeof digits, number);
            working += ':';
            working.append(digits, written.ptr);
        }
        if (!known->second.in_workspace) working += " (not in the workspace)";
        copied = place.at + place.length;
    }
    // Copies what follows the last replaced place, or the whole text when none was replaced.
    working.append(text.substr(copied));
    return working;
}

}  // namespace browser::devtools
