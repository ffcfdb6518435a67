/*
 * Relays messages between Chrome and the running program: length-prefixed frames on the standard
 * streams on one side, lines on a socket on the other. run_chrome_host checks its arguments,
 * connects, and splits the work by direction: a detached thread carries Chrome's frames to the
 * program while the calling thread carries the program's lines to Chrome. The relay is over as
 * soon as either direction ends. Both directions pass a message on only after ObjectScan has found
 * it to be one JSON object, and text of 1 MiB or more goes to Chrome in chunks.
 */
#include "chrome_link/chrome_host.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "base/json.h"
#include "chrome_link/extension_id.h"
#include "control/client.h"
#include "control/messages.h"
#include "platform/end_now.h"
#include "platform/fd_io.h"
#include "store/paths.h"

namespace browser {

namespace {

constexpr std::string_view parent_window_prefix = "--parent-window=";

// Goes to standard error because standard output carries the frames, where a stray line would be
// read as a length.
void say(std::string_view line) {
    std::string text = fmt::format("{}\n", line);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Fills `buffer` from `fd`; fails on a read error and on the end of the
// stream before the buffer is full.
base::Result<void> read_exactly(int fd, std::span<char> buffer) {
    std::size_t filled = 0;
    // A read may give fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. An empty buffer succeeds without reading, which is how a frame of length 0 gets
    // through.
    while (filled < buffer.size()) {
        ssize_t n =
            platform::retry_on_eintr([&] { return ::read(fd, buffer.data() + filled, buffer.size() - filled); });
        if (n < 0) return base::fail(control::os_error(errno));
        if (n == 0) return base::fail("the input ended inside a frame");
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

void put_length(std::string& frame, std::size_t length) {
    auto n = static_cast<std::uint32_t>(length);
    // Lowest byte first: a length of 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// The length and the text in one write: Chrome's reader would otherwise
// wake for the four bytes alone and again for the text.
base::Result<void> write_frame(const FrameSink& out, std::string_view text) {
    std::string header;
    put_length(header, text.size());
    iovec pieces[2] = {{header.data(), header.size()}, {const_cast<char*>(text.data()), text.size()}};
    std::size_t first = 0;
    while (first < 2) {
        ssize_t n =
            platform::retry_on_eintr([&] { return ::writev(out.fd, pieces + first, static_cast<int>(2 - first)); });
        if (n < 0) return base::fail(control::os_error(errno));
        if (n == 0) return base::fail("failed to write whole buffer");
        auto left = static_cast<std::size_t>(n);
        // A write may stop anywhere, even inside the header. With a 4-byte header and 10 bytes of
        // text, a write of 6 uses up the header, leaves 2, and moves the text's start on by 2 with
        // 8 bytes still to go. An empty text counts as done once the header is out, since 0 >= 0.
        while (first < 2 && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (first < 2) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return {};
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The end of a run of string bytes that need no second look: printable
// ASCII other than the quote and the backslash. Messages are mostly such
// runs (page text, screenshots in base64), so they are taken 16 bytes at a
// time.
const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Signed, bytes from 0x80 are negative and so fall below the space too.
    const __m128i space = _mm_set1_epi8(0x20);
    // Each load reads 16 bytes, so the loop stops when fewer remain; the byte loop below takes the
    // rest, or the whole run where SSE2 is absent.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                    _mm_cmplt_epi8(bytes, space));
        int mask = _mm_movemask_epi8(stop);
        // Bit i of the mask stands for byte i, so the lowest set bit is the first byte to stop at:
        // stops at 3 and 9 give 0x208, and the count of trailing zeros is 3. The count is
        // undefined for 0, hence the test before it.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++p;
    }
    return p;
}

// Reads JSON without keeping anything of it, as fast as the bytes go by:
// the host relays up to 64 MiB a message and must not build a document to
// learn that it is one object.
class ObjectScan {
public:
    explicit ObjectScan(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // The brace is checked first because value() would also accept an array or a bare number. The
    // last comparison refuses anything but white space after the object, such as a second object.
    bool whole_object() {
        skip_space();
        if (m_p == m_end || *m_p != '{') return false;
        if (!value(0)) return false;
        skip_space();
        return m_p == m_end;
    }

private:
    void skip_space() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }
    bool take(char c) {
        skip_space();
        if (m_p == m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }
    // Does not look at what follows the word: in "truex" the x is left for the caller, which finds
    // neither a comma nor a closing bracket and fails.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }
    bool digits() {
        const char* begin = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        return m_p != begin;
    }
    // Expects the cursor on a minus sign or a digit, which value() has checked, so the first read
    // is within the text. A leading zero ends the integer part: for "01" the 1 is left over and
    // the caller refuses it.
    bool number() {
        if (*m_p == '-') ++m_p;
        if (m_p == m_end) return false;
        if (*m_p == '0') {
            ++m_p;
        } else if (!digits()) {
            return false;
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (!digits()) return false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return false;
        }
        return true;
    }
    // Gives the value of four hex digits, or -1 if they are cut short or malformed. The cursor may
    // then have moved already, which does no harm because a failure ends the whole scan.
    int hex4() {
        if (m_end - m_p < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *m_p++;
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }
    // One UTF-8 character that is not ASCII: no overlong forms, no
    // surrogates, nothing past U+10FFFF.
    bool wide_character() {
        auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(m_p[i]); };
        unsigned char lead = byte(0);
        std::ptrdiff_t left = m_end - m_p;
        // The bounds check comes first, so a character cut off by the end of the text is refused
        // without reading past it. The later looks at byte(1) rely on this having passed.
        auto continuation = [&](std::ptrdiff_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
        if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) {
            m_p += 2;
            return true;
        }
        if (lead >= 0xE0 && lead <= 0xEF && continuation(1) && continuation(2)) {
            // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F
            // would be a surrogate, as in ED A0 80 for U+D800.
            if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) return false;
            m_p += 3;
            return true;
        }
        if (lead >= 0xF0 && lead <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
            // After F0, a second byte below 90 would be overlong; after F4, one above 8F would lie
            // past U+10FFFF.
            if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) return false;
            m_p += 4;
            return true;
        }
        return false;
    }
    // Enters with the cursor on the opening quote and leaves it just past the closing one.
    // Reaching the end of the text first is a failure.
    bool string() {
        ++m_p;
        while (true) {
            m_p = plain_run_end(m_p, m_end);
            if (m_p == m_end) return false;
            auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!wide_character()) return false;
                continue;
            }
            ++m_p;
            if (m_p == m_end) return false;
            char escaped = *m_p++;
            if (escaped == 'u') {
                int unit = hex4();
                if (unit < 0) return false;
                // A low surrogate is valid only as the second half of a pair, and the branch below
                // consumes that half itself; one met here stands alone.
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
                    m_p += 2;
                    int low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                return false;
            }
        }
    }
    // `depth` counts the containers already open around this value. The outermost object has 0, so
    // 128 nested levels pass and the 129th is refused, which also bounds the recursion.
    bool value(int depth) {
        skip_space();
        if (m_p == m_end) return false;
        switch (*m_p) {
            case '{': {
                if (depth + 1 > link_max_depth) return false;
                ++m_p;
                // The empty object is taken here because the loop below demands a member. For the
                // same reason a trailing comma fails: after it the loop wants another quote.
                if (take('}')) return true;
                do {
                    skip_space();
                    if (m_p == m_end || *m_p != '"' || !string() || !take(':') || !value(depth + 1)) return false;
                } while (take(','));
                return take('}');
            }
            case '[': {
                if (depth + 1 > link_max_depth) return false;
                ++m_p;
                if (take(']')) return true;
                do {
                    if (!value(depth + 1)) return false;
                } while (take(','));
                return take(']');
            }
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) && number();
        }
    }

    const char* m_p;
    const char* m_end;
};

}  // namespace

// The comparison with Chrome's first argument is exact, so the scheme and the closing slash are
// part of it.
std::string allowed_origin() { return fmt::format("chrome-extension://{}/", chrome_extension_id); }

bool is_json_object(std::string_view text) { return ObjectScan(text).whole_object(); }

base::Result<void> write_native_message(const FrameSink& out, std::string_view text, std::uint64_t id) {
    if (text.size() < whole_frame_limit) return write_frame(out, text);
    std::vector<std::string_view> pieces;
    std::string_view rest = text;
    while (!rest.empty()) {
        // A cut inside a character moves back to its first byte: if a three-byte character starts
        // at offset 262,143, the piece ends there and the next begins with the whole character.
        // The relay passes text already checked as UTF-8, so this takes at most three steps and
        // every piece shortens the rest.
        std::size_t cut = std::min(chunk_piece_bytes, rest.size());
        while (cut < rest.size() && cut > 0 && is_continuation(rest[cut])) --cut;
        pieces.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
    }
    // The pieces are all cut before the first is sent, because each chunk carries the total count.
    // A text of exactly 1,048,576 ASCII bytes gives four, with indexes 0 to 3.
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        base::Json chunk = {
            {"chunk", {{"id", id}, {"index", index}, {"count", pieces.size()}, {"data", std::string(pieces[index])}}}};
        QM_TRY(write_frame(out, base::to_json_text(chunk)));
    }
    return {};
}

void relay_app_to_chrome(control::PipeReader from_app, const FrameSink& out) {
    control::LineReader reader(std::move(from_app));
    reader.set_line_limit(host_line_limit);
    std::uint64_t number = 0;
    std::string line;
    while (true) {
        line.clear();
        auto read = reader.read_line(line);
        // A failed read and the end of the stream are treated alike: both end this direction.
        if (!read || *read == 0) return;
        if (line.ends_with('\n')) line.pop_back();
        // A skipped line takes no number, so the ids follow the messages actually forwarded.
        if (!is_json_object(line)) continue;
        ++number;
        if (!write_native_message(out, line, number)) return;
    }
}

base::Result<void> relay_frames(int in_fd, const control::PipeWriter& to_app) {
    std::string frame;
    while (true) {
        char header[4];
        std::size_t got = 0;
        // The end of the input between frames is Chrome closing the port.
        while (got < 4) {
            ssize_t n = platform::retry_on_eintr([&] { return ::read(in_fd, header + got, 4 - got); });
            if (n < 0) return base::fail(control::os_error(errno));
            if (n == 0) {
                // Zero bytes are a normal end only before the first header byte; after one to
                // three of them the frame was cut off.
                if (got == 0) return {};
                return base::fail("the input ended inside a frame");
            }
            got += static_cast<std::size_t>(n);
        }
        std::uint32_t length = 0;
        // The cast to unsigned char keeps a byte such as E8 from being sign-extended over the
        // higher bits: E8 03 00 00 must give 1000.
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
        // Checked before the buffer grows, so an excessive length costs no memory. The frame's
        // text stays unread, so the stream could not be followed further and the relay ends.
        if (length > browser_frame_limit) return base::fail("message too large");
        frame.resize(length);
        QM_TRY(read_exactly(in_fd, frame));
        // The frame has been read in full by now, so skipping it leaves the input at the next
        // header.
        if (!is_json_object(frame)) continue;
        // A raw line feed in valid JSON can only be white space; left in, it
        // would cut the message into two broken lines on the socket.
        for (char* feed = frame.data();
             (feed = static_cast<char*>(std::memchr(feed, '\n', frame.data() + frame.size() - feed)));)
            *feed++ = ' ';
        // Added after the replacement above, so this is the one line feed in the message and marks
        // its end.
        frame.push_back('\n');
        QM_TRY(to_app.write_all(frame));
        QM_TRY(to_app.flush());
    }
}

void relay_chrome_to_app(control::PipeWriter to_app) {
    (void)relay_frames(STDIN_FILENO, to_app);
    // Everything written has gone out unbuffered; static destructors would
    // race the main thread, which may still be writing to Chrome.
    platform::end_process_now(0);
}

int run_chrome_host(std::span<const std::string> args) {
    if (args.empty()) {
        say("quillmarch chrome-host is started by Chrome for Quillmarch's extension");
        return 2;
    }
    bool extras_ok = true;
    for (const auto& extra : args.subspan(1))
        if (!extra.starts_with(parent_window_prefix)) extras_ok = false;
    // Refuses before anything is written to standard output or a connection is made.
    if (args.front() != allowed_origin() || !extras_ok) {
        say(fmt::format("quillmarch chrome-host: refusing {}: only Quillmarch's extension may use it", args.front()));
        return 1;
    }
    // A closed standard output is a failed write that ends the relay, not a
    // signal that kills the host with a status Chrome does not expect.
    ::signal(SIGPIPE, SIG_IGN);
    FrameSink out{STDOUT_FILENO};
    auto connection = control::connect(store::pipe_name_file("chrome-bridge"));
    // Without a connection the extension still gets one frame that says why, and the host ends
    // with status 0. The id of 0 goes unused, as so short a text is not chunked.
    if (!connection) {
        base::Json unavailable = {{"method", "Quillmarch.unavailable"},
                                  {"params", {{"message", "Quillmarch is not running"}}}};
        (void)write_native_message(out, base::to_json_text(unavailable), 0);
        return 0;
    }
    // Detached because the thread may be waiting on standard input when the program's side ends;
    // joining it would hold the host open until Chrome closed the port.
    std::thread(relay_chrome_to_app, std::move(connection->writer)).detach();
    relay_app_to_chrome(std::move(connection->reader), out);
    return 0;
}

}  // namespace browser
