// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/status_sequence.h"

namespace {

using terminal::BlockedKind;
using terminal::ProgramState;
using terminal::ProgramStatus;
using terminal::StatusReport;
using terminal::TerminalActivity;

// Wraps the fields in the same optional parse_status returns, so a table row compares with the
// whole report, not just its state.
std::optional<StatusReport> status(ProgramStatus s) {
    return StatusReport{.kind = StatusReport::Kind::Status, .status = std::move(s)};
}

// A state is required and its name is case-sensitive. A field without "=" is passed over, while
// the key id refuses the whole payload. An app value with a blank or of 33 characters is dropped
// on its own, so an earlier app=ok stands. A kind does not survive beside a state other than
// blocked.
TEST(StatusSequence, payloads_parse_as_the_table_says) {
    const StatusReport query{.kind = StatusReport::Kind::Query, .status = {}};
    const StatusReport clear{.kind = StatusReport::Kind::Clear, .status = {}};
    struct Case {
        std::string payload;
        std::optional<StatusReport> expected;
    };
    // Titles and messages travel as base64. QQ gives "A" with or without its padding, but QR is
    // refused: its last character leaves non-zero bits beyond the one full byte.
    const std::vector<Case> cases = {
        {"?", query},
        {"  ? ", query},
        {"state=working:app=my-agent_2.0", status({.app = "my-agent_2.0", .state = ProgramState::Working})},
        {"state = working", status({.state = ProgramState::Working})},
        {"state=Working", std::nullopt},
        {"app=x", std::nullopt},
        {"state=working:id=7", std::nullopt},
        {"state=blocked:kind=question", status({.state = ProgramState::Blocked, .kind = BlockedKind::Question})},
        {"state=working:kind=question", status({.state = ProgramState::Working})},
        {"state=blocked:kind=other", status({.state = ProgramState::Blocked})},
        {"state=idle:app=my tool", status({.state = ProgramState::Idle})},
        {"app=ok:state=done:app=" + std::string(33, 'a'), status({.app = "ok", .state = ProgramState::Done})},
        {"state=error:app=", status({.app = "", .state = ProgramState::Error})},
        {"state=clear:app=x", clear},
        {"state=done:title=QQ", status({.state = ProgramState::Done, .title = "A"})},
        {"state=done:title=QQ==", status({.state = ProgramState::Done, .title = "A"})},
        {"state=done:title=QR", std::nullopt},
        // "\n" after decoding, and 257 encoded bytes: the whole payload goes.
        {"state=done:title=Cg", std::nullopt},
        {"state=done:title=" + std::string(257, 'A'), std::nullopt},
        // Blanks only: the report stands without a title.
        {"state=done:title=ICA", status({.state = ProgramState::Done})},
        {"state=working:msg=aGk", status({.state = ProgramState::Working, .msg = "hi"})},
        {"state=working:msg=a=Gk", std::nullopt},
        {"novalue:state=idle", status({.state = ProgramState::Idle})},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal::parse_status(c.payload), c.expected) << c.payload;
}

// Feeds the stream to one scanner piece by piece, so a sequence cut in two must be held between
// calls. The cuts must ascend: with a cut below `at`, the unsigned `cut - at` would wrap and the
// rest of the stream would be fed early.
std::vector<StatusReport> scan_in_pieces(const std::string& stream, const std::vector<std::size_t>& cuts) {
    terminal::StatusScanner scanner;
    std::vector<StatusReport> out;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        terminal::scan_status(scanner, std::string_view(stream).substr(at, cut - at), out);
        at = cut;
    }
    terminal::scan_status(scanner, std::string_view(stream).substr(at), out);
    return out;
}

TEST(StatusSequence, a_sequence_split_anywhere_gives_the_same_reports) {
    const std::string stream =
        "text \x1b]7501;state=working\x07 more \x1b\x1b]7501;state=blocked:kind=auth\x1b\\ and \x1b]7501;?\x07";
    // The uncut scan is the reference for the loops below. Its three sequences cover both endings,
    // BEL and ESC "\", and an extra ESC just before a sequence.
    const auto whole = scan_in_pieces(stream, {});
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[1].status.kind, BlockedKind::Auth);
    EXPECT_EQ(whole[2].kind, StatusReport::Kind::Query);
    // The first cut tries each offset, both ends included; the second moves in threes to keep the
    // number of scans down. Where b equals a, the middle piece is empty and must change nothing.
    for (std::size_t a = 0; a <= stream.size(); ++a)
        for (std::size_t b = a; b <= stream.size(); b += 3)
            EXPECT_EQ(scan_in_pieces(stream, {a, b}), whole) << a << " " << b;
}

TEST(StatusSequence, the_payload_limit_and_bad_payloads_leave_the_scanner_looking_for_the_next) {
    // "state=idle:" is 11 bytes, so the blanks bring the payload to exactly 4096, the largest that
    // still gives a report when BEL ends it.
    const std::string fits = "state=idle:" + std::string(4096 - 11, ' ');
    EXPECT_EQ(scan_in_pieces("\x1b]7501;" + fits + "\x07", {}).size(), 1u);
    // With ESC "\" the ESC itself counts while it waits in the buffer.
    EXPECT_EQ(scan_in_pieces("\x1b]7501;" + fits + "\x1b\\", {}).size(), 0u);
    // 4095 bytes and the waiting ESC make 4096, which just fits.
    EXPECT_EQ(scan_in_pieces("\x1b]7501;" + fits.substr(0, 4095) + "\x1b\\", {}).size(), 1u);
    // A 4097th byte abandons it; what follows is scanned afresh.
    EXPECT_EQ(scan_in_pieces("\x1b]7501;" + fits + "x\x1b]7501;state=done\x07", {}).size(), 1u);
    // The 0xff byte spoils the first payload, yet the state=done sequence right after it still
    // gets through.
    EXPECT_EQ(scan_in_pieces("\x1b]7501;state=idle\xff\x07\x1b]7501;state=done\x07", {}).size(), 1u);
}

TEST(StatusSequence, activity_follows_the_states) {
    using terminal::activity_after;
    // Idle leaves a finished terminal marked as done, but it clears a working one, as the next
    // line shows.
    EXPECT_EQ(activity_after(TerminalActivity::Done, ProgramState::Idle), TerminalActivity::Done);
    EXPECT_EQ(activity_after(TerminalActivity::Working, ProgramState::Idle), std::nullopt);
    EXPECT_EQ(activity_after(TerminalActivity::Blocked, ProgramState::Error), std::nullopt);
    EXPECT_EQ(activity_after(std::nullopt, ProgramState::Blocked), TerminalActivity::Blocked);
    // Pins the length, so an edit that makes the answer longer or shorter fails here.
    EXPECT_EQ(terminal::status_query_answer.size(), 80u);
}

}  // namespace
