/*
 * Follows a program's output byte by byte, without altering it, and turns the few sequences of
 * interest into events and mode flags. `scan` leaps over text and whole sequences that mean
 * nothing here and hands the remaining bytes to `step`, which drives a state machine.
 * `escape_step` picks the state that an escape leads to, and the two dispatch methods act on a
 * finished sequence: one changes `m_modes`, the other appends to `out`. The status scanner reads
 * the same bytes alongside. All progress is kept in members, so chunks must come in stream order
 * to one scanner, but may be cut anywhere.
 */
#include "terminal/output_scanner.h"

#include <cstring>

#include "base/base64.h"

#include "terminal/control_bytes.h"

namespace terminal {

namespace {

using namespace control;
// Bounds the body of every command but 52. A longer body is dropped whole, not cut, and what is
// left of it is read as plain text.
constexpr std::size_t osc_limit = 4096;
// Clipboard texts may be long; this bounds what a flood can hold.
constexpr std::size_t clipboard_limit = 1 << 20;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Scales a channel of one to four digits to 0-255, rounding to the nearest. The divisor is the
// largest value that many digits can hold: "8" is 8 of 15 and gives (8 * 255 + 7) / 15 = 136,
// while "80" is 128 of 255 and stays 128. Four digits times 255 still fit a 32-bit unsigned.
std::optional<std::uint8_t> hex_channel(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        int v = hex_value(c);
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(v);
    }
    unsigned max = (1u << (4 * digits.size())) - 1;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// Empty parts are kept and there is at least one part: "" gives one empty part, "1;" gives "1" and
// "". The parts are views into `text`, whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Five digits at most, so the value cannot overflow an int. Empty text, signs and spaces are
// refused, which means a result is never negative and callers need only check the upper bound.
std::optional<int> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<Rgb> parse_color_spec(std::string_view text) {
    if (text.starts_with("rgb:")) {
        auto parts = split(text.substr(4), '/');
        if (parts.size() != 3) return std::nullopt;
        auto r = hex_channel(parts[0]);
        auto g = hex_channel(parts[1]);
        auto b = hex_channel(parts[2]);
        if (!r || !g || !b) return std::nullopt;
        return Rgb{*r, *g, *b};
    }
    if (text.starts_with('#') && (text.size() == 4 || text.size() == 7)) {
        // One digit a channel for "#rgb", two for "#rrggbb": "#f80" becomes 255, 136, 0.
        std::size_t width = (text.size() - 1) / 3;
        auto r = hex_channel(text.substr(1, width));
        auto g = hex_channel(text.substr(1 + width, width));
        auto b = hex_channel(text.substr(1 + 2 * width, width));
        if (!r || !g || !b) return std::nullopt;
        return Rgb{*r, *g, *b};
    }
    return std::nullopt;
}

void OutputScanner::scan(std::string_view bytes, std::vector<ScanEvent>& out) {
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while (at < end) {
        // Plain text cannot touch any sequence: jump to the next escape.
        if (m_state == State::Ground && m_status.prefix_position == 0 && !m_status.collecting) {
            const void* found = std::memchr(at, ESC, static_cast<std::size_t>(end - at));
            // Nothing is pending in the ground state, so the rest of the chunk can be dropped
            // unread.
            if (!found) return;
            at = static_cast<const char*>(found);
            // A whole control sequence that is not private (colours, cursor
            // moves) means nothing here; "ESC [" cannot begin the status
            // prefix either. Skipped in one go when the chunk holds all of it.
            const char* p = at + 1;
            // Needs two bytes after the escape to tell a private sequence apart. With fewer left,
            // the bytes go through `step`, which remembers them for the next chunk.
            if (p + 1 < end && *p == '[' && p[1] != '?') {
                ++p;
                while (p < end && static_cast<unsigned char>(*p) >= 0x30 && static_cast<unsigned char>(*p) <= 0x3f) ++p;
                // An intermediate byte stops the skip here, so "ESC [ ! p" still reaches `step`
                // and is seen as a soft reset.
                if (p < end && static_cast<unsigned char>(*p) >= 0x40 && static_cast<unsigned char>(*p) <= 0x7e) {
                    at = p + 1;
                    continue;
                }
            }
        }
        // Parameters of a control sequence, the bulk of coloured output,
        // in a tight loop; only a private one's are kept.
        if (m_state == State::Csi && m_status.prefix_position == 0 && !m_status.collecting) {
            while (at < end) {
                auto b = static_cast<unsigned char>(*at);
                if (b < 0x30 || b > 0x3f) break;
                const bool keep = m_param_length > 0 && m_params[0] == '?';
                if (keep || (m_param_length == 0 && b == '?')) {
                    if (m_param_length < m_params.size())
                        m_params[m_param_length++] = *at;
                    else
                        m_params_overflow = true;
                } else {
                    // Kept short: only its being there matters.
                    m_param_length = 1;
                    // A parameter that is present keeps "ESC [ 1 ! p" from passing for the soft
                    // reset, which takes none.
                    m_params[0] = *at;
                }
                ++at;
            }
            // The chunk ended among the parameters; the state stays `Csi` and the next call goes
            // on from here. Otherwise the byte that stopped the loop goes to `step`.
            if (at == end) return;
        }
        step(*at, out);
        ++at;
    }
}

void OutputScanner::step(char byte, std::vector<ScanEvent>& out) {
    // The status scanner moves only on an escape or inside its prefix or payload.
    if (byte == ESC || m_status.prefix_position != 0 || m_status.collecting) {
        // Runs before the state machine, so a report comes ahead of any event the same byte
        // completes.
        scan_status_byte(m_status, byte, m_reports);
        if (!m_reports.empty()) {
            for (auto& report : m_reports) out.emplace_back(std::move(report));
            // The list is a member and outlives the call; left filled, its moved-from reports
            // would be appended again.
            m_reports.clear();
        }
    }
    switch (m_state) {
        case State::Ground:
            if (byte == ESC) m_state = State::Escape;
            return;
        case State::Escape:
            escape_step(byte);
            return;
        case State::EscapeIntermediate:
            // The first byte that is no intermediate ends the sequence and is swallowed with it:
            // the 'c' of "ESC ( c" is not taken for a full reset.
            if (byte == ESC)
                m_state = State::Escape;
            else if (!(byte >= 0x20 && byte <= 0x2f))
                m_state = State::Ground;
            return;
        case State::Csi: {
            auto b = static_cast<unsigned char>(byte);
            // `scan` takes parameter bytes itself while the status scanner is idle, so they get
            // here only while that one is busy.
            if (b >= 0x30 && b <= 0x3f) {
                if (m_param_length < m_params.size())
                    m_params[m_param_length++] = byte;
                else
                    m_params_overflow = true;
            } else if (b >= 0x20 && b <= 0x2f) {
                if (byte == '!')
                    m_csi_bang = true;
                else
                    m_csi_other_intermediate = true;
            } else if (b >= 0x40 && b <= 0x7e) {
                dispatch_csi(byte);
                m_state = State::Ground;
            } else if (byte == ESC) {
                m_state = State::Escape;
            } else if (byte == CAN || byte == SUB) {
                // These two abandon the sequence without acting on it. Other control bytes, such
                // as a line feed, are passed over and leave it going.
                m_state = State::Ground;
            }
            return;
        }
        case State::OscNumber:
            // A sixth digit falls through to the end of this case and gives the command up, which
            // keeps the number within an int.
            if (byte >= '0' && byte <= '9' && m_osc_digits < 5) {
                m_osc_number = m_osc_number * 10 + (byte - '0');
                ++m_osc_digits;
                return;
            }
            if (byte == ';' && m_osc_digits > 0) {
                int n = m_osc_number;
                bool wanted =
                    n == 4 || n == 10 || n == 11 || n == 12 || n == 52 || n == 104 || n == 110 || n == 111 || n == 112;
                // The body of an unwanted command is not collected but read in the ground state,
                // where its BEL does nothing and its "ESC \" leads back to the ground.
                if (wanted) {
                    m_state = State::OscBody;
                    m_osc_body.clear();
                    m_osc_escape = false;
                } else {
                    // Other commands (titles, the status sequence) are the
                    // emulator's and the status scanner's.
                    m_state = State::Ground;
                }
                return;
            }
            // A command of a number alone, as "104" to reset the whole palette. Any number gets
            // this far, wanted or not, so `dispatch_osc` has to ignore the ones it does not know.
            if ((byte == BEL) && m_osc_digits > 0) {
                m_osc_body.clear();
                dispatch_osc(out, "\x07");
                m_state = State::Ground;
                return;
            }
            if (byte == ESC && m_osc_digits > 0) {
                // Most likely the start of "ESC \". Entering the body with the escape already seen
                // lets the code there decide, even if the next byte comes in a later chunk.
                m_state = State::OscBody;
                m_osc_body.clear();
                m_osc_escape = true;
                return;
            }
            m_state = byte == ESC ? State::Escape : State::Ground;
            return;
        case State::OscBody:
            if (m_osc_escape) {
                m_osc_escape = false;
                if (byte == '\\') {
                    dispatch_osc(out, "\x1b\\");
                    m_state = State::Ground;
                    return;
                }
                // An escape that is no terminator ends the command unfinished
                // and begins a sequence of its own.
                escape_step(byte);
                return;
            }
            if (byte == BEL) {
                dispatch_osc(out, "\x07");
                m_state = State::Ground;
                return;
            }
            if (byte == ESC) {
                m_osc_escape = true;
                return;
            }
            if (byte == CAN || byte == SUB) {
                m_state = State::Ground;
                return;
            }
            m_osc_body.push_back(byte);
            // Checked after the byte is added, so a body of exactly the limit is still accepted.
            if (m_osc_body.size() > (m_osc_number == 52 ? clipboard_limit : osc_limit)) {
                m_osc_body.clear();
                // Clearing alone would keep the capacity, up to a megabyte after a clipboard text.
                m_osc_body.shrink_to_fit();
                m_state = State::Ground;
            }
            return;
    }
}

// Takes the byte after an escape, whether met between sequences or inside an unfinished OSC body.
// Starting a sequence resets its fields here, so whatever an abandoned one left in them does no
// harm.
void OutputScanner::escape_step(char byte) {
    switch (byte) {
        case '[':
            m_state = State::Csi;
            m_param_length = 0;
            m_params_overflow = false;
            m_csi_bang = false;
            m_csi_other_intermediate = false;
            return;
        case ']':
            m_state = State::OscNumber;
            m_osc_number = 0;
            m_osc_digits = 0;
            return;
        case 'c':
            // RIS: everything back to its start.
            m_modes = {};
            m_state = State::Ground;
            return;
        case ESC:
            m_state = State::Escape;
            return;
        case CAN:
        case SUB:
            m_state = State::Ground;
            return;
        default:
            m_state = (byte >= 0x20 && byte <= 0x2f) ? State::EscapeIntermediate : State::Ground;
            return;
    }
}

void OutputScanner::set_private_mode(int mode, bool on) {
    switch (mode) {
        case 1:
            m_modes.application_cursor = on;
            break;
        case 1000:
            m_modes.mouse_clicks = on;
            break;
        case 1002:
            m_modes.mouse_drags = on;
            break;
        case 1003:
            m_modes.mouse_motion = on;
            break;
        case 1006:
            m_modes.mouse_sgr = on;
            break;
        case 1007:
            m_modes.alternate_scroll = on;
            break;
        // One flag serves all three numbers: a screen entered with 1049 and left with 47 counts as
        // left.
        case 47:
        case 1047:
        case 1049:
            m_modes.alternate_screen = on;
            break;
        case 2004:
            m_modes.bracketed_paste = on;
            break;
        default:
            break;
    }
}

void OutputScanner::dispatch_csi(char final_byte) {
    // A list that did not fit is ignored whole, since its last number may have been cut short and
    // would name another mode.
    if (m_params_overflow) return;
    std::string_view params(m_params.data(), m_param_length);
    if (m_csi_bang && !m_csi_other_intermediate && final_byte == 'p' && params.empty()) {
        // DECSTR: a soft reset leaves the screen in use but not the modes.
        bool alternate = m_modes.alternate_screen;
        m_modes = {};
        m_modes.alternate_screen = alternate;
        return;
    }
    // An intermediate makes it a different command, even when the final byte is 'h' or 'l'.
    if (m_csi_bang || m_csi_other_intermediate || (final_byte != 'h' && final_byte != 'l')) return;
    // One sequence may carry several modes: "?1000;1006h" turns both on. Parts that are no number
    // are skipped and the others still count.
    if (!params.starts_with('?')) return;
    for (std::string_view part : split(params.substr(1), ';'))
        if (auto mode = parse_number(part)) set_private_mode(*mode, final_byte == 'h');
}

void OutputScanner::dispatch_osc(std::vector<ScanEvent>& out, std::string_view terminator) {
    const int n = m_osc_number;
    std::string_view body = m_osc_body;
    if (n == 52) {
        // "52;targets;data": a data of "?" asks for the clipboard, which is never answered.
        std::size_t semicolon = body.find(';');
        // The targets are dropped and all after the first semicolon is data: a body of "c;aGk="
        // stores "hi". Data that does not decode gives no event.
        if (semicolon == std::string_view::npos) return;
        std::string_view data = body.substr(semicolon + 1);
        if (data == "?") return;
        if (auto text = base::base64_decode(data, base::Base64Reading::UntilPadding))
            out.emplace_back(ClipboardStore{std::move(*text)});
        return;
    }
    if (n == 104) {
        if (body.empty()) {
            // Without a list the whole palette is reset, one event a slot. Foreground, background
            // and cursor are left alone; 110 to 112 reset those.
            for (int slot = 0; slot < 256; ++slot) out.emplace_back(ColorChange{slot, std::nullopt});
            return;
        }
        for (auto part : split(body, ';'))
            if (auto slot = parse_number(part); slot && *slot < 256) out.emplace_back(ColorChange{*slot, std::nullopt});
        return;
    }
    if (n >= 110 && n <= 112) {
        // 110, 111 and 112 land on slots 256, 257 and 258.
        out.emplace_back(ColorChange{foreground_slot + (n - 110), std::nullopt});
        return;
    }
    auto parts = split(body, ';');
    if (n == 4) {
        // Reads pairs of slot and value, leaving out an odd last part. "1;#f00;2;?" changes slot 1
        // and asks for slot 2 with the prefix "4;2". A bad slot or colour costs only its own pair.
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            auto slot = parse_number(parts[i]);
            if (!slot || *slot > 255) continue;
            if (parts[i + 1] == "?")
                out.emplace_back(ColorQuery{*slot, "4;" + std::to_string(*slot), std::string(terminator)});
            else if (auto rgb = parse_color_spec(parts[i + 1]))
                out.emplace_back(ColorChange{*slot, rgb});
        }
        return;
    }
    // 10, 11, 12: each further value is for the next slot in turn.
    if (n < 10 || n > 12 || body.empty()) return;
    // For 11 with "#000;#fff;#111" the background and cursor are set and the third value is
    // dropped, as no command past 12 is served. An empty or unreadable value changes nothing but
    // still uses up its turn.
    for (std::size_t i = 0; i < parts.size() && n + static_cast<int>(i) <= 12; ++i) {
        int command = n + static_cast<int>(i);
        int slot = foreground_slot + (command - 10);
        if (parts[i] == "?")
            out.emplace_back(ColorQuery{slot, std::to_string(command), std::string(terminator)});
        else if (auto rgb = parse_color_spec(parts[i]))
            out.emplace_back(ColorChange{slot, rgb});
    }
}

}  // namespace terminal
