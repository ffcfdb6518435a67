#include "devices/logcat_line.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include "base/utf8.h"

namespace devices::logcat {
namespace {

constexpr std::array<std::string_view, 6> level_names = {"Verbose", "Debug", "Info", "Warning", "Error", "Fatal"};

// Decodes one code point at `at`; the input is already valid UTF-8, but a
// stray byte still counts as one character so nothing loops.
UChar32 code_point_at(std::string_view text, std::size_t& at) {
    const base::Utf8Char c = base::decode_utf8(text, at);
    at += c.length;
    return static_cast<UChar32>(c.code_point);
}

bool is_space_at(std::string_view text, std::size_t at, std::size_t& next) {
    // Most of a log is ASCII; only the rest needs ICU's White_Space.
    if (auto byte = static_cast<unsigned char>(text[at]); byte < 0x80) {
        next = at + 1;
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }
    next = at;
    UChar32 c = code_point_at(text, next);
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    std::size_t next = 0;
    while (start < text.size() && is_space_at(text, start, next)) start = next;
    std::size_t end = text.size();
    while (end > start) {
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        if (!is_space_at(text, back, next)) break;
        end = back;
    }
    return text.substr(start, end - start);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Whether any of eight bytes lies outside printable ASCII: below a space,
// the delete character, or past ASCII.
bool has_unprintable(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t below_space = (bytes - ones * 0x20) & ~bytes;
    const std::uint64_t minus_delete = bytes ^ (ones * 0x7F);
    const std::uint64_t delete_char = (minus_delete - ones) & ~minus_delete;
    return ((below_space | delete_char | bytes) & highs) != 0;
}

// Where the run of printable ASCII starting at `at` ends: nearly all of a
// log line, so it is measured eight bytes at a time.
std::size_t printable_end(std::string_view text, std::size_t at) {
    while (at + 8 <= text.size()) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, 8);
        if (has_unprintable(bytes)) break;
        at += 8;
    }
    while (at < text.size() && is_printable_ascii(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

void clean_into(std::string_view raw, std::string& out) {
    out.clear();
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t end = printable_end(raw, at);
        out.append(raw.data() + at, end - at);
        at = end;
        if (at == raw.size()) break;
        std::size_t start = at;
        UChar32 c = code_point_at(raw, at);
        if (c == '\t') {
            out.push_back(' ');
        } else if (c == 0x1B) {
            if (at < raw.size() && raw[at] == '[') {
                ++at;
                while (at < raw.size() && !is_ascii_letter(raw[at]) && raw[at] != '~') ++at;
                if (at < raw.size()) ++at;
            } else if (at < raw.size()) {
                code_point_at(raw, at);
            }
        } else if (c == 0xFEFF || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            // dropped
        } else if (c == 0xFFFD && raw.substr(start, 3) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(raw.substr(start, at - start));
        }
    }
}

bool is_ascii(std::string_view text) {
    // No early exit, so the compiler can take the bytes many at a time.
    unsigned char seen = 0;
    for (char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

constexpr std::optional<LogLevel> level_of_letter(std::string_view word) {
    if (word.size() != 1) return std::nullopt;
    switch (word[0]) {
        case 'V':
            return LogLevel::Verbose;
        case 'D':
            return LogLevel::Debug;
        case 'I':
            return LogLevel::Info;
        case 'W':
            return LogLevel::Warn;
        case 'E':
            return LogLevel::Error;
        case 'F':
        case 'A':
            return LogLevel::Fatal;
        default:
            return std::nullopt;
    }
}

// `level_of_letter` as a table, for the quick path.
constexpr std::uint8_t no_level = 0xFF;
constexpr std::array<std::uint8_t, 256> letter_levels = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(no_level);
    for (const char letter : std::string_view("VDIWEFA"))
        table[static_cast<unsigned char>(letter)] =
            static_cast<std::uint8_t>(*level_of_letter(std::string_view(&letter, 1)));
    return table;
}();

// A line off the format is all message.
void set_unparsed(LogLine& line) {
    line.time_span = {};
    line.tag_span = {};
    line.tag_lower.clear();
    line.message_span = {0, static_cast<std::uint32_t>(line.text.size())};
    lower_into(line.text, line.message_lower);
    line.pid = 0;
    line.tid = 0;
    line.level = LogLevel::Info;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A log has few tags, each on line after line: one that needs ICU to be
// lowered is lowered once per thread and then remembered.
void lower_tag_into(std::string_view tag, std::string& out) {
    if (is_ascii(tag)) return lower_into(tag, out);
    constexpr std::size_t most_remembered = 1024;
    thread_local std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> lowered;
    if (const auto known = lowered.find(tag); known != lowered.end()) {
        out.assign(known->second);
        return;
    }
    lower_into(tag, out);
    if (lowered.size() >= most_remembered) lowered.clear();
    lowered.emplace(tag, out);
}

// `parse_id` without an optional in between: every line reads two ids.
bool read_id(std::string_view text, std::uint32_t& id) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Digits only ever add to the value, so past the range it stays past.
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    id = static_cast<std::uint32_t>(value);
    return true;
}

// `next_word` over cleaned text, which holds no ASCII white space but the
// space itself: a word of printable ASCII is taken without classifying each
// character, anything else goes the whole way.
std::optional<std::string_view> next_clean_word(std::string_view& text) {
    const char* chars = text.data();
    const std::size_t size = text.size();
    std::size_t start = 0;
    while (start < size && chars[start] == ' ') ++start;
    std::size_t end = start;
    while (end < size && static_cast<unsigned char>(chars[end] - '!') <= '~' - '!') ++end;
    if (end == size) return std::nullopt;
    if (chars[end] != ' ') return next_word(text);
    text.remove_prefix(end);
    return std::string_view(chars + start, end - start);
}

#if defined(__SSE2__)
// Whether sixteen bytes at `at` are all a space to a tilde.
bool printable_16(const char* chars, std::size_t at) {
    // Signed bytes: past ASCII is negative, so one range test covers it.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
    const __m128i fits =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
    return _mm_movemask_epi8(fits) == 0xFFFF;
}
#endif

// Whether cleaning would leave the text as it is and a space is its only
// white space: nearly every line of a log. Then it needs no cleaning and
// its words are split at spaces alone. `ascii` tells whether ICU is needed
// to lower it.
bool plain_text(std::string_view text, bool& ascii) {
    const char* chars = text.data();
    const std::size_t size = text.size();
    ascii = true;
    std::size_t at = 0;
    while (at < size) {
#if defined(__SSE2__)
        if (at + 16 <= size) {
            if (printable_16(chars, at)) {
                at += 16;
                continue;
            }
        } else if (size >= 16 && printable_16(chars, size - 16)) {
            return true;
        }
#endif
        const auto byte = static_cast<unsigned char>(chars[at]);
        if (byte < 0x80) {
            if (!is_printable_ascii(byte)) return false;
            ++at;
            continue;
        }
        ascii = false;
        const std::size_t start = at;
        const UChar32 c = code_point_at(text, at);
        // What cleaning drops or replaces, and the white space past ASCII,
        // none of it below U+1680 but for U+0085 and U+00A0.
        if (c <= 0xA0 || c == 0xFEFF || (c == 0xFFFD && text.substr(start, 3) != "\xEF\xBF\xBD")) return false;
        if (c >= 0x1680 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
    }
    return true;
}

// Where `part`, a view into `text` or an empty one, lies in it.
TextSpan span_in(std::string_view text, std::string_view part) {
    if (part.empty()) return {};
    return {static_cast<std::uint32_t>(part.data() - text.data()), static_cast<std::uint32_t>(part.size())};
}

// Makes room for `size` bytes in a string whose memory is reused. A ring's
// slot is taken by line after line, and later lines run a little longer as
// their counters gain digits: a quarter to spare saves growing the string
// again for each of them.
void make_room(std::string& out, std::size_t size) {
    if (out.capacity() < size) out.reserve(size + size / 4 + 8);
}

// Eight ASCII bytes lowered at once: a byte from 'A' to 'Z' gains 0x20.
std::uint64_t lower_ascii_8(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t from_a = bytes + ones * (0x80 - 'A');
    const std::uint64_t past_z = bytes + ones * (0x80 - 'Z' - 1);
    return bytes | (((from_a ^ past_z) & highs) >> 2);
}

// Lowers `size` ASCII bytes from `from` into `into`. Lowering a byte twice
// changes nothing, so the last stretch overlaps the one before instead of
// going byte by byte.
void lower_ascii_bytes(const char* from, std::size_t size, char* into) {
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
        const __m128i past_z = _mm_set1_epi8(static_cast<char>(-0x80 + 26));
        const __m128i gap = _mm_set1_epi8('a' - 'A');
        auto lower16 = [&](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), past_z);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(into + at), _mm_or_si128(bytes, _mm_and_si128(upper, gap)));
        };
        for (std::size_t at = 0; at + 16 <= size; at += 16) lower16(at);
        lower16(size - 16);
        return;
    }
#endif
    if (size >= 8) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        head = lower_ascii_8(head);
        tail = lower_ascii_8(tail);
        std::memcpy(into, &head, 8);
        std::memcpy(into + size - 8, &tail, 8);
        return;
    }
    for (std::size_t at = 0; at < size; ++at) {
        const auto c = static_cast<unsigned char>(from[at]);
        into[at] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
}

// `lower_into` for text known to be ASCII.
void lower_ascii_into(std::string_view text, std::string& out) {
    const std::size_t size = text.size();
    make_room(out, size);
    out.resize_and_overwrite(size, [&](char* into, std::size_t) {
        lower_ascii_bytes(text.data(), size, into);
        return size;
    });
}

// The fields of a line of `plain_text`, read from the raw line, which the
// line's text is a copy of: reading the copy just written would wait for
// the writes to land.
bool parse_plain_into(std::string_view text, LogLine& line, bool ascii) {
    const char* chars = text.data();
    const std::size_t size = text.size();
    // The words' lengths vary from line to line, so a loop over their bytes
    // guesses its exits wrong; the spaces and colons of the first 64 bytes,
    // which hold the five words and the tag of most lines, are found as
    // masks instead.
    const std::size_t covered = std::min<std::size_t>(size, 64);
    std::uint64_t spaces = 0;
    std::uint64_t colons = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i colon = _mm_set1_epi8(':');
    for (; at + 16 <= covered; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
        spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)))} << at;
        colons |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, colon)))} << at;
    }
#endif
    for (; at < covered; ++at) {
        spaces |= std::uint64_t{chars[at] == ' '} << at;
        colons |= std::uint64_t{chars[at] == ':'} << at;
    }
    const std::uint64_t inside = covered == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << covered) - 1;
    // A word starts where a space, or the line's start, is followed by
    // something else, and ends at the space after it.
    std::uint64_t starts = ~spaces & inside & ((spaces << 1) | 1);
    std::uint64_t ends = spaces & ((~spaces & inside) << 1);
    std::array<std::string_view, 5> words;
    if (std::popcount(ends) >= static_cast<int>(words.size())) {
        for (auto& word : words) {
            const auto start = static_cast<std::size_t>(std::countr_zero(starts));
            at = static_cast<std::size_t>(std::countr_zero(ends));
            word = std::string_view(chars + start, at - start);
            starts &= starts - 1;
            ends &= ends - 1;
        }
    } else {
        at = 0;
        for (auto& word : words) {
            while (at < size && chars[at] == ' ') ++at;
            const std::size_t start = at;
            while (at < size && chars[at] != ' ') ++at;
            if (at == size) return false;
            word = text.substr(start, at - start);
        }
    }
    const auto level = words[4].size() == 1 ? letter_levels[static_cast<unsigned char>(words[4][0])] : no_level;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;
    if (level == no_level || !read_id(words[2], pid) || !read_id(words[3], tid)) return false;
    // The tag ends at the first colon with a space after it; one that
    // straddles the masks' end is searched for the plain way.
    const std::size_t rest = at + 1;
    std::size_t split = std::string_view::npos;
    if (const std::uint64_t found = colons & (spaces >> 1) & (rest < 64 ? ~std::uint64_t{0} << rest : 0); found != 0)
        split = static_cast<std::size_t>(std::countr_zero(found));
    else if (covered < size)
        split = text.find(": ", std::max(rest, covered - 1));
    std::string_view tag = text.substr(rest);
    std::string_view message;
    if (split != std::string_view::npos) {
        tag = text.substr(rest, split - rest);
        message = text.substr(split + 2);
    } else {
        while (tag.ends_with(':')) tag.remove_suffix(1);
    }
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    line.time_span = span_in(text, words[1]);
    line.tag_span = span_in(text, tag);
    line.message_span = span_in(text, message);
    if (ascii) {
        lower_ascii_into(tag, line.tag_lower);
        lower_ascii_into(message, line.message_lower);
    } else {
        lower_tag_into(tag, line.tag_lower);
        lower_into(message, line.message_lower);
    }
    line.pid = pid;
    line.tid = tid;
    line.level = static_cast<LogLevel>(level);
    return true;
}

// "Start proc 4321:name/..." and "Killing 4321:name (...)".
std::optional<std::pair<std::uint32_t, std::string>> pid_colon_name(std::string_view rest) {
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto pid = parse_id(rest.substr(0, colon));
    if (!pid) return std::nullopt;
    std::string_view name = rest.substr(colon + 1);
    name = name.substr(0, std::min(name.find(' '), name.find('/')));
    return std::make_pair(*pid, std::string(name));
}

}  // namespace

std::string_view level_name(LogLevel level) { return level_names.at(static_cast<std::size_t>(level)); }

std::optional<LogLevel> parse_level_name(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::string folded(value);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t i = 0; i < level_names.size(); ++i) {
        std::string name = lower(level_names[i]);
        if (name.starts_with(folded)) return static_cast<LogLevel>(i);
    }
    if (folded == "assert") return LogLevel::Fatal;
    return std::nullopt;
}

std::string lower(std::string_view text) {
    std::string out;
    lower_into(text, out);
    return out;
}

void lower_into(std::string_view text, std::string& out) {
    // ASCII is lowered as it is copied, eight bytes at a time: a byte from
    // 'A' to 'Z' gains 0x20. Anything past ASCII is left to ICU.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    out.resize(text.size());
    char* into = out.data();
    std::size_t at = 0;
    bool ascii = true;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, 8);
        if ((bytes & highs) != 0) {
            ascii = false;
            break;
        }
        const std::uint64_t from_a = bytes + ones * (0x80 - 'A');
        const std::uint64_t past_z = bytes + ones * (0x80 - 'Z' - 1);
        bytes |= ((from_a ^ past_z) & highs) >> 2;
        std::memcpy(into + at, &bytes, 8);
    }
    for (; ascii && at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) ascii = false;
        into[at] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
    if (ascii) return;
    // A line's text is short: its UTF-16 forms fit on the stack, and only a
    // long one takes memory. Never more UTF-16 units than UTF-8 bytes.
    constexpr std::size_t on_stack = 512;
    std::array<UChar, on_stack> wide_stack;
    std::array<UChar, on_stack + 32> folded_stack;
    std::u16string wide_heap;
    std::u16string folded_heap;
    UChar* wide = wide_stack.data();
    if (text.size() > on_stack) {
        wide_heap.resize(text.size());
        wide = wide_heap.data();
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(wide, static_cast<int32_t>(std::max<std::size_t>(text.size(), 1)), &units, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out.assign(text);
        return;
    }
    UChar* folded = folded_stack.data();
    auto capacity = static_cast<int32_t>(folded_stack.size());
    if (static_cast<std::size_t>(units) + 32 > folded_stack.size()) {
        folded_heap.resize(static_cast<std::size_t>(units) + 32);
        folded = folded_heap.data();
        capacity = static_cast<int32_t>(folded_heap.size());
    }
    int32_t got = u_strToLower(folded, capacity, wide, units, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        folded_heap.assign(static_cast<std::size_t>(got), u'\0');
        folded = folded_heap.data();
        status = U_ZERO_ERROR;
        got = u_strToLower(folded, got, wide, units, "", &status);
    }
    if (U_FAILURE(status)) {
        out.assign(text);
        return;
    }
    out.resize(static_cast<std::size_t>(got) * 3);
    int32_t bytes = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, folded, got, &status);
    if (U_FAILURE(status)) {
        out.assign(text);
        return;
    }
    out.resize(static_cast<std::size_t>(bytes));
}

bool is_separator(std::string_view raw) {
    // Asked of every line; the first byte settles nearly all of them.
    return !raw.empty() && raw[0] == '-' && raw.starts_with("---------");
}

std::optional<std::string_view> next_word(std::string_view& text) {
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < text.size() && is_space_at(text, at, next)) at = next;
    text.remove_prefix(at);
    at = 0;
    while (at < text.size()) {
        if (is_space_at(text, at, next)) {
            std::string_view word = text.substr(0, at);
            text.remove_prefix(at);
            return word;
        }
        at = next;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parse_id(std::string_view text) {
    std::uint32_t id = 0;
    if (!read_id(text, id)) return std::nullopt;
    return id;
}

LogLine parse_line(std::string_view raw) {
    LogLine line;
    parse_line_into(raw, line);
    return line;
}

void parse_line_into(std::string_view raw, LogLine& line) {
    if (bool ascii = true; plain_text(raw, ascii)) {
        make_room(line.text, raw.size());
        line.text.assign(raw);
        if (!parse_plain_into(raw, line, ascii)) set_unparsed(line);
        return;
    }
    clean_into(raw, line.text);
    std::string_view rest = line.text;
    std::array<std::string_view, 5> words;
    for (auto& word : words) {
        auto taken = next_clean_word(rest);
        if (!taken) return set_unparsed(line);
        word = *taken;
    }
    auto level = level_of_letter(words[4]);
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;
    if (!level || !read_id(words[2], pid) || !read_id(words[3], tid)) return set_unparsed(line);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    std::string_view tag;
    std::string_view message;
    if (auto split = rest.find(": "); split != std::string_view::npos) {
        tag = rest.substr(0, split);
        message = rest.substr(split + 2);
    } else {
        tag = rest;
        while (tag.ends_with(':')) tag.remove_suffix(1);
    }
    tag = trim(tag);
    line.time_span = span_in(line.text, words[1]);
    line.tag_span = span_in(line.text, tag);
    line.message_span = span_in(line.text, message);
    lower_tag_into(tag, line.tag_lower);
    lower_into(message, line.message_lower);
    line.pid = pid;
    line.tid = tid;
    line.level = *level;
}

std::optional<std::pair<std::uint32_t, std::string>> process_from_message(std::string_view message) {
    // Asked of every line; hardly any is an announcement.
    if (message.empty() || (message[0] != 'S' && message[0] != 'K' && message[0] != 'P')) return std::nullopt;
    if (message.starts_with("Start proc ")) return pid_colon_name(message.substr(11));
    if (message.starts_with("Killing ")) return pid_colon_name(message.substr(8));
    if (message.starts_with("Process: ")) {
        std::string_view rest = message.substr(9);
        auto split = rest.find(", PID: ");
        if (split == std::string_view::npos) return std::nullopt;
        auto pid = parse_id(trim(rest.substr(split + 7)));
        if (!pid) return std::nullopt;
        return std::make_pair(*pid, std::string(trim(rest.substr(0, split))));
    }
    if (message.starts_with("Process ")) {
        std::string_view rest = message.substr(8);
        auto open = rest.find(" (pid ");
        if (open == std::string_view::npos) return std::nullopt;
        std::string_view after = rest.substr(open + 6);
        auto close = after.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        auto pid = parse_id(after.substr(0, close));
        if (!pid) return std::nullopt;
        std::string_view tail = after.substr(close + 1);
        std::size_t at = 0;
        std::size_t next = 0;
        while (at < tail.size() && is_space_at(tail, at, next)) at = next;
        if (!tail.substr(at).starts_with("has died")) return std::nullopt;
        return std::make_pair(*pid, std::string(rest.substr(0, open)));
    }
    return std::nullopt;
}

}  // namespace devices::logcat
