/*
 * Runs small Python programs under a terminal and checks both directions: what their escape
 * sequences do to the terminal's state, and which bytes come back to them. Each test starts a
 * script through the harness and waits for a marker on the screen before it looks at anything
 * else, since output arrives in its own time. Bytes the script receives are printed as prefixed
 * hex, so a reply is checked as plain screen text.
 */
#include <gtest/gtest.h>

#include "terminal/colors.h"
#include "terminal/input_encoding.h"
#include "terminal_fixture.h"

namespace {

using terminal::Terminal;
using terminal_test::Harness;

// Raw-mode programs: what they read arrives byte for byte, and they print it
// back as hex, one read per line, so the test sees what the terminal sent.
constexpr const char* echo_program = R"(
import os, sys, termios, tty, time
fd = sys.stdin.fileno()
tty.setraw(fd)
def out(b):
    os.write(1, b)
def read_line(prefix):
    data = os.read(fd, 4096)
    out(prefix.encode() + data.hex().encode() + b"\r\n")
    return data
)";

// The prelude must come first: the body calls its out and read_line and relies on raw mode being
// set.
std::string python(const std::string& body) { return std::string(echo_program) + body; }

// Matches Python's bytes.hex(): two lower-case digits a byte, so \x1b[0n gives 1b5b306e. The loop
// variable is unsigned because a negative char would be formatted with a minus sign.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

// The cuts fall inside the number 7501, inside two of the values, and between the ESC and the
// backslash that end the sequence, so the parser has to keep its state from one read to the next.
TEST(FixturePrograms, a_status_sequence_written_in_pieces_reaches_the_terminal) {
    Harness h;
    auto t = h.start("/usr/bin/python3", {"-c", python(R"(
for piece in [b"\x1b]75", b"01;state=blo", b"cked:kind=question:app=fix", b"ture\x1b", b"\\"]:
    out(piece); time.sleep(0.05)
out(b"\x1b]7501;?\x07")
read_line("answer ")
out(b"ready\r\n")
time.sleep(30)
)")});
    // The script prints ready only after its status query was answered, so the split sequence has
    // been handled by then.
    ASSERT_TRUE(h.wait_for([&] { return h.has_row(t, "ready"); })) << h.screen(t);
    const Terminal& term = t.read(h.app);
    ASSERT_TRUE(term.status);
    EXPECT_EQ(term.status->state, terminal::ProgramState::Blocked);
    EXPECT_EQ(term.status->kind, terminal::BlockedKind::Question);
    EXPECT_EQ(term.status->app, "fixture");
    EXPECT_EQ(term.activity, terminal::TerminalActivity::Blocked);
    // The answer is longer than a row: read it with the rows joined.
    std::string joined = h.screen(t);
    std::erase(joined, '\n');
    EXPECT_NE(joined.find("answer " + hex(terminal::status_query_answer) + "ready"), std::string::npos) << joined;
}

TEST(FixturePrograms, colour_questions_are_answered_from_the_theme_and_from_what_the_program_set) {
    Harness h;
    auto t = h.start("/usr/bin/python3", {"-c", python(R"(
out(b"\x1b]10;?\x07"); read_line("fg ")
out(b"\x1b]11;?\x1b\\"); read_line("bg ")
out(b"\x1b]4;28;?\x07"); read_line("p28 ")
out(b"\x1b]11;rgb:12/34/56\x07\x1b]11;?\x07"); read_line("set ")
out(b"ready\r\n")
time.sleep(30)
)")});
    ASSERT_TRUE(h.wait_for([&] { return h.has_row(t, "ready"); })) << h.screen(t);
    auto colors = terminal::color_set(h.app);
    // Eight-bit channels are reported as sixteen-bit ones by doubling the hex pair, so 0x12 comes
    // back as 1212.
    auto fg = terminal::to_rgb8(colors.foreground());
    EXPECT_TRUE(h.has_row(
        t, "fg " + hex(fmt::format("\x1b]10;rgb:{0:02x}{0:02x}/{1:02x}{1:02x}/{2:02x}{2:02x}\x07", fg.r, fg.g, fg.b))))
        << h.screen(t);
    EXPECT_NE(h.screen(t).find("bg " + hex("\x1b]11;rgb:")), std::string::npos);
    EXPECT_NE(h.screen(t).find(hex("\x1b\\")), std::string::npos) << "the question's own terminator";
    // Entry 28 lies in the 6x6x6 colour cube: 28 - 16 = 12 = 0*36 + 2*6 + 0, so only green is lit,
    // at level 2, which is 0x87.
    EXPECT_TRUE(h.has_row(t, "p28 " + hex("\x1b]4;28;rgb:0000/8787/0000\x07"))) << h.screen(t);
    EXPECT_TRUE(h.has_row(t, "set " + hex("\x1b]11;rgb:1212/3434/5656\x07"))) << h.screen(t);
}

TEST(FixturePrograms, modes_the_program_sets_shape_keys_mouse_wheel_and_paste) {
    Harness h;
    auto t = h.start("/usr/bin/python3", {"-c", python(R"(
out(b"\x1b[?1h\x1b[?1000h\x1b[?1006h\x1b[?1007h\x1b[?2004h\x1b[?1049hmodes on\r\n")
while True:
    if read_line("got ") == b"q": break
)")});
    // The text follows the mode sequences in the same write, so once it shows, the modes are set.
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("modes on") != std::string::npos; })) << h.screen(t);
    auto modes = t.read(h.app).term->with([](terminal::Emulator& e) { return e.modes(); });
    EXPECT_TRUE(modes.application_cursor && modes.mouse_clicks && modes.mouse_sgr && modes.alternate_scroll &&
                modes.bracketed_paste && modes.alternate_screen);

    const std::vector<std::string> sent = {
        *terminal::encode_key({.name = "up", .character = {}, .modifiers = {}}, modes.application_cursor),
        terminal::mouse_report(terminal::MouseButton::Left, true, 3, 2, modes.mouse_sgr),
        terminal::mouse_report(terminal::MouseButton::WheelUp, true, 1, 1, modes.mouse_sgr),
    };
    EXPECT_EQ(sent[0], "\x1bOA");
    // Each write waits for its row before the next goes out: os.read could otherwise return two
    // sequences at once and print them as one hex line.
    for (const auto& bytes : sent) {
        t.read(h.app).write(bytes);
        EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, "got " + hex(bytes)); })) << h.screen(t);
    }
    t.read(h.app).paste("two\nlines");
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, "got " + hex("\x1b[200~two\rlines\x1b[201~")); })) << h.screen(t);
    t.read(h.app).write("q");
    EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; }));
    EXPECT_EQ(t.read(h.app).exit_code, 0);
}

}  // namespace

namespace {

TEST(FixturePrograms, titles_and_clipboard_writes_reach_the_terminal_and_clipboard_reads_get_no_answer) {
    terminal_test::Harness h;
    std::vector<std::string> stored;
    h.app.set_global(terminal::TerminalClipboard{[&](const std::string& text) { stored.push_back(text); }});
    // The \x1b[5n request comes after the clipboard read because it does get an answer: that lets
    // read_line return, and a clipboard reply sent first would show up in the row ahead of it.
    auto t = h.start("/usr/bin/python3", {"-c", python(R"(
out(b"\x1b]2;first\x07\x1b]2;second title\x07")
out(b"\x1b]52;p;c2VsZWN0ZWQ=\x07\x1b]52;c;?\x07\x1b[5n")
read_line("after ")
out(b"ready\r\n")
time.sleep(30)
)")});
    ASSERT_TRUE(h.wait_for([&] { return h.has_row(t, "ready"); })) << h.screen(t);
    EXPECT_EQ(t.read(h.app).title, "second title");
    EXPECT_EQ(stored, std::vector<std::string>{"selected"}) << "the selection buffer counts as the clipboard";
    // Only the cursor-report answer came back: nothing for the clipboard read.
    EXPECT_TRUE(h.has_row(t, "after " + hex("\x1b[0n"))) << h.screen(t);
}

}  // namespace
