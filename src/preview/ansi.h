#pragma once

// Text written for a terminal read into plain lines with the byte ranges
// that carry a colour or emphasis. Cursor commands, window titles and links
// are dropped; carriage returns go too, so a progress counter reads as its
// steps run together. No state is kept between calls.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace preview {

// One of the sixteen terminal colours: 0-7 standard, 8-15 their bright forms.
struct AnsiIndexed {
    std::uint8_t index = 0;
    friend bool operator==(const AnsiIndexed&, const AnsiIndexed&) = default;
};
struct AnsiRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const AnsiRgb&, const AnsiRgb&) = default;
};
struct AnsiDefault {
    friend bool operator==(const AnsiDefault&, const AnsiDefault&) = default;
};
// The alternatives' order is part of the contract: indexed, RGB, default.
using AnsiColor = std::variant<AnsiIndexed, AnsiRgb, AnsiDefault>;

struct AnsiStyle {
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    AnsiColor foreground = AnsiDefault{};
    AnsiColor background = AnsiDefault{};

    bool is_default() const {
        return !bold && !dim && !italic && !underline && std::holds_alternative<AnsiDefault>(foreground) &&
               std::holds_alternative<AnsiDefault>(background);
    }
    friend bool operator==(const AnsiStyle&, const AnsiStyle&) = default;
};

// Bytes [start, end) of the line's text; never empty, in order, disjoint.
struct AnsiRun {
    std::size_t start = 0;
    std::size_t end = 0;
    AnsiStyle style;
    friend bool operator==(const AnsiRun&, const AnsiRun&) = default;
};

struct AnsiLine {
    std::string text;
    // Text outside every run has the default style.
    std::vector<AnsiRun> runs;
    friend bool operator==(const AnsiLine&, const AnsiLine&) = default;
};

// The lines of a text, a style left open at one line's end carrying into
// the next. A final line feed ends the last line rather than starting an
// empty one; a carriage return before a line feed is part of the break.
std::vector<AnsiLine> ansi_lines(std::string_view text);

// The same lines in a few buffers of text and runs, the form a long log is
// kept in: reading a large file costs no allocation per line. A large text
// is read in stretches of whole lines on threads of their own.
class AnsiText {
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view text(std::size_t line) const;
    // Offsets into `text(line)`.
    std::span<const AnsiRun> runs(std::size_t line) const;
    AnsiLine line(std::size_t line) const;

private:
    friend AnsiText ansi_text(std::string_view text);
    struct Line {
        std::size_t text_start;
        std::size_t run_start;
    };
    // A stretch of whole lines.
    struct Part {
        std::string text;
        std::vector<AnsiRun> runs;
        // Where each line starts, and one more entry where the last one
        // ends: a line ends where the next begins.
        std::vector<Line> lines;
        // The number of lines in the parts before it.
        std::size_t first_line = 0;
    };
    // The part holding the line, and the line's index within it.
    std::pair<const Part*, std::size_t> find(std::size_t line) const;
    std::vector<Part> m_parts;
    std::size_t m_size = 0;
};
AnsiText ansi_text(std::string_view text);

// One line without its line feed; `style` is the style in force at its
// start and is left as the style in force at its end.
AnsiLine ansi_line(std::string_view line, AnsiStyle& style);

// The numbers of one colour-and-emphasis sequence's parameters ("1;31"):
// each piece between ";" a decimal 0-65535 with an optional "+", anything
// else (empty, a sign alone, "-", ":", a letter, too large) reading as 0.
std::vector<std::uint16_t> sgr_codes(std::string_view parameters);

}  // namespace preview
