#pragma once

// What a program prints, made safe for the emulator's parser, the system's
// libvterm 0.1.4, which mishandles some input in ways that corrupt memory or
// read past it. The guard follows the parser's states byte by byte and passes
// everything on unchanged except:
// - a control sequence reaching its 17th parameter, which the parser would
//   write past its array of 16, or holding a number of more than 9 digits,
//   which overflows the parser's arithmetic: it is cancelled with CAN and
//   the rest of it up to its final byte is dropped, so the parser sees
//   nothing of it;
// - an escape inside a string (an operating-system command, a device control
//   string) that is not its terminator ESC \: the parser would take the
//   string's length as one less than nothing when a control stood between
//   the two, so the string is ended there with ESC \ and the escape begins a
//   sequence of its own;
// - an escape inside a string at the end of a write, for the same reason when
//   the backslash comes in the next write: it waits for the next byte, so a
//   terminator always reaches the parser in one piece; and a string still
//   open at the end of a write gets a NUL, which the parser ignores but which
//   makes it keep the string's first part, which it otherwise forgets;
// - a status request (DCS $ q) the parser does not know, whose answer it
//   formats with a string conversion given a number: it is passed on with
//   the request's marker changed, so the parser leaves it alone, and the
//   guard gives the answer the parser would ("not valid", DCS 0 $ r ST);
// - the restore of a saved cursor (ESC 8), which the parser does not bring
//   inside a screen that shrank since the save, so that the next character
//   is written outside its lines: a control sequence without an effect
//   follows it, after which the parser keeps the cursor inside, as it does
//   after every control sequence;
// - a repeat of the last character (CSI b) when that character may have
//   no width, or none was printed yet: the parser steps by the character's
//   width and never ends; and when it may be two columns wide: the parser
//   repeats it without a wrap up to the line's last column, writing its
//   second half past the line and leaving the cursor outside the screen;
//   it is cancelled with CAN;
// - text: the parser's UTF-8 decoder writes one character more than it has
//   room for when a run of text begins while a character begun before it is
//   unfinished, so text is passed on in whole characters: a character cut by
//   a control becomes U+FFFD, as the decoder would show it, and one cut by
//   the end of a write waits for the rest; a C1 control written in UTF-8,
//   which the parser would print a column wide backwards, before the start
//   of the line, is dropped, as a control without an effect.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

class SequenceGuard {
public:
    // The parser keeps this many parameters.
    static constexpr std::size_t max_parameters = 16;
    // A longer parameter overflows the parser's number, and no program
    // means one so large.
    static constexpr std::size_t max_digits = 9;

    // A control sequence without an effect, after which the parser brings
    // its cursor inside the screen, as after every control sequence.
    static constexpr std::string_view cursor_clamp = "\x1b[?h";

    // No sequence is under way, so the parser may be given one of ours.
    bool idle() const { return m_state == State::Ground; }
    // Forgets the sequence under way, which the caller cancelled in the
    // parser with CAN.
    void cancel();

    // Appends to `out` what the parser may be given for `bytes`, and to
    // `replies` what the program is answered in the parser's place; a
    // sequence split over calls is followed across them.
    void filter(std::string_view bytes, std::string& out, std::string& replies);

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        CsiLeader,
        CsiParameters,
        CsiIntermediate,
        // A cancelled control sequence whose rest is dropped.
        CsiDropped,
        String,
        // An escape inside a string, not passed on yet.
        StringEscape,
    };
    void step(char byte, std::string& out, std::string& replies);
    void string_byte(char byte, std::string& out);
    void end_string(std::string_view terminator, std::string& out, std::string& replies);
    void release_held(std::string& out);
    void text(unsigned char byte, std::string& out);
    // An unfinished character gives way to U+FFFD.
    void end_character(std::string& out);

    State m_state = State::Ground;
    bool m_escape_intermediate = false;
    // The control sequence under way has neither a private marker nor an
    // intermediate.
    bool m_csi_plain = false;
    // The last character may have no width, or nothing was printed yet.
    bool m_repeat_unsafe = true;
    std::size_t m_separators = 0;
    std::size_t m_digits = 0;
    // The start of a device control string, held while it may still be a
    // status request.
    bool m_holding = false;
    std::string m_held;
    bool m_unknown_request = false;
    // The bytes of an unfinished character and how many it still needs.
    std::string m_character;
    int m_remaining = 0;
};

}  // namespace terminal
