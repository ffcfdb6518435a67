#pragma once

// The reader's look at a program's output before the emulator parses the
// same bytes: the status sequence, the colour questions and changes and the
// clipboard writes (which the emulator passes over, or hands on without their
// terminators), and the modes the emulator keeps to itself (cursor keys,
// mouse reporting and its encoding, alternate scroll and screen, bracketed
// paste). Nothing is taken out of the stream.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/status_sequence.h"

namespace terminal {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colour slots as programs address them: 0-255 the palette, then these.
inline constexpr int foreground_slot = 256;
inline constexpr int background_slot = 257;
inline constexpr int cursor_slot = 258;
inline constexpr int color_slot_count = 269;

struct TerminalModes {
    bool application_cursor = false;  // 1
    bool mouse_clicks = false;        // 1000
    bool mouse_drags = false;         // 1002
    bool mouse_motion = false;        // 1003
    bool mouse_sgr = false;           // 1006
    bool alternate_scroll = false;    // 1007
    bool alternate_screen = false;    // 1049, 47, 1047
    bool bracketed_paste = false;     // 2004

    bool mouse_reporting() const { return mouse_clicks || mouse_drags || mouse_motion; }
    bool motion_reporting() const { return mouse_drags || mouse_motion; }
    friend bool operator==(const TerminalModes&, const TerminalModes&) = default;
};

// A program asks for a colour: the answer repeats `prefix` ("4;28", "10")
// and ends with the terminator the question used.
struct ColorQuery {
    int slot = 0;
    std::string prefix;
    std::string terminator;
    friend bool operator==(const ColorQuery&, const ColorQuery&) = default;
};
// A program sets a colour, or resets it (no value).
struct ColorChange {
    int slot = 0;
    std::optional<Rgb> value;
    friend bool operator==(const ColorChange&, const ColorChange&) = default;
};
// A program stores text in a clipboard (the target does not matter).
struct ClipboardStore {
    std::string text;
    friend bool operator==(const ClipboardStore&, const ClipboardStore&) = default;
};

using ScanEvent = std::variant<StatusReport, ColorQuery, ColorChange, ClipboardStore>;

// Parses a colour as programs write it: "rgb:r/g/b" with 1 to 4 hex digits
// a channel, or "#rgb" / "#rrggbb".
std::optional<Rgb> parse_color_spec(std::string_view text);

class OutputScanner {
public:
    // Scans one chunk; what it completes is appended to `out` in order. A
    // sequence split over chunks is assembled across calls.
    void scan(std::string_view bytes, std::vector<ScanEvent>& out);
    const TerminalModes& modes() const { return m_modes; }

private:
    enum class State : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, OscNumber, OscBody };
    void step(char byte, std::vector<ScanEvent>& out);
    void escape_step(char byte);
    void dispatch_csi(char final_byte);
    void dispatch_osc(std::vector<ScanEvent>& out, std::string_view terminator);
    void set_private_mode(int mode, bool on);

    State m_state = State::Ground;
    StatusScanner m_status;
    std::vector<StatusReport> m_reports;
    TerminalModes m_modes;
    // CSI parameters, kept only while short enough to be a mode list.
    std::array<char, 48> m_params{};
    std::size_t m_param_length = 0;
    bool m_params_overflow = false;
    bool m_csi_bang = false;
    bool m_csi_other_intermediate = false;
    int m_osc_number = 0;
    int m_osc_digits = 0;
    std::string m_osc_body;
    bool m_osc_escape = false;
};

}  // namespace terminal
