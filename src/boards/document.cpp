#include "boards/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "base/json.h"
#include "base/utf8.h"
#include "boards/error.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/folders.h"

namespace boards {
namespace fs = std::filesystem;

namespace {

base::Error read_error(std::string cause) {
    return base::Error(BoardsError::Read, fmt::format("board.json cannot be read: {}", cause));
}

// A validating pass over JSON text that builds nothing, with the reader's
// limits: containers nest at most 128 deep, numbers must be finite, strings
// are UTF-8 without control bytes or lone surrogates. The top level's
// members may be looked at as they pass.
// The high bit of each byte of the word that is a quote, a backslash or
// below 0x20; the lowest one set marks the first such byte exactly (the
// bits above it may be false).
constexpr std::uint64_t special_mask(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto zero_in = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return zero_in(word ^ (ones * '"')) | zero_in(word ^ (ones * '\\')) | ((word - ones * 0x20) & ~word & highs);
}
constexpr bool special_in(std::uint64_t word) { return special_mask(word) != 0; }
static_assert(std::endian::native == std::endian::little, "the first special byte is the lowest in the word");

// What each escape letter stands for (0 for none), from the JSON reader's
// own answer, looked up in the decoding loop without a call.
const std::array<char, 256> short_escapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        if (const std::optional<char> plain = base::json_short_escape(static_cast<char>(c))) table[c] = *plain;
    return table;
}();

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001b3ull;

// What a look at a top-level member leaves to do.
enum class Member { Refuse, Scan, Taken };

class Scan {
public:
    explicit Scan(std::string_view text) : m_text(text) {}

    // `member` is called for each key of the top-level object, before its value.
    template <class OnMember>
    bool document(OnMember&& member) {
        ws();
        if (!value(0, member)) return false;
        ws();
        return m_at == m_text.size();
    }
    // The string at the place, decoded; called only where a string starts.
    bool string(std::string* out, std::uint64_t* hash = nullptr) {
        ++m_at;
        if (out) {
            std::uint64_t ignored = fnv_offset;
            return decode(*out, hash ? *hash : ignored);
        }
        while (m_at < m_text.size()) {
            const auto b = static_cast<unsigned char>(m_text[m_at]);
            if (b == '"') {
                ++m_at;
                return true;
            }
            if (b < 0x20) return false;
            if (b == '\\') {
                if (!escape(nullptr)) return false;
                continue;
            }
            std::size_t run = m_at;
            // Eight bytes at a time to the next quote, backslash or control byte.
            while (run + 8 <= m_text.size()) {
                std::uint64_t word = 0;
                std::memcpy(&word, m_text.data() + run, 8);
                if (special_in(word)) break;
                run += 8;
            }
            while (run < m_text.size()) {
                const auto c = static_cast<unsigned char>(m_text[run]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++run;
            }
            m_at = run;
        }
        return false;
    }
    bool at(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

private:
    template <class OnMember>
    bool value(int depth, OnMember& member) {
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        if (c == '{' || c == '[') {
            if (depth + 1 > max_depth) return false;
            ++m_at;
            ws();
            const char end = c == '{' ? '}' : ']';
            if (at(end)) {
                ++m_at;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    if (!at('"')) return false;
                    const std::size_t key = m_at;
                    if (!string(nullptr)) return false;
                    const std::string_view raw = m_text.substr(key + 1, m_at - key - 2);
                    ws();
                    if (!at(':')) return false;
                    ++m_at;
                    ws();
                    const Member next = depth == 0 ? member(raw, *this) : Member::Scan;
                    if (next == Member::Refuse) return false;
                    if (next == Member::Scan && !value(depth + 1, member)) return false;
                } else if (!value(depth + 1, member)) {
                    return false;
                }
                ws();
                if (at(',')) {
                    ++m_at;
                    ws();
                    continue;
                }
                if (!at(end)) return false;
                ++m_at;
                return true;
            }
        }
        if (c == '"') return string(nullptr);
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (std::string_view word : {"true", "false", "null"})
            if (m_text.substr(m_at, word.size()) == word) {
                m_at += word.size();
                return true;
            }
        return false;
    }

    bool number() {
        const std::size_t start = m_at;
        const bool negative = at('-');
        if (negative) ++m_at;
        const auto digits = [&] {
            const std::size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
            return m_at - from;
        };
        const std::size_t whole = m_at;
        const std::size_t n = digits();
        if (n == 0 || (n > 1 && m_text[whole] == '0')) return false;
        bool is_float = false;
        if (at('.')) {
            ++m_at;
            is_float = true;
            if (digits() == 0) return false;
        }
        if (at('e') || at('E')) {
            ++m_at;
            is_float = true;
            if (at('+') || at('-')) ++m_at;
            if (digits() == 0) return false;
        }
        // Long integers and floats must fit a double, as the reader asks.
        if (!is_float && n < 19) return true;
        double d = 0;
        const auto [end, error] = std::from_chars(m_text.data() + start, m_text.data() + m_at, d);
        (void)negative;
        return error == std::errc() && end == m_text.data() + m_at && std::isfinite(d);
    }

    bool hex4(std::uint32_t& code) {
        if (m_at + 4 > m_text.size()) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_at++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= std::uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= std::uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= std::uint32_t(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool escape(std::string* out) {
        ++m_at;
        if (m_at >= m_text.size()) return false;
        const char e = m_text[m_at++];
        if (const std::optional<char> plain = base::json_short_escape(e)) {
            if (out) out->push_back(*plain);
            return true;
        }
        if (e != 'u') return false;
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_text.substr(m_at, 2) != "\\u") return false;
            m_at += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) base::append_utf8(*out, char32_t(code));
        return true;
    }

    // Called between every two tokens, so kept in its callers.
    [[gnu::always_inline]] void ws() {
        // Between most tokens there is nothing to skip, or one blank.
        if (m_at < m_text.size() && static_cast<unsigned char>(m_text[m_at]) > ' ') return;
        if (m_at + 1 < m_text.size() && m_text[m_at] == ' ' && static_cast<unsigned char>(m_text[m_at + 1]) > ' ') {
            ++m_at;
            return;
        }
        blanks();
    }
    [[gnu::noinline]] void blanks() {
        constexpr std::uint64_t spaces = 0x2020202020202020ull;
        while (m_at < m_text.size()) {
            // Indentation, up to eight blanks at a time.
            if (m_at + 8 <= m_text.size()) {
                std::uint64_t word = 0;
                std::memcpy(&word, m_text.data() + m_at, 8);
                const std::uint64_t other = word ^ spaces;
                const std::size_t blanks = other ? std::size_t(std::countr_zero(other)) / 8 : 8;
                if (blanks > 0) {
                    m_at += blanks;
                    continue;
                }
            }
            const char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++m_at;
        }
    }

    // The rest of a string decoded into `out` through a raw pointer: a
    // board's text arrives with an escape every few bytes, where appending
    // it piece by piece costs the most. Decoded, it is never longer than
    // what is left of the text.
    bool decode(std::string& out, std::uint64_t& hash) {
        // All in locals: every byte written through a char pointer could be
        // any member, which would otherwise be read again after each one.
        std::uint64_t h = fnv_offset;
        const auto hashed = [&h](unsigned char c) { h = (h ^ c) * fnv_prime; };
        const std::size_t size = m_text.size();
        const char* in = m_text.data();
        std::size_t at = m_at;
        std::size_t used = out.size();
        out.resize(used + std::min<std::size_t>(size - at + 8, 256));
        char* data = out.data();
        std::size_t room = out.size();
        bool closed = false;
        while (at < size) {
            // Short strings grow by doubling; a long one at once to its bound.
            if (room - used < 8) {
                out.resize(used > 4096 ? used + (size - at) + 8
                                       : std::min(std::max(room * 2, used + 64), used + (size - at) + 8));
                data = out.data();
                room = out.size();
            }
            const auto b = static_cast<unsigned char>(in[at]);
            if (b == '"') {
                ++at;
                closed = true;
                break;
            }
            if (b < 0x20) break;
            if (b == '\\') {
                if (const char plain = at + 1 < size ? short_escapes[static_cast<unsigned char>(in[at + 1])] : 0) {
                    data[used++] = plain;
                    hashed(static_cast<unsigned char>(plain));
                    at += 2;
                    continue;
                }
                std::string code;
                m_at = at;
                if (!escape(&code)) break;
                at = m_at;
                for (const char c : code) {
                    data[used++] = c;
                    hashed(static_cast<unsigned char>(c));
                }
                continue;
            }
            if (at + 8 <= size) {
                std::uint64_t word = 0;
                std::memcpy(&word, in + at, 8);
                // Eight bytes go out at once; those before the first special
                // one count (the bytes are little-endian in the word).
                const std::uint64_t mask = special_mask(word);
                const std::size_t plain = mask ? std::size_t(std::countr_zero(mask)) / 8 : 8;
                if (plain > 0) {
                    std::memcpy(data + used, &word, 8);
                    for (std::size_t i = 0; i < plain; ++i) hashed(static_cast<unsigned char>(word >> (8 * i)));
                    used += plain;
                    at += plain;
                    continue;
                }
            }
            data[used++] = static_cast<char>(b);
            hashed(b);
            ++at;
        }
        m_at = at;
        out.resize(used);
        if (closed) hash = h;
        return closed;
    }

    static constexpr int max_depth = 128;
    std::string_view m_text;
    std::size_t m_at = 0;
};

// A key as written, decoded when it holds escapes.
std::string key_text(std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    std::string quoted = "\"" + std::string(raw) + "\"";
    std::string key;
    Scan scan(quoted);
    (void)scan.string(&key);
    return key;
}

}  // namespace

namespace {

base::Result<void> check_board_text(std::string_view text, bool utf8_known) {
    bool elements = false;
    const bool whole =
        (utf8_known || base::is_valid_utf8(text)) && text.find_first_not_of(" \t\r\n") != std::string_view::npos &&
        text[text.find_first_not_of(" \t\r\n")] == '{' && Scan(text).document([&](std::string_view raw, Scan& scan) {
            if (key_text(raw) == "elements") elements = scan.at('[');
            return Member::Scan;
        });
    if (whole && elements) return {};
    // What is refused is refused in the reader's own words.
    if (auto board = parse_board(text); !board) return base::fail(std::move(board.error()));
    return {};
}

}  // namespace

base::Result<void> check_board(std::string_view text) { return check_board_text(text, false); }

base::Result<void> check_decoded_board(std::string_view text) { return check_board_text(text, true); }

std::optional<std::map<std::string, DecodedString, std::less<>>> top_level_strings(
    std::string_view text, std::initializer_list<std::string_view> keys) {
    std::map<std::string, DecodedString, std::less<>> found;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (!base::is_valid_utf8(text) || first == std::string_view::npos || text[first] != '{') return std::nullopt;
    const bool whole = Scan(text).document([&](std::string_view raw, Scan& scan) {
        const std::string key = key_text(raw);
        found.erase(key);
        if (!scan.at('"') || std::ranges::find(keys, key) == keys.end()) return Member::Scan;
        DecodedString decoded;
        if (!scan.string(&decoded.text, &decoded.hash)) return Member::Refuse;
        found[key] = std::move(decoded);
        return Member::Taken;
    });
    if (!whole) return std::nullopt;
    return found;
}

base::Result<std::string> read_board_file(const fs::path& site) {
    // Reached from the artifact's folder without leaving it: a site (or a
    // board.json) that is a link leading out of it is refused, never read.
    const fs::path root = site.has_parent_path() ? site.parent_path() : fs::path(".");
    auto opened = platform::with_document_root(root, [&](const platform::Root& reached) {
        return platform::open_beneath(reached, site / board_file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (!opened) {
        if (opened.error().is(platform::PlatformErrorKind::NotFound)) return new_board_text("");
        return base::fail(base::Error(BoardsError::Read, "board.json cannot be read").with_cause(opened.error()));
    }
    const int fd = opened->get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::fail(read_error(base::errno_text(errno)));
    if (!S_ISREG(info.st_mode)) return base::fail(read_error("it is not a regular file"));
    if (std::uintmax_t(info.st_size) > board_file_limit) return base::fail(BoardsError::Read, std::string(too_large));
    // The limit holds in the same open that reads, so a file that grows
    // meanwhile is cut at the limit rather than read whole.
    std::string text(std::size_t(info.st_size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (have > board_file_limit) break;
            text.resize(std::min<std::size_t>(text.size() * 2, board_file_limit + 1));
        }
        const ssize_t got =
            platform::retry_on_eintr([&] { return ::read(fd, text.data() + have, text.size() - have); });
        if (got < 0) return base::fail(read_error(base::errno_text(errno)));
        if (got == 0) break;
        have += std::size_t(got);
    }
    text.resize(have);
    if (text.size() > board_file_limit) return base::fail(BoardsError::Read, std::string(too_large));
    if (auto at = base::invalid_utf8_at(text))
        return base::fail(read_error(fmt::format("the bytes at offset {} are not UTF-8", *at)));
    return text;
}

base::Result<base::Json> parse_board(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed)
        return base::fail(BoardsError::Parse, fmt::format("board.json is not JSON: {}", parsed.error().message()));
    const base::Json* elements = parsed->is_object() ? base::json_member(*parsed, "elements") : nullptr;
    if (!elements || !elements->is_array()) return base::fail(BoardsError::Parse, std::string(no_elements));
    return std::move(*parsed);
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = fnv_offset;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= fnv_prime;
    }
    return hash;
}

std::string mark_of_hash(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

std::string file_mark(std::string_view text) { return mark_of_hash(fnv1a(text)); }

std::string new_board_text(std::string_view title) {
    base::Json board = base::Json::object();
    board["version"] = 1;
    board["title"] = std::string(title);
    board["elements"] = base::Json::array();
    return board.dump(2, ' ', false, base::Json::error_handler_t::replace) + "\n";
}

}  // namespace boards
