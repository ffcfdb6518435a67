#include "terminal/sequence_guard.h"

#include <unicode/uchar.h>

#include <array>
#include <utility>

#include "base/utf8.h"

#include "terminal/control_bytes.h"

namespace terminal {

namespace {

using namespace control;

bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }

// The status requests the parser answers itself.
bool parser_answers(std::string_view request) {
    static constexpr std::array<std::string_view, 5> known{"m", "r", "s", " q", "\"q"};
    for (std::string_view k : known)
        if (request == k) return true;
    return false;
}

// Whether the parser may give a character no width or less: marks and
// format characters, the Hangul vowels and finals that join a syllable, and
// the C1 controls, which it takes as text. Wider than its own table, so that
// nothing it takes as narrow is missed.
bool may_be_without_width(char32_t c) {
    if (c >= 0x80 && c <= 0x9f) return true;
    if (c >= 0x1160 && c <= 0x11ff) return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_FORMAT_CHAR:
            return true;
        default:
            return false;
    }
}

// U+0080 to U+009F written in UTF-8, which the parser takes as text of
// width -1: at a line's start it puts the cursor before the line, where the
// next erase writes.
bool is_c1_control(std::string_view character) {
    return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xc2 &&
           static_cast<unsigned char>(character[1]) < 0xa0;
}

// Whether the parser may give a character two columns: East Asian wide and
// full-width characters, and emoji, which it repeats two columns a step up
// to the last column of the line, writing the last half past it. Wider than
// its own table, so that nothing it takes as wide is missed.
bool may_be_wide(char32_t c) {
    const auto code_point = static_cast<UChar32>(c);
    const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(code_point, UCHAR_EAST_ASIAN_WIDTH));
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH || u_hasBinaryProperty(code_point, UCHAR_EMOJI_PRESENTATION) ||
           c >= 0x1f000;
}

// The longest request the parser answers.
constexpr std::size_t longest_request = 2;

}  // namespace

namespace {

// Whether a byte between sequences passes as it came without changing any
// state: printable ASCII, and the controls that are only carried out.
bool passes_in_ground(char byte) {
    if (static_cast<unsigned char>(byte) >= 0x20) return static_cast<unsigned char>(byte) < 0x7f;
    return byte != ESC && byte != CAN && byte != SUB;
}

// The length of the control sequence at `at` when it is whole in `bytes`
// and one the parser takes as it is: ESC [, parameters of digits and
// separators within the parser's limits, and a final byte other than a
// repeat; 0 for any other, which goes the slow way.
std::size_t plain_control_sequence(std::string_view bytes, std::size_t at) {
    if (at + 2 >= bytes.size() || bytes[at + 1] != '[') return 0;
    std::size_t digits = 0;
    std::size_t separators = 0;
    for (std::size_t k = at + 2; k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (b >= '0' && b <= '9') {
            if (++digits > SequenceGuard::max_digits) return 0;
        } else if (b == ';' || b == ':') {
            digits = 0;
            if (++separators >= SequenceGuard::max_parameters) return 0;
        } else {
            return b >= 0x40 && b <= 0x7e && b != 'b' ? k + 1 - at : 0;
        }
    }
    return 0;
}

}  // namespace

void SequenceGuard::filter(std::string_view bytes, std::string& out, std::string& replies) {
    out.reserve(out.size() + bytes.size() + 2);
    for (std::size_t at = 0; at < bytes.size();) {
        // Plain ASCII, line ends and colours between sequences are most of
        // any output, and pass as they came, a run at a time; the steps
        // byte by byte would pass them unchanged and end where they began.
        if (m_state == State::Ground && m_remaining == 0) {
            std::size_t end = at;
            bool printed = false;
            for (;;) {
                while (end < bytes.size() && passes_in_ground(bytes[end])) {
                    printed = printed || bytes[end] >= 0x20;
                    ++end;
                }
                if (end >= bytes.size() || bytes[end] != ESC) break;
                const std::size_t length = plain_control_sequence(bytes, end);
                if (length == 0) break;
                end += length;
            }
            if (end > at) {
                out.append(bytes.substr(at, end - at));
                if (printed) m_repeat_unsafe = false;
                at = end;
                continue;
            }
        }
        step(bytes[at++], out, replies);
    }
    // The parser forgets the part of a string it was given in an earlier
    // write unless a NUL made it keep it, and then reads the request from
    // what is left.
    if (m_state == State::String || m_state == State::StringEscape) out += '\0';
}

void SequenceGuard::cancel() {
    m_state = State::Ground;
    m_holding = false;
    m_held.clear();
    m_unknown_request = false;
}

void SequenceGuard::step(char byte, std::string& out, std::string& replies) {
    const auto b = static_cast<unsigned char>(byte);
    if (m_state == State::Ground && b >= 0x20 && byte != DEL) {
        text(b, out);
        return;
    }
    end_character(out);
    if (m_state == State::StringEscape) {
        end_string("\x1b\\", out, replies);
        if (byte == '\\') return;
        // The string ends at the escape, which starts what follows it.
        step(ESC, out, replies);
        step(byte, out, replies);
        return;
    }
    // The parser handles these the same way in every state.
    if (byte == '\0' || byte == DEL) {
        out += byte;
        return;
    }
    if (byte == CAN || byte == SUB) {
        // A string is dropped with what was held of it, as the parser drops it.
        m_holding = false;
        m_held.clear();
        m_unknown_request = false;
        out += byte;
        m_state = State::Ground;
        return;
    }
    if (byte == ESC) {
        if (m_state == State::String) {
            m_state = State::StringEscape;
            return;
        }
        out += byte;
        m_state = State::Escape;
        m_escape_intermediate = false;
        return;
    }
    if (byte == BEL && m_state == State::String) {
        end_string("\x07", out, replies);
        return;
    }
    if (b < 0x20) {
        // Controls are carried out inside a sequence and leave it going;
        // a dropped sequence stays dropped, as the parser forgot it.
        out += byte;
        return;
    }
    switch (m_state) {
        case State::Ground:
        case State::StringEscape:
            return;
        case State::Escape:
            out += byte;
            if (byte == '[') {
                m_state = State::CsiLeader;
                m_csi_plain = true;
                m_separators = 0;
                m_digits = 0;
            } else if (byte == ']') {
                m_state = State::String;
            } else if (byte == 'P') {
                m_state = State::String;
                m_holding = true;
                m_held.clear();
            } else if (b >= 0x30 && b <= 0x7e) {
                // A restored cursor is not brought inside the screen, which
                // may have shrunk since it was saved; a control sequence
                // without an effect makes the parser do it, as it does
                // after every control sequence.
                if (byte == '8' && !m_escape_intermediate) out += cursor_clamp;
                m_state = State::Ground;
            } else if (is_intermediate(b)) {
                m_escape_intermediate = true;
            }
            // Intermediates and bytes the parser does not know keep it in
            // the escape.
            return;
        case State::CsiLeader:
            if (b >= 0x3c && b <= 0x3f) {
                m_csi_plain = false;
                out += byte;
                return;
            }
            m_state = State::CsiParameters;
            [[fallthrough]];
        case State::CsiParameters:
            if (byte >= '0' && byte <= '9') {
                if (++m_digits > max_digits) {
                    out += CAN;
                    m_state = State::CsiDropped;
                    return;
                }
                out += byte;
                return;
            }
            if (byte == ';' || byte == ':') {
                m_digits = 0;
                if (++m_separators >= max_parameters) {
                    out += CAN;
                    m_state = State::CsiDropped;
                    return;
                }
                out += byte;
                return;
            }
            m_state = State::CsiIntermediate;
            [[fallthrough]];
        case State::CsiIntermediate:
            if (is_intermediate(b)) {
                m_csi_plain = false;
                out += byte;
                return;
            }
            // The parser repeats the last character by its width and never
            // ends when that width is zero or less.
            out += byte == 'b' && m_csi_plain && m_repeat_unsafe ? CAN : byte;
            m_state = State::Ground;
            return;
        case State::CsiDropped:
            // Up to and with the final byte; a byte that cannot be in a
            // sequence ends it too, as it would have in the parser.
            if (!is_intermediate(b) && !(b >= 0x30 && b <= 0x3f)) m_state = State::Ground;
            return;
        case State::String:
            string_byte(byte, out);
            return;
    }
}

void SequenceGuard::string_byte(char byte, std::string& out) {
    if (!m_holding) {
        out += byte;
        return;
    }
    m_held += byte;
    const std::string_view marker = "$q";
    if (m_held.size() <= marker.size()) {
        if (!marker.starts_with(m_held)) release_held(out);
        return;
    }
    if (m_held.size() > marker.size() + longest_request) {
        // Too long for any the parser answers.
        m_unknown_request = true;
        release_held(out);
    }
}

void SequenceGuard::end_string(std::string_view terminator, std::string& out, std::string& replies) {
    if (m_holding && m_held.starts_with("$q") && !parser_answers(std::string_view(m_held).substr(2)))
        m_unknown_request = true;
    release_held(out);
    if (std::exchange(m_unknown_request, false)) replies += "\x1bP0$r\x1b\\";
    out += terminator;
    m_state = State::Ground;
}

void SequenceGuard::release_held(std::string& out) {
    // The parser passes a request without its marker on, and nobody takes
    // it.
    if (m_unknown_request && m_held.size() >= 2) m_held[1] = '?';
    out += m_held;
    m_held.clear();
    m_holding = false;
}

void SequenceGuard::text(unsigned char byte, std::string& out) {
    const char c = static_cast<char>(byte);
    if (byte >= 0x80 && byte < 0xc0) {
        if (m_remaining == 0) {
            // Shown as U+FFFD.
            m_repeat_unsafe = false;
            out += c;
            return;
        }
        m_character += c;
        if (--m_remaining == 0) {
            if (is_c1_control(m_character)) {
                m_character.clear();
                return;
            }
            const char32_t code_point = base::decode_utf8(m_character, 0).code_point;
            m_repeat_unsafe = may_be_without_width(code_point) || may_be_wide(code_point);
            out += m_character;
            m_character.clear();
        }
        return;
    }
    end_character(out);
    if (byte < 0x80 || byte >= 0xfe) m_repeat_unsafe = false;
    // The decoder's lead bytes, the long forms it still reads included.
    const int needs = byte >= 0xc0 && byte < 0xe0   ? 1
                      : byte >= 0xe0 && byte < 0xf0 ? 2
                      : byte >= 0xf0 && byte < 0xf8 ? 3
                      : byte >= 0xf8 && byte < 0xfc ? 4
                      : byte >= 0xfc && byte < 0xfe ? 5
                                                    : 0;
    if (needs == 0) {
        out += c;
        return;
    }
    m_character.assign(1, c);
    m_remaining = needs;
}

void SequenceGuard::end_character(std::string& out) {
    if (m_remaining == 0) return;
    m_repeat_unsafe = false;
    out += "\xef\xbf\xbd";
    m_character.clear();
    m_remaining = 0;
}

}  // namespace terminal
