// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/output_scanner.h"

namespace {

using terminal::ClipboardStore;
using terminal::ColorChange;
using terminal::ColorQuery;
using terminal::OutputScanner;
using terminal::Rgb;
using terminal::ScanEvent;
using terminal::TerminalModes;

// What one pass leaves behind. The defaulted equality compares the events in order and every mode,
// so an extra event or a stray mode fails a case just as a lacking one does.
struct Scanned {
    std::vector<ScanEvent> events;
    TerminalModes modes;
    bool operator==(const Scanned&) const = default;
};

// One scanner takes the stream in three pieces, so a sequence split by a cut is recognised only if
// state lasts between calls: "abcd" cut at 1 and 3 goes in as "a", "bc", "d". The cuts must
// satisfy cut_a <= cut_b <= size, or the subtraction wraps or substr throws. With the defaults the
// whole stream is the third piece.
Scanned scan(const std::string& stream, std::size_t cut_a = 0, std::size_t cut_b = 0) {
    OutputScanner scanner;
    Scanned out;
    std::string_view s = stream;
    scanner.scan(s.substr(0, cut_a), out.events);
    scanner.scan(s.substr(cut_a, cut_b - cut_a), out.events);
    scanner.scan(s.substr(cut_b), out.events);
    out.modes = scanner.modes();
    return out;
}

TEST(OutputScanner, every_chunk_boundary_gives_the_same_events_and_modes) {
    struct Case {
        std::string stream;
        std::vector<ScanEvent> events;
        TerminalModes modes;
    };
    // Colours 10 and 11 are expected at 256 and 257, just past palette indices 0 to 255. A query
    // keeps the terminator it came with, BEL or ESC backslash. A clipboard read, "52;c;?", gives
    // no event.
    const std::vector<Case> cases = {
        {"\x1b[?1h\x1b[?1000;1006h\x1b[?2004h\x1b[?1007h",
         {},
         {.application_cursor = true,
          .mouse_clicks = true,
          .mouse_sgr = true,
          .alternate_scroll = true,
          .bracketed_paste = true}},
        {"\x1b[?1049h\x1b[?1002h\x1b[?1002l\x1b[?1003h", {}, {.mouse_motion = true, .alternate_screen = true}},
        // RIS resets everything, DECSTR everything but the screen in use.
        {"\x1b[?1049h\x1b[?2004h\x1b"
         "c",
         {},
         {}},
        {"\x1b[?1049h\x1b[?2004h\x1b[!p", {}, {.alternate_screen = true}},
        // Not private, or with other intermediates: no mode.
        {"\x1b[1h\x1b[?1$h", {}, {}},
        {"\x1b]10;?\x07\x1b]11;?\x1b\\", {ColorQuery{256, "10", "\x07"}, ColorQuery{257, "11", "\x1b\\"}}, {}},
        {"\x1b]4;28;?;1;rgb:ff/80/00\x07", {ColorQuery{28, "4;28", "\x07"}, ColorChange{1, Rgb{255, 128, 0}}}, {}},
        {"\x1b]11;#102030\x07\x1b]111\x07", {ColorChange{257, Rgb{16, 32, 48}}, ColorChange{257, std::nullopt}}, {}},
        {"\x1b]52;c;aGVsbG8=\x07\x1b]52;c;?\x07", {ClipboardStore{"hello"}}, {}},
        // A status report next to the rest, and an unfinished OSC cut off by CSI.
        {"\x1b]7501;state=done\x07\x1b]10;?\x1b[?2004h",
         {terminal::StatusReport{.kind = terminal::StatusReport::Kind::Status,
                                 .status = {.state = terminal::ProgramState::Done}}},
         {.bracketed_paste = true}},
        {"plain text \x1b]0;title\x07 \x1b(B more", {}, {}},
    };
    for (const auto& c : cases) {
        const Scanned expected{c.events, c.modes};
        // Cuts at 0, at the end and at the same place are included, so empty pieces are tried too.
        // A stream of 8 bytes is scanned 45 times.
        for (std::size_t a = 0; a <= c.stream.size(); ++a)
            for (std::size_t b = a; b <= c.stream.size(); ++b)
                ASSERT_EQ(scan(c.stream, a, b), expected)
                    << testing::PrintToString(c.stream) << " cut at " << a << ", " << b;
    }
}

// A component is scaled by its digit count: "8" is 8 of 15, giving 136, while "8080" is 32896 of
// 65535, giving 128.
TEST(OutputScanner, colour_texts) {
    EXPECT_EQ(terminal::parse_color_spec("rgb:ffff/0000/8080"), (Rgb{255, 0, 128}));
    EXPECT_EQ(terminal::parse_color_spec("rgb:f/0/8"), (Rgb{255, 0, 136}));
    EXPECT_EQ(terminal::parse_color_spec("#fff"), (Rgb{255, 255, 255}));
    EXPECT_EQ(terminal::parse_color_spec("rgb:ff/00"), std::nullopt);
    EXPECT_EQ(terminal::parse_color_spec("red"), std::nullopt);
}

TEST(OutputScanner, floods_and_garbage_are_bounded_and_harmless) {
    OutputScanner scanner;
    std::vector<ScanEvent> events;
    scanner.scan("\x1b]4;" + std::string(100000, '1'), events);
    scanner.scan("\x1b[" + std::string(100000, ';') + "?2004h", events);
    std::string noise;
    // 7919 is odd, so each 256 steps in a row produce every byte value once.
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
    scanner.scan(noise, events);
    // The leading ESC backslash ends a string the noise may have left open, so the mode after it
    // must be seen.
    scanner.scan("\x1b\\\x1b[?2004h", events);
    EXPECT_TRUE(scanner.modes().bracketed_paste);
}

}  // namespace
