#pragma once

// Text written for a terminal read into plain lines with the byte ranges
// that carry a colour or emphasis. Cursor commands, window titles and links
// are dropped; carriage returns go too, so a progress counter reads as its
// steps run together. No state is kept between calls.

#include <cstdint>
#include <string>
#include <string_view>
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

    bool is_default() const { return *this == AnsiStyle{}; }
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

// One line without its line feed; `style` is the style in force at its
// start and is left as the style in force at its end.
AnsiLine ansi_line(std::string_view line, AnsiStyle& style);

// The numbers of one colour-and-emphasis sequence's parameters ("1;31"):
// each piece between ";" a decimal 0-65535 with an optional "+", anything
// else (empty, a sign alone, "-", ":", a letter, too large) reading as 0.
std::vector<std::uint16_t> sgr_codes(std::string_view parameters);

}  // namespace preview
