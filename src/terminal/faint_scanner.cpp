#include "terminal/faint_scanner.h"

#include <cstring>

#include "terminal/control_bytes.h"

namespace terminal {

namespace {

using namespace control;

// One parameter: its main value (before any ':' sub-parameters, -1 when
// empty), whether it has sub-parameters, and where it ends. Read by hand, a
// byte at a time: the parameters are a few bytes each, too short for a
// library search to pay for its call.
struct Param {
    int value = -1;
    bool subparameters = false;
    std::size_t end = 0;
};

Param read_param(std::string_view params, std::size_t from) {
    Param p;
    std::size_t at = from;
    for (; at < params.size() && params[at] != ';'; ++at) {
        const char c = params[at];
        if (c == ':') p.subparameters = true;
        if (p.subparameters) continue;
        const int value = p.value < 0 ? 0 : p.value;
        p.value = value > 99999 ? value : value * 10 + (c - '0');
    }
    p.end = at;
    return p;
}

}  // namespace

void FaintScanner::scan(std::string_view bytes, std::vector<FaintMark>& out) {
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    for (const char* at = begin; at < end; ++at) {
        // Plain text cannot touch a sequence: jump to the next escape.
        if (m_state == State::Ground) {
            const void* found = std::memchr(at, ESC, static_cast<std::size_t>(end - at));
            if (!found) return;
            at = static_cast<const char*>(found);
            m_state = State::Escape;
            continue;
        }
        const char byte = *at;
        const auto b = static_cast<unsigned char>(byte);
        switch (m_state) {
            case State::Ground:
                break;
            case State::Escape:
                escape_step(byte);
                break;
            case State::EscapeIntermediate:
                if (byte == ESC)
                    m_state = State::Escape;
                else if (!(b >= 0x20 && b <= 0x2f))
                    m_state = State::Ground;
                break;
            case State::Csi:
                if (b >= 0x30 && b <= 0x3f) {
                    if (m_param_length < m_params.size())
                        m_params[m_param_length++] = byte;
                    else
                        m_params_overflow = true;
                } else if (b >= 0x20 && b <= 0x2f) {
                    m_intermediate = true;
                } else if (b >= 0x40 && b <= 0x7e) {
                    if (byte == 'm') dispatch(static_cast<std::size_t>(at - begin) + 1, out);
                    m_state = State::Ground;
                } else if (byte == ESC) {
                    m_state = State::Escape;
                } else if (byte == CAN || byte == SUB) {
                    m_state = State::Ground;
                }
                // Other controls inside a sequence are carried out and
                // leave it going.
                break;
            case State::String:
                if (byte == ESC)
                    m_state = State::StringEscape;
                else if (byte == BEL || byte == CAN || byte == SUB)
                    m_state = State::Ground;
                break;
            case State::StringEscape:
                // An escape that is no terminator ends the string and begins
                // a sequence of its own.
                if (byte == '\\')
                    m_state = State::Ground;
                else
                    escape_step(byte);
                break;
        }
    }
}

void FaintScanner::escape_step(char byte) {
    switch (byte) {
        case '[':
            m_state = State::Csi;
            m_param_length = 0;
            m_params_overflow = false;
            m_intermediate = false;
            return;
        // Operating system commands, device control strings and the other
        // strings may hold anything up to their terminator.
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_':
            m_state = State::String;
            return;
        case ESC:
            m_state = State::Escape;
            return;
        default: {
            const auto b = static_cast<unsigned char>(byte);
            m_state = (b >= 0x20 && b <= 0x2f) ? State::EscapeIntermediate : State::Ground;
            return;
        }
    }
}

void FaintScanner::dispatch(std::size_t end, std::vector<FaintMark>& out) const {
    if (m_params_overflow || m_intermediate) return;
    if (const auto effect = sgr_faint_effect(std::string_view(m_params.data(), m_param_length)))
        out.push_back({.end = end, .effect = *effect});
}

std::optional<FaintMark::Effect> sgr_faint_effect(std::string_view params) {
    // A private marker ('<', '=', '>', '?') makes it some other command.
    for (char c : params)
        if (c == '<' || c == '=' || c == '>' || c == '?') return std::nullopt;
    FaintMark::Effect effect = FaintMark::Effect::Keep;
    bool touched = false;
    // Colours given with ';' take the next parameters along: "38;5;2" is no
    // faint. With ':' they are sub-parameters of one.
    int skip = 0;
    bool colour_space_next = false;
    std::size_t from = 0;
    for (;;) {
        const Param param = read_param(params, from);
        const int value = param.value;
        if (colour_space_next) {
            colour_space_next = false;
            skip = value == 5 ? 1 : value == 2 ? 3 : 0;
        } else if (skip > 0) {
            --skip;
        } else if (value == -1 || value == 0) {
            effect = FaintMark::Effect::Off;
        } else if (value == 2) {
            effect = FaintMark::Effect::On;
            touched = true;
        } else if (value == 22) {
            effect = FaintMark::Effect::Off;
            touched = true;
        } else if (value >= 10 && value <= 19) {
            touched = true;
        } else if ((value == 38 || value == 48 || value == 58) && !param.subparameters) {
            colour_space_next = true;
        }
        if (param.end >= params.size()) break;
        from = param.end + 1;
    }
    if (!touched) return std::nullopt;
    return effect;
}

}  // namespace terminal
